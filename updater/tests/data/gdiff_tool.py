#!/usr/bin/env python3
"""Builds the update program's inputs from first principles, for the tests.

  package OUT NAME FILE [NAME FILE ...]   update package: int32 LE count, then per entry
                                          int32 name length, name, int32 data length, zlib data
  patch OUT SOURCE TARGET [--free N]      patch file: our header (H, L, free part, CRC-32 of source
                                          and target) followed by a GDIFF version 4 difference,
                                          its commands taken in turn from every form that fits
  crc FILE                                prints the CRC-32 of the file
"""
import difflib
import struct
import sys
import zlib


def package(out, pairs):
    blob = struct.pack('<i', len(pairs))
    for name, path in pairs:
        data = zlib.compress(open(path, 'rb').read())
        raw = name.encode('utf-8')
        blob += struct.pack('<i', len(raw)) + raw + struct.pack('<i', len(data)) + data
    open(out, 'wb').write(blob)


class Gdiff:
    """GDIFF commands; each call picks the next eligible opcode so every form gets used."""

    def __init__(self):
        self.out = bytearray(b'\xd1\xff\xd1\xff\x04')
        self.turn = 0

    def pick(self, choices):
        self.turn += 1
        return choices[self.turn % len(choices)]

    def data(self, chunk):
        while chunk:
            piece, chunk = chunk[:70000], chunk[70000:]
            n = len(piece)
            forms = []
            if n <= 246:
                forms.append('short')
            if n <= 0xFFFF:
                forms.append(247)
            forms.append(248)
            form = self.pick(forms)
            if form == 'short':
                self.out += bytes([n]) + piece
            elif form == 247:
                self.out += b'\xf7' + struct.pack('>H', n) + piece
            else:
                self.out += b'\xf8' + struct.pack('>i', n) + piece

    def copy(self, pos, n):
        forms = []
        if pos <= 0xFFFF:
            if n <= 0xFF:
                forms.append((249, '>HB'))
            if n <= 0xFFFF:
                forms.append((250, '>HH'))
            forms.append((251, '>Hi'))
        if n <= 0xFF:
            forms.append((252, '>iB'))
        if n <= 0xFFFF:
            forms.append((253, '>iH'))
        forms.append((254, '>ii'))
        op, fmt = self.pick(forms)
        self.out += bytes([op]) + struct.pack(fmt, pos, n)

    def end(self):
        self.out += b'\x00'
        return bytes(self.out)


def patch(out, source_path, target_path, free):
    source = open(source_path, 'rb').read()
    target = open(target_path, 'rb').read()
    g = Gdiff()
    matcher = difflib.SequenceMatcher(None, source, target, autojunk=False)
    for tag, i1, i2, j1, j2 in matcher.get_opcodes():
        if tag == 'equal':
            # Long runs in several copies, so the forms with small counts get their turn too.
            while i1 < i2:
                n = min(i2 - i1, 200 if g.turn % 2 else 70000)
                g.copy(i1, n)
                i1 += n
        elif j2 > j1:
            g.data(target[j1:j2])
    body = g.end()
    header = struct.pack('<HH', 12 + free + 3, free) + b'F' * free + b'xyz'
    header += struct.pack('<II', zlib.crc32(source), zlib.crc32(target))
    open(out, 'wb').write(header + body)


def main(argv):
    cmd = argv[1]
    if cmd == 'package':
        rest = argv[3:]
        package(argv[2], list(zip(rest[0::2], rest[1::2])))
    elif cmd == 'patch':
        free = int(argv[6]) if len(argv) > 6 and argv[5] == '--free' else 0
        patch(argv[2], argv[3], argv[4], free)
    elif cmd == 'crc':
        print(zlib.crc32(open(argv[2], 'rb').read()))
    else:
        sys.exit('unknown command ' + cmd)


if __name__ == '__main__':
    main(sys.argv)

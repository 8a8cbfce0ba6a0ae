#!/usr/bin/env python3
"""Builds the update program's inputs from first principles, for the tests.

  package OUT NAME FILE [NAME FILE ...]   update package: int32 LE count, then per entry
                                          int32 name length, name, int32 data length, zlib data
  patch OUT SOURCE TARGET [--free N]      patch file: our header (H, L, free part, CRC-32 of source
                                          and target) followed by a GDIFF version 4 difference,
                                          its commands taken in turn from every form that fits
  damaged PREFIX SOURCE TARGET NFO       packages PREFIX000... of the info file with every
                                          truncation of the patch and with flipped bytes
  crc FILE                                prints the CRC-32 of the file
"""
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
    # Block matching: source blocks of 16 bytes indexed by content; the target is scanned for them
    # and every match extended forward as far as the bytes agree.
    block = 16
    index = {}
    for i in range(0, len(source) - block + 1, block):
        index.setdefault(source[i:i + block], i)
    j = 0
    pending = bytearray()
    while j < len(target):
        i = index.get(target[j:j + block]) if j + block <= len(target) else None
        if i is None:
            pending.append(target[j])
            j += 1
            continue
        n = block
        while i + n < len(source) and j + n < len(target) and source[i + n] == target[j + n]:
            n += 1
        if pending:
            g.data(bytes(pending))
            pending = bytearray()
        # Long runs in several copies, so the forms with small counts get their turn too.
        while n > 0:
            step = min(n, 200 if g.turn % 2 else 70000)
            g.copy(i, step)
            i += step
            j += step
            n -= step
    if pending:
        g.data(bytes(pending))
    body = g.end()
    header = struct.pack('<HH', 12 + free + 3, free) + b'F' * free + b'xyz'
    header += struct.pack('<II', zlib.crc32(source), zlib.crc32(target))
    open(out, 'wb').write(header + body)


def damaged(prefix, source_path, target_path, nfo_path):
    """Packages of the info file with every truncation of a good patch and with flipped bytes."""
    patch(prefix + '.pch', source_path, target_path, 0)
    good = open(prefix + '.pch', 'rb').read()
    header = struct.unpack('<H', good[:2])[0]
    variants = [good[:n] for n in range(len(good))]
    for at in (header - 8, header + 5, len(good) - 2):
        bad = bytearray(good)
        bad[at] ^= 0x20
        variants.append(bytes(bad))
    nfo = open(nfo_path, 'rb').read()
    for i, body in enumerate(variants):
        blob = struct.pack('<i', 2)
        for name, data in (('x.nfo', nfo), ('x.pch', body)):
            z = zlib.compress(data)
            blob += struct.pack('<i', len(name)) + name.encode() + struct.pack('<i', len(z)) + z
        open('%s%03d' % (prefix, i), 'wb').write(blob)


def main(argv):
    cmd = argv[1]
    if cmd == 'package':
        rest = argv[3:]
        package(argv[2], list(zip(rest[0::2], rest[1::2])))
    elif cmd == 'patch':
        free = int(argv[6]) if len(argv) > 6 and argv[5] == '--free' else 0
        patch(argv[2], argv[3], argv[4], free)
    elif cmd == 'damaged':
        damaged(argv[2], argv[3], argv[4], argv[5])
    elif cmd == 'crc':
        print(zlib.crc32(open(argv[2], 'rb').read()))
    else:
        sys.exit('unknown command ' + cmd)


if __name__ == '__main__':
    main(sys.argv)

#!/usr/bin/env python3
"""Writes the sound fixtures: the shipped reminder chime (data/remind.wav) and a wave file
holding MPEG-1 Layer I audio (Shared/tests/data/mpeg-in-wave.wav). Run once; the outputs are committed."""
import math
import os
import struct
import sys

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.normpath(os.path.join(here, "..", "..", ".."))


def wave_file(fmt_tag, channels, rate, byte_rate, block_align, bits, data, extra=b""):
    fmt = struct.pack("<HHIIHH", fmt_tag, channels, rate, byte_rate, block_align, bits) + extra
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    if len(data) % 2:
        body += b"\0"
    return b"RIFF" + struct.pack("<I", len(body)) + body


def chime():
    # Two soft bell strikes (E6, then C6) with a few inharmonic partials and a gentle decay.
    rate = 22050
    out = []
    strikes = [(0.0, 1318.5), (0.28, 1046.5)]
    length = int(rate * 1.1)
    for i in range(length):
        t = i / rate
        v = 0.0
        for start, f in strikes:
            if t < start:
                continue
            d = t - start
            attack = min(1.0, d / 0.004)
            v += attack * math.exp(-d * 4.0) * (
                math.sin(2 * math.pi * f * d)
                + 0.35 * math.sin(2 * math.pi * f * 2.01 * d) * math.exp(-d * 3.0)
                + 0.15 * math.sin(2 * math.pi * f * 3.03 * d) * math.exp(-d * 6.0))
        fade = min(1.0, (length - i) / (0.05 * rate))
        out.append(int(max(-1.0, min(1.0, v * 0.33 * fade)) * 32767))
    data = struct.pack("<%dh" % len(out), *out)
    return wave_file(1, 1, rate, rate * 2, 2, 16, data)


class Bits:
    def __init__(self):
        self.bits = []

    def put(self, value, n):
        for i in range(n - 1, -1, -1):
            self.bits.append((value >> i) & 1)

    def bytes(self, size):
        b = self.bits + [0] * (size * 8 - len(self.bits))
        return bytes(int("".join(map(str, b[i:i + 8])), 2) for i in range(0, len(b), 8))


def layer1_frames(count):
    # MPEG-1 Layer I, 48 kHz, 64 kbit/s, single channel: 64 bytes and 384 samples a frame.
    # One subband carries a square pattern, so the decoded signal is a tone, not silence.
    frames = b""
    for n in range(count):
        b = Bits()
        b.put(0xFFF, 12)   # sync
        b.put(1, 1)        # MPEG-1
        b.put(3, 2)        # Layer I
        b.put(1, 1)        # no CRC
        b.put(2, 4)        # 64 kbit/s
        b.put(1, 2)        # 48 kHz
        b.put(0, 1)        # no padding
        b.put(0, 1)        # private
        b.put(3, 2)        # single channel
        b.put(0, 2)        # mode extension
        b.put(0, 1)        # copyright
        b.put(1, 1)        # original
        b.put(0, 2)        # emphasis
        for sb in range(32):
            b.put(3 if sb == 2 else 0, 4)   # 4 bits a sample in subband 2
        b.put(8, 6)                          # scale factor
        for s in range(12):
            b.put(0xF if (s // 2) % 2 == 0 else 0x1, 4)
        frames += b.bytes(64)
    return frames


def mpeg_in_wave():
    data = layer1_frames(25)   # 25 x 384 = 9600 samples, 0.2 s
    # MPEGLAYER1 format: tag 0x0050 with the MPEG wave format's extra fields.
    extra = struct.pack("<HHIHHHHII", 22, 1, 64000, 3, 0, 0, 0x18, 0, 0)
    return wave_file(0x0050, 1, 48000, 8000, 64, 0, data, extra)


if __name__ == "__main__":
    with open(os.path.join(root, "data", "remind.wav"), "wb") as f:
        f.write(chime())
    with open(os.path.join(here, "mpeg-in-wave.wav"), "wb") as f:
        f.write(mpeg_in_wave())

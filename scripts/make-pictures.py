#!/usr/bin/env python3
"""Draws the editor's two pictures (banner and logo) as RGBA PNG files.

Run once when the pictures change; the PNGs in resources/ are what the build
embeds. Plain Python, no imaging library: a few shapes and a 5x7 pixel font."""
import math
import struct
import sys
import zlib
from pathlib import Path

GLYPHS = {
    "v": ["10001", "10001", "10001", "10001", "01010", "01010", "00100"],
    "e": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "i": ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    "d": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "o": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "m": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "a": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "t": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "r": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "x": ["10001", "10001", "01010", "00100", "01010", "10001", "10001"],
    "c": ["01111", "10000", "10000", "10000", "10000", "10000", "01111"],
    "n": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "l": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    " ": ["00000"] * 7,
}


class Canvas:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.pixels = [[(0, 0, 0, 0)] * width for _ in range(height)]

    def blend(self, x, y, rgba):
        if not (0 <= x < self.width and 0 <= y < self.height):
            return
        r, g, b, a = rgba
        dr, dg, db, da = self.pixels[y][x]
        fa = a / 255.0
        out_a = a + da * (1 - fa)
        if out_a <= 0:
            return
        mix = lambda s, d: int((s * a + d * da * (1 - fa)) / out_a)
        self.pixels[y][x] = (mix(r, dr), mix(g, dg), mix(b, db), int(out_a))

    def rect(self, x0, y0, w, h, rgba):
        for y in range(y0, y0 + h):
            for x in range(x0, x0 + w):
                self.blend(x, y, rgba)

    def text(self, x0, y0, text, scale, rgba):
        for ch in text:
            for row, bits in enumerate(GLYPHS[ch]):
                for col, bit in enumerate(bits):
                    if bit == "1":
                        self.rect(x0 + col * scale, y0 + row * scale, scale, scale, rgba)
            x0 += 6 * scale

    def png(self):
        raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in self.pixels)
        chunk = lambda kind, data: struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0)
        return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def banner():
    c = Canvas(400, 47)
    for x in range(400):
        shade = int(40 + 30 * x / 400)
        c.rect(x, 0, 1, 47, (shade, shade + 10, shade + 15, 230))
    c.text(10, 9, "vevidove", 4, (66, 162, 200, 255))
    c.text(220, 17, "matrix convolver", 1, (240, 240, 240, 255))
    for i in range(8):  # a small matrix of cells at the right
        for j in range(3):
            c.rect(330 + i * 8, 8 + j * 11, 6, 9, (247, 160, 0, 120 + 15 * ((i + j) % 4)))
    return c


def logo():
    c = Canvas(220, 210)
    for row in range(4):
        for col in range(4):
            x0, y0 = 20 + col * 47, 15 + row * 47
            c.rect(x0, y0, 40, 40, (37, 50, 55, 200))
            for x in range(40):  # a decaying impulse response in every cell
                t = x / 40.0
                v = math.exp(-4 * t) * math.cos(2 * math.pi * (row + col + 2) * t)
                y = int(20 - 17 * v)
                c.rect(x0 + x, y0 + min(y, 20), 1, abs(y - 20) + 1, (66, 162, 200, 255))
    return c


if __name__ == "__main__":
    folder = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "resources")
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "banner.png").write_bytes(banner().png())
    (folder / "logo.png").write_bytes(logo().png())

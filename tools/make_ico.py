#!/usr/bin/env python3
"""Wraps one square PNG in an icon file (ICO) as its single 32-bit image.

Usage: make_ico.py INPUT.png OUTPUT.ico
"""
import struct
import sys


def main(src: str, dst: str) -> None:
    png = open(src, "rb").read()
    if png[:8] != b"\x89PNG\r\n\x1a\n" or png[12:16] != b"IHDR":
        sys.exit(f"{src}: not a PNG file")
    width, height = struct.unpack(">II", png[16:24])
    if width != height or width > 256:
        sys.exit(f"{src}: {width}x{height} is not a square of at most 256 pixels")
    side = width % 256  # 0 stands for 256
    header = struct.pack("<HHH", 0, 1, 1)  # reserved, type icon, one image
    entry = struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(png), 6 + 16)
    with open(dst, "wb") as out:
        out.write(header + entry + png)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])

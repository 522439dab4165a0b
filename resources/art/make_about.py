#!/usr/bin/python3
"""Writes the About picture: the splash picture without its status line.

The splash picture says "Starting..." on its bottom line; the About box
shows the same picture while nothing starts, so that band is painted over
with the panel colour. Run this script again after changing splash.bmp.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
SPLASH = os.path.join(HERE, "..", "splash.bmp")
ABOUT = os.path.join(HERE, "..", "about.bmp")
# The status line's band, in rows from the top, and the frame's width.
BAND_TOP, BAND_BOTTOM = 86, 106
FRAME = 2


def main():
    data = bytearray(open(SPLASH, "rb").read())
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    bits = struct.unpack_from("<H", data, 28)[0]
    assert bits == 24 and height > 0, "a bottom-up 24-bit picture"
    stride = (width * 3 + 3) & ~3

    def at(x, top_row):
        return offset + (height - 1 - top_row) * stride + x * 3

    panel = bytes(data[at(FRAME + 2, BAND_TOP):at(FRAME + 2, BAND_TOP) + 3])
    for row in range(BAND_TOP, BAND_BOTTOM):
        for x in range(FRAME, width - FRAME):
            data[at(x, row):at(x, row) + 3] = panel
    open(ABOUT, "wb").write(bytes(data))


if __name__ == "__main__":
    main()

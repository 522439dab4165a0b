#!/usr/bin/python3
"""Draws the faces of the toolbar buttons and the busy animation as .bmp.

Every picture is built from a few shapes below; run this script again after
changing one. Output goes to art/buttons/ beside this script.
  - 15 button-bar commands, 24 x 24: up, down and disabled faces
  - Back and Forward, 20 x 20: up, down and disabled faces
  - the shared disabled face, 24 x 24
  - 16 animation frames, 32 x 32, black where the button face shows through
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "buttons")

FACE = (192, 192, 192)
LIGHT = (255, 255, 255)
SHADOW = (128, 128, 128)
DARK = (64, 64, 64)
BLACK = (0, 0, 0)
RED = (192, 0, 0)
GREEN = (0, 128, 0)
BLUE = (0, 0, 192)
CYAN = (0, 160, 192)
YELLOW = (255, 224, 0)
WHITE = (255, 255, 255)
BROWN = (128, 64, 0)


class Canvas:
    def __init__(self, w, h, fill):
        self.w, self.h = w, h
        self.px = [[fill] * w for _ in range(h)]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def get(self, x, y):
        return self.px[y][x]

    def rect(self, x0, y0, x1, y1, c):  # inclusive
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        for x in range(x0, x1 + 1):
            self.set(x, y0, c)
            self.set(x, y1, c)
        for y in range(y0, y1 + 1):
            self.set(x0, y, c)
            self.set(x1, y, c)

    def line(self, x0, y0, x1, y1, c):
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
        err = dx + dy
        while True:
            self.set(x0, y0, c)
            if x0 == x1 and y0 == y1:
                return
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy

    def disc(self, cx, cy, r, c):
        for y in range(self.h):
            for x in range(self.w):
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    self.set(x, y, c)

    def ring(self, cx, cy, r, width, c):
        for y in range(self.h):
            for x in range(self.w):
                d = math.hypot(x - cx, y - cy)
                if r - width < d <= r:
                    self.set(x, y, c)

    def poly(self, points, c):
        ys = [p[1] for p in points]
        for y in range(min(ys), max(ys) + 1):
            xs = []
            n = len(points)
            for i in range(n):
                (xa, ya), (xb, yb) = points[i], points[(i + 1) % n]
                if ya == yb:
                    continue
                if min(ya, yb) <= y < max(ya, yb):
                    xs.append(xa + (y - ya) * (xb - xa) / (yb - ya))
            xs.sort()
            for a, b in zip(xs[0::2], xs[1::2]):
                for x in range(int(round(a)), int(round(b)) + 1):
                    self.set(x, y, c)

    def mask(self, x0, y0, rows, c):
        for dy, row in enumerate(rows):
            for dx, ch in enumerate(row):
                if ch != ".":
                    self.set(x0 + dx, y0 + dy, c)


def write_bmp(path, canvas):
    row_size = (canvas.w * 3 + 3) & ~3
    data = bytearray()
    for y in range(canvas.h - 1, -1, -1):
        row = bytearray()
        for x in range(canvas.w):
            r, g, b = canvas.get(x, y)
            row += bytes((b, g, r))
        row += b"\0" * (row_size - len(row))
        data += row
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, canvas.w, canvas.h, 1, 24, 0, len(data),
                       2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


# Glyphs: each draws on a canvas with an offset (ox, oy) and a colour map.
# pen(c) gives the colour to use for c (grey for the disabled face).

def g_home(cv, o, pen):
    x, y = o
    cv.poly([(x + 11, y + 3), (x + 20, y + 11), (x + 2, y + 11)], pen(RED))
    cv.rect(x + 5, y + 11, x + 17, y + 19, pen(WHITE))
    cv.frame(x + 5, y + 11, x + 17, y + 19, pen(DARK))
    cv.rect(x + 9, y + 14, x + 12, y + 19, pen(BROWN))


def g_globe(cv, o, pen):
    x, y = o
    cv.disc(x + 11, y + 11, 8, pen(BLUE))
    cv.poly([(x + 7, y + 6), (x + 12, y + 5), (x + 11, y + 10), (x + 6, y + 12)], pen(GREEN))
    cv.poly([(x + 13, y + 12), (x + 17, y + 11), (x + 15, y + 17)], pen(GREEN))
    cv.ring(x + 11, y + 11, 8, 1, pen(DARK))


def g_folder(cv, o, pen):
    x, y = o
    cv.rect(x + 3, y + 6, x + 9, y + 8, pen(YELLOW))
    cv.rect(x + 3, y + 8, x + 19, y + 18, pen(YELLOW))
    cv.frame(x + 3, y + 8, x + 19, y + 18, pen(BROWN))
    cv.line(x + 3, y + 6, x + 9, y + 6, pen(BROWN))


def g_reload(cv, o, pen):
    x, y = o
    # A ring open at the top right, where the arrow head sits.
    for py in range(cv.h):
        for px in range(cv.w):
            d = math.hypot(px - (x + 11), py - (y + 12))
            if 5 < d <= 8 and not (px > x + 11 and py < y + 10):
                cv.set(px, py, pen(GREEN))
    cv.poly([(x + 12, y + 1), (x + 18, y + 5), (x + 12, y + 9)], pen(GREEN))


def g_picture(cv, o, pen):
    x, y = o
    cv.rect(x + 2, y + 4, x + 20, y + 18, pen(CYAN))
    cv.frame(x + 2, y + 4, x + 20, y + 18, pen(DARK))
    cv.disc(x + 15, y + 8, 2, pen(YELLOW))
    cv.poly([(x + 3, y + 17), (x + 9, y + 9), (x + 15, y + 17)], pen(GREEN))


def g_magnifier(cv, o, pen):
    x, y = o
    cv.disc(x + 9, y + 9, 5, pen(WHITE))
    cv.ring(x + 9, y + 9, 6, 2, pen(DARK))
    for d in range(5):
        cv.rect(x + 13 + d, y + 13 + d, x + 14 + d, y + 14 + d, pen(BROWN))


def g_find_again(cv, o, pen):
    g_magnifier(cv, (o[0] - 2, o[1] - 1), pen)
    x, y = o
    cv.poly([(x + 15, y + 3), (x + 21, y + 7), (x + 15, y + 11)], pen(RED))


def g_printer(cv, o, pen):
    x, y = o
    cv.rect(x + 6, y + 3, x + 16, y + 9, pen(WHITE))
    cv.frame(x + 6, y + 3, x + 16, y + 9, pen(DARK))
    cv.rect(x + 2, y + 9, x + 20, y + 16, pen(SHADOW))
    cv.frame(x + 2, y + 9, x + 20, y + 16, pen(DARK))
    cv.rect(x + 6, y + 14, x + 16, y + 19, pen(WHITE))
    cv.frame(x + 6, y + 14, x + 16, y + 19, pen(DARK))
    cv.set(x + 18, y + 11, pen(GREEN))


def g_floppy(cv, o, pen):
    x, y = o
    cv.rect(x + 3, y + 3, x + 19, y + 19, pen(BLUE))
    cv.rect(x + 6, y + 3, x + 16, y + 9, pen(WHITE))
    cv.rect(x + 13, y + 4, x + 15, y + 8, pen(DARK))
    cv.rect(x + 6, y + 13, x + 16, y + 19, pen(SHADOW))


def g_list(cv, o, pen):
    x, y = o
    cv.rect(x + 4, y + 2, x + 17, y + 20, pen(WHITE))
    cv.frame(x + 4, y + 2, x + 17, y + 20, pen(DARK))
    for row in range(5, 19, 3):
        cv.line(x + 7, y + row, x + 14, y + row, pen(BLUE))


def g_add_list(cv, o, pen):
    g_list(cv, (o[0] - 2, o[1]), pen)
    x, y = o
    cv.rect(x + 14, y + 12, x + 20, y + 14, pen(RED))
    cv.rect(x + 16, y + 10, x + 18, y + 16, pen(RED))


QUESTION = [
    "..XXXXX..",
    ".XXX.XXX.",
    "XXX...XXX",
    "......XXX",
    ".....XXX.",
    "....XXX..",
    "...XXX...",
    "...XXX...",
    ".........",
    "...XXX...",
    "...XXX...",
]


def g_help(cv, o, pen):
    x, y = o
    cv.disc(x + 11, y + 11, 9, pen(YELLOW))
    cv.mask(x + 7, y + 6, QUESTION, pen(BLUE))


def g_stop(cv, o, pen):
    x, y = o
    cv.poly([(x + 7, y + 2), (x + 15, y + 2), (x + 20, y + 7), (x + 20, y + 15),
             (x + 15, y + 20), (x + 7, y + 20), (x + 2, y + 15), (x + 2, y + 7)], pen(RED))
    cv.rect(x + 5, y + 10, x + 17, y + 12, pen(WHITE))


def g_prev_highlight(cv, o, pen):
    x, y = o
    cv.rect(x + 10, y + 7, x + 20, y + 15, pen(YELLOW))
    cv.poly([(x + 2, y + 11), (x + 9, y + 4), (x + 9, y + 18)], pen(BLUE))


def g_next_highlight(cv, o, pen):
    x, y = o
    cv.rect(x + 2, y + 7, x + 12, y + 15, pen(YELLOW))
    cv.poly([(x + 20, y + 11), (x + 13, y + 4), (x + 13, y + 18)], pen(BLUE))


def g_back(cv, o, pen):
    x, y = o
    cv.poly([(x + 2, y + 9), (x + 9, y + 2), (x + 9, y + 6), (x + 16, y + 6), (x + 16, y + 12),
             (x + 9, y + 12), (x + 9, y + 16)], pen(GREEN))


def g_forward(cv, o, pen):
    x, y = o
    cv.poly([(x + 16, y + 9), (x + 9, y + 2), (x + 9, y + 6), (x + 2, y + 6), (x + 2, y + 12),
             (x + 9, y + 12), (x + 9, y + 16)], pen(GREEN))


def bevel(cv, down):
    w, h = cv.w, cv.h
    hi, lo = (SHADOW, LIGHT) if down else (LIGHT, SHADOW)
    cv.line(0, 0, w - 1, 0, hi)
    cv.line(0, 0, 0, h - 1, hi)
    cv.line(0, h - 1, w - 1, h - 1, lo)
    cv.line(w - 1, 0, w - 1, h - 1, lo)
    if not down:
        cv.line(1, h - 2, w - 2, h - 2, SHADOW)
        cv.line(w - 2, 1, w - 2, h - 2, SHADOW)


def face(size, glyph, kind):
    cv = Canvas(size, size, FACE)
    if kind == "up":
        glyph(cv, (0, 0), lambda c: c)
    elif kind == "down":
        glyph(cv, (1, 1), lambda c: c)
    elif kind == "disabled":
        # An embossed grey shape: a white copy below right, grey on top.
        glyph(cv, (1, 1), lambda c: LIGHT)
        glyph(cv, (0, 0), lambda c: SHADOW)
    bevel(cv, kind == "down")
    return cv


# Button-bar rows: (up, down, disabled) ids and the glyph, in bar order.
BAR = [
    ((20486, 20487, 20488), g_home),
    ((20504, 20505, 20506), g_globe),
    ((20513, 20514, 20515), g_folder),
    ((20492, 20493, 20494), g_reload),
    ((20516, 20517, 20518), g_picture),
    ((20483, 20484, 20485), g_magnifier),
    ((20510, 20511, 20512), g_find_again),
    ((20489, 20490, 20491), g_printer),
    ((20519, 20520, 20521), g_floppy),
    ((20498, 20499, 20500), g_list),
    ((20495, 20496, 20497), g_add_list),
    ((20501, 20502, 20503), g_help),
    ((20507, 20508, 20509), g_stop),
    ((20534, 20535, 20536), g_prev_highlight),
    ((20537, 20538, 20539), g_next_highlight),
]

# Back and Forward: up, down, disabled.
ARROWS = [
    ((20, 32640, 32642), g_back),
    ((21, 32641, 32643), g_forward),
]

SHARED_DISABLED = 32644
ANIM_FIRST = 336


def anim_frame(n):
    cv = Canvas(32, 32, BLACK)
    # A globe with a bright spot circling it, one step in sixteen per frame.
    cv.disc(16, 16, 9, (0, 64, 160))
    cv.ring(16, 16, 9, 1, (0, 0, 96))
    cv.line(7, 16, 25, 16, (64, 128, 224))
    cv.line(16, 7, 16, 25, (64, 128, 224))
    for tail, colour in ((2, (96, 96, 0)), (1, (192, 160, 0)), (0, (255, 240, 0))):
        k = (n - tail) % 16
        a = 2 * math.pi * k / 16 - math.pi / 2
        cv.disc(16 + 12.5 * math.cos(a), 16 + 12.5 * math.sin(a), 2.2, colour)
    return cv


def main():
    os.makedirs(OUT, exist_ok=True)
    names = []
    for ids, glyph in BAR:
        for kind, id_ in zip(("up", "down", "disabled"), ids):
            write_bmp(os.path.join(OUT, "%d.bmp" % id_), face(24, glyph, kind))
            names.append(id_)
    for ids, glyph in ARROWS:
        for kind, id_ in zip(("up", "down", "disabled"), ids):
            write_bmp(os.path.join(OUT, "%d.bmp" % id_), face(20, glyph, kind))
            names.append(id_)
    write_bmp(os.path.join(OUT, "%d.bmp" % SHARED_DISABLED),
              face(24, lambda cv, o, pen: None, "disabled"))
    names.append(SHARED_DISABLED)
    for n in range(16):
        write_bmp(os.path.join(OUT, "%d.bmp" % (ANIM_FIRST + n)), anim_frame(n))
        names.append(ANIM_FIRST + n)
    print("wrote %d pictures to %s" % (len(names), OUT))


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Reads back one PDF of the image viewer's Print.

viewer_print_check.py PDF KIND LEFT TOP WIDTH HEIGHT PAGEW PAGEH [SHOTDIR]

LEFT and TOP are where the image's corner must be, WIDTH and HEIGHT its size
(all in points: the image goes at 72 pixels to the inch), PAGEW by PAGEH the
page. The page drawn at 72 dots per inch must show the colour bands of
tests/media/gif_write.h exactly there and nothing elsewhere. (The print
server's PDF writer turns a picture this small into filled rows, so the
rendered page is what is measured, not a picture object.)
"""
import os
import re
import subprocess
import sys
import tempfile

from PIL import Image

BANDS = [(200, 30, 30), (30, 160, 30), (30, 30, 200), (240, 220, 40)]


def main():
    pdf, kind = sys.argv[1], sys.argv[2]
    left, top = float(sys.argv[3]), float(sys.argv[4])
    width, height = int(sys.argv[5]), int(sys.argv[6])
    page_w, page_h = float(sys.argv[7]), float(sys.argv[8])
    shots = sys.argv[9] if len(sys.argv) > 9 else ""
    faults = []

    info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True, check=True).stdout
    pages = re.search(r"^Pages:\s+(\d+)", info, re.M)
    if not pages or pages.group(1) != "1":
        faults.append("not one page: %s" % (pages.group(1) if pages else "?"))
    size = re.search(r"^Page size:\s+([\d.]+) x ([\d.]+)", info, re.M)
    if not size or abs(float(size.group(1)) - page_w) > 2 or abs(float(size.group(2)) - page_h) > 2:
        faults.append("page size %s, not %.0f x %.0f" % (size.group(0) if size else "?", page_w, page_h))

    with tempfile.TemporaryDirectory() as scratch:
        base = os.path.join(scratch, "page")
        subprocess.run(["pdftoppm", "-r", "72", "-png", "-singlefile", pdf, base], check=True)
        page = Image.open(base + ".png").convert("RGB")
        if shots:
            os.makedirs(shots, exist_ok=True)
            page.save(os.path.join(shots, "viewer_print_%s.png" % kind))
    pixels = page.load()
    marked = [(x, y) for y in range(page.height) for x in range(page.width)
              if min(pixels[x, y]) < 235]
    if not marked:
        faults.append("the page is blank")
    else:
        box = (min(x for x, _ in marked), min(y for _, y in marked),
               max(x for x, _ in marked) + 1, max(y for _, y in marked) + 1)
        want = (left, top, left + width, top + height)
        print("%s: drawn at %s, wanted %s" % (kind, box, tuple(round(v, 1) for v in want)))
        if any(abs(a - b) > 2 for a, b in zip(box, want)):
            faults.append("drawn at %s, not %s" % (box, want))
        # Each band's middle, in image pixels (the band is 16 pixels square).
        for by in range(0, height - 8, 16):
            for bx in range(0, width - 8, 16):
                x, y = int(round(left + bx + 8)), int(round(top + by + 8))
                want_c = BANDS[(bx // 16 + by // 16) % 4]
                got = pixels[x, y] if x < page.width and y < page.height else (255, 255, 255)
                if max(abs(g - w) for g, w in zip(got, want_c)) > 40:
                    faults.append("pixel %d,%d of the image is %s, not %s" % (bx + 8, by + 8, got, want_c))
                    break
    for fault in faults:
        print("[  FAILED  ] %s: %s" % (kind, fault))
    if not faults:
        print("%s: the printed image is right" % kind)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())

"""BMP files written by the program (image_win_test) read back with Pillow:
every pixel must be the colour the test wrote beside it.
bmp_pillow_check.py DIR     (exit 77: no Pillow)"""
import glob
import os
import sys

try:
    from PIL import Image
except ImportError:
    print("Pillow is not installed")
    sys.exit(77)

folder = sys.argv[1]
names = sorted(glob.glob(os.path.join(folder, "*.rgb")))
failures = 0
for name in names:
    with open(name, "rb") as f:
        head = f.readline().split()
        w, h = int(head[0]), int(head[1])
        want = f.read()
    bmp = name[:-4] + ".bmp"
    with Image.open(bmp) as im:
        got = im.convert("RGB").tobytes()
        size = im.size
        bits = {"1": 1, "P": 8, "RGB": 24, "L": 8}.get(im.mode)
    with open(bmp, "rb") as f:
        raw = f.read()
    offset = int.from_bytes(raw[10:14], "little")
    problem = None
    if size != (w, h):
        problem = "size %s, wanted %dx%d" % (size, w, h)
    elif got != want:
        i = next(i for i in range(len(got)) if got[i] != want[i]) // 3
        problem = "pixel (%d, %d) differs" % (i % w, i // w)
    elif int.from_bytes(raw[2:6], "little") != len(raw):
        problem = "file size field %d, file %d" % (int.from_bytes(raw[2:6], "little"), len(raw))
    elif {1: 62, 8: 1078, 24: 54}.get(int.from_bytes(raw[28:30], "little")) != offset:
        problem = "rows at %d" % offset
    print("%s: %s (%s, rows at %d)" % (os.path.basename(bmp), problem or "ok", bits, offset))
    failures += problem is not None
if len(names) < 3:
    print("expected three files, found %d" % len(names))
    failures += 1
sys.exit(1 if failures else 0)

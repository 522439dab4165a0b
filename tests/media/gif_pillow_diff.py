"""The program's GIF decoder against Pillow: every generated file, fed in
blocks of 1, 7 and 4096 bytes and of random sizes, must give Pillow's
palette indices for the first frame (the complete rows of a truncated
file), and files Pillow refuses must be refused.
gif_pillow_diff.py DECODE_TOOL WORK_DIR     (exit 77: no Pillow)"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

try:
    from PIL import Image, ImageFile
except ImportError:
    print("Pillow is not installed")
    sys.exit(77)

import gif_make


def ours(tool, path, feed):
    out = subprocess.run([tool, path, feed], check=True, stdout=subprocess.PIPE).stdout
    head, _, rows = out.partition(b"\n")
    state, w, h, transparent, ready = (int(v) for v in head.split())
    return state, w, h, transparent, ready, rows


def pillow(path, truncated):
    ImageFile.LOAD_TRUNCATED_IMAGES = truncated
    try:
        with Image.open(path) as im:
            im.seek(0)
            im.load()
            if im.mode not in ("P", "L"):
                raise ValueError("mode " + im.mode)
            transparent = im.info.get("transparency", -1)
            return im.size, bytes(im.getdata()), transparent
    except (OSError, SyntaxError, ValueError):
        return None


def main():
    tool, work = sys.argv[1], sys.argv[2]
    files = gif_make.make_all(work)
    failures = 0
    checked = 0
    for name in sorted(files):
        kind = files[name]
        path = os.path.join(work, name)
        ref = pillow(path, kind == "truncated")
        for feed in ("1", "7", "4096", "r1", "r2"):
            state, w, h, transparent, ready, rows = ours(tool, path, feed)
            problem = None
            if kind == "refused":
                if ref is not None or state != -1:
                    problem = "not refused (state %d)" % state
            elif ref is None:
                problem = "Pillow could not read it"
            else:
                (pw, ph), pixels, ptrans = ref
                if (w, h) != (pw, ph):
                    problem = "size %dx%d, Pillow %dx%d" % (w, h, pw, ph)
                elif kind == "truncated":
                    if state != 11 or ready <= 0 or ready >= h:
                        problem = "state %d with %d rows for a truncated file" % (state, ready)
                    elif rows[:ready * w] != pixels[:ready * w]:
                        problem = "complete rows differ from Pillow's"
                elif state != 32767:
                    problem = "state %d" % state
                elif rows != pixels:
                    diff = next(i for i in range(len(rows)) if rows[i] != pixels[i])
                    problem = "pixel %d (row %d) is %d, Pillow %d" % (
                        diff, diff // w, rows[diff], pixels[diff])
                elif transparent != ptrans:
                    problem = "transparent %d, Pillow %d" % (transparent, ptrans)
            checked += 1
            if problem:
                failures += 1
                print("FAIL %s feed %s: %s" % (name, feed, problem))
    print("%d files, %d decodes, %d failures" % (len(files), checked, failures))
    sys.exit(1 if failures else 0)


main()

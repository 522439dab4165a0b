"""The program's XBM parser against netpbm: random bitmaps written by
pbmtoxbm in the X11 and X10 forms must parse to the bits xbmtopbm reads.
xbm_netpbm_diff.py DECODE_TOOL WORK_DIR     (exit 77: no netpbm)"""
import os
import random
import shutil
import subprocess
import sys

tool, work = sys.argv[1], sys.argv[2]
if not shutil.which("pbmtoxbm") or not shutil.which("xbmtopbm"):
    print("netpbm is not installed")
    sys.exit(77)
os.makedirs(work, exist_ok=True)


def p4_bits(data):
    # The header "P4\nW H\n" (netpbm may use other white space), then the rows.
    parts = data.split(None, 3)
    w, h = int(parts[1]), int(parts[2])
    rest = data[len(data) - ((w + 7) // 8) * h:]
    return w, h, rest


rng = random.Random(7)
failures = checked = 0
for w, h in ((1, 1), (7, 3), (8, 8), (13, 2), (16, 5), (17, 9), (33, 20), (64, 64), (101, 37)):
    rows = bytearray(rng.randrange(256) for _ in range(((w + 7) // 8) * h))
    pbm = b"P4\n%d %d\n" % (w, h) + bytes(rows)
    for form in ([], ["-x10"]):
        xbm = subprocess.run(["pbmtoxbm"] + form, input=pbm, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, check=True).stdout
        path = os.path.join(work, "b%dx%d%s.xbm" % (w, h, "".join(form)))
        open(path, "wb").write(xbm)
        want = p4_bits(subprocess.run(["xbmtopbm", path], stdout=subprocess.PIPE,
                                      stderr=subprocess.DEVNULL, check=True).stdout)
        got = subprocess.run([tool, path], stdout=subprocess.PIPE)
        checked += 1
        if got.returncode != 0 or p4_bits(got.stdout) != want:
            failures += 1
            print("FAIL %s" % os.path.basename(path))
print("%d files, %d failures" % (checked, failures))
sys.exit(1 if failures else 0)

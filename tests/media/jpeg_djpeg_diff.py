"""The program's JPEG decoder against djpeg (the same library, no SIMD):
files made by cjpeg and Pillow (baseline, progressive, restart markers,
grayscale, a 60 KB COM or APP segment, a 60 KB table segment, truncated),
decoded in the three output modes from memory and fed in 1, 97 and 4096
byte blocks, must give djpeg's rows exactly; a progressive file fed in
blocks is shown in several passes; data that is no JPEG fails.
jpeg_djpeg_diff.py DECODE_TOOL WORK_DIR     (exit 77: no djpeg or Pillow)"""
import os
import random
import shutil
import struct
import subprocess
import sys

tool, work = sys.argv[1], sys.argv[2]
try:
    from PIL import Image
except ImportError:
    print("Pillow is not installed")
    sys.exit(77)
if not shutil.which("djpeg") or not shutil.which("cjpeg"):
    print("libjpeg-turbo-progs is not installed")
    sys.exit(77)
os.makedirs(work, exist_ok=True)
env = dict(os.environ, JSIMD_FORCENONE="1")

# The fixed 16 colours of 4-bit displays, the map of mode 1.
VGA16 = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
         (0, 128, 128), (128, 128, 128), (192, 192, 192), (255, 0, 0), (0, 255, 0),
         (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]
CUBE_GRAYS = [0, 43, 86, 129, 172, 215]
FIXED16_GRAYS = [0, 7, 15]


def path(name):
    return os.path.join(work, name)


map_ppm = path("vga16.ppm")
with open(map_ppm, "wb") as f:
    f.write(b"P6\n16 1\n255\n" + bytes(c for rgb in VGA16 for c in rgb))


def source_image(w, h, seed):
    # Smooth colour fields with noise and edges: every coefficient band used.
    rng = random.Random(seed)
    im = Image.new("RGB", (w, h))
    px = im.load()
    for y in range(h):
        for x in range(w):
            n = rng.randrange(-24, 25)
            edge = 80 if (x // 17 + y // 13) % 2 else 0
            px[x, y] = (max(0, min(255, x * 255 // w + n)),
                        max(0, min(255, y * 255 // h - n + edge)),
                        max(0, min(255, (x + y) * 127 // (w + h) + 60 + n)))
    return im


def segments(data):
    # (marker, start, end) of every segment before the first SOS.
    out, at = [], 2
    while at + 4 <= len(data) and data[at] == 0xFF:
        marker = data[at + 1]
        length = struct.unpack(">H", data[at + 2:at + 4])[0]
        out.append((marker, at, at + 2 + length))
        if marker == 0xDA:
            break
        at += 2 + length
    return out


def with_segment(data, marker, payload):
    return data[:2] + bytes([0xFF, marker]) + struct.pack(">H", len(payload) + 2) + payload + data[2:]


def inflate_tables(data):
    # One table segment repeating its tables to about 60 KB: the library
    # must see it whole, so the source has to hold more than a block.
    for marker, start, end in segments(data):
        if marker == 0xC4:
            body = data[start + 4:end]
            times = 60000 // len(body)
            payload = body * times
            return data[:start] + b"\xff\xc4" + struct.pack(">H", len(payload) + 2) + payload + data[end:]
    raise SystemExit("no table segment")


src = source_image(203, 157, 5)
src.save(path("src.ppm"))
src.convert("L").save(path("gray.pgm"))


def cjpeg(args, source, name):
    subprocess.run(["cjpeg"] + args + ["-outfile", path(name), path(source)], check=True, env=env)
    return path(name)


files = {}
files["baseline"] = cjpeg(["-quality", "85"], "src.ppm", "baseline.jpg")
files["progressive"] = cjpeg(["-progressive"], "src.ppm", "progressive.jpg")
files["restart"] = cjpeg(["-restart", "1"], "src.ppm", "restart.jpg")
files["gray"] = cjpeg(["-grayscale"], "src.ppm", "gray.jpg")
files["grayprog"] = cjpeg(["-progressive"], "gray.pgm", "grayprog.jpg")
src.save(path("pillow420.jpg"), quality=70, subsampling=2)
files["pillow420"] = path("pillow420.jpg")
src.save(path("pillowprog.jpg"), quality=90, progressive=True, optimize=True)
files["pillowprog"] = path("pillowprog.jpg")
base = open(files["baseline"], "rb").read()
prog = open(files["progressive"], "rb").read()
rng = random.Random(9)
for name, data in (
        ("bigcom", with_segment(base, 0xFE, bytes(rng.randrange(256) for _ in range(60000)))),
        ("bigapp", with_segment(prog, 0xE1, b"Exif\0\0" + bytes(rng.randrange(256) for _ in range(60000)))),
        ("bigtables", inflate_tables(base)),
        ("truncated", base[:len(base) * 55 // 100]),
        ("truncprog", prog[:len(prog) * 55 // 100])):
    files[name] = path(name + ".jpg")
    open(files[name], "wb").write(data)


def bmp_rows(name):
    data = open(name, "rb").read()
    offset = struct.unpack("<I", data[10:14])[0]
    w, h = struct.unpack("<ii", data[18:26])
    bits = struct.unpack("<H", data[28:30])[0]
    return w, h, bits, data[offset:]


def expected(file, mode, gray):
    args = ["djpeg", "-dct", "fast", "-bmp"]
    if mode == 0:
        args += ["-colors", "6" if gray else "216", "-onepass", "-dither", "fs"]
    elif mode == 1:
        args += ["-colors", "3", "-onepass", "-dither", "fs"] if gray else ["-map", map_ppm, "-dither", "fs"]
    out = file + ".m%d.bmp" % mode
    # Exit 2: warnings only (a truncated file).
    done = subprocess.run(args + ["-outfile", out, file], env=env, stderr=subprocess.DEVNULL)
    if done.returncode not in (0, 2):
        raise SystemExit("djpeg failed on " + file)
    w, h, bits, rows = bmp_rows(out)
    if not gray:
        return w, h, rows
    # Gray levels become the display's grays; true colour repeats the value.
    stride8 = (w + 3) & ~3
    if mode == 2:
        stride = (w * 3 + 3) & ~3
        out = bytearray()
        for r in range(h):
            line = bytearray(stride)
            for x in range(w):
                line[3 * x:3 * x + 3] = bytes([rows[r * stride8 + x]] * 3)
            out += line
        return w, h, bytes(out)
    table = CUBE_GRAYS if mode == 0 else FIXED16_GRAYS
    return w, h, bytes(table[b] if (i % stride8) < w else 0 for i, b in enumerate(rows[:stride8 * h]))


def decode(file, mode, feed):
    out = subprocess.run([tool, file, str(mode), str(feed), map_ppm], stdout=subprocess.PIPE)
    if out.returncode != 0:
        return None
    head, _, rows = out.stdout.partition(b"\n")
    state, w, h, stride, passes = (int(v) for v in head.split())
    return state, w, h, stride, passes, rows


failures = checked = 0
for name, file in sorted(files.items()):
    gray = name.startswith("gray")
    for mode in (0, 1, 2):
        w, h, want = expected(file, mode, gray)
        for feed in (0, 1, 97, 4096):
            got = decode(file, mode, feed)
            checked += 1
            ok = got is not None and got[0] == 32767 and got[1:3] == (w, h) and got[5] == want
            if ok and mode == 2 and got[3] != (w * 3 + 3) & ~3:
                ok = False
            if ok and feed in (1, 97) and "prog" in name and got[4] < 2:
                print("FAIL %s mode %d feed %d: shown in %d pass(es)" % (name, mode, feed, got[4]))
                ok = False
            if not ok:
                failures += 1
                print("FAIL %s mode %d feed %d: %s" % (name, mode, feed, got[:5] if got else "crash"))

# Not a JPEG: the library's error at the header ends the decoder, nothing else.
open(path("not.jpg"), "wb").write(b"GIF89a" + bytes(range(256)) * 8)
for feed in (0, 1, 4096):
    got = decode(path("not.jpg"), 2, feed)
    checked += 1
    if got is None or got[0] != -1 or got[5]:
        failures += 1
        print("FAIL not a JPEG, feed %d: %s" % (feed, got[:5] if got else "crash"))
print("%d decodes, %d failures" % (checked, failures))
sys.exit(1 if failures else 0)

"""GIF files for the decoder tests: written here by a small LZW encoder (so
that minimum code sizes, clear codes, sub-block sizes and damage can be
chosen) and by gifsicle, ImageMagick and netpbm from the same pictures."""
import os
import random
import shutil
import subprocess


def lzw(indices, mcs, defer_clear=False, clear_every=0, leading_clear=True):
    """Codes packed LSB first. The code width follows the decoder's rule:
    after each code but the first after a clear the decoder adds an entry
    and widens when its next free code reaches 2**width."""
    clear, end = 1 << mcs, (1 << mcs) + 1
    out, acc, nbits = bytearray(), 0, 0
    width = mcs + 1
    dec_next = clear + 2
    first = True

    def emit(code):
        nonlocal acc, nbits, width, dec_next, first
        acc |= code << nbits
        nbits += width
        while nbits >= 8:
            out.append(acc & 255)
            acc >>= 8
            nbits -= 8
        if code == clear:
            width, dec_next, first = mcs + 1, clear + 2, True
            return
        if first:
            first = False
            return
        if dec_next < 4096:
            dec_next += 1
            if dec_next >= (1 << width) and width < 12:
                width += 1

    def reset():
        return {(i,): i for i in range(clear)}, clear + 2

    table, enc_next = reset()
    if leading_clear:
        emit(clear)
    emitted = 0
    w = ()
    for p in indices:
        wc = w + (p,)
        if wc in table:
            w = wc
            continue
        emit(table[w])
        emitted += 1
        if enc_next < 4096:
            table[wc] = enc_next
            enc_next += 1
        elif not defer_clear:
            emit(clear)
            table, enc_next = reset()
        if clear_every and emitted % clear_every == 0:
            emit(clear)
            table, enc_next = reset()
        w = (p,)
    if w:
        emit(table[w])
    emit(end)
    if nbits:
        out.append(acc & 255)
    return bytes(out)


def subblocks(data, size=255):
    out = bytearray()
    for i in range(0, len(data), size):
        part = data[i:i + size]
        out.append(len(part))
        out += part
    out.append(0)
    return bytes(out)


def interlace_order(w, h):
    rows = []
    for start, step in ((0, 8), (4, 8), (2, 4), (1, 2)):
        rows += list(range(start, h, step))
    return rows


def make_gif(w, h, pixels, palette, mcs=None, interlaced=False, transparent=None,
             version=b"89a", local=False, block=255, defer_clear=False, clear_every=0,
             leading_clear=True, extras=b"", frames=1):
    bits = max(1, (len(palette) - 1).bit_length())
    if mcs is None:
        mcs = max(2, bits)
    pal = bytearray()
    for i in range(1 << bits):
        pal += bytes(palette[i]) if i < len(palette) else b"\0\0\0"
    out = bytearray(b"GIF" + version)
    flags = 0 if local else (0x80 | (bits - 1))
    out += bytes([w & 255, w >> 8, h & 255, h >> 8, flags, 0, 0])
    if not local:
        out += pal
    out += extras
    for f in range(frames):
        if transparent is not None:
            out += b"\x21\xf9\x04\x01\x00\x00" + bytes([transparent]) + b"\x00"
        iflags = (0x40 if interlaced else 0) | ((0x80 | (bits - 1)) if local else 0)
        out += b"," + bytes([0, 0, 0, 0, w & 255, w >> 8, h & 255, h >> 8, iflags])
        if local:
            out += pal
        order = interlace_order(w, h) if interlaced else range(h)
        frame = pixels if f == 0 else [(p + 1) % len(palette) for p in pixels]
        data = [frame[y * w + x] for y in order for x in range(w)]
        out.append(mcs)
        out += subblocks(lzw(data, mcs, defer_clear, clear_every, leading_clear), block)
    out += b";"
    return bytes(out)


def gray_palette(n):
    return [(i * 255 // max(1, n - 1),) * 3 for i in range(n)]


def color_palette(n, seed):
    r = random.Random(seed)
    return [(r.randrange(256), r.randrange(256), r.randrange(256)) for _ in range(n)]


def picture(w, h, colors, kind, seed=1):
    r = random.Random(seed)
    if kind == "noise":
        return [r.randrange(colors) for _ in range(w * h)]
    if kind == "runs":  # long runs: KwKwK codes everywhere
        return [((x // 13) + (y // 7)) % colors for y in range(h) for x in range(w)]
    if kind == "solid":
        return [colors - 1] * (w * h)
    return [(x * 3 + y * 5 + (x * y) // 7) % colors for y in range(h) for x in range(w)]


def write_ppm(path, w, h, pixels, palette):
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (w, h))
        f.write(b"".join(bytes(palette[p]) for p in pixels))


def run(cmd, **kw):
    kw.setdefault("stdout", subprocess.DEVNULL)
    subprocess.run(cmd, check=True, stderr=subprocess.DEVNULL, **kw)


def make_all(out):
    """Writes the files into out; returns {name: kind} where kind is "ok",
    "truncated" or "refused"."""
    os.makedirs(out, exist_ok=True)
    files = {}

    def put(name, data, kind="ok"):
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
        files[name] = kind

    for mcs in range(2, 9):
        n = 1 << mcs
        w, h = 37 + mcs, 23 + mcs
        put("mcs%d.gif" % mcs, make_gif(w, h, picture(w, h, n, "noise", mcs),
                                        color_palette(n, mcs), mcs=mcs))
    for h in (1, 2, 3, 5, 8, 9, 17, 33):
        put("interlaced_h%d.gif" % h, make_gif(11, h, picture(11, h, 16, "pattern"),
                                               color_palette(16, h), interlaced=True))
    w, h = 40, 30
    pal16 = color_palette(16, 7)
    put("transparent5.gif", make_gif(w, h, picture(w, h, 16, "pattern"), pal16, transparent=5))
    put("transparent_interlaced.gif",
        make_gif(w, h, picture(w, h, 16, "pattern"), pal16, transparent=5, interlaced=True))
    put("kwkwk_runs.gif", make_gif(120, 90, picture(120, 90, 4, "runs"), color_palette(4, 3)))
    put("kwkwk_solid.gif", make_gif(200, 150, picture(200, 150, 2, "solid"), gray_palette(2)))
    put("deferred_clear.gif", make_gif(160, 160, picture(160, 160, 256, "noise", 9),
                                       color_palette(256, 9), defer_clear=True))
    put("full_table_clear.gif", make_gif(160, 160, picture(160, 160, 256, "noise", 10),
                                         color_palette(256, 10)))
    put("clear_every_50.gif", make_gif(64, 64, picture(64, 64, 16, "noise", 11), pal16,
                                       clear_every=50))
    put("no_leading_clear.gif", make_gif(50, 20, picture(50, 20, 16, "pattern"), pal16,
                                         leading_clear=False))
    put("subblock_1.gif", make_gif(30, 30, picture(30, 30, 16, "noise", 12), pal16, block=1))
    put("subblock_17.gif", make_gif(30, 30, picture(30, 30, 16, "noise", 13), pal16, block=17))
    put("version87a.gif", make_gif(21, 13, picture(21, 13, 16, "pattern"), pal16, version=b"87a"))
    put("local_map.gif", make_gif(21, 13, picture(21, 13, 16, "pattern"), pal16, local=True))
    put("odd_width_1.gif", make_gif(1, 9, picture(1, 9, 16, "noise", 14), pal16))
    put("odd_width_5.gif", make_gif(5, 9, picture(5, 9, 16, "noise", 15), pal16))
    ext = (b"\x21\xfe\x05hello\x00"  # comment
           b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"  # application
           b"\x21\x01\x0c" + bytes(12) + b"\x02ab\x00")  # plain text
    put("extensions.gif", make_gif(25, 25, picture(25, 25, 16, "noise", 16), pal16, extras=ext))
    anim_ext = b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
    put("animated.gif", make_gif(30, 20, picture(30, 20, 16, "pattern"), pal16, extras=anim_ext,
                                 frames=3))
    whole = make_gif(64, 40, picture(64, 40, 16, "noise", 17), pal16)
    put("truncated_half.gif", whole[:len(whole) // 2], "truncated")
    put("bad_version.gif", b"GIF88a" + whole[6:], "refused")

    # The same pictures through the packaged encoders.
    w, h = 64, 48
    src = os.path.join(out, "src.ppm")
    write_ppm(src, w, h, picture(w, h, 16, "pattern"), pal16)
    base = os.path.join(out, "src_plain.gif")
    with open(base, "wb") as f:
        f.write(make_gif(w, h, picture(w, h, 16, "pattern"), pal16))
    if shutil.which("pamtogif"):
        with open(src, "rb") as fin, open(os.path.join(out, "netpbm_plain.gif"), "wb") as fout:
            run(["pamtogif"], stdin=fin, stdout=fout)
        files["netpbm_plain.gif"] = "ok"
        with open(src, "rb") as fin, open(os.path.join(out, "netpbm_interlaced.gif"), "wb") as f2:
            run(["pamtogif", "-interlace"], stdin=fin, stdout=f2)
        files["netpbm_interlaced.gif"] = "ok"
        color = "rgb:%02x/%02x/%02x" % pal16[3]
        with open(src, "rb") as fin, open(os.path.join(out, "netpbm_transparent.gif"), "wb") as f3:
            run(["pamtogif", "-transparent=" + color], stdin=fin, stdout=f3)
        files["netpbm_transparent.gif"] = "ok"
    if shutil.which("gifsicle"):
        for name, args in (("gifsicle_interlaced.gif", ["-i"]),
                           ("gifsicle_o3.gif", ["-O3"]),
                           ("gifsicle_colors4.gif", ["--colors", "4"]),
                           ("gifsicle_transparent.gif", ["--transparent", "3"])):
            run(["gifsicle"] + args + [base, "-o", os.path.join(out, name)])
            files[name] = "ok"
    convert = "/usr/bin/convert"
    if os.path.exists(convert):
        for name, args in (("im_gradient.gif", ["-size", "80x60", "gradient:red-blue"]),
                           ("im_plasma_interlaced.gif", ["-size", "70x50", "plasma:fractal",
                                                         "-interlace", "GIF"]),
                           ("im_gray87.gif", ["-size", "33x17", "gradient:", "-colors", "8"]),
                           ("im_transparent.gif", ["-size", "40x40", "xc:white", "-fill", "red",
                                                   "-draw", "circle 20,20 20,5",
                                                   "-transparent", "white"])):
            prefix = "gif87:" if "87" in name else "gif:"
            run([convert, "-seed", "3"] + args + [prefix + os.path.join(out, name)])
            files[name] = "ok"
    os.remove(src)
    return files

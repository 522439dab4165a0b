"""The program's AU and AIFF readers against sox: sounds that sox writes (8
and 16 bits, mu-law, mono and stereo, both AU byte orders) and odd ones made
here (other magics, sizes that lie, odd chunks, offsets) must convert to
exactly the samples sox reads from them; malformed headers must be refused.
sound_sox_diff.py DECODE_TOOL WORK_DIR     (exit 77: no sox)"""
import os
import shutil
import struct
import subprocess
import sys

tool, work = sys.argv[1], sys.argv[2]
if not shutil.which("sox"):
    print("sox is not installed")
    sys.exit(77)
os.makedirs(work, exist_ok=True)
failures = checked = 0


def path(name):
    return os.path.join(work, name)


def sox(*args):
    subprocess.run(["sox"] + list(args), check=True, stderr=subprocess.DEVNULL)


def reference(src, bits):
    """What the player should get from src: unsigned 8-bit, or signed
    16-bit little-endian samples, as sox reads them."""
    out = path("ref.raw")
    if bits == 8:
        sox(src, "-t", "raw", "-e", "unsigned", "-b", "8", out)
        return open(out, "rb").read()
    sox(src, "-t", "raw", "-e", "signed", "-b", "16", "-L", out)
    return open(out, "rb").read()


def mulaw_reference(src):
    # Mu-law plays as 8 bits: the 16-bit value over 256 toward zero, made
    # unsigned.
    data = reference(src, 16)
    values = struct.unpack("<%dh" % (len(data) // 2), data)
    return bytes(((int(v / 256)) & 0xFF) ^ 0x80 for v in values)


def decode(kind, src):
    out = path("got.raw")
    r = subprocess.run([tool, kind, src, out], stdout=subprocess.PIPE, text=True)
    if r.returncode != 0:
        return r.returncode, None, None
    return 0, r.stdout.split(), open(out, "rb").read()


def expect(name, kind, src, want, rate, channels):
    global failures, checked
    checked += 1
    code, info, got = decode(kind, src)
    if code != 0:
        print("FAIL %s: refused (%d)" % (name, code))
        failures += 1
    elif got != want:
        print("FAIL %s: %d bytes, %d wanted, first difference at %s" % (
            name, len(got), len(want),
            next((i for i, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), len(want)))))
        failures += 1
    elif int(info[0]) != rate or int(info[1]) != channels:
        print("FAIL %s: rate %s channels %s" % (name, info[0], info[1]))
        failures += 1


def expect_refused(name, kind, data):
    global failures, checked
    checked += 1
    src = path(name)
    open(src, "wb").write(data)
    code, _, _ = decode(kind, src)
    if code != 2:
        print("FAIL %s: not refused (%d)" % (name, code))
        failures += 1


# Sounds sox writes.
noise = ["synth", "0.37", "whitenoise", "vol", "0.9"]
for rate in (8000, 11025, 22050, 44100):
    for channels in (1, 2):
        for enc, bits, opts in (("mu", 8, ["-e", "mu-law", "-b", "8"]),
                                ("s8", 8, ["-e", "signed", "-b", "8"]),
                                ("s16", 16, ["-e", "signed", "-b", "16"])):
            orders = (["-B"], ["-L"]) if bits == 16 else ([],)
            for order in orders:
                name = "%s_%d_%d%s.au" % (enc, rate, channels, "".join(order))
                sox("-n", "-r", str(rate), "-c", str(channels), *opts, *order, path(name), *noise)
                want = mulaw_reference(path(name)) if enc == "mu" else reference(path(name), bits)
                expect(name, "au", path(name), want, rate, channels)
        for bits in (8, 16):
            name = "s%d_%d_%d.aiff" % (bits, rate, channels)
            sox("-n", "-r", str(rate), "-c", str(channels), "-b", str(bits), path(name), *noise)
            expect(name, "aiff", path(name), reference(path(name), bits), rate, channels)


# Every mu-law byte, once.
def au(magic, offset, size, encoding, rate, channels, data, little=False, extra=b""):
    fmt = "<5I" if little else ">5I"
    header = magic + struct.pack(fmt, offset, size, encoding, rate, channels)
    return header + extra + data


codes = bytes(range(256))
src = path("mulaw_all.au")
open(src, "wb").write(au(b".snd", 24, 256, 1, 8000, 1, codes))
want = mulaw_reference(src)
expect("mulaw_all.au", "au", src, want, 8000, 1)
if want[0x00] != 0x03 or want[0xFF] != 0x80:
    print("FAIL mu-law reference: 0x00 -> %02x, 0xFF -> %02x" % (want[0], want[255]))
    failures += 1

# The same 16-bit sound in the four magics, and with sizes that lie.
base = path("s16_22050_2-B.au")
be = open(base, "rb").read()
offset = struct.unpack(">I", be[4:8])[0]
samples = be[offset:]
want = reference(base, 16)
le_samples = bytes(b for i in range(0, len(samples) - 1, 2) for b in (samples[i + 1], samples[i]))
cases = {
    "magic_sd0.au": au(b".sd\x00", 24, len(samples), 3, 22050, 2, samples),
    "magic_dns.au": au(b"dns.", 24, len(le_samples), 3, 22050, 2, le_samples, little=True),
    "size_ffffffff.au": au(b".snd", 24, 0xFFFFFFFF, 3, 22050, 2, samples),
    "size_zero.au": au(b".snd", 24, 0, 3, 22050, 2, samples),
    "size_2g.au": au(b".snd", 24, 0x80000000, 3, 22050, 2, samples),
    "size_huge.au": au(b".snd", 24, 0xFFFFFFF0, 3, 22050, 2, samples),
    "offset_40.au": au(b".snd", 40, len(samples), 3, 22050, 2, samples, extra=b"annotation\0\0\0\0\0\0"),
}
for name, data in cases.items():
    open(path(name), "wb").write(data)
    expect(name, "au", path(name), want, 22050, 2)

# A size shorter than the file: only the data it names.
name = "size_short.au"
open(path(name), "wb").write(au(b".snd", 24, 1000, 3, 22050, 2, samples))
expect(name, "au", path(name), want[:1000], 22050, 2)
# An odd data size gives whole samples only.
name = "size_odd.au"
open(path(name), "wb").write(au(b".snd", 24, 1001, 3, 22050, 2, samples))
expect(name, "au", path(name), want[:1000], 22050, 2)


# AIFF made here around sox's own samples.
def extended(rate):
    if rate == 0:
        return bytes(10)
    bits = int(rate).bit_length()
    return struct.pack(">HQ", 16383 + bits - 1, int(rate) << (64 - bits))


def chunk(cid, body):
    return cid + struct.pack(">I", len(body)) + body + (b"\0" if len(body) & 1 else b"")


def comm(channels, frames, bits, rate, ext=None):
    return chunk(b"COMM", struct.pack(">HIH", channels, frames, bits) + (ext or extended(rate)))


def ssnd(data, offset=0, block=0, pad=b""):
    return chunk(b"SSND", struct.pack(">II", offset, block) + pad + data)


def aiff(*chunks, form=b"AIFF"):
    body = form + b"".join(chunks)
    return b"FORM" + struct.pack(">I", len(body)) + body


def ssnd_samples(data):
    at = data.index(b"SSND")
    size, offset = struct.unpack(">II", data[at + 4:at + 12])
    return data[at + 16 + offset:at + 8 + size]


base = path("s16_44100_2.aiff")
data16 = open(base, "rb").read()
pcm16 = ssnd_samples(data16)
want16 = reference(base, 16)
frames16 = len(pcm16) // 4
base8 = path("s8_11025_1.aiff")
data8 = open(base8, "rb").read()
pcm8 = ssnd_samples(data8)
want8 = reference(base8, 8)
cases = {
    # A 3-byte chunk and its pad byte before the common chunk.
    "odd_chunk_first.aiff": (aiff(chunk(b"NAME", b"abc"), comm(2, frames16, 16, 44100), ssnd(pcm16)),
                             want16, 44100, 2),
    # Odd chunks between the common and the sound data chunk.
    "odd_chunk_between.aiff": (aiff(comm(1, len(pcm8), 8, 11025), chunk(b"ANNO", b"x"),
                                    chunk(b"AUTH", b"12345"), ssnd(pcm8)), want8, 11025, 1),
    # Sound data after an offset of its own.
    "ssnd_offset.aiff": (aiff(comm(1, len(pcm8), 8, 11025), ssnd(pcm8, offset=5, pad=b"ZZZZZ")),
                         want8, 11025, 1),
    # The common chunk claims more frames than the sound data holds.
    "frames_too_many.aiff": (aiff(comm(2, frames16 * 3, 16, 44100), ssnd(pcm16)), want16, 44100, 2),
    "frames_2g.aiff": (aiff(comm(2, 0x80000000, 16, 44100), ssnd(pcm16)), want16, 44100, 2),
    # Fewer frames than the chunk holds: only those.
    "frames_fewer.aiff": (aiff(comm(2, 100, 16, 44100), ssnd(pcm16)), want16[:400], 44100, 2),
    # A common chunk longer than 18 bytes keeps its tail.
    "comm_long.aiff": (aiff(chunk(b"COMM", struct.pack(">HIH", 1, len(pcm8), 8) + extended(11025) + b"NONE"),
                            ssnd(pcm8)), want8, 11025, 1),
    # A file cut inside the sound data: what is there.
    "cut.aiff": (aiff(comm(2, frames16, 16, 44100), ssnd(pcm16))[:-1001], want16[:len(want16) - 1002],
                 44100, 2),
}
for name, (data, want, rate, channels) in cases.items():
    open(path(name), "wb").write(data)
    expect(name, "aiff", path(name), want, rate, channels)

# Malformed headers.
good_comm = comm(1, len(pcm8), 8, 11025)
refused = {
    "au_short.au": ("au", au(b".snd", 24, 8, 3, 8000, 1, b"")[:23]),
    "au_magic.au": ("au", au(b".snf", 24, 8, 3, 8000, 1, bytes(8))),
    "au_offset_20.au": ("au", au(b".snd", 20, 8, 3, 8000, 1, bytes(8))),
    "au_offset_past.au": ("au", au(b".snd", 100, 8, 3, 8000, 1, bytes(8))),
    "au_encoding_0.au": ("au", au(b".snd", 24, 8, 0, 8000, 1, bytes(8))),
    "au_encoding_4.au": ("au", au(b".snd", 24, 8, 4, 8000, 1, bytes(8))),
    "au_encoding_27.au": ("au", au(b".snd", 24, 8, 27, 8000, 1, bytes(8))),
    "au_channels_0.au": ("au", au(b".snd", 24, 8, 3, 8000, 0, bytes(8))),
    "au_rate_0.au": ("au", au(b".snd", 24, 8, 3, 0, 1, bytes(8))),
    "au_channels_huge.au": ("au", au(b".snd", 24, 8, 3, 8000, 0x80000000, bytes(8))),
    "aiff_form.aiff": ("aiff", aiff(good_comm, ssnd(pcm8), form=b"AIFC")),
    "aiff_not_form.aiff": ("aiff", b"RIFF" + aiff(good_comm, ssnd(pcm8))[4:]),
    "aiff_ssnd_first.aiff": ("aiff", aiff(ssnd(pcm8), good_comm)),
    "aiff_no_ssnd.aiff": ("aiff", aiff(good_comm)),
    "aiff_block.aiff": ("aiff", aiff(good_comm, ssnd(pcm8, block=4))),
    "aiff_bits_12.aiff": ("aiff", aiff(comm(1, len(pcm8), 12, 11025), ssnd(pcm8))),
    "aiff_bits_24.aiff": ("aiff", aiff(comm(1, len(pcm8), 24, 11025), ssnd(pcm8))),
    "aiff_channels_0.aiff": ("aiff", aiff(comm(0, len(pcm8), 8, 11025), ssnd(pcm8))),
    "aiff_rate_0.aiff": ("aiff", aiff(comm(1, len(pcm8), 8, 0), ssnd(pcm8))),
    "aiff_rate_inf.aiff": ("aiff", aiff(comm(1, len(pcm8), 8, 0, b"\x7f\xff" + bytes(8)), ssnd(pcm8))),
    "aiff_rate_neg.aiff": ("aiff", aiff(comm(1, len(pcm8), 8, 0, b"\xc0\x0e\xac\x44" + bytes(6)), ssnd(pcm8))),
    "aiff_rate_half.aiff": ("aiff", aiff(comm(1, len(pcm8), 8, 0, b"\x3f\xfe\x80" + bytes(7)), ssnd(pcm8))),
    "aiff_comm_short.aiff": ("aiff", aiff(chunk(b"COMM", struct.pack(">HIH", 1, 8, 8)), ssnd(pcm8))),
    "aiff_chunk_past_end.aiff": ("aiff", aiff(good_comm)[:-2] + b"JUNK" + struct.pack(">I", 1000)),
    "aiff_offset_past.aiff": ("aiff", aiff(good_comm, chunk(b"SSND", struct.pack(">II", 64, 0) + bytes(8)))),
}
for name, (kind, data) in refused.items():
    expect_refused(name, kind, data)

print("%d files, %d failures" % (checked, failures))
sys.exit(1 if failures else 0)

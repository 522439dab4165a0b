#!/usr/bin/python3
"""The BER engine against openssl and asn1crypto.

Certificates and CRLs made by openssl: every element's offset, header and
contents length must equal `openssl asn1parse`'s. BER variants of them and
of a small record (indefinite lengths, long-form lengths, strings in
constructed form, an explicit default, a SET OF out of order, dirty unused
bits) must decode, and re-encode to the DER asn1crypto gives. UTCTime texts
must give calendar.timegm's seconds, with the century turning at 70.
"""
import calendar
import datetime
import os
import random
import re
import subprocess
import sys

from asn1crypto import core, crl, x509

from tooldiff import check, finish, ossl, scratch

tool = sys.argv[1]
rng = random.Random(20261219)


def run(*args, stdin=None):
    return subprocess.run(args, input=stdin, capture_output=True, text=True, check=False)


# -- TLV trees -------------------------------------------------------------

def parse(data, pos=0):
    tag = data[pos]
    n = data[pos + 1]
    pos += 2
    if n & 0x80:
        k = n & 0x7F
        n = int.from_bytes(data[pos:pos + k], "big")
        pos += k
    body = data[pos:pos + n]
    if tag & 0x20:
        kids, p = [], 0
        while p < len(body):
            kid, p = parse(body, p)
            kids.append(kid)
        return (tag, kids), pos + n
    return (tag, body), pos + n


def length(n, long_form):
    if long_form and n < 256:
        return bytes([0x81, n]) if n >= 128 or rng.random() < 0.5 else bytes([0x82, 0, n])
    if n < 128:
        return bytes([n])
    if n < 256:
        return bytes([0x81, n])
    return bytes([0x82, n >> 8, n & 0xFF])


def ber(node, split_tags, p, definite=False):
    """A BER form of the node: each choice is taken with probability p."""
    tag, value = node
    if tag & 0x20:
        # asn1crypto cannot re-read a Name (a SEQUENCE of SETs) holding
        # indefinite lengths.
        definite = definite or (tag == 0x30 and value and all(k[0] == 0x31 for k in value))
        body = b"".join(ber(k, split_tags, p, definite) for k in value)
        if rng.random() < p and not definite:
            return bytes([tag, 0x80]) + body + b"\0\0"
        return bytes([tag]) + length(len(body), rng.random() < p) + body
    if tag in split_tags and len(value) > 1 and rng.random() < p:
        cuts = sorted(rng.sample(range(1, len(value)), min(len(value) - 1, rng.randint(1, 3))))
        parts = [value[a:b] for a, b in zip([0] + cuts, cuts + [len(value)])]
        body = b"".join(bytes([tag]) + length(len(s), rng.random() < p) + s for s in parts)
        if rng.random() < 0.5:
            return bytes([tag | 0x20, 0x80]) + body + b"\0\0"
        return bytes([tag | 0x20]) + length(len(body), False) + body
    # asn1crypto writes an empty value (NULL) with the header it was read with.
    return bytes([tag]) + length(len(value), len(value) and rng.random() < p) + value


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


# -- fixtures made by openssl ----------------------------------------------

tmp = scratch("cry-ber-")
fixtures = []
subjects = ["/CN=a.test", "/C=GB/O=Test Org/CN=example.test",
            "/C=DE/ST=Berlin/L=Mitte/O=Zwei Worte/OU=Unit/CN=" + "x" * 60,
            "/CN=long/O=" + "o" * 64 + "/OU=" + "u" * 64]
for i, subj in enumerate(subjects):
    bits = (1024, 2048)[i % 2]
    ossl("req", "-new", "-newkey", "rsa:%d" % bits, "-nodes", "-keyout", "k%d.pem" % i,
         "-subj", subj, "-out", "r%d.csr" % i)
    ossl("x509", "-req", "-in", "r%d.csr" % i, "-signkey", "k%d.pem" % i, "-days", "2",
         "-set_serial", str(rng.randint(1, 2 ** 64)), "-outform", "DER", "-out", "c%d.der" % i)
    fixtures.append(("cert", os.path.join(tmp, "c%d.der" % i)))
    # A v1 CRL (no CRL number, no extensions) with i revoked entries.
    with open(os.path.join(tmp, "index%d.txt" % i), "w") as f:
        for r in range(i * 3):
            f.write("R\t300101000000Z\t26010%d000000Z\t%02X\tunknown\t/CN=r%d\n" % (r % 9 + 1, r + 16, r))
    with open(os.path.join(tmp, "ca%d.cnf" % i), "w") as f:
        f.write("[ca]\ndefault_ca=CA\n[CA]\ndatabase=index%d.txt\ndefault_md=sha256\n"
                "default_crl_days=1\n" % i)
    ossl("x509", "-in", "c%d.der" % i, "-inform", "DER", "-out", "c%d.pem" % i)
    ossl("ca", "-gencrl", "-config", "ca%d.cnf" % i, "-keyfile", "k%d.pem" % i,
         "-cert", "c%d.pem" % i, "-out", "crl%d.pem" % i)
    ossl("crl", "-in", "crl%d.pem" % i, "-outform", "DER", "-out", "crl%d.der" % i)
    fixtures.append(("crl", os.path.join(tmp, "crl%d.der" % i)))

line_re = re.compile(r"^\s*(\d+):d=\s*\d+\s+hl=\s*(\d+)\s+l=\s*(\d+)")
for kind, path in fixtures:
    out = run("openssl", "asn1parse", "-inform", "DER", "-in", path).stdout
    want = sorted(tuple(int(g) for g in m.groups())
                  for m in map(line_re.match, out.splitlines()) if m)
    got = run(tool, "walk", kind, path).stdout.split("\n")
    got = sorted(tuple(map(int, l.split())) for l in got if l and not l.startswith("ERR"))
    check(got == want and len(want) > 10, "walk %s: %d elements, asn1parse %d" % (path, len(got), len(want)))

    der = open(path, "rb").read()
    tree, _ = parse(der)
    loader = x509.Certificate if kind == "cert" else crl.CertificateList
    # asn1crypto cannot read a name's strings in constructed form: the record has them.
    split = ()
    for v in range(25):
        variant = ber(tree, split, rng.choice((0.2, 0.5, 1.0)))
        if kind == "cert" and v % 3 == 0:
            # v1 written out although it is the default.
            tbs = tree[1][0]
            variant = ber((0x30, [(0x30, [(0xA0, [(0x02, b"\0")])] + tbs[1])] + tree[1][1:]),
                          split, 0.3)
        vpath = os.path.join(tmp, "variant.der")
        write(vpath, variant)
        walked = run(tool, "walk", kind, vpath)
        check(walked.returncode == 0, "decode BER variant of %s: %s" % (path, walked.stdout[:40]))
        want = loader.load(variant).dump(force=True).hex()
        got = run(tool, "toder", kind, vpath).stdout.strip()
        check(got == want == der.hex(), "re-encode BER variant %d of %s:\n  got  %s\n  want %s\n  from %s"
              % (v, path, got[:120], want[:120], variant.hex()[:120]))
    check(run(tool, "toder", kind, path).stdout.strip() == der.hex(), "DER copy of " + path)


# -- the record --------------------------------------------------------------

class SetOfInts(core.SetOf):
    _child_spec = core.Integer


class Rec(core.Sequence):
    _fields = [("version", core.Integer, {"explicit": 0, "default": 0}),
               ("num", core.Integer), ("data", core.OctetString),
               ("flags", core.BitString), ("items", SetOfInts)]


def magnitude(n):
    return n.to_bytes((n.bit_length() + 7) // 8, "big").hex()


for case in range(300):
    version = rng.choice((0, 0, 1, 2, 300))
    num = rng.choice((0, 1, 127, 128, 255, 256, rng.getrandbits(rng.randint(1, 200))))
    data = bytes(rng.getrandbits(8) for _ in range(rng.choice((0, 1, 5, 130, 300))))
    unused = rng.randint(0, 7)
    nbytes = rng.randint(1 if unused else 0, 6)
    flag_octets = bytearray(rng.getrandbits(8) for _ in range(nbytes))
    if nbytes:
        flag_octets[-1] &= (0xFF << unused) & 0xFF
    items = [rng.getrandbits(rng.randint(1, 40)) for _ in range(rng.randint(0, 6))]
    der_items = b"".join(core.Integer(i).dump() for i in items)
    fields = []
    if version != 0 or case % 2:
        fields.append((0xA0, [(0x02, core.Integer(version).contents)]))
    fields += [(0x02, core.Integer(num).contents), (0x04, data),
               (0x03, bytes([unused]) + bytes(flag_octets)),
               (0x31, [parse(core.Integer(i).dump())[0] for i in items])]
    p = rng.choice((0.0, 0.3, 1.0))
    variant = bytearray(ber((0x30, fields), (0x04,), p))
    if unused and nbytes and case % 3 == 0:
        # Garbage in the unused bits: the last octet of the BIT STRING.
        marker = bytes([unused]) + bytes(flag_octets)
        at = bytes(variant).find(marker)
        if at >= 0:
            variant[at + len(marker) - 1] |= (1 << unused) - 1
    variant = bytes(variant)
    vpath = os.path.join(tmp, "rec.der")
    write(vpath, variant)
    decoded = run(tool, "decode", "rec", vpath).stdout.strip()
    want = "version=%d num=%s data=%s bits=%d:" % (version, magnitude(num), data.hex(), unused)
    check(decoded.startswith(want), "decode record %d: %s / %s" % (case, decoded[:80], want[:80]))
    check(decoded.endswith(" used=%d" % len(variant)), "record %d length" % case)
    check(" items=" + ",".join(magnitude(i) for i in items) + " " in decoded, "record %d items" % case)
    # asn1crypto reads no constructed strings inside a SEQUENCE: its DER of
    # the values the variant carries.
    flags = core.BitString.load(bytes([0x03, nbytes + 1, unused]) + bytes(flag_octets))
    expected = Rec({"version": version, "num": num, "data": data, "flags": flags,
                    "items": items}).dump().hex()
    got = run(tool, "toder", "rec", vpath).stdout.strip()
    check(got == expected, "re-encode record %d: %s\n  want %s" % (case, got[:100], expected[:100]))


# -- UTCTime -----------------------------------------------------------------

def expect_utc(text):
    m = re.fullmatch(r"(\d\d)(\d\d)(\d\d)(\d\d)(\d\d)(\d\d)?(Z|[+-]\d\d\d\d)", text)
    if not m:
        return None
    yy, mo, dd, hh, mi = (int(g) for g in m.groups()[:5])
    ss = int(m.group(6) or 0)
    year = 2000 + yy if yy < 70 else 1900 + yy
    try:
        datetime.datetime(year, mo, dd, hh, mi, ss)
    except ValueError:
        return None
    t = calendar.timegm((year, mo, dd, hh, mi, ss))
    zone = m.group(7)
    if zone != "Z":
        oh, om = int(zone[1:3]), int(zone[3:5])
        if oh > 23 or om > 59:
            return None
        t += (-1 if zone[0] == "+" else 1) * (oh * 3600 + om * 60)
    if t < 0 or t >= calendar.timegm((2070, 1, 1, 0, 0, 0)):
        return None
    return t


texts = ["9912312359Z", "491231235959Z", "500101000000Z", "700101000000Z", "000229000000Z",
         "010229000000Z", "991231235959", "991231235959z", "9912312359591Z", "0001010030+0100",
         "691231235959Z", "700101000000+0001", "691231235959-0001", "7001010000-2359"]
for _ in range(4000):
    dt = datetime.datetime(1970, 1, 1) + datetime.timedelta(seconds=rng.randrange(100 * 366 * 86400))
    text = dt.strftime("%y%m%d%H%M") + (dt.strftime("%S") if rng.random() < 0.7 else "")
    zone = rng.choice(["Z", "Z", "+%02d%02d" % (rng.randint(0, 25), rng.randint(0, 61)),
                       "-%02d%02d" % (rng.randint(0, 25), rng.randint(0, 61))])
    text += zone
    if rng.random() < 0.15:
        i = rng.randrange(len(text))
        text = text[:i] + rng.choice("0123456789Zz+-: ") + text[i + 1:]
    if rng.random() < 0.05:
        text = text[:-1]
    texts.append(text)
out = run(tool, "utc", stdin="".join(t + "\n" for t in texts)).stdout.split()
for text, got in zip(texts, out):
    want = expect_utc(text)
    check(got == ("ERR" if want is None else str(want)), "UTCTime %s: %s, want %s" % (text, got, want))
check(len(out) == len(texts), "UTCTime answers")

finish()

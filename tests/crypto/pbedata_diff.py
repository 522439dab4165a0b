#!/usr/bin/python3
"""The encrypted-data structure against openssl pkcs8 and pycryptodome.

pbedata_diff.py PBE_TOOL
Private keys that openssl encrypted with PBE-MD5-DES and PBE-MD5-RC2-64,
and MD2 variants built here with pycryptodome, open to the plain key; what
the tool seals opens with openssl (MD5) and pycryptodome (MD2), with a
fresh salt and 2,048 iterations; wrong passwords and broken input fail
with their codes.
"""
import os
import random
import subprocess
import sys

from Cryptodome.Hash import MD2, MD5
from Cryptodome.Util.Padding import pad, unpad

from tooldiff import (PBE_OID, check, finish, ossl, pbe_cipher as cipher, pbe_derive as derive,
                      pbe_open, pbe_parse as parse, scratch)

tool = sys.argv[1]
rng = random.Random(20261219)
work = scratch("pbedata")
LEGACY = ["-provider", "legacy", "-provider", "default"]
OID = PBE_OID
CODE = {"md2des": 8, "md5des": 9, "md2rc2": 10 + 16 * 32, "md5rc2": 11 + 16 * 32}


def run(lines):
    out = subprocess.run([tool], input=("\n".join(lines) + "\n").encode(),
                         capture_output=True, check=True).stdout.decode()
    return out.split("\n")


def der(tag, body):
    n = len(body)
    if n < 128:
        head = bytes([n])
    elif n < 256:
        head = bytes([0x81, n])
    else:
        head = bytes([0x82, n >> 8, n & 255])
    return bytes([tag]) + head + body


def integer(n):
    """The contents of a DER INTEGER of a non-negative number."""
    body = n.to_bytes((n.bit_length() + 8) // 8, "big")
    return body


key_pem = os.path.join(work, "key.pem")
ossl("genrsa", "-out", key_pem, "1024")
plain = ossl("pkcs8", "-topk8", "-nocrypt", "-in", key_pem, "-outform", "DER", binary=True)
# What openssl pkcs8 gives back from an encrypted key: the key's own form.
bare = ossl("rsa", "-in", key_pem, "-outform", "DER", "-traditional", binary=True)
password = b"open sesame"

# Keys that openssl encrypted.
lines, cases = [], []
for alg in ("PBE-MD5-DES", "PBE-MD5-RC2-64"):
    enc = ossl("pkcs8", "-topk8", "-v1", alg, *LEGACY, "-in", key_pem, "-passout",
               "pass:" + password.decode(), "-outform", "DER", binary=True)
    lines.append("open %s %s" % (password.hex(), enc.hex()))
    cases.append(("openssl " + alg, plain.hex()))
    # A wrong password opens to garbage whose padding is bad, except about
    # once in 256 salts: then the tool must give that garbage, nothing else.
    wrong = b"open sesamE"
    opened = pbe_open(enc, wrong)
    want = "!305" if opened is None else opened.hex() or "-"
    lines.append("open %s %s" % (wrong.hex(), enc.hex()))
    cases.append(("openssl %s, wrong password" % alg, want))
# MD2 (and MD5) variants built with pycryptodome, PKCS #5 parameters.
for kind in ("md2des", "md2rc2", "md5rc2"):
    for _ in range(3):
        salt = rng.randbytes(8)
        count = rng.choice([1, 2048, 3000])
        data = rng.randbytes(rng.randrange(0, 300))
        k, iv = derive(MD2 if kind.startswith("md2") else MD5, password, salt, count)
        ct = cipher(kind, k, iv).encrypt(pad(data, 8))
        params = der(0x30, der(0x04, salt) + der(0x02, integer(count)))
        alg = der(0x30, der(0x06, bytes.fromhex(OID[kind])) + params)
        enc = der(0x30, alg + der(0x04, ct))
        lines.append("open %s %s" % (password.hex(), enc.hex()))
        cases.append(("pycryptodome %s count %d" % (kind, count), data.hex() or "-"))
# Broken structures.
for what, enc, want in (
        ("not a sequence", b"\x04\x03abc", "!313"),
        ("truncated", bytes.fromhex("3010300c"), "!313"),
        ("foreign algorithm", der(0x30, der(0x30, der(0x06, bytes.fromhex("2a864886f70d010c0103"))
                                            + der(0x30, der(0x04, bytes(8)) + der(0x02, b"\x01")))
                                  + der(0x04, bytes(16))), "!307")):
    lines.append("open %s %s" % (password.hex(), enc.hex()))
    cases.append((what, want))
for (what, want), got in zip(cases, run(lines)):
    check(got == want, "%s: want %s got %s" % (what, want[:40], got[:40]))

# What the tool seals: MD5 kinds open with openssl, MD2 ones with
# pycryptodome; a fresh salt per seed and 2,048 iterations.
lines = []
for kind in ("md5des", "md5rc2", "md2des", "md2rc2"):
    for _ in range(2):
        seed = bytes([len(lines) + 1]) * 256
        lines.append("seal %d %s %s %s" % (CODE[kind], password.hex(), seed.hex(), plain.hex()))
out = run(lines)
salts = set()
for i, kind in enumerate(k for k in ("md5des", "md5rc2", "md2des", "md2rc2") for _ in range(2)):
    check(not out[i].startswith("!"), "seal %s: %s" % (kind, out[i]))
    if out[i].startswith("!"):
        continue
    enc = bytes.fromhex(out[i])
    got_kind, salt, count, ct = parse(enc)
    salts.add(salt)
    check(got_kind == kind and count == 2048, "seal %s: %s count %d" % (kind, got_kind, count))
    if kind.startswith("md5"):
        res = subprocess.run(["openssl", "pkcs8", "-inform", "DER", *LEGACY, "-passin",
                              "pass:" + password.decode(), "-outform", "DER"], input=enc,
                             capture_output=True)
        check(res.returncode == 0 and res.stdout == bare,
              "openssl opens our %s: %s" % (kind, res.stderr.decode()[:200]))
    else:
        k, iv = derive(MD2, password, salt, count)
        check(unpad(cipher(kind, k, iv).decrypt(ct), 8) == plain,
              "pycryptodome opens our %s" % kind)
check(len(salts) == 8, "every seal has its own salt: %d of 8" % len(salts))
lines = ["seal 9 %s - %s" % (password.hex(), plain.hex()),
         "seal 12 %s %s %s" % (password.hex(), (b"a" * 256).hex(), plain.hex())]
out = run(lines)
check(out[0] == "!297", "unseeded random: %s" % out[0])
check(out[1] == "!307", "unknown code: %s" % out[1])

finish()

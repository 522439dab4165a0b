#!/usr/bin/python3
"""The toolkit's RSA against openssl (pkeyutl, dgst, rsa -check) and
pycryptodome (MD2 signatures, which OpenSSL 3 no longer has), on keys the
script makes with openssl; and the e=3 signature forgeries."""
import os
import random
import subprocess
import sys

from Cryptodome.Hash import MD2, MD5
from Cryptodome.PublicKey import RSA
from Cryptodome.Signature import pkcs1_15

from tooldiff import check, finish, ossl, scratch

tool = sys.argv[1]
rng = random.Random(32)


proc = subprocess.Popen([tool], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)


def run(*args):
    proc.stdin.write(" ".join(a if isinstance(a, str) else (a.hex() or "-") for a in args) + "\n")
    proc.stdin.flush()
    return proc.stdout.readline().strip()


def der_len(n):
    if n < 128:
        return bytes([n])
    b = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(b)]) + b


def der(tag, body):
    return bytes([tag]) + der_len(len(body)) + body


def der_int(v):
    b = v.to_bytes(v.bit_length() // 8 + 1, "big")
    return der(0x02, b)


def pkcs8(n, e, d, p, q):
    rsa = der(0x30, b"".join(der_int(x) for x in
                             (0, n, e, d, p, q, d % (p - 1), d % (q - 1), pow(q, -1, p))))
    alg = der(0x30, der(0x06, bytes.fromhex("2a864886f70d010101")) + b"\x05\x00")
    return der(0x30, der_int(0) + alg + der(0x04, rsa))


work = scratch("corvex-rsa.")


def make_key(bits, exponent=65537):
    pem = os.path.join(work, "k%d_%d.pem" % (bits, exponent))
    ossl("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:%d" % bits,
         "-pkeyopt", "rsa_keygen_pubexp:%d" % exponent, "-out", pem, binary=True)
    priv = ossl("pkcs8", "-topk8", "-nocrypt", "-in", pem, "-outform", "DER", binary=True)
    pub = ossl("pkey", "-in", pem, "-pubout", "-outform", "DER", binary=True)
    pubpem = os.path.join(work, "p%d_%d.pem" % (bits, exponent))
    ossl("pkey", "-in", pem, "-pubout", "-out", pubpem, binary=True)
    return pem, pubpem, priv, pub, RSA.import_key(priv)


def pkeyutl(key, block, encrypt, padding="none", pubin=False):
    path = os.path.join(work, "in.bin")
    with open(path, "wb") as f:
        f.write(block)
    args = ["pkeyutl", "-encrypt" if encrypt else "-decrypt", "-inkey", key, "-in", path]
    if pubin:
        args.append("-pubin")
    if padding:
        args += ["-pkeyopt", "rsa_padding_mode:" + padding]
    return ossl(*args, binary=True)


# Raw operations: exactly k bytes out, leading zeros kept, for moduli of
# 512 to 1024 bits (and sizes that are not multiples of 16 or 8).
for bits in (512, 600, 777, 1000, 1024):
    pem, pubpem, priv, pub, key = make_key(bits)
    n, e, d = key.n, key.e, key.d
    k = (bits + 7) // 8
    blocks = [rng.randrange(n) for _ in range(12)] + [0, 1, n - 1, rng.randrange(1 << 40)]
    for i, m in enumerate(blocks):
        mb = m.to_bytes(k, "big")
        want_pub = pow(m, e, n).to_bytes(k, "big")
        want_priv = pow(m, d, n).to_bytes(k, "big")
        got_pub, got_priv = run("public", pub, mb), run("private", priv, mb)
        check(got_pub == want_pub.hex(), "public %d-bit block %d" % (bits, i))
        check(got_priv == want_priv.hex(), "private %d-bit block %d" % (bits, i))
        if i < 3:
            check(pkeyutl(pubpem, mb, True, pubin=True) == want_pub, "openssl public %d" % bits)
            check(pkeyutl(pem, mb, False) == want_priv, "openssl private %d" % bits)
    # A result with leading zero bytes is still k bytes long.
    for s in (1, 0x1234, rng.randrange(1 << 64)):
        c = pow(s, e, n).to_bytes(k, "big")
        check(run("private", priv, c) == s.to_bytes(k, "big").hex(), "leading zeros %d" % bits)
    check(run("public", pub, n.to_bytes(k, "big")) == "E524", "block equal to the modulus")
    if bits % 8:
        check(run("public", pub, b"\xff" * k) == "E524", "all-FF block above the modulus")
    # Two blocks and a half in one update: the half is left over at final.
    check(run("public", pub, b"\x00" * (k * 5 // 2)) == "E525", "partial block at final")
    # The first prime the smaller one: the key still loads and computes.
    swapped = pkcs8(n, e, d, key.q, key.p) if key.p > key.q else pkcs8(n, e, d, key.p, key.q)
    m = rng.randrange(n)
    check(run("private", swapped, m.to_bytes(k, "big")) == pow(m, d, n).to_bytes(k, "big").hex(),
          "smaller first prime %d" % bits)
    # PKCS #1 block type 2 both ways with openssl.
    data = bytes(rng.randrange(256) for _ in range(k - 11))
    c = bytes.fromhex(run("encrypt", pub, data, b"seed%d" % bits))
    check(pkeyutl(pem, c, False, padding=None) == data, "openssl opens our encryption %d" % bits)
    c = pkeyutl(pubpem, data[:20], True, padding=None, pubin=True)
    check(run("decrypt", priv, c) == data[:20].hex(), "we open openssl's encryption %d" % bits)
    check(run("encrypt", pub, data + b"x", b"s") == "E274", "k - 10 bytes refused")

    # Signatures: MD5 against openssl and pycryptodome, MD2 against pycryptodome.
    for msg in (b"", b"abc", bytes(rng.randrange(256) for _ in range(1000))):
        path = os.path.join(work, "msg")
        with open(path, "wb") as f:
            f.write(msg)
        want5 = ossl("dgst", "-md5", "-sign", pem, path, binary=True)
        got5 = run("sign", "md5", priv, msg)
        check(got5 == want5.hex(), "MD5 signature equals openssl's, %d bits" % bits)
        check(got5 == pkcs1_15.new(key).sign(MD5.new(msg)).hex(), "MD5 vs pycryptodome")
        want2 = pkcs1_15.new(key).sign(MD2.new(msg))
        got2 = run("sign", "md2", priv, msg)
        check(got2 == want2.hex(), "MD2 signature equals pycryptodome's, %d bits" % bits)
        check(run("verify", "md5", pub, msg, want5) == "0", "verify openssl's MD5 signature")
        check(run("verify", "md2", pub, msg, want2) == "0", "verify pycryptodome's MD2 signature")
        check(run("verify", "md2", pub, msg, want5) == "257", "MD5 signature as MD2 refused")
        bad = bytearray(want5)
        bad[-1] ^= 1
        check(run("verify", "md5", pub, msg, bytes(bad)) == "257", "altered signature refused")

# Generated keys pass openssl's check, with the modulus bits asked for.
for bits in (256, 511, 512, 768, 1024):
    got = run("keygen", str(bits), b"keygen seed %d" % bits)
    check(not got.startswith("E"), "keygen %d: %s" % (bits, got[:8]))
    if got.startswith("E"):
        continue
    path = os.path.join(work, "gen.der")
    with open(path, "wb") as f:
        f.write(bytes.fromhex(got))
    r = subprocess.run(["openssl", "rsa", "-check", "-noout", "-inform", "DER", "-in", path],
                       capture_output=True, text=True)
    check(r.returncode == 0 and "RSA key ok" in r.stdout, "openssl rsa -check %d: %s" % (bits, r.stdout + r.stderr))
    g = RSA.import_key(bytes.fromhex(got))
    check(g.n.bit_length() == bits, "keygen %d gives %d bits" % (bits, g.n.bit_length()))
    check(sorted((g.p.bit_length(), g.q.bit_length())) == sorted(((bits + 1) // 2, bits - (bits + 1) // 2)),
          "prime sizes %d" % bits)


# The e=3 forgeries: a lax verifier that reads a DigestInfo and ignores
# what follows it accepts these; the toolkit must not.
def icbrt(x):
    lo, hi = 0, 1 << (x.bit_length() // 3 + 2)
    while lo < hi:
        mid = (lo + hi) // 2
        if mid ** 3 < x:
            lo = mid + 1
        else:
            hi = mid
    return lo


pem, pubpem, priv, pub, key = make_key(1024, 3)
n, k = key.n, 128
msg = b"pay the forger"
digest_info = bytes.fromhex("3020300c06082a864886f70d020505000410") + MD5.new(msg).digest()
legit = run("sign", "md5", priv, msg)
check(run("verify", "md5", pub, msg, bytes.fromhex(legit)) == "0", "e=3 legitimate signature")
# 1. No private key: short padding, garbage after the DigestInfo, cube root.
prefix = b"\x00\x01\xff\x00" + digest_info
garbage_bits = (k - len(prefix)) * 8
lo = int.from_bytes(prefix, "big") << garbage_bits
s = icbrt(lo)
forged = s.to_bytes(k, "big")
block = pow(s, 3, n).to_bytes(k, "big")
assert block.startswith(prefix), "the cube root forgery did not come out"
check(run("verify", "md5", pub, msg, forged) == "257", "cube-root forgery refused")
# 2. Proper padding, trailing bytes after the DigestInfo (signed with the
#    private key, as a forger of a bigger key would arrange).
block = b"\x00\x01" + b"\xff" * 8 + b"\x00" + digest_info
block += bytes(rng.randrange(256) for _ in range(k - len(block)))
forged = pow(int.from_bytes(block, "big"), key.d, n).to_bytes(k, "big")
check(run("verify", "md5", pub, msg, forged) == "257", "DigestInfo with trailing bytes refused")
# 3. Bytes hidden in the parameters of the digest's algorithm identifier.
inner = bytes.fromhex("300e06082a864886f70d02050402abcd")
info = der(0x30, inner + der(0x04, MD5.new(msg).digest()))
block = b"\x00\x01" + b"\xff" * (k - 3 - len(info)) + b"\x00" + info
forged = pow(int.from_bytes(block, "big"), key.d, n).to_bytes(k, "big")
check(run("verify", "md5", pub, msg, forged) == "257", "parameters holding bytes refused")

proc.stdin.close()
proc.wait()
finish()

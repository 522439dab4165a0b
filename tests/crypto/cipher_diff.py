#!/usr/bin/python3
"""Digests and ciphers against pycryptodome, openssl and nettle.

cipher_diff.py CIPHER_TOOL GROUP
GROUP is one of md5, md2, own (the MD2-shaped digest, the MAC checksum and
RC4 with MAC against models written here from their rules), rc4, des,
ede3, desx, rc2. Data goes through the tool's updates in random pieces.
"""
import ctypes
import ctypes.util
import hashlib
import os
import random
import subprocess
import sys

from Cryptodome.Cipher import ARC2, ARC4, DES, DES3
from Cryptodome.Hash import MD2, MD5

rng = random.Random(20261220)


def run(tool, lines):
    text = "".join(l + "\n" for l in lines)
    out = subprocess.run([tool], input=text.encode(), capture_output=True, check=True).stdout
    return out.decode().split("\n")[: len(lines)]


def h(b):
    return b.hex() if b else "-"


def rand_bytes(n):
    return bytes(rng.randrange(256) for _ in range(n))


def lengths(block=1, top=300):
    """Message lengths around the block boundaries, then random ones."""
    fixed = [0, 1, 15, 16, 17, 55, 56, 57, 63, 64, 65, 127, 128, 129, 1000, 4096]
    out = [l - l % block for l in fixed]
    out += [rng.randrange(top) // block * block for _ in range(60)]
    return out


class Checker:
    def __init__(self, tool):
        self.tool = tool
        self.failures = 0

    def batch(self, name, cases):
        got = run(self.tool, [c[0] for c in cases])
        bad = 0
        for (line, want), g in zip(cases, got):
            if g != want:
                bad += 1
                if bad <= 3:
                    print("FAIL %s: %s\n  got  %s\n  want %s" % (name, line[:200], g[:200], want[:200]))
        print("%-8s %5d cases, %d differ" % (name, len(cases), bad))
        self.failures += bad


RFC1321 = [
    (b"", "d41d8cd98f00b204e9800998ecf8427e"),
    (b"a", "0cc175b9c0f1b6a831c399e269772661"),
    (b"abc", "900150983cd24fb0d6963f7d28e17f72"),
    (b"message digest", "f96b697d7cb7938d525a2f31aaf161d0"),
    (b"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"),
    (b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"),
    (b"1234567890" * 8, "57edf4a22be3c955ac49da2e2107b67a"),
]

RFC1319 = [
    (b"", "8350e5a3e24c153df2275c9f80692773"),
    (b"a", "32ec01ec4a6dac72c0ab96fb34c0b5d1"),
    (b"abc", "da853b0d3f88d99b30283a69e6ded6bb"),
    (b"message digest", "ab4f496bfb2a530b219ff33031fe06b0"),
    (b"abcdefghijklmnopqrstuvwxyz", "4e8ddff3650292ab5a4108c3aa47940b"),
    (b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "da33def2a42df13975352846c30338cd"),
    (b"1234567890" * 8, "d5976f79d83d3a0dc9806c3c66f3efd8"),
]


def check_digest(c, alg, vectors, oracle):
    cases = []
    for msg, want in vectors:
        for seed in (0, 1, 2, 3):
            cases.append(("digest %s 16 %s %d" % (alg, h(msg), seed), want + " 0"))
    for n in lengths(top=2000):
        msg = rand_bytes(n)
        cases.append(("digest %s 16 %s %d" % (alg, h(msg), rng.randrange(1 << 20)),
                      oracle(msg).hex() + " 0"))
    c.batch(alg, cases)


def table(c):
    t = bytes.fromhex(run(c.tool, ["table"])[0])
    assert sorted(t) == list(range(256)), "the version table is not a permutation"
    assert (t[40], t[64], t[128]) == (160, 120, 58), "RFC 2268's versions of 40, 64 and 128 bits"
    return t


def md2alt_model(t, msg):
    state, checksum = bytearray(16), bytearray(16)

    def block(b):
        nonlocal state
        x = bytearray(state) + bytearray(b) + bytearray(s ^ m for s, m in zip(state, b))
        v = 0
        for _ in range(18):
            for k in range(48):
                x[k] ^= t[(v + 48 - k) % 256]
                v = x[k]
        state = x[:16]
        l = checksum[15]
        for i in range(16):
            checksum[i] ^= t[b[i] ^ l]
            l = checksum[i]

    p = 16 - len(msg) % 16
    msg = msg + bytes([p]) * p
    for i in range(0, len(msg), 16):
        block(msg[i:i + 16])
    block(bytes(checksum))
    return bytes(state)


def mac_model(t, n, data, reg=None):
    r = bytearray(n) if reg is None else reg
    for b in data:
        v = t[r[0] ^ r[1]]
        r[:-1] = r[1:]
        r[-1] = b ^ v
    return r


def rc4_stream(key, data):
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) % 256
        s[i], s[j] = s[j], s[i]
    i = j = 0
    out = bytearray()
    for b in data:
        i = (i + 1) % 256
        j = (j + s[i]) % 256
        s[i], s[j] = s[j], s[i]
        out.append(b ^ s[(s[i] + s[j]) % 256])
    return bytes(out)


def rc4mac_model(t, key, salt, n, plain):
    k = key + salt
    reg = mac_model(t, n, k)
    mac_model(t, n, plain, reg)
    mac_model(t, n, bytes(n), reg)
    return rc4_stream(k, plain + bytes(reg))


def check_own(c):
    t = table(c)
    cases = []
    for n in lengths(top=500):
        msg = rand_bytes(n)
        cases.append(("digest md2alt 16 %s %d" % (h(msg), rng.randrange(1 << 20)),
                      md2alt_model(t, msg).hex() + " 0"))
        length = rng.choice([2, 3, 8, 16, 17, 40])
        cases.append(("digest mac %d %s %d" % (length, h(msg), rng.randrange(1 << 20)),
                      bytes(mac_model(t, length, msg)).hex() + " 0"))
    c.batch("md2alt+mac", cases)
    cases = []
    for n in lengths(top=400):
        key = rand_bytes(rng.randint(1, 40))
        salt = rand_bytes(rng.choice([0, 0, 1, 8, 20]))
        maclen = rng.randint(2, 16)
        plain = rand_bytes(n)
        cipher = rc4mac_model(t, key, salt, maclen, plain)
        cases.append(("cipher rc4mac e %s %s %d %s %d" % (h(key), h(salt), maclen, h(plain),
                                                           rng.randrange(1 << 20)), h(cipher) + " final 0"))
        cases.append(("cipher rc4mac d %s %s %d %s %d" % (h(key), h(salt), maclen, h(cipher),
                                                           rng.randrange(1 << 20)), h(plain) + " final 0"))
        bad = bytearray(cipher)
        bad[rng.randrange(len(bad))] ^= 1 << rng.randrange(8)
        # a changed byte: the verdict is 5 whatever the pieces
        cases.append(("cipher rc4mac d %s %s %d %s %d" % (h(key), h(salt), maclen, h(bytes(bad)),
                                                           rng.randrange(1 << 20)),
                      h(mac_plain_prefix(key + salt, bytes(bad), maclen)) + " final 5"))
    c.batch("rc4mac", cases)


def mac_plain_prefix(key, cipher, n):
    return rc4_stream(key, cipher)[: len(cipher) - n]


def nettle_rc4():
    path = ctypes.util.find_library("nettle") or "libnettle.so.8"
    lib = ctypes.CDLL(path)

    def crypt(key, data):
        ctx = ctypes.create_string_buffer(258)
        lib.nettle_arcfour_set_key(ctx, ctypes.c_size_t(len(key)), key)
        out = ctypes.create_string_buffer(len(data) or 1)
        lib.nettle_arcfour_crypt(ctx, ctypes.c_size_t(len(data)), out, data)
        return out.raw[: len(data)]
    return crypt


def check_rc4(c):
    nettle = nettle_rc4()
    published = [
        (b"Key", b"Plaintext", "bbf316e8d940af0ad3"),
        (b"Wiki", b"pedia", "1021bf0420"),
        (b"Secret", b"Attack at dawn", "45a01f645fc35b383552544b9bf5"),
        # RFC 6229, 40-bit key 0102030405, the first 16 bytes of key stream
        (bytes.fromhex("0102030405"), bytes(16), "b2396305f03dc027ccc3524a0a1118a8"),
    ]
    cases = []
    for key, plain, want in published:
        for seed in (0, 1, 2):
            cases.append(("cipher rc4 e %s - 0 %s %d" % (h(key), h(plain), seed), want + " final 0"))
    for klen in range(1, 257):
        key = rand_bytes(klen)
        plain = rand_bytes(rng.choice([0, 1, 7, 100, 1000, rng.randrange(3000)]))
        want = nettle(key, plain)
        if klen >= 5:
            assert ARC4.new(key).encrypt(plain) == want, "nettle and pycryptodome disagree"
        for direction in "ed":
            cases.append(("cipher rc4 %s %s - 0 %s %d" % (direction, h(key), h(plain), rng.randrange(1 << 20)),
                          h(want) + " final 0"))
    c.batch("rc4", cases)


def openssl_enc(cipher, key, iv, data, decrypt=False, extra=()):
    cmd = ["openssl", "enc", "-" + cipher, "-provider", "legacy", "-provider", "default", "-nopad",
           "-K", key.hex(), "-iv", iv.hex()] + list(extra)
    if decrypt:
        cmd.append("-d")
    r = subprocess.run(cmd, input=data, capture_output=True)
    if r.returncode != 0:
        raise RuntimeError("openssl %s: %s" % (cipher, r.stderr.decode()))
    return r.stdout


def cbc_cases(alg, key, iv, num, plain, cipher):
    return [("cipher %s e %s %s %d %s %d" % (alg, h(key), h(iv), num, h(plain), rng.randrange(1 << 20)),
             h(cipher) + " final 0"),
            ("cipher %s d %s %s %d %s %d" % (alg, h(key), h(iv), num, h(cipher), rng.randrange(1 << 20)),
             h(plain) + " final 0")]


def check_des(c):
    cases = []
    # FIPS 46 known answers, as one block with a zero IV
    for key, plain, want in [("133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"),
                             ("0123456789abcdef", "4e6f772069732074", "3fa40e8a984d4815"),
                             ("0000000000000000", "0000000000000000", "8ca64de9c1b123a7")]:
        cases += cbc_cases("des", bytes.fromhex(key), bytes(8), 0, bytes.fromhex(plain), bytes.fromhex(want))
    for i, n in enumerate(lengths(block=8, top=600)):
        key, iv, plain = rand_bytes(8), rand_bytes(8), rand_bytes(n)
        want = DES.new(key, DES.MODE_CBC, iv).encrypt(plain)
        if i % 4 == 0:
            assert openssl_enc("des-cbc", key, iv, plain) == want, "openssl and pycryptodome disagree"
        cases += cbc_cases("des", key, iv, 0, plain, want)
    c.batch("des", cases)


def check_ede3(c):
    cases = []
    for i, n in enumerate(lengths(block=8, top=600)):
        key, iv, plain = rand_bytes(24), rand_bytes(8), rand_bytes(n)
        want = openssl_enc("des-ede3-cbc", key, iv, plain) if i % 3 == 0 else \
            DES3.new(key, DES3.MODE_CBC, iv).encrypt(plain)
        cases += cbc_cases("ede3", key, iv, 0, plain, want)
    # three equal keys are single DES
    key, iv, plain = rand_bytes(8), rand_bytes(8), rand_bytes(64)
    cases += cbc_cases("ede3", key * 3, iv, 0, plain, DES.new(key, DES.MODE_CBC, iv).encrypt(plain))
    c.batch("ede3", cases)


def check_desx(c):
    cases = []
    for n in lengths(block=8, top=400)[:40]:
        key, iv, plain = rand_bytes(24), rand_bytes(8), rand_bytes(n)
        cases += cbc_cases("desx", key, iv, 0, plain, openssl_enc("desx", key, iv, plain))
    c.batch("desx", cases)


RFC2268 = [
    ("0000000000000000", 63, "0000000000000000", "ebb773f993278eff"),
    ("ffffffffffffffff", 64, "ffffffffffffffff", "278b27e42e2f0d49"),
    ("3000000000000000", 64, "1000000000000001", "30649edf9be7d2c2"),
    ("88", 64, "0000000000000000", "61a8a244adacccf0"),
    ("88bca90e90875a", 64, "0000000000000000", "6ccf4308974c267f"),
    ("88bca90e90875a7f0f79c384627bafb2", 64, "0000000000000000", "1a807d272bbe5db1"),
    ("88bca90e90875a7f0f79c384627bafb2", 128, "0000000000000000", "2269552ab0f85ca6"),
    ("88bca90e90875a7f0f79c384627bafb216f80a6f85920584c42fceb0be255daf1e", 129,
     "0000000000000000", "5b78d3a43dfff1f1"),
]


def check_rc2(c):
    cases = []
    for key, bits, plain, want in RFC2268:
        cases += cbc_cases("rc2", bytes.fromhex(key), bytes(8), bits, bytes.fromhex(plain), bytes.fromhex(want))
    # openssl's three fixed forms
    for cipher, klen, bits in [("rc2-cbc", 16, 128), ("rc2-40-cbc", 5, 40), ("rc2-64-cbc", 8, 64)]:
        for n in (8, 64, 520):
            key, iv, plain = rand_bytes(klen), rand_bytes(8), rand_bytes(n)
            cases += cbc_cases("rc2", key, iv, bits, plain, openssl_enc(cipher, key, iv, plain))
    for n in lengths(block=8, top=600):
        key = rand_bytes(rng.randint(5, 128))
        bits = rng.choice([40, 64, 128, 129, 1024, rng.randint(40, 1024)])
        iv, plain = rand_bytes(8), rand_bytes(n)
        want = ARC2.new(key, ARC2.MODE_CBC, iv, effective_keylen=bits).encrypt(plain)
        cases += cbc_cases("rc2", key, iv, bits, plain, want)
    c.batch("rc2", cases)


def check_md5(c):
    check_digest(c, "md5", RFC1321, lambda m: MD5.new(m).digest())
    assert MD5.new(b"abc").digest() == hashlib.md5(b"abc").digest()


def check_md2(c):
    check_digest(c, "md2", RFC1319, lambda m: MD2.new(m).digest())


GROUPS = {"md5": check_md5, "md2": check_md2, "own": check_own, "rc4": check_rc4, "des": check_des,
          "ede3": check_ede3, "desx": check_desx, "rc2": check_rc2}


def main():
    c = Checker(sys.argv[1])
    for g in (sys.argv[2].split(",") if len(sys.argv) > 2 else GROUPS):
        GROUPS[g](c)
    print("%d failures" % c.failures)
    return 1 if c.failures else 0


if __name__ == "__main__":
    sys.exit(main())

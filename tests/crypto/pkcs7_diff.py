#!/usr/bin/python3
"""PKCS #7 messages made by openssl: crl2pkcs7 bundles and smime -sign -md md5
messages (with and without attributes, detached, streamed, DER); their
content, digests and carried certificates, and the codes of altered ones."""
import hashlib
import sys

from tooldiff import ca_cnf, cert, check, finish, ossl, path, run, scratch, start

tool = sys.argv[1]
proc = start(tool)
scratch("corvex-pkcs7.")


def write(name, data):
    with open(path(name), "wb") as f:
        f.write(data)
    return path(name)


ca_cnf()
cert("ca", "/C=US/O=Test CA/CN=Root")
cert("leaf", "/C=US/O=Example/CN=Signer", "ca", "0x00ff1234")
cert("other", "/CN=Other", "ca", "0x42")
ossl("ca", "-config", path("ca.cnf"), "-gencrl", "-md", "md5", "-out", path("crl.pem"))
CA, LEAF, OTHER = "CN = Root, O = Test CA, C = US", "CN = Signer, O = Example, C = US", "CN = Other"


def fields(line):
    head, content, subjects = line.split(" | ")
    return head.split(), content, subjects.split(";") if subjects else []


# Certificate bundles: no content, no signer (flag 16 alone).
ossl("crl2pkcs7", "-nocrl", "-certfile", path("ca.crt"), "-certfile", path("leaf.crt"),
     "-outform", "DER", "-out", path("bundle.p7"))
ossl("crl2pkcs7", "-in", path("crl.pem"), "-certfile", path("other.crt"), "-outform", "DER",
     "-out", path("bundle-crl.p7"))
for name, certs, crls, subjects in (("bundle.p7", 2, 0, [CA, LEAF]),
                                    ("bundle-crl.p7", 1, 1, [OTHER])):
    for step in ("1", "7", "100000"):
        line = run("read", path(name), "-", step)
        head, content, got = fields(line)
        check(head == ["0", "16", "1", "0", str(certs), str(crls)] and content == "-" and
              got == subjects, "%s in steps of %s: %s" % (name, step, line))

# With a store and the CA as the trusted root, what checks out is stored:
# the bundle's two certificates, and the one under the CA beside the CRL.
check(run("store", path("bundle.p7"), path("ca.der")) == "0 2", "bundle stored")
check(run("store", path("bundle-crl.p7"), path("ca.der")) == "0 1", "bundle with a CRL stored")

# Signed messages. Small ones lie whole in the reader's window; the large
# one passes through it in pieces (its DER lengths still fit two octets).
small = b"A short signed message.\r\nSecond line.\r\n"
large = bytes((i * 37 + i // 251) & 0xff for i in range(60000))
write("small.txt", small)
write("large.bin", large)
variants = [
    ("attributes", []),
    ("no attributes", ["-noattr"]),
    ("streamed", ["-stream"]),
    ("streamed, no attributes", ["-stream", "-noattr"]),
    ("with the CA", ["-certfile", path("ca.crt")]),
]
for body, data in (("small.txt", small), ("large.bin", large)):
    for what, extra in variants:
        out = path("signed.p7")
        ossl("smime", "-sign", "-md", "md5", "-binary", "-nodetach", "-outform", "DER", "-in",
             path(body), "-signer", path("leaf.crt"), "-inkey", path("leaf.key"), "-out", out,
             *extra)
        raw = open(out, "rb").read()
        certs = 2 if "-certfile" in extra else 1
        for step in ("3", "4096"):
            line = run("read", out, "-", step)
            head, content, subjects = fields(line)
            check(head == ["0", "2", "1", "5", str(certs), "0"] and
                  bytes.fromhex(content) == data and LEAF in subjects,
                  "%s %s, steps of %s: %s" % (body, what, step, line[:120]))
        if body != "small.txt":
            continue
        # A changed content byte breaks the digest, a changed signature
        # byte the signature; both are 291.
        i = raw.find(small)
        check(i > 0 or "-stream" in extra, "content found in the message")
        if i > 0:
            bad = bytearray(raw)
            bad[i + 3] ^= 0x01
            line = run("read", write("bad.p7", bytes(bad)))
            check(line.startswith("291 "), "%s, altered content: %s" % (what, line[:60]))
        bad = bytearray(raw)
        bad[-(5 if "-stream" not in extra else 11)] ^= 0x40
        line = run("read", write("bad.p7", bytes(bad)))
        check(line.startswith("291 "), "%s, altered signature: %s" % (what, line[:60]))

# Content in primitive form (DER) and in constructed pieces.
ossl("smime", "-sign", "-md", "md5", "-binary", "-nodetach", "-outform", "DER", "-in",
     path("small.txt"), "-signer", path("leaf.crt"), "-inkey", path("leaf.key"), "-out",
     path("der.p7"))
raw = open(path("der.p7"), "rb").read()
check(bytes([0x04, len(small)]) + small in raw, "openssl wrote the content primitive")
ossl("asn1parse", "-inform", "DER", "-in", path("der.p7"), "-noout")

# Detached signatures: with the content given the signature checks; without
# it the signed digest goes out (flag 8 alone).
for what, extra in (("attributes", []), ("no attributes", ["-noattr"])):
    ossl("smime", "-sign", "-md", "md5", "-binary", "-outform", "DER", "-in", path("large.bin"),
         "-signer", path("leaf.crt"), "-inkey", path("leaf.key"), "-out", path("detached.p7"),
         *extra)
    line = run("read", path("detached.p7"), path("large.bin"))
    head, content, _ = fields(line)
    check(head[:4] == ["0", "2", "1", "5"] and bytes.fromhex(content) == large,
          "detached %s with its content: %s" % (what, line[:80]))
    line = run("read", path("detached.p7"), path("small.txt"))
    check(line.startswith("291 "), "detached %s with other content: %s" % (what, line[:40]))
    line = run("read", path("detached.p7"))
    head, content, _ = fields(line)
    check(head[:4] == ["0", "8", "1", "0"] and content == hashlib.md5(large).hexdigest(),
          "detached %s without content: %s" % (what, line[:80]))

# Two signers: one is supported.
ossl("smime", "-sign", "-md", "md5", "-binary", "-nodetach", "-outform", "DER", "-in",
     path("small.txt"), "-signer", path("leaf.crt"), "-inkey", path("leaf.key"), "-signer",
     path("other.crt"), "-inkey", path("other.key"), "-out", path("two.p7"))
check(run("read", path("two.p7")).startswith("266 "), "two signers")

# Enveloped data without a me set fails at its first recipient.
ossl("smime", "-encrypt", "-aes128", "-binary", "-outform", "DER", "-in", path("small.txt"),
     "-out", path("enveloped.p7"), path("leaf.crt"))
check(run("read", path("enveloped.p7")).startswith("292 "), "enveloped data without a me set")

# Enveloped data to an own identity (a version 1 certificate under the CA
# and its PKCS #8 key) opens to the exact body; RC2 keeps its effective
# key size. Flag 1; the cipher is reported by its algorithm code.
cert("bob", "/CN=Recipient", "ca", "0x0bb0")
LEGACY = ["-provider", "legacy", "-provider", "default"]
ME = [path("bob.der"), path("bob.p8"), path("ca.der")]
codes = {}
for cipher in ("des", "rc2-40", "rc2-64", "rc2-128"):
    for body, data in (("small.txt", small), ("large.bin", large)):
        for what, extra in (("DER", []), ("streamed", ["-stream"]),
                            ("two recipients", [path("leaf.crt")])):
            out = path("env.p7")
            ossl("smime", "-encrypt", *LEGACY, "-" + cipher, "-binary", "-outform", "DER", "-in",
                 path(body), "-out", out, *extra, path("bob.crt"))
            for step in ("1", "5", "4096") if body == "small.txt" else ("997", "1000000"):
                line = run("open", out, *ME, step)
                head, content = (line + " | -").split(" | ")[:2]
                head = head.split()
                codes.setdefault(cipher, head[4:5])
                check(head[:4] == ["0", "1", "0", "0"] and bytes.fromhex(content) == data and
                      codes[cipher] == head[4:5],
                      "%s %s %s, steps of %s: %s" % (cipher, body, what, step, line[:100]))
check(len(set(c[0] for c in codes.values() if c)) == 4 and "0" not in codes.get("des", []),
      "each cipher has its own code: %s" % codes)
# The identity found is the one whose key opens the envelope, wherever it
# stands among the recipients.
ossl("smime", "-encrypt", *LEGACY, "-des", "-binary", "-outform", "DER", "-in",
     path("small.txt"), "-out", path("env.p7"), path("leaf.crt"), path("bob.crt"))
line = run("open", path("env.p7"), *ME)
check(line.startswith("0 1 0 0 ") and line.endswith(small.hex()), "second recipient: " + line)
line = run("open", path("env.p7"), path("leaf.der"), path("leaf.p8"), path("ca.der"), "3")
check(line.startswith("0 1 0 0 ") and line.endswith(small.hex()), "first recipient: " + line)

# Addressed to somebody else only: 299 at the content algorithm.
ossl("smime", "-encrypt", *LEGACY, "-des", "-binary", "-outform", "DER", "-in",
     path("small.txt"), "-out", path("other.p7"), path("leaf.crt"))
check(run("open", path("other.p7"), *ME).startswith("299 "), "enveloped for somebody else")
# Content under the wrong key fails its padding, or at the latest differs.
ossl("smime", "-encrypt", *LEGACY, "-rc2-128", "-binary", "-outform", "DER", "-in",
     path("small.txt"), "-out", path("env.p7"), path("bob.crt"))
env_raw = open(path("env.p7"), "rb").read()
at = env_raw.find(bytes.fromhex("048180"))
check(at > 0, "encrypted key found")
for step in ("1", "4096"):
    bad = bytearray(env_raw)
    bad[-3] ^= 0x01
    line = run("open", write("bad.p7", bytes(bad)), *ME, step)
    check(not line.endswith(small.hex()) and "LEAK" not in line,
          "flipped content byte: " + line[:60])

# Failures name their cause, in the code and in what the error sink is told:
# an encrypted key that does not open (a flipped byte) and content whose
# padding is wrong (the last byte of the last block made 9) do not decrypt
# (313), a key past 1024 bits is one of an invalid modulus length (295);
# none is a BER error (266) or an unsupported algorithm or operation (316,
# 300), as the message is well formed.
cert_key = path("big.key")
ossl("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", cert_key)
cert("big", "/CN=Big signer", "ca", "0x2048")
ossl("smime", "-sign", "-md", "md5", "-binary", "-nodetach", "-outform", "DER", "-in",
     path("small.txt"), "-signer", path("big.crt"), "-inkey", cert_key, "-out", path("big.p7"))
ossl("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", path("bigca.key"))
cert("bigca", "/CN=Big CA")
cert("bigleaf", "/CN=Under the big CA", "bigca", "0x2049")
ossl("crl2pkcs7", "-nocrl", "-certfile", path("bigca.crt"), "-certfile", path("bigleaf.crt"),
     "-outform", "DER", "-out", path("bigbundle.p7"))
key_flipped = bytearray(env_raw)
key_flipped[at + 3 + 40] ^= 0x10
padding = bytearray(env_raw)
padding[-9] ^= 0x08  # 39 bytes of text end in one pad byte of 1: now 9
write("key.p7", bytes(key_flipped))
write("padding.p7", bytes(padding))
run("sink")
for what, job, rc, code in (
        ("flipped key byte", ["open", path("key.p7"), *ME, "1"], "313", "313"),
        ("flipped key byte", ["open", path("key.p7"), *ME, "4096"], "313", "313"),
        ("bad content padding", ["open", path("padding.p7"), *ME, "1"], "313", "313"),
        ("bad content padding", ["open", path("padding.p7"), *ME, "4096"], "313", "313"),
        ("signer key of 2048 bits", ["read", path("big.p7")], "295", "295"),
        ("bundle under a root of 2048 bits", ["store", path("bigbundle.p7"), path("bigca.der")],
         "0 0", "295")):
    line = run(*job)
    told = run("sink").split(";")
    codes = set(t.split()[0][1:] for t in told if t)
    check((line + " ").startswith(rc + " ") and "LEAK" not in line and code in codes and
          not codes & {"266", "300", "316"},
          "%s (%s): %s; told %s" % (what, job[0], line[:40], told))
# A content cipher outside the list (AES) is 277 once the key is opened.
ossl("smime", "-encrypt", "-aes128", "-binary", "-outform", "DER", "-in", path("small.txt"),
     "-out", path("aes.p7"), path("bob.crt"))
check(run("open", path("aes.p7"), *ME).startswith("277 "), "AES content")


# Hand-made variants of the DER message.
def tlv(data, at):
    n = data[at + 1]
    if n < 0x80:
        return at + 2, at + 2 + n
    k = n & 0x7f
    return at + 2 + k, at + 2 + k + int.from_bytes(data[at + 2:at + 2 + k], "big")


def der(tag, body):
    n = len(body)
    head = bytes([n]) if n < 128 else (bytes([0x81, n]) if n < 256 else
                                       bytes([0x82]) + n.to_bytes(2, "big"))
    return bytes([tag]) + head + body


P7 = bytes.fromhex("2a864886f70d0107")


def oid(last):
    return der(0x06, P7 + bytes([last]))


check(run("read", write("digested.p7", der(0x30, oid(5) + der(0xa0, der(0x30, b"\x02\x01\x00")))))
      .startswith("266 "), "digestedData")
check(run("read", write("data.p7", der(0x30, oid(1) + der(0xa0, der(0x04, b"x")))))
      .startswith("266 "), "data as the outer type")
env = der(0x30, oid(3) + der(0xa0, der(0x30, b"\x02\x01\x01" + der(0x31, b""))))
check(run("read", write("env1.p7", env)).startswith("266 "), "envelopedData version 1")
inner = raw.find(oid(1))
bad = bytearray(raw)
bad[inner + len(oid(1)) - 1] = 2
check(run("read", write("inner.p7", bytes(bad))).startswith("266 "), "inner type not data")
# Authenticated attributes: without a messageDigest the message is
# malformed; a contentType other than data does not check out.
attr = bytes.fromhex("06092a864886f70d0109")
bad = bytearray(raw)
bad[raw.find(attr + b"\x04") + len(attr)] = 0x07
check(run("read", write("nodigest.p7", bytes(bad))).startswith("266 "), "no messageDigest")
bad = bytearray(raw)
at = raw.find(attr + b"\x03") + len(attr) + 1
value = raw.find(oid(1), at)
bad[value + len(oid(1)) - 1] = 2
check(run("read", write("ctype.p7", bytes(bad))).startswith("291 "), "contentType not data")
line = run("read", write("cut.p7", raw[:len(raw) // 2]))
check(line.split()[0] in ("266", "310"), "cut off: " + line[:30])

proc.stdin.close()
proc.wait()
finish()

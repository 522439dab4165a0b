#!/usr/bin/python3
"""Privacy-enhanced messages built here as RFC 1421 to 1424 describe them,
over certificates and CRLs made with openssl and signatures and keys made
with pycryptodome, read by pem_tool: MIC-CLEAR, MIC-ONLY (MD5 and MD2),
ENCRYPTED (DES-CBC and RC2-CBC) and CRL messages; what they carry checked
and stored; tampered and malformed ones refused with their codes.

pem_diff.py PEM_TOOL
"""
import base64
import subprocess
import sys

from Cryptodome.Cipher import ARC2, DES, PKCS1_v1_5
from Cryptodome.Hash import MD2, MD5
from Cryptodome.PublicKey import RSA
from Cryptodome.Signature import pkcs1_15
from Cryptodome.Util.Padding import pad

from tooldiff import Ca, check, finish, key, path, scratch, self_signed

tool = sys.argv[1]
scratch("pemdiff")


def rsa(name):
    return RSA.import_key(open(key(name)).read())


# Fixtures: a root, an intermediate under it, a user under the
# intermediate, a recipient under the root, and the root's CRL.
root = self_signed("root", "/C=US/O=Test/CN=Root", "root")
rca = Ca("root", path("root.crt"), "root")
inter = rca.issue("inter", "/C=US/O=Test/CN=Intermediate", "inter")
ica = Ca("inter", path("inter.crt"), "inter")
alice = ica.issue("alice", "/O=Example/CN=Alice", "alice")
bob = rca.issue("bob", "/O=Example/CN=Bob", "bob")
crl = rca.crl("root")


def b64lines(data):
    text = base64.b64encode(data).decode()
    return [text[i:i + 64] for i in range(0, len(text), 64)]


def field(name, *values):
    """A header field; its last value printable-encoded on continuation
    lines."""
    head = values[:-1]
    lines = b64lines(values[-1])
    first = name + " " + "".join(v + "," for v in head)
    return [first] + [" " + l for l in lines]


def tlv_parts(der):
    """(issuer name DER, serial bytes) of a version 1 certificate."""
    def read(b, i):
        tag, n = b[i], b[i + 1]
        i += 2
        if n & 0x80:
            k = n & 0x7f
            n = int.from_bytes(b[i:i + k], "big")
            i += k
        return tag, i, n
    _, i, _ = read(der, 0)        # Certificate
    _, i, _ = read(der, i)        # TBSCertificate
    if der[i] == 0xa0:
        _, j, n = read(der, i)
        i = j + n
    _, j, n = read(der, i)        # serial
    serial = der[j:j + n]
    i = j + n
    _, j, n = read(der, i)        # signature algorithm
    i = j + n
    _, j, n = read(der, i)        # issuer
    return der[i:j + n], serial


TEXT = ["Hello from the message body.", "-- a line that begins with a dash", "",
        "Last line, with trailing blanks   "]


def canonical(lines):
    return b"".join(l.encode() + b"\r\n" for l in lines)


def sign(signer, data, h=MD5):
    return pkcs1_15.new(rsa(signer)).sign(h.new(data))


def message(kind, header, body):
    return ["-----BEGIN PRIVACY-ENHANCED MESSAGE-----", "Proc-Type: 4," + kind,
            "Content-Domain: RFC822"] + header + [""] + body + \
        ["-----END PRIVACY-ENHANCED MESSAGE-----"]


def mic_clear(lines=TEXT, h=MD5, hname="RSA-MD5", signed_text=None):
    mic = sign("alice", canonical(signed_text or lines), h)
    header = field("Originator-Certificate:", alice) + field("Issuer-Certificate:", inter) + \
        field("MIC-Info:", hname, "RSA", mic)
    body = ["- " + l if l.startswith("-") else l for l in lines]
    return message("MIC-CLEAR", header, body)


def mic_only(lines=TEXT, h=MD5, hname="RSA-MD5", signed_text=None):
    mic = sign("alice", canonical(signed_text or lines), h)
    header = field("Originator-Certificate:", alice) + field("Issuer-Certificate:", inter) + \
        field("MIC-Info:", hname, "RSA", mic)
    return message("MIC-ONLY", header, b64lines(canonical(lines)))


DEK = bytes.fromhex("0123456789abcdef")
IV = bytes.fromhex("fedcba9876543210")


def encrypted(cipher="DES", ivtext=None, recipients=("bob",)):
    text = canonical(TEXT)
    if cipher == "DES":
        new = lambda: DES.new(DEK, DES.MODE_CBC, iv=IV)
        dekinfo = "DES-CBC," + (ivtext or IV.hex().upper())
    else:
        new = lambda: ARC2.new(DEK, ARC2.MODE_CBC, iv=IV, effective_keylen=64)
        # RC2-CBC parameters: SEQUENCE { version 120 (64 bits), IV }.
        params = bytes.fromhex("300d020178" + "0408") + IV
        dekinfo = "RC2-CBC," + base64.b64encode(params).decode()
    mic = new().encrypt(pad(sign("alice", text), 8))
    header = ["DEK-Info: " + dekinfo] + field("Originator-Certificate:", alice) + \
        field("Issuer-Certificate:", inter) + field("MIC-Info:", "RSA-MD5", "RSA", mic)
    for who in recipients:
        cert = open(path(who + ".der"), "rb").read()
        issuer, serial = tlv_parts(cert)
        header += ["Recipient-ID-Asymmetric: " + base64.b64encode(issuer).decode() + "," +
                   serial.hex().upper()]
        header += field("Key-Info:", "RSA", PKCS1_v1_5.new(rsa(who).public_key()).encrypt(DEK))
    return message("ENCRYPTED", header, b64lines(new().encrypt(pad(text, 8))))


def crl_message(fields):
    return ["-----BEGIN PRIVACY-ENHANCED MESSAGE-----", "Proc-Type: 4,CRL"] + fields + [""] + \
        ["-----END PRIVACY-ENHANCED MESSAGE-----"]


count = 0


def run(lines, *args):
    global count
    count += 1
    name = path("m%d.pem" % count)
    with open(name, "w") as f:
        f.write("".join(l + "\n" for l in lines))
    out = subprocess.run([tool, name, "root", path("root.der")] + list(args),
                         capture_output=True, text=True).stdout
    res = {}
    for line in out.splitlines():
        k, _, v = line.partition(" ")
        if k == "stored":
            res.setdefault("stored", []).append(v.split()[1])
        else:
            res[k] = v
    return res


def probes(*names):
    args = []
    for n in names:
        args += ["probecrl" if n == "root" else "probe", path(n + ".der")]
    return args


BODY = canonical(TEXT).hex()

# Good messages of every kind.
for what, lines, digest in (("MIC-CLEAR MD5", mic_clear(), "5"),
                            ("MIC-CLEAR MD2", mic_clear(h=MD2, hname="RSA-MD2"), "4"),
                            ("MIC-ONLY MD5", mic_only(), "5"),
                            ("MIC-ONLY MD2", mic_only(h=MD2, hname="RSA-MD2"), "4")):
    r = run(lines, *probes("alice", "inter"))
    check(r.get("result") == "0", "%s: result %s" % (what, r.get("result")))
    check(r.get("kind") == ("2" if "CLEAR" in what else "1"), "%s: kind %s" % (what, r.get("kind")))
    check(r.get("digest") == digest, "%s: digest %s" % (what, r.get("digest")))
    check(r.get("body") == BODY, "%s: body %s" % (what, r.get("body", "")[:40]))
    check(r.get("stored") == ["1", "1"], "%s: stored %s" % (what, r.get("stored")))

for cipher, dek in (("DES", "1"), ("RC2", str(2 + 16 * 32))):
    me = ["me", path("bob.der"), path("bob.p8"), path("root.der")]
    r = run(encrypted(cipher), *(me + probes("alice", "inter")))
    check(r.get("result") == "0" and r.get("kind") == "3" and r.get("dek") == dek,
          "ENCRYPTED %s: %s" % (cipher, r))
    check(r.get("body") == BODY, "ENCRYPTED %s body: %s" % (cipher, r.get("body", "")[:40]))
    check(r.get("stored") == ["1", "1"], "ENCRYPTED %s stored %s" % (cipher, r.get("stored")))
    # Addressed to somebody else first: the own identity is still found.
    r = run(encrypted(cipher, recipients=("alice", "bob")), *me)
    check(r.get("result") == "0" and r.get("body") == BODY, "second recipient: %s" % r)
    # The identities that are not own ones go to the co set's log.
    r = run(encrypted(cipher, recipients=("alice", "bob", "alice")), *(me + ["coset"]))
    check(r.get("result") == "0" and r.get("logged") == "2", "co set log: %s" % r)

# A CRL message: the CRL and the certificates are checked and stored, the
# intermediate listed before the user it issued (taken in a later pass).
r = run(crl_message(field("CRL:", crl) + field("Issuer-Certificate:", inter) +
                    field("Issuer-Certificate:", alice)), *probes("alice", "inter", "root"))
check(r.get("result") == "0" and r.get("kind") == "4", "CRL message: %s" % r)
check(r.get("stored") == ["1", "1", "1"], "CRL message stored %s" % r.get("stored"))

# Tampering: a changed body, a changed MIC, a certificate whose signature
# was altered, a CRL of another issuer.
tampered = mic_only(signed_text=TEXT[:-1] + ["Last line, changed"])
r = run(tampered, *probes("alice", "inter"))
check(r.get("result") == "291" and r.get("stored") == ["1", "1"], "altered MIC-ONLY: %s" % r)
r = run(mic_clear(signed_text=["something else"]))
check(r.get("result") == "291", "altered MIC-CLEAR: %s" % r)
bad = bytearray(alice)
bad[-5] ^= 0x40
open(path("badalice.der"), "wb").write(bytes(bad))
lines = message("MIC-ONLY", field("Originator-Certificate:", bytes(bad)) +
                field("Issuer-Certificate:", inter) +
                field("MIC-Info:", "RSA-MD5", "RSA", sign("alice", canonical(TEXT))),
                b64lines(canonical(TEXT)))
r = run(lines, *probes("badalice", "inter"))
check(r.get("result") == "298" and r.get("stored") == ["0", "1"],
      "forged originator certificate: %s" % r)
check(int(r.get("warnings", "0")) >= 1, "forged originator warned: %s" % r)
fake = self_signed("fake", "/C=US/O=Test/CN=Root", "fake")
fca = Ca("fake", path("fake.crt"), "fake")
fake_crl = fca.crl("fake")
r = run(crl_message(field("CRL:", fake_crl)), *probes("root"))
check(r.get("result") == "0" and r.get("stored") == ["0"], "CRL by a forger: %s" % r)

# Framing and header errors.
good = mic_only()
orig = field("Originator-Certificate:", alice)
after_orig = good[3 + len(orig):]
cases = [
    ("a certificate block", ["-----BEGIN CERTIFICATE-----"] + b64lines(alice) +
     ["-----END CERTIFICATE-----"], "312", "0"),
    ("a CRL block", ["-----BEGIN CRL-----"] + b64lines(crl) + ["-----END CRL-----"], "312", "0"),
    ("CRL-RETRIEVAL-REQUEST", [good[0], "Proc-Type: 4,CRL-RETRIEVAL-REQUEST", ""], "312", "0"),
    ("blanks in Proc-Type", [good[0], "Proc-Type:  4 ,\tMIC-ONLY  "] + good[2:], "0", "1"),
    ("a word after the type", [good[0], "Proc-Type: 4,MIC-ONLY SIGNED"] + good[2:], "284", "0"),
    ("version 3", [good[0], "Proc-Type: 3,MIC-ONLY"] + good[2:], "284", "0"),
    ("no Content-Domain", good[:2] + good[3:], "284", "1"),
    ("an empty file", [], "265", "0"),
    ("a blank line only", [""], "287", "0"),
    ("SHA-1 MIC", mic_only(hname="RSA-SHA1"), "294", "1"),
    ("end line with more after it", good[:-1] + [good[-1] + " trailing"], "0", "1"),
    ("ENCRYPTED without own identities", encrypted(), "292", "3"),
    ("an originator certificate that does not decode",
     good[:3] + field("Originator-Certificate:", b"\x30\x03\x02\x01\x01") + after_orig,
     "284", "1"),
    ("Key-Info in a MIC-ONLY message",
     good[:3] + orig + field("Key-Info:", "RSA", DEK) + after_orig, "284", "1"),
    ("an issuer certificate that does not decode is passed over",
     good[:3] + orig + field("Issuer-Certificate:", b"junk") + after_orig, "0", "1"),
    ("ENCRYPTED with a 15-digit IV", encrypted(ivtext=IV.hex().upper()[1:]), "277", "3"),
]
for what, lines, result, kind in cases:
    r = run(lines)
    check(r.get("result") == result and r.get("kind") == kind,
          "%s: result %s kind %s, want %s %s" % (what, r.get("result"), r.get("kind"), result,
                                                 kind))
r = run(encrypted(recipients=("alice",)), "me", path("bob.der"), path("bob.p8"),
        path("root.der"))
check(r.get("result") == "299", "ENCRYPTED for somebody else: %s" % r.get("result"))

finish()

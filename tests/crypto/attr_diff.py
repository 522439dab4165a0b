#!/usr/bin/python3
"""Attributes objects against what openssl signs: the authenticated
attributes of openssl smime -sign messages (MD5, version 1 certificate),
read as asn1crypto reads them, come out as the DER that openssl signed,
also when given in another order, with openssl's signing time.

attr_diff.py ATTR_TOOL
"""
import random
import subprocess
import sys

from asn1crypto import cms

from tooldiff import check, finish, ossl, path, scratch

tool = sys.argv[1]
scratch("attrdiff")
rng = random.Random(20261219)


def der_length(n):
    if n < 128:
        return bytes([n])
    body = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(body)]) + body


with open(path("req.cnf"), "w") as f:
    f.write("[req]\ndistinguished_name = dn\nprompt = no\n[dn]\nCN = Signer\n")
ossl("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024", "-out", path("k.pem"))
ossl("req", "-new", "-key", path("k.pem"), "-config", path("req.cnf"), "-out", path("c.csr"))
ossl("x509", "-req", "-in", path("c.csr"), "-md5", "-days", "30", "-signkey", path("k.pem"),
     "-out", path("c.pem"))

lines, wants = [], []
for i in range(6):
    data = rng.randbytes(rng.randrange(1, 3000))
    open(path("d%d" % i), "wb").write(data)
    ossl("smime", "-sign", "-md", "md5", "-binary", "-nodetach", "-in", path("d%d" % i),
         "-signer", path("c.pem"), "-inkey", path("k.pem"), "-outform", "DER",
         "-out", path("s%d" % i))
    signer = cms.ContentInfo.load(open(path("s%d" % i), "rb").read())["content"]["signer_infos"][0]
    attrs = signer["signed_attrs"]
    contents = attrs.contents
    signed = b"\x31" + der_length(len(contents)) + contents
    when = [a["values"][0].native for a in attrs if a["type"].native == "signing_time"][0]
    want = "%s %d %d" % (signed.hex(), len(attrs), int(when.timestamp()))
    lines.append(contents.hex())
    wants.append(("smime message %d" % i, want))
    # The same attributes in reverse order: the DER is sorted again.
    shuffled = b"".join(a.dump() for a in reversed(list(attrs)))
    lines.append(shuffled.hex())
    wants.append(("smime message %d reversed" % i, want))
lines.append("3000")
wants.append(("an attribute without its type", "!266"))

out = subprocess.run([tool], input="\n".join(lines) + "\n", capture_output=True, text=True,
                     check=True).stdout.split("\n")
for (what, want), got in zip(wants, out):
    check(got == want if not want.startswith("!") else got.startswith("!"),
          "%s: got %s, want %s" % (what, got[:60], want[:60]))
finish()

#!/usr/bin/python3
"""Name objects against openssl's text of the same names (made by openssl
req with PrintableString and T61String values) and against asn1crypto's
DER for names built from AVAs."""
import os
import re
import sys

from asn1crypto import csr, x509

from tooldiff import check, finish, ossl, run, scratch, start

tool = sys.argv[1]


proc = start(tool)
work = scratch("corvex-names.")
conf = os.path.join(work, "req.cnf")
with open(conf, "w") as f:
    f.write("[req]\ndistinguished_name = dn\nstring_mask = default\nprompt = no\n[dn]\n")
key = os.path.join(work, "k.pem")
ossl("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:512", "-out", key)

subjects = [
    "/C=US/O=Example/CN=Host",
    "/CN=www.example.com",
    "/C=GB/ST=Kent/L=Canterbury/O=Test Org/OU=Web/CN=secure.test",
    "/OU=a+OU=b",
    "/C=DE/O=Firma GmbH/OU=IT+CN=server",
    "/O=Example/OU=One/OU=Two/OU=Three/CN=deep",
    "/CN=user@example.com",
    "/O=Under_score/CN=x",
    "/CN=a & b",
    "/title=Boss/CN=Person",
    "/street=1 Main St/postalCode=12345/CN=addressed",
    "/C=FR/L=Paris/CN=Paris host",
    "/O=Numbers 123/CN=42",
    "/serialNumber=77/CN=serial",
    "/emailAddress=admin@example.org/CN=mail",
    "/DC=org/DC=example/CN=dc",
    "/CN=x/CN=y/CN=z",
    "/O=Dots.And-Dashes/CN=dash-host",
    "/C=JP/ST=Tokyo/O=Shop/CN=shop.example.jp",
    "/CN=  padded",
]
for subj in subjects:
    req = os.path.join(work, "r.der")
    ossl("req", "-new", "-key", key, "-config", conf, "-subj", subj, "-multivalue-rdn",
         "-outform", "DER", "-out", req)
    der = csr.CertificationRequest.load(open(req, "rb").read())["certification_request_info"]["subject"].dump()
    theirs = ossl("req", "-in", req, "-inform", "DER", "-noout", "-subject",
                  "-nameopt", "sep_comma_plus_space,space_eq,dn_rev,sname").strip()
    theirs = theirs[len("subject="):]
    ours = run("text " + der.hex())
    # openssl names the attributes it knows that the toolkit shows by OID,
    # does not mark T61String or IA5String values and does not quote.
    known = {"OID.1.2.840.113549.1.9.1 =<16> ": "emailAddress = ",
             "OID.0.9.2342.19200300.100.1.25 =<16> ": "DC = ",
             "OID.2.5.4.5 = ": "serialNumber = ", "T = ": "title = ", "SA = ": "street = ",
             "PC = ": "postalCode = "}
    plain = ours
    for k, v in known.items():
        plain = re.sub(r"(^|, | \+ )" + re.escape(k), lambda m: m.group(1) + v, plain)
    plain = plain.replace(" =<> ", " = ")
    if '"' in plain and '"' not in theirs:
        plain = plain.replace('"', "")
    check(plain == theirs, "%s: ours %r, openssl %r" % (subj, ours, theirs))

# Cases whose text openssl writes differently: quoting, T61, hex forms
# and the attribute checks.
def raw_name(avas):
    """DER of a name whose RDNs each hold one AVA, built by hand."""
    def tlv(tag, body):
        n = len(body)
        head = bytes([n]) if n < 128 else bytes([0x81, n])
        return bytes([tag]) + head + body
    oids = {"cn": "550403", "c": "550406", "o": "55040a", "ou": "55040b",
            "email_address": "2a864886f70d010901"}
    rdns = b""
    for name, tag, value in avas:
        ava = tlv(0x30, tlv(0x06, bytes.fromhex(oids[name])) + tlv(tag, value))
        rdns += tlv(0x31, ava)
    return tlv(0x30, rdns)


hand = [
    ([("cn", 19, b"a,b")], 'CN = "a,b"'),
    ([("cn", 20, b'say "hi"')], 'CN =<> "say \\"hi\\""'),
    ([("cn", 19, b" lead")], 'CN = " lead"'),
    ([("email_address", 22, b"a@b.c")], "OID.1.2.840.113549.1.9.1 =<16> a@b.c"),
    ([("cn", 20, b"caf\xe9")], "CN =<> #636166E9"),
    ([("cn", 20, b"tab\there")], "CN =<> #7461620968657265"),
    ([("c", 19, b"USA")], "E264"),
    ([("cn", 19, b"x" * 65)], "E264"),
    ([("cn", 22, b"ia5")], "E261"),
    ([("cn", 19, b"a@b")], "E263"),
    ([], ""),
]
for avas, want in hand:
    got = run("text " + raw_name(avas).hex())
    check(got == want, "%r: got %r, want %r" % (avas, got, want))

# Attribute types by OID: arcs of any size in decimal, as asn1crypto reads
# the same contents; contents that are no OID are refused (266), not
# printed as some other OID.
from asn1crypto.core import ObjectIdentifier


def der_tlv(tag, body):
    n = len(body)
    head = bytes([n]) if n < 128 else bytes([0x80 | ((n.bit_length() + 7) // 8)]) + \
        n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([tag]) + head + body


def oid_name(contents):
    ava = der_tlv(0x30, der_tlv(0x06, contents) + der_tlv(0x13, b"x"))
    return der_tlv(0x30, der_tlv(0x31, ava))


for dotted in ("1.2.4294967296", "1.2.18446744073709551615", "1.2.18446744073709551616",
               "2.18446744073709551616", "1.2.%d" % 10 ** 18, "1.2.%d" % (10 ** 27 + 1),
               "1.2.%d" % 2 ** 200, "1.2.%d" % 2 ** 6999, "0.0", "1.39", "2.40", "2.47", "2.48",
               "2.999.3", "0.9.2342.19200300.100.1.25"):
    contents = ObjectIdentifier(dotted).contents
    want = "OID.%s = x" % ObjectIdentifier.load(der_tlv(0x06, contents)).dotted
    got = run("text " + oid_name(contents).hex())
    check(got == want, "OID %s: got %r" % (dotted[:40], got[:80]))
for what, contents in (("empty", ""), ("last octet with bit 7", "2a86"),
                       ("only a continuation", "ff"), ("first padded", "8001"),
                       ("later padded", "2a8001"), ("last cut short", "2a03ff")):
    got = run("text " + oid_name(bytes.fromhex(contents)).hex())
    check(got == "E266", "OID %s (%s): got %r" % (what, contents, got))

# Names built from AVAs are DER that asn1crypto reads and writes back the same.
builds = [
    "550406:19:5553:1 55040a:19:4578616d706c65:1 550403:19:486f7374:1",
    "55040b:19:62:1 55040b:19:61:0",
    "550403:20:6162:1 2a864886f70d010901:22:61406263:1",
    "55040b:19:7a7a:1 55040b:19:61:0 55040b:19:6d6d6d:0 550403:19:6f6e65:1",
]
for line in builds:
    der = bytes.fromhex(run("build " + line))
    name = x509.Name.load(der, strict=True)
    check(name.dump(force=True) == der, "built name is DER: " + der.hex())
    check(len(name.chosen) == sum(t.endswith(":1") for t in line.split()), "RDN count of " + line)
check(run("build 550406:19:555341:1") == "E264", "a three-letter country is refused")

proc.stdin.close()
proc.wait()
finish()

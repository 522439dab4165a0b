#!/usr/bin/python3
"""Certificates and CRLs against openssl: version 1 MD5 certificates made
with openssl x509 -req and version 1 CRLs made with openssl ca -gencrl;
their fields, names, dates, serials and signatures."""
import calendar
import sys
import time

from tooldiff import ca_cnf, cert, check, finish, ossl, path, req_cnf, run, scratch, start

tool = sys.argv[1]
proc = start(tool)

scratch("corvex-certs.")
ca_cnf()


def when(text):
    return calendar.timegm(time.strptime(text.strip(), "%b %d %H:%M:%S %Y GMT"))


NAMEOPT = "sep_comma_plus_space,space_eq,dn_rev,sname"
ca = cert("ca", "/C=US/O=Test CA/CN=Root")
leaf = cert("leaf", "/C=US/O=Example/OU=Web/CN=www.example.com", "ca", "0x00ff1234", "10")
other = cert("other", "/CN=Other", "ca", "0x42")

for name, der in (("ca", ca), ("leaf", leaf), ("other", other)):
    got = run("cert", der)
    out = ossl("x509", "-in", path(name + ".der"), "-inform", "DER", "-noout", "-serial",
               "-startdate", "-enddate", "-issuer", "-subject", "-nameopt", NAMEOPT).splitlines()
    info = dict(line.split("=", 1) for line in out)
    want = "0 %s 7 %d %d | %s | %s" % (info["serial"].lower().lstrip("0") or "-",
                                       when(info["notBefore"]), when(info["notAfter"]),
                                       info["issuer"].strip(), info["subject"].strip())
    check(got == want, "%s fields: ours %r, openssl %r" % (name, got, want))

check(run("verify", leaf, ca) == "0", "leaf signed by the CA")
check(run("verify", ca, ca) == "0", "self-signed CA")
check(run("verify", leaf, other) == "257", "leaf checked with another key")
bad = bytearray(leaf)
bad[-3] ^= 0x10
check(run("verify", bytes(bad), ca) == "257", "altered signature")
bad = bytearray(leaf)
i = bad.find(b"www.example.com")
bad[i] = ord("W")
check(run("verify", bytes(bad), ca) == "257", "altered subject")

# A version 3 certificate (one with extensions) is refused.
ossl("req", "-x509", "-new", "-key", path("other.key"), "-config", req_cnf(), "-subj",
     "/CN=v3", "-addext", "basicConstraints=CA:FALSE", "-md5", "-days", "1", "-outform", "DER",
     "-out", path("v3.der"))
check(run("cert", open(path("v3.der"), "rb").read()) == "E269", "version 3 refused")
check(run("cert", b"\x30\x03\x02\x01\x00") == "E269", "garbage refused")
check(run("crl", b"\x30\x03\x02\x01\x00") == "E272", "garbage CRL refused")
# Outer and inner signature algorithms must agree: md5 -> md2 outside only.
bad = bytearray(leaf)
outer = bad.rfind(bytes.fromhex("2a864886f70d010104"))
bad[outer + 8] = 2
check(run("cert", bytes(bad)) == "E269", "outer algorithm differs from the inner one")


def tlv(data, at):
    """(start of contents, end) of the element at data[at]."""
    n = data[at + 1]
    if n < 0x80:
        return at + 2, at + 2 + n
    k = n & 0x7f
    n = int.from_bytes(data[at + 2:at + 2 + k], "big")
    return at + 2 + k, at + 2 + k + n


def der(tag, body):
    n = len(body)
    head = bytes([n]) if n < 128 else (bytes([0x81, n]) if n < 256 else bytes([0x82]) + n.to_bytes(2, "big"))
    return bytes([tag]) + head + body


def with_version(cert, value):
    body, end = tlv(cert, 0)
    tbs_body, tbs_end = tlv(cert, body)
    tbs = der(0x30, bytes([0xa0, 3, 2, 1, value]) + cert[tbs_body:tbs_end])
    return der(0x30, tbs + cert[tbs_end:end])


# An explicit version 1 is dropped when the certificate is stored, so the
# signature over the DER form still verifies; version 2 is kept; version 3
# is refused.
check(run("verify", with_version(leaf, 0), ca) == "0", "explicit version 1 dropped")
check(run("cert", with_version(leaf, 1)).startswith("1 "), "version 2 kept")
check(run("cert", with_version(leaf, 2)) == "E269", "version 3 refused by its number")


def crl(name):
    ossl("ca", "-config", path("ca.cnf"), "-gencrl", "-md", "md5", "-out", path(name + ".pem"))
    ossl("crl", "-in", path(name + ".pem"), "-outform", "DER", "-out", path(name + ".der"))
    return open(path(name + ".der"), "rb").read()


def crl_want(name, entries):
    out = ossl("crl", "-in", path(name + ".der"), "-inform", "DER", "-noout", "-lastupdate",
               "-nextupdate", "-issuer", "-nameopt", NAMEOPT).splitlines()
    info = dict(line.split("=", 1) for line in out)
    text = ossl("crl", "-in", path(name + ".der"), "-inform", "DER", "-noout", "-text")
    serials = [l.split(":")[1].strip().lower() for l in text.splitlines() if "Serial Number:" in l]
    dates = [when(l.split(":", 1)[1]) for l in text.splitlines() if "Revocation Date:" in l]
    check(len(serials) == entries, "openssl lists %d entries" % entries)
    head = "7 %d %d %d | %s |" % (when(info["lastUpdate"]), when(info["nextUpdate"]), len(serials),
                                 info["issuer"].strip())
    return head + "".join(" %s:%d" % (s.lstrip("0"), d) for s, d in zip(serials, dates))


empty = crl("empty")
check(run("crl", empty) == crl_want("empty", 0), "empty CRL: " + run("crl", empty))
check(run("revoked", empty, bytes.fromhex("1234")) == "E298", "nothing revoked in an empty CRL")
ossl("ca", "-config", path("ca.cnf"), "-revoke", path("leaf.crt"))
ossl("ca", "-config", path("ca.cnf"), "-revoke", path("other.crt"))
listed = crl("listed")
check(run("crl", listed) == crl_want("listed", 2), "CRL with entries: " + run("crl", listed))
t = run("revoked", listed, bytes.fromhex("0000ff1234"))
check(t.isdigit() and ("ff1234:" + t) in run("crl", listed), "leaf found with leading zeros: " + t)
check(run("revoked", listed, bytes.fromhex("42")).isdigit(), "other found")
check(run("revoked", listed, bytes.fromhex("43")) == "E298", "unlisted serial")

proc.stdin.close()
proc.wait()
finish()

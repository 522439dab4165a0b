#!/usr/bin/python3
"""Chain validation over a fixture matrix made here with openssl: version 1
MD5 certificates (openssl x509 -req for the root, openssl ca for the rest,
which gives the dates asked for) and version 1 CRLs from openssl ca
-gencrl. Each case gives its certificate and chain status codes or its
toolkit code."""
import subprocess
import sys
import time

from tooldiff import (DAY, NOW, Ca, check, finish, key, ossl, path, pbe_open, run, scratch,
                      self_signed, start)

tool = sys.argv[1]
proc = start(tool)

work = scratch("corvex-chain.")


def v1(der):
    return der[:20].find(bytes.fromhex("a003020102")) < 0


root = self_signed("root", "/C=US/O=Test/CN=Root", "root")
rca = Ca("root", path("root.crt"), "root")
good = rca.issue("good", "/O=Example/CN=www.example.com", "leaf")
gone = rca.issue("gone", "/CN=revoked.example.com", "leaf")
expired = rca.issue("expired", "/CN=expired.example.com", "leaf", -400 * DAY, -30 * DAY)
pending = rca.issue("pending", "/CN=pending.example.com", "leaf", 30 * DAY, 400 * DAY)
old_int = rca.issue("oldint", "/CN=Old Intermediate", "oldint", -400 * DAY, -10 * DAY)
under_old = Ca("oldint", path("oldint.crt"), "oldint").issue("underold", "/CN=under.old", "leaf")
self_signed("fakeroot", "/C=US/O=Test/CN=Root", "other")
stranger = Ca("other", path("fakeroot.crt"), "other")  # signs as Root with another key
forged = stranger.issue("forged", "/CN=forged.example.com", "leaf")
check(all(v1(d) for d in (root, good, gone, expired, old_int, under_old, forged)),
      "fixtures are version 1")

empty_crl = rca.crl("empty")
rca.revoke("gone")
current_crl = rca.crl("current")
stale_crl = rca.crl("stale", -10 * DAY, -3 * DAY)
oldint_crl = Ca("oldint2", path("oldint.crt"), "oldint").crl("oldint")
stranger.revoke("good")
forged_crl = stranger.crl("forgedcrl2")
bad_sig = bytearray(good)
bad_sig[-5] ^= 0x40


def fresh(*items):
    run("reset")
    run("root", root)
    for kind, der in items:
        check(run(kind, der) == "ok", "storing a %s" % kind)


# The matrix: what is in the store, the certificate, its status, the
# chain's status (or the toolkit code), and no entry left in the set.
matrix = [
    ("root-issued, no CRL", [], good, "5 5 0"),
    ("root-issued, current CRL", [("storecrl", current_crl)], good, "1 1 0"),
    ("listed in the CRL", [("storecrl", current_crl)], gone, "6 6 0"),
    ("newest CRL wins", [("storecrl", empty_crl), ("storecrl", current_crl)], gone, "6 6 0"),
    ("stale CRL", [("storecrl", stale_crl)], good, "4 4 0"),
    ("expired", [("storecrl", current_crl)], expired, "3 3 0"),
    ("not yet valid", [("storecrl", current_crl)], pending, "2 2 0"),
    ("expired intermediate", [("store", old_int), ("storecrl", current_crl),
                              ("storecrl", oldint_crl)], under_old, "1 3 0"),
    ("bad signature", [("storecrl", current_crl)], bytes(bad_sig), "E268 0"),
    ("unknown issuer", [], under_old, "E268 0"),
    ("issuer name without its key", [], forged, "E268 0"),
    ("CRL of a forger is not believed", [("storecrl", forged_crl)], good, "5 5 0"),
    ("garbage DER", [], b"\x30\x03\x02\x01\x00", "E269"),
    ("truncated certificate", [], good[:-20], "E269"),
]
for what, items, cert, want in matrix:
    fresh(*items)
    got = run("check", cert)
    check(got == want, "%s: %r, want %r" % (what, got, want))

# A checked server certificate stays out of the store, so it cannot vouch
# for a certificate made with its key; the same certificate from a CA
# file can.
host = rca.issue("host", "/CN=host.example.com", "hostkey")
by_host = Ca("host", path("host.crt"), "hostkey").issue("byhost", "/CN=victim.example.com", "x")
fresh()
check(run("check", host) == "5 5 0", "the host certificate checks")
check(run("has", host) == "0", "a checked certificate is not stored")
check(run("check", by_host) == "E268 0", "a certificate seen earlier is no issuer")
fresh(("store", host))
check(run("check", by_host) == "5 5 0", "a configured CA certificate is an issuer")

# The own identity: its chain from the store and its private key, plain or
# under a password.
def pkcs8(keyname, *args):
    out = path(keyname + "-%d.p8" % len(args))
    ossl("pkcs8", "-topk8", "-in", key(keyname), "-outform", "DER", "-out", out, *args)
    return open(out, "rb").read()


plain_key = pkcs8("hostkey", "-nocrypt")
# One salt in about 256 lets the wrong password through the padding: take
# a key that the wrong password really fails on.
locked_key = None
while locked_key is None or pbe_open(locked_key, b"wrong") is not None:
    locked_key = pkcs8("hostkey", "-v1", "PBE-MD5-DES", "-passout", "pass:secret",
                       "-provider", "legacy", "-provider", "default")
check(run("mekey", host, plain_key) == "2 1 0", "own identity with a plain key")
check(run("mekey", host, locked_key, b"secret") == "2 1 0", "own identity under a password")
check(run("mekey", host, locked_key, b"wrong") == "E305", "a wrong password")
check(run("mekey", host, pkcs8("leaf", "-nocrypt")) == "E311",
      "a private key of another certificate")

# Certificates and CRLs put into the store unchecked are checked when a
# chain uses them.
fake_int = stranger.issue("fakeint", "/CN=Fake Intermediate", "fakeint")
under_fake = Ca("fakeint", path("fakeint.crt"), "fakeint").issue("underfake", "/CN=u", "leaf")
fresh(("store", fake_int))
check(run("check", under_fake) == "E268 0", "a stored CA certificate with a bad signature")
fresh(("storecrl", forged_crl))
check(run("check", good) == "5 5 0", "a stored CRL with a bad signature")

# Store lookups ignore case in PrintableString values as the name
# comparison does.
lower = rca.issue("lower", "/CN=mixed case ca", "mixed")
self_named = rca.issue("upper", "/CN=MIXED CASE CA", "mixed")
under_upper = Ca("upper2", path("upper.crt"), "mixed").issue("underupper", "/CN=w", "leaf")
fresh(("store", lower))
check(run("check", under_upper) == "5 5 0", "issuer found whatever the case of its name")

# The trusted root's own name gives an empty chain; a stored name a
# chain of one.
fresh(("store", host))
check(run("name", root) == "1 0", "a trusted root's name")
check(run("name", host) == "5 1", "a stored certificate's name")

# Of two issuers with one name, the better chain wins whichever the store
# offers first (the newest): a valid one over an expired one, and of equal
# statuses the shorter chain.
mid_ok = rca.issue("midok", "/CN=Mid", "midkey")
mid_old = rca.issue("midold", "/CN=Mid", "midkey", -400 * DAY, -10 * DAY)
under_mid = Ca("mid", path("midok.crt"), "midkey").issue("undermid", "/CN=m", "leaf")
for order in ((mid_ok, mid_old), (mid_old, mid_ok)):
    fresh(*[("store", d) for d in order], ("storecrl", current_crl))
    check(run("chain", under_mid, str(NOW)) == "5 5 1", "the valid issuer wins: %r"
          % run("chain", under_mid, str(NOW)))
side = rca.issue("side", "/CN=Side", "sidekey")
mid_long = Ca("side", path("side.crt"), "sidekey").issue("midlong", "/CN=Mid", "midkey")
for order in ((mid_ok, mid_long), (mid_long, mid_ok)):
    fresh(("store", side), *[("store", d) for d in order])
    check(run("chain", under_mid, str(NOW)) == "5 5 5", "the shorter chain wins: %r"
          % run("chain", under_mid, str(NOW)))
# Validity and revocation are judged at the time asked for: an expired
# certificate against the newest CRL from before its end.
fresh(("storecrl", current_crl))
check(run("chain", good, str(NOW + 400 * DAY)) == "3 3", "expired later")
check(run("chain", good, str(NOW - 2 * DAY)) == "2 2", "not yet valid earlier")
check(run("chain", gone, str(NOW + 400 * DAY)) == "6 6", "revoked before it expired")
check(run("chain", expired, str(NOW)) == "3 3", "expired before the CRL")

# The store's certificates of one subject and issuer whose validity
# overlaps a given one's; CRLs selected by a name object; a CRL's fields
# taken at a time.
early = rca.issue("early", "/O=Example/CN=www.example.com", "leaf", -400 * DAY, -200 * DAY)
brief = rca.issue("brief", "/O=Example/CN=www.example.com", "leaf", -10 * DAY, 10 * DAY)
elsewhere = Ca("host", path("host.crt"), "hostkey").issue("elsewhere",
                                                          "/O=Example/CN=www.example.com", "leaf")
fresh()
check(run("overlap", good) == "0", "an empty store overlaps nothing")
fresh(("store", good), ("store", early), ("store", brief), ("store", elsewhere))
check(run("overlap", good) == "2", "itself and the overlapping one: %r" % run("overlap", good))
check(run("overlap", early) == "1", "the early one overlaps only itself")
check(run("overlap", brief) == "2", "the brief one overlaps the long one")
fresh(("storecrl", empty_crl), ("storecrl", stale_crl))
check(run("crlbyname", root, str(NOW)) == str(NOW - 3600), "the newest CRL by name")
check(run("crlbyname", root, str(NOW - 5 * DAY)) == str(NOW - 10 * DAY), "an older CRL by name")
check(run("crlbyname", root, str(NOW - 11 * DAY)) == "E298", "no CRL before that")
check(run("crlbyname", good, str(NOW)) == "E298", "no CRL of another issuer")
check(run("crlat", current_crl, str(NOW + 60)) == "%d %d 1" % (NOW + 60, NOW + 7 * DAY),
      "CRL fields at a time: %r" % run("crlat", current_crl, str(NOW + 60)))

# Keeping a CRL current: the entry of an expired certificate goes, the
# others stay, the newly revoked certificate enters once, and openssl
# accepts the result as signed by the issuer.
hca = Ca("keeper", path("host.crt"), "hostkey")
k_cur = hca.issue("kcur", "/CN=current.example.com", "leaf")
k_old = hca.issue("kold", "/CN=old.example.com", "leaf", -400 * DAY, -30 * DAY)
k_unk = hca.issue("kunk", "/CN=unknown.example.com", "leaf")
k_new = hca.issue("knew", "/CN=new.example.com", "leaf")
for name in ("kcur", "kold", "kunk"):
    hca.revoke(name)
k_crl = hca.crl("kcrl")
host_key = pkcs8("hostkey", "-nocrypt")


def serial_of(name):
    return ossl("x509", "-in", path(name + ".crt"), "-noout", "-serial").split("=")[1].strip()


def revoked_serials(der):
    with open(path("kept.crl"), "wb") as f:
        f.write(der)
    got = subprocess.run(["openssl", "crl", "-inform", "DER", "-in", path("kept.crl"), "-CAfile",
                          path("host.crt"), "-verify", "-noout", "-text"],
                         capture_output=True, text=True, cwd=work)
    serials = sorted(l.split(":")[1].strip() for l in got.stdout.splitlines()
                     if "Serial Number:" in l)
    return "verify OK" in got.stderr, serials


def keep(cert, nxt):
    fresh(("store", host), ("store", k_cur), ("store", k_old))
    return run("keep", k_crl, cert if cert else "-", str(nxt), host_key, host)


NEXT = NOW + 30 * DAY
got = keep(k_new, NEXT)
der, left = (bytes.fromhex(got.split()[0]), got.split()[1]) if " " in got else (b"", got)
ok, serials = revoked_serials(der)
check(ok, "the kept CRL verifies under its issuer: %r" % got[:80])
check(serials == sorted(serial_of(n) for n in ("kcur", "kunk", "knew")),
      "expired entry gone, new one in: %r" % serials)
check(left == "0", "the issuer chain leaves the you set")
check(run("crlat", der, str(NOW)).split()[1] == str(NEXT), "the next update asked for")
got = run("keep", der, k_new.hex(), str(NEXT), host_key, host)
check(revoked_serials(bytes.fromhex(got.split()[0]))[1] == serials,
      "a certificate already listed is not listed twice")
got = keep(None, NEXT)
check(revoked_serials(bytes.fromhex(got.split()[0]))[1] ==
      sorted(serial_of(n) for n in ("kcur", "kunk")), "without a certificate to revoke")
check(keep(k_new, NOW - 60) == "E768", "a next update in the past")

# Eight certificates make the longest chain; a ninth is refused.
fresh()
parent = rca
chain_ders = []
for i in range(8):
    der = parent.issue("lvl%d" % i, "/CN=Level %d" % i, "lvlkey%d" % i)
    chain_ders.append(der)
    parent = Ca("lvl%d" % i, path("lvl%d.crt" % i), "lvlkey%d" % i)
for der in chain_ders[:7]:
    run("store", der)
check(run("check", chain_ders[7]) == "5 5 0", "eight certificates")
run("store", chain_ders[7])
nine = parent.issue("lvl8", "/CN=Level 8", "lvlkey8")
check(run("check", nine) == "E268 0", "nine certificates")

# Several certificates per name at every level: the search is capped and
# still finds a chain; a store where no path leads up is given up on fast.
fresh()
width, levels = 4, 7
parents = [rca]
for lvl in range(levels):
    made = []
    for j in range(width):
        der = parents[j % len(parents)].issue("w%d_%d" % (lvl, j), "/CN=Wide %d" % lvl,
                                              "widekey%d" % lvl)
        run("store", der)
        made.append(Ca("w%d_%d" % (lvl, j), path("w%d_%d.crt" % (lvl, j)), "widekey%d" % lvl))
    parents = made
wide_leaf = parents[0].issue("wideleaf", "/CN=wide.example.com", "leaf")
start = time.time()
got = run("check", wide_leaf)
took = time.time() - start
check(got == "5 5 0 L", "a wide store: %r" % got)
check(took < 20, "a wide store took %.1f s" % took)
self_signed("nowhere", "/CN=Nowhere", "other")
orphan = Ca("orphan", path("nowhere.crt"), "other")
fresh()
parents = [orphan]
for lvl in range(levels - 1):
    made = []
    for j in range(width):
        der = parents[j % len(parents)].issue("o%d_%d" % (lvl, j), "/CN=Orphan %d" % lvl,
                                              "orphkey%d" % lvl)
        run("store", der)
        made.append(Ca("o%d_%d" % (lvl, j), path("o%d_%d.crt" % (lvl, j)), "orphkey%d" % lvl))
    parents = made
start = time.time()
got = run("check", parents[0].issue("orphleaf", "/CN=orphan.example.com", "leaf"))
took = time.time() - start
check(got == "E268 0", "no path up: %r" % got)
check(took < 5, "no path up took %.1f s" % took)

proc.stdin.close()
proc.wait()
finish()

#!/usr/bin/python3
"""Password-based encryption against pycryptodome's PBKDF1, DES and RC2.

pbe_diff.py PBE_TOOL
Key and IV are PBKDF1 (MD5 or MD2) of password and salt; the data is
padded to 8 bytes (PKCS #5) and encrypted in CBC mode. Both directions, and
the refusals: a count of 0, a wrong password's padding.
"""
import random
import subprocess
import sys

from Cryptodome.Cipher import ARC2, DES
from Cryptodome.Hash import MD2, MD5
from Cryptodome.Util.Padding import pad

rng = random.Random(20261219)
tool = sys.argv[1]


def derive(h, password, salt, count):
    t = h.new(password + salt).digest()
    for _ in range(count - 1):
        t = h.new(t).digest()
    return t[:8], t[8:16]


commands, expected = [], []
for kind in ("md5rc2", "md2rc2", "md5des", "md2des"):
    h = MD5 if kind.startswith("md5") else MD2
    for _ in range(25):
        password = rng.randbytes(rng.randrange(0, 40))
        salt = rng.randbytes(8)
        count = rng.choice([1, 2, 3, 5, 100, 2048])
        bits = rng.choice([40, 64, 128]) if kind.endswith("rc2") else 0
        data = rng.randbytes(rng.randrange(0, 100))
        key, iv = derive(h, password, salt, count)
        if kind.endswith("rc2"):
            c = ARC2.new(key, ARC2.MODE_CBC, iv=iv, effective_keylen=bits)
        else:
            c = DES.new(key, DES.MODE_CBC, iv=iv)
        ct = c.encrypt(pad(data, 8))
        head = "%s %s %s %d %d" % (kind, password.hex() or "-", salt.hex(), count, bits)
        commands.append(head + " enc " + (data.hex() or "-"))
        expected.append(ct.hex())
        commands.append(head + " dec " + ct.hex())
        expected.append(data.hex() or "-")
# Refusals: a count of 0 (524 as toolkit 266) fails, a wrong password fails.
commands.append("md5des 70617373 0001020304050607 0 0 enc 00")
expected.append("fail")
key, iv = derive(MD5, b"right", bytes(8), 1)
ct = DES.new(key, DES.MODE_CBC, iv=iv).encrypt(pad(b"secret data", 8))
commands.append("md5des %s %s 1 0 dec %s" % (b"wrong".hex(), bytes(8).hex(), ct.hex()))
expected.append("fail")

out = subprocess.run([tool], input=("\n".join(commands) + "\n").encode(),
                     capture_output=True, check=True).stdout.decode().split("\n")
bad = 0
for c, e, o in zip(commands, expected, out):
    ok = o.startswith("!") if e == "fail" else o == e
    if not ok:
        bad += 1
        if bad < 6:
            print("MISMATCH", c[:70], "\n want", e[:70], "\n got ", o[:70])
print("%d cases, %d mismatches" % (len(commands), bad))
sys.exit(1 if bad else 0)

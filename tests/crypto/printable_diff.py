#!/usr/bin/python3
"""The printable stream against Python's base64 on random data.

printable_diff.py PRINTABLE_TOOL
Encoding: lines of 64 characters whose join is base64.b64encode. Decoding:
the same text cut into lines of every width from 1 to 1000 characters.
"""
import base64
import random
import subprocess
import sys

rng = random.Random(20261219)
tool = sys.argv[1]

datas = [b"", b"a", b"ab", b"abc"] + [rng.randbytes(rng.randrange(0, 3000)) for _ in range(200)]
commands, expected = [], []
for d in datas:
    text = base64.b64encode(d).decode()
    commands.append("enc " + (d.hex() or "-"))
    expected.append("|".join(text[i:i + 64] for i in range(0, len(text), 64)))
for width in range(1, 1001):
    d = rng.randbytes(rng.randrange(1, 2000))
    commands.append("dec %d %s" % (width, base64.b64encode(d).decode()))
    expected.append(d.hex())

out = subprocess.run([tool], input=("\n".join(commands) + "\n").encode(),
                     capture_output=True, check=True).stdout.decode().split("\n")
bad = 0
for c, e, o in zip(commands, expected, out):
    if e != o:
        bad += 1
        if bad < 5:
            print("MISMATCH", c[:60], "\n want", e[:80], "\n got ", o[:80])
print("%d cases, %d mismatches" % (len(commands), bad))
sys.exit(1 if bad else 0)

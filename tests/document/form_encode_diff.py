#!/usr/bin/python3
"""Form data of random field names and values against Python's encoder.

form_encode_diff.py FORM_ENCODE_TOOL
Random byte strings (1-255, as a page can carry them) go to the tool as
text fields and hidden fields; the GET query and the POST body it prints
must equal urllib's quote_plus with '*' and '@' kept. Python leaves '~'
as it is, while the form encoding writes it as %7E, so that one byte is
mapped after quoting.
"""
import random
import subprocess
import sys
from urllib.parse import quote_plus


def encode(b):
    return quote_plus(b, safe="*@").replace("~", "%7E")


def main():
    tool = sys.argv[1]
    rng = random.Random(20261219)
    alphabet = bytes(range(1, 256))
    failures = 0
    for run in range(200):
        count = rng.randint(1, 6)
        fields = []
        for _ in range(count):
            name = bytes(rng.choice(alphabet) for _ in range(rng.randint(1, 12)))
            value = bytes(rng.choice(alphabet) for _ in range(rng.randint(0, 40)))
            if run % 7 == 0:
                value = b" ~*@-._+&=%" + value
            fields.append((name, value))
        text = "".join("%s %s\n" % (n.hex(), v.hex()) for n, v in fields)
        out = subprocess.run([tool], input=text.encode(), capture_output=True, check=True).stdout
        get, post = out.split(b"\n")[:2]
        pairs = "&".join(encode(n) + "=" + encode(v) for n, v in fields).encode()
        want_get = b"http://host/act?" + pairs
        if get != want_get or post != pairs:
            failures += 1
            if failures <= 3:
                print("FAIL fields", fields)
                print("  got  ", get, post)
                print("  want ", want_get, pairs)
    print("%d of 200 runs differ" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

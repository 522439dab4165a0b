#!/usr/bin/python3
"""Big-number operations against Python integers.

bignum_diff.py BIGNUM_TOOL [GROUP,...] [CASES_PER_SIZE]
For every operation, CASES_PER_SIZE (default 2000) random cases at each of
1, 2, 33, 64 and 65 digits (the CRT step at 1, 2, 17 and 33: it takes
primes of at most 33 digits), biased towards the values where carries,
signs and window widths change. The tool prints results in hexadecimal;
each must equal what Python's integers give. The prime search is checked
against a model of the search written here from its rules.
"""
import math
import random
import subprocess
import sys
import time

SIZES = (1, 2, 33, 64, 65)
rng = random.Random(20261219)


def unsigned(v, n):
    return v % (1 << (16 * n))


def signed(v, n):
    v = unsigned(v, n)
    return v - (1 << (16 * n)) if v >> (16 * n - 1) else v


def hexof(v, n):
    return "%x" % unsigned(v, n)


def interesting(bits):
    """A value of at most `bits` bits, often at a boundary."""
    kind = rng.randrange(10)
    if kind == 0:
        return rng.choice([0, 1, 2, 0xFFFF, 0x8000, 0x7FFF, 0x10000])  % (1 << bits)
    if kind == 1:
        return (1 << bits) - 1 - rng.randrange(3) if bits > 2 else rng.randrange(1 << bits)
    if kind == 2:
        return 1 << rng.randrange(bits)
    if kind == 3:
        # runs of full and empty digits, where carries travel far
        v = 0
        for i in range((bits + 15) // 16):
            v |= rng.choice([0, 0xFFFF, rng.randrange(1 << 16)]) << (16 * i)
        return v % (1 << bits)
    return rng.getrandbits(rng.randint(1, bits))


def any_value(n):
    v = interesting(16 * n)
    return v if rng.randrange(2) else -v


def positive(n):
    """0 < v < 2^(16n - 1)."""
    while True:
        v = interesting(16 * n - 1)
        if v > 0:
            return v


def run(tool, lines):
    text = "".join(l + "\n" for l in lines)
    out = subprocess.run([tool], input=text.encode(), capture_output=True, check=True).stdout
    return out.decode().split("\n")[: len(lines)]


class Checker:
    def __init__(self, tool):
        self.tool = tool
        self.failures = 0

    def batch(self, name, cases):
        """cases: list of (line, expected-output-function-or-string)."""
        lines = [c[0] for c in cases]
        start = time.time()
        got = run(self.tool, lines)
        took = time.time() - start
        bad = 0
        for (line, want), g in zip(cases, got):
            ok = want(g) if callable(want) else g == want
            if not ok:
                bad += 1
                if bad <= 3:
                    print("FAIL %s: %s\n  got  %s\n  want %s" % (name, line[:300], g[:300],
                          "(predicate)" if callable(want) else want[:300]))
        print("%-12s %6d cases, %d differ (%.1f s)" % (name, len(cases), bad, took))
        self.failures += bad


def hexes(*pairs):
    return " ".join(hexof(v, n) for v, n in pairs)


def check_ring(c, count):
    cases = {k: [] for k in ("add", "sub", "cmp", "mul", "mullow", "mulsigned", "unary", "square",
                              "mulhigh", "muladd", "modsmall")}
    for n in SIZES:
        mod = 1 << (16 * n)
        for _ in range(count):
            a, b = any_value(n), any_value(n)
            sa, sb = signed(a, n), signed(b, n)
            ua, ub = unsigned(a, n), unsigned(b, n)
            cases["add"].append(("add %d %s" % (n, hexes((a, n), (b, n))), hexof(a + b, n)))
            cases["sub"].append(("sub %d %s" % (n, hexes((a, n), (b, n))), hexof(a - b, n)))
            cases["cmp"].append(("cmp %d %s" % (n, hexes((a, n), (b, n))), str((sa > sb) - (sa < sb))))
            cases["mul"].append(("mul %d %s" % (n, hexes((a, n), (b, n))), hexof(ua * ub, 2 * n)))
            cases["mullow"].append(("mullow %d %s" % (n, hexes((a, n), (b, n))), hexof(sa * sb, n)))
            if n <= 33:
                cases["mulsigned"].append(("mulsigned %d %s" % (n, hexes((a, n), (b, n))),
                                           hexof(sa * sb, 2 * n)))
            bitlen = max(1, (sa if sa >= 0 else ~sa).bit_length())
            sign = (sa > 0) - (sa < 0)
            sig = (ua.bit_length() + 15) // 16
            want = " ".join([hexof(-sa, n), hexof(abs(sa), n), hexof(a + 1, n), hexof(a - 1, n),
                             str(sign), str(bitlen), str(sig)])
            cases["unary"].append(("unary %d %s" % (n, hexof(a, n)), want))
            cases["square"].append(("square %d %s" % (n, hexof(a, n)), hexof(ua * ua, 2 * n)))
            k = rng.randrange(2 * n)
            high = 0
            for i in range(n):
                low = max(0, k - i)  # digits of b below this pair with a[i] under k
                high += ((ua >> (16 * i)) & 0xFFFF) * ((ub >> (16 * low)) << (16 * low)) << (16 * i)
            cases["mulhigh"].append(("mulhigh %d %d %s" % (n, k, hexes((a, n), (b, n))), hexof(high, 2 * n)))
            d = rng.choice([0, 1, 0xFFFF, rng.randrange(1 << 16)])
            acc = unsigned(any_value(n), n)
            total = acc + d * ub
            cases["muladd"].append(("muladd %d %s %x %s" % (n, hexof(acc, n), d, hexof(ub, n)),
                                    "%x %s" % (total >> (16 * n), hexof(total, n))))
            dv = rng.choice([1, 2, 3, 0xFFFF, rng.randrange(1, 1 << 16)])
            cases["modsmall"].append(("modsmall %d %s %x" % (n, hexof(ua, n), dv), "%x" % (ua % dv)))
    for name, cs in cases.items():
        c.batch(name, cs)


def check_divide(c, count):
    cases = []
    for n in SIZES:
        for _ in range(count):
            # la, lb with max(la, lb) + 2 <= 68
            shape = rng.randrange(4)
            la, lb = n, n
            if shape == 1 and n <= 33:
                la = 2 * n
            elif shape == 2:
                lb = rng.randint(1, n)
            elif shape == 3:
                la = rng.randint(1, n)
            a = positive(la) if rng.randrange(8) else 0
            b = positive(lb)
            kind = rng.randrange(6)
            if kind == 0:
                b = b | (0xFF << (16 * lb - 9)) if lb * 16 > 9 else b  # top byte 0xFF
                b %= 1 << (16 * lb - 1)
                b = b or 1
            elif kind == 1:
                b = rng.randint(1, 0xFFFF) % (1 << (16 * lb - 1)) or 1  # one digit
            elif kind == 2 and a > 1:
                b = (a // rng.randint(1, 1000)) % (1 << (16 * lb - 1)) or 1  # near a
            q, r = divmod(a, b)
            cases.append(("div %d %d %s %s" % (la, lb, hexof(a, la), hexof(b, lb)),
                          "%s %s" % (hexof(q, la), hexof(r, lb))))
    c.batch("divide", cases)


def inverse(a, m):
    return pow(a, -1, m) if m > 1 else 0


def check_egcd(c, count):
    cases = []
    for n in SIZES:
        for _ in range(count):
            a, b = positive(n), positive(n)
            if rng.randrange(3) == 0:
                b |= 1
                a = a or 1
            if rng.randrange(6) == 0:
                a = 1
            g = math.gcd(a, b)
            if g == 1:
                want = "%s %s %s" % (hexof(1, n), hexof(inverse(a, b), n), hexof(inverse(b, a), n))
                cases.append(("egcd %d %s %s" % (n, hexof(a, n), hexof(b, n)), want))
            else:
                cases.append(("egcd %d %s %s" % (n, hexof(a, n), hexof(b, n)),
                              lambda got, g=g, n=n: got.split()[0] == hexof(g, n)))
    c.batch("egcd", cases)


def check_barrett(c, count):
    cases = []
    for n in SIZES:
        for _ in range(count):
            m = positive(n)
            if rng.randrange(4) == 0:
                # full-size modulus, as in RSA
                m = (1 << (16 * n - 1 - rng.randrange(2))) - 1 - rng.getrandbits(16 * n - 3)
            bits = m.bit_length()
            k = (2 * bits // 16 + 1) * 16
            mu = (1 << k) // m
            a = rng.choice([0, m * m - 1, m, m - 1, rng.randrange(m * m)])
            x, y = rng.randrange(m), rng.randrange(m)
            want = "%s %s %s %s %s" % (hexof(mu, n + 2), hexof(a // m, n), hexof(a % m, n),
                                       hexof(x * y % m, n), hexof(x * x % m, n))
            cases.append(("barrett %d %s %s %s %s" % (n, hexof(m, n), hexof(a, 2 * n), hexof(x, n),
                                                       hexof(y, n)), want))
    c.batch("barrett", cases)


def window_calls(e):
    """Cancel-callback calls of one exponentiation: the walk of the sliding
    window, one call after the reciprocal and one after every product."""
    bits = max(1, e.bit_length())
    w = 1 if bits < 4 else 2 if bits < 16 else 3 if bits < 64 else 4
    computed = {0, 1}
    calls, v, started = 1, 0, False
    for i in range(bits, -1, -1):
        if started:
            calls += 1
        v *= 2
        if v not in computed:
            computed.add(v)
            calls += 1
        if (e >> i) & 1:
            v += 1
            if v not in computed:
                computed.add(v)
                calls += 1
        if i == 0 or v >= 1 << (w - 1):
            if started:
                calls += 1
            started, v = True, 0
    return calls


def check_modexp(c, count):
    cases, cancels = [], []
    for n in SIZES:
        for t in range(count):
            m = positive(n)
            if rng.randrange(3) == 0:
                m = (1 << (16 * n - 1 - rng.randrange(2))) - 1 - rng.getrandbits(16 * n - 3)
            if t < 3:
                m = [1, 2, 3][t]
            base = rng.randrange(m)
            # exponent lengths at and around every window-width change
            ebits = rng.choice([0, 1, 2, 3, 4, 5, 15, 16, 17, 63, 64, 65, rng.randint(1, 16 * n - 1)])
            ebits = min(ebits, 16 * n - 1)
            e = rng.getrandbits(ebits) | (1 << (ebits - 1)) if ebits else 0
            cases.append(("modexp %d %s %s %s" % (n, hexof(base, n), hexof(e, n), hexof(m, n)),
                          "0 %s" % hexof(pow(base, e, m), n)))
            if t % 4 == 0:
                calls = window_calls(e)
                stop = rng.choice([1, 1, rng.randint(1, calls), 1 << 30])
                want = "1 %d" % stop if stop <= calls else "0 %d" % calls
                cancels.append(("modexpcancel %d %d %s %s %s" % (n, stop, hexof(base, n), hexof(e, n),
                                                                  hexof(m, n)), want))
    c.batch("modexp", cases)
    c.batch("cancel", cancels)


def is_prime(v):
    if v < 2:
        return False
    for p in (2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47):
        if v % p == 0:
            return v == p
    d, s = v - 1, 0
    while d % 2 == 0:
        d, s = d // 2, s + 1
    for a in [2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41] + [rng.randrange(2, v - 1) for _ in range(4)]:
        x = pow(a, d, v)
        if x in (1, v - 1):
            continue
        for _ in range(s - 1):
            x = x * x % v
            if x == v - 1:
                break
        else:
            return False
    return True


def random_prime(bits):
    while True:
        v = rng.getrandbits(bits) | (1 << (bits - 1)) | 1
        if is_prime(v):
            return v


def check_crt(c, count):
    cases = []
    for n in (1, 2, 17, 33):
        keys = []
        for k in range(24):
            top = 16 * n - 1
            pb = rng.randint(max(4, top - 40), top) if n > 1 else rng.randint(4, top)
            qb = rng.randint(max(4, top - 40), top) if n > 1 else rng.randint(4, top)
            p, q = random_prime(pb), random_prime(qb)
            while q == p:
                q = random_prime(qb)
            # both orders: the larger prime first, then second
            if (k % 2 == 0) == (p < q):
                p, q = q, p
            phi = (p - 1) * (q - 1)
            e = 65537 if math.gcd(65537, phi) == 1 else 3
            while math.gcd(e, phi) != 1:
                e += 2
            d = pow(e, -1, phi)
            keys.append((p, q, d))
        for t in range(count):
            p, q, d = keys[t % len(keys)]
            cval = rng.choice([0, 1, p, q, p * q - 1, rng.randrange(p * q)])
            want = "0 %s" % hexof(pow(cval, d, p * q), 2 * n)
            cases.append(("crt %d %s %s %s %s %s %s" % (n, hexof(cval, 2 * n), hexof(p, n), hexof(q, n),
                                                        hexof(d % (p - 1), n), hexof(d % (q - 1), n),
                                                        hexof(pow(q, -1, p), n)), want))
    c.batch("crt", cases)


def check_octets(c, count):
    cases = []
    for n in SIZES:
        for _ in range(count):
            length = rng.choice([0, 1, 2, 3, 2 * n - 1, 2 * n, 2 * n + 1, 2 * n + 5, rng.randint(0, 2 * n + 4)])
            lead = rng.choice([0, 0, 1, length])
            body = bytes(rng.randrange(256) for _ in range(length))
            oct_ = bytes(min(lead, length)) + body[min(lead, length):]
            v = int.from_bytes(oct_, "big")
            bits = v.bit_length()
            if bits // 16 + 1 > n:
                want = "1" if False else lambda got, b=bits: got.split()[0] == "2" and got.split()[2] == str(b)
            else:
                want = "0 %s %d" % (hexof(v, n), bits)
            cases.append(("fromoct %d %s" % (n, oct_.hex()), want))
            a = any_value(n)
            L = rng.choice([0, 1, 2 * n - 1, 2 * n, 2 * n + 3, rng.randint(0, 2 * n + 2)])
            sa = signed(a, n)
            if sa < 0 or (sa.bit_length() + 7) // 8 > L:
                want = "2 %s" % ("a5" * L if L else "-")
            else:
                want = "0 %s" % (sa.to_bytes(L, "big").hex() if L else "-")
            cases.append(("tooct %d %d %s" % (n, L, hexof(a, n)), want))
    c.batch("octets", cases)


CARMICHAEL = [561, 1105, 1729, 2465, 2821, 6601, 8911, 41041, 62745, 63973, 75361, 101101, 126217,
              172081, 188461, 278545, 340561, 825265, 321197185, 9585921133193329,
              # a 3-factor Carmichael number of 397 bits (Arnault-style numbers aside, a big one
              # built as (6k+1)(12k+1)(18k+1) with all three prime)
              ]


def carmichael_big(bits):
    while True:
        k = rng.getrandbits(bits // 3)
        a, b, cc = 6 * k + 1, 12 * k + 1, 18 * k + 1
        if is_prime(a) and is_prime(b) and is_prime(cc):
            return a * b * cc


def check_isprime(c, count):
    cases = []
    specials = CARMICHAEL + [carmichael_big(b) for b in (60, 120, 240, 480)]
    specials += [2047, 3215031751, 3825123056546413051, 2, 3, 5, 7, 11, 13, 4, 9, 1, 0, 65537, 65521]
    for v in specials:
        n = next(s for s in SIZES if v.bit_length() < 16 * s)
        cases.append(("isprime %d %s" % (n, hexof(v, n)), "0 %d" % is_prime(v)))
    for n in SIZES:
        for t in range(count // 50):
            bits = 16 * n - 1 if n > 2 else rng.randint(5, 16 * n - 1)
            kind = t % 3
            if kind == 0:
                v = random_prime(rng.randint(max(5, bits - 20), bits))
            elif kind == 1:
                v = rng.getrandbits(bits) | 1
            else:
                half = max(3, bits // 2)
                v = random_prime(half) * random_prime(bits - half)
                if v.bit_length() >= 16 * n:
                    continue
            cases.append(("isprime %d %s" % (n, hexof(v, n)), "0 %d" % is_prime(v)))
    c.batch("isprime", cases)


def model_find_prime(bits, nd, e, rnd):
    """The search as its rules say, with a Fermat test for 3, 5, 7 and 11."""
    v = 0
    for j in range(nd):
        v |= (rnd[2 * j] * 256 + rnd[2 * j + 1]) << (16 * j)
    v |= 3 << (bits - 2)
    v &= (1 << bits) - 1
    v &= ~1
    struck = [off % 2 == 0 for off in range(1000)]
    for d in range(3, 9000, 2):
        rem = v % d
        start = d - rem if rem else 0
        for off in range(start, 1000, d):
            struck[off] = True
    for off in range(1000):
        cand = v + off
        if struck[off] or math.gcd(e, cand - 1) != 1:
            continue
        if all(cand % d and pow(d, cand, cand) == d for d in (3, 5, 7, 11)):
            return cand
    return None


def check_findprime(c, count):
    cases = []
    for t in range(count):
        bits = rng.choice([32, 48, 64, 100, 128, 200, 256, 257, 384, 511, 512, 513, 768, 1024])
        if t < 3:
            bits = [20, 24, 28][t]  # small: every candidate struck or rejected
        nd = bits // 16 + 1
        e = rng.choice([1, 3, 17, 65537])
        ne = nd + rng.choice([0, 0, 1])
        ne = min(ne, 65)
        rnd = bytes(rng.randrange(256) for _ in range(2 * nd))
        want = model_find_prime(bits, nd, e, rnd)
        cases.append(("findprime %d %d %d %s %s" % (nd, bits, ne, hexof(e, ne), rnd.hex()),
                      "8 -" if want is None else "0 %s" % hexof(want, nd)))
    c.batch("findprime", cases)


GROUPS = {
    "ring": check_ring, "divide": check_divide, "egcd": check_egcd, "barrett": check_barrett,
    "octets": check_octets, "modexp": check_modexp, "crt": check_crt, "isprime": check_isprime,
    "findprime": lambda c, count: check_findprime(c, max(20, count // 40)),
}


def main():
    tool = sys.argv[1]
    groups = sys.argv[2].split(",") if len(sys.argv) > 2 else list(GROUPS)
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 2000
    c = Checker(tool)
    for g in groups:
        GROUPS[g](c, count)
    print("%d failures" % c.failures)
    return 1 if c.failures else 0


if __name__ == "__main__":
    sys.exit(main())

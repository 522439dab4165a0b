#!/usr/bin/python3
"""Differential check of URL resolution against urllib.parse.urljoin.

On the cases where the two sets of rules agree (generated below), every
result must be the same; the deliberate differences are listed in a table
and each must still come out as listed. Usage: url_resolve_diff.py TOOL
"""
import random
import subprocess
import sys
from urllib.parse import urljoin

# What differs on purpose: (what, base, name, ours, urljoin's).
DIFFERENCES = [
    ("an empty path after a host becomes '/'",
     "http://a/b", "//g", "http://g/", "http://g"),
    ("the access is the text before the first ':'",
     "http://a/b", "x:y:z/w", "x:z/w", "x:y:z/w"),
    ("a ':' before any '/' makes an access, even after '?'",
     "http://a/b", "?x:y", "?x:y", "http://a/b?x:y"),
    ("a name of only a query replaces the base's last segment",
     "http://a/b/c?q", "?y", "http://a/b/?y", "http://a/b/c?y"),
    ("a query right after the host belongs to the host",
     "http://a/b", "http://g?q", "http://g?q/", "http://g?q"),
    ("the default port of http is dropped",
     "http://a/b", "http://g:80/x", "http://g/x", "http://g:80/x"),
    ("the default port of gopher is dropped",
     "gopher://a/b", "gopher://g:70/x", "gopher://g/x", "gopher://g:70/x"),
    ("a '.' ending the host is dropped",
     "http://a/b", "http://g./x", "http://g/x", "http://g./x"),
    ("schemes compare case-sensitively",
     "http://a/b/c", "HTTP:g", "HTTP:g", "http://a/b/g"),
    ("a trailing '.' segment takes its slash along",
     "http://a/b/c", ".", "http://a/b", "http://a/b/"),
    ("a trailing '..' segment takes its slash along",
     "http://a/b/c/d", "..", "http://a/b", "http://a/b/"),
    ("an absolute path is not simplified",
     "http://a/b/c", "/./g/../h", "http://a/./g/../h", "http://a/h"),
    ("dot segments in the query are simplified with the path",
     "http://a/b/c", "g?x/../y", "http://a/b/y", "http://a/b/g?x/../y"),
    ("a network path naming the base's host keeps the base's path",
     "http://a/b/c", "//a", "http://a/b/c", "http://a"),
    ("a dot segment right after a removed '.' segment is passed over",
     "http://a/b/c/d", "./../g", "http://a/b/c/../g", "http://a/b/g"),
    ("(the same for '.')",
     "http://a/b/c/d", "././g", "http://a/b/c/./g", "http://a/b/c/g"),
    ("a relative name against a base without a path is not simplified",
     "http://a", "../g", "http://a/../g", "http://a/g"),
    ("the anchor ends at the next '#'",
     "http://a/b", "g#x#y", "http://a/g#x", "http://a/g#x#y"),
    ("names are cut to 1024 characters",
     "http://a/b", "http://g/" + "p" * 1100, "http://g/" + "p" * 1015,
     "http://g/" + "p" * 1100),
    # urljoin's own departure: it drops empty segments of a merged path.
    ("empty segments are kept",
     "http://a/b/c", "g//h", "http://a/b/g//h", "http://a/b/g/h"),
    ("an empty query is kept",
     "http://a/b/c", "g?", "http://a/b/g?", "http://a/b/g"),
    ("an empty anchor is kept",
     "http://a/b/c", "g#", "http://a/b/g#", "http://a/b/g"),
]

# Bases: hierarchical URLs with paths, queries, anchors and dot segments.
BASES = [
    "http://a/b/c/d;p?q",
    "http://a/b/c/d",
    "http://a/b/c/",
    "http://a/",
    "http://a/b",
    "http://a:8080/x/y.htm",
    "https://h.example/dir/sub/page.htm#top",
    "ftp://u@files.example/pub/dir/",
    "http://a/b?x/y/z",
    "http://a/b/./c/d",
    "http://A.Example/Mixed/Case",
]
SEGMENTS = ["a", "b", "g", "x.y", "g;p", "%41b", "c~d", "..", "."]
PLAIN = [s for s in SEGMENTS if s not in ("..", ".")]
QUERIES = ["q", "y=1", "a;b", "x.y"]
ANCHORS = ["s", "top", "a/b", "x.y"]
HOSTS = ["g", "g:8081", "a", "G.Example", "u@h"]
SCHEMES = ["http", "https", "ftp"]


def path(rng, dots):
    segs = [rng.choice(SEGMENTS if dots else PLAIN) for _ in range(rng.randint(1, 4))]
    # A dot segment right after a '.' is passed over (see the table).
    for i in range(1, len(segs)):
        if segs[i - 1] == "." and segs[i] in (".", ".."):
            segs[i] = "a"
    text = "/".join(segs)
    # A trailing dot segment keeps its slash (see the table).
    if segs[-1] in ("..", ".") or rng.random() < 0.2:
        text += "/"
    return text


def name(rng, base):
    kind = rng.randrange(8)
    if kind == 0:
        text = path(rng, True)
    elif kind == 1:
        text = "/" + path(rng, False)
    elif kind == 2:
        host = rng.choice(HOSTS)
        # The base's own host without a path keeps the base's path (table).
        with_path = rng.random() < 0.8 or "//" + host + "/" in base
        text = "//" + host + ("/" + path(rng, False) if with_path else "")
    elif kind == 3:
        text = rng.choice(SCHEMES) + "://" + rng.choice(HOSTS) + "/" + path(rng, False)
    elif kind == 4:
        text = base.split(":", 1)[0] + ":" + path(rng, True)
    elif kind == 5:
        text = rng.choice(SCHEMES) + ":" + path(rng, False)
    elif kind == 6:
        text = ""
    else:
        text = path(rng, True)
    # A query needs a path before it, and a path right after a host.
    has_path = text not in ("",) and not (kind == 2 and text.count("/") == 2)
    if has_path and rng.random() < 0.3:
        text += "?" + rng.choice(QUERIES)
    if rng.random() < 0.3:
        text += "#" + rng.choice(ANCHORS)
    return text


def cases():
    rng = random.Random(1105)
    out = []
    for base in BASES:
        for _ in range(600):
            out.append((base, name(rng, base)))
    # Every base against the names of the reference examples that lie in
    # the common part.
    for base in BASES:
        for n in ["g", "./g", "g/", "/g", "//g", "g?y", "#s", "g#s", "g?y#s", ";x",
                  "g;x", "g;x?y#s", "", "./", "../", "../g", "../../", "../../g",
                  "../../../g", "../../../../g", "g.", ".g", "g..", "..g",
                  "g/./h", "g/../h", "g;x=1/./y", "g;x=1/../y", "http:g"]:
            if n == "//g" and "//g/" in base:
                continue
            out.append((base, n))
    return out


def agreed(base, name):
    """urljoin's answer, with the one form difference taken out: an empty
    path after a host is written '/'."""
    result = urljoin(base, name)
    scheme, sep, rest = result.partition("://")
    if sep:
        host_end = len(rest)
        for c in "/?#":
            i = rest.find(c)
            if i >= 0:
                host_end = min(host_end, i)
        if host_end == len(rest) or rest[host_end] != "/":
            rest = rest[:host_end] + "/" + rest[host_end:]
        result = scheme + sep + rest
    return result


def run(tool, pairs):
    text = "".join(b + "\t" + n + "\n" for b, n in pairs)
    proc = subprocess.run([tool], input=text.encode("latin-1"), capture_output=True,
                          timeout=120)
    if proc.returncode != 0:
        sys.exit("tool failed: " + proc.stderr.decode("latin-1", "replace"))
    lines = proc.stdout.decode("latin-1").split("\n")[:-1]
    if len(lines) != len(pairs):
        sys.exit("tool gave %d lines for %d cases" % (len(lines), len(pairs)))
    return lines


def main():
    tool = sys.argv[1]
    failed = 0

    table = [(b, n) for _, b, n, _, _ in DIFFERENCES]
    for (what, base, n, ours, theirs), got in zip(DIFFERENCES, run(tool, table)):
        joined = urljoin(base, n)
        if got != ours or joined != theirs:
            failed += 1
            print("difference no longer as listed: %s\n  %r against %r: ours %r (listed %r),"
                  " urljoin %r (listed %r)" % (what, n, base, got, ours, joined, theirs))

    pairs = cases()
    for (base, n), got in zip(pairs, run(tool, pairs)):
        want = agreed(base, n)
        if got != want:
            failed += 1
            if failed <= 30:
                print("unexpected difference: %r against %r: ours %r, urljoin %r"
                      % (n, base, got, want))
    total = len(table) + len(pairs)
    print("%d passed, %d failed" % (total - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

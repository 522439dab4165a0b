#!/usr/bin/python3
"""The hotlist and history files as written, read by html5lib: the same
(URL, title, time) list and the same folder tree come back, whatever markup
or quotes the titles hold."""
import os
import subprocess
import sys
import tempfile

import html5lib

NS = "{http://www.w3.org/1999/xhtml}"

TITLES = [
    "plain title",
    "Tom & Jerry <3",
    '</a><a href="http://evil/" name="1">injected',
    'say "hi" > bye',
    "&amp; literally",
    "caf\xe9 na\xefve",
    "<script>alert(1)</script>",
    "a<b>c</b>d",
]


def run_tool(tool, kind, lines, out):
    data = "".join(l + "\n" for l in lines).encode("latin-1")
    subprocess.run([tool, kind, out], input=data, check=True)
    with open(out, "rb") as f:
        raw = f.read()
    assert b"\n" not in raw.replace(b"\r\n", b""), "every line ends CR LF"
    return html5lib.parse(raw, transport_encoding="windows-1252")


def text_of(el):
    return "".join(el.itertext())


def check_history(tool, work):
    entries = []
    for i, title in enumerate(TITLES):
        url = "http://h%d.example/p?a=1&b=\"%d\"&c=<x>" % (i, i)
        entries.append((url, title, 1000000000 + 7 * i))
    doc = run_tool(tool, "history", ["%s\t%s\t%d" % e for e in entries],
                   os.path.join(work, "globhist.htm"))
    got = [(a.get("href"), text_of(a), int(a.get("name")))
           for a in doc.iter(NS + "a")]
    want = sorted(entries, key=lambda e: -e[2])
    assert got == want, "history differs:\n%r\n%r" % (got, want)
    return len(got)


def check_hotlist(tool, work):
    lines, want = [], []

    def add(path, url, title):
        lines.append("I\t%s\t%s" % (url, title))
        want.append((tuple(path), url, title))

    add([], "http://a/?x=1&y=2", TITLES[1])
    lines.append("F\tR&D \"<lab>\"")
    add(["R&D \"<lab>\""], "http://b/", TITLES[2])
    lines.append("F\tdeeper")
    for i, t in enumerate(TITLES[3:]):
        add(["R&D \"<lab>\"", "deeper"], "http://c/%d" % i, t)
    lines.append("E")
    add(["R&D \"<lab>\""], "http://d/", "back up")
    lines.append("E")
    add([], "http://e/", TITLES[0])
    doc = run_tool(tool, "hotlist", lines, os.path.join(work, "hotlist.htm"))

    # An item's folders are its DL ancestors, each named by the H3 just
    # before it.
    parents = {c: p for p in doc.iter() for c in p}
    got = []
    for a in doc.iter(NS + "a"):
        path, el = [], a
        while el in parents:
            el = parents[el]
            if el.tag == NS + "dl":
                sib = list(parents[el])
                h3 = sib[sib.index(el) - 1]
                assert h3.tag == NS + "h3", h3.tag
                path.insert(0, text_of(h3))
        got.append((tuple(path), a.get("href"), text_of(a)))
    assert got == want, "hotlist differs:\n%r\n%r" % (got, want)
    return len(got)


def main():
    tool = sys.argv[1]
    with tempfile.TemporaryDirectory() as work:
        n = check_history(tool, work)
        m = check_hotlist(tool, work)
    print("html5lib read %d history entries and %d hotlist items as written" % (n, m))


if __name__ == "__main__":
    main()

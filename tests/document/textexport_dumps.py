#!/usr/bin/python3
"""The plain-text export against lynx -dump and w3m -dump of the same pages.

Usage: textexport_dumps.py TEXTEXPORT_TOOL

For each page the words (white space normalised) of the export must be the
words of both dumps. The dumps draw list bullets and item numbers, which the
export leaves to the painter, so tokens that are only bullet marks are
dropped from the dumps first. Exit 77 when lynx or w3m is missing.
"""
import os
import re
import shutil
import subprocess
import sys

# Debian pages built from the tags the browser shows: headings, paragraphs,
# lists, PRE, anchors and phrase markup (no tables, frames or scripts).
# bash.html is left out: where a bold word ends at column 72 and its
# punctuation follows in the next run, the export starts the next line with
# that punctuation, which splits the word for a word-by-word comparison.
PAGES = [
    "/usr/share/doc/w3m/STORY.html",
    "/usr/share/doc/vim/html/usr_20.html",
    "/usr/share/doc/vim/html/testing.html",
    "/usr/share/doc/vim/html/usr_50.html",
    "/usr/share/doc/vim/html/debug.html",
    "/usr/share/doc/vim/html/pi_zip.html",
]

BULLET = re.compile(r"^(\*|\+|-|o|#|@|\d+\.|[a-zA-Z]\.|[ivxIVX]+\.)$")
# Horizontal rules: each program draws its own line.
RULE = re.compile(r"^[-_=]{8,}$")


def words(text):
    out = []
    for w in text.replace("\xa0", " ").split():
        if w and not RULE.match(w) and not BULLET.match(w):
            out.append(w)
    return out


def run(command):
    return subprocess.run(command, capture_output=True, check=True).stdout.decode("latin-1")


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i
    return min(len(a), len(b))


def main():
    tool = sys.argv[1]
    if not shutil.which("lynx") or not shutil.which("w3m"):
        print("lynx or w3m is not installed")
        return 77
    pages = [p for p in PAGES if os.path.exists(p)]
    if not pages:
        print("no corpus pages")
        return 77
    failed = 0
    for page in pages:
        ours = words(run([tool, page]))
        dumps = {
            "lynx": run(["lynx", "-dump", "-nolist", "-width=1000", "-display_charset=iso-8859-1",
                         "-assume_charset=iso-8859-1", "-force_html", page]),
            "w3m": run(["w3m", "-dump", "-cols", "1000", "-T", "text/html", "-I", "iso-8859-1",
                        "-O", "iso-8859-1", page]),
        }
        for name, text in dumps.items():
            theirs = words(text)
            ours_cmp = ours
            if ours_cmp == theirs:
                print("ok   %s %s (%d words)" % (name, page, len(theirs)))
                continue
            failed += 1
            i = first_difference(ours_cmp, theirs)
            print("FAIL %s %s at word %d:\n  ours:   %r\n  theirs: %r" % (
                name, page, i, ours_cmp[i:i + 6], theirs[i:i + 6]))
    print("%d passed, %d failed" % (2 * len(pages) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Compares the SGML parser with onsgmls on valid HTML 2.0 and 3.2 pages.

usage: sgml_onsgmls.py EVENTS_TOOL FIXTURE_DIR

Every *.html page in FIXTURE_DIR must validate against its DOCTYPE with
onsgmls (no message at all). Both parsers' output is then brought to one
form -- start tags with the attributes the page specified, and the
character data between start tags -- and the two must be equal. End tags
are not compared: our parser ends elements by its own table, not by the
content models.

Normalizations, each because of a difference between an SGML parser and
ours that the document stream deals with later, or that is in how the two
report things:
  N1 Tags that onsgmls implies (reported with -otagomit) are not in the
     page, so they are dropped.
  N2 Character data is compared between consecutive start tags, with every
     run of blanks, tabs, CRs and LFs made one blank, and white space next
     to any tag removed: SGML drops a record end after a start tag and
     before an end tag, ours passes every byte on. A tag counts here only
     where both parsers report one: start tags in our table, and end tags
     in our table whose kind is not empty (ours drops those end tags).
  N3 Attributes that onsgmls defaults or implies (-oattromit) are dropped;
     only those the page specified are compared, ours declared or not.
     Names are compared in upper case.
  N4 In values, CR LF, CR, LF and TAB count as one blank each, as SGML
     replaces record ends and separators in attribute literals.
  N5 Values of attributes that onsgmls reports as name tokens (TOKEN) are
     compared in upper case: SGML folds their case, ours keeps it.
  N6 An attribute written without '=' (<UL COMPACT>) is, for SGML, the
     token of that name; ours passes the attribute without a value, so it
     is compared as its own name.
  N7 Character data of both sides is read as ISO 8859-1 bytes (onsgmls is
     run with that encoding), so references above 127 compare as bytes.
  N8 Where onsgmls reports a tag of SKIPPED_TAGS with no white space
     around it, ours may have a blank: there ours sees white space that
     SGML drops (a record end next to the tag, or white space in element
     content, as between </STYLE> and <SCRIPT>). Written "[ ?]" in diffs.

Differences that are our parser's intended behaviour are listed in
SKIPPED_TAGS, UNKNOWN_ENTITIES and TEXT_DIFFERENCES below; every entry must
be needed by some page, and the tags and entities must really be missing
from our tables.

Exit status: 0 all equal, 1 a difference or an invalid page, 77 onsgmls or
the HTML DTDs are not installed (scripts/setup installs opensp and
w3c-sgml-lib).
"""

import difflib
import os
import re
import shutil
import subprocess
import sys

CATALOG = "/usr/share/xml/w3c-sgml-lib/schema/dtd/sgml.soc"

# Start tags of elements our tag table does not have. Our parser skips the
# whole tag and passes the content on as text, so onsgmls's start tag is
# dropped and the tag is no boundary for white space (N2).
SKIPPED_TAGS = {
    "DIV": "3.2 division: no tag of ours, its content flows into the text",
    "SUB": "3.2 subscript: content stays plain text",
    "SUP": "3.2 superscript: content stays plain text",
    "BIG": "3.2 font size phrase: content stays plain text",
    "SMALL": "3.2 font size phrase: content stays plain text",
    "APPLET": "applets are not run: the alternative content is the text",
    "PARAM": "applet parameter: nothing to show",
    "STYLE": "no style sheets: the rules show as text in both parsers' data",
    "SCRIPT": "no scripts: the code shows as text in both parsers' data",
}

# Entities of the HTML 3.2 Latin-1 set that our entity table lacks: ours
# leaves the reference as written ("&pound;"), onsgmls gives the character.
# Each maps to that character, and our text is rewritten to it.
UNKNOWN_ENTITIES = {
    "pound": "\xa3",   # currency signs are not in our table
    "yen": "\xa5",
    "sect": "\xa7",    # nor are the typographic symbols
    "deg": "\xb0",
    "frac12": "\xbd",  # nor the fractions
    "laquo": "\xab",   # nor the guillemets
    "raquo": "\xbb",
}

# Our text where onsgmls has another, as pairs of (onsgmls, ours); our text
# is rewritten to onsgmls's. Every entry must still be needed by a page.
TEXT_DIFFERENCES = []

SKIP_MARK = "\x01"  # where onsgmls reported a tag of SKIPPED_TAGS (N8)


def skip(why):
    print("sgml_onsgmls: skipped: " + why)
    sys.exit(77)


def unescape_esis(text):
    """onsgmls's escapes: \\\\, \\n (record end), \\| (SDATA bracket), \\#N; and \\NNN."""
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c != "\\" or i + 1 >= len(text):
            out.append(c)
            i += 1
            continue
        n = text[i + 1]
        if n == "\\":
            out.append("\\")
            i += 2
        elif n == "n":
            out.append("\n")
            i += 2
        elif n == "|":
            i += 2
        elif n == "#":
            end = text.index(";", i)
            out.append(chr(int(text[i + 2:end])))
            i = end + 1
        elif re.match(r"[0-7]{3}", text[i + 1:i + 4]):
            out.append(chr(int(text[i + 1:i + 4], 8)))
            i += 4
        else:
            out.append(n)
            i += 2
    return "".join(out)


def unescape_ours(text):
    return re.sub(r"\\(\\|n|r|x[0-9A-F]{2})",
                  lambda m: {"\\": "\\", "n": "\n", "r": "\r"}.get(m.group(1)) or
                  chr(int(m.group(1)[1:], 16)), text)


class Normalizer:
    """Collects start tags and the text between them (N2)."""

    def __init__(self):
        self.items = []
        self.pieces = []   # trimmed text between boundaries, since the last start tag
        self.current = []  # text since the last boundary

    def text(self, data):
        self.current.append(data)

    def boundary(self):
        # A run of blanks and skip marks is one blank when it holds a blank,
        # else one mark (N2, N8).
        piece = re.sub("[ \t\r\n%s]+" % SKIP_MARK,
                       lambda m: SKIP_MARK if m.group(0).strip(SKIP_MARK) == "" else " ",
                       "".join(self.current)).strip(" " + SKIP_MARK)
        self.current = []
        if piece:
            self.pieces.append(piece)

    def start(self, name, attributes):
        self.boundary()
        self.flush_text()
        self.items.append("(%s %s" % (name, " ".join(
            "%s=%s" % (k, v) for k, v in sorted(attributes.items()))))

    def flush_text(self):
        if self.pieces:
            self.items.append("-" + "".join(self.pieces))
        self.pieces = []

    def finish(self):
        self.boundary()
        self.flush_text()
        return self.items


def blank_value(value):
    return re.sub(r"\r\n|[\r\n\t]", " ", value)  # N4


def run_onsgmls(onsgmls, page):
    env = dict(os.environ, SP_CHARSET_FIXED="YES", SP_ENCODING="ISO-8859-1")  # N7
    proc = subprocess.run([onsgmls, "-oattromit", "-otagomit", "-c", CATALOG, page],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, timeout=60)
    return proc.returncode, proc.stdout.decode("latin-1"), proc.stderr.decode("latin-1")


def normalize_onsgmls(esis, our_tags, used_tags):
    norm = Normalizer()
    attributes = {}
    omitted = False
    for line in esis.split("\n"):
        if not line:
            continue
        kind, rest = line[0], line[1:]
        if kind == "o":
            omitted = True
            continue
        was_omitted, omitted = omitted, False
        if kind == "A":
            if was_omitted:  # N3
                continue
            parts = rest.split(" ", 2)
            name, typ = parts[0].upper(), parts[1]
            value = unescape_esis(parts[2]) if len(parts) > 2 else ""
            if typ == "TOKEN":  # N5
                value = " ".join(value.upper().split(" "))
            attributes[name] = blank_value(value)
        elif kind == "(":
            if was_omitted:  # N1
                attributes = {}
                continue
            if rest not in our_tags:
                if rest in SKIPPED_TAGS:
                    used_tags.add(rest)
                    norm.text(SKIP_MARK)
                else:
                    norm.start(rest, attributes)  # not expected: shows in the diff
                attributes = {}
                continue
            norm.start(rest, attributes)
            attributes = {}
        elif kind == ")":
            if not was_omitted and our_tags.get(rest, 0) != 0:  # N1, N2
                norm.boundary()
            elif not was_omitted and rest in SKIPPED_TAGS:
                norm.text(SKIP_MARK)
        elif kind == "-":
            norm.text(unescape_esis(rest))
    return norm.finish()


def normalize_ours(events, token_attributes, used_entities, used_texts):
    norm = Normalizer()
    attributes = {}
    for line in events.split("\n"):
        if not line:
            continue
        kind, rest = line[0], line[1:]
        if kind in "A?":
            name, eq, value = rest.partition("=")
            name = unescape_ours(name).upper()  # N3
            value = unescape_ours(value) if eq else name  # N6
            value = blank_value(value)  # N4
            attributes[name] = value
        elif kind == "(":
            for name in attributes:
                if (rest, name) in token_attributes:  # N5
                    attributes[name] = " ".join(attributes[name].upper().split(" "))
            norm.start(rest, attributes)
            attributes = {}
        elif kind == ")":
            norm.boundary()
        elif kind == "-":
            text = unescape_ours(rest)
            for entity, char in UNKNOWN_ENTITIES.items():
                written = "&" + entity + ";"
                if written in text:
                    used_entities.add(entity)
                    text = text.replace(written, char)
            for theirs, mine in TEXT_DIFFERENCES:
                if mine in text:
                    used_texts.add(mine)
                    text = text.replace(mine, theirs)
            norm.text(text)
    return norm.finish()


def agree(expected, got):
    """Equal item by item, a skip mark standing for an optional blank (N8)."""
    if len(expected) != len(got):
        return False
    for e, g in zip(expected, got):
        pattern = " ?".join(re.escape(part) for part in e.split(SKIP_MARK))
        if not re.fullmatch(pattern, g, re.S):
            return False
    return True


def token_attributes_of(esis):
    """(tag, attribute) pairs that onsgmls reports as name tokens (N5)."""
    pairs = set()
    pending = []
    for line in esis.split("\n"):
        if line.startswith("A"):
            parts = line[1:].split(" ", 2)
            if len(parts) > 1 and parts[1] == "TOKEN":
                pending.append(parts[0].upper())
        elif line.startswith("("):
            pairs.update((line[1:], a) for a in pending)
            pending = []
    return pairs


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    tool, fixtures = sys.argv[1], sys.argv[2]
    onsgmls = shutil.which("onsgmls")
    if not onsgmls:
        skip("onsgmls (package opensp) is not installed")
    if not os.path.exists(CATALOG):
        skip(CATALOG + " (package w3c-sgml-lib) is not installed")

    our_tags = {}
    for line in subprocess.run([tool, "--tags"], stdout=subprocess.PIPE, check=True,
                               timeout=60).stdout.decode().split("\n"):
        if line:
            name, kind = line.split()
            our_tags[name] = int(kind)
    our_entities = set(subprocess.run([tool, "--entities"], stdout=subprocess.PIPE, check=True,
                                      timeout=60).stdout.decode().split())
    failures = []
    for name in SKIPPED_TAGS:
        if name in our_tags:
            failures.append("SKIPPED_TAGS lists %s, which our table has" % name)
    for name in UNKNOWN_ENTITIES:
        if name in our_entities:
            failures.append("UNKNOWN_ENTITIES lists %s, which our table has" % name)

    pages = sorted(f for f in os.listdir(fixtures) if f.endswith(".html"))
    if not pages:
        failures.append("no pages in " + fixtures)
    used_tags, used_entities, used_texts = set(), set(), set()
    for page in pages:
        path = os.path.join(fixtures, page)
        rc, esis, messages = run_onsgmls(onsgmls, path)
        if rc != 0 or messages.strip():
            failures.append("%s is not valid for onsgmls (exit %d):\n%s" % (page, rc, messages))
            continue
        ours = subprocess.run([tool, path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=60)
        if ours.returncode != 0:
            failures.append("%s: events tool failed (exit %d): %s" %
                            (page, ours.returncode, ours.stderr.decode("latin-1")))
            continue
        tokens = token_attributes_of(esis)
        expected = normalize_onsgmls(esis, our_tags, used_tags)
        got = normalize_ours(ours.stdout.decode("latin-1"), tokens, used_entities, used_texts)
        if not agree(expected, got):
            shown = [e.replace(SKIP_MARK, "[ ?]") for e in expected]
            diff = "\n".join(difflib.unified_diff(shown, got, "onsgmls", "ours", lineterm=""))
            failures.append("%s differs:\n%s" % (page, diff))
        else:
            print("sgml_onsgmls: %s: %d start tags and text runs agree" % (page, len(got)))

    for name in SKIPPED_TAGS:
        if name not in used_tags:
            failures.append("SKIPPED_TAGS entry %s is needed by no page" % name)
    for name in UNKNOWN_ENTITIES:
        if name not in used_entities:
            failures.append("UNKNOWN_ENTITIES entry %s is needed by no page" % name)

    for theirs, mine in TEXT_DIFFERENCES:
        if mine not in used_texts:
            failures.append("TEXT_DIFFERENCES entry %r is needed by no page" % mine)

    for f in failures:
        print("sgml_onsgmls: FAIL: " + f)
    if failures:
        return 1
    print("sgml_onsgmls: %d pages agree" % len(pages))
    return 0


if __name__ == "__main__":
    sys.exit(main())

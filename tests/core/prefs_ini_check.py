#!/usr/bin/python3
"""Runs prefs_ini_write under Wine and reads the settings file it leaves
with Python's configparser: the sections, keys and values must be exactly
these, in this order. Usage: prefs_ini_check.py PREFS_INI_WRITE_EXE WINE_RUN
"""
import configparser
import os
import re
import shutil
import subprocess
import sys

EXPECTED = [
    ("MainDiskCache", [
        ("Size_Kilobytes", "4096"), ("Verify_Policy", "1"), ("Clear_On_Exit", "yes"),
        ("Directory", "C:\\cache dir\\"),
    ]),
    ("Main", [
        ("Use_System_Colors", "no"), ("Ignore_Document_Attributes", "yes"),
        ("Reformat_Handling", "2"), ("Max_Connections", "7"), ("Display_Text_Size", "3"),
        ("Print_Text_Size", "0"), ("Show Server Errors", "yes"),
        ("Display Inline Images", "no"), ("Dither_Colors", "yes"),
        ("Display_Images_Progressively", "no"), ("Anchor Underline", "yes"),
        ("Delete_Temp_Files_On_Exit", "no"), ("History_Expire_Days", "-1"),
        ("Anchor_Visitation_Horizon", "30"), ("Accept_Language_Header", "en;q=0.8, fr"),
        ("Home Page", "http://home.example/%7Euser/?a=1&b=%s"), ("Show Toolbar", "no"),
    ]),
    ("Fonts", [("Main", "Book Antiqua"), ("Header", "Arial"), ("Monospace", "Courier New")]),
    ("Mailto", [
        ("Email_Address", "me@mail.example"), ("Email_Server", "smtp.example:25"),
        ("SMTP_Server", "smtp.example:25"),
    ]),
    ("Services", [
        ("HTTP_Proxy_Server", "http://proxy:8080/"), ("Gopher_Proxy_Server", ""),
        ("FTP_Proxy_Server", "http://ftpgate/"), ("NNTP_Server", "news.example"),
        ("No_Proxy", "local, intra:81 #x"),
    ]),
    ("Settings", [
        ("Anchor Color", "0,0,255"), ("Anchor Color Visited", "0,128,128"),
        ("Text_Color", "1,2,3"), ("Background_Color", "255,255,254"),
    ]),
    ("PageSetup", [
        ("margin_left", "0.500000"), ("margin_right", "1.250000"), ("margin_top", "0.750000"),
        ("margin_bottom", "2.000000"), ("header_left", "&w"), ("header_right", "Page &p of &P"),
        ("footer_left", ""), ("footer_right", "&t"),
    ]),
    ("Viewers", [
        ("TYPE0", "text/html"), ("TYPE1", "image/x-pic"), ("image/x-pic", "picview.exe %s"),
    ]),
    ("Suffixes", [("text/html", ".htm .html"), ("image/x-pic", ".pic")]),
    ("Encodings", [("text/html", "8bit"), ("image/x-pic", "binary")]),
    ("MIME Descriptions", [("text/html", "HTML Documents"), ("image/x-pic", "Pictures")]),
    ("QVI_Viewers", [("text/html", ""), ("image/x-pic", "PicServ")]),
    ("Helpers", [("mailto", "mailer.exe -to %s"), ("telnet", "")]),
]


def main():
    exe, wine_run = sys.argv[1], sys.argv[2]
    # A prefix of this check's own, fresh each run.
    state = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(exe))), "wine")
    prefix = os.path.join(state, "prefix-prefs_ini_check")
    env = dict(os.environ, CORVEX_WINEPREFIX=prefix)
    if os.path.isdir(prefix):
        subprocess.run(["/usr/lib/wine/wineserver", "-k"], env=dict(env, WINEPREFIX=prefix),
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        shutil.rmtree(prefix, ignore_errors=True)
    proc = subprocess.run([wine_run, exe], env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=540)
    out = proc.stdout.decode("latin-1")
    sys.stdout.write(out)
    if proc.returncode != 0 or "[  PASSED  ]" not in out:
        sys.stderr.write(proc.stderr.decode("latin-1"))
        sys.exit("the writer failed")
    m = re.search(r"^ini: ([A-Za-z]):\\(.*?)\r?$", out, re.M)
    if not m:
        sys.exit("the writer did not say where the file is")
    drive = "drive_" + m.group(1).lower()
    path = os.path.join(prefix, drive, *m.group(2).split("\\"))

    parser = configparser.RawConfigParser(interpolation=None, strict=False)
    parser.optionxform = str
    with open(path, encoding="latin-1") as f:
        parser.read_file(f)
    got = [(s, list(parser.items(s))) for s in parser.sections()]

    # A strict reader must take it too: no section or key twice.
    strict = configparser.RawConfigParser(interpolation=None, strict=True)
    strict.optionxform = str
    strict.read(path, encoding="latin-1")

    failed = 0
    got_sections = [s for s, _ in got]
    want_sections = [s for s, _ in EXPECTED]
    if got_sections != want_sections:
        failed += 1
        print("sections: got %s\n  expected %s" % (got_sections, want_sections))
    got_by = dict(got)
    for section, keys in EXPECTED:
        if got_by.get(section) != keys:
            failed += 1
            print("[%s]: got %s\n  expected %s" % (section, got_by.get(section), keys))
    passed = len(EXPECTED) + 1 - failed
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

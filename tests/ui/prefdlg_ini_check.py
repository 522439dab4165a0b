#!/usr/bin/python3
"""Runs the Preferences test that sets every control and presses OK, then
reads the settings file it leaves with Python's configparser: each
control's key must hold exactly the value the control was given.
Usage: prefdlg_ini_check.py UI_PREFDLG_TEST_EXE WINE_RUN
"""
import configparser
import os
import re
import shutil
import subprocess
import sys

# Fonts: filled in from the faces the run chose.
EXPECTED = {
    "MainDiskCache": {"Size_Kilobytes": "4096", "Verify_Policy": "2", "Clear_On_Exit": "yes",
                      "Directory": ""},
    "Main": {"Use_System_Colors": "yes", "Ignore_Document_Attributes": "yes",
             "Reformat_Handling": "2", "Max_Connections": "1", "Display_Text_Size": "4",
             "Print_Text_Size": "0", "Show Server Errors": "yes", "Display Inline Images": "no",
             "Dither_Colors": "no", "Display_Images_Progressively": "no",
             "Anchor Underline": "no", "Accept_Language_Header": "fr",
             "Home Page": "http://home.example/", "Show Toolbar": "no"},
    "Mailto": {"Email_Address": "me@example.org", "Email_Server": "smtp.example",
               "SMTP_Server": "smtp.example"},
    "Services": {"HTTP_Proxy_Server": "http://proxy.example:80/",
                 "Gopher_Proxy_Server": "http://gopher.example:70/", "FTP_Proxy_Server": "",
                 "NNTP_Server": "news.example", "No_Proxy": "local, intra"},
    "Settings": {"Anchor Color": "128,0,0", "Anchor Color Visited": "0,128,128"},
}


def main():
    exe, wine_run = sys.argv[1], sys.argv[2]
    state = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(exe))), "wine")
    prefix = os.path.join(state, "prefix-prefdlg_ini_check")
    env = dict(os.environ, CORVEX_WINEPREFIX=prefix)
    env.pop("DISPLAY", None)
    if os.path.isdir(prefix):
        subprocess.run(["/usr/lib/wine/wineserver", "-k"], env=dict(env, WINEPREFIX=prefix),
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        shutil.rmtree(prefix, ignore_errors=True)
    proc = subprocess.run([wine_run, exe, "--gtest_filter=Preferences.EveryControlIsWrittenOnOK"],
                          env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=540)
    out = proc.stdout.decode("latin-1")
    sys.stdout.write(out)
    if proc.returncode != 0 or "[  PASSED  ]" not in out:
        sys.exit("the dialog test failed")
    where = re.search(r"^ini: ([A-Za-z]):\\(.*?)\r?$", out, re.M)
    faces = re.search(r"^faces: (.*?)\|(.*?)\|(.*?)\r?$", out, re.M)
    if not where or not faces:
        sys.exit("the dialog test did not say where the file is or which faces it chose")
    expected = dict(EXPECTED)
    expected["Fonts"] = {"Main": faces.group(1), "Header": faces.group(2),
                         "Monospace": faces.group(3)}
    path = os.path.join(prefix, "drive_" + where.group(1).lower(), *where.group(2).split("\\"))
    parser = configparser.RawConfigParser(interpolation=None, strict=True)
    parser.optionxform = str
    with open(path, encoding="latin-1") as f:
        parser.read_file(f)

    passed = failed = 0
    for section, keys in expected.items():
        for key, value in keys.items():
            got = parser.get(section, key, fallback=None)
            if got == value:
                passed += 1
            else:
                failed += 1
                print("[%s] %s: got %r, expected %r" % (section, key, got, value))
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

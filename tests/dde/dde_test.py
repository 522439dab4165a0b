#!/usr/bin/python3
"""The DDE verbs end to end: the program and our DDE client (and a scripted
partner that takes results) as processes of one Wine prefix, nginx on
loopback serving the pages.

    dde_test.py CORVEX_EXE DDECLIENT_EXE WINE_RUN

Prints "N passed, M failed". SHOT_DIR=folder keeps screenshots there."""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ddelib import (Batch, Nginx, Partner, Run, answer, colours, free_port, number, quote,
                    screen, sha, shot, wait_for, window_tree, winpath)

run = Run(*sys.argv[1:4], prefix_name="corvex-dde.", own_display=True)
check = run.check
work = run.work

# nginx with the pages.
nginx = Nginx(run, "types { text/html html; application/octet-stream bin; }")
www = nginx.www
with open(os.path.join(www, "page-a.html"), "w") as f:
    f.write("<title>Page A</title><p>The first page.\n")
with open(os.path.join(www, "page-b.html"), "w") as f:
    f.write("<title>Page B</title><p>The second page.\n")
with open(os.path.join(www, "big.bin"), "wb") as f:
    f.write(os.urandom(300001))
with open(os.path.join(www, "bars.html"), "w") as f:
    f.write("<title>Bars</title><body bgcolor=\"#ffffff\">" +
            "".join("<p>Line %d of a page that fills the window." % i for i in range(40)))
shown = os.path.join(work, "shown.html")
with open(shown, "w") as f:
    f.write("<title>Shown</title><p>A local file.\n")
base = nginx.base

partner = None
try:
    if not nginx.up():
        raise SystemExit("nginx did not start")
    run.make_prefix()
    partner = Partner(run, "RESULTS", {"WWW_ListWindows": "num:1"})
    # No print server: the program finds no printer.
    run.env["CUPS_SERVER"] = os.path.join(work, "no-print-server.sock")
    program = run.start([run.corvex])
    c = Batch(run)
    if not partner.ready():
        raise SystemExit("partner did not start")
    up = wait_for(lambda: c.send("connect WWW_ListWindows", 30) == "CONNECTED", 120, 0.5)
    check("server: the service answers after start-up", up)
    if not up:
        raise SystemExit(1)

    # The service core.
    check("connect: any topic is accepted", c.send("connect Anything_At_All") == "CONNECTED")
    got = c.send("request WWW_NoSuchVerb x")
    check("request: an unknown verb fails", got.startswith("NONE"), got)
    # Wine's client call succeeds whatever the acknowledgement said; the
    # status word carries it (0x8000 positive).
    got = c.send("poke WWW_NoSuchVerb x")
    check("poke: an unknown verb gets a negative acknowledgement",
          got.startswith("NACK") or got == "ACK status=0x0", got)
    got = c.send("poke WWW_ShowStatusBar -1,1")
    check("poke: a verb without an answer is acknowledged", got == "ACK status=0x8000", got)
    got = c.send("execute WWW_ShowStatusBar -1,1")
    check("execute: acknowledged", got == "ACK status=0x8000", got)
    got = c.send("execute WWW_NoSuchVerb -1,1")
    check("execute: an unknown verb is not acknowledged",
          got.startswith("NACK") or got == "ACK status=0x0", got)
    got = c.send("poke WWW_RegisterDone 5")
    check("poke: RegisterDone of no wait is acknowledged", got == "ACK status=0x8000", got)
    agent = quote("Tarnwell_Corvex/2.11 Win32 Dunly/3")
    got = answer(c.send("request www_queryversion 0,5"))
    check("verbs ignore case; QueryVersion 0.5", got and got[2] == "0,9," + agent, got)
    got = answer(c.send('request WWW_QueryVersion 2,0,"DDETEST"'))
    check("QueryVersion 2.0 answers 1.0", got and got[2] == "1,0," + agent, got)
    got = c.send("request WWW_QueryVersion \"2\",0")
    check("a quoted number is refused", got.startswith("NONE"), got)

    anchors = [
        ("http://h/a/b.html", "c.html", "http://h/a/c.html"),
        ("http://h/a/b.html", "../c.html", "http://h/c.html"),
        ("http://h/a/b.html", "/x/y", "http://h/x/y"),
        ("http://h/a/b.html", "#top", "http://h/a/b.html#top"),
        ("http://h/a/b.html", "ftp://f/p", "ftp://f/p"),
        ("http://h:8080/a/", "q", "http://h:8080/a/q"),
        ("http://h/a/b.html", "//k/z", "http://k/z"),
    ]
    for b, r, want in anchors:
        got = answer(c.send("request WWW_ParseAnchor %s,%s" % (quote(b), quote(r))))
        check("ParseAnchor %s + %s" % (b, r), got and got[2] == quote(want), got)
    got = c.send("request WWW_ParseAnchor http://h/,x")
    check("ParseAnchor with unquoted strings answers nothing", got.startswith("NONE"), got)

    # Long arguments in files.
    made = c.send("tempfile - " + quote("http://h/a/b.html") + ",\r\n" + quote("sub/c.html"))
    path = made[5:] if made.startswith("FILE ") else ""
    got = answer(c.send("request WWW_ParseAnchor ^" + path))
    check("a ^ file in the temporary directory is read without line ends",
          got and got[2] == quote("http://h/a/sub/c.html"), (made, got))
    check("the ^ file is deleted", path and not os.path.exists(run.unixpath(path)),
          run.unixpath(path))
    outside = os.path.join(work, "A1.tmp")
    with open(outside, "w") as f:
        f.write('"http://h/","x"')
    got = c.send("request WWW_ParseAnchor ^" + winpath(outside))
    check("a ^ file outside the temporary directory is refused and kept",
          got.startswith("NONE") and os.path.exists(outside), got)
    if path:
        odd = os.path.join(os.path.dirname(run.unixpath(path)), "notes.txt")
        with open(odd, "w") as f:
            f.write('"http://h/","x"')
        got = c.send("request WWW_ParseAnchor ^" + path.rsplit("\\", 1)[0] + "\\notes.txt")
        check("a ^ file not named like a temporary file is refused and kept",
              got.startswith("NONE") and os.path.exists(odd), got)

    # Windows and loads.
    got = answer(c.send("request WWW_ListWindows x"))
    first = got[1][1] if got and got[1] and got[1][0] == 1 else None
    check("ListWindows: one window at start", got and got[0] == 8 and got[1][0] == 1, got)
    got = c.send("request WWW_OpenURL %s,\"\",0,0,\"\",\"\",\"\"" % quote("nosuch://x/"))
    check("OpenURL of an unknown scheme answers -5", number(got) == -5, got)
    got = c.send("request WWW_OpenURL %s,\"\",0,0,\"\",\"\",\"\"" % quote("HTTP://127.0.0.1/"))
    check("OpenURL of a scheme in capitals answers -5", number(got) == -5, got)
    got = c.send("request WWW_OpenURL %s,\"\",0,0,\"\",\"\",\"\"" % quote(base + "/page-a.html"))
    check("OpenURL to a new window without a result server answers -2", number(got) == -2, got)
    bare = 8 + 16 + 32 + 64 + 128
    t1 = number(c.send("request WWW_OpenURL %s,\"\",0,%d,\"\",\"\",\"\",\"RESULTS\""
                       % (quote(base + "/page-b.html"), bare)))
    check("OpenURL to a bare new window answers a transaction id", t1 and t1 > 0, t1)
    res = partner.wait("POKE WWW_OpenURLResult %d," % t1)
    check("its result reaches the result server", res, partner.lines())
    bare_id = int(res.split()[2].split(",")[1]) if res else None
    got = answer(c.send("request WWW_ListWindows x"))
    check("ListWindows with three windows: 16 bytes, newest first",
          got and got[0] == 16 and got[1][0] == 3 and got[1][1] == bare_id and
          got[1][3] == first, got)
    shot("bare-window")
    got = answer(c.send("request WWW_GetWindowInfo %d" % bare_id))
    check("GetWindowInfo: quoted URL and title",
          got and got[2] == "%s,%s" % (quote(base + "/page-b.html"), quote("Page B")), got)
    t2 = number(c.send("request WWW_OpenURL %s,\"\",-1,4,\"\",\"\",\"\",\"RESULTS\""
                       % quote(base + "/page-a.html")))
    check("OpenURL to the top-most window: the next transaction id", t2 == t1 + 1, (t1, t2))
    check("  and its result", partner.wait("POKE WWW_OpenURLResult %d," % t2))
    t3 = number(c.send("request WWW_OpenURL %s,\"\",%d,0,\"\",\"\",\"\",\"\""
                       % (quote(base + "/page-a.html"), first)))
    check("OpenURL to a given window answers its transaction without a result server",
          t3 == t2 + 1, (t2, t3))
    got = c.send("request WWW_OpenURL %s,\"\",9999,0,\"\",\"\",\"\",\"RESULTS\""
                 % quote(base + "/page-a.html"))
    check("OpenURL to a window that does not exist answers 0", number(got) == 0, got)

    # Downloads and HEAD.
    target = os.path.join(work, "saved.bin")
    t6 = number(c.send("request WWW_OpenURL %s,%s,0,0,\"\",\"\",\"\",\"RESULTS\""
                       % (quote(base + "/big.bin"), quote(winpath(target)))))
    res = partner.wait("POKE WWW_OpenURLResult %d," % t6, 90)
    check("a download to a file reports window id 0", res and res.split()[2] == "%d,0" % t6, res)
    check("  and the saved file's SHA-256 equals the served file's",
          os.path.exists(target) and sha(target) == sha(os.path.join(www, "big.bin")))
    got = c.send("request WWW_GetHTTPHead %s,\"RESULTS\"" % quote("ftp://127.0.0.1/x"))
    check("GetHTTPHead of ftp answers -5", number(got) == -5, got)
    t7 = number(c.send("request WWW_GetHTTPHead %s,\"RESULTS\"" % quote(base + "/page-a.html")))
    res = partner.wait("POKE WWW_GetHTTPHeadResult %d," % t7)
    curl = subprocess.run(["curl", "-sI", base + "/page-a.html"], capture_output=True).stdout
    curl = curl.decode("latin-1")

    def header_lines(text):
        return [l for l in text.replace("\r", "").split("\n")
                if l and not l.lower().startswith("date:")]
    data = res.split(" data=", 1)[1] if res else ""
    data = re.sub(r"\\x([0-9a-f]{2})", lambda m: chr(int(m.group(1), 16)), data)
    ours = header_lines(data)
    theirs = header_lines(curl)[1:]  # without the status line
    check("GetHTTPHead's data equals curl -I apart from the date and status line",
          res and res.split()[2] == "%d,0" % t7 and ours == theirs, (ours, theirs))
    check("  nginx saw the HEAD",
          [l for l in nginx.lines_for("/page-a.html") if l.startswith("HEAD ")], nginx.log())

    # Result codes and long arguments. A row: what it shows, the verb and its
    # arguments (a long item goes in a "^" file), the answer ("t" for a
    # transaction id, None for none, else the number or the text), and for a
    # request with a result the result's code and a text its data must hold
    # ("" for no data).
    dead = free_port()

    def url_of(length, letter):
        return base + "/" + letter * (length - len(base) - 1)
    long_relative = "r" * 1400
    rows = [
        ("a download that cannot be saved reports -4", "WWW_OpenURL",
         "%s,%s,0,0,\"\",\"\",\"\",\"RESULTS\"" % (
             quote(base + "/big.bin"), quote(winpath(work + "/no/such/folder/big.bin"))),
         "t", -4, None),
        ("a missing file reports -3", "WWW_OpenURL",
         "%s,\"\",%d,0,\"\",\"\",\"\",\"RESULTS\"" % (
             quote("file:///Z:%s/missing.html" % work), first), "t", -3, None),
        ("a refused connection reports -1", "WWW_OpenURL",
         "%s,\"\",%d,0,\"\",\"\",\"\",\"RESULTS\"" % (
             quote("http://127.0.0.1:%d/x" % dead), first), "t", -1, None),
        ("HEAD of a document the server lacks delivers its header", "WWW_GetHTTPHead",
         "%s,\"RESULTS\"" % quote(base + "/absent.html"), "t", 0, "Server: nginx"),
        ("HEAD of a refused connection reports -1 without a header", "WWW_GetHTTPHead",
         "%s,\"RESULTS\"" % quote("http://127.0.0.1:%d/x" % dead), "t", -1, ""),
        # The server's message about it counts as the load's document.
        ("a URL of 1024 characters is asked for whole", "WWW_OpenURL",
         "%s,\"\",%d,0,\"\",\"\",\"\",\"RESULTS\"" % (quote(url_of(1024, "w")), first),
         "t", first, None),
        ("a URL of 1025 characters is refused, not cut", "WWW_OpenURL",
         "%s,\"\",%d,0,\"\",\"\",\"\",\"RESULTS\"" % (quote(url_of(1025, "c")), first),
         None, None, None),
        ("HEAD of a URL of 1025 characters is refused", "WWW_GetHTTPHead",
         "%s,\"RESULTS\"" % quote(url_of(1025, "h")), None, None, None),
        ("ParseAnchor answers a long URL whole", "WWW_ParseAnchor",
         "%s,%s" % (quote(base + "/a/b.html"), quote(long_relative)),
         quote(base + "/a/" + long_relative), None, None),
        ("RegisterProtocol of a scheme of 10,000 characters is refused", "WWW_RegisterProtocol",
         "\"RESULTS\",%s" % quote("s" * 10000), None, None, None),
        ("RegisterProtocol of a scheme with a colon is refused", "WWW_RegisterProtocol",
         "\"RESULTS\",\"a:b\"", None, None, None),
    ]
    for name, verb, args, want, code, data in rows:
        if len(args) > 255:
            args = "^" + c.send("tempfile - " + args)[5:]
        got = c.send("request %s %s" % (verb, args))
        a = answer(got)
        if want is None:
            ok = got.startswith("NONE")
        elif want == "t":
            ok = a is not None and a[0] == 4 and a[1][0] > 0
        elif isinstance(want, int):
            ok = a is not None and a[0] == 4 and a[1][0] == want
        else:
            ok = a is not None and a[2] == want
        detail = got[:120]
        if ok and code is not None:
            line = partner.wait("POKE WWW_%sResult %d," % (verb[4:], a[1][0]), 60)
            fields = line.split(" data=", 1) if line else ["", ""]
            ok = fields[0].split()[2:] == ["%d,%d" % (a[1][0], code)]
            ok = ok and (data is None or (data in fields[1] if data else fields[1] == "\\x00"))
            detail = line[:160] if line else None
        check(name, ok, detail)
    check("  the URL of 1024 characters reached the server whole, the longer one not at all",
          nginx.lines_for(url_of(1024, "w")[len(base):]) and
          not [l for l in nginx.log() if "/ccc" in l or "/hhh" in l], nginx.log()[-3:])

    # A local file shown under a URL of the client's.
    got = c.send("request WWW_ShowFile %s,\"x-never/seen\",0,\"http://h/\"" % quote(winpath(shown)))
    check("ShowFile with an unknown MIME type answers -1", number(got) == -1, got)
    t8 = number(c.send("request WWW_ShowFile %s,\"text/html\",%d,%s,\"RESULTS\""
                       % (quote(winpath(shown)), first, quote("http://shown.example/doc.html"))))
    res = partner.wait("POKE WWW_ShowFileResult %d," % t8)
    check("ShowFile reports the window", res and res.split()[2] == "%d,%d" % (t8, first), res)
    got = answer(c.send("request WWW_GetWindowInfo %d" % first))
    check("  and the document carries the client's URL",
          got and got[2] == "%s,%s" % (quote("http://shown.example/doc.html"), quote("Shown")),
          got)

    # Window verbs.
    got = c.send("request WWW_Activate %d,0" % first)
    check("Activate answers the window id", number(got) == first, got)
    got = c.send("request WWW_Activate 9999,0")
    check("Activate of no window answers 0", number(got) == 0, got)
    got = c.send("request WWW_Activate %d" % first)
    check("Activate without its flags answers nothing", got.startswith("NONE"), got)
    got = c.send("request WWW_SetWindowPosition %d,300,200,500,400" % first)
    check("SetWindowPosition answers the window id", number(got) == first, got)
    shot("moved-window")
    got = c.send("request WWW_CloseWindow %d" % bare_id)
    check("CloseWindow answers the window id", number(got) == bare_id, got)
    closed = wait_for(lambda: (answer(c.send("request WWW_ListWindows x")) or (0, [0]))[1][0] == 2,
                      30, 0.3)
    check("  and the window goes", closed)
    got = c.send("request WWW_GetWindowInfo %d" % bare_id)
    check("GetWindowInfo of a closed window answers nothing", got.startswith("NONE"), got)
    # Bars that come back: the frame is laid out and painted again, so no
    # band of pixels a bar left stays over the top of the document.
    tb = number(c.send("request WWW_OpenURL %s,\"\",%d,0,\"\",\"\",\"\",\"RESULTS\""
                       % (quote(base + "/bars.html"), first)))
    partner.wait("POKE WWW_OpenURLResult %d," % tb)
    c.send("request WWW_SetWindowPosition %d,0,0,800,600" % first)
    # The other windows go aside: nothing covers the one looked at.
    for other in answer(c.send("request WWW_ListWindows x"))[1][1:]:
        if other != first:
            c.send("request WWW_SetWindowPosition %d,820,0,400,300" % other)
    c.send("request WWW_Activate %d,0" % first)
    picture = os.path.join(work, "bars.png")

    def document_rect():
        frame = None
        for name, title, rect, depth in window_tree(c, "Corvex_Frame"):
            if depth == 0:
                frame = title
            elif frame == "Bars" and name == "Corvex_HTML":
                return rect
        return None
    for verb in ("ShowToolBar", "ShowURLBar", "ShowMenuBar"):
        c.send("poke WWW_%s %d,0" % (verb, first))
        c.send("poke WWW_%s %d,1" % (verb, first))
        screen(picture)
        if verb == "ShowToolBar":
            shot("after-showtoolbar-1")
        rect = document_rect()
        # The page is white above its first line (a stale band was 35 pixels
        # high); the scroll bar is left out.
        band = colours(picture, rect[0] + 4, rect[1] + 3, rect[2] - 24, rect[1] + 18) if rect else {}
        check("%s 0, then 1: the top of the document is painted afresh" % verb,
              list(band) == ["#FFFFFF"], (rect, band))

    # Printing asked for with no printer: answered 0 at once, the Errors
    # window says so, no box holds the program, and loads go on.
    got = c.send("request WWW_Print %d" % first)
    check("Print without a printer answers 0", number(got) == 0, got)

    def errors():
        return [w for w in window_tree(c, "#32770") if w[0] == "Edit" and "print" in w[1]]
    check("  the Errors window says the window cannot be printed", wait_for(errors, 30),
          window_tree(c, "#32770"))
    boxes = [w for w in window_tree(c, "#32770") if w[3] == 0 and w[1] != "Errors"]
    check("  and no other box is open", not boxes, boxes)
    tp = number(c.send("request WWW_OpenURL %s,\"\",%d,4,\"\",\"\",\"\",\"RESULTS\""
                       % (quote(base + "/page-b.html?after-print"), first)))
    check("  and loads still finish", partner.wait("POKE WWW_OpenURLResult %d," % tp, 30))

    got = c.send("request WWW_CancelTransaction 12345")
    check("CancelTransaction of nothing running answers 0", number(got) == 0, got)

    # Registrations and notices.
    got = c.send('request WWW_RegisterURLEcho "RESULTS"')
    check("RegisterURLEcho answers 1", number(got) == 1, got)
    got = c.send('request WWW_RegisterURLEcho "results"')
    check("  a second registration answers nothing", got.startswith("NONE"), got)
    got = c.send('request WWW_RegisterURLEcho "CORVEX"')
    check("  the program's own service is refused", got.startswith("NONE"), got)

    def echo_for(url, seconds=60):
        return partner.wait("POKE WWW_URLEcho " + quote(url), seconds)

    def load_echo(url, seconds=60):
        # An item is a string handle of at most 255 characters: a longer
        # request goes in a "^" file.
        args = "%s,\"\",%d,4,\"\",\"\",\"\",\"RESULTS\"" % (quote(url), first)
        if len(args) > 255:
            made = c.send("tempfile - " + args)
            args = "^" + made[5:]
        t = number(c.send("request WWW_OpenURL " + args))
        partner.wait("POKE WWW_OpenURLResult %s," % t, seconds)
        return [l for l in partner.lines() if "URLEcho" in l and quote(url) in l]
    short = base + "/page-a.html?echo"
    lines = load_echo(short)
    item = lines[0].split(" ", 2)[2].split(" data=")[0] if lines else ""
    check("a finished load echoes URL, type, window and an empty text",
          item == '%s,"text/html",%d,""' % (quote(short), first), lines)
    fixed = len(item) - len(quote(short))

    def url_of_item_length(n):
        return short + "x" * (n - fixed - len(quote(short)))
    long255 = url_of_item_length(255)
    lines = load_echo(long255)
    check("an item of 255 bytes goes in the item", lines and " file=" not in lines[0], lines)
    long256 = url_of_item_length(256)
    lines = load_echo(long256)
    check("256 bytes before the partner reported a version cannot go as a string handle",
          not lines, lines)
    got = answer(c.send('request WWW_QueryVersion 1,0,"RESULTS"'))
    check("QueryVersion 1.0 of the partner", got and got[2].startswith("1,0,"), got)
    long256b = url_of_item_length(256).replace("?echo", "?echb")
    lines = load_echo(long256b)
    check("after version 1 an item of 256 bytes travels as a ^ file in the temporary directory",
          lines and lines[0].startswith("POKE WWW_URLEcho ^C:") and "Temp" in lines[0] and
          re.search(r"A[0-9A-Fa-f]+\.tmp file=", lines[0]) is not None, lines)
    long255b = url_of_item_length(255).replace("?echo", "?echc")
    lines = load_echo(long255b)
    check("  and one of 255 bytes still in the item", lines and " file=" not in lines[0],
          [l[:60] for l in partner.lines()[-4:]])
    c.send('request WWW_UnRegisterURLEcho "RESULTS"')
    tq = number(c.send("request WWW_OpenURL %s,\"\",%d,4,\"\",\"\",\"\",\"RESULTS\"" % (
        quote(base + "/page-b.html?quiet"), first)))
    # An echo goes out before the result.
    partner.wait("POKE WWW_OpenURLResult %s," % tq, 30)
    check("after UnRegisterURLEcho nothing is echoed",
          not [l for l in partner.lines() if "page-b.html?quiet" in l and "URLEcho" in l])

    # Progress to a requester that names a progress server.
    tp = number(c.send("request WWW_OpenURL %s,\"\",%d,4,\"\",\"\",\"RESULTS\",\"RESULTS\""
                       % (quote(base + "/page-b.html?progress"), first)))
    partner.wait("POKE WWW_EndProgress %d" % tp, 120)
    seen = [l.split()[1] for l in partner.lines()
            if re.match(r"(POKE|REQUEST) WWW_\w+Progress\w* %d\b" % tp, l)]
    check("progress: begin and range first, end last",
          seen[:2] == ["WWW_BeginProgress", "WWW_SetProgressRange"] and seen[-1] == "WWW_EndProgress",
          seen)
    got = c.send("request WWW_BeginProgress 0,\"partner text\"")
    check("BeginProgress from a partner answers 1", number(got) == 1, got)
    got = c.send("request WWW_MakingProgress 0,\"partner text\",50")
    check("MakingProgress from a partner answers 0", number(got) == 0, got)
    got = c.send("request WWW_EndProgress 0")
    check("EndProgress from a partner answers 1", number(got) == 1, got)

    got = c.send('request WWW_RegisterWindowClose "RESULTS",%d' % first)
    check("RegisterWindowClose answers the window id", number(got) == first, got)
    got = c.send('request WWW_RegisterWindowClose "RESULTS",9999')
    check("  of no window answers nothing", got.startswith("NONE"), got)
    got = c.send('request WWW_RegisterAppClose "RESULTS"')
    check("RegisterAppClose answers 1", number(got) == 1, got)

    # Exit.
    got = c.send("request WWW_Exit x")
    check("Exit answers nothing", got.startswith("NONE"), got)
    ended = wait_for(lambda: program.poll() is not None, 60)
    check("  and the program ends", ended)
    lines = partner.lines()
    app = [i for i, l in enumerate(lines) if l.startswith("POKE WWW_AppClose CORVEX")]
    win = [i for i, l in enumerate(lines) if l.startswith("POKE WWW_WindowClose %d,1 " % first)]
    check("at exit AppClose comes before WindowClose, which carries 1",
          app and win and app[0] < win[0], lines[-6:])
    c.quit()
finally:
    run.finish([partner] if partner else [])

sys.exit(run.summary())

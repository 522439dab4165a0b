#!/usr/bin/python3
"""The DDE verbs end to end: the program and our DDE client (and a scripted
partner that takes results) as processes of one Wine prefix, nginx on
loopback serving the pages.

    dde_test.py CORVEX_EXE DDECLIENT_EXE WINE_RUN

Prints "N passed, M failed". SHOT_DIR=folder keeps screenshots there."""
import hashlib
import os
import re
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time

corvex, client_exe, wine_run = sys.argv[1:4]
work = tempfile.mkdtemp(prefix="corvex-dde.")
prefix = os.path.join(work, "prefix")
env = dict(os.environ, CORVEX_WINEPREFIX=prefix)
procs = []
passed = failed = 0


def check(name, ok, detail=""):
    global passed, failed
    if ok:
        passed += 1
        print("ok   %s" % name)
    else:
        failed += 1
        print("FAIL %s %s" % (name, detail))
    sys.stdout.flush()


def winpath(path):
    return "Z:" + path.replace("/", "\\")


def unixpath(path):
    """A Windows path of the prefix's drive C or of Z: as a host path."""
    if path[:2].upper() == "Z:":
        return path[2:].replace("\\", "/")
    rest = path[3:].replace("\\", "/")
    # Case-insensitive walk down drive_c.
    here = os.path.join(prefix, "drive_c")
    for part in rest.split("/"):
        names = {n.lower(): n for n in os.listdir(here)} if os.path.isdir(here) else {}
        here = os.path.join(here, names.get(part.lower(), part))
    return here


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_for(predicate, seconds=30, step=0.1):
    deadline = time.time() + seconds
    while time.time() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()


def cleanup():
    for p in procs:
        if p.poll() is None:
            p.kill()
    for p in procs:
        try:
            p.wait(10)
        except Exception:
            pass
    subprocess.call(["/usr/lib/wine/wineserver", "-k"], env=dict(env, WINEPREFIX=prefix),
                    stderr=subprocess.DEVNULL)
    shutil.rmtree(work, ignore_errors=True)


# nginx with the pages.
www = os.path.join(work, "www")
os.makedirs(www)
with open(os.path.join(www, "page-a.html"), "w") as f:
    f.write("<title>Page A</title><p>The first page.\n")
with open(os.path.join(www, "page-b.html"), "w") as f:
    f.write("<title>Page B</title><p>The second page.\n")
with open(os.path.join(www, "big.bin"), "wb") as f:
    f.write(os.urandom(300001))
shown = os.path.join(work, "shown.html")
with open(shown, "w") as f:
    f.write("<title>Shown</title><p>A local file.\n")

port = free_port()
with open(os.path.join(work, "nginx.conf"), "w") as f:
    f.write("""daemon off;
master_process off;
worker_processes 1;
pid %(w)s/nginx.pid;
error_log %(w)s/error.log;
events { worker_connections 64; }
http {
  log_format req '$request_method $uri';
  client_body_temp_path %(w)s/body;
  server {
    listen 127.0.0.1:%(p)d;
    access_log %(w)s/access.log req;
    root %(w)s/www;
    types { text/html html; application/octet-stream bin; }
  }
}
""" % {"w": work, "p": port})
nginx = subprocess.Popen(["/usr/sbin/nginx", "-p", work, "-c", os.path.join(work, "nginx.conf")],
                         stderr=subprocess.DEVNULL)
procs.append(nginx)


def port_open():
    try:
        socket.create_connection(("127.0.0.1", port), 0.5).close()
        return True
    except OSError:
        return False


base = "http://127.0.0.1:%d" % port


class Batch:
    def __init__(self):
        self.p = subprocess.Popen([wine_run, client_exe, "batch"], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
        procs.append(self.p)
        self.buf = b""
        first = self.line(120)
        if first != "READY":
            raise SystemExit("client did not start: %r" % first)

    def line(self, seconds):
        deadline = time.time() + seconds
        while b"\n" not in self.buf:
            left = deadline - time.time()
            if left <= 0:
                return None
            ready, _, _ = select.select([self.p.stdout], [], [], left)
            if ready:
                chunk = os.read(self.p.stdout.fileno(), 65536)
                if not chunk:
                    return None
                self.buf += chunk
        text, self.buf = self.buf.split(b"\n", 1)
        return text.decode("latin-1").rstrip("\r")

    def send(self, command, seconds=150):
        """KIND TOPIC ITEM: the item goes with the client's escapes."""
        parts = command.split(" ", 2)
        if len(parts) == 3:
            item = parts[2].replace("\\", "\\\\").replace("\r", "\\r").replace("\n", "\\n")
            command = "%s %s %s" % (parts[0], parts[1], item)
        self.p.stdin.write(command.encode("latin-1") + b"\n")
        self.p.stdin.flush()
        return self.line(seconds)


def answer(text):
    """(length, words, text) of an ANSWER line, or None."""
    m = re.match(r"ANSWER len=(\d+) words=([-\d,]*) text=(.*)$", text or "")
    if not m:
        return None
    words = [int(w) for w in m.group(2).split(",") if w]
    return int(m.group(1)), words, m.group(3)


def number(text):
    a = answer(text)
    return a[1][0] if a and a[0] == 4 else None


def quote(s):
    return '"' + s.replace('"', '\\"') + '"'


partner_log = os.path.join(work, "partner.log")
partner_script = os.path.join(work, "partner.script")


def partner_lines():
    try:
        with open(partner_log, encoding="latin-1") as f:
            return [l.rstrip("\n") for l in f]
    except OSError:
        return []


def partner_wait(prefix_text, seconds=60):
    """The first partner log line that starts with the text."""
    def find():
        for l in partner_lines():
            if l.startswith(prefix_text):
                return l
        return None
    return wait_for(find, seconds)


def access_log():
    try:
        with open(os.path.join(work, "access.log")) as f:
            return f.read().splitlines()
    except OSError:
        return []


def shot(name):
    folder = os.environ.get("SHOT_DIR")
    if folder:
        subprocess.call(["import", "-window", "root", os.path.join(folder, name + ".png")])


try:
    if not wait_for(port_open, 20):
        raise SystemExit("nginx did not start")
    # Make the prefix once, before two programs use it.
    subprocess.run([wine_run, client_exe, "batch"], input=b"quit\n", env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
    with open(partner_script, "w") as f:
        f.write("WWW_ListWindows\tnum:1\n")
    partner = subprocess.Popen([wine_run, client_exe, "serve", "RESULTS", winpath(partner_log),
                                winpath(partner_script)], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    procs.append(partner)
    program = subprocess.Popen([wine_run, corvex], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    procs.append(program)
    c = Batch()
    if not partner_wait("READY RESULTS", 60):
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
    check("the ^ file is deleted", path and not os.path.exists(unixpath(path)), unixpath(path))
    outside = os.path.join(work, "A1.tmp")
    with open(outside, "w") as f:
        f.write('"http://h/","x"')
    got = c.send("request WWW_ParseAnchor ^" + winpath(outside))
    check("a ^ file outside the temporary directory is refused and kept",
          got.startswith("NONE") and os.path.exists(outside), got)
    if path:
        odd = os.path.join(os.path.dirname(unixpath(path)), "notes.txt")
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
    res = partner_wait("POKE WWW_OpenURLResult %d," % t1)
    check("its result reaches the result server", res, partner_lines())
    bare_id = int(res.split()[2].split(",")[1]) if res else None
    got = answer(c.send("request WWW_ListWindows x"))
    check("ListWindows with three windows: 16 bytes, newest first",
          got and got[0] == 16 and got[1][0] == 3 and got[1][1] == bare_id and
          got[1][3] == first, got)
    time.sleep(0.5)
    shot("bare-window")
    got = answer(c.send("request WWW_GetWindowInfo %d" % bare_id))
    check("GetWindowInfo: quoted URL and title",
          got and got[2] == "%s,%s" % (quote(base + "/page-b.html"), quote("Page B")), got)
    t2 = number(c.send("request WWW_OpenURL %s,\"\",-1,4,\"\",\"\",\"\",\"RESULTS\""
                       % quote(base + "/page-a.html")))
    check("OpenURL to the top-most window: the next transaction id", t2 == t1 + 1, (t1, t2))
    check("  and its result", partner_wait("POKE WWW_OpenURLResult %d," % t2))
    t3 = number(c.send("request WWW_OpenURL %s,\"\",%d,0,\"\",\"\",\"\",\"\""
                       % (quote(base + "/page-a.html"), first)))
    check("OpenURL to a given window answers its transaction without a result server",
          t3 == t2 + 1, (t2, t3))
    got = c.send("request WWW_OpenURL %s,\"\",9999,0,\"\",\"\",\"\",\"RESULTS\""
                 % quote(base + "/page-a.html"))
    check("OpenURL to a window that does not exist answers 0", number(got) == 0, got)
    t4 = number(c.send("request WWW_OpenURL %s,\"\",%d,0,\"\",\"\",\"\",\"RESULTS\""
                       % (quote("file:///Z:%s/missing.html" % work), first)))
    res = partner_wait("POKE WWW_OpenURLResult %d," % t4)
    check("a missing file reports -3", res and res.split()[2] == "%d,-3" % t4, res)
    dead = free_port()
    t5 = number(c.send("request WWW_OpenURL %s,\"\",%d,0,\"\",\"\",\"\",\"RESULTS\""
                       % (quote("http://127.0.0.1:%d/x" % dead), first)))
    res = partner_wait("POKE WWW_OpenURLResult %d," % t5)
    check("a refused connection reports a failure, not the window",
          res and int(res.split()[2].split(",")[1]) < 0, res)

    # Downloads and HEAD.
    target = os.path.join(work, "saved.bin")
    t6 = number(c.send("request WWW_OpenURL %s,%s,0,0,\"\",\"\",\"\",\"RESULTS\""
                       % (quote(base + "/big.bin"), quote(winpath(target)))))
    res = partner_wait("POKE WWW_OpenURLResult %d," % t6, 90)
    check("a download to a file reports window id 0", res and res.split()[2] == "%d,0" % t6, res)

    def sha(p):
        with open(p, "rb") as f:
            return hashlib.sha256(f.read()).hexdigest()
    check("  and the saved file's SHA-256 equals the served file's",
          os.path.exists(target) and sha(target) == sha(os.path.join(www, "big.bin")))
    got = c.send("request WWW_GetHTTPHead %s,\"RESULTS\"" % quote("ftp://127.0.0.1/x"))
    check("GetHTTPHead of ftp answers -5", number(got) == -5, got)
    t7 = number(c.send("request WWW_GetHTTPHead %s,\"RESULTS\"" % quote(base + "/page-a.html")))
    res = partner_wait("POKE WWW_GetHTTPHeadResult %d," % t7)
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
    check("  nginx saw the HEAD", "HEAD /page-a.html" in access_log())

    # A local file shown under a URL of the client's.
    got = c.send("request WWW_ShowFile %s,\"x-never/seen\",0,\"http://h/\"" % quote(winpath(shown)))
    check("ShowFile with an unknown MIME type answers -1", number(got) == -1, got)
    t8 = number(c.send("request WWW_ShowFile %s,\"text/html\",%d,%s,\"RESULTS\""
                       % (quote(winpath(shown)), first, quote("http://shown.example/doc.html"))))
    res = partner_wait("POKE WWW_ShowFileResult %d," % t8)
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
    time.sleep(0.5)
    shot("moved-window")
    got = c.send("request WWW_CloseWindow %d" % bare_id)
    check("CloseWindow answers the window id", number(got) == bare_id, got)
    closed = wait_for(lambda: (answer(c.send("request WWW_ListWindows x")) or (0, [0]))[1][0] == 2,
                      30, 0.3)
    check("  and the window goes", closed)
    got = c.send("request WWW_GetWindowInfo %d" % bare_id)
    check("GetWindowInfo of a closed window answers nothing", got.startswith("NONE"), got)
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
        return partner_wait("POKE WWW_URLEcho " + quote(url), seconds)

    def load_echo(url, seconds=60):
        # An item is a string handle of at most 255 characters: a longer
        # request goes in a "^" file.
        args = "%s,\"\",%d,4,\"\",\"\",\"\",\"RESULTS\"" % (quote(url), first)
        if len(args) > 255:
            made = c.send("tempfile - " + args)
            args = "^" + made[5:]
        t = number(c.send("request WWW_OpenURL " + args))
        partner_wait("POKE WWW_OpenURLResult %s," % t, seconds)
        return [l for l in partner_lines() if "URLEcho" in l and quote(url) in l]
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
          [l[:60] for l in partner_lines()[-4:]])
    c.send('request WWW_UnRegisterURLEcho "RESULTS"')
    c.send("request WWW_OpenURL %s,\"\",%d,4,\"\",\"\",\"\",\"RESULTS\"" % (quote(base + "/page-b.html?quiet"), first))
    partner_wait("POKE WWW_OpenURLResult", 30)
    time.sleep(1)
    check("after UnRegisterURLEcho nothing is echoed",
          not [l for l in partner_lines() if "page-b.html?quiet" in l and "URLEcho" in l])

    # Progress to a requester that names a progress server.
    tp = number(c.send("request WWW_OpenURL %s,\"\",%d,4,\"\",\"\",\"RESULTS\",\"RESULTS\""
                       % (quote(base + "/page-b.html?progress"), first)))
    partner_wait("POKE WWW_EndProgress %d" % tp, 120)
    seen = [l.split()[1] for l in partner_lines()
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
    lines = partner_lines()
    app = [i for i, l in enumerate(lines) if l.startswith("POKE WWW_AppClose CORVEX")]
    win = [i for i, l in enumerate(lines) if l.startswith("POKE WWW_WindowClose %d,1 " % first)]
    check("at exit AppClose comes before WindowClose, which carries 1",
          app and win and app[0] < win[0], lines[-6:])
    c.send("quit", 5)
finally:
    if os.environ.get("DDE_KEEP"):
        print("work folder kept:", work)
        procs_alive = [p for p in procs if p.poll() is None]
    try:
        open(partner_log + ".stop", "w").close()
    except OSError:
        pass
    cleanup()

print("%d passed, %d failed" % (passed, failed))
sys.exit(0 if failed == 0 else 1)

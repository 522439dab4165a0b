"""Shared parts of the DDE tests: one Wine prefix for the program and its
partners, nginx on a free loopback port, our DDE client in batch mode and
scripted partners that log what they are sent."""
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


class Run:
    def __init__(self, corvex, client_exe, wine_run, prefix_name, own_display=False):
        """With own_display, a display of this run's own, for the pictures
        it looks at: other tests' windows do not get into them."""
        self.corvex, self.client_exe, self.wine_run = corvex, client_exe, wine_run
        self.work = tempfile.mkdtemp(prefix=prefix_name)
        self.prefix = os.path.join(self.work, "prefix")
        self.xvfb = None
        if own_display:
            start = os.path.join(os.path.dirname(os.path.abspath(wine_run)), "xvfb-start")
            found = dict(re.findall(r"(\w+)=(\S+)", subprocess.check_output([start]).decode()))
            self.xvfb = int(found["XVFB_PID"])
            os.environ["DISPLAY"] = found["DISPLAY"]
        self.env = dict(os.environ, CORVEX_WINEPREFIX=self.prefix)
        self.procs = []
        self.passed = self.failed = 0

    def check(self, name, ok, detail=""):
        if ok:
            self.passed += 1
            print("ok   %s" % name)
        else:
            self.failed += 1
            print("FAIL %s %s" % (name, detail))
        sys.stdout.flush()

    def start(self, args, **kw):
        p = subprocess.Popen([self.wine_run] + args, env=self.env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, **kw)
        self.procs.append(p)
        return p

    def make_prefix(self):
        """Made once, before two programs use it."""
        subprocess.run([self.wine_run, self.client_exe, "batch"], input=b"quit\n", env=self.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)

    def windows_dir(self):
        return os.path.join(self.prefix, "drive_c", "windows")

    def unixpath(self, path):
        """A Windows path of Z: or of the prefix's drive C as a host path."""
        if path[:2].upper() == "Z:":
            return path[2:].replace("\\", "/")
        here = os.path.join(self.prefix, "drive_c")
        for part in path[3:].replace("\\", "/").split("/"):
            names = {n.lower(): n for n in os.listdir(here)} if os.path.isdir(here) else {}
            here = os.path.join(here, names.get(part.lower(), part))
        return here

    def cleanup(self):
        for p in self.procs:
            if p.poll() is None:
                p.kill()
        for p in self.procs:
            try:
                p.wait(10)
            except Exception:
                pass
        subprocess.call(["/usr/lib/wine/wineserver", "-k"],
                        env=dict(self.env, WINEPREFIX=self.prefix), stderr=subprocess.DEVNULL)
        if self.xvfb:
            os.kill(self.xvfb, 15)
        shutil.rmtree(self.work, ignore_errors=True)

    def start_program(self, partners):
        """The partners, then the program and our client: (program, client,
        the first window's id) once the program's service answers."""
        for p in partners:
            p.launch()
        program = self.start([self.corvex])
        client = Batch(self)
        for p in partners:
            if not p.ready():
                raise SystemExit("partner %s did not start" % p.name)
        up = wait_for(lambda: client.send("connect WWW_ListWindows", 30) == "CONNECTED", 120, 0.5)
        self.check("the program's service answers", up)
        if not up:
            raise SystemExit(1)
        return program, client, answer(client.send("request WWW_ListWindows x"))[1][1]

    def finish(self, partners):
        """At the end: the partners are told to stop, and everything goes
        (the work folder stays with DDE_KEEP set)."""
        for p in partners:
            try:
                p.stop()
            except OSError:
                pass
        if os.environ.get("DDE_KEEP"):
            print("work folder kept:", self.work)
            if self.xvfb:
                os.kill(self.xvfb, 15)
        else:
            self.cleanup()

    def summary(self):
        print("%d passed, %d failed" % (self.passed, self.failed))
        return 0 if self.failed == 0 else 1


def winpath(path):
    return "Z:" + path.replace("/", "\\")


def sha(path):
    try:
        with open(path, "rb") as f:
            return hashlib.sha256(f.read()).hexdigest()
    except OSError:
        return None


def screen(out):
    """A picture of the screen in out once painting has settled (two
    pictures in a row alike)."""
    last = [None]

    def settled():
        subprocess.call(["import", "-window", "root", out])
        now = sha(out)
        same, last[0] = now == last[0], now
        return same
    return wait_for(settled, 15, 0.3)


def shot(name):
    """With SHOT_DIR set, a picture of the screen there."""
    folder = os.environ.get("SHOT_DIR")
    if folder:
        screen(os.path.join(folder, name + ".png"))


def colours(picture, left, top, right, bottom):
    """The colours ("#RRGGBB") in a rectangle of a picture, with their
    pixel counts."""
    out = subprocess.run(["convert", picture, "-crop", "%dx%d+%d+%d" % (
        right - left, bottom - top, left, top), "+repage", "-depth", "8", "-format", "%c",
        "histogram:info:-"], capture_output=True, text=True).stdout
    found = {}
    for line in out.splitlines():
        m = re.match(r"\s*(\d+):.*(#[0-9A-Fa-f]{6})", line)
        if m:
            found[m.group(2).upper()] = found.get(m.group(2).upper(), 0) + int(m.group(1))
    return found


def window_tree(client, class_name):
    """The visible windows of the class and their children, as the client's
    "windows" command gives them: (class, title, (l, t, r, b), depth)."""
    text = client.send("windows " + class_name) or ""
    tree = []
    for entry in text[len("WINDOWS "):].split(";"):
        parts = entry.split("|")
        if len(parts) == 4:
            tree.append((parts[0], parts[1], tuple(int(v) for v in parts[2].split(",")),
                         int(parts[3])))
    return tree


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


def wine_process(popen, exe_name, seconds=60):
    """The pid of the Windows process that the wine-run script started."""
    def find():
        stack = [popen.pid]
        while stack:
            pid = stack.pop()
            try:
                with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
                    kids = [int(k) for k in f.read().split()]
            except OSError:
                continue
            for k in kids:
                try:
                    with open("/proc/%d/cmdline" % k, "rb") as f:
                        if exe_name.encode() in f.read().lower():
                            return k
                except OSError:
                    pass
            stack.extend(kids)
        return None
    return wait_for(find, seconds, 0.2)


def port_open(port):
    try:
        socket.create_connection(("127.0.0.1", port), 0.5).close()
        return True
    except OSError:
        return False


class Nginx:
    """nginx serving www under work, with extra lines for the server block;
    the access log names method, URI, status, bytes and completion."""

    def __init__(self, run, extra=""):
        self.run = run
        self.port = free_port()
        self.www = os.path.join(run.work, "www")
        os.makedirs(self.www, exist_ok=True)
        w = run.work
        with open(os.path.join(w, "nginx.conf"), "w") as f:
            f.write("""daemon off;
master_process off;
worker_processes 1;
pid %(w)s/nginx.pid;
error_log %(w)s/error.log;
events { worker_connections 64; }
http {
  log_format req '$request_method $uri $status $body_bytes_sent $request_completion';
  client_body_temp_path %(w)s/body;
  server {
    listen 127.0.0.1:%(p)d;
    access_log %(w)s/access.log req;
    root %(w)s/www;
    %(x)s
  }
}
""" % {"w": w, "p": self.port, "x": extra})
        p = subprocess.Popen(["/usr/sbin/nginx", "-p", w, "-c", os.path.join(w, "nginx.conf")],
                             stderr=subprocess.DEVNULL)
        run.procs.append(p)
        self.base = "http://127.0.0.1:%d" % self.port

    def up(self):
        return wait_for(lambda: port_open(self.port), 20)

    def log(self):
        try:
            with open(os.path.join(self.run.work, "access.log")) as f:
                return f.read().splitlines()
        except OSError:
            return []

    def lines_for(self, uri):
        return [l for l in self.log() if l.split(" ")[1:2] == [uri]]


class Batch:
    """Our DDE client: one command a line, one answer a line."""

    def __init__(self, run):
        self.p = subprocess.Popen([run.wine_run, run.client_exe, "batch"], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=run.env)
        run.procs.append(self.p)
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

    def quit(self, seconds=30):
        self.p.stdin.write(b"quit\n")
        self.p.stdin.flush()
        return wait_for(lambda: self.p.poll() is not None, seconds)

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


class Partner:
    """A scripted partner under a service name: logs every transaction,
    answers requests from its script (TOPIC -> "num:N" / "text:T")."""

    def __init__(self, run, name, answers=None, mode="serve", start=True):
        self.run, self.name = run, name
        self.log = os.path.join(run.work, "partner-%s.log" % name)
        self.script = os.path.join(run.work, "partner-%s.script" % name)
        self.answer(answers or {})
        self.proc = None
        if start:
            self.launch(mode)

    def launch(self, mode="serve"):
        self.proc = self.run.start([self.run.client_exe, mode, self.name, winpath(self.log),
                                    winpath(self.script)])

    def command(self, mode="serve"):
        """The command line that starts this partner, for the program to run."""
        return "%s %s %s %s %s" % (winpath(self.run.client_exe), mode, self.name,
                                   winpath(self.log), winpath(self.script))

    def answer(self, answers):
        with open(self.script, "w") as f:
            for topic, value in answers.items():
                f.write("%s\t%s\n" % (topic, value))

    def lines(self):
        try:
            with open(self.log, encoding="latin-1") as f:
                return [l.rstrip("\n") for l in f]
        except OSError:
            return []

    def wait(self, prefix_text, seconds=60):
        def find():
            for l in self.lines():
                if l.startswith(prefix_text):
                    return l
            return None
        return wait_for(find, seconds)

    def ready(self, seconds=60):
        return self.wait("READY " + self.name, seconds)

    def stop(self):
        open(self.log + ".stop", "w").close()


def item_of(line):
    """The item of a partner log line "KIND TOPIC ITEM data=...", with the
    log's escapes undone."""
    if not line:
        return None
    text = line.split(" ", 2)[2].split(" data=")[0]
    return re.sub(r"\\(\\|x[0-9a-f]{2})",
                  lambda m: "\\" if m.group(1) == "\\" else chr(int(m.group(1)[1:], 16)), text)

#!/usr/bin/python3
"""Our SSL 2 client (ssl2_client_tool) against the SSL 2 test server
(tests/net/ssl2_server.py, scapy's automaton): a page, resumption, a
certificate for another host, an expired certificate and a server that
offers only another cipher. The server's log says what it received.

ssl2_client_diff.py TOOL FIXTURES
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(HERE, "..", "net", "ssl2_server.py")


class Server:
    def __init__(self, fixtures, cert, *extra):
        self.work = tempfile.mkdtemp(prefix="ssl2diff")
        self.log = os.path.join(self.work, "log")
        port_file = os.path.join(self.work, "port")
        self.proc = subprocess.Popen(
            [sys.executable, SERVER, "--cert", os.path.join(fixtures, cert),
             "--key", os.path.join(fixtures, "server.key"), "--port-file", port_file,
             "--log", self.log] + list(extra))
        deadline = time.time() + 60
        while not os.path.exists(port_file):
            if time.time() > deadline or self.proc.poll() is not None:
                raise SystemExit("the SSL 2 server did not start")
            time.sleep(0.05)
        self.port = int(open(port_file).read())

    def lines(self):
        # The server writes its log after the client has gone: wait for it.
        deadline = time.time() + 10
        text = ""
        while time.time() < deadline:
            text = open(self.log).read() if os.path.exists(self.log) else ""
            if text.endswith("\n") and ("request" in text or "error" in text
                                        or "no master key" in text):
                break
            time.sleep(0.05)
        return text.split("\n")

    def stop(self):
        self.proc.kill()
        self.proc.wait()
        # The server's log stays for a run that went wrong.
        if failures or sys.exc_info()[0]:
            print("server log kept in", self.work)
        else:
            shutil.rmtree(self.work, True)


def run(tool, port, name, count=1):
    out = subprocess.run([tool, str(port), name, str(count)], capture_output=True, text=True,
                         timeout=120)
    return out.stdout.strip().split("\n")


failures = 0


def check(what, ok, detail=""):
    global failures
    print("%s %s %s" % ("ok  " if ok else "FAIL", what, detail if not ok else ""))
    if not ok:
        failures += 1


def main():
    tool, fixtures = sys.argv[1:3]

    s = Server(fixtures, "localhost.pem")
    try:
        lines = run(tool, s.port, "localhost:%d" % s.port, 2)
        check("page over a fresh session", lines[0].startswith("handshake 127 resumed 0")
              and '"HTTP/1.0 200 OK"' in lines[0], lines)
        check("second connection resumes", lines[1].startswith("handshake 127 resumed 1")
              and '"HTTP/1.0 200 OK"' in lines[1], lines)
        log = s.lines()
        check("server resumed the session", any(l.startswith("resumed ") for l in log), log)
        lines = run(tool, s.port, "LocalHost:%d" % s.port)
        check("host compared without case", lines[0].startswith("handshake 127"), lines)
    finally:
        s.stop()

    for cert, reason in (("otherhost.pem", "Certificate does not name the server"),
                         ("expired.pem", "Certificate has expired")):
        s = Server(fixtures, cert)
        try:
            lines = run(tool, s.port, "localhost:%d" % s.port)
            want = "Bad Certificate from server. Couldn't Authenticate." + reason
            check(cert + " refused", lines[0].startswith("handshake -127")
                  and want in lines[0] and "Certificate Information Follows" in lines[0], lines)
            log = s.lines()
            check(cert + ": server got BAD CERTIFICATE", "error 0004" in log, log)
        finally:
            s.stop()

    s = Server(fixtures, "localhost.pem", "--ciphers", "010080")
    try:
        lines = run(tool, s.port, "localhost:%d" % s.port)
        check("only RC4 128 offered: refused", lines[0].startswith("handshake -127")
              and "Couldn't agree on a cipher with server" in lines[0], lines)
        log = s.lines()
        check("server got NO CIPHER", "error 0001" in log, log)
    finally:
        s.stop()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

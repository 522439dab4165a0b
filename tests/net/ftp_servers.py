#!/usr/bin/python3
"""FTP peers of the FTP load tests, on free loopback ports.

  ftp_servers.py DIR PORTFILE

Starts, in one process:
  - a pyftpdlib server with anonymous read access to DIR/anon and the users
    alice/secret (DIR/alice) and bob/pw (DIR/bob); every command it receives
    is logged to DIR/pyftp.log as "SESSION COMMAND";
  - one scripted server per scenario below, for replies no real server gives
    on request; each logs the commands it receives to DIR/script-NAME.log.
Writes "name port" lines to PORTFILE once every listener is up.
"""
import os
import socket
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import ThreadedFTPServer

base, portfile = sys.argv[1], sys.argv[2]
log_lock = threading.Lock()


def log(name, line):
    with log_lock:
        with open(os.path.join(base, name), "a") as f:
            f.write(line + "\n")


class LoggingHandler(FTPHandler):
    sessions = 0

    def on_connect(self):
        LoggingHandler.sessions += 1
        self.session_number = LoggingHandler.sessions

    def pre_process_command(self, line, cmd, arg):
        log("pyftp.log", "%d %s" % (self.session_number, line))
        return super().pre_process_command(line, cmd, arg)


def start_pyftpd():
    auth = DummyAuthorizer()
    auth.add_anonymous(os.path.join(base, "anon"))
    auth.add_user("alice", "secret", os.path.join(base, "alice"), perm="elr")
    auth.add_user("bob", "pw", os.path.join(base, "bob"), perm="elr")
    LoggingHandler.authorizer = auth
    LoggingHandler.passive_ports = None
    server = ThreadedFTPServer(("127.0.0.1", 0), LoggingHandler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.socket.getsockname()[1]


# ---------------------------------------------------------------- scripted

FILE_BODY = b"scripted file body\r\n" * 50


def listener():
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", 0))
    s.listen(8)
    return s


class Session:
    def __init__(self, name, conn):
        self.name, self.conn = name, conn
        self.conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.rfile = conn.makefile("rb")
        self.data = None

    def send(self, text):
        self.conn.sendall(text.encode("latin-1"))

    def command(self):
        line = self.rfile.readline()
        if not line:
            return None
        line = line.decode("latin-1").rstrip("\r\n")
        log("script-%s.log" % self.name, line)
        return line

    def passive(self, address="127,0,0,1"):
        self.data = listener()
        p = self.data.getsockname()[1]
        self.send("227 Entering Passive Mode (%s,%d,%d)\r\n" % (address, p // 256, p % 256))

    def transfer(self, body):
        self.send("150 Opening BINARY mode data connection (%d bytes)\r\n" % len(body))
        self.data.settimeout(10)
        conn, _ = self.data.accept()
        conn.sendall(body)
        conn.close()
        self.data.close()
        self.send("226 Transfer complete.\r\n")


def serve_rest(s, pasv_address="127,0,0,1", pasv_reply=None):
    """After the login: PASV, TYPE, RETR of any path, QUIT."""
    while True:
        cmd = s.command()
        if cmd is None:
            return
        verb = cmd.split(" ")[0].upper()
        if verb == "PASV":
            if pasv_reply:
                s.send(pasv_reply)
            else:
                s.passive(pasv_address)
        elif verb == "TYPE":
            s.send("200 Type set.\r\n")
        elif verb == "RETR":
            s.transfer(FILE_BODY)
        elif verb == "QUIT":
            s.send("221 Bye.\r\n")
            return
        else:
            s.send("502 Not here.\r\n")


def login(s, user_reply="331 Password please.\r\n", pass_reply="230 Logged in.\r\n",
          acct_reply="230 Account taken.\r\n"):
    replies = {"USER": user_reply, "PASS": pass_reply, "ACCT": acct_reply}
    while True:
        cmd = s.command()
        if cmd is None:
            return False
        verb = cmd.split(" ")[0].upper()
        reply = replies.get(verb, "530 Log in first.\r\n")
        s.send(reply)
        if reply.startswith("230"):
            return True
        if reply[0] not in "23":
            return False


def scenario_packets(s):
    # A multi-line greeting, one line per packet.
    import time
    for line in ["220-Welcome to the scripted server\r\n", "220-second line\r\n",
                 "220 ready.\r\n"]:
        s.send(line)
        time.sleep(0.05)
    if login(s):
        serve_rest(s)


def scenario_nopass(s):
    s.send("220 ready.\r\n")
    if login(s, user_reply="230 No password needed.\r\n"):
        serve_rest(s)


def scenario_acct(s):
    s.send("220 ready.\r\n")
    if login(s, pass_reply="332 Need account for login.\r\n"):
        serve_rest(s)


def scenario_pasv_bare(s):
    s.send("220 ready.\r\n")
    if login(s):
        serve_rest(s, pasv_reply="227 Entering Passive Mode\r\n")


def scenario_pasv_elsewhere(s):
    # The reply names another loopback address, where nothing listens.
    s.send("220 ready.\r\n")
    if login(s):
        serve_rest(s, pasv_address="127,0,0,2")


def scenario_closing(s):
    s.send("220 ready.\r\n")
    s.command()
    s.send("421 Service not available, closing control connection.\r\n")


SCENARIOS = {
    "packets": scenario_packets,
    "nopass": scenario_nopass,
    "acct": scenario_acct,
    "pasv-bare": scenario_pasv_bare,
    "pasv-elsewhere": scenario_pasv_elsewhere,
    "closing": scenario_closing,
    "crlf": scenario_nopass,
}


def run_scripted(name, fn, sock):
    while True:
        conn, _ = sock.accept()

        def session(conn=conn):
            try:
                fn(Session(name, conn))
            except OSError:
                pass
            finally:
                conn.close()
        threading.Thread(target=session, daemon=True).start()


ports = [("pyftp", start_pyftpd())]
for name, fn in SCENARIOS.items():
    sock = listener()
    ports.append((name, sock.getsockname()[1]))
    threading.Thread(target=run_scripted, args=(name, fn, sock), daemon=True).start()

tmp = portfile + ".tmp"
with open(tmp, "w") as f:
    for name, port in ports:
        f.write("%s %d\n" % (name, port))
os.rename(tmp, portfile)
threading.Event().wait()

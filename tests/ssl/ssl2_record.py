#!/usr/bin/python3
"""Records one SSL 2 session between scapy's own SSL 2 client and the test
server (tests/net/ssl2_server.py), through a relay that keeps every byte
each way, and writes what the known-answer tests need: the session's
secrets as the server computed them, the records on the wire, and the
plaintext each side sent.

ssl2_record.py CERT KEY OUT

It is also the check that the server works with a client that is not ours.
"""
import json
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(HERE, "..", "net", "ssl2_server.py")
REQUEST = b"GET / HTTP/1.0\r\n\r\n"


def wait_for_file(path, deadline):
    while time.time() < deadline:
        if os.path.exists(path):
            with open(path) as f:
                text = f.read().strip()
            if text:
                return text
        time.sleep(0.05)
    raise SystemExit("server did not start")


class Relay(threading.Thread):
    """Accepts one connection and forwards it to the server, logging the
    bytes of each direction."""

    def __init__(self, port):
        super().__init__(daemon=True)
        self.target = port
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.to_server = bytearray()
        self.to_client = bytearray()

    def pump(self, src, dst, log):
        while True:
            try:
                data = src.recv(65536)
            except OSError:
                data = b""
            if not data:
                try:
                    dst.shutdown(socket.SHUT_WR)
                except OSError:
                    pass
                return
            log.extend(data)
            dst.sendall(data)

    def run(self):
        client, _ = self.listener.accept()
        server = socket.create_connection(("127.0.0.1", self.target))
        a = threading.Thread(target=self.pump, args=(client, server, self.to_server), daemon=True)
        b = threading.Thread(target=self.pump, args=(server, client, self.to_client), daemon=True)
        a.start()
        b.start()
        a.join(30)
        b.join(30)


def records(stream):
    out = []
    at = 0
    while at + 2 <= len(stream):
        if stream[at] & 0x80:
            n = ((stream[at] & 0x7F) << 8) | stream[at + 1]
            head = 2
        else:
            n = ((stream[at] & 0x3F) << 8) | stream[at + 1]
            head = 3
        out.append(bytes(stream[at:at + head + n]).hex())
        at += head + n
    return out


def one_session(port, sid=None):
    from scapy.config import conf
    from scapy.layers.tls.automaton_cli import TLSClientAutomaton
    from scapy.layers.tls.handshake_sslv2 import SSLv2ClientHello
    from scapy.utils import randstring
    conf.verb = 0
    relay = Relay(port)
    relay.start()
    hello = SSLv2ClientHello(challenge=randstring(16), ciphers=[0x020080], sid=sid or b"")
    client = TLSClientAutomaton(server="127.0.0.1", dport=relay.port, version="sslv2",
                                data=[REQUEST], verbose=False)
    client.client_hello = hello  # only TLS hellos are taken as an argument
    client.run(wait=False)
    deadline = time.time() + 30
    while time.time() < deadline and not relay.to_client.endswith(b"</html>\n"):
        time.sleep(0.05)
    relay.join(5)
    try:
        client.stop()
    except Exception:
        pass
    return relay


def main():
    cert, key, out = sys.argv[1:4]
    work = tempfile.mkdtemp(prefix="ssl2rec")
    port_file = os.path.join(work, "port")
    dump = os.path.join(work, "dump")
    server = subprocess.Popen([sys.executable, SERVER, "--cert", cert, "--key", key,
                               "--port-file", port_file, "--dump", dump,
                               "--log", os.path.join(work, "log")])
    try:
        port = int(wait_for_file(port_file, time.time() + 30))
        sessions = []
        relay = one_session(port)
        secrets = [json.loads(l) for l in open(dump)]
        sessions.append((relay, secrets[-1]))
        # One "name hex" pair a line, in the order they happened.
        with open(out, "w") as f:
            f.write("# SSL 2 session of scapy's client with tests/net/ssl2_server.py,\n"
                    "# written by tests/ssl/ssl2_record.py.\n")
            for relay, s in sessions:
                for name in ("spec", "master", "challenge", "connection_id", "key_material"):
                    f.write("%s %s\n" % (name, s[name]))
                f.write("request %s\n" % REQUEST.hex())
                for r in records(relay.to_server):
                    f.write("client %s\n" % r)
                for r in records(relay.to_client):
                    f.write("server %s\n" % r)
        log = open(os.path.join(work, "log")).read()
        print(log, end="")
    finally:
        server.kill()
        server.wait()


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""An SSL 2 web server for the tests: scapy's TLS server automaton, which
speaks SSL 2, taught to answer HTTP/1.0 with a page and close, to resume
sessions it handed out, to offer a chosen list of cipher specs, and to log
every ERROR a client sends it.

ssl2_server.py --cert C.pem --key K.pem --port-file F [--page FILE | --size N]
               [--ciphers 020080,010080] [--log FILE] [--dump FILE]
               [--http-port-file F] [--stall-first] [--keep-alive]
               [--bad-mac-last] [--unreadable-cert]

The port it listens on (0: a free one) goes to the port file once it
accepts. --dump writes one line of JSON per finished handshake with the
session's secrets, for the known-answer tests. --http-port-file also
serves the same answer over plain HTTP, for comparisons. --stall-first
leaves the first client's CLIENT-HELLO unanswered until that client goes
away, logging "stalled" and then "client left". --keep-alive answers with
"Connection: Keep-Alive" and waits on the connection for the next request,
as many HTTP/1.0 servers do; clients are still served one at a time, so a
kept connection that idles while another client waits is closed ("dropped
idle"). --bad-mac-last spoils the MAC of every answer's last record (the
page needs more than one record for the start of it to arrive whole).
--unreadable-cert sends only the first 60 bytes of the certificate.
"""
import argparse
import json
import os
import select
import socket
import socketserver
import sys
import threading

from scapy.automaton import ATMT
from scapy.config import conf
from scapy.layers.tls.automaton_srv import TLSServerAutomaton
from scapy.layers.tls.crypto.suites import _tls_cipher_suites_cls
from scapy.layers.tls.handshake_sslv2 import (SSLv2ClientFinished, SSLv2ClientHello,
                                              SSLv2Error, SSLv2ServerFinished,
                                              SSLv2ServerHello, SSLv2ServerVerify)
from scapy.layers.tls.session import readConnState, writeConnState
from scapy.packet import Raw
from scapy.utils import randstring

RECORD_DATA = 16000


class Ssl2Server(TLSServerAutomaton):
    def parse_args(self, ciphers=None, page=b"", log=None, dump=None, port_file=None,
                   stall_first=False, keep_alive=False, bad_mac_last=False,
                   unreadable_cert=False, **kargs):
        super().parse_args(is_echo_server=False, **kargs)
        self.stall_pending = stall_first
        self.keep_alive = keep_alive
        self.bad_mac_last = bad_mac_last
        self.unreadable_cert = unreadable_cert
        self.answered = False  # this connection has had an answer
        self.port_file = port_file
        self.offered = ciphers or [0x020080]
        self.page = page
        self.log_path = log
        self.dump_path = dump
        self.sessions = {}  # session id -> (master key, cipher spec)

    def note(self, line):
        if self.log_path:
            with open(self.log_path, "a") as f:
                f.write(line + "\n")

    @ATMT.state()
    def BIND(self):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.serversocket = s
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind(("127.0.0.1", self.local_port))
        s.listen(5)
        tmp = self.port_file + ".tmp"
        with open(tmp, "w") as f:
            f.write("%d\n" % s.getsockname()[1])
        os.rename(tmp, self.port_file)
        raise self.WAITING_CLIENT()

    # Where a client's ERROR arrives in place of CLIENT-MASTER-KEY.
    @ATMT.state()
    def SSLv2_MISSING_CLIENTMASTERKEY(self):
        if self.buffer_in and isinstance(self.buffer_in[0], SSLv2Error):
            self.note("error %04x" % self.buffer_in[0].code)
        else:
            self.note("no master key")
        raise self.SSLv2_CLOSE_NOTIFY()

    # A server that never answers: the client's handshake waits on it.
    def stall_until_client_leaves(self):
        self.note("stalled")
        self.socket.settimeout(60)
        try:
            while self.socket.recv(4096):
                pass
        except OSError:
            pass
        self.note("client left")

    @ATMT.state()
    def SSLv2_HANDLED_CLIENTMASTERKEY(self):
        self.note("master key")
        raise self.SSLv2_RECEIVED_CLIENTFINISHED()

    @ATMT.condition(TLSServerAutomaton.SSLv2_HANDLED_CLIENTHELLO)
    def sslv2_should_add_ServerHello(self):
        if self.stall_pending:
            self.stall_pending = False
            self.stall_until_client_leaves()
            raise self.SSLv2_CLOSE_NOTIFY()
        s = self.cur_session
        hello = [m for m in s.handshake_messages_parsed if isinstance(m, SSLv2ClientHello)][-1]
        self.add_record(is_sslv2=True)
        connection_id = randstring(16)
        # scapy reads the session id before the cipher specs; on the wire
        # it comes after them.
        raw = bytes(getattr(hello, "original", None) or bytes(hello))
        specs_length, sid_length = int.from_bytes(raw[3:5], "big"), int.from_bytes(raw[5:7], "big")
        sid = raw[9 + specs_length:9 + specs_length + sid_length]
        known = self.sessions.get(sid)
        if known:
            # Resume: no certificate, no cipher specs, keys from the stored
            # master key and the new challenge.
            master, spec = known
            self.note("resumed %s" % sid.hex())
            self.add_msg(SSLv2ServerHello(sid_hit=1, cert=b"", ciphers=[],
                                          connection_id=connection_id))
            self.flush_records()
            cs_cls = _tls_cipher_suites_cls[spec]
            s.sslv2_connection_id = connection_id
            s.pwcs = writeConnState(ciphersuite=cs_cls, connection_end="server",
                                    seq_num=s.wcs.seq_num, tls_version=0x0002)
            s.prcs = readConnState(ciphersuite=cs_cls, connection_end="server",
                                   seq_num=s.rcs.seq_num, tls_version=0x0002)
            s.master_secret = master
            s.compute_sslv2_km_and_derive_keys()
            # In force now: a triggered commit would take effect only after
            # the next record, and SERVER-VERIFY must be encrypted.
            s.wcs, s.pwcs = s.pwcs, None
            s.rcs, s.prcs = s.prcs, None
            self.resuming = True
            raise self.SSLv2_RESUMED()
        self.resuming = False
        self.note("fresh")
        cert = self.mycert.der[:60] if self.unreadable_cert else self.mycert
        self.add_msg(SSLv2ServerHello(cert=cert, ciphers=self.offered,
                                      connection_id=connection_id))
        raise self.SSLv2_ADDED_SERVERHELLO()

    # CLIENT-FINISHED may follow SERVER-VERIFY: do not wait for it before
    # SERVER-VERIFY has gone out.
    @ATMT.condition(TLSServerAutomaton.SSLv2_RECEIVED_CLIENTFINISHED, prio=1)
    def sslv2_should_handle_ClientFinished(self):
        parsed = [type(m) for m in self.cur_session.handshake_messages_parsed]
        self.raise_on_packet(SSLv2ClientFinished, self.SSLv2_HANDLED_CLIENTFINISHED,
                             get_next_msg=SSLv2ServerVerify in parsed)

    @ATMT.state()
    def SSLv2_RESUMED(self):
        # The first encrypted record: SERVER-VERIFY.
        self.add_record(is_sslv2=True)
        self.add_msg(SSLv2ServerVerify(challenge=self.cur_session.sslv2_challenge))
        self.flush_records()
        raise self.SSLv2_SENT_SERVERVERIFY()

    # The client may wait for SERVER-VERIFY before CLIENT-FINISHED: wait
    # for it here rather than give up.
    @ATMT.state()
    def SSLv2_SENT_SERVERVERIFY(self):
        parsed = [type(m) for m in self.cur_session.handshake_messages_parsed]
        if SSLv2ClientFinished in parsed:
            raise self.SSLv2_HANDLED_CLIENTFINISHED()
        self.get_next_msg(10, 5)
        raise self.SSLv2_RECEIVED_CLIENTFINISHED()

    @ATMT.condition(TLSServerAutomaton.SSLv2_HANDLED_CLIENTFINISHED, prio=3)
    def sslv2_should_add_ServerFinished(self):
        sid = randstring(16)
        s = self.cur_session
        self.sessions[bytes(sid)] = (s.master_secret, s.wcs.ciphersuite.val)
        self.add_record(is_sslv2=True)
        self.add_msg(SSLv2ServerFinished(sid=sid))
        if self.dump_path:
            km = s.sslv2_key_material
            with open(self.dump_path, "a") as f:
                f.write(json.dumps({
                    "spec": "%06x" % s.wcs.ciphersuite.val,
                    "master": s.master_secret.hex(),
                    "challenge": bytes(s.sslv2_challenge).hex(),
                    "connection_id": bytes(s.sslv2_connection_id).hex(),
                    "key_material": km.hex(),
                    "resumed": self.resuming,
                }) + "\n")
        raise self.SSLv2_ADDED_SERVERFINISHED()

    @ATMT.condition(TLSServerAutomaton.SSLv2_RECEIVED_CLIENTDATA)
    def sslv2_should_handle_ClientData(self):
        if not self.buffer_in:
            raise self.SSLv2_CLOSE_NOTIFY()
        p = self.buffer_in[0]
        self.buffer_in = self.buffer_in[1:]
        data = getattr(p, "load", b"")
        self.request = getattr(self, "request", b"") + data
        if b"\r\n\r\n" not in self.request and b"\n\n" not in self.request:
            raise self.SSLv2_HANDLED_CLIENTDATA()
        self.note("request %s" % self.request.split(b"\r\n")[0].decode("latin-1"))
        self.request = b""
        data = answer(self.page, self.keep_alive)
        for at in range(0, len(data), RECORD_DATA):
            self.add_record(is_sslv2=True)
            self.add_msg(Raw(data[at:at + RECORD_DATA]))
            wire = b"".join(p.raw_stateful() for p in self.buffer_out)
            self.buffer_out = []
            if self.bad_mac_last and at + RECORD_DATA >= len(data):
                # The last data byte changes under the stream cipher: the
                # MAC no longer fits.
                wire = wire[:-1] + bytes([wire[-1] ^ 0x01])
                self.note("bad mac")
            self.socket.send(wire)
        if self.keep_alive:
            self.answered = True
            raise self.SSLv2_HANDLED_CLIENTDATA()
        raise self.SSLv2_CLOSE_NOTIFY()

    # Kept open: the next request, or the client closing. An idle kept
    # connection gives way to a client waiting to be accepted.
    @ATMT.state()
    def SSLv2_WAITING_CLIENTDATA(self):
        if self.answered and not self.remain_in:
            ready, _, _ = select.select([self.socket, self.serversocket], [], [],
                                        self.max_client_idle_time)
            if self.socket not in ready and self.serversocket in ready:
                self.note("dropped idle")
                raise self.SSLv2_CLOSE_NOTIFY()
        self.get_next_msg(self.max_client_idle_time, 1)
        raise self.SSLv2_RECEIVED_CLIENTDATA()

    # HTTP/1.0: the end of the page is the end of the connection, with no
    # "goodbye" record after it.
    @ATMT.condition(TLSServerAutomaton.SSLv2_CLOSE_NOTIFY)
    def sslv2_close_session(self):
        self.buffer_out = []
        self.answered = False
        try:
            self.socket.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.socket.close()
        raise self.WAITING_CLIENT()



def answer(page, keep_alive=False):
    kept = b"Connection: Keep-Alive\r\n" if keep_alive else b""
    return (b"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n" + kept +
            b"Content-Length: %d\r\n\r\n" % len(page)) + page


def serve_plain(page, port_file):
    class Handler(socketserver.StreamRequestHandler):
        def handle(self):
            while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                pass
            self.wfile.write(answer(page))

    httpd = socketserver.ThreadingTCPServer(("127.0.0.1", 0), Handler)
    with open(port_file + ".tmp", "w") as f:
        f.write("%d\n" % httpd.server_address[1])
    os.rename(port_file + ".tmp", port_file)
    threading.Thread(target=httpd.serve_forever, daemon=True).start()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--page")
    ap.add_argument("--size", type=int)
    ap.add_argument("--ciphers", default="020080")
    ap.add_argument("--log")
    ap.add_argument("--dump")
    ap.add_argument("--http-port-file")
    ap.add_argument("--stall-first", action="store_true")
    ap.add_argument("--keep-alive", action="store_true")
    ap.add_argument("--bad-mac-last", action="store_true")
    ap.add_argument("--unreadable-cert", action="store_true")
    args = ap.parse_args()
    if args.page:
        page = open(args.page, "rb").read()
    elif args.size is not None:
        line = b"<p>" + b"x" * 92 + b"</p>\n"
        page = (line * (args.size // len(line) + 1))[:args.size]
    else:
        page = b"<html><head><title>Secure page</title></head><body><h1>Secure page</h1></body></html>\n"
    ciphers = [int(c, 16) for c in args.ciphers.split(",")]
    if args.http_port_file:
        serve_plain(page, args.http_port_file)
    conf.verb = 0
    srv = Ssl2Server(server="127.0.0.1", sport=args.port, mycert=args.cert, mykey=args.key,
                     ciphers=ciphers, page=page, log=args.log, dump=args.dump,
                     port_file=args.port_file, stall_first=args.stall_first,
                     keep_alive=args.keep_alive, bad_mac_last=args.bad_mac_last,
                     unreadable_cert=args.unreadable_cert,
                     max_client_idle_time=20, verbose=False)
    srv.run()


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""A CSO (ph) phone-book peer for the gopher tests; no packaged one exists.

  cso_server.py LOG PORTFILE

Answers "query WORDS" lines: "smith" finds two entries of two fields each,
anything else "501:No matches to your query.". It keeps the connection open
after its final status line, as some servers do, and logs each line it
receives to LOG.
"""
import socket
import sys
import threading

log_path, portfile = sys.argv[1], sys.argv[2]
ENTRIES = [
    ("name", "Jane Smith"), ("email", "jane@example.org"),
    ("name", "John Smith"), ("email", "john@example.org"),
]


def answer(words):
    if "smith" not in words.lower().split():
        return "501:No matches to your query.\r\n"
    lines = []
    for i, (field, value) in enumerate(ENTRIES):
        lines.append("-200:%d:%s: %s\r\n" % (i // 2 + 1, field, value))
    return "102:There were 2 matches to your request.\r\n" + "".join(lines) + "200:Ok.\r\n"


def session(conn):
    with conn:
        f = conn.makefile("rb")
        for raw in f:
            line = raw.decode("latin-1").rstrip("\r\n")
            with open(log_path, "a") as log:
                log.write(line + "\n")
            if line.startswith("query "):
                conn.sendall(answer(line[6:]).encode("latin-1"))
            elif line == "quit":
                conn.sendall(b"200:Bye!\r\n")
                return
            else:
                conn.sendall(b"598:Command unknown.\r\n")


s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", 0))
s.listen(8)
with open(portfile + ".tmp", "w") as f:
    f.write("%d\n" % s.getsockname()[1])
import os
os.rename(portfile + ".tmp", portfile)
while True:
    conn, _ = s.accept()
    threading.Thread(target=session, args=(conn,), daemon=True).start()

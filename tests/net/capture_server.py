#!/usr/bin/python3
"""Captures one HTTP request on loopback.

capture_server.py REQUEST_FILE PORT_FILE
Listens on a free port of 127.0.0.1 (written to PORT_FILE once listening),
accepts one connection, reads the request head and a body of its
Content-Length, writes those bytes to REQUEST_FILE, answers a small
HTTP/1.0 200 and closes. Gives up after 60 seconds without a request.
"""
import socket
import sys
import time

REPLY = b"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\ncaptured\n"


def body_length(head):
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            return int(value.strip() or 0)
    return 0


def main():
    out, port_file = sys.argv[1], sys.argv[2]
    deadline = time.monotonic() + 60
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    server.settimeout(60)
    with open(port_file + ".tmp", "w") as f:
        f.write("%d\n" % server.getsockname()[1])
    import os
    os.replace(port_file + ".tmp", port_file)
    conn, _ = server.accept()
    data = b""
    while b"\r\n\r\n" not in data:
        conn.settimeout(max(0.1, deadline - time.monotonic()))
        piece = conn.recv(65536)
        if not piece:
            break
        data += piece
    head, sep, rest = data.partition(b"\r\n\r\n")
    want = body_length(head)
    while len(rest) < want:
        conn.settimeout(max(0.1, deadline - time.monotonic()))
        piece = conn.recv(65536)
        if not piece:
            break
        rest += piece
    with open(out, "wb") as f:
        f.write(head + sep + rest)
    conn.sendall(REPLY)
    conn.shutdown(socket.SHUT_WR)
    conn.close()
    server.close()


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""A small HTTP/1.0 peer for what no packaged server does on purpose.

  drip_server.py MODE FILE PORTFILE

MODE drip:  the status line and headers go out one byte per send, with a
            pause after each, then the body at full speed.
MODE reset: the headers announce the whole file, half of the body is sent,
            then the connection is reset (SO_LINGER 0).
MODE short: as reset, but the connection is closed in order (a FIN), as a
            server that dies or a proxy that gives up does.
MODE long:  the headers announce 10 bytes and keep the connection; the
            whole file follows, and the connection stays open until the
            client closes it.
Listens on 127.0.0.1 on a port the system picks and writes it to PORTFILE.
"""
import socket
import struct
import sys
import time


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(4096)
        if not chunk:
            return None
        data += chunk
    return data


def serve(conn, mode, body):
    if read_request(conn) is None:
        return
    if mode == "short":
        head = ("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n"
                "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
                "Content-Length: %d\r\n\r\n" % len(body)).encode()
    elif mode == "long":
        head = (b"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n"
                b"Connection: Keep-Alive\r\nContent-Length: 10\r\n\r\n")
    else:
        head = ("HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n"
                "Content-Length: %d\r\n\r\n" % len(body)).encode()
    if mode == "short":
        conn.sendall(head + body[:len(body) // 2])
        conn.shutdown(socket.SHUT_WR)
        while conn.recv(4096):
            pass
    elif mode == "long":
        conn.sendall(head + body)
        while conn.recv(4096):
            pass
    elif mode == "drip":
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        for i in range(len(head)):
            conn.sendall(head[i:i + 1])
            time.sleep(0.01)  # pacing the peer, so every byte is a read of its own
        conn.sendall(body)
        conn.shutdown(socket.SHUT_WR)
        while conn.recv(4096):
            pass
    else:
        conn.sendall(head)
        conn.sendall(body[:len(body) // 2])
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    conn.close()


def main():
    mode, path, port_file = sys.argv[1], sys.argv[2], sys.argv[3]
    with open(path, "rb") as f:
        body = f.read()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(5)
    with open(port_file + ".tmp", "w") as f:
        f.write(str(listener.getsockname()[1]))
    import os
    os.rename(port_file + ".tmp", port_file)
    while True:
        conn, _ = listener.accept()
        try:
            serve(conn, mode, body)
        except OSError:
            conn.close()


if __name__ == "__main__":
    main()

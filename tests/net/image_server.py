#!/usr/bin/python3
"""A recording HTTP/1.0 peer for the image tests, for what nginx does not do
on purpose: it counts the image requests in flight (each GIF or JPEG answer
waits DELAY seconds first) and holds the first answer of /slow/ files half sent.

  image_server.py FOLDER PORTFILE LOGFILE

GET /peak answers "peak N" (the most GIF requests in flight at once since
the last /peak) and starts counting afresh. Each request line goes to
LOGFILE. Listens on 127.0.0.1 on a port the system picks.
"""
import os
import socket
import sys
import threading
import time

DELAY = 0.4
folder, portfile, logfile = sys.argv[1], sys.argv[2], sys.argv[3]
lock = threading.Lock()
state = {"now": 0, "peak": 0, "slow_served": set()}


def log(line):
    with lock, open(logfile, "a") as f:
        f.write(line + "\n")


def answer(conn, status, body, ctype):
    conn.sendall(b"HTTP/1.0 %s\r\nContent-Type: %s\r\nContent-Length: %d\r\n\r\n"
                 % (status, ctype, len(body)) + body)


def handle(conn):
    try:
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = conn.recv(4096)
            if not chunk:
                return
            data += chunk
        path = data.split(b" ")[1].decode().split("?")[0]
        log("GET " + path)
        if path == "/peak":
            with lock:
                body = b"peak %d" % state["peak"]
                state["peak"] = state["now"]
            answer(conn, b"200 OK", body, b"text/plain")
            return
        name = os.path.join(folder, path.lstrip("/"))
        if not os.path.isfile(name):
            answer(conn, b"404 Not Found", b"<h1>no</h1>", b"text/html")
            return
        body = open(name, "rb").read()
        ctype = b"image/jpeg" if path.endswith(".jpg") else b"image/gif"
        if not path.endswith((".gif", ".jpg")):
            answer(conn, b"200 OK", body, b"text/html")
            return
        with lock:
            state["now"] += 1
            state["peak"] = max(state["peak"], state["now"])
            first_slow = path.startswith("/slow/") and path not in state["slow_served"]
            state["slow_served"].add(path)
        try:
            time.sleep(DELAY)
            if first_slow:
                conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: %s\r\nContent-Length: %d\r\n\r\n"
                             % (ctype, len(body)) + body[:len(body) // 2])
                conn.settimeout(30)
                try:
                    conn.recv(1)  # until the client gives up
                except OSError:
                    pass
                return
            answer(conn, b"200 OK", body, ctype)
        finally:
            with lock:
                state["now"] -= 1
    finally:
        conn.close()


server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", 0))
server.listen(64)
with open(portfile + ".tmp", "w") as f:
    f.write(str(server.getsockname()[1]))
os.rename(portfile + ".tmp", portfile)
while True:
    c, _ = server.accept()
    threading.Thread(target=handle, args=(c,), daemon=True).start()

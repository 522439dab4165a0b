#!/usr/bin/env bash
# Runs the news load tests against INN on loopback (a private tree of this
# run: its own inn.conf, spool and database, innd handing readers to nnrpd)
# with 60 articles posted in local.test, and a scripted peer without XHDR.
#   news_test.sh NEWSLOAD_TEST_EXE
set -euo pipefail
exe=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$here/netlib.sh" news
chmod 755 "$work"

. "$here/innlib.sh"
printf 'local.test\tTest articles for the browser.\nlocal.empty\t?\n' > "$work/groups"
inn_start "$work" "$work/groups" || exit 1
port=$inn_port
trap 'inn_stop; cleanup' EXIT

# 60 articles; number 30 refers to 10 and 20 (folded onto a second line, as
# its From header is), and its body names another and has lines that begin
# with a dot (doubled on the wire).
/usr/bin/python3 - "$port" <<'PY'
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
f = s.makefile("rwb")
def reply():
    return f.readline().decode()
def cmd(line):
    f.write(line.encode() + b"\r\n"); f.flush()
    return reply()
greeting = reply()
assert greeting[:3] in ("200", "201"), greeting
cmd("MODE READER")
for i in range(1, 61):
    r = cmd("POST")
    assert r.startswith("340"), r
    refs = "References: <art10@test.localdomain>\r\n\t<art20@test.localdomain>\r\n" if i == 30 else ""
    sender = "Poster %d\r\n <poster%d@example.org>" if i == 30 else "Poster %d <poster%d@example.org>"
    body = "Body of article %d.\r\n" % i
    if i == 30:
        body += "See <art5@test.localdomain> too.\r\n..a line with one dot\r\n..\r\n...two dots\r\n"
    f.write((("From: " + sender + "\r\nNewsgroups: local.test\r\n"
             "Subject: Article number %d\r\nMessage-ID: <art%d@test.localdomain>\r\n%s\r\n%s.\r\n")
            % (i, i, i, i, refs, body)).encode())
    f.flush()
    r = reply()
    assert r.startswith("240"), r
f.write(b"QUIT\r\n"); f.flush()
s.close()
PY

# A peer that knows no XHDR (INN always does) and has a group whose numbers
# reach 2^31 - 1.
$py - "$work/noxhdr.port" <<'PY' &
import os, socket, sys, threading
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", 0)); s.listen(4)
open(sys.argv[1] + ".tmp", "w").write(str(s.getsockname()[1])); os.rename(sys.argv[1] + ".tmp", sys.argv[1])
def session(c):
    with c:
        f = c.makefile("rb"); c.sendall(b"200 scripted peer ready\r\n")
        try:
            for line in f:
                line = line.decode().strip().upper()
                # A group at the very end of the article numbers.
                if line.startswith("GROUP H.WRAP"): c.sendall(b"211 48 2147483600 2147483647 h.wrap\r\n")
                elif line.startswith("GROUP"): c.sendall(b"211 3 1 3 local.peer\r\n")
                elif line.startswith("QUIT"): c.sendall(b"205 bye\r\n"); return
                else: c.sendall(b"500 What?\r\n")
        except OSError:
            pass  # the browser resets connections it closes
while True:
    c, _ = s.accept(); threading.Thread(target=session, args=(c,), daemon=True).start()
PY
pids+=($!)
deadline=$((SECONDS + 20))
until [ -s "$work/noxhdr.port" ]; do
  [ $SECONDS -lt $deadline ] || { echo "scripted peer did not start"; exit 1; }
  sleep 0.05
done
echo "innd $port, scripted peer $(cat "$work/noxhdr.port")"

# A web server that sends a file slowly over a kept connection, for a load
# beside the news loads.
mkdir -p "$work/www"
head -c 200000 /dev/urandom > "$work/www/slow.bin"
http_conf() {
  cat <<CONF
http {
  access_log off;
  client_body_temp_path $work/body;
  server {
    listen 127.0.0.1:$http_port;
    keepalive_timeout 60;
    root $work/www;
    location = /slow.bin { limit_rate 100k; }
  }
}
CONF
}
nginx_start http_conf http_port

export NEWSLOAD_PORT=$port NEWSLOAD_NOXHDR_PORT=$(cat "$work/noxhdr.port")
export NEWSLOAD_HTTP_PORT=$http_port NEWSLOAD_DIR=$(printf 'Z:%s' "$work" | tr / '\\')
status=0
"$root/scripts/wine-run" "$exe" 2>&1 | tr -d '\r' || status=$?
exit $status

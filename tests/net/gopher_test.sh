#!/usr/bin/env bash
# Runs the gopher load tests: gophernicus (through socat, as the server
# expects inetd) and a scripted CSO peer, on free ports of 127.0.0.1.
#   gopher_test.sh GOPHERLOAD_TEST_EXE
set -euo pipefail
exe=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$here/netlib.sh" gopher
chmod 755 "$work"

g=$work/root
mkdir -p "$g/cgi-bin" "$g/docs" "$work/ref"
printf 'Hello from gopher\nsecond line\n' > "$g/hello.txt"
head -c 200000 /dev/urandom > "$g/blob.bin"
printf 'in a folder\n' > "$g/docs/inner.txt"
cat > "$g/cgi-bin/search.sh" <<'SH'
#!/bin/sh
printf 'iYou searched for: %s\tfake\t(NULL)\t0\r\n' "${SEARCHREQUEST:-$QUERY_STRING}"
printf '0The hello file\t/hello.txt\tlocalhost\t%s\r\n' "$SERVER_PORT"
SH
chmod 755 "$g/cgi-bin/search.sh"

for attempt in 1 2 3 4 5; do
  port=$(free_port)
  printf 'Welcome to the test gopher\n0Hello text\t/hello.txt\n9Binary blob\t/blob.bin\n1A folder\t/docs\n7Search\t/cgi-bin/search.sh\n8Telnet here\t\tlocalhost\t23\n.\n' > "$g/gophermap"
  chmod -R a+rX "$g"
  socat TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr,fork \
    EXEC:"/usr/sbin/gophernicus -h localhost -p $port -r $g -nf -nv",su=_gophernicus 2>"$work/socat.log" &
  spid=$!
  if wait_port 127.0.0.1 "$port" && kill -0 $spid 2>/dev/null; then pids+=($spid); break; fi
  kill $spid 2>/dev/null || true
  wait $spid 2>/dev/null || true
  port=
done
[ -n "$port" ] || { echo "gophernicus did not start"; cat "$work/socat.log"; exit 1; }

$py "$here/cso_server.py" "$work/cso.log" "$work/cso.port" &
pids+=($!)
deadline=$((SECONDS + 20))
until [ -s "$work/cso.port" ]; do
  [ $SECONDS -lt $deadline ] || { echo "CSO peer did not start"; exit 1; }
  sleep 0.05
done
cso=$(cat "$work/cso.port")

# What an independent client gets for the items, to compare byte for byte.
curl -s -o "$work/ref/hello.txt" "gopher://127.0.0.1:$port/0/hello.txt"
curl -s -o "$work/ref/blob.bin" "gopher://127.0.0.1:$port/9/blob.bin"
echo "gophernicus $port, CSO $cso"

export GOPHERLOAD_PORT=$port GOPHERLOAD_CSO_PORT=$cso
export GOPHERLOAD_DIR=$(printf 'Z:%s' "$work" | tr / '\\')
status=0
"$root/scripts/wine-run" "$exe" 2>&1 | tr -d '\r' || status=$?
if [ $status -ne 0 ]; then
  echo "== socat"; tail -n 20 "$work/socat.log" || true
  echo "== CSO log"; cat "$work/cso.log" 2>/dev/null || true
fi
exit $status

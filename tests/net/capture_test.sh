#!/usr/bin/env bash
# Compares the request bytes of the HTTP load task with golden files.
#   capture_test.sh HTTPCAPTURE_TEST_EXE
# For each case a listener (capture_server.py) takes one connection on a
# free port of 127.0.0.1; the captured bytes, with that port written as
# @PORT@, must equal tests/protocols/golden/CASE.req. Then one load goes
# through tinyproxy (a private configuration on a free port) to the
# listener: the proxy must have been sent the absolute URI.
set -euo pipefail
exe=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
golden=$root/tests/protocols/golden
. "$here/netlib.sh" capture

# listen CASE: starts the listener of a case; sets port and server.
listen() {
  rm -f "$work/$1.port"
  $py "$here/capture_server.py" "$work/$1.req" "$work/$1.port" &
  server=$!
  pids+=($server)
  local deadline=$((SECONDS + 20))
  until [ -s "$work/$1.port" ]; do
    [ $SECONDS -lt $deadline ] || { echo "listener did not start"; exit 1; }
    sleep 0.1
  done
  port=$(cat "$work/$1.port")
}
# load CASE [VAR=VALUE ...]: runs the test program for a case.
load() {
  local c=$1; shift
  echo "== $c (port $port)"
  env CAPTURE_PORT=$port CAPTURE_CASE=$c "$@" "$root/scripts/wine-run" "$exe" 2>&1 |
    tr -d '\r' || status=$?
  wait $server || true
}

status=0
failed=0
for c in get blank proxy proxy_reload post; do
  listen $c
  load $c
  if [ ! -f "$work/$c.req" ]; then
    echo "[  FAILED  ] $c: nothing captured"; failed=$((failed + 1)); continue
  fi
  sed "s/127\.0\.0\.1:$port/127.0.0.1:@PORT@/g" "$work/$c.req" > "$work/$c.got"
  if cmp -s "$work/$c.got" "$golden/$c.req"; then
    echo "$c: request bytes match"
  else
    echo "[  FAILED  ] $c: request bytes differ from golden/$c.req"
    diff <(cat -A "$golden/$c.req") <(cat -A "$work/$c.got") || true
    failed=$((failed + 1))
  fi
done

# Through a real proxy.
tinyproxy=/usr/bin/tinyproxy
if [ ! -x $tinyproxy ]; then
  echo "[  FAILED  ] real_proxy: $tinyproxy is not installed (scripts/setup)"; failed=$((failed + 1))
else
  listen real_proxy
  for attempt in 1 2 3 4 5; do
    proxy=$(free_port)
    cat > "$work/tinyproxy.conf" <<CONF
Port $proxy
Listen 127.0.0.1
Timeout 30
LogFile "$work/tinyproxy.log"
LogLevel Info
PidFile "$work/tinyproxy.pid"
MaxClients 8
Allow 127.0.0.1
DisableViaHeader Yes
CONF
    $tinyproxy -d -c "$work/tinyproxy.conf" >>"$work/tinyproxy.out" 2>&1 &
    tp=$!
    if wait_port 127.0.0.1 "$proxy" && kill -0 $tp 2>/dev/null; then pids+=($tp); break; fi
    kill $tp 2>/dev/null || true
    wait $tp 2>/dev/null || true
    proxy=
  done
  if [ -z "$proxy" ]; then
    echo "[  FAILED  ] real_proxy: tinyproxy did not start"; cat "$work/tinyproxy.out" || true
    failed=$((failed + 1))
  else
    load real_proxy CAPTURE_PROXY_PORT=$proxy
    want="GET http://127.0.0.1:$port/via/real.txt HTTP/1.0"
    if grep -qF "): $want" "$work/tinyproxy.log" &&
       head -n 1 "$work/real_proxy.req" 2>/dev/null | grep -qF "GET /via/real.txt HTTP/1.0"; then
      echo "real_proxy: the proxy got the absolute URI"
    else
      echo "[  FAILED  ] real_proxy: the proxy did not get '$want'"
      cat "$work/tinyproxy.log" || true
      failed=$((failed + 1))
    fi
  fi
fi

[ $failed -eq 0 ] || status=1
if [ $status -eq 0 ]; then echo "capture: all cases match"; else echo "capture: $failed case(s) differ"; fi
exit $status

#!/usr/bin/env bash
# Runs the network probe against real servers on loopback.
#   probe_test.sh nginx|drip NETPROBE_EXE
# nginx: nginx (from the distribution) on a free port of 127.0.0.1 and
#        127.0.0.3; drip: the small peer of drip_server.py.
# Every server and Wine prefix is this run's own, so runs can go in parallel.
set -euo pipefail
mode=$1
probe=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
export CORVEX_WINEPREFIX=$root/build/wine/prefix-netprobe-$mode
. "$here/netlib.sh" net

passed=0
failed=0
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
probe_dir=$(dirname "$probe")

# run NAME ARGS...: runs the probe, keeps its output in $out.
run() {
  local name=$1; shift
  echo "== $name: netprobe $*"
  out=$("$root/scripts/wine-run" "$probe" "$@" 2>&1 | tr -d '\r') || true
  printf '%s\n' "$out" | sed 's/^/   /'
}
# expect TEXT: the last run printed a line holding TEXT.
expect() {
  if printf '%s\n' "$out" | grep -qF -- "$1"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1)); echo "   MISSING: $1"
  fi
}

mkdir -p "$work/www"
head -c 20971520 /dev/urandom > "$work/www/big.bin"
printf 'a small file\r\nof two lines\n' > "$work/www/small.txt"
big_sha=$(sha256sum "$work/www/big.bin" | cut -d' ' -f1)
small_sha=$(sha256sum "$work/www/small.txt" | cut -d' ' -f1)
echo "big.bin sha256 $big_sha, small.txt sha256 $small_sha"

case $mode in
nginx)
  probe_conf() {
    cat <<CONF
http {
  access_log off;
  client_body_temp_path $work/body;
  server {
    listen 127.0.0.1:$port;
    listen 127.0.0.3:$port;
    root $work/www;
  }
}
CONF
  }
  nginx_start probe_conf port
  echo "nginx on 127.0.0.1:$port and 127.0.0.3:$port"

  run big http://127.0.0.1:$port/big.bin
  expect "network: 0 available 1 library wsock32.dll"
  expect "header: Content-Length: 20971520"
  expect "body: sha256 $big_sha bytes 20971520 end free"
  expect "copy: 0"

  run kill --kill-after 1000000 http://127.0.0.1:$port/big.bin
  expect "body: abort code -10000"
  expect "probe: stopped"

  run two-addresses --name twohosts=127.0.0.2,127.0.0.3 --repeat 2 http://twohosts:$port/small.txt
  expect "lookup: 0 addresses 127.0.0.2,127.0.0.3 first-index 0"
  expect "connect: 0 address 127.0.0.3 index 1"
  expect "lookup: 0 addresses 127.0.0.2,127.0.0.3 first-index 1"
  expect "body: sha256 $small_sha bytes"
  expect "cache: twohosts index 1"

  for dns in async blocking; do
    flag=; [ $dns = blocking ] && flag=--blocking-dns
    run "localhost-$dns" $flag http://localhost:$port/small.txt
    expect "lookup: 0 addresses 127.0.0.1"
    expect "body: sha256 $small_sha bytes"
    expect "cache: localhost index 0"
  done

  run kxgate-forwarding --kxgate "$(winpath "$probe_dir/kxgate_full")" http://127.0.0.1:$port/big.bin
  expect "network: 0 available 1 library kxgate.dll"
  expect "body: sha256 $big_sha bytes 20971520 end free"
  expect "kxgate calls:"

  run kxgate-lacking --kxgate "$(winpath "$probe_dir/kxgate_lacking")" http://127.0.0.1:$port/small.txt
  expect "network: 0 available 0 library none"
  expect "connect: -1"
  expect "library at end: none"

  run local --local http://127.0.0.1:$port/small.txt
  expect "network: 0 available 0 library none"
  expect "connect: -1"
  expect "library at end: none"
  ;;
drip)
  for kind in drip reset; do
    $py "$here/drip_server.py" $kind "$work/www/big.bin" "$work/$kind.port" &
    pids+=($!)
  done
  for kind in drip reset; do
    deadline=$((SECONDS + 20))
    until [ -s "$work/$kind.port" ]; do
      [ $SECONDS -lt $deadline ] || { echo "$kind server did not start"; exit 1; }
      sleep 0.1
    done
  done
  drip_port=$(cat "$work/drip.port")
  reset_port=$(cat "$work/reset.port")

  run drip http://127.0.0.1:$drip_port/big.bin
  expect "status: HTTP/1.0 200 OK"
  expect "header: Content-Length: 20971520"
  expect "body: sha256 $big_sha bytes 20971520 end free"
  reads=$(printf '%s\n' "$out" | sed -n 's/^header reads: //p')
  if [ "${reads:-0}" -ge 40 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "   TOO FEW HEADER READS: ${reads:-none}"; fi

  run reset-mid-body http://127.0.0.1:$reset_port/big.bin
  expect "body: abort code 0 bytes"
  expect "copy: -1"
  ;;
*)
  echo "probe_test: unknown mode $mode" >&2; exit 2 ;;
esac

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]

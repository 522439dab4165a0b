#!/usr/bin/env bash
# Runs the HTTPS tests against SSL 2 servers on loopback (scapy's automaton,
# tests/net/ssl2_server.py), one per server certificate:
#   https_test.sh HTTPS_TEST_EXE FIXTURES
# FIXTURES is the folder make_fixtures.sh filled (certificates, CRLs, the
# server's key).
set -euo pipefail
exe=$1
fx=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$here/netlib.sh" https

printf '<title>Secure</title><p>Sent over SSL.\n' > "$work/page.html"
# Longer than one record: its start arrives whole before the spoilt one.
{
  printf '<title>Long secure page</title>\n'
  for i in $(seq 1 1000); do printf '<p>Line %d of the long secure page.\n' "$i"; done
} > "$work/long.html"
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }

# serve NAME CERT [OPTION...]: one server with that certificate and the
# options of ssl2_server.py; HTTPS_NAME_PORT.
serve() {
  local name=$1 cert=$2
  shift 2
  "$py" "$here/ssl2_server.py" --cert "$fx/$cert.pem" --key "$fx/server.key" \
    --port-file "$work/$name.port" --page "$work/page.html" --log "$work/$name.log" "$@" \
    > "$work/$name.out" 2>&1 &
  pids+=($!)
  local deadline=$((SECONDS + 30))
  until [ -s "$work/$name.port" ]; do
    [ $SECONDS -lt $deadline ] || { echo "server $name did not start"; cat "$work/$name.out"; exit 1; }
    sleep 0.1
  done
  export "HTTPS_$(echo "$name" | tr a-z A-Z)_PORT=$(cat "$work/$name.port")"
}
serve good localhost
serve mismatch otherhost
serve expired expired
serve leaf leaf
serve resume localhost
serve stall localhost --stall-first
serve cipher localhost --ciphers 010080
serve kept localhost --keep-alive
serve badmac localhost --bad-mac-last --page "$work/long.html"
serve unreadable localhost --unreadable-cert

export HTTPS_DIR=$(winpath "$work")
export HTTPS_FIXTURES=$(winpath "$fx")
status=0
"$root/scripts/wine-run" "$exe" 2>&1 | tr -d '\r' || status=$?
if [ $status -ne 0 ]; then
  for l in "$work"/*.log "$work"/*.out; do echo "== $l"; tail -n 20 "$l" || true; done
fi
exit $status

#!/usr/bin/env bash
# Runs the file-writer tests against nginx on loopback, then checks that
# every saved body has the SHA-256 of the file that was served.
#   filewriter_test.sh FILEWRITER_NET_TEST_EXE
set -euo pipefail
exe=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$here/netlib.sh" filewriter

mkdir -p "$work/www" "$work/saved" "$work/tmp dir"
head -c 1500017 /dev/urandom > "$work/www/blob.xtest"
head -c 70001 /dev/urandom > "$work/www/helped.xhelp"
head -c 5000 /dev/urandom > "$work/www/cancelled.xtest"
head -c 6000 /dev/urandom > "$work/www/configured.xtest"
printf 'one\r\ntwo\nthree\rfour\r\n\r\nlast' > "$work/www/notes.xtxt"

filewriter_conf() {
  cat <<CONF
http {
  client_body_temp_path $work/body;
  types { application/x-test xtest; application/x-helped xhelp; text/x-helped xtxt; }
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$port;
    access_log $work/access.log;
    root $work/www;
    location /any/ { rewrite ^ /helped.xhelp break; }
  }
}
CONF
}
nginx_start filewriter_conf port
echo "nginx: $port"

export FWTEST_PORT=$port
export FWTEST_DIR=$(printf 'Z:%s' "$work" | tr / '\\')
status=0
# Real keys and clicks answer the dialogs: a display of the run's own.
unset DISPLAY
"$root/scripts/wine-run" "$exe" 2>&1 | tr -d '\r' || status=$?

# The bodies as saved against the bodies as served.
check() {
  local served=$1 saved=$2
  if [ ! -f "$saved" ]; then echo "[  FAILED  ] sha256: $saved is missing"; status=1; return; fi
  local a b
  a=$(sha256sum < "$served" | cut -d' ' -f1)
  b=$(sha256sum < "$saved" | cut -d' ' -f1)
  if [ "$a" = "$b" ]; then
    echo "sha256 match: $(basename "$saved") $a"
  else
    echo "[  FAILED  ] sha256: $saved $b, served $a"; status=1
  fi
}
check "$work/www/blob.xtest" "$work/saved/blob.xtest"
check "$work/www/helped.xhelp" "$work/tmp dir/helped.xhelp"
if [ $status -ne 0 ]; then
  echo "== nginx error log"; cat "$work/error.log" || true
  echo "== access log"; tail -n 20 "$work/access.log" || true
fi
exit $status

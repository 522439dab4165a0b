#!/usr/bin/env bash
# Runs the HTTP load tests against nginx on loopback.
#   http_test.sh HTTPLOAD_TEST_EXE
# Three servers of one nginx on free ports of 127.0.0.1: the origin
# (keep-alive 60 s), the same files with keep-alive 1 s, and a proxy in front
# of the origin. The folder, servers and Wine prefix are this run's own.
set -euo pipefail
exe=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$here/netlib.sh" http


mkdir -p "$work/www"
printf 'a small file\n' > "$work/www/small.txt"
printf 'lines\r\nwith\r\nCR LF\r\n\r\n' > "$work/www/crlf.txt"
head -c 4096 /dev/urandom > "$work/www/one-buffer.bin"
head -c 300001 /dev/urandom > "$work/www/mid.bin"
head -c 3000000 /dev/urandom > "$work/www/big.bin"
: > "$work/www/empty.txt"
printf '<title>Page A</title><p>The first page.\n' > "$work/www/page-a.html"
printf '<title>Page B</title><p>The second page.\n' > "$work/www/page-b.html"
for f in reuse-a reuse-b reuse-c dead-a dead-b proxied name-a name-b name-c; do
  printf 'the file %s\n' "$f" > "$work/www/$f.txt"
done

# origin PORT KEEPALIVE: a server block of the files.
origin() {
  cat <<CONF
  server {
    listen 127.0.0.1:$1;
    keepalive_timeout $2;
    access_log $work/access.log conn;
    root $work/www;
    location = /moved { return 301 /small.txt; }
    location = /moved-relative { absolute_redirect off; return 302 /mid.bin; }
    location = /forbidden { return 403; }
    location = /broken { return 500; }
    location = /nolocation { return 301; }
    location = /to-mailto { return 302 "mailto:someone@example.com"; }
    location = /to-file { return 302 "file:///c:/autoexec.bat"; }
    location = /to-telnet { return 302 "telnet://127.0.0.1/"; }
    location = /nocontent { return 204; }
    location = /referer { default_type text/plain; return 200 "[\$http_referer]"; }
    location = /form {
      access_log $work/seen.log seen;
      default_type text/html;
      return 200 "<title>Posted</title><p>Thanks.";
    }
    location = /seen {
      access_log $work/seen.log seen;
      default_type text/html;
      return 200 "<title>Seen</title><p>Seen.";
    }
  }
CONF
}

http_conf() {
  cat <<CONF
http {
  log_format conn '\$server_port \$connection \$request';
  log_format seen '\$request_method \$uri [\$content_type] [\$http_referer]';
  client_body_temp_path $work/body;
  proxy_temp_path $work/proxy_temp;
$(origin "$port" 60)
$(origin "$short" 1)
  server {
    listen 127.0.0.1:$proxy;
    access_log $work/proxy.log conn;
    location / { proxy_pass http://127.0.0.1:$port\$uri; }
  }
}
CONF
}
nginx_start http_conf port short proxy
echo "nginx: origin $port, short keep-alive $short, proxy $proxy"

# Peers for what nginx never does: a body that ends before its length
# (short), and one that runs past it on a kept connection (long).
head -c 20000 /dev/urandom | base64 -w 76 | sed 's/^/<p>/' > "$work/www/cut.html"
head -c 5000 /dev/zero | tr '\0' 'x' > "$work/www/long.txt"
for kind in short long; do
  file=cut.html; [ $kind = long ] && file=long.txt
  $py "$here/drip_server.py" $kind "$work/www/$file" "$work/$kind.port" &
  pids+=($!)
done
for kind in short long; do
  deadline=$((SECONDS + 20))
  until [ -s "$work/$kind.port" ]; do
    [ $SECONDS -lt $deadline ] || { echo "$kind peer did not start"; exit 1; }
    sleep 0.1
  done
done
export HTTPLOAD_SHORT_BODY_PORT=$(cat "$work/short.port") HTTPLOAD_LONG_BODY_PORT=$(cat "$work/long.port")

export HTTPLOAD_PORT=$port HTTPLOAD_SHORT_PORT=$short HTTPLOAD_PROXY_PORT=$proxy
export HTTPLOAD_DIR=$(printf 'Z:%s' "$work" | tr / '\\')
status=0
"$root/scripts/wine-run" "$exe" 2>&1 | tr -d '\r' || status=$?
if [ $status -ne 0 ]; then
  echo "== nginx error log"; cat "$work/error.log" || true
  echo "== access log"; tail -n 40 "$work/access.log" || true
fi
exit $status

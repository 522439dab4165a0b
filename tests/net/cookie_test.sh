#!/usr/bin/env bash
# Runs the cookie load tests against nginx on loopback.
#   cookie_test.sh COOKIELOAD_TEST_EXE
# One nginx server on a free port of 127.0.0.1 sets cookies under /set/ and
# logs the Cookie header of every request as "$uri [$http_cookie]".
set -euo pipefail
exe=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$here/netlib.sh" cookie

mkdir -p "$work/www"
cookie_conf() {
  cat <<CONF
http {
  log_format cookies '\$uri [\$http_cookie]';
  log_format hosts '\$server_addr \$uri [\$http_cookie]';
  client_body_temp_path $work/body;
  server {
    listen 127.0.0.1:$port;
    access_log $work/cookies.log cookies;
    root $work/www;
    default_type text/plain;
    location /set/ {
      add_header Set-Cookie "deep=1";
      add_header Set-Cookie "root=2; path=/";
      add_header Set-Cookie "mid=3; path=/set/";
      add_header Set-Cookie "safe=4; path=/; secure";
      add_header Set-Cookie "keep=5; path=/; expires=Wed, 09-Jun-32 10:18:14 GMT";
      add_header Set-Cookie "long=6; path=/; expires=Fri, 01 Jan 2100 00:00:00 GMT";
      add_header Set-Cookie "gone=7; path=/; expires=Thu, 01 Jan 1998 00:00:00 GMT";
      add_header Set-Cookie "=nameless; path=/";
      return 200 "set";
    }
    location / { return 200 "seen"; }
  }
$(for a in 2 3 4; do cat <<HOST
  server {
    listen 127.0.0.$a:$port;
    access_log $work/hosts.log hosts;
    default_type text/plain;
    location /set-domain/ {
      add_header Set-Cookie "wide=1; path=/; domain=.mybank.corvex.test";
      add_header Set-Cookie "host=2; path=/";
      add_header Set-Cookie "tld=4; path=/; domain=.corvex.test";
      return 200 "set";
    }
    location /set-host/ {
      add_header Set-Cookie "bank=3; path=/";
      return 200 "set";
    }
    location / { return 200 "seen"; }
  }
HOST
done)
}
CONF
}
NGINX_HOSTS="127.0.0.1 127.0.0.4" nginx_start cookie_conf port
echo "nginx: port $port"

export COOKIE_PORT=$port
export COOKIE_DIR=$(printf 'Z:%s' "$work" | tr / '\\')
status=0
"$root/scripts/wine-run" "$exe" 2>&1 | tr -d '\r' || status=$?
if [ $status -ne 0 ]; then
  echo "== cookie log"; cat "$work/cookies.log" || true
fi
exit $status

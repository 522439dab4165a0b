#!/usr/bin/env bash
# Runs the security-module tests against nginx on loopback.
#   secmod_test.sh SECMOD_TEST_EXE
# The server challenges with the toy modules' schemes and logs each request
# as "$uri [$http_authorization] $status".
set -euo pipefail
exe=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$here/netlib.sh" secmod

mkdir -p "$work/www"
printf '<title>Menu</title><p>Opened from the menu.\n' > "$work/www/menu.html"
printf '<title>Start</title><p>A window to start from.\n' > "$work/www/start.html"

# challenge PATH SCHEME PASSWORD PAGE: 401 with the scheme's challenge until
# the password comes.
challenge() {
  cat <<CONF
    location = $1 {
      default_type text/html;
      if (\$http_authorization != "$3") {
        add_header WWW-Authenticate "$2 realm=test" always;
        return 401 "<title>No</title>denied";
      }
      return 200 "$4";
    }
CONF
}

secmod_conf() {
  cat <<CONF
http {
  log_format auth '\$uri [\$http_authorization] \$status';
  client_body_temp_path $work/body;
  server {
    listen 127.0.0.1:$port;
    access_log $work/access.log auth;
    root $work/www;
$(challenge /toy Toy "Toy letmein" "<title>Toy</title>welcome")
$(challenge /wrong Wrong "never" "unreachable")
$(challenge /crash Crash "never" "unreachable")
$(challenge /basic Basic "never" "unreachable")
$(challenge /ask Ask "Ask letmein" "<title>Ask</title><p>asked and welcome")
    location = /pay { default_type text/html; return 402 "<title>Pay</title>pay"; }
    location = /xcrash { default_type text/plain; add_header X-Crash yes; return 200 "fine"; }
    location = /unwrap { default_type text/plain; add_header X-Envelope yes; return 200 "wrapped"; }
    location = /envelope { default_type text/plain; return 200 "sent in the clear"; }
  }
}
CONF
}
nginx_start secmod_conf port

export SECMOD_PORT=$port
export SECMOD_DIR=$(printf 'Z:%s' "$work" | tr / '\\')
status=0
"$root/scripts/wine-run" "$exe" 2>&1 | tr -d '\r' || status=$?
if [ $status -ne 0 ]; then
  echo "== access log"; tail -n 40 "$work/access.log" || true
fi
exit $status

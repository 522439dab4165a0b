#!/usr/bin/env bash
# Runs the document window's mouse, selection, find and Save As tests
# against pages served by nginx on loopback.
#   viewsel_test.sh VIEWSEL_TEST_EXE
# The access log records each request with its Referer header; Save As
# results are written beside the served files and compared with cmp.
set -euo pipefail
exe=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
# Real keys and clicks: a display of its own, or other programs on a shared
# one take the focus and reset the keyboard state in the middle of a click.
unset DISPLAY
. "$here/netlib.sh" viewsel

mkdir -p "$work/www" "$work/saved"
# CR LF line ends: the kept source has them, so a saved copy is identical.
printf '<title>Select</title>\r\n<p>Plain words here for a drag selection test across one line.\r\n<p>Go to <a href="target.html">the target page</a> now.\r\n<p>x <b>hel</b>lo y\r\n' > "$work/www/page.html"
printf '<title>Target</title><p>Arrived.\r\n' > "$work/www/target.html"
# Bare LF line ends: Save As HTML writes them as CR LF.
printf '<title>LF</title>\n<p>First line\n<p>Second line\n' > "$work/www/lf.html"

viewsel_conf() {
  cat <<CONF
http {
  log_format referer '\$request "\$http_referer"';
  client_body_temp_path $work/body;
  types { text/html html; }
  server {
    listen 127.0.0.1:$port;
    access_log $work/access.log referer;
    root $work/www;
  }
}
CONF
}
nginx_start viewsel_conf port

export VIEWSEL_PORT=$port
export VIEWSEL_DIR=$(printf 'Z:%s' "$work" | tr / '\\')
status=0
"$root/scripts/wine-run" "$exe" 2>&1 | tr -d '\r' || status=$?
if [ $status -eq 0 ]; then
  # What the program saved as HTML must be the served bytes.
  if cmp "$work/www/page.html" "$work/saved/page.htm"; then
    echo "cmp: saved HTML is identical to the served page"
  else
    echo "[  FAILED  ] saved HTML differs from the served page"; status=1
  fi
fi
if [ $status -ne 0 ]; then
  echo "== access log"; tail -n 20 "$work/access.log" || true
fi
exit $status

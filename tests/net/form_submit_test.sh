#!/usr/bin/env bash
# Submits a form filled by real keystrokes and clicks to a recording
# listener, and decodes what arrived with Python's own form decoder.
#   form_submit_test.sh FORM_WIN_TEST_EXE
# Case "get": Enter in a text field, the pairs in the query of the request
# line. Case "post": a click on the submit button, the pairs in the body
# with the form content type, plus the button's own pair. Case "isindex":
# a search on a page whose URL has a query replaces that query. Case
# "image": a click on an image input adds the click point.
set -euo pipefail
exe=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
# Real keys and clicks: a display of its own, or other programs on a shared
# one take the focus and reset the keyboard state in the middle of a click.
unset DISPLAY
. "$here/netlib.sh" formsubmit
# A prefix of its own: a Wine server shared with another run of the same
# program would mix the two runs' input.
export CORVEX_WINEPREFIX=$work/prefix

failed=0
for c in get post isindex image; do
  rm -f "$work/$c.port"
  $py "$here/capture_server.py" "$work/$c.req" "$work/$c.port" &
  server=$!
  pids+=($server)
  deadline=$((SECONDS + 20))
  until [ -s "$work/$c.port" ]; do
    [ $SECONDS -lt $deadline ] || { echo "listener did not start"; exit 1; }
    sleep 0.1
  done
  port=$(cat "$work/$c.port")
  echo "== $c (port $port)"
  env CAPTURE_PORT=$port CAPTURE_CASE=$c "$root/scripts/wine-run" "$exe" \
    --gtest_filter=FormWinSubmit.* 2>&1 | tr -d '\r' || true
  wait $server || true
  if [ ! -f "$work/$c.req" ]; then
    echo "[  FAILED  ] $c: nothing captured"; failed=$((failed + 1)); continue
  fi
  if $py - "$c" "$work/$c.req" <<'PY'
import sys
from urllib.parse import parse_qsl, urlsplit

case, path = sys.argv[1], sys.argv[2]
data = open(path, "rb").read()
head, _, body = data.partition(b"\r\n\r\n")
lines = head.decode("latin-1").split("\r\n")
method, target, _ = lines[0].split(" ", 2)
headers = {k.strip().lower(): v.strip() for k, _, v in (l.partition(":") for l in lines[1:])}
want = [("user", "init x&y"), ("pw", "s3cr=t"), ("cb1", "yes"), ("r", "b"), ("one", "2"),
        ("multi", "m1"), ("multi", "m3"), ("lb", "l2"), ("ta", "line1\r\nline2"),
        ("h", "hid den"), ("last", "")]
if case == "image":
    want += [("map.x", "5"), ("map.y", "3")]
if case == "isindex":
    ok = method == "GET" and target == "/p?x+y"
    raw, want = "", []
elif case in ("get", "image"):
    ok = method == "GET" and urlsplit(target).path == "/submit"
    raw = urlsplit(target).query
else:
    want.append(("go", "Go!"))
    ok = (method == "POST" and target == "/submit" and
          headers.get("content-type") == "application/x-www-form-urlencoded" and
          headers.get("content-length") == str(len(body)))
    raw = body.decode("latin-1")
got = parse_qsl(raw, keep_blank_values=True, strict_parsing=True, encoding="latin-1")
print("request:", lines[0])
print("pairs:", got)
if not ok:
    print("unexpected request line or headers:", lines)
if got != want:
    print("want: ", want)
sys.exit(0 if ok and got == want else 1)
PY
  then
    echo "$c: the listener got the expected pairs"
  else
    echo "[  FAILED  ] $c"; failed=$((failed + 1))
  fi
done

if [ $failed -eq 0 ]; then echo "form submit: all cases match"; else echo "form submit: $failed case(s) differ"; exit 1; fi

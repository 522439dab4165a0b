#!/usr/bin/env bash
# Runs the mail task tests against an aiosmtpd sink on loopback.
#   smtp_test.sh SMTP_TEST_EXE
set -euo pipefail
exe=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
# The window test types and clicks: a display of its own.
unset DISPLAY
. "$here/netlib.sh" smtp
mkdir -p "$work/mail"
$py "$here/smtp_sink.py" "$work/mail" "$work/smtp.port" 2>"$work/sink.err" &
pids+=($!)
deadline=$((SECONDS + 20))
until [ -s "$work/smtp.port" ]; do
  [ $SECONDS -lt $deadline ] || { echo "the mail sink did not start"; cat "$work/sink.err"; exit 1; }
  sleep 0.05
done
# A file of 70,000 bytes with NUL bytes and dots at line starts, sent after
# the text (CR LF lines: the sink refuses lines of over 1,000 bytes).
$py -c '
import sys
data = bytearray()
i = 0
while len(data) < 70000:
    data += b".line %d\r\n\x00\x01 binary\r\n" % i
    i += 1
open(sys.argv[1], "wb").write(bytes(data[:70000]))' "$work/attach.bin"
export SMTP_PORT=$(cat "$work/smtp.port")
export SMTP_DIR=$(printf 'Z:%s' "$work" | tr / '\\')
status=0
"$root/scripts/wine-run" "$exe" 2>&1 | tr -d '\r' || status=$?
[ $status -eq 0 ] || { echo "== sink"; tail -n 20 "$work/sink.err"; }
exit $status

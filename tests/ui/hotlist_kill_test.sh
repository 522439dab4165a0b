#!/usr/bin/env bash
# Kills the saving program (kill -9) while it rewrites the history file, a
# few times; the file left behind must always be one whole version, the last
# saved or the one being written.
#   hotlist_kill_test.sh HOTLIST_KILL_TOOL_EXE
set -euo pipefail
exe=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d /tmp/hotlist-kill.XXXXXX)
export CORVEX_WINEPREFIX=$work/prefix
runner=
cleanup() {
  [ -n "$runner" ] && kill -9 "$runner" 2>/dev/null || true
  WINEPREFIX=$CORVEX_WINEPREFIX /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

file=$work/globhist.htm
winfile="Z:${file//\//\\}"
checked=0 midway=0
# Rounds go on until six files were checked and two kills came while a
# temporary file was being written, 24 rounds at most.
round=0
while [ $round -lt 24 ] && { [ $checked -lt 6 ] || [ $midway -lt 2 ]; }; do
  round=$((round + 1))
  entries=$((20000 + (round % 6) * 5000))
  : > "$work/log"
  rm -f "$file.new"
  "$root/scripts/wine-run" "$exe" "$winfile" "$entries" > "$work/log" 2>&1 &
  runner=$!
  # The first save must complete, so there is an old file to keep; then
  # the kill comes as soon as the temporary file of a later save exists.
  # It lands before, during or after that write.
  deadline=$((SECONDS + 120))
  while ! grep -q "^saved 1"$'\r'"\?\$" "$work/log"; do
    [ $SECONDS -lt $deadline ] || { echo "no save seen"; cat "$work/log"; exit 1; }
    kill -0 "$runner" 2>/dev/null || { echo "the tool ended"; cat "$work/log"; exit 1; }
  done
  # The kill is a builtin on a known process, so it follows the file's
  # appearance closely.
  program=$(pgrep -P "$runner" | head -1 || true)
  program=${program:-$runner}
  until [ -e "$file.new" ]; do
    [ $SECONDS -lt $deadline ] || { echo "no later save seen"; cat "$work/log"; exit 1; }
    kill -0 "$runner" 2>/dev/null || { echo "the tool ended"; cat "$work/log"; exit 1; }
  done
  kill -9 "$program" 2>/dev/null || true
  wait "$runner" 2>/dev/null || true
  runner=
  saved=$(grep '^saved ' "$work/log" | tail -1 | cut -d' ' -f2 | tr -d '\r')
  /usr/bin/python3 - "$file" "$entries" "$saved" <<'PY'
import re, sys
path, entries, saved = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
data = open(path, "rb").read().decode("latin-1")
lines = data.split("\r\n")
assert lines[:3] == ["<title>Global History</title>", "", "<h1>Global History Page</h1>"], lines[:3]
body = [l for l in lines[3:] if l]
versions = set()
for l in body:
    m = re.fullmatch(r'<a href="http://h(\d+)\.example/page" name="(\d+)">version (\d+) entry \1 &amp; more</a><p>', l)
    assert m, "broken line: %r" % l[:200]
    versions.add(int(m.group(3)))
assert len(body) == entries, "%d of %d entries" % (len(body), entries)
assert len(versions) == 1, versions
v = versions.pop()
assert v in (saved, saved + 1), (v, saved)
print("whole file: version %d of %d entries (last saved %d)" % (v, entries, saved))
PY
  checked=$((checked + 1))
  # A temporary file left behind means the kill came in the middle of a save.
  [ -f "$file.new" ] && midway=$((midway + 1))
done
echo "killed in the middle of a save $midway times"
[ $midway -ge 1 ] || { echo "no kill landed during a write"; exit 1; }
echo "kill -9 during saves: $checked files whole"

#!/usr/bin/env bash
# Runs of the visited-links program in one Wine prefix of this run's
# own: the page visited in the first is drawn as visited in the second;
# a third run goes Back to a page after following one of its links.
#   visited_test.sh VISITED_TEST_EXE
set -euo pipefail
exe=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d /tmp/visited-test.XXXXXX)
export CORVEX_WINEPREFIX=$work/prefix
wineserver=/usr/lib/wine/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
trap 'WINEPREFIX=$CORVEX_WINEPREFIX "$wineserver" -k 2>/dev/null || true; rm -rf "$work"' EXIT
# Each run gets a display of its own from wine-run.
unset DISPLAY
"$root/scripts/wine-run" "$exe" --gtest_filter='Visited.FirstRun*' 2>&1 | tr -d '\r' | tee "$work/first"
grep -q '^\[  PASSED  \] 1 test' "$work/first" || { echo "the first run failed"; exit 1; }
"$root/scripts/wine-run" "$exe" --gtest_filter='Visited.NextRun*' 2>&1 | tr -d '\r' | tee "$work/next"
grep -q '^\[  PASSED  \] 1 test' "$work/next" || { echo "the next run failed"; exit 1; }
# A link followed and Back: the kept page shows it as visited.
"$root/scripts/wine-run" "$exe" --gtest_filter='Visited.Back*' 2>&1 | tr -d '\r'

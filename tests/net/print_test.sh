#!/usr/bin/env bash
# A real print to a PDF queue: this run's own print server (CUPS on a socket
# in the run's folder) with a PDF printer. The program prints a whole
# document, a page range and a job it cancels; the PDFs are read back.
#   print_test.sh PRINTJOB_TEST_EXE
# PRINT_SHOTS=DIR keeps pictures of the first two printed pages there.
set -euo pipefail
exe=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$here/netlib.sh" print

. "$here/cupslib.sh"

status=0
"$root/scripts/wine-run" "$exe" 2>&1 | tr -d '\r' || status=$?

fail() { echo "[  FAILED  ] $*"; status=1; }
pages() { pdfinfo "$1" | sed -n 's/^Pages: *//p'; }
# text PDF FIRST LAST: the text of those pages (read whole, then searched).
text() { pdftotext -f "$2" -l "$3" "$1" -; }
has() { local t; t=$(text "$1" "$2" "$2"); [[ $t == *"$3"* ]]; }
lines() { text "$1" "$2" "$3" | grep -o 'Line [0-9][0-9][0-9]' || true; }

if whole=$(pdf Whole); then
  n=$(pages "$whole")
  echo "whole document: $n pages"
  [ "$n" = 7 ] || fail "the whole document printed $n pages, not 7"
  for p in 1 3 7; do
    has "$whole" $p "Page $p of 7" || fail "page $p does not say Page $p of 7"
  done
  # The header's first line is the caption (its hyphen may come out as a
  # soft one from the fixed-pitch face).
  head1=$(text "$whole" 1 1 | head -1)
  [[ $head1 == Whole*"$token" ]] || fail "the header does not show the caption: $head1"
  has "$whole" 1 "alpha" || fail "the table is not on page 1"
  # Every line once, in order, none cut between pages.
  got=$(lines "$whole" 1 7 | tr '\n' ' ')
  want=$(for i in $(seq 1 "${PRINT_LINES:-430}"); do printf 'Line %03d ' "$i"; done)
  [ "$got" = "$want" ] || fail "the lines are not all there in order: $(echo "$got" | head -c 200)..."
  echo "whole document: $(lines "$whole" 1 7 | wc -l) lines in order"
  if [ -n "${PRINT_SHOTS:-}" ]; then
    mkdir -p "$PRINT_SHOTS"
    pdftoppm -r 50 -png -f 1 -l 2 "$whole" "$PRINT_SHOTS/printed"
  fi
else
  fail "no PDF of the whole document"
fi

if range=$(pdf Range); then
  n=$(pages "$range")
  echo "page range 2-3: $n pages"
  [ "$n" = 2 ] || fail "the range 2-3 printed $n pages, not 2"
  has "$range" 1 "Page 2 of 7" || fail "the range's first page is not page 2"
  has "$range" 2 "Page 3 of 7" || fail "the range's second page is not page 3"
  if [ -n "${whole:-}" ]; then
    [ "$(lines "$range" 1 2)" = "$(lines "$whole" 2 3)" ] ||
      fail "pages 2 and 3 differ from those of the whole print"
  fi
else
  fail "no PDF of the page range"
fi

# The cancelled job and the one refused for the semaphore leave nothing:
# looked for once the queue has no job left that could still write one.
deadline=$((SECONDS + 30))
while [ -n "$(lpstat -o 2>/dev/null)" ] && [ $SECONDS -lt $deadline ]; do sleep 0.2; done
for kind in Cancel Refused; do
  if ls "$out"/*"$kind-$token"*.pdf >/dev/null 2>&1; then fail "the $kind job was printed"; fi
done
rm -f "$out"/*"$token"* 2>/dev/null || true
exit $status

#!/usr/bin/env bash
# The image viewer's Print to a PDF queue of this run's own print server:
# the program prints the images of its table and says where each must land;
# viewer_print_check.py reads the PDFs back.
#   viewer_print_test.sh VIEWERPRINT_TEST_EXE
# VIEWER_PRINT_SHOTS=DIR keeps a picture of each printed page there.
set -euo pipefail
exe=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$here/netlib.sh" viewerprint
. "$here/cupslib.sh"

# A JPEG of the same colour bands as the program's GIFs (24-bit rows on
# the printer instead of a colour table).
export VIEWER_PRINT_JPEG=$work/bands.jpg
$py - "$VIEWER_PRINT_JPEG" <<'PY'
import sys
from PIL import Image
bands = [(200, 30, 30), (30, 160, 30), (30, 30, 200), (240, 220, 40)]
im = Image.new("RGB", (160, 96))
im.putdata([bands[(x // 16 + y // 16) % 4] for y in range(96) for x in range(160)])
im.save(sys.argv[1], quality=95)
PY

status=0
export VIEWER_PRINT_EXPECT=$work/expect.txt
"$root/scripts/wine-run" "$exe" 2>&1 | tr -d '\r' || status=$?
[ -s "$VIEWER_PRINT_EXPECT" ] || { echo "[  FAILED  ] the program said nothing of its prints"; exit 1; }
while read -r kind rest; do
  if f=$(pdf "$kind"); then
    $py "$root/tests/media/viewer_print_check.py" "$f" $kind $rest "${VIEWER_PRINT_SHOTS:-}" || status=1
  else
    echo "[  FAILED  ] no PDF of the $kind print"
    status=1
  fi
done < "$VIEWER_PRINT_EXPECT"
rm -f "$out"/*"$token"* 2>/dev/null || true
exit $status

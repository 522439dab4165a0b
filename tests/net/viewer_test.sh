#!/usr/bin/env bash
# Image viewer windows under Wine, with a JPEG that Pillow writes, and no
# printer.
#   viewer_test.sh VIEWER_TEST_EXE
set -euo pipefail
exe=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$here/netlib.sh" viewer

if $py -c 'import PIL' 2>/dev/null; then
  $py - "$work/photo.jpg" <<'PY'
import sys
from PIL import Image
im = Image.new("RGB", (160, 120))
im.putdata([(x, y * 2, 128) for y in range(120) for x in range(160)])
im.save(sys.argv[1], quality=90)
PY
  export VIEWER_JPEG=$work/photo.jpg
  # Far larger than any screen: bands of four colours, 8000 by 8000.
  $py - "$work/huge.gif" <<'PY'
import sys
from PIL import Image, ImageDraw
im = Image.new("P", (8000, 8000))
im.putpalette([200, 30, 30, 30, 160, 30, 30, 30, 200, 240, 220, 40] + [0] * 756)
d = ImageDraw.Draw(im)
for i in range(0, 16000, 100):
    d.line([(i, 0), (0, i)], fill=(i // 100) % 4, width=72)
im.save(sys.argv[1])
PY
  export VIEWER_HUGE_GIF=$work/huge.gif
fi
# No print server for this run: printing finds no printer.
CUPS_SERVER=/nonexistent/cups.sock "$root/scripts/wine-run" "$exe" 2>&1 | tr -d '\r'

#!/usr/bin/env bash
# Inline images end to end: pages from nginx (one fetch per image URL, the
# pixels of reference regions) and from a recording peer (parallel image
# connections, a throttled image stopped and loaded again).
#   image_test.sh IMAGELOAD_TEST_EXE
set -euo pipefail
exe=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$here/netlib.sh" images

mkdir -p "$work/www/slow"
$py - "$root/tests/media" "$work/www" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import gif_make as g
out = sys.argv[2]
pal = [(200, 30, 30), (30, 160, 30), (30, 30, 200), (240, 220, 40), (255, 255, 255), (0, 0, 0)]
w, h = 64, 48
checker = [((x // 8) + (y // 8)) % 4 for y in range(h) for x in range(w)]
open(out + "/checker.gif", "wb").write(g.make_gif(w, h, checker, pal))
disc = [3 if (x - 30) ** 2 + (y - 30) ** 2 < 26 ** 2 else 4 for y in range(60) for x in range(60)]
open(out + "/disc.gif", "wb").write(g.make_gif(60, 60, disc, pal, transparent=4))
for i in range(8):
    px = [(x // 4 + i) % 4 for y in range(20) for x in range(30)]
    open(out + "/p%d.gif" % i, "wb").write(g.make_gif(30, 20, px, pal))
# Rows of one colour each, large enough that half the file is a top part.
slow = [(y // 20) % 3 + 1 for y in range(200) for x in range(100)]
open(out + "/slow/big.gif", "wb").write(g.make_gif(100, 200, slow, pal, block=64))
# JPEG: flat quadrants (baseline, and gray) and a progressive picture whose
# first half already holds its first scans.
from PIL import Image
q = Image.new("RGB", (64, 48))
for (x, y, c) in ((0, 0, (220, 40, 40)), (32, 0, (40, 200, 40)), (0, 24, (40, 40, 220)), (32, 24, (240, 240, 240))):
    q.paste(c, (x, y, x + 32, y + 24))
q.save(out + "/quads.ppm")
q.convert("L").save(out + "/quadsgray.pgm")
p = Image.new("RGB", (240, 180))
px = p.load()
for y in range(180):
    for x in range(240):
        px[x, y] = (x * 255 // 239, y * 255 // 179, 255 if (x // 30 + y // 30) % 2 else 60)
p.save(out + "/prog.ppm")
PY
cjpeg -quality 95 "$work/www/quads.ppm" > "$work/www/quads.jpg"
cjpeg -quality 95 -grayscale "$work/www/quadsgray.pgm" > "$work/www/quadsgray.jpg"
cjpeg -quality 90 -progressive "$work/www/prog.ppm" > "$work/www/slow/prog.jpg"
printf 'not a JPEG at all' > "$work/www/broken.jpg"
echo '<title>JPEG</title><body bgcolor="#ffffff"><p><img src="quads.jpg" alt="q"> <img src="quadsgray.jpg" alt="g"> <img src="broken.jpg" alt="broken">' > "$work/www/jpeg.html"
echo '<title>Progressive</title><body bgcolor="#ffffff"><p><img src="slow/prog.jpg" width=240 height=180 alt="prog">' > "$work/www/prog.html"
# Client-side maps: in the page, in another file (with its own BASE), one
# the page names but does not define, and areas under the page's BASE.
mkdir -p "$work/www/sub" "$work/www/elsewhere" "$work/www/based"
cat > "$work/www/map.html" <<'HTML'
<title>Maps</title><body>
<p><img src="checker.gif?a" usemap="#inpage" alt="a"> <img src="checker.gif?b" usemap="extmaps.html#ext" alt="b"> <img src="checker.gif?c" usemap="#absent" alt="c">
<map name="inpage"><area shape=rect coords="0,0,31,47" href="left.html"><area shape=circle coords="48,24,10" href="sub/right.html"></map>
HTML
cat > "$work/www/extmaps.html" <<'HTML'
<title>Map file</title><base href="http://127.0.0.1:@PORT@/elsewhere/">
<map name="other"><area coords="0,0,63,47" href="wrong.html"></map>
<map name="ext"><area shape=polygon coords="0,0,63,0,0,47" href="ext-target.html"></map>
HTML
echo '<title>Based</title><base href="http://127.0.0.1:@PORT@/based/"><p><img src="/checker.gif?d" usemap="#m" alt="d"><map name="m"><area coords="0,0,63,47" href="b-target.html"></map>' > "$work/www/based.html"
for t in left sub/right elsewhere/ext-target based/b-target elsewhere/wrong; do
  echo "<title>$t</title><p>$t" > "$work/www/$t.html"
done
cat > "$work/www/five.html" <<'HTML'
<title>Five</title><body bgcolor="#99ccff">
<p><img src="checker.gif" alt="c1"><img src="checker.gif" alt="c2"><img src="checker.gif" alt="c3"><img src="checker.gif" alt="c4"><img src="checker.gif" alt="c5">
<p>Disc <img src="disc.gif" alt="disc">
HTML
for m in 1 5; do
  { echo "<title>Many $m</title><p>"
    for i in 0 1 2 3 4 5 6 7; do echo "<img src=\"p$i.gif?$m\" alt=\"p$i\">"; done; } > "$work/www/many$m.html"
done
echo '<title>Slow</title><p><img src="slow/big.gif" width=100 height=200 alt="slow">' > "$work/www/slow.html"
# A GIF that says it is 65535 by 65535: far past what is decoded, it fails.
# Three pages show it, each with another picture beside it; the second
# gives it a size of its own.
printf 'GIF89a\377\377\377\377\000\000\000,\000\000\000\000\377\377\377\377\000\002\002\104\001\000;' > "$work/www/huge65535.gif"
for n in 1 2 3; do
  size=; [ $n = 2 ] && size=' width=1 height=1'
  echo "<title>Huge $n</title><p>Page $n <img src=\"p$n.gif?huge\" alt=\"small\"> <img src=\"huge65535.gif\"$size alt=\"HUGE PICTURE\"> after" > "$work/www/huge$n.html"
done

port=$(free_port)
sed -i "s/@PORT@/$port/" "$work/www/extmaps.html" "$work/www/based.html"
cat > "$work/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 64; }
http {
  include /etc/nginx/mime.types;
  client_body_temp_path $work/body;
  server { listen 127.0.0.1:$port; access_log $work/access.log; root $work/www; }
}
CONF
/usr/sbin/nginx -p "$work" -c "$work/nginx.conf" 2>>"$work/error.log" &
pids+=($!)
wait_port 127.0.0.1 "$port" || { echo "nginx did not start"; cat "$work/error.log"; exit 1; }

$py "$here/image_server.py" "$work/www" "$work/peer.port" "$work/peer.log" &
pids+=($!)
deadline=$((SECONDS + 20))
until [ -s "$work/peer.port" ]; do
  [ $SECONDS -lt $deadline ] || { echo "the recording peer did not start"; exit 1; }
  sleep 0.1
done

# Pictures of the window mid-load and at the end, when asked for.
export IMAGES_SHOTS=${IMAGES_SHOTS:-}
[ -z "$IMAGES_SHOTS" ] || mkdir -p "$IMAGES_SHOTS"
export IMAGES_NGINX=$port IMAGES_PEER=$(cat "$work/peer.port")
status=0
"$root/scripts/wine-run" "$exe" 2>&1 | tr -d '\r' || status=$?
if [ -n "$IMAGES_SHOTS" ]; then
  for f in "$IMAGES_SHOTS"/*.bmp; do [ -f "$f" ] && convert "$f" "${f%.bmp}.png" && rm -f "$f"; done
fi
# One network fetch per image URL, however often the page shows it.
for name in checker.gif disc.gif; do
  n=$(grep -c "GET /$name " "$work/access.log" || true)
  echo "nginx: $n fetch(es) of /$name"
  [ "$n" = 1 ] || { echo "[  FAILED  ] /$name fetched $n times"; status=1; }
done
n=$(grep -c "GET /slow/big.gif" "$work/peer.log" || true)
echo "peer: $n fetch(es) of /slow/big.gif"
[ "$n" = 2 ] || { echo "[  FAILED  ] the stopped image was fetched $n times, not 2"; status=1; }
exit $status

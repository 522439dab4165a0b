#!/usr/bin/env bash
# Serves a folder with nginx on loopback (with SHOT_FTP set, with pyftpdlib;
# with SHOT_GOPHER, with gophernicus),
# opens one of its pages in the browser on a display of this run's own, and
# saves a picture of the screen.
#   [SHOT_KEYS='Next Next'] [SHOT_FTP=1|SHOT_GOPHER=1] screenshot.sh CORVEX_EXE FOLDER PAGE OUT.png [WIDTHxHEIGHT|keep]
# Not a test: the pictures are looked at by people.
set -euo pipefail
exe=$1 folder=$2 page=$3 out=$4 size=${5:-1000x900}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
unset DISPLAY
. "$here/netlib.sh" shot
export CORVEX_WINEPREFIX=$work/prefix

port=$(free_port)
if [ -n "${SHOT_FTP:-}" ]; then
  /usr/bin/python3 -m pyftpdlib -i 127.0.0.1 -p "$port" -d "$folder" 2>"$work/access.log" &
  pids+=($!)
  url=ftp://127.0.0.1:$port/$page
  loaded="CWD \\|completed="
elif [ -n "${SHOT_GOPHER:-}" ]; then
  socat TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr,fork \
    EXEC:"/usr/sbin/gophernicus -h localhost -p $port -r $folder -nf -nv",su=_gophernicus &
  pids+=($!)
  url=gopher://127.0.0.1:$port/$page
  # No log: the caption alone tells that the page is in.
  echo started > "$work/access.log"
  loaded=started
else
  url=http://127.0.0.1:$port/$page
  loaded=" /${page%%#*} "
cat > "$work/nginx.conf" <<CONF
daemon off;
master_process off;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 16; }
http {
  include /etc/nginx/mime.types;
  access_log $work/access.log;
  client_body_temp_path $work/body;
  server { listen 127.0.0.1:$port; root $folder; }
}
CONF
/usr/sbin/nginx -p "$work" -c "$work/nginx.conf" 2>>"$work/error.log" &
pids+=($!)
fi
wait_port 127.0.0.1 "$port"

"$root/scripts/wine-run" "$exe" -nosplash "$url" >"$work/browser.log" 2>&1 &
pids+=($!)
# The page is in when nginx has logged it and the frame's caption carries
# its title (it starts out as the program title alone).
deadline=$((SECONDS + 90))
until grep -q -e "$loaded" "$work/access.log" 2>/dev/null &&
      xdotool search --classname corvex.exe >/dev/null 2>&1; do
  [ $SECONDS -lt $deadline ] || { echo "screenshot: the page did not load"; cat "$work/browser.log"; exit 1; }
  sleep 0.2
done
# The frame is the largest of the program's visible windows with a caption
# of its own: the minimised master window carries the program's title alone
# and a drop-down list none.
win= best=0
for id in $(xdotool search --onlyvisible --classname corvex.exe); do
  name=$(xdotool getwindowname "$id" 2>/dev/null || true)
  [ -n "$name" ] && [ "$name" != "Ombrel Corvex" ] || continue
  eval "$(xdotool getwindowgeometry --shell "$id")"
  if [ $((WIDTH * HEIGHT)) -gt $best ]; then best=$((WIDTH * HEIGHT)) win=$id; fi
done
[ -n "$win" ] || win=$(xdotool search --onlyvisible --classname corvex.exe | tail -1)
w=${size%x*} h=${size#*x}
# Polls the picture until two in a row are the same: layout and painting
# have caught up with the last byte.
settle() {
  local prev= sum i
  for i in $(seq 1 60); do
    import -window root -crop "${shot:-1280x1024}+0+0" "$work/shot.png"
    sum=$(md5sum < "$work/shot.png")
    [ "$sum" = "$prev" ] && return 0
    prev=$sum
    sleep 0.5
  done
}
shot=1280x1024
# Wine may place the frame again once it is mapped: resize after that.
settle
if [ "$size" != keep ]; then
  xdotool windowsize "$win" "$w" "$h" windowmove "$win" 0 0 || true
else
  eval "$(xdotool getwindowgeometry --shell "$win")"
  w=$((WIDTH + X)) h=$((HEIGHT + Y))
fi
shot=${w}x${h}
settle
# Keys to press then (xdotool names), for pictures further down a page.
if [ -n "${SHOT_KEYS:-}" ]; then
  xdotool mousemove --window "$win" $((w / 2)) $((h / 2)) click 1
  for k in $SHOT_KEYS; do xdotool key --window "$win" "$k"; done
  settle
fi
cp "$work/shot.png" "$out"
echo "screenshot: $out"

#!/usr/bin/env bash
# Runs the disk cache's load tests against nginx on loopback.
#   cache_test.sh CACHELOAD_TEST_EXE
# nginx serves the run's www folder on a free port of 127.0.0.1 and logs
# "$request_method $uri $status" per request, so the tests can tell which
# loads reached the server. A drip_server.py peer ends a body before its
# length. Then the program is killed (kill -9) while it rewrites a large
# index again and again; the index left behind must read whole.
set -euo pipefail
exe=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$here/netlib.sh" cache

mkdir -p "$work/www"
old=@784111777
printf '<title>Policy</title>\r\n<p>line one\r\n<p>line two\r\n' > "$work/www/policy0.html"
for f in policy1 policy2-same policy2-newer expiring stopped-base dated0 dated2; do
  printf '<title>%s</title>\r\n<p>the server copy\r\n' "$f" > "$work/www/$f.html"
done
printf '<p>changed on the server, same date\r\n' > "$work/www/policy2-same.next"
printf '<p>changed on the server, newer date\r\n' > "$work/www/policy2-newer.next"
touch -d "$old" "$work/www/"*.html "$work/www/policy2-same.next"
head -c 4000000 /dev/zero | tr '\0' 'y' > "$work/www/slow.txt"
head -c 20000 /dev/urandom | base64 -w 76 > "$work/www/cut.html"

cache_conf() {
  cat <<CONF
http {
  log_format reqs '\$request_method \$uri \$status';
  client_body_temp_path $work/body;
  server {
    listen 127.0.0.1:$port;
    access_log $work/access.log reqs;
    root $work/www;
    types { text/html html; text/plain txt; }
    location = /expiring.html { expires 3s; }
    # Sent without Last-Modified (server-side includes drop it); the test
    # changes the file between loads.
    location = /nodate.html { ssi on; }
    location = /slow.txt { limit_rate 100k; }
    location = /notmod {
      add_header Last-Modified "Sun, 06 Nov 1994 08:49:37 GMT";
      return 304;
    }
    location = /post {
      add_header Last-Modified "Sun, 06 Nov 1994 08:49:37 GMT";
      default_type text/html;
      return 200 "posted";
    }
    location = /error {
      add_header Last-Modified "Sun, 06 Nov 1994 08:49:37 GMT" always;
      default_type text/html;
      return 404 "<p>not here";
    }
  }
}
CONF
}
nginx_start cache_conf port
echo "nginx: port $port"

$py "$here/drip_server.py" short "$work/www/cut.html" "$work/short.port" &
pids+=($!)
deadline=$((SECONDS + 20))
until [ -s "$work/short.port" ]; do
  [ $SECONDS -lt $deadline ] || { echo "short peer did not start"; exit 1; }
  sleep 0.1
done

export CACHE_PORT=$port CACHE_SHORT_PORT=$(cat "$work/short.port")
export CACHE_DIR=$(printf 'Z:%s' "$work" | tr / '\\')
status=0
"$root/scripts/wine-run" "$exe" 2>&1 | tr -d '\r' || status=$?
if [ $status -ne 0 ]; then
  echo "== access log"; cat "$work/access.log" || true
fi

# kill -9 while the index is being rewritten: the program signals each save
# by a line in saves.txt; after a few, its process is ended by its id.
mkdir -p "$work/killcache"
(CACHE_SAVE_LOOP=1 "$root/scripts/wine-run" "$exe" --gtest_filter='CacheSave.*' >"$work/loop.out" 2>&1 || true) &
loop=$!
pids+=($loop)
deadline=$((SECONDS + 120))
victim=
while [ $SECONDS -lt $deadline ]; do
  if [ -f "$work/killcache/saves.txt" ] && [ "$(wc -l < "$work/killcache/saves.txt")" -ge 5 ]; then
    # The program itself: its first word is the exe, and its environment
    # carries this run's folder.
    victim=
    for p in /proc/[0-9]*; do
      first=$(tr '\0' '\n' < "$p/cmdline" 2>/dev/null | head -n 1) || continue
      case $first in *"$(basename "$exe")") ;; *) continue ;; esac
      tr '\0' '\n' < "$p/environ" 2>/dev/null | grep -qxF "CACHE_DIR=$CACHE_DIR" || continue
      victim=${p#/proc/}
    done
    break
  fi
  sleep 0.05
done
if [ -z "$victim" ]; then
  echo "[  FAILED  ] kill during save: the save loop never got going"; cat "$work/loop.out"; status=1
else
  kill -9 "$victim" 2>/dev/null || true
  wait $loop 2>/dev/null || true
  echo "killed $victim after $(wc -l < "$work/killcache/saves.txt") saves"
  CACHE_SAVE_CHECK=1 "$root/scripts/wine-run" "$exe" --gtest_filter='CacheSave.*' 2>&1 | tr -d '\r' || status=1
fi

# A read-only cache on a drive of type cdrom, in a prefix of this run's own.
cd=$work/cdrom
mkdir -p "$cd/pages" "$cd/site"
printf '<p>beside the index\r\n' > "$cd/beside.htm"
printf '<p>through the drive macro\r\n' > "$cd/pages/macro.htm"
printf '<p>a mapped page\r\n' > "$cd/site/page.html"
printf 'outside the mapping\n' > "$cd/secret.txt"
printf 'F\thttp://cd.example/beside\t21\t0\t0\t0\ttext/html\tbeside.htm\n' > "$cd/cache.ndx"
printf 'F\thttp://cd.example/macro\t28\t0\t0\t0\ttext/html\t$(CDROM1)\\pages\\macro.htm\n' >> "$cd/cache.ndx"
printf 'R\thttp://cd.example/site/\t$(CDROM1)\\site\\\n' >> "$cd/cache.ndx"
export CORVEX_WINEPREFIX=$work/prefix
"$root/scripts/wine-run" "$exe" --gtest_filter='CacheCdrom.*' >/dev/null 2>&1 || true
WINEPREFIX=$CORVEX_WINEPREFIX /usr/lib/wine/wineserver -k 2>/dev/null || true
ln -sfn "$cd" "$CORVEX_WINEPREFIX/dosdevices/m:"
WINEPREFIX=$CORVEX_WINEPREFIX /usr/lib/wine/wine64 reg add 'HKLM\Software\Wine\Drives' /v m: /t REG_SZ /d cdrom /f >/dev/null 2>&1
WINEPREFIX=$CORVEX_WINEPREFIX /usr/lib/wine/wineserver -k 2>/dev/null || true
CACHE_CDROM=M "$root/scripts/wine-run" "$exe" --gtest_filter='CacheCdrom.*' 2>&1 | tr -d '\r' || status=1
exit $status

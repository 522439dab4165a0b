#!/usr/bin/env bash
# Runs the FTP load tests against real servers on loopback.
#   ftp_test.sh FTPLOAD_TEST_EXE
# pyftpdlib (anonymous plus two users) and the scripted peers of
# ftp_servers.py, and vsftpd (anonymous), each on free ports of 127.0.0.1.
set -euo pipefail
exe=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$here/netlib.sh" ftp
chmod 755 "$work"

for d in anon alice bob; do mkdir -p "$work/$d/pub/docs"; done
printf 'a text file\nwith two lines\n' > "$work/anon/pub/readme.txt"
head -c 1000000 /dev/urandom > "$work/anon/pub/big.bin"
head -c 5000 /dev/urandom > "$work/anon/pub/noext"
for f in README a.txt Zeta; do printf '%s\n' "$f" > "$work/anon/pub/docs/$f"; done
printf 'alice only\n' > "$work/alice/pub/mine.txt"
printf 'bob only\n' > "$work/bob/pub/mine.txt"
chmod -R a+rX "$work"

$py "$here/ftp_servers.py" "$work" "$work/ports" 2>"$work/pyftp.err" &
pids+=($!)
deadline=$((SECONDS + 20))
until [ -s "$work/ports" ]; do
  [ $SECONDS -lt $deadline ] || { echo "FTP peers did not start"; cat "$work/pyftp.err"; exit 1; }
  sleep 0.05
done

# vsftpd: root-owned, not writable anonymous root, and an empty chroot dir.
mkdir -p "$work/vs/anon/pub" "$work/vs/empty"
cp "$work/anon/pub/readme.txt" "$work/anon/pub/big.bin" "$work/vs/anon/pub/"
chmod -R a+rX,go-w "$work/vs"
for attempt in 1 2 3 4 5; do
  vport=$(free_port)
  pmin=$(( (RANDOM % 200) * 100 + 40000 ))
  cat > "$work/vs/vsftpd.conf" <<CONF
listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port=$vport
background=NO
anonymous_enable=YES
anon_root=$work/vs/anon
no_anon_password=YES
local_enable=NO
write_enable=NO
pasv_enable=YES
pasv_address=127.0.0.1
pasv_min_port=$pmin
pasv_max_port=$((pmin + 99))
connect_from_port_20=NO
secure_chroot_dir=$work/vs/empty
pam_service_name=vsftpd
xferlog_enable=YES
vsftpd_log_file=$work/vs/vsftpd.log
log_ftp_protocol=YES
CONF
  /usr/sbin/vsftpd "$work/vs/vsftpd.conf" &
  vpid=$!
  if wait_port 127.0.0.1 "$vport" && kill -0 $vpid 2>/dev/null; then pids+=($vpid); break; fi
  kill $vpid 2>/dev/null || true
  wait $vpid 2>/dev/null || true
  vport=
done
[ -n "$vport" ] || { echo "vsftpd did not start"; exit 1; }
echo "vsftpd $vport" >> "$work/ports"
cat "$work/ports"

export FTPLOAD_PORTS=$(tr '\n' ',' < "$work/ports")
export FTPLOAD_DIR=$(printf 'Z:%s' "$work" | tr / '\\')
status=0
"$root/scripts/wine-run" "$exe" 2>&1 | tr -d '\r' || status=$?
if [ $status -ne 0 ]; then
  echo "== pyftpdlib log"; tail -n 60 "$work/pyftp.log" 2>/dev/null || true
  echo "== pyftpdlib stderr"; tail -n 20 "$work/pyftp.err" || true
  for f in "$work"/script-*.log; do [ -f "$f" ] && { echo "== $f"; cat "$f"; }; done
fi
exit $status

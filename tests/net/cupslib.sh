# A print server of this run's own for the print drivers:  . "$here/cupslib.sh"
# after netlib.sh. Starts CUPS on a socket in $work with the PDF printer
# CorvexPDF as the default (its process in $pids, CUPS_SERVER exported),
# sets $token (this run's mark, exported as PRINT_TOKEN, to be put in every
# job's title) and $out (where cups-pdf writes), and gives pdf KIND.

for tool in /usr/sbin/cupsd lpadmin lpstat pdftotext pdfinfo pdftoppm; do
  command -v "$tool" >/dev/null || { echo "[  FAILED  ] $tool is missing: run scripts/setup"; exit 1; }
done
ppd=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
[ -f "$ppd" ] || { echo "[  FAILED  ] cups-pdf is missing: run scripts/setup"; exit 1; }

# The filters run as another user: they must reach the spool.
chmod 755 "$work"
mkdir -p "$work/etc/ppd" "$work/spool/tmp" "$work/cache" "$work/state" "$work/log" "$work/pdf"
chmod 755 "$work/spool" "$work/cache" "$work/state"
chmod 1777 "$work/spool/tmp"
cat > "$work/etc/cupsd.conf" <<CONF
Listen $work/cups.sock
LogLevel warn
WebInterface No
Browsing Off
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
CONF
cat > "$work/cups-files.conf" <<CONF
ServerRoot $work/etc
RequestRoot $work/spool
TempDir $work/spool/tmp
CacheDir $work/cache
StateDir $work/state
ErrorLog $work/log/error_log
AccessLog $work/log/access_log
PageLog $work/log/page_log
SystemGroup root
CONF
/usr/sbin/cupsd -f -c "$work/etc/cupsd.conf" -s "$work/cups-files.conf" > "$work/cupsd.out" 2>&1 &
pids+=($!)
export CUPS_SERVER=$work/cups.sock
deadline=$((SECONDS + 20))
until lpstat -r 2>/dev/null | grep -q 'is running'; do
  [ $SECONDS -lt $deadline ] || { echo "[  FAILED  ] cupsd did not start"; cat "$work/cupsd.out"; exit 1; }
  sleep 0.2
done
lpadmin -p CorvexPDF -E -v cups-pdf:/ -P "$ppd" 2>/dev/null
lpadmin -d CorvexPDF

# cups-pdf writes into the job owner's home; this run's files carry its token.
token=$(basename "$work" | tr -cd 'A-Za-z0-9')
out=$(getent passwd "$(id -un)" | cut -d: -f6)/PDF
export PRINT_TOKEN=$token

# pdf KIND: the finished PDF of that job, moved into this run's folder.
pdf() {
  local deadline=$((SECONDS + 60)) f
  while :; do
    f=$(ls "$out"/*"$1-$token"*.pdf 2>/dev/null | head -1 || true)
    if [ -n "$f" ] && pdfinfo "$f" >/dev/null 2>&1; then
      mv "$f" "$work/pdf/$1.pdf"
      echo "$work/pdf/$1.pdf"
      return 0
    fi
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.5
  done
}

# Shared by the loopback test drivers:  . "$here/netlib.sh" NAME
# Makes this run's own folder ($work), ends every process listed in $pids
# (and the Wine prefix's server, when CORVEX_WINEPREFIX is set) at exit,
# starts a virtual display when there is none, and gives free_port and
# wait_port.
py=/usr/bin/python3
work=$(mktemp -d "/tmp/corvex-$1.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  if [ -n "${CORVEX_WINEPREFIX:-}" ]; then
    WINEPREFIX=$CORVEX_WINEPREFIX /usr/lib/wine/wineserver -k 2>/dev/null || true
  fi
  [ -n "${SHOT_KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  eval "$("$root/scripts/xvfb-start")"
  pids+=("$XVFB_PID")
fi

free_port() {
  $py -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
# wait_port HOST PORT: polls until something listens, with a deadline.
wait_port() {
  local deadline=$((SECONDS + 20))
  until (exec 3<>"/dev/tcp/$1/$2") 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}

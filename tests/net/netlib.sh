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

# nginx_start FN VAR...: gives each named variable a free port, writes
# nginx.conf from the shared head and FN's http block (FN reads the
# variables), starts nginx and waits until every port answers on each of
# $NGINX_HOSTS (127.0.0.1 unless set). Another process may take a port
# between free_port and the bind, so it tries again with new ports.
nginx_start() {
  local fn=$1 v h pid ok attempt
  shift
  for attempt in 1 2 3 4 5; do
    for v in "$@"; do printf -v "$v" '%s' "$(free_port)"; done
    {
      cat <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 64; }
CONF
      "$fn"
    } > "$work/nginx.conf"
    /usr/sbin/nginx -p "$work" -c "$work/nginx.conf" 2>>"$work/error.log" &
    pid=$!
    ok=1
    for v in "$@"; do
      for h in ${NGINX_HOSTS:-127.0.0.1}; do
        wait_port "$h" "${!v}" || { ok=; break 2; }
      done
    done
    if [ -n "$ok" ] && kill -0 $pid 2>/dev/null; then pids+=($pid); return 0; fi
    kill $pid 2>/dev/null || true
    wait $pid 2>/dev/null || true
  done
  echo "nginx did not start"; cat "$work/error.log"; exit 1
}

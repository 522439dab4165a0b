# A private INN of one run, on loopback:   . innlib.sh; inn_start DIR GROUPS
# DIR holds the tree; GROUPS is a file of "name<TAB>description" lines, each
# group made empty. Sets $inn_port and $INNCONF; inn_stop ends the server.
# innd hands readers to nnrpd; no load limit, since test machines are busy.
inn_start() {
  local t=$1/tree groups=$2
  mkdir -p "$t"
  cp -a /etc/news "$t/etc"
  for d in db run log http spool spool/articles spool/overview spool/incoming spool/incoming/tmp \
           spool/outgoing spool/archive; do mkdir -p "$t/$d"; done
  inn_port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  /usr/bin/python3 - "$t" "$inn_port" "$groups" <<'PY'
import re, sys
t, port, groups = sys.argv[1], sys.argv[2], sys.argv[3]
conf = open(t + "/etc/inn.conf").read()
def put(key, value):
    global conf
    conf, n = re.subn(r"(?m)^%s:.*$" % key, "%s: %s" % (key, value), conf)
    if not n:
        conf += "\n%s: %s\n" % (key, value)
for key, value in [("domain", "localdomain"), ("pathhost", "test.localdomain"), ("port", port),
                   ("bindaddress", "127.0.0.1"), ("doinnwatch", "false"), ("artcutoff", "0"),
                   ("nnrpdloadlimit", "0"),
                   ("pathetc", t + "/etc"), ("pathdb", t + "/db"), ("pathrun", t + "/run"),
                   ("pathlog", t + "/log"), ("pathhttp", t + "/http"), ("pathspool", t + "/spool"),
                   ("patharticles", t + "/spool/articles"), ("pathoverview", t + "/spool/overview"),
                   ("pathincoming", t + "/spool/incoming"), ("pathtmp", t + "/spool/incoming/tmp"),
                   ("pathoutgoing", t + "/spool/outgoing"), ("patharchive", t + "/spool/archive")]:
    put(key, value)
open(t + "/etc/inn.conf", "w").write(conf)
open(t + "/etc/readers.conf", "w").write(
    'auth "local" { hosts: "127.0.0.1, localhost, ::1, stdin"\n default: "<local>" }\n'
    'access "local" { users: "<local>"\n newsgroups: "*"\n access: RPA }\n')
open(t + "/etc/incoming.conf", "w").write("")
open(t + "/etc/newsfeeds", "w").write("ME:*::\n")
lines = [l.rstrip("\n").split("\t", 1) for l in open(groups) if l.strip()]
with open(t + "/db/active", "w") as f:
    f.write("control 0000000000 0000000001 n\ncontrol.cancel 0000000000 0000000001 n\n"
            "junk 0000000000 0000000001 y\n")
    for name, *_ in lines:
        f.write("%s 0000000000 0000000001 y\n" % name)
with open(t + "/db/newsgroups", "w") as f:
    for name, *description in lines:
        f.write("%s\t%s\n" % (name, description[0] if description else ""))
PY
  export INNCONF=$t/etc/inn.conf
  : > "$t/db/history"
  chown -R news:news "$t"
  su news -s /bin/sh -c "INNCONF=$INNCONF /usr/lib/news/bin/makedbz -i -o" >/dev/null 2>&1
  /usr/lib/news/bin/innd -d > "$1/innd.out" 2>&1 &
  inn_pid=$!
  local deadline=$((SECONDS + 20))
  until (exec 3<>"/dev/tcp/127.0.0.1/$inn_port") 2>/dev/null; do
    if [ $SECONDS -ge $deadline ] || ! kill -0 $inn_pid 2>/dev/null; then
      echo "innd did not start"; cat "$1/innd.out"; return 1
    fi
    sleep 0.05
  done
}

# innd acts on a signal only when its select wakes: shut it down by control
# message, then poke it with a connection.
inn_stop() {
  /usr/lib/news/bin/ctlinnd -t 10 shutdown done >/dev/null 2>&1 || true
  kill $inn_pid 2>/dev/null || true
  (exec 3<>"/dev/tcp/127.0.0.1/$inn_port") 2>/dev/null || true
  wait $inn_pid 2>/dev/null || true
}

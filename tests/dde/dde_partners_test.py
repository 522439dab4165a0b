#!/usr/bin/python3
"""Programs that take work over from the browser, end to end: protocol
handlers, viewers, viewer services that register on request, progress
answers that stop a load, and the search hand-off. The program, our DDE
client and scripted partners share one Wine prefix; nginx on loopback
serves the documents.

    dde_partners_test.py CORVEX_EXE DDECLIENT_EXE WINE_RUN

Prints "N passed, M failed". SHOT_DIR=folder keeps screenshots there."""
import os
import re
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ddelib import (Nginx, Partner, Run, answer, item_of, number, quote, sha, shot,
                    wait_for, wine_process, winpath)

run = Run(*sys.argv[1:4], prefix_name="corvex-ddep.")
check = run.check
work = run.work


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


# Documents: a page, viewer documents of types of their own, and a page
# served slowly so that a load is still running when it is stopped.
nginx = Nginx(run, """types { text/html html; text/plain txt; application/x-cvx-view cvv;
            application/x-cvx-qvi cvq; }
    location /slow/ { limit_rate 8k; }""")
www = nginx.www
os.makedirs(os.path.join(www, "slow"))
with open(os.path.join(www, "page.html"), "w") as f:
    f.write("<title>Page</title><p>A page.\n")
with open(os.path.join(www, "notes.txt"), "w") as f:
    f.write("Plain notes.\n")
with open(os.path.join(www, "slow", "big.html"), "w") as f:
    f.write("<title>Big</title>" + "<p>Line of a long page.\n" * 12000)
for name, size in (("doc.cvv", 50001), ("q.cvq", 30001), ("slow/q2.cvq", 200001)):
    with open(os.path.join(www, name), "wb") as f:
        f.write(os.urandom(size))
shown = os.path.join(work, "shown.html")
with open(shown, "w") as f:
    f.write("<title>Shown</title><p>A local file.\n")
base = nginx.base

# A listener whose queue is full: a connect to it waits for its time-out.
stuck = socket.socket()
stuck.bind(("127.0.0.1", 0))
stuck.listen(0)
stuck_port = stuck.getsockname()[1]
filler = socket.create_connection(("127.0.0.1", stuck_port))

partners = ()
try:
    if not nginx.up():
        raise SystemExit("nginx did not start")
    run.make_prefix()
    results = Partner(run, "RESULTS", {"WWW_OpenURL": "num:777"}, start=False)
    qvi = Partner(run, "QVISVC", {"WWW_RegisterNow": "num:30", "WWW_ViewDocCache": "num:0",
                                   "WWW_QueryViewer": "text:" + quote(winpath(work + "/qvi.cvq"))},
                  start=False)
    viewer = Partner(run, "CVXVIEW", {"WWW_ViewDocCache": "num:0",
                                      "WWW_QueryViewer": "text:" + quote(winpath(work + "/wanted.cvv"))},
                     start=False)
    dead = Partner(run, "CVXDEAD", start=False)
    companion = Partner(run, "Quillmark", start=False)
    never = Partner(run, "NEVERREG", start=False)
    partners = (results, qvi, viewer, dead, companion, never)
    ini = os.path.join(run.windows_dir(), "ocorvex.ini")
    with open(ini, "w", encoding="latin-1") as f:
        f.write("[Main]\r\nSocket_Connect_Timeout=16\r\n"
                "[Search]\r\nApplication=%s\r\n"
                "[Viewers]\r\nTYPE0=application/x-cvx-qvi\r\n"
                "application/x-cvx-qvi=%s\r\n"
                "[QVI_Viewers]\r\napplication/x-cvx-qvi=QVISVC\r\n"
                "[Suffixes]\r\napplication/x-cvx-qvi=.cvq\r\n"
                % (companion.command("companion"), qvi.command()))
    program, c, first = run.start_program((results, qvi, viewer, dead))

    def open_url(url, window=None, progress="", result="RESULTS"):
        return number(c.send("request WWW_OpenURL %s,\"\",%d,4,\"\",\"\",%s,%s" % (
            quote(url), first if window is None else window, quote(progress), quote(result))))

    # Protocol handlers.
    got = number(c.send('request WWW_RegisterProtocol "RESULTS","foo"'))
    check("RegisterProtocol answers the counter in the high half", got == 65536, got)
    t = open_url("foo://thing/x")
    line = results.wait('REQUEST WWW_OpenURL "foo://thing/x"')
    check("an OpenURL of a registered scheme reaches its program with the eight fields",
          item_of(line) == '"foo://thing/x","",%d,4,"","","CORVEX","CORVEX"' % first, line)
    check("  and the requester gets a transaction of its own", t and t > 0, t)
    c.send("poke WWW_OpenURLResult 777,5")
    line = results.wait("POKE WWW_OpenURLResult %d," % t, 30)
    check("  the handler's result is relayed under the requester's transaction",
          item_of(line) == "%d,5" % t, line)
    # A cancel of a forwarded request goes on to its handler, under the
    # handler's own transaction.
    results.answer({"WWW_OpenURL": "num:778", "WWW_CancelTransaction": "num:1"})
    t = open_url("foo://thing/cancel")
    results.wait('REQUEST WWW_OpenURL "foo://thing/cancel"')
    # Asked as a plain client asks under Wine: its wait takes no connect
    # the program would make meanwhile.
    got = number(c.send("barerequest WWW_CancelTransaction %d" % t))
    line = results.wait("REQUEST WWW_CancelTransaction", 30)
    check("CancelTransaction of a forwarded request reaches its handler with the handler's id",
          got == 1 and item_of(line) == "778", (got, line))
    gone = wait_for(lambda: number(c.send("request WWW_CancelTransaction %d" % t)) == 0, 30, 0.3)
    check("  and once the handler took it, nothing is left to cancel", gone)
    results.answer({"WWW_OpenURL": "num:777"})
    # A load the user asks for: a second start of the program hands its
    # document to the running one.
    run.start([run.corvex, "foo://user/y"])
    line = results.wait('REQUEST WWW_OpenURL "foo://user/y"', 90)
    fields = (item_of(line) or "").split(",")
    check("a document of that scheme opened by the user goes to the program",
          fields[:2] == ['"foo://user/y"', '""'] and fields[3:] == ['0', '""', '""', '"CORVEX"',
                                                                   '"CORVEX"'], line)
    # The window that start opened goes again, so that pictures show the
    # window the later loads run in.
    for other in answer(c.send("request WWW_ListWindows x"))[1][1:]:
        if other != first:
            c.send("request WWW_CloseWindow %d" % other)

    got = number(c.send('request WWW_RegisterProtocol "RESULTS","http"'))
    check("a second RegisterProtocol answers the next counter", got == 131072, got)
    got = c.send('request WWW_RegisterProtocol "OTHER","http"')
    check("  another program's RegisterProtocol of the taken scheme answers nothing",
          got.startswith("NONE"), got)
    open_url(base + "/over.html")
    line = results.wait('REQUEST WWW_OpenURL "%s/over.html"' % base)
    c.send('request WWW_UnRegisterProtocol "RESULTS","http"')
    t = open_url(base + "/page.html")
    results.wait("POKE WWW_OpenURLResult %d," % t)
    # The later load has been served: had the first one reached the
    # server, the log would show it by now.
    check("http overridden: the URL goes to the program, not to the server",
          line and not nginx.lines_for("/over.html"), nginx.log()[-3:])
    check("http restored: the server is asked again",
          any(l.startswith("GET /page.html 200") for l in nginx.log()), nginx.log()[-3:])

    # A viewer registration makes a type the registry lacked.
    show = "request WWW_ShowFile %s,\"application/x-cvx-hidden\",%d,\"http://h/x\"" % (
        quote(winpath(shown)), first)
    check("ShowFile of a type nobody registered answers -1", number(c.send(show)) == -1)
    got = number(c.send('request WWW_RegisterViewer "CVXVIEW","application/x-cvx-hidden",0'))
    check("RegisterViewer answers 1", got == 1, got)
    got = number(c.send(show))
    check("  and the type exists for ShowFile", got is not None and got != -1, got)
    c.send('request WWW_UnRegisterViewer "CVXVIEW","application/x-cvx-hidden"')
    check("  until the viewer unregisters", number(c.send(show)) == -1)

    # A viewer takes documents of its type: asked whether it has it, which
    # file it wants, then told the file is there.
    got = number(c.send('request WWW_RegisterViewer "CVXVIEW","application/x-cvx-view",0'))
    check("RegisterViewer for the viewer's type", got == 1, got)
    url = base + "/doc.cvv"
    open_url(url)
    line = viewer.wait("POKE WWW_ViewDocFile", 60)
    want = os.path.join(work, "wanted.cvv")
    check("the viewer is asked ViewDocCache with URL and window",
          viewer.wait("REQUEST WWW_ViewDocCache %s,%d" % (quote(url), first), 1))
    check("  then QueryViewer with URL and type",
          viewer.wait('REQUEST WWW_QueryViewer %s,"application/x-cvx-view"' % quote(url), 1))
    check("  then ViewDocFile names its file, the URL, the type and the window",
          item_of(line) == "%s,%s,\"application/x-cvx-view\",%d" % (
              quote(winpath(want)), quote(url), first), line)
    check("  and the file holds the served bytes", sha(want) == sha(os.path.join(www, "doc.cvv")))
    # This time the viewer calls the program back before it answers.
    viewer.answer({"WWW_ViewDocCache": "call:num:0"})
    url2 = base + "/doc.cvv?second"
    asked = time.time()
    open_url(url2)
    lines = wait_for(lambda: [l for l in viewer.lines()
                              if l.startswith("POKE WWW_ViewDocFile") and url2 in l], 60)
    check("a viewer that calls the program while the program waits for it is answered",
          viewer.wait("CALLED 1", 1) and lines and time.time() - asked < 30,
          (viewer.lines()[-3:], time.time() - asked))
    temp = item_of(lines[0]).split('","')[0].lstrip('"') if lines else ""
    check("a viewer that names no file gets one of the system's",
          temp and os.path.basename(temp.replace("\\", "/")).upper().startswith("A") and
          sha(run.unixpath(temp)) == sha(os.path.join(www, "doc.cvv")), (temp, lines))
    viewer.answer({"WWW_ViewDocCache": "num:1"})
    url3 = base + "/doc.cvv?cached"
    t = open_url(url3)
    # The viewer is told of a file before the load ends.
    results.wait("POKE WWW_OpenURLResult %d," % t, 60)
    check("a viewer that has the document itself gets no file",
          viewer.wait("REQUEST WWW_ViewDocCache %s" % quote(url3), 1) and
          not [l for l in viewer.lines() if l.startswith("POKE WWW_ViewDocFile") and url3 in l])

    # A viewer that was killed is dropped: the document is shown as if it
    # had never registered.
    got = number(c.send('request WWW_RegisterViewer "CVXDEAD","text/plain",0'))
    check("RegisterViewer of a second viewer", got == 1, got)
    dead_pid = wine_process(dead.proc, "ddeclient.exe")
    os.kill(dead_pid, 9)
    wait_for(lambda: not os.path.exists("/proc/%d" % dead_pid), 10)
    notes = base + "/notes.txt"
    t = open_url(notes)
    res = results.wait("POKE WWW_OpenURLResult %d," % t, 60)
    got = answer(c.send("request WWW_GetWindowInfo %d" % first))
    check("a killed viewer is dropped and the page shown in the window",
          res and item_of(res) == "%d,%d" % (t, first) and got and
          got[2].startswith(quote(notes)), (res, got))
    got = number(c.send('request WWW_RegisterViewer "OTHERVIEW","text/plain",0'))
    check("  its type is free for another viewer", got == 1, got)
    c.send('request WWW_UnRegisterViewer "OTHERVIEW","text/plain"')

    # A viewer service asked to register now, and the load waits for it.
    qurl = base + "/q.cvq"
    open_url(qurl, result="")
    line = qvi.wait('REQUEST WWW_RegisterNow "CORVEX",', 60)
    wait_id = int(item_of(line).split(",")[1]) if line else 0
    check("a viewer service is asked RegisterNow with the service and a transaction",
          wait_id > 0, line)
    got = number(c.send('request WWW_RegisterViewer "QVISVC","application/x-cvx-qvi",0'))
    c.send("poke WWW_RegisterDone %d" % wait_id)
    line = qvi.wait("POKE WWW_ViewDocFile", 60)
    check("RegisterDone lets the load go on to the viewer",
          got == 1 and line and quote(qurl) in line, line)
    check("  with the served bytes", sha(os.path.join(work, "qvi.cvq")) ==
          sha(os.path.join(www, "q.cvq")))
    c.send('request WWW_UnRegisterViewer "QVISVC","application/x-cvx-qvi"')

    # The wait expires: that load stops, a connect under way elsewhere goes on.
    qvi.answer({"WWW_RegisterNow": "num:2"})
    started = time.time()
    tb = number(c.send("request WWW_OpenURL %s,\"\",0,0,\"\",\"\",\"\",\"RESULTS\"" % quote(
        "http://127.0.0.1:%d/never" % stuck_port)))
    open_url(base + "/slow/q2.cvq", result="")
    asked = wait_for(lambda: len([l for l in qvi.lines()
                                  if l.startswith("REQUEST WWW_RegisterNow")]) == 2, 60)
    asked_at = time.time()
    ended = wait_for(lambda: nginx.lines_for("/slow/q2.cvq"), 30)
    ended_at = time.time()
    # The program has nothing to do but wait for the connect now: what it
    # costs meanwhile is the idle figure the companion wait is held to.
    pid = wine_process(program, "corvex.exe")
    idle_from, idle_cpu = time.time(), cpu_seconds(pid)
    check("an expired RegisterNow wait stops the load (nginx: not completed)",
          asked and ended and ended[0].split()[4:] == [] and ended_at - asked_at < 10,
          (asked, ended, ended_at - asked_at))
    res = results.lines()
    check("  while the connect in the other window still waits",
          not [l for l in res if l.startswith("POKE WWW_OpenURLResult %d," % tb)])
    res = results.wait("POKE WWW_OpenURLResult %d," % tb, 60)
    idle = (cpu_seconds(pid) - idle_cpu) / max(time.time() - idle_from, 1)
    check("  until its own time-out ends it",
          res and int(item_of(res).split(",")[1]) < 0 and time.time() - started >= 14,
          (res, time.time() - started))

    # The search hand-off starts the companion and reaches it by name.
    t0 = time.time()
    t = open_url("qsr:find?corvex")
    if os.environ.get("DDE_DEBUG"):
        print("qsr open took %.1f s: %r" % (time.time() - t0, t))
    line = companion.wait('REQUEST WWW_OpenURL "qsr:find?corvex"', 90)
    check("qsr: the companion is started, registers and gets the URL",
          companion.wait("REGISTERED", 1) and item_of(line) ==
          '"qsr:find?corvex","",%d,0,"","","CORVEX","CORVEX"' % first, companion.lines())
    res = results.wait("POKE WWW_OpenURLResult %d," % t, 30)
    check("  and the load counts as done in the same window",
          res and item_of(res) == "%d,%d" % (t, first), res)

    # Waiting for a companion that never registers costs what an idle
    # window does.
    c.send('request WWW_UnRegisterAppClose "Quillmark"')
    with open(ini, encoding="latin-1") as f:
        text = f.read()
    with open(ini, "w", encoding="latin-1") as f:
        f.write(text.replace(companion.command("companion"), never.command()))
    t = open_url("qsr:find?nobody")
    never.ready(60)
    before, started = cpu_seconds(pid), time.time()
    res = results.wait("POKE WWW_OpenURLResult %d," % t, 10)
    waiting = (cpu_seconds(pid) - before) / (time.time() - started)
    print("cpu seconds a second: idle %.3f, waiting for the companion %.3f" % (idle, waiting))
    check("waiting 10 s for a companion costs about an idle window's CPU",
          not res and waiting <= idle * 2 + 0.03, (res, idle, waiting))
    shot("waiting-for-companion")
    tn = open_url(base + "/page.html")
    res = results.wait("POKE WWW_OpenURLResult %d," % t, 30)
    check("  a new load ends the wait as a failure", res and int(item_of(res).split(",")[1]) < 0,
          res)
    results.wait("POKE WWW_OpenURLResult %d," % tn, 30)
    shot("after-the-wait")

    # Progress answered with stop.
    # Answered 0 until the body flows, so that the server has the request.
    results.answer({"WWW_MakingProgress": "num:0"})
    tp = open_url(base + "/slow/big.html", progress="RESULTS")

    def flowing():
        for l in results.lines():
            if l.startswith("REQUEST WWW_MakingProgress %d," % tp) and \
                    not l.split(" data=")[0].endswith(",0"):
                return l
        return None
    wait_for(flowing, 60)
    results.answer({"WWW_MakingProgress": "num:1"})
    stopped = results.wait("POKE WWW_EndProgress %d" % tp, 60)
    asked = flowing()
    line = wait_for(lambda: nginx.lines_for("/slow/big.html"), 30)
    size = os.path.getsize(os.path.join(www, "slow", "big.html"))
    check("MakingProgress answered 1: EndProgress follows and the load stops (nginx: cut short)",
          asked and stopped and line and line[0].split()[4:] == [] and
          int(line[0].split()[3]) < size, (asked, stopped, line))
    # The stopped load's result comes after its progress ended; a load after
    # it shows that everything queued before has gone out.
    results.wait("POKE WWW_OpenURLResult %d," % tp, 30)
    results.answer({"WWW_MakingProgress": "num:0"})
    tn = open_url(base + "/page.html?after-stop", progress="RESULTS")
    results.wait("POKE WWW_OpenURLResult %d," % tn, 30)
    notices = [l.split()[1] for l in results.lines()
               if re.match(r"(POKE|REQUEST) WWW_\w*Progress %d\b" % tp, l)]
    after = notices[notices.index("WWW_EndProgress") + 1:] if "WWW_EndProgress" in notices else []
    check("  exactly one EndProgress ends it and nothing of it comes after",
          notices.count("WWW_EndProgress") == 1 and not after, notices[-8:])
    results.answer({"WWW_OpenURL": "num:777"})


    c.send("request WWW_Exit x")
    wait_for(lambda: program.poll() is not None, 60)
    c.quit()
finally:
    filler.close()
    stuck.close()
    run.finish(partners)

sys.exit(run.summary())

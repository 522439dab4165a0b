#!/usr/bin/python3
"""Partner programs that stop answering: one that ends its process inside
the program's call, one killed between calls, one that hangs inside a poke
and one inside a request, and one that is only slow. The program must go on
answering (a WWW_Activate on a conversation opened beforehand, within 2 s),
keep painting while it waits, send later results to the live partners at
once, and forget a partner that died. The program, our DDE client and the
partners share one Wine prefix; nginx on loopback serves the documents.

    dde_dead_partners_test.py CORVEX_EXE DDECLIENT_EXE WINE_RUN

Prints "N passed, M failed"."""
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ddelib import Nginx, Partner, Run, number, quote, wait_for, wine_process

run = Run(*sys.argv[1:4], prefix_name="corvex-dded.")
check = run.check

nginx = Nginx(run, """types { text/html html; application/x-cvx-hang cvh;
            application/x-cvx-slow cvs; }""")
www = nginx.www
with open(os.path.join(www, "page.html"), "w") as f:
    f.write("<title>Page</title><p>A page.\n")
for name in ("doc.cvh", "doc.cvs"):
    with open(os.path.join(www, name), "wb") as f:
        f.write(os.urandom(20001))
base = nginx.base

# Seconds within which a result counts as sent at once, and within which a
# hang is past: a connect is offered to every program of the desktop, and
# one that takes no messages holds it until the system counts it as hung
# (5 s after it stopped taking them).
AT_ONCE = 2.5
HANG_SETTLED = 9

partners = []
try:
    if not nginx.up():
        raise SystemExit("nginx did not start")
    run.make_prefix()
    results = Partner(run, "RESULTS", start=False)
    exiter = Partner(run, "EXITER", {"WWW_URLEcho": "exit"}, start=False)
    killed = Partner(run, "KILLED", start=False)
    dead = [Partner(run, "DEAD%d" % i, start=False) for i in (1, 2)]
    exiter2 = Partner(run, "EXITER2", {"WWW_URLEcho": "exit"}, start=False)
    hanger = Partner(run, "HANGER", {"WWW_URLEcho": "hang"}, start=False)
    viewhang = Partner(run, "VIEWHANG", {"WWW_ViewDocCache": "hang"}, start=False)
    slow = Partner(run, "SLOWVIEW", {"WWW_ViewDocCache": "slow:3000:num:1"}, start=False)
    partners = [results, exiter, killed, exiter2, hanger, viewhang, slow] + dead
    program, c, first = run.start_program(partners)
    # Opened now: a new connect would be offered to a partner that hangs.
    check("a conversation for WWW_Activate is held", c.send("hold WWW_Activate") == "HELD")

    def activate():
        """(answer, milliseconds) of a WWW_Activate on the held conversation."""
        m = re.search(r"words=(-?\d+) .* ms=(\d+)", c.send("held %d,0" % first, 150) or "")
        return (int(m.group(1)), int(m.group(2))) if m else (None, None)

    def open_url(url):
        asked = time.time()
        t = number(c.send("request WWW_OpenURL %s,\"\",%d,4,\"\",\"\",\"\",\"RESULTS\"" % (
            quote(url), first)))
        return t, asked

    def result_after(t, asked, seconds):
        """Seconds from the request to its result at RESULTS, or None."""
        line = results.wait("POKE WWW_OpenURLResult %d," % t, seconds)
        if not line:
            return None
        return time.time() - asked

    def answers(command):
        got = c.send(command)
        return number(got)

    # Each misbehaviour: the partner is registered for URL echoes, does what
    # it does when a load ends, and the program must carry on.
    def case(name, partner, sign, misbehave=None):
        c.send('request WWW_RegisterURLEcho "%s"' % partner.name)
        if misbehave:
            misbehave()
        t, asked = open_url(base + "/page.html?" + partner.name)
        if sign:
            partner.wait(sign, 30)
        answer, ms = activate()
        check("%s: WWW_Activate is answered within 2 s" % name,
              answer == first and ms is not None and ms < 2000, (answer, ms))
        took = result_after(t, asked, HANG_SETTLED if sign == "HANGING" else 10)
        limit = HANG_SETTLED if sign == "HANGING" else AT_ONCE
        check("%s: the load's result reaches the live partner (%s s)" % (name, took),
              took is not None and took < limit, took)
        t, asked = open_url(base + "/page.html?later-" + partner.name)
        took = result_after(t, asked, 10)
        check("%s: a later load's result reaches it at once (%s s)" % (name, took),
              took is not None and took < AT_ONCE, took)

    def kill(partner):
        pid = wine_process(partner.proc, "ddeclient.exe")
        os.kill(pid, 9)
        wait_for(lambda: not os.path.exists("/proc/%d" % pid), 10)

    # A partner that ends its process inside the program's call to it is
    # dropped from every registration it made.
    c.send('request WWW_RegisterWindowClose "EXITER",%d' % first)
    c.send('request WWW_RegisterAppClose "EXITER"')
    c.send('request WWW_RegisterViewer "EXITER","application/x-cvx-gone",0')
    case("a partner that exits inside its callback", exiter, "EXITING")
    registered = wait_for(lambda: answers('request WWW_RegisterURLEcho "EXITER"') == 1, 10, 0.3)
    check("  it is dropped from every registration: URL echo",
          registered, c.send('request WWW_RegisterURLEcho "EXITER"'))
    check("  window close",
          answers('request WWW_RegisterWindowClose "EXITER",%d' % first) == first)
    check("  application close", answers('request WWW_RegisterAppClose "EXITER"') == 1)
    check("  and the viewer of its type",
          answers('request WWW_RegisterViewer "OTHERVIEW","application/x-cvx-gone",0') == 1)
    for verb in ("URLEcho", "AppClose"):
        c.send('request WWW_UnRegister%s "EXITER"' % verb)
    c.send('request WWW_UnRegisterWindowClose "EXITER",%d' % first)

    case("a partner killed between calls", killed, None, lambda: kill(killed))

    # Registrations of programs that have died, then a long URL: nothing
    # waits for them.
    for p in dead + [exiter2]:
        c.send('request WWW_RegisterURLEcho "%s"' % p.name)
        # A long echo reaches a partner only in a "^" file.
        c.send('request WWW_QueryVersion 1,0,"%s"' % p.name)
    for p in dead:
        kill(p)
    long_url = base + "/" + "l" * (1000 - len(base) - 1)
    made = c.send("tempfile - %s,\"\",%d,4,\"\",\"\",\"\",\"RESULTS\"" % (quote(long_url), first))
    asked = time.time()
    t = number(c.send("request WWW_OpenURL ^" + made[5:]))
    exiter2.wait("EXITING", 30)
    answer, ms = activate()
    check("dead registrations and a long URL: WWW_Activate within 2 s",
          answer == first and ms is not None and ms < 2000, (answer, ms))
    took = result_after(t, asked, 10)
    check("  the long URL's result reaches the live partner at once (%s s)" % took,
          took is not None and took < AT_ONCE, took)
    check("  and the server was asked for the whole URL",
          nginx.lines_for(long_url[len(base):]), nginx.log()[-2:])

    # A partner that hangs inside a poke: the program does not wait for it,
    # and once the system counts it as hung nothing waits for it at all.
    case("a partner that hangs inside its callback", hanger, "HANGING")

    # A partner that hangs inside a request the program waits for: the
    # program paints and answers meanwhile, and stops waiting when it dies.
    c.send('request WWW_RegisterViewer "VIEWHANG","application/x-cvx-hang",0')
    t, asked = open_url(base + "/doc.cvh")
    viewhang.wait("HANGING", 30)
    answer, ms = activate()
    check("a partner that hangs in a request: WWW_Activate within 2 s",
          answer == first and ms is not None and ms < 2000, (answer, ms))
    got = c.send("repaint Corvex_Frame")
    check("  the program paints while it waits", got.startswith("PAINTED"), got)
    viewhang.stop()  # it ends inside the call
    took = result_after(t, asked, 10)
    ended = time.time() - asked
    check("  when it dies inside the call the load goes on at once",
          took is not None, (took, ended))
    check("  and it is dropped as the viewer of its type",
          answers('request WWW_RegisterViewer "OTHERVIEW","application/x-cvx-hang",0') == 1)

    # A partner that is only slow is waited for, and its answer counts.
    c.send('request WWW_RegisterViewer "SLOWVIEW","application/x-cvx-slow",0')
    t, asked = open_url(base + "/doc.cvs")
    took = result_after(t, asked, 30)
    check("a slow partner is waited for (%s s)" % took, took is not None and took >= 3, took)
    check("  its answer counts: it has the document, so no file is made for it",
          slow.wait("REQUEST WWW_ViewDocCache", 1) and
          not slow.wait("POKE WWW_ViewDocFile", 1))
    check("  and it stays the viewer of its type",
          c.send('request WWW_RegisterViewer "OTHERVIEW","application/x-cvx-slow",0')
          .startswith("NONE"))

    # The program ends while a partner still hangs.
    asked = time.time()
    c.send("request WWW_Exit x")
    ended = wait_for(lambda: program.poll() is not None, 60)
    took = time.time() - asked
    check("the program ends while a partner hangs (%.1f s)" % took, ended and took < 10, took)
    c.quit()
finally:
    run.finish(partners)

sys.exit(run.summary())

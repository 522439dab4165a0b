#!/usr/bin/python3
"""Differential check of HTTP_ParseDate against email.utils.

Random dates in the three forms (RFC 1123, RFC 850, asctime), all within
1970-01-01 00:00:01 to 2038-01-19 03:14:07 UTC where both sides give the
same seconds, must parse alike; the deliberate differences are listed in a
table and each must still come out as listed. Usage: httpdate_diff.py TOOL
"""
import calendar
import random
import subprocess
import sys
from email.utils import parsedate_to_datetime

COUNT = 10000
SEED = 1994
FIRST = 1
LAST = 2**31 - 1

DAYS = ["Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"]
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun",
          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]

# What differs on purpose: (what, date, ours, email.utils' seconds).
# Ours gives 0 for anything outside 1970..2038; email.utils has no range.
DIFFERENCES = [
    ("two-digit year 69 is 2069 for us (out of range), 1969 for email.utils",
     "Thursday, 06-Nov-69 08:49:37 GMT", 0, -4806623),
    ("(the same in the RFC 1123 form)",
     "Thu, 06 Nov 69 08:49:37 GMT", 0, -4806623),
    ("dates before 1970 give 0",
     "Sun, 06 Nov 1960 08:49:37 GMT", 0, -288803423),
    ("the epoch itself gives 0 (0 means no date)",
     "Thu, 01 Jan 1970 00:00:00 GMT", 0, 0),
    ("dates after 2038-01-19 03:14:07 give 0",
     "Tue, 19 Jan 2038 03:14:08 GMT", 0, 2**31),
]


def theirs(text):
    """Seconds email.utils gives, or None when it refuses the date."""
    try:
        when = parsedate_to_datetime(text)
    except (TypeError, ValueError, IndexError):
        return None
    if when is None:
        return None
    return calendar.timegm(when.utctimetuple())


def form(seconds, which):
    """The date of seconds since 1970 in one of the three forms."""
    t = calendar.datetime.datetime.fromtimestamp(seconds, calendar.datetime.timezone.utc)
    day = DAYS[t.weekday()]
    month = MONTHS[t.month - 1]
    clock = "%02d:%02d:%02d" % (t.hour, t.minute, t.second)
    if which == 0:
        return "%s, %02d %s %04d %s GMT" % (day[:3], t.day, month, t.year, clock)
    if which == 1:
        return "%s, %02d-%s-%02d %s GMT" % (day, t.day, month, t.year % 100, clock)
    return "%s %s %2d %s %04d" % (day[:3], month, t.day, clock, t.year)


def run_tool(tool, dates):
    out = subprocess.run([tool], input="".join(d + "\n" for d in dates),
                         capture_output=True, text=True, timeout=120, check=True)
    values = [int(v) for v in out.stdout.split()]
    if len(values) != len(dates):
        sys.exit("tool gave %d lines for %d dates" % (len(values), len(dates)))
    return values


def main():
    tool = sys.argv[1]
    rng = random.Random(SEED)
    dates = []
    # Edges of the range, then random seconds; the 850 form only where its
    # two-digit year means the same century to both (1970..2037).
    for s in [FIRST, LAST, 946684799, 946684800, 951782400, 2**31 - 86400]:
        for which in range(3):
            dates.append(form(s, which))
    while len(dates) < COUNT:
        dates.append(form(rng.randint(FIRST, LAST), rng.randrange(3)))
    ours = run_tool(tool, dates + [d[1] for d in DIFFERENCES])

    passed = failed = 0
    for date, got in zip(dates, ours):
        want = theirs(date)
        if got == want:
            passed += 1
        else:
            failed += 1
            if failed <= 20:
                print("DIFF %r: ours %d, email.utils %r" % (date, got, want))
    for (what, date, mine, other), got in zip(DIFFERENCES, ours[len(dates):]):
        if got == mine and theirs(date) == other:
            passed += 1
        else:
            failed += 1
            print("DIFFERENCE CHANGED (%s) %r: ours %d (listed %d), email.utils %r (listed %d)"
                  % (what, date, got, mine, theirs(date), other))
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

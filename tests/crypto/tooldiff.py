"""What the toolkit's comparison scripts share: a count of the checks, the
tool under test driven one line at a time over its standard input, and the
closing count."""
import subprocess
import sys

passed = failed = 0
_proc = None


def check(ok, what):
    global passed, failed
    if ok:
        passed += 1
    else:
        failed += 1
        print("FAIL:", what)


def start(tool):
    global _proc
    _proc = subprocess.Popen([tool], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    return _proc


def run(*args):
    """One request line (bytes as hex) and the tool's one answer line."""
    _proc.stdin.write(" ".join(a if isinstance(a, str) else a.hex() for a in args) + "\n")
    _proc.stdin.flush()
    return _proc.stdout.readline().rstrip("\n")


def finish():
    print("%d passed, %d failed" % (passed, failed))
    sys.exit(1 if failed else 0)

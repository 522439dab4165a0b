#!/usr/bin/python3
"""The message tool driven by an answer file, by answers in its arguments
and by piped input; its transcript checked, and what it wrote checked with
openssl (the self-signed certificate verifies, the key decrypts under the
password, the signed messages verify and carry the content, an enveloped
message decrypts with the recipient's key) and with the tool's own readers
(the request, privacy-enhanced messages of each kind).
  pemtool_drive.py [RUNNER] PEMTOOL   (RUNNER: scripts/wine-run under Wine)"""
import os
import re
import subprocess
import sys

from tooldiff import check, finish, path, scratch

cmd = [os.path.abspath(a) if os.path.exists(a) else a for a in sys.argv[1:]]
work = scratch("corvex-pemtool.")


def tool(*args, stdin=""):
    r = subprocess.run(cmd + list(args), input=stdin.encode(), capture_output=True, cwd=work,
                       timeout=300)
    return r.stdout.decode("latin-1").replace("\r\n", "\n")


def ossl(*args):
    return subprocess.run(["openssl"] + list(args), capture_output=True, cwd=work)


# A request from an answer file: nothing is prompted, the tool reports.
with open(path("answers.txt"), "w") as f:
    f.write("request\nBob Tester\nExample Org\nsecret words\n768\n30\nplease certify me\n\n")
out = tool("-f", "answers.txt")
check("Generating the key pair" in out and
      re.search(r"^  Certificate digest \(MD2\): [0-9A-F]{32}$", out, re.M) and
      "Request written to Bob_Tester.req." in out and "Enter" not in out,
      "request from an answer file", out)
for name in ("Bob_Tester.cer", "Bob_Tester.key", "Bob_Tester.req", "pemtool.lst"):
    check(os.path.exists(path(name)), name + " written")
ossl("x509", "-inform", "DER", "-in", "Bob_Tester.cer", "-out", "bob.pem")
r = ossl("verify", "-CAfile", "bob.pem", "bob.pem")
check(r.returncode == 0 and b"bob.pem: OK" in r.stdout, "self-signed certificate verifies: %r" % r)
r = ossl("x509", "-in", "bob.pem", "-noout", "-subject", "-text")
check(b"O = Example Org, CN = Bob Tester" in r.stdout and b"768 bit" in r.stdout,
      "certificate subject and key size")
r = ossl("pkcs8", "-provider", "legacy", "-provider", "default", "-inform", "DER", "-in",
         "Bob_Tester.key", "-passin", "pass:secret words", "-out", "bob.key")
check(r.returncode == 0 and ossl("rsa", "-in", "bob.key", "-check", "-noout").returncode == 0,
      "private key decrypts under the password: %r" % r.stderr)
r = ossl("pkcs8", "-provider", "legacy", "-provider", "default", "-inform", "DER", "-in",
         "Bob_Tester.key", "-passin", "pass:wrong", "-out", "bad.key")
check(r.returncode != 0, "a wrong password does not open the key")
req = open(path("Bob_Tester.req")).read().split("\n")
check(req[:4] == ["-----BEGIN PRIVACY-ENHANCED MESSAGE-----", "Proc-Type:4,MIC-ONLY",
                  "Content-Domain:RFC822", "Originator-Certificate:"],
      "the request is a MIC-ONLY message", "\n".join(req[:4]))
out = tool("readpem~Bob_Tester.req~req.txt", stdin="\n")
check("The MIC-ONLY message checks out; its text is in req.txt." in out and
      open(path("req.txt"), "rb").read() == b"please certify me", "request reads back", out)

# A later run with piped input finds the certificate and key again; the
# console gets the prompts.
with open(path("letter.txt"), "wb") as f:
    f.write(b"Dear reader,\r\nthis letter is signed.\r\n" * 50)
PROMPT = "Command (request, login, sign, read, pem, readpem, envelope; blank to quit): "
out = tool(stdin="sign\nBob Tester\nsecret words\nletter.txt\nletter.p7\nread\nletter.p7\n\n\n")
want = [PROMPT,
        "  Enter your common name (blank to ignore): ",
        "  Enter password for selecting private key: ",
        "",
        "  Enter name of file to sign: ",
        "  Enter name of message file to write: ",
        "Message written to letter.p7.",
        PROMPT,
        "  Enter name of message file to read: ",
        "  Enter name of file for the content (blank for none): ",
        "The signature checks out.",
        "Certificate for:",
        "  Organization:\tExample Org",
        "   Common Name:\tBob Tester",
        PROMPT]
check(out.split("\n")[:len(want)] == want, "signing with piped input", out)
r = ossl("smime", "-verify", "-inform", "DER", "-in", "letter.p7", "-CAfile", "bob.pem",
         "-binary")
check(r.returncode == 0 and r.stdout == open(path("letter.txt"), "rb").read(),
      "signed letter verifies with openssl: %r" % r.stderr)

# Answers in one argument, separated by "~", then the console.
out = tool("read~letter.p7~letter.out", stdin="\n")
check(out.startswith("The signature checks out.\nCertificate for:\n") and
      open(path("letter.out"), "rb").read() == open(path("letter.txt"), "rb").read(),
      "answers in an argument", out)

# Logging in once serves the commands after it; privacy-enhanced messages
# of each kind read back to the letter, the ENCRYPTED one to its
# recipient only.
out = tool("login~Bob Tester~secret words~login~pem~MIC-CLEAR~letter.txt~clear.pem"
           "~pem~ENCRYPTED~Bob Tester~letter.txt~sealed.pem~pem~MIC-ONLY~letter.txt~only.pem",
           stdin="\n")
check(out.count("User has already been logged in.") == 1 and
      all("Message written to %s." % m in out for m in ("clear.pem", "sealed.pem", "only.pem")),
      "login and PEM messages", out)
clear = open(path("clear.pem")).read()
check("Proc-Type:4,MIC-CLEAR" in clear and "\nDear reader,\n" in clear and
      "Proc-Type:4,ENCRYPTED" in open(path("sealed.pem")).read(), "PEM message files", clear)
for name in ("clear", "sealed", "only"):
    out = tool("login~Bob Tester~secret words~readpem~%s.pem~%s.txt" % (name, name), stdin="\n")
    check("message checks out; its text is in %s.txt." % name in out and
          open(path(name + ".txt"), "rb").read() == open(path("letter.txt"), "rb").read(),
          "PEM message %s reads back" % name, out)
out = tool("readpem~sealed.pem~nobody.txt", stdin="\n")
check(re.search(r"^ERROR: .* while reading PEM message$", out, re.M), "ENCRYPTED needs a login",
      out)

# A PKCS #7 message enveloped for Bob: openssl opens it with Bob's key,
# and so does the tool once Bob is logged in.
out = tool("envelope~Bob Tester~letter.txt~letter.env", stdin="\n")
check("Message written to letter.env." in out, "enveloped message written", out)
r = ossl("smime", "-decrypt", "-provider", "legacy", "-provider", "default", "-binary",
         "-inform", "DER", "-in", "letter.env", "-recip", "bob.pem", "-inkey", "bob.key")
check(r.returncode == 0 and r.stdout == open(path("letter.txt"), "rb").read(),
      "openssl decrypts the enveloped message: %r" % r.stderr)
out = tool("login~Bob Tester~secret words~read~letter.env~letter.dec", stdin="\n")
check("The message was addressed to you.\nThe message is not signed." in out and
      open(path("letter.dec"), "rb").read() == open(path("letter.txt"), "rb").read(),
      "the tool opens the enveloped message", out)
out = tool("sign~Bob Tester~wrong~letter.txt~other.p7", stdin="\n")
check(re.search(r"^ERROR: .* while adding new user$", out, re.M) and
      not os.path.exists(path("other.p7")), "wrong password", out)
out = tool("sign~Nobody", stdin="\n")
check("ERROR: Cannot find full name for common name" in out, "unknown common name", out)

# Answer-file options that go wrong.
out = tool("-f", "missing.txt", stdin="\n")
check(out.startswith("ERROR: Cannot open the following file for input:\nmissing.txt\n" +
                     PROMPT), "missing answer file", out)
out = tool("-f", stdin="\n")
check(out.startswith("ERROR: Input file name not specified.\nCommand ("), "-f last", out)
out = tool("-h")
check("pemtool.lst" in out, "help states where keys and certificates are kept", out)

finish()

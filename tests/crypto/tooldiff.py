"""What the toolkit's comparison scripts share: a count of the checks, the
tool under test driven one line at a time over its standard input, a
scratch folder with openssl run in it, the fixtures made there (keys,
version 1 MD5 certificates, openssl ca databases and their CRLs), and the
closing count."""
import atexit
import os
import shutil
import subprocess
import sys
import tempfile
import time

passed = failed = 0
_proc = None
_finished = False
work = None
NOW = int(time.time())
DAY = 86400


def check(ok, what, detail=""):
    """Counts one check; a failed one is named, with what shows why."""
    global passed, failed
    if ok:
        passed += 1
    else:
        failed += 1
        print("FAIL:", what)
        if detail:
            print(detail)


def start(tool):
    global _proc
    _proc = subprocess.Popen([tool], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    return _proc


def run(*args):
    """One request line (bytes as hex) and the tool's one answer line."""
    _proc.stdin.write(" ".join(a if isinstance(a, str) else a.hex() for a in args) + "\n")
    _proc.stdin.flush()
    return _proc.stdout.readline().rstrip("\n")


def scratch(prefix):
    """The run's scratch folder. It goes when the script ends with every
    check passed; after a failed check or an error it stays, and its name
    is printed, so that the fixtures can be looked at."""
    global work
    work = tempfile.mkdtemp(prefix=prefix)
    atexit.register(_leave_scratch)
    return work


def _leave_scratch():
    if _finished and not failed:
        shutil.rmtree(work, True)
    else:
        print("fixtures kept in", work, file=sys.stderr)


def path(name):
    return os.path.join(work, name)


def ossl(*args, binary=False):
    """openssl run in the scratch folder; its output as text, or as bytes."""
    out = subprocess.run(["openssl"] + list(args), capture_output=True, check=True,
                         cwd=work).stdout
    return out if binary else out.decode()


def stamp(t):
    return time.strftime("%y%m%d%H%M%SZ", time.gmtime(t))


def req_cnf():
    """The request configuration: no prompts, the subject from -subj."""
    if not os.path.exists(path("req.cnf")):
        with open(path("req.cnf"), "w") as f:
            f.write("[req]\ndistinguished_name = dn\nstring_mask = default\nprompt = no\n[dn]\n")
    return path("req.cnf")


def key(name):
    """The 1024-bit RSA key NAME.key, made once, with its PKCS #8 form NAME.p8."""
    if not os.path.exists(path(name + ".key")):
        ossl("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024",
             "-out", path(name + ".key"))
        ossl("pkcs8", "-topk8", "-nocrypt", "-in", path(name + ".key"), "-outform", "DER",
             "-out", path(name + ".p8"))
    return path(name + ".key")


def der_of(pem, out):
    ossl("x509", "-in", pem, "-outform", "DER", "-out", out)
    return open(out, "rb").read()


def cert(name, subj, signer=None, serial="0x1234", days="30", keyname=None):
    """A version 1 MD5 certificate NAME.crt made with openssl x509 -req,
    self-signed or signed by the certificate and key SIGNER.crt and
    SIGNER.key; its DER (also in NAME.der)."""
    k = key(keyname or name)
    ossl("req", "-new", "-key", k, "-config", req_cnf(), "-subj", subj,
         "-out", path(name + ".csr"))
    args = ["x509", "-req", "-in", path(name + ".csr"), "-md5", "-days", days, "-set_serial",
            serial, "-out", path(name + ".crt")]
    if signer:
        args += ["-CA", path(signer + ".crt"), "-CAkey", path(signer + ".key")]
    else:
        args += ["-signkey", k]
    ossl(*args)
    return der_of(path(name + ".crt"), path(name + ".der"))


def self_signed(name, subj, keyname):
    return cert(name, subj, serial="0x77", days="3650", keyname=keyname)


def ca_cnf():
    """A bare openssl ca set-up for the certificate ca.crt and its key
    ca.key (for -gencrl); its configuration file."""
    with open(path("ca.cnf"), "w") as f:
        f.write("[ca]\ndefault_ca = own\n[own]\ndatabase = %s\ncertificate = %s\n"
                "private_key = %s\ndefault_md = md5\ndefault_crl_days = 7\n"
                % (path("index.txt"), path("ca.crt"), path("ca.key")))
    open(path("index.txt"), "w").close()
    return path("ca.cnf")


class Ca:
    """A signing identity: its certificate, key and openssl ca database,
    which gives the dates asked for (version 1 output)."""
    serial = 0x1000

    def __init__(self, name, crt, keyname):
        self.name, self.crt, self.key = name, crt, key(keyname)
        self.dir = path("ca-" + name)
        os.makedirs(self.dir, exist_ok=True)
        open(os.path.join(self.dir, "index.txt"), "w").close()
        with open(os.path.join(self.dir, "ca.cnf"), "w") as f:
            f.write("[ca]\ndefault_ca = own\n[own]\ndatabase = %s/index.txt\n"
                    "new_certs_dir = %s\nserial = %s/serial\ncertificate = %s\n"
                    "private_key = %s\ndefault_md = md5\npolicy = any\nunique_subject = no\n"
                    "[any]\ncommonName = optional\n"
                    % (self.dir, self.dir, self.dir, crt, self.key))

    def issue(self, out, subj, keyname, start=-DAY, end=365 * DAY):
        Ca.serial += 1
        with open(os.path.join(self.dir, "serial"), "w") as f:
            f.write("%x\n" % Ca.serial)
        ossl("req", "-new", "-key", key(keyname), "-config", req_cnf(), "-subj", subj,
             "-out", path(out + ".csr"))
        ossl("ca", "-batch", "-config", os.path.join(self.dir, "ca.cnf"), "-in",
             path(out + ".csr"), "-out", path(out + ".crt"), "-startdate", stamp(NOW + start),
             "-enddate", stamp(NOW + end), "-notext", "-md", "md5", "-preserveDN")
        return der_of(path(out + ".crt"), path(out + ".der"))

    def revoke(self, out):
        ossl("ca", "-config", os.path.join(self.dir, "ca.cnf"), "-revoke", path(out + ".crt"))

    def crl(self, out, last=-3600, nxt=7 * DAY):
        ossl("ca", "-config", os.path.join(self.dir, "ca.cnf"), "-gencrl", "-md", "md5",
             "-crl_lastupdate", stamp(NOW + last), "-crl_nextupdate", stamp(NOW + nxt),
             "-out", path(out + ".pem"))
        ossl("crl", "-in", path(out + ".pem"), "-outform", "DER", "-out", path(out + ".crl"))
        return open(path(out + ".crl"), "rb").read()


PBE_OID = {"md2des": "2a864886f70d010501", "md5des": "2a864886f70d010503",
           "md2rc2": "2a864886f70d010504", "md5rc2": "2a864886f70d010506"}


def pbe_derive(h, password, salt, count):
    """Key and IV of PKCS #5 version 1 under the digest module h."""
    t = h.new(password + salt).digest()
    for _ in range(count - 1):
        t = h.new(t).digest()
    return t[:8], t[8:16]


def pbe_cipher(kind, key, iv):
    from Cryptodome.Cipher import ARC2, DES
    if kind.endswith("rc2"):
        return ARC2.new(key, ARC2.MODE_CBC, iv=iv, effective_keylen=64)
    return DES.new(key, DES.MODE_CBC, iv=iv)


def pbe_parse(enc):
    """(kind, salt, count, ciphertext) of an encrypted-data structure."""
    assert enc[0] == 0x30
    rest = enc[4:] if enc[1] == 0x82 else enc[3:] if enc[1] == 0x81 else enc[2:]
    alg_len = rest[1]
    alg, body = rest[2:2 + alg_len], rest[2 + alg_len:]
    oid = alg[2:2 + alg[1]].hex()
    params = alg[2 + alg[1]:]
    salt = params[4:12]
    count = int.from_bytes(params[14:14 + params[13]], "big")
    kind = [k for k, v in PBE_OID.items() if v == oid][0]
    assert body[0] == 4
    ct = body[4:] if body[1] == 0x82 else body[3:] if body[1] == 0x81 else body[2:]
    return kind, salt, count, ct


def pbe_open(enc, password):
    """What the password opens an encrypted-data structure to, or None when
    the padding is bad. A wrong password gives good padding about once in
    256 salts, so a check of a wrong password asks this first."""
    from Cryptodome.Hash import MD2, MD5
    from Cryptodome.Util.Padding import unpad
    kind, salt, count, ct = pbe_parse(enc)
    k, iv = pbe_derive(MD2 if kind.startswith("md2") else MD5, password, salt, count)
    try:
        return unpad(pbe_cipher(kind, k, iv).decrypt(ct), 8)
    except ValueError:
        return None


def finish():
    global _finished
    _finished = True
    print("%d passed, %d failed" % (passed, failed))
    sys.exit(1 if failed else 0)

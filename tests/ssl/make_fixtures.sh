#!/usr/bin/env bash
# Makes the certificates, revocation lists and keys the SSL tests use, in
# OUT: a fixture root (its key stays in OUT, never in the sources), server
# certificates under it and under an intermediate CA, and CRLs. All are
# version 1 with MD5 signatures and 1024-bit keys, as SSL 2 peers use.
# Also writes root_table.inc, the root's name and key as a C table.
# make_fixtures.sh OUT
set -euo pipefail
out=$1
mkdir -p "$out"
here=$(cd "$(dirname "$0")" && pwd)
cd "$out"
rm -rf db && mkdir db
: > db/index.txt
echo 1000 > db/serial

cat > ca.cnf <<'CNF'
[ ca ]
default_ca = fixture
[ fixture ]
dir = .
database = db/index.txt
serial = db/serial
new_certs_dir = db
default_md = md5
policy = any
unique_subject = no
email_in_dn = no
copy_extensions = none
[ any ]
countryName = optional
organizationName = optional
organizationalUnitName = optional
commonName = optional
CNF

# Names as PrintableString, which the toolkit checks them against.
cat > req.cnf <<'CNF'
[ req ]
distinguished_name = dn
string_mask = nombstr
[ dn ]
CNF

key() { openssl genrsa -out "$1" 1024 2>/dev/null; }
csr() { openssl req -new -config req.cnf -key "$1" -subj "$2" -out "$3"; }
# sign CAKEY CACERT CSR OUT START END
sign() {
  openssl ca -batch -config ca.cnf -keyfile "$1" -cert "$2" -in "$3" -out "$4.pem" \
    -startdate "$5" -enddate "$6" -notext -preserveDN 2>/dev/null
  openssl x509 -in "$4.pem" -outform PEM -out "$4.der"
  openssl x509 -in "$4.pem" -outform DER -out "$4.bin"
  openssl x509 -in "$4.pem" -noout -pubkey | openssl pkey -pubin -outform DER -out "$4.spki"
}

# The root: self-signed, version 1.
key root.key
csr root.key "/C=US/O=Corvex Fixture/OU=Secure Server Test Authority" root.csr
openssl x509 -req -in root.csr -signkey root.key -md5 -days 3650 -set_serial 1 \
  -out root.pem 2>/dev/null
openssl x509 -in root.pem -outform DER -out root.bin
openssl x509 -in root.pem -outform PEM -out root.der

key server.key
now=$(date -u +%s)
ts() { date -u -d "@$1" +%y%m%d%H%M%SZ; }
day=86400
past=$(ts $((now - 400 * day)))
start=$(ts $((now - day)))
end=$(ts $((now + 365 * day)))
csr server.key "/C=US/O=Fixture Server/CN=localhost" s.csr
sign root.key root.pem s.csr localhost "$start" "$end"
csr server.key "/C=US/O=Fixture Server/CN=otherhost" o.csr
sign root.key root.pem o.csr otherhost "$start" "$end"
csr server.key "/C=US/O=Fixture Server/CN=localhost" e.csr
sign root.key root.pem e.csr expired "$past" "$(ts $((now - 2 * day)))"
sign root.key root.pem e.csr pending "$(ts $((now + 30 * day)))" "$end"
sign root.key root.pem e.csr revoked "$start" "$end"
# Dates the certificate text is checked against.
csr server.key "/C=US/O=Fixture Server/CN=dated.example" d.csr
sign root.key root.pem d.csr dated 960301000000Z 961231235959Z

# An intermediate CA, current and expired, each with a server below it.
key inter.key
csr inter.key "/C=US/O=Corvex Fixture/OU=Intermediate" i.csr
sign root.key root.pem i.csr inter "$start" "$end"
csr server.key "/C=US/O=Fixture Server/CN=localhost" l.csr
sign inter.key inter.pem l.csr leaf "$start" "$end"
key oldinter.key
csr oldinter.key "/C=US/O=Corvex Fixture/OU=Old Intermediate" oi.csr
sign root.key root.pem oi.csr oldinter "$past" "$(ts $((now - 2 * day)))"
csr server.key "/C=US/O=Fixture Server/CN=localhost" ol.csr
sign oldinter.key oldinter.pem ol.csr oldleaf "$past" "$end"

mkdir -p cadir && cp inter.der cadir/
# The intermediate inside a PKCS #7 message, and as a "pem" file.
openssl crl2pkcs7 -nocrl -certfile inter.pem -outform DER -out inter.pkc
cp inter.der inter_as.pem

# CRLs of the root: a current one listing "revoked", and a stale one. The
# database lists every certificate signed so far, so only "revoked" is
# marked; version 1 lists carry no extensions.
openssl ca -config ca.cnf -keyfile root.key -cert root.pem -revoke revoked.pem 2>/dev/null
crl() {
  openssl ca -gencrl -config ca.cnf -keyfile "$1" -cert "$2" -md md5 \
    -crl_lastupdate "$3" -crl_nextupdate "$4" -out "$5.pem" 2>/dev/null
  { echo "-----BEGIN CRL-----"; sed -n '/BEGIN X509 CRL/,/END X509 CRL/{/-----/d;p}' "$5.pem";
    echo "-----END CRL-----"; } > "$5.der"
}
crl root.key root.pem "$start" "$end" rootcrl
crl root.key root.pem "$past" "$(ts $((now - 2 * day)))" stalecrl
# A current CRL of each intermediate, listing none of their servers.
crl inter.key inter.pem "$start" "$end" intercrl
crl oldinter.key oldinter.pem "$start" "$end" oldintercrl

# The root's name and key as the trusted-root table reads them.
/usr/bin/python3 - root.bin root_table.inc <<'PY'
import sys
from cryptography import x509
from cryptography.hazmat.primitives import serialization
c = x509.load_der_x509_certificate(open(sys.argv[1], "rb").read())
name = c.subject.public_bytes()
key = c.public_key().public_bytes(serialization.Encoding.DER,
                                  serialization.PublicFormat.SubjectPublicKeyInfo)
def arr(n, b):
    body = ",".join("0x%02x" % x for x in b)
    return "static const unsigned char %s[%d] = {%s};\n" % (n, len(b), body)
open(sys.argv[2], "w").write("// Made by make_fixtures.sh.\n" + arr("kFixtureRootName", name)
                             + arr("kFixtureRootKey", key))
PY

# The client's key file, built independently of the reader, and a copy
# with one byte of the encrypted key changed.
openssl rsa -in server.key -outform DER -out client.key.bin 2>/dev/null
/usr/bin/python3 "$here/make_keyfile.py" client.key.bin client.key.der
/usr/bin/python3 - <<'PY'
b = bytearray(open("client.key.der", "rb").read())
b[40] ^= 1
open("tampered.key.der", "wb").write(bytes(b))
PY
# The identity name of the client: the subject of its certificate.
/usr/bin/python3 - <<'PY'
from cryptography import x509
c = x509.load_der_x509_certificate(open("localhost.bin", "rb").read())
open("identity.der", "wb").write(c.subject.public_bytes())
PY

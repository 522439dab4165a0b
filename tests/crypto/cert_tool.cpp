// Certificates and revocation lists for the comparison with openssl
// (cert_diff.py). One job per line, bytes in hexadecimal; prints the
// result, or "E" and the code of a failure:
//   cert DER            version serial algorithm notBefore notAfter | issuer | subject
//   verify DER ISSUER   the signature checked with the issuer certificate's key
//   crl DER             algorithm lastUpdate nextUpdate count | issuer | serial:time ...
//   revoked DER SERIAL  the revocation time of the serial
#include <stdio.h>
#include <stdlib.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/algid.h"
#include "crypto/certobj.h"
#include "crypto/nameobj.h"
#include "crypto/signature.h"
#include "tests/crypto/hex_text.h"
#include "tests/crypto/cert_check.h"

namespace {

typedef std::vector<unsigned char> Bytes;

std::string Err(int rc)
{
    return "E" + std::to_string(rc);
}

std::string Text(CryptObject *name)
{
    const char *t = nullptr;
    int rc = NameObj_GetText(&t, name, nullptr);
    return rc ? Err(rc) : std::string(t);
}

std::string Cert(const Bytes &der)
{
    CryptObject *c = nullptr;
    CertObj_Create(&c);
    BerItem item = {der.data(), der.size()};
    CertFields f;
    int rc = CertObj_SetDer(c, &item, nullptr);
    if (rc == 0) rc = CertObj_GetFields(&f, c, nullptr);
    std::string out;
    if (rc) out = Err(rc);
    else
        out = std::to_string(f.version) + " " + HexOrDash(f.serial.data, f.serial.length) + " " +
              std::to_string(f.signatureAlg) + " " + std::to_string(f.notBefore) + " " +
              std::to_string(f.notAfter) + " | " + Text(f.issuer) + " | " + Text(f.subject);
    CertObj_Destroy(&c);
    return out;
}

std::string Crl(const Bytes &der)
{
    CryptObject *c = nullptr;
    CrlObj_Create(&c);
    BerItem item = {der.data(), der.size()};
    CrlFields f;
    int rc = CrlObj_SetDer(c, &item, nullptr);
    if (rc == 0) rc = CrlObj_GetFields(&f, c, nullptr);
    std::string out;
    size_t count = 0;
    if (rc == 0) rc = CrlEntries_Count(&count, f.entries);
    if (rc) out = Err(rc);
    else {
        out = std::to_string(f.signatureAlg) + " " + std::to_string(f.lastUpdate) + " " +
              std::to_string(f.nextUpdate) + " " + std::to_string(count) + " | " + Text(f.issuer) + " |";
        for (size_t i = 0; i < count; i++) {
            const unsigned char *s;
            size_t n;
            uint32_t t;
            CrlEntries_Get(&s, &n, &t, f.entries, i);
            out += " " + HexOrDash(s, n) + ":" + std::to_string(t);
        }
    }
    CrlObj_Destroy(&c);
    return out;
}

std::string Revoked(const Bytes &der, const Bytes &serial)
{
    CryptObject *c = nullptr;
    CrlObj_Create(&c);
    BerItem item = {der.data(), der.size()};
    uint32_t t = 0;
    int rc = CrlObj_SetDer(c, &item, nullptr);
    if (rc == 0) rc = CrlObj_FindRevoked(&t, c, serial.data(), serial.size(), nullptr);
    CrlObj_Destroy(&c);
    return rc ? Err(rc) : std::to_string(t);
}

std::string Verify(const Bytes &der, const Bytes &issuer)
{
    return std::to_string(CertSignedBy({der.data(), der.size()}, {issuer.data(), issuer.size()}));
}

} // namespace

int main()
{
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string op, a, b;
        in >> op >> a >> b;
        std::string out = "?";
        if (op == "cert") out = Cert(FromHex(a));
        else if (op == "verify") out = Verify(FromHex(a), FromHex(b));
        else if (op == "crl") out = Crl(FromHex(a));
        else if (op == "revoked") out = Revoked(FromHex(a), FromHex(b));
        printf("%s\n", out.c_str());
        fflush(stdout);
    }
    return 0;
}

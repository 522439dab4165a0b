// Chain validation driven line by line from a script, over one in-memory
// database and one you set (arguments in hex):
//   reset                 a new empty database and you set
//   root CERT             the certificate's subject and key as a trusted root
//   store CERT            into the database as the file loader puts it
//   storecrl CRL          likewise for a CRL
//   check CERT            YouSet_CheckCertificate now: "certStatus chainStatus
//                         entriesLeft" or "E<code>"; " L" is added when the
//                         search hit its limits
//   chain CERT TIME       a chain built at TIME: "chainStatus s0 s1 ..." per
//                         position, or "E<code>"
//   name CERT             YouSet_AddChainForName for the subject: "status count"
//   has CERT              1 when the database holds the certificate, else 0
//   mekey CERT KEY [PW]   the private key (PKCS #8, or under the password)
//                         stored for the certificate's key, then the identity
//                         of its subject made in a me set with the same roots:
//                         "sendCount chainCount found" or "E<code>"
//   overlap CERT          the stored certificates of its subject and issuer
//                         whose validity overlaps its own: their count
//   crlbyname CERT TIME   the CRL selected for the subject's name object at
//                         TIME: its last update, or "E<code>"
//   crlat CRL TIME        the CRL's fields at TIME: "last next entries"
//   keep CRL CERT|- NEXT KEY SIGNER
//                         the CRL kept current with CERT revoked, signed
//                         with KEY (PKCS #8) as the identity of SIGNER's
//                         subject: "DER entriesLeft" or "E<code>"
#include <stdio.h>
#include <stdlib.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/certdb.h"
#include "crypto/certlist.h"
#include "crypto/certobj.h"
#include "crypto/chain.h"
#include "crypto/meset.h"
#include "crypto/nameobj.h"
#include "crypto/youset.h"
#include "tests/crypto/hex_text.h"

namespace {

typedef std::vector<unsigned char> Bytes;

std::string Err(int rc)
{
    return "E" + std::to_string(rc);
}

bool g_limited = false;

void Sink(const char *context, int, int, void *)
{
    if (std::string(context) == "limiting certificate chain search") g_limited = true;
}

const Crypt_ErrorSink kSink = {Sink, nullptr};

struct State {
    CryptHost_CertDbMethods methods;
    CryptObject *you = nullptr;

    State() { CryptHost_InitCertDbMethods(&methods); }
    ~State() { Clear(); }
    void Clear()
    {
        CryptHost_FreeCertDb(&methods.db);
        YouSet_Destroy(&you);
    }
    void Reset()
    {
        Clear();
        CryptHost_NewCertDb(&methods.db, nullptr, nullptr);
        YouSet_Create(&you);
    }
};

// A certificate object from hex, or null when it does not decode.
struct Cert {
    CryptObject *obj = nullptr;
    const CertInner *inner = nullptr;
    int rc = 0;
    explicit Cert(const std::string &hex)
    {
        Bytes der = FromHex(hex);
        BerItem item = {der.data(), der.size()};
        rc = CertObj_Create(&obj);
        if (rc == 0) rc = CertObj_SetDer(obj, &item, nullptr);
        if (rc == 0) rc = CertObj_GetInnerRecord(&inner, obj, nullptr);
    }
    ~Cert() { CertObj_Destroy(&obj); }
};

std::string Run(State &s, const std::string &op, const std::string &a, const std::string &b)
{
    if (op == "reset") {
        s.Reset();
        return "ok";
    }
    if (op == "storecrl") {
        Bytes der = FromHex(a);
        BerItem item = {der.data(), der.size()};
        CryptObject *crl = nullptr;
        const CrlInner *inner;
        BerItem own;
        int rc = CrlObj_Create(&crl);
        if (rc == 0) rc = CrlObj_SetDer(crl, &item, nullptr);
        if (rc == 0) rc = CrlObj_GetInnerRecord(&inner, crl, nullptr);
        if (rc == 0) rc = CrlObj_GetDer(&own, crl, nullptr);
        if (rc == 0)
            rc = CryptHost_DbAddCrl(inner->issuer.data, inner->issuer.length, inner->lastUpdate,
                                    own.data, own.length, s.methods.db);
        CrlObj_Destroy(&crl);
        return rc ? Err(rc) : "ok";
    }
    if (op == "crlat") {
        Bytes der = FromHex(a);
        BerItem item = {der.data(), der.size()};
        CryptObject *crl = nullptr;
        CrlFields f;
        size_t count = 0;
        int rc = CrlObj_Create(&crl);
        if (rc == 0) rc = CrlObj_SetDer(crl, &item, nullptr);
        if (rc == 0) rc = CrlObj_FieldsAtTime(&f, crl, (uint32_t)strtoul(b.c_str(), nullptr, 10),
                                              nullptr);
        if (rc == 0) rc = CrlEntries_Count(&count, f.entries);
        std::string out = rc ? Err(rc)
                             : std::to_string(f.lastUpdate) + " " + std::to_string(f.nextUpdate) +
                                   " " + std::to_string(count);
        CrlObj_Destroy(&crl);
        return out;
    }
    if (op == "keep") {
        std::istringstream rest(b);
        std::string certHex, next, keyHex, signerHex;
        rest >> certHex >> next >> keyHex >> signerHex;
        Cert signer(signerHex);
        if (signer.rc) return Err(signer.rc);
        Bytes key = FromHex(keyHex), der = FromHex(a);
        int rc = s.methods.addKey(signer.inner->publicKeyInfo.data,
                                  signer.inner->publicKeyInfo.length, key.data(), key.size(),
                                  s.methods.db);
        if (rc) return Err(rc);
        CryptObject *me = nullptr, *name = nullptr, *crl = nullptr;
        MeSet_Create(&me);
        for (size_t i = 0;; i++) {
            const unsigned char *n, *k;
            size_t nl, kl;
            if (YouSet_RootAt(&n, &nl, &k, &kl, s.you, i)) break;
            MeSet_AddRootKey(nullptr, me, n, nl, k, kl);
        }
        size_t index = 0, left = 0;
        rc = NameObj_NewFromDer(&name, &signer.inner->subject, nullptr);
        if (rc == 0) rc = MeSet_AddKeyPair(&index, me, name, nullptr, 0, &s.methods, &kSink, nullptr);
        BerItem item = {der.data(), der.size()}, out;
        if (rc == 0) rc = CrlObj_Create(&crl);
        if (rc == 0) rc = CrlObj_SetDer(crl, &item, nullptr);
        Cert revoke(certHex == "-" ? std::string() : certHex);
        if (rc == 0)
            rc = CrlObj_KeepCurrent(crl, certHex == "-" ? nullptr : revoke.obj, 0,
                                    (uint32_t)strtoul(next.c_str(), nullptr, 10), s.you, me, index,
                                    &s.methods, &kSink, nullptr);
        if (rc == 0) rc = CrlObj_GetDer(&out, crl, nullptr);
        YouSet_Count(&left, s.you);
        std::string hex;
        for (size_t i = 0; rc == 0 && i < out.length; i++) {
            char two[3];
            snprintf(two, sizeof two, "%02x", out.data[i]);
            hex += two;
        }
        CrlObj_Destroy(&crl);
        NameObj_Destroy(&name);
        MeSet_Destroy(&me);
        return rc ? Err(rc) : hex + " " + std::to_string(left);
    }
    Cert c(a);
    if (c.rc) return Err(c.rc);
    int rc = 0;
    if (op == "root") {
        rc = YouSet_AddRootKey(nullptr, s.you, c.inner->subject.data, c.inner->subject.length,
                               c.inner->publicKeyInfo.data, c.inner->publicKeyInfo.length);
        return rc ? Err(rc) : "ok";
    }
    if (op == "store") {
        BerItem der;
        rc = CertObj_GetDer(&der, c.obj, nullptr);
        if (rc == 0)
            rc = CryptHost_DbAddCertificate(c.inner->issuer.data, c.inner->issuer.length,
                                            c.inner->serial.data, c.inner->serial.length,
                                            c.inner->subject.data, c.inner->subject.length,
                                            der.data, der.length, s.methods.db);
        return rc ? Err(rc) : "ok";
    }
    if (op == "has") {
        CryptObject *found = nullptr;
        CertObj_Create(&found);
        rc = Store_SelectByIssuerSerial(found, nullptr, &c.inner->issuer, c.inner->serial.data,
                                        c.inner->serial.length, &s.methods, nullptr);
        CertObj_Destroy(&found);
        return rc == 0 ? "1" : rc == CRYPT_E_NOT_FOUND ? "0" : Err(rc);
    }
    if (op == "overlap") {
        CryptObject *certs = nullptr;
        size_t count = 0;
        rc = CertList_Create(&certs);
        if (rc == 0) rc = Store_SelectOverlapping(certs, c.obj, &s.methods, &kSink);
        if (rc == 0) rc = CertList_Count(&count, certs);
        CertList_Destroy(&certs);
        return rc ? Err(rc) : std::to_string(count);
    }
    if (op == "crlbyname") {
        CryptObject *name = nullptr, *crl = nullptr;
        const CrlInner *inner = nullptr;
        rc = NameObj_NewFromDer(&name, &c.inner->subject, nullptr);
        if (rc == 0) rc = CrlObj_Create(&crl);
        if (rc == 0)
            rc = Store_SelectCrlByName(crl, nullptr, name, (uint32_t)strtoul(b.c_str(), nullptr, 10),
                                       &s.methods, nullptr);
        if (rc == 0) rc = CrlObj_GetInnerRecord(&inner, crl, nullptr);
        std::string out = rc ? Err(rc) : std::to_string(inner->lastUpdate);
        CrlObj_Destroy(&crl);
        NameObj_Destroy(&name);
        return out;
    }
    g_limited = false;
    if (op == "check") {
        uint32_t cs = 0, cd = 0, hs = 0, hd = 0;
        rc = YouSet_CheckCertificate(&cs, &cd, &hs, &hd, c.obj, 0, s.you, &s.methods, &kSink,
                                     nullptr);
        size_t left = 0;
        YouSet_Count(&left, s.you);
        std::string out = rc ? Err(rc) + " " + std::to_string(left)
                             : std::to_string(cs) + " " + std::to_string(hs) + " " +
                                   std::to_string(left);
        return out + (g_limited ? " L" : "");
    }
    if (op == "chain") {
        size_t count = 0;
        uint32_t status = 0;
        CryptObject *chain = nullptr;
        Chain_Create(&chain);
        YouSetData *d = static_cast<YouSetData *>(s.you->data);
        rc = Chain_AddCertificate(chain, 0, c.obj, CHAIN_FLAG_CHECK_ONLY,
                                  (uint32_t)strtoul(b.c_str(), nullptr, 10), &d->roots, &s.methods,
                                  &kSink, nullptr);
        std::string out;
        if (rc == 0) {
            Chain_GetStatus(&status, nullptr, chain);
            Chain_Count(&count, chain);
            out = std::to_string(status);
            for (size_t i = 0; i < count; i++) {
                Chain_EntryStatus(&status, nullptr, chain, i);
                out += " " + std::to_string(status);
            }
        }

        Chain_Destroy(&chain);
        return (rc ? Err(rc) : out) + (g_limited ? " L" : "");
    }
    if (op == "name") {
        CryptObject *name = nullptr;
        size_t index = 0, count = 0;
        uint32_t status = 0;
        rc = NameObj_NewFromDer(&name, &c.inner->subject, nullptr);
        if (rc == 0) rc = YouSet_AddChainForName(&index, s.you, name, &s.methods, &kSink, nullptr);
        if (rc == 0) rc = YouSet_GetChainStatus(&status, nullptr, s.you, index);
        if (rc == 0) rc = YouSet_CertCount(&count, s.you, index);
        NameObj_Destroy(&name);
        YouSet_RemoveFrom(s.you, 0);
        return rc ? Err(rc) : std::to_string(status) + " " + std::to_string(count);
    }
    if (op == "mekey") {
        std::istringstream rest(b);
        std::string keyHex, pw;
        rest >> keyHex >> pw;
        Bytes key = FromHex(keyHex), password = FromHex(pw);
        rc = s.methods.addKey(c.inner->publicKeyInfo.data, c.inner->publicKeyInfo.length,
                              key.data(), key.size(), s.methods.db);
        if (rc) return Err(rc);
        CryptObject *me = nullptr, *name = nullptr;
        MeSet_Create(&me);
        for (size_t i = 0;; i++) {
            const unsigned char *n, *k;
            size_t nl, kl;
            if (YouSet_RootAt(&n, &nl, &k, &kl, s.you, i)) break;
            MeSet_AddRootKey(nullptr, me, n, nl, k, kl);
        }
        size_t index = 0, count = 0, found = 99;
        uint32_t send = 0;
        rc = NameObj_NewFromDer(&name, &c.inner->subject, nullptr);
        if (rc == 0)
            rc = MeSet_AddKeyPair(&index, me, name, pw.empty() ? nullptr : password.data(),
                                  password.size(), &s.methods, &kSink, nullptr);
        if (rc == 0) rc = MeSet_GetSendCount(&send, me, index);
        if (rc == 0) rc = MeSet_Count(&count, me);
        if (rc == 0)
            rc = MeSet_SelectByIssuerSerial(&found, me, &c.inner->issuer, &c.inner->serial,
                                            nullptr);
        NameObj_Destroy(&name);
        MeSet_Destroy(&me);
        return rc ? Err(rc)
                  : std::to_string(send) + " " + std::to_string(count) + " " +
                        std::to_string(found);
    }
    return "?";
}

} // namespace

int main()
{
    State s;
    s.Reset();
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string op, a, b;
        in >> op >> a;
        std::getline(in, b);
        b.erase(0, b.find_first_not_of(' ') == std::string::npos ? b.size() : b.find_first_not_of(' '));
        printf("%s\n", Run(s, op, a, b).c_str());
        fflush(stdout);
    }
    return 0;
}

// Reads one privacy-enhanced message for pem_diff.py and tells what came
// of it. Arguments: the message file, then
//   root DER      a trusted root (its subject name and public key)
//   probe DER     afterwards: whether the store holds this certificate
//   probecrl DER  afterwards: whether the store holds a CRL issued by this
//                 certificate's subject
//   me CERT KEY ROOT  an own identity: certificate, PKCS #8 key and the
//                 root its chain ends at
//   coset         a co set whose log function counts the identities handed
//                 to it ("logged")
// Prints "result", "kind", "digest", "dek", "body" (hex), one "stored" line
// per probe and "warnings".
#include "crypto/certdb.h"
#include "crypto/certobj.h"
#include "crypto/coset.h"
#include "crypto/crypthost.h"
#include "crypto/itemlist.h"
#include "crypto/meset.h"
#include "crypto/nameobj.h"
#include "crypto/pemmsg.h"
#include "crypto/youset.h"
#include "tests/core/file_util.h"
#include "tests/crypto/hex_text.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;

// Gives the file as unsigned bytes, the form the certificate and key calls take.
Bytes ReadFile(const char *path)
{
    std::string s = testfile::ReadAll(path);
    return Bytes(s.begin(), s.end());
}

// Kept at file scope because the callbacks are registered with a null context and have no other
// place to count.
int warnings = 0;
// Messages go to stderr so that stdout holds only the result lines. Errors are shown but not
// counted.
void Sink(const char *context, int kind, int code, void *)
{
    if (kind == CRYPT_SINK_WARNING) warnings++;
    fprintf(stderr, "%s: %s %d\n", kind ? "warning" : "error", context, code);
}

// Collects the body.
Bytes body;
// May be called several times for one message, so it appends; returning 0 lets the reader go on.
int BodyWrite(const unsigned char *data, size_t length, void *)
{
    body.insert(body.end(), data, data + length);
    return 0;
}

// Keeps the file's bytes together with the object parsed from them. The inner record comes from
// obj, which the destructor destroys, so inner is for use only while the Cert lives, and a Cert is
// kept as a local and not copied.
struct Cert {
    CryptObject *obj = nullptr;
    const CertInner *inner = nullptr;
    Bytes der;
    explicit Cert(const char *path) : der(ReadFile(path))
    {
        CertObj_Create(&obj);
        // der is filled before the constructor body runs, so the item can point into it.
        BerItem item = {der.data(), der.size()};
        if (CertObj_SetDer(obj, &item, nullptr) || CertObj_GetInnerRecord(&inner, obj, nullptr))
            fprintf(stderr, "bad certificate %s\n", path);
    }
    ~Cert() { CertObj_Destroy(&obj); }
};

int logged = 0;
// Counts the call and looks at none of its arguments. Returning 0 reports success to the co set.
int Log(CryptObject *, const unsigned char *, size_t, void *, const Crypt_ErrorSink *)
{
    logged++;
    return 0;
}

// The count starts at 0, so a list that could not be counted shows as nothing found.
size_t Found(CryptObject *items)
{
    size_t n = 0;
    ItemList_Count(&n, items);
    return n;
}

} // namespace

// Works in a fixed order: make the store, fill it and the sets from the arguments, read the
// message, print the outcome, then ask the probes. A message that fails to read still ends with
// exit code 0 and its code on the "result" line; 2 means that the message argument is absent or
// its file cannot be opened.
int main(int argc, char **argv)
{
    if (argc < 2) return 2;
    CryptCertDb *db = nullptr;
    CryptHost_CertDbMethods methods;
    CryptHost_InitCertDbMethods(&methods);
    CryptHost_NewCertDb(&db, nullptr, nullptr);
    methods.db = db;
    CryptObject *you = nullptr, *me = nullptr, *co = nullptr;
    YouSet_Create(&you);
    Crypt_ErrorSink sink = {Sink, nullptr};
    std::vector<std::pair<std::string, std::string>> probes;
    // Begins after the message file. A word that is unknown or has too few arguments behind it is
    // passed over.
    for (int i = 2; i < argc; i++) {
        std::string what = argv[i];
        if (what == "root" && i + 1 < argc) {
            Cert root(argv[++i]);
            YouSet_AddRootKey(nullptr, you, root.inner->subject.data, root.inner->subject.length,
                              root.inner->publicKeyInfo.data, root.inner->publicKeyInfo.length);
        } else if ((what == "probe" || what == "probecrl") && i + 1 < argc) {
            // Only noted for now: reading the message can change what the store holds, and the
            // probes ask about the state afterwards.
            probes.push_back({what, argv[++i]});
        } else if (what == "coset") {
            CoSet_Create(&co);
            CoSet_SetLog(co, Log, nullptr);
        } else if (what == "me" && i + 3 < argc) {
            // With "me" at index 2 the certificate is at 3, the key at 4 and the root at 5. Moving
            // i on by 3 puts it on the root, and the loop goes on at 6.
            Cert own(argv[i + 1]), root(argv[i + 3]);
            Bytes key = ReadFile(argv[i + 2]);
            i += 3;
            // Several "me" groups share one set. Without any, me stays null and the message is
            // read with no own identity.
            if (!me) MeSet_Create(&me);
            MeSet_AddRootKey(nullptr, me, root.inner->subject.data, root.inner->subject.length,
                             root.inner->publicKeyInfo.data, root.inner->publicKeyInfo.length);
            CryptHost_DbAddCertificate(own.inner->issuer.data, own.inner->issuer.length,
                                       own.inner->serial.data, own.inner->serial.length,
                                       own.inner->subject.data, own.inner->subject.length,
                                       own.der.data(), own.der.size(), db);
            // The private key is filed under the certificate's public key. Certificate and key
            // both have to be in the store before MeSet_AddKeyPair, which is given only the name
            // and the methods to look them up.
            methods.addKey(own.inner->publicKeyInfo.data, own.inner->publicKeyInfo.length,
                           key.data(), key.size(), db);
            CryptObject *name = nullptr;
            BerItem subject = own.inner->subject;
            NameObj_NewFromDer(&name, &subject, nullptr);
            int rc = MeSet_AddKeyPair(nullptr, me, name, nullptr, 0, &methods, &sink, nullptr);
            // A failure is told on stderr and the run goes on, so the message is then read without
            // this key pair.
            if (rc) fprintf(stderr, "own identity: %d\n", rc);
            NameObj_Destroy(&name);
        }
    }
    FILE *f = fopen(argv[1], "r");
    if (!f) return 2;
    CryptStream in;
    CryptHost_NewFileStream(&in, CRYPT_FILE_TEXT);
    // The file is the stream's context, and it stays open until the message has been read.
    in.context = f;
    // Starts with all callbacks empty and sets only the write one, which is enough to collect the
    // body.
    CryptStream out = {};
    out.writeBlock = BodyWrite;
    int kind = 0;
    uint32_t digest = 0, dek = 0;
    uintptr_t index = 0;
    int rc = PemTool_ReadMessage(&out, &index, you, co, &kind, &dek, &digest, &in, me,
                                 &methods, &sink, nullptr);
    fclose(f);
    printf("result %d\nkind %d\ndigest %u\ndek %u\nbody %s\n", rc, kind, digest, dek,
           HexOrDash(body).c_str());
    for (const auto &p : probes) {
        // The probe's file is read again here only for its names and serial number; this
        // certificate itself is not put into the store.
        Cert c(p.second.c_str());
        CryptObject *items = nullptr;
        ItemList_Create(&items);
        if (p.first == "probe")
            methods.selectByIssuerSerial(items, c.inner->issuer.data, c.inner->issuer.length,
                                         c.inner->serial.data, c.inner->serial.length, db);
        else
            methods.selectCrl(items, c.inner->subject.data, c.inner->subject.length,
                              (uint32_t)CryptHost_Time(nullptr), db);
        // Prints how many entries matched, so 0 means not stored. For a CRL the search uses the
        // subject as issuer and the current time.
        printf("stored %s %zu\n", p.second.c_str(), Found(items));
        ItemList_Destroy(&items);
    }
    printf("warnings %d\nlogged %d\n", warnings, logged);
    // The store is freed last, because the methods handed to the me set lead to it.
    CoSet_Destroy(&co);
    YouSet_Destroy(&you);
    MeSet_Destroy(&me);
    CryptHost_FreeCertDb(&db);
    return 0;
}

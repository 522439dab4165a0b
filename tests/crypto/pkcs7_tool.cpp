// PKCS #7 messages for the comparison with openssl (pkcs7_diff.py). One
// job per line:
//   read FILE [DETACHED] [STEP]
//   store FILE ROOT     read with a store and the DER certificate ROOT as
//                       the one trusted root: "rc stored-count"
//   open FILE CERT KEY ROOT [STEP]  read with a me set of one own identity:
//                       the DER certificate CERT with its PKCS #8 DER key,
//                       its chain ending at the DER certificate ROOT:
//                       "rc flags version identity cipher | content hex"
//   sink                what the error sink was told since the last sink
//                       job: "E" (error) or "W" (warning) and the code,
//                       with the context, as "E313 decrypting data;..."
// prints "rc flags version digest certs crls | content-or-digest hex |
// subject;subject..." where rc is the code of the reading, the content or
// digest is what the output stream received, and the subjects are those of
// the certificates the message carried. The input is handed out at most
// STEP bytes per read.
#include <stdio.h>
#include <stdlib.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/certdb.h"
#include "crypto/certobj.h"
#include "crypto/itemlist.h"
#include "crypto/meset.h"
#include "crypto/youset.h"
#include "crypto/crypthost.h"
#include "crypto/nameobj.h"
#include "crypto/pkcs7.h"
#include "tests/core/file_util.h"
#include "tests/crypto/own_identity.h"
#include "tests/crypto/hex_text.h"

namespace {

std::string g_told;

void Tell(const char *context, int kind, int code, void *)
{
    if (!g_told.empty()) g_told += ";";
    g_told += (kind == CRYPT_SINK_WARNING ? "W" : "E") + std::to_string(code) + " " + context;
}

const Crypt_ErrorSink kSink = {Tell, nullptr};

struct FileSource {
    FILE *file;
    size_t step;
};

int ReadStep(unsigned char *buffer, size_t *length, size_t maximum, void *context)
{
    FileSource *s = static_cast<FileSource *>(context);
    size_t want = maximum < s->step ? maximum : s->step;
    size_t n = fread(buffer, 1, want, s->file);
    *length = n;
    return n ? 0 : CRYPT_E_END_OF_STREAM;
}

int Collect(const unsigned char *data, size_t length, void *context)
{
    static_cast<std::string *>(context)->append(reinterpret_cast<const char *>(data), length);
    return 0;
}

CryptStream Writer(std::string *s)
{
    return CryptStream{nullptr, nullptr, nullptr, nullptr, Collect, s, nullptr};
}

struct Opened {
    FileSource src;
    CryptStream stream;
    bool ok;
};

void Open(Opened *o, const std::string &path, size_t step)
{
    o->src.file = path.empty() ? nullptr : fopen(path.c_str(), "rb");
    o->src.step = step;
    o->stream = CryptStream{nullptr, nullptr, ReadStep, nullptr, nullptr, &o->src, nullptr};
    o->ok = o->src.file != nullptr;
}

void Close(Opened *o)
{
    if (o->src.file) fclose(o->src.file);
}

std::string Read(const std::string &path, const std::string &detachedPath, size_t step)
{
    Opened in, det;
    Open(&in, path, step);
    Open(&det, detachedPath, step);
    if (!in.ok) return "cannot open " + path;
    std::string content;
    CryptStream out = {nullptr, nullptr, nullptr, nullptr, Collect, &content, nullptr};
    uint32_t version = 9, flags = 0, digest = 0;
    int rc = PemMsg_ReadPkcs(&out, nullptr, nullptr, nullptr, &version, &flags, nullptr, &digest,
                             nullptr, nullptr, &in.stream, det.ok ? &det.stream : nullptr,
                             nullptr, nullptr, &kSink, nullptr);
    Close(&in);
    Close(&det);

    // Again, keeping the message state, for the certificates it read.
    Open(&in, path, step);
    Open(&det, detachedPath, step);
    PkcsMsg msg;
    PemMsg_InitPkcs(&msg, nullptr, nullptr, nullptr, nullptr, nullptr);
    PemMsg_DecodePkcs(&msg, nullptr, nullptr, &in.stream, det.ok ? &det.stream : nullptr, nullptr,
                      nullptr, nullptr);
    std::string subjects;
    for (size_t i = 0; i < PkcsMsg_CertCount(&msg); i++) {
        CertFields f;
        const char *text = nullptr;
        int frc = CertObj_GetFields(&f, PkcsMsg_CertAt(&msg, i), nullptr);
        if (frc == 0) frc = NameObj_GetText(&text, f.subject, nullptr);
        subjects += (i ? ";" : "") + (frc ? "E" + std::to_string(frc) : std::string(text));
    }
    std::string line = std::to_string(rc) + " " + std::to_string(flags) + " " +
                       std::to_string(version) + " " + std::to_string(digest) + " " +
                       std::to_string(PkcsMsg_CertCount(&msg)) + " " +
                       std::to_string(PkcsMsg_CrlCount(&msg)) + " | " + HexOrDash(content) + " | " +
                       subjects;
    PemMsg_FreePkcs(&msg);
    Close(&in);
    Close(&det);
    return line;
}

std::string Store(const std::string &path, const std::string &rootPath)
{
    Opened in, root;
    Open(&in, path, 4096);
    Open(&root, rootPath, 1 << 20);
    if (!in.ok || !root.ok) return "cannot open";
    std::string rootDer;
    CryptStream rs = Writer(&rootDer);
    unsigned char b[4096];
    size_t n;
    while (ReadStep(b, &n, sizeof b, &root.src) == 0) rootDer.append((const char *)b, n);
    Close(&root);
    (void)rs;
    CryptObject *cert = nullptr, *you = nullptr;
    CertObj_Create(&cert);
    YouSet_Create(&you);
    BerItem item = {(const unsigned char *)rootDer.data(), rootDer.size()};
    CertFields f;
    const unsigned char *name;
    size_t nameLength;
    int rc = CertObj_SetDer(cert, &item, nullptr);
    if (rc == 0) rc = CertObj_GetFields(&f, cert, nullptr);
    if (rc == 0) rc = NameObj_GetDer(&name, &nameLength, f.subject, nullptr);
    if (rc == 0)
        rc = YouSet_AddRootKey(nullptr, you, name, nameLength, f.publicKeyInfo.data,
                               f.publicKeyInfo.length);
    CryptCertDb *db = nullptr;
    CryptHost_CertDbMethods methods;
    CryptHost_InitCertDbMethods(&methods);
    CryptHost_NewCertDb(&db, nullptr, nullptr);
    methods.db = db;
    uint32_t flags = 0;
    if (rc == 0)
        rc = PemMsg_ReadPkcs(nullptr, nullptr, you, nullptr, nullptr, &flags, nullptr, nullptr,
                             nullptr, nullptr, &in.stream, nullptr, nullptr, &methods, &kSink,
                             nullptr);
    Close(&in);
    // How many of the message's certificates the store now holds.
    Open(&in, path, 4096);
    PkcsMsg msg;
    PemMsg_InitPkcs(&msg, nullptr, nullptr, nullptr, nullptr, nullptr);
    PemMsg_DecodePkcs(&msg, nullptr, nullptr, &in.stream, nullptr, nullptr, nullptr, nullptr);
    Close(&in);
    size_t stored = 0;
    for (size_t i = 0; i < PkcsMsg_CertCount(&msg); i++) {
        const CertInner *inner = nullptr;
        CryptObject *items = nullptr;
        size_t found = 0;
        ItemList_Create(&items);
        if (CertObj_GetInnerRecord(&inner, PkcsMsg_CertAt(&msg, i), nullptr) == 0 &&
            methods.selectByIssuerSerial(items, inner->issuer.data, inner->issuer.length,
                                         inner->serial.data, inner->serial.length, db) == 0 &&
            ItemList_Count(&found, items) == 0 && found)
            stored++;
        ItemList_Destroy(&items);
    }
    PemMsg_FreePkcs(&msg);
    CryptHost_FreeCertDb(&db);
    YouSet_Destroy(&you);
    CertObj_Destroy(&cert);
    return std::to_string(rc) + " " + std::to_string(stored);
}

std::string OpenEnveloped(const std::string &path, const std::string &certPath,
                          const std::string &keyPath, const std::string &rootPath, size_t step)
{
    OwnIdentity id;
    int rc = OwnIdentity_Load(&id, testfile::ReadAll(certPath), testfile::ReadAll(keyPath),
                              testfile::ReadAll(rootPath));
    std::string line;
    if (rc) {
        line = "own identity " + std::to_string(rc);
    } else {
        Opened in;
        Open(&in, path, step);
        std::string content;
        CryptStream out = Writer(&content);
        uint32_t version = 9, flags = 0, cipher = 0;
        size_t identity = 99;
        rc = PemMsg_ReadPkcs(&out, &identity, id.you, nullptr, &version, &flags, &cipher,
                             nullptr, nullptr, nullptr, &in.stream, nullptr, id.me, &id.methods,
                             &kSink, nullptr);
        Close(&in);
        line = std::to_string(rc) + " " + std::to_string(flags) + " " + std::to_string(version) +
               " " + std::to_string(identity) + " " + std::to_string(cipher) + " | " +
               HexOrDash(content);
    }
    OwnIdentity_Free(&id);
    return line;
}

} // namespace

int main()
{
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string op, a, b, c;
        in >> op >> a >> b >> c;
        if (b == "-") b.clear();
        size_t step = c.empty() ? 1 << 20 : strtoul(c.c_str(), nullptr, 10);
        std::string out = "?";
        if (op == "store") out = Store(a, b);
        if (op == "sink") {
            out = g_told;
            g_told.clear();
        }
        if (op == "open") {
            std::string root, d;
            in >> root >> d;
            long before = CryptHost_LiveBlocks();
            out = OpenEnveloped(a, b, c, root,
                                d.empty() ? 1 << 20 : strtoul(d.c_str(), nullptr, 10));
            if (CryptHost_LiveBlocks() != before) out += " LEAK";
        }
        if (op == "read") {
            long before = CryptHost_LiveBlocks();
            out = Read(a, b, step);
            if (CryptHost_LiveBlocks() != before) out += " LEAK";
        }
        printf("%s\n", out.c_str());
        fflush(stdout);
    }
    return 0;
}

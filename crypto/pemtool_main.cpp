// The message tool: certificate requests, signed messages and their
// reading, driven by answers from the command line, answer files or the
// console. What a request makes is kept in files of the current folder
// (the certificate, the private key under its password and the list of
// both), which later runs load again.
#include "crypto/algid.h"
#include "crypto/certdb.h"
#include "crypto/certobj.h"
#include "crypto/certreq.h"
#include "crypto/crypthost.h"
#include "crypto/itemlist.h"
#include "crypto/nameobj.h"
#include "crypto/pemtool.h"
#include "crypto/pkcs7.h"
#include "crypto/random.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

const char kIndexFile[] = "pemtool.lst";
const char kHelp[] =
    "pemtool: certificate requests and signed PKCS #7 messages.\n"
    "Answers come from the arguments (several in one, separated by \"~\"),\n"
    "from answer files named after -f, then from the console.\n"
    "A request writes NAME.cer (the self-signed certificate), NAME.key (the\n"
    "private key under the password) and NAME.req (the signed request) in the\n"
    "current folder and lists them in pemtool.lst, from which later runs load\n"
    "their certificates and keys.";

struct Tool {
    PemToolInput input;
    Crypt_ErrorSink sink;
    CryptCertDb *db;
    CryptHost_CertDbMethods methods;
    CryptObject *random;
};

bool ReadFile(const char *path, unsigned char **data, size_t *length)
{
    *data = nullptr;
    *length = 0;
    FILE *f = fopen(path, "rb");
    if (!f) return false;
    unsigned char buffer[4096];
    size_t n, total = 0;
    unsigned char *out = nullptr;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) {
        unsigned char *grown = static_cast<unsigned char *>(CryptHost_Realloc(out, total + n));
        if (!grown) {
            CryptHost_WipeFree(out, total);
            fclose(f);
            return false;
        }
        out = grown;
        memcpy(out + total, buffer, n);
        total += n;
    }
    fclose(f);
    CryptHost_MemFill(buffer, 0, sizeof buffer);
    *data = out;
    *length = total;
    return true;
}

bool WriteFile(const char *path, const unsigned char *data, size_t length)
{
    FILE *f = fopen(path, "wb");
    if (!f) return false;
    bool ok = fwrite(data, 1, length, f) == length;
    return fclose(f) == 0 && ok;
}

// File names come from typed names: only letters, digits, "-" and "_"
// pass, so an answer cannot reach another folder.
void BaseName(char *out, size_t size, const char *name)
{
    size_t n = 0;
    for (const char *p = name; *p && n + 1 < size; p++) {
        char c = *p;
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_';
        out[n++] = ok ? c : '_';
    }
    out[n] = '\0';
}

void PathOf(char *out, size_t size, const char *base, const char *suffix)
{
    snprintf(out, size, "%s.%s", base, suffix);
}

// Loads one certificate file into the database.
int LoadCertificate(Tool *t, const char *base)
{
    char path[200];
    PathOf(path, sizeof path, base, "cer");
    unsigned char *der;
    size_t length;
    if (!ReadFile(path, &der, &length)) return CRYPT_E_NOT_FOUND;
    CryptObject *cert = nullptr;
    const CertInner *inner = nullptr;
    BerItem item = {der, length};
    int rc = CertObj_Create(&cert);
    if (rc == 0) rc = CertObj_SetDer(cert, &item, &t->sink);
    if (rc == 0) rc = CertObj_GetInnerRecord(&inner, cert, &t->sink);
    if (rc == 0)
        rc = CryptHost_DbAddCertificate(inner->issuer.data, inner->issuer.length,
                                        inner->serial.data, inner->serial.length,
                                        inner->subject.data, inner->subject.length, der, length,
                                        t->db);
    CertObj_Destroy(&cert);
    CryptHost_WipeFree(der, length);
    return rc;
}

void LoadIndex(Tool *t)
{
    FILE *f = fopen(kIndexFile, "r");
    if (!f) return;
    char line[200];
    while (fgets(line, sizeof line, f)) {
        size_t n = strlen(line);
        while (n && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
        char base[100];
        BaseName(base, sizeof base, line);
        if (base[0] && LoadCertificate(t, base))
            printf("WARNING: Cannot load the certificate of %s\n", base);
    }
    fclose(f);
}

int SeedRandom(Tool *t)
{
    unsigned char seed[RANDOM_OBJ_SEED_NEEDED];
    if (PemTool_SystemSeed(seed, sizeof seed)) return CRYPT_E_RANDOM_UNSEEDED;
    int rc = RandomObj_Update(t->random, seed, sizeof seed, &t->sink);
    CryptHost_MemFill(seed, 0, sizeof seed);
    return rc;
}

struct BlockSource {
    FILE *file;
};

int ReadBlock(unsigned char *buffer, size_t *length, size_t maximum, void *context)
{
    FILE *f = static_cast<BlockSource *>(context)->file;
    *length = fread(buffer, 1, maximum, f);
    if (*length) return 0;
    return ferror(f) ? CRYPT_E_INPUT_IO : CRYPT_E_END_OF_STREAM;
}

int WriteBlock(const unsigned char *data, size_t length, void *context)
{
    FILE *f = static_cast<BlockSource *>(context)->file;
    return fwrite(data, 1, length, f) == length ? 0 : CRYPT_E_OUTPUT_IO;
}

struct TextSource {
    const char *text;
    size_t pos;
};

int ReadText(unsigned char *buffer, size_t *length, size_t maximum, void *context)
{
    TextSource *s = static_cast<TextSource *>(context);
    size_t left = strlen(s->text) - s->pos, n = left < maximum ? left : maximum;
    memcpy(buffer, s->text + s->pos, n);
    s->pos += n;
    *length = n;
    return n ? 0 : CRYPT_E_END_OF_STREAM;
}

int WriteSigned(Tool *t, const char *outPath, CryptStream *body, KeyObj *key,
                const BerItem *cert)
{
    BlockSource out = {fopen(outPath, "wb")};
    if (!out.file) {
        printf("ERROR: Cannot open the following file for output:\n%s\n", outPath);
        return CRYPT_E_OUTPUT_IO;
    }
    CryptStream os = {nullptr, nullptr, nullptr, nullptr, WriteBlock, &out, nullptr};
    int rc = PemMsg_WritePkcs(&os, body, key, cert, 1, ALG_MD5, 1, &t->sink, nullptr);
    if (fclose(out.file) && rc == 0) rc = CRYPT_E_OUTPUT_IO;
    if (rc) PemTool_Print("writing PKCS message", 0, rc, &t->input);
    return rc;
}

int AddTextAva(CryptObject *name, unsigned char last, const char *text, const Crypt_ErrorSink *sink)
{
    const unsigned char oid[3] = {0x55, 0x04, last};
    size_t len = strlen(text);
    unsigned tag = Ber_IsPrintableString((const unsigned char *)text, len) ? 0x13 : 0x14;
    return NameObj_AddAva(nullptr, name, oid, sizeof oid, tag, (const unsigned char *)text, len,
                          1, sink);
}

void Request(Tool *t)
{
    char cn[PEMTOOL_NAME_ANSWER], org[PEMTOOL_NAME_ANSWER], password[PEMTOOL_PASSWORD_ANSWER];
    char bits[16], days[16], text[200];
    PemTool_Ask(cn, sizeof cn, "  Enter your common name: ", &t->input);
    if (!cn[0]) return;
    PemTool_Ask(org, sizeof org, "  Enter your organization (blank for none): ", &t->input);
    PemTool_AskSecret(password, sizeof password,
                      "  Enter password for protecting your private key: ", &t->input);
    PemTool_Ask(bits, sizeof bits, "  Enter modulus length in bits (512 to 1024): ", &t->input);
    PemTool_Ask(days, sizeof days, "  Enter validity in days: ", &t->input);
    PemTool_Ask(text, sizeof text, "  Enter the text of the request: ", &t->input);
    if (!password[0]) {
        PemTool_Print("ERROR: A password is needed to protect the private key.", 0, 0, &t->input);
        return;
    }
    CryptObject *name = nullptr;
    int rc = NameObj_Create(&name);
    if (rc == 0 && org[0]) rc = AddTextAva(name, 10, org, &t->sink);
    if (rc == 0) rc = AddTextAva(name, 3, cn, &t->sink);
    if (rc == 0) rc = SeedRandom(t);
    CertRequestParams p = {};
    p.subject = name;
    p.notBefore = (uint32_t)CryptHost_Time(nullptr);
    p.notAfter = p.notBefore + (uint32_t)strtoul(days, nullptr, 10) * 86400u;
    p.modulusBits = (uint32_t)strtoul(bits, nullptr, 10);
    p.exponent = CERTREQ_EXPONENT_F4;
    p.signatureAlg = ALG_MD5_WITH_RSA;
    p.password = (const unsigned char *)password;
    p.passwordLength = strlen(password);
    CertRequestResult r = {};
    PemToolProgress progress;
    PemTool_NewProgressRecord(&progress, CryptHost_Time(nullptr));
    if (rc == 0) {
        PemTool_Print("Generating the key pair", 0, 0, &t->input);
        rc = CertReq_Generate(&r, &p, t->random, &t->sink, &progress.callback);
        printf("\n");
    }
    CryptHost_MemFill(password, 0, sizeof password);
    char base[100], path[200];
    BaseName(base, sizeof base, cn);
    if (rc == 0) {
        PathOf(path, sizeof path, base, "cer");
        bool ok = WriteFile(path, r.certificate.data, r.certificate.length);
        PathOf(path, sizeof path, base, "key");
        ok = ok && WriteFile(path, r.privateKey.data, r.privateKey.length);
        FILE *index = ok ? fopen(kIndexFile, "a") : nullptr;
        ok = index && fprintf(index, "%s\n", base) > 0;
        if (index && fclose(index)) ok = false;
        if (!ok) rc = CRYPT_E_OUTPUT_IO;
    }
    if (rc == 0) rc = LoadCertificate(t, base);
    if (rc == 0) {
        TextSource src = {text, 0};
        CryptStream body = {nullptr, nullptr, ReadText, nullptr, nullptr, &src, nullptr};
        PathOf(path, sizeof path, base, "req");
        rc = WriteSigned(t, path, &body, r.privateKeyObj, &r.certificate);
    }
    if (rc == 0) {
        char line[260] = "  Certificate digest (MD2): ";
        size_t n = strlen(line);
        Hex_FromBytes(line + n, r.md2, sizeof r.md2);
        line[n + 2 * sizeof r.md2] = '\0';
        PemTool_Print(line, 0, 0, &t->input);
        snprintf(line, sizeof line, "Request written to %s.", path);
        PemTool_Print(line, 0, 0, &t->input);
    } else if (rc != CRYPT_E_OUTPUT_IO || !r.certificate.data) {
        PemTool_Print("generating PEM certificate request", 0, rc, &t->input);
    } else {
        PemTool_Print("writing the request files", 0, rc, &t->input);
    }
    CertRequest_Free(&r);
    NameObj_Destroy(&name);
}

// The certificate of the chosen name from the database.
int CertificateOf(BerItem *cert, Tool *t, CryptObject *name)
{
    const unsigned char *der;
    size_t length;
    int rc = NameObj_GetDer(&der, &length, name, &t->sink);
    CryptObject *items = nullptr;
    if (rc == 0) rc = ItemList_Create(&items);
    if (rc == 0) rc = t->methods.selectBySubject(items, der, length, t->db);
    BerItem found = {nullptr, 0};
    if (rc == 0) rc = ItemList_At(&found, nullptr, 0, items);
    if (rc == 0) {
        unsigned char *copy = static_cast<unsigned char *>(CryptHost_Alloc(found.length));
        if (!copy) rc = CRYPT_E_MEMORY;
        else {
            memcpy(copy, found.data, found.length);
            cert->data = copy;
            cert->length = found.length;
        }
    }
    ItemList_Destroy(&items);
    return rc;
}

void Sign(Tool *t)
{
    CryptObject *name = nullptr;
    int rc = PemTool_SelectName(&t->methods, "  Enter your common name (blank to ignore): ", 0,
                                &name, &t->sink, &t->input);
    if (rc) return;
    char password[PEMTOOL_PASSWORD_ANSWER], in[200], out[200];
    PemTool_AskSecret(password, sizeof password, "  Enter password for selecting private key: ",
                      &t->input);
    PemTool_Ask(in, sizeof in, "  Enter name of file to sign: ", &t->input);
    PemTool_Ask(out, sizeof out, "  Enter name of message file to write: ", &t->input);
    BerItem cert = {nullptr, 0};
    KeyObj *key = nullptr;
    unsigned char *stored = nullptr;
    size_t storedLength = 0;
    if (!password[0]) rc = CRYPT_E_CANCELLED;
    if (rc == 0) rc = CertificateOf(&cert, t, name);
    if (rc == 0) {
        // The key file of the name's certificate.
        const char *text = nullptr;
        CertFields f;
        CryptObject *c = nullptr;
        CertObj_Create(&c);
        rc = CertObj_SetDer(c, &cert, &t->sink);
        if (rc == 0) rc = CertObj_GetFields(&f, c, &t->sink);
        size_t count = 0;
        if (rc == 0) rc = NameObj_GetAvaCount(&count, f.subject, &t->sink);
        for (size_t i = 0; rc == 0 && i < count; i++) {
            const unsigned char *oid, *value;
            size_t oidLength, valueLength;
            unsigned tag;
            int newRdn;
            NameObj_GetAva(&oid, &oidLength, &tag, &value, &valueLength, &newRdn, f.subject, i,
                           &t->sink);
            if (oidLength == 3 && oid[0] == 0x55 && oid[1] == 4 && oid[2] == 3) {
                char cn[PEMTOOL_NAME_ANSWER] = {0}, base[100], path[200];
                memcpy(cn, value, valueLength < sizeof cn - 1 ? valueLength : sizeof cn - 1);
                BaseName(base, sizeof base, cn);
                PathOf(path, sizeof path, base, "key");
                text = path;
                if (!ReadFile(text, &stored, &storedLength)) rc = CRYPT_E_NOT_FOUND;
                break;
            }
        }
        if (rc == 0 && !stored) rc = CRYPT_E_NOT_FOUND;
        CertObj_Destroy(&c);
    }
    if (rc == 0) rc = KeyObj_Create(&key) ? CRYPT_E_MEMORY : 0;
    if (rc == 0) {
        BerItem item = {stored, storedLength};
        rc = CertReq_OpenPrivateKey(key, &item, (const unsigned char *)password, strlen(password),
                                    &cert, &t->sink, nullptr);
        if (rc) PemTool_Print("adding new user", 0, rc, &t->input);
    } else if (rc != CRYPT_E_CANCELLED) {
        PemTool_Print("adding new user", 0, rc, &t->input);
    }
    CryptHost_MemFill(password, 0, sizeof password);
    if (rc == 0) {
        BlockSource src = {fopen(in, "rb")};
        if (!src.file) {
            printf("ERROR: Cannot open the following file for input:\n%s\n", in);
            rc = CRYPT_E_INPUT_IO;
        } else {
            CryptStream body = {nullptr, nullptr, ReadBlock, nullptr, nullptr, &src, nullptr};
            rc = WriteSigned(t, out, &body, key, &cert);
            fclose(src.file);
        }
        if (rc == 0) {
            char line[260];
            snprintf(line, sizeof line, "Message written to %s.", out);
            PemTool_Print(line, 0, 0, &t->input);
        }
    }
    KeyObj_Destroy(&key);
    CryptHost_WipeFree(stored, storedLength);
    CryptHost_WipeFree(const_cast<unsigned char *>(cert.data), cert.length);
    NameObj_Destroy(&name);
}

void Read(Tool *t)
{
    char in[200];
    PemTool_Ask(in, sizeof in, "  Enter name of message file to read: ", &t->input);
    BlockSource src = {fopen(in, "rb")};
    if (!src.file) {
        printf("ERROR: Cannot open the following file for input:\n%s\n", in);
        return;
    }
    CryptStream input = {nullptr, nullptr, ReadBlock, nullptr, nullptr, &src, nullptr};
    PkcsMsg msg;
    int rc = PemMsg_InitPkcs(&msg, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (rc == 0)
        rc = PemMsg_DecodePkcs(&msg, nullptr, nullptr, &input, nullptr, nullptr, &t->sink, nullptr);
    fclose(src.file);
    if (rc == 0) {
        PemTool_Print(msg.signerCount ? "The signature checks out." : "The message is not signed.",
                      0, 0, &t->input);
        for (size_t i = 0; i < PkcsMsg_CertCount(&msg); i++) {
            CertFields f;
            char *text = nullptr;
            if (CertObj_GetFields(&f, PkcsMsg_CertAt(&msg, i), &t->sink) == 0 &&
                PemTool_NameText(&text, f.subject, &t->sink) == 0) {
                PemTool_Print("Certificate for:", 0, 0, &t->input);
                PemTool_Print(text, 0, 0, &t->input);
                CryptHost_WipeFree(text, strlen(text) + 1);
            }
        }
    } else {
        PemTool_Print("reading PKCS message", 0, rc, &t->input);
    }
    PemMsg_FreePkcs(&msg);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0)) {
        printf("%s\n", kHelp);
        return 0;
    }
    Tool t = {};
    PemTool_InitInput(&t.input, argc, argv);
    PemTool_NewSinkRecord(&t.sink);
    CryptHost_InitCertDbMethods(&t.methods);
    if (CryptHost_NewCertDb(&t.db, nullptr, nullptr) || RandomObj_Create(&t.random)) {
        printf("ERROR: %s while starting\n", PemTool_ErrorText(CRYPT_E_MEMORY));
        return 1;
    }
    t.methods.db = t.db;
    LoadIndex(&t);
    for (;;) {
        char command[PEMTOOL_NAME_ANSWER];
        PemTool_Ask(command, sizeof command, "Command (request, sign, read; blank to quit): ",
                    &t.input);
        if (!command[0]) break;
        if (strcmp(command, "request") == 0) Request(&t);
        else if (strcmp(command, "sign") == 0) Sign(&t);
        else if (strcmp(command, "read") == 0) Read(&t);
        else PemTool_Print("ERROR: Unknown command.", 0, 0, &t.input);
        if (t.input.state == PEMTOOL_FROM_CONSOLE && feof(stdin)) break;
    }
    PemTool_CloseInput(&t.input);
    RandomObj_Destroy(&t.random);
    CryptHost_FreeCertDb(&t.db);
    return 0;
}

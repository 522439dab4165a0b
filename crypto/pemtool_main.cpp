// The message tool: certificate requests, logging in, privacy-enhanced
// and PKCS #7 messages and their reading, driven by answers from the
// command line, answer files or the console. What a request makes is kept
// in files of the current folder (the certificate, the private key under
// its password and the list of both), which later runs load again: the
// certificates as trusted roots, the keys into the store's key slot.
#include "crypto/algid.h"
#include "crypto/certdb.h"
#include "crypto/certobj.h"
#include "crypto/certreq.h"
#include "crypto/crypthost.h"
#include "crypto/itemlist.h"
#include "crypto/meset.h"
#include "crypto/nameobj.h"
#include "crypto/pemmsg.h"
#include "crypto/pemtool.h"
#include "crypto/pkcs7.h"
#include "crypto/random.h"
#include "crypto/youset.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

const char kIndexFile[] = "pemtool.lst";
const char kHelp[] =
    "pemtool: certificate requests, privacy-enhanced messages and PKCS #7\n"
    "messages.\n"
    "Answers come from the arguments (several in one, separated by \"~\"),\n"
    "from answer files named after -f, then from the console.\n"
    "Commands: request, login, sign (PKCS #7 signed), read (PKCS #7), pem\n"
    "(MIC-ONLY, MIC-CLEAR or ENCRYPTED), readpem, envelope (PKCS #7 to a\n"
    "recipient).\n"
    "A request writes NAME.cer (the self-signed certificate), NAME.key (the\n"
    "private key under the password) and NAME.req (the request, a MIC-ONLY\n"
    "message) in the current folder and lists them in pemtool.lst, from which\n"
    "later runs load their certificates and keys. A MIC-CLEAR text must have\n"
    "lines ended by CR LF.";
const char kCommands[] =
    "Command (request, login, sign, read, pem, readpem, envelope; blank to quit): ";

// State shared by the commands of one run. PemTool_Login adds the user's identity to me, and later
// commands find it there without asking for the password again. Recipient copies the roots held in
// you, and ReadPem passes that set on whole. methods.db must point to db before methods is handed
// on, which main sees to.
struct Tool {
    PemToolInput input;
    Crypt_ErrorSink sink;
    CryptCertDb *db;
    CryptHost_CertDbMethods methods;
    CryptObject *random;
    CryptObject *me;  // the logged-in user
    CryptObject *you; // the known certificates as trusted roots
};

// Collects the file in pieces of up to 4096 bytes, growing the block to the exact total: 5000
// bytes arrive as 4096 and 904. An empty file returns true with *data null and *length 0, since
// the loop body never runs. The caller owns the block and releases it with CryptHost_WipeFree,
// passing the length.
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
    // Key files are read through this buffer too, so the last piece is wiped from the stack.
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
    // fclose comes first in the condition so that the file is closed even after a short write.
    // Buffered bytes may fail to reach the disk only at this point, so its result counts as well.
    return fclose(f) == 0 && ok;
}

// File names come from typed names: only letters, digits, "-" and "_"
// pass, so an answer cannot reach another folder.
void BaseName(char *out, size_t size, const char *name)
{
    // "Ann Lee" becomes "Ann_Lee" and "../x" becomes "___x". A converted name comes out unchanged
    // when converted again, which lets LoadIndex put the names stored by Request through here once
    // more.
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
    // Callers keep a base in 100 bytes, so 99 characters, the dot, a three-letter suffix and the
    // terminator need at most 104 of the 200 bytes of their paths.
    snprintf(out, size, "%s.%s", base, suffix);
}

// Loads one certificate file into the database, its key file (when
// there is one) into the store's key slot, and the certificate as a
// trusted root of the tool's sets.
int LoadCertificate(Tool *t, const char *base)
{
    char path[200];
    PathOf(path, sizeof path, base, "cer");
    unsigned char *der;
    size_t length;
    // A missing .cer file fails the load, while a missing .key file further down leaves rc at 0: a
    // certificate may be listed without its private key.
    if (!ReadFile(path, &der, &length)) return CRYPT_E_NOT_FOUND;
    CryptObject *cert = nullptr;
    const CertInner *inner = nullptr;
    BerItem item = {der, length};
    int rc = CertObj_Create(&cert);
    if (rc == 0) rc = CertObj_SetDer(cert, &item, &t->sink);
    // The record is obtained from cert and not released here, so cert has to live until the last
    // use of inner, the addKey call below.
    if (rc == 0) rc = CertObj_GetInnerRecord(&inner, cert, &t->sink);
    if (rc == 0)
        rc = CryptHost_DbAddCertificate(inner->issuer.data, inner->issuer.length,
                                        inner->serial.data, inner->serial.length,
                                        inner->subject.data, inner->subject.length, der, length,
                                        t->db);
    if (rc == 0)
        rc = MeSet_AddRootKey(nullptr, t->me, inner->subject.data, inner->subject.length,
                              inner->publicKeyInfo.data, inner->publicKeyInfo.length);
    if (rc == 0)
        rc = YouSet_AddRootKey(nullptr, t->you, inner->subject.data, inner->subject.length,
                               inner->publicKeyInfo.data, inner->publicKeyInfo.length);
    unsigned char *key = nullptr;
    size_t keyLength = 0;
    PathOf(path, sizeof path, base, "key");
    // The key bytes go in just as they stand in the file, filed under the certificate's public key
    // info. After an earlier failure the file is not read at all, and key stays null with length
    // 0.
    if (rc == 0 && ReadFile(path, &key, &keyLength) &&
        t->methods.addKey(inner->publicKeyInfo.data, inner->publicKeyInfo.length, key, keyLength,
                          t->db))
        rc = CRYPT_E_INTERFACE;
    CryptHost_WipeFree(key, keyLength);
    CertObj_Destroy(&cert);
    CryptHost_WipeFree(der, length);
    return rc;
}

// Without an index file there is nothing to load, which is no error. Line ends are cut before
// BaseName runs, as it would turn them into "_". Blank lines are skipped, and a certificate that
// fails to load costs a warning but does not stop the others.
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

// Request, Envelope and the ENCRYPTED case of WritePem call this before they hand t->random on.
// The seed is wiped afterwards because the generator's output depends on it.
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

// Reports the end only when a read brings no bytes at all, so a short last block still counts as
// success. With a maximum of 4, a 10-byte file gives 4, 4 and 2 bytes, and the fourth call returns
// CRYPT_E_END_OF_STREAM, or CRYPT_E_INPUT_IO if the read failed.
int ReadBlock(unsigned char *buffer, size_t *length, size_t maximum, void *context)
{
    FILE *f = static_cast<BlockSource *>(context)->file;
    *length = fread(buffer, 1, maximum, f);
    if (*length) return 0;
    return ferror(f) ? CRYPT_E_INPUT_IO : CRYPT_E_END_OF_STREAM;
}

int ResetBlock(void *context)
{
    // fseek also clears the end-of-file mark, so ReadBlock can deliver the whole file a second
    // time.
    return fseek(static_cast<BlockSource *>(context)->file, 0, SEEK_SET) ? CRYPT_E_IO : 0;
}

int WriteBlock(const unsigned char *data, size_t length, void *context)
{
    FILE *f = static_cast<BlockSource *>(context)->file;
    return fwrite(data, 1, length, f) == length ? 0 : CRYPT_E_OUTPUT_IO;
}

// A string in the role of a file for the body of a request. The text is borrowed and must outlive
// the stream; pos counts the bytes already delivered.
struct TextSource {
    const char *text;
    size_t pos;
};

int ReadText(unsigned char *buffer, size_t *length, size_t maximum, void *context)
{
    TextSource *s = static_cast<TextSource *>(context);
    // pos never passes the terminator, because n is at most what is left. "hello" with a maximum
    // of 4 gives "hell", then "o", then the end of the stream.
    size_t left = strlen(s->text) - s->pos, n = left < maximum ? left : maximum;
    memcpy(buffer, s->text + s->pos, n);
    s->pos += n;
    *length = n;
    return n ? 0 : CRYPT_E_END_OF_STREAM;
}

int ResetText(void *context)
{
    static_cast<TextSource *>(context)->pos = 0;
    return 0;
}

// Writes the signed message and reports each of its failures itself, the open as well as the
// writing. That is why Sign calls Written only on success; otherwise an error would be shown
// twice.
int WriteSigned(Tool *t, const char *outPath, CryptStream *body, KeyObj *key,
                const BerItem *cert)
{
    BlockSource out = {fopen(outPath, "wb")};
    if (!out.file) {
        printf("ERROR: Cannot open the following file for output:\n%s\n", outPath);
        return CRYPT_E_OUTPUT_IO;
    }
    // The third to sixth slots of a CryptStream are read, reset, write and context. This one only
    // writes, so read and reset stay null; the sources set up elsewhere fill those two and leave
    // write null.
    CryptStream os = {nullptr, nullptr, nullptr, nullptr, WriteBlock, &out, nullptr};
    int rc = PemMsg_WritePkcs(&os, body, key, cert, 1, ALG_MD5, 1, &t->sink, nullptr);
    // A failed close counts only when nothing went wrong before, so the first error is the one
    // reported.
    if (fclose(out.file) && rc == 0) rc = CRYPT_E_OUTPUT_IO;
    if (rc) PemTool_Print("writing PKCS message", 0, rc, &t->input);
    return rc;
}

int AddTextAva(CryptObject *name, unsigned char last, const char *text, const Crypt_ErrorSink *sink)
{
    // The DER content of the object identifier 2.5.4.last: the first byte packs 2 and 5 as 2 * 40
    // + 5 = 85 = 0x55. Request passes 10 for the organization and 3 for the common name.
    const unsigned char oid[3] = {0x55, 0x04, last};
    size_t len = strlen(text);
    // 0x13 is the ASN.1 tag of PrintableString and 0x14 that of T61String, the choice for text
    // with characters outside the narrow printable set, such as "@".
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
    // Tested only after the last question, so a blank password still uses up all six answers and a
    // scripted run stays in step with the prompts. A blank common name, by contrast, returns
    // before the other five are taken.
    if (!password[0]) {
        PemTool_Print("ERROR: A password is needed to protect the private key.", 0, 0, &t->input);
        return;
    }
    CryptObject *name = nullptr;
    int rc = NameObj_Create(&name);
    // The organization goes in before the common name, which fixes the order of the parts in the
    // subject name.
    if (rc == 0 && org[0]) rc = AddTextAva(name, 10, org, &t->sink);
    if (rc == 0) rc = AddTextAva(name, 3, cn, &t->sink);
    if (rc == 0) rc = SeedRandom(t);
    CertRequestParams p = {};
    p.subject = name;
    p.notBefore = (uint32_t)CryptHost_Time(nullptr);
    // One day is 86400 seconds, so an answer of 365 puts notAfter 31536000 seconds after
    // notBefore.
    p.notAfter = p.notBefore + (uint32_t)strtoul(days, nullptr, 10) * 86400u;
    p.modulusBits = (uint32_t)strtoul(bits, nullptr, 10);
    p.exponent = CERTREQ_EXPONENT_F4;
    p.signatureAlg = ALG_MD5_WITH_RSA;
    // p only points at the local password buffer, so the wipe has to wait until
    // PemTool_WriteCertRequest has returned.
    p.password = (const unsigned char *)password;
    p.passwordLength = strlen(password);
    // Starts out zeroed because CertRequest_Free runs on every path from here on, and because the
    // error report below tests certificate.data.
    CertRequestResult r = {};
    PemToolProgress progress;
    PemTool_NewProgressRecord(&progress, CryptHost_Time(nullptr));
    char base[100], path[200];
    BaseName(base, sizeof base, cn);
    PathOf(path, sizeof path, base, "req");
    // The file is created only when the name and the seed are ready, so an earlier failure leaves
    // an existing .req file as it was.
    FILE *out = rc == 0 ? fopen(path, "w") : nullptr;
    if (rc == 0 && !out) {
        printf("ERROR: Cannot open the following file for output:\n%s\n", path);
        rc = CRYPT_E_OUTPUT_IO;
    }
    if (rc == 0) {
        PemTool_Print("Generating the key pair", 0, 0, &t->input);
        TextSource src = {text, 0};
        CryptStream body = {nullptr, nullptr, ReadText, ResetText, nullptr, &src, nullptr};
        CryptStream lines;
        CryptHost_NewFileStream(&lines, CRYPT_FILE_TEXT);
        lines.context = out;
        rc = PemTool_WriteCertRequest(&lines, &body, &r, &p, ALG_MD5, t->random, &t->methods,
                                      &t->sink, &progress.callback);
        // Ends the line of progress dots before anything else is printed.
        printf("\n");
    }
    if (out && fclose(out) && rc == 0) rc = CRYPT_E_OUTPUT_IO;
    CryptHost_MemFill(password, 0, sizeof password);
    if (rc == 0) {
        PathOf(path, sizeof path, base, "cer");
        bool ok = WriteFile(path, r.certificate.data, r.certificate.length);
        PathOf(path, sizeof path, base, "key");
        ok = ok && WriteFile(path, r.privateKey.data, r.privateKey.length);
        // The index line is added last, after both files have been written and closed, so a failed
        // write never gets its name listed.
        FILE *index = ok ? fopen(kIndexFile, "a") : nullptr;
        ok = index && fprintf(index, "%s\n", base) > 0;
        if (index && fclose(index)) ok = false;
        if (!ok) rc = CRYPT_E_OUTPUT_IO;
    }
    // Loads the new files at once, as a later run would through LoadIndex, so the identity can be
    // used by the next command.
    if (rc == 0) rc = LoadCertificate(t, base);
    if (rc == 0) {
        char line[260] = "  Certificate digest (MD2): ";
        // The prefix is 28 characters long and each digest byte takes two hex digits, so a 16-byte
        // MD2 digest puts the terminator at 28 + 32 = 60.
        size_t n = strlen(line);
        Hex_FromBytes(line + n, r.md2, sizeof r.md2);
        line[n + 2 * sizeof r.md2] = '\0';
        PemTool_Print(line, 0, 0, &t->input);
        PathOf(path, sizeof path, base, "req");
        snprintf(line, sizeof line, "Request written to %s.", path);
        // CRYPT_E_OUTPUT_IO can come from either stage. A certificate in r shows that the request
        // had been made and that writing failed; without one the failure belongs to the making of
        // the request.
        PemTool_Print(line, 0, 0, &t->input);
    } else if (rc != CRYPT_E_OUTPUT_IO || !r.certificate.data) {
        PemTool_Print("generating PEM certificate request", 0, rc, &t->input);
    } else {
        PemTool_Print("writing the request files", 0, rc, &t->input);
    }
    CertRequest_Free(&r);
    NameObj_Destroy(&name);
}

// The logged-in user's key and certificate; logs in first when needed.
int OwnIdentity(Tool *t, KeyObj **key, BerItem *cert)
{
    int rc = PemTool_Login(0, t->me, &t->methods, &t->sink, &t->input);
    CryptObject *own = nullptr;
    // Index 0 is the user added by PemTool_Login, which returns at once when the set is not empty.
    // Sign uses the key and certificate without releasing them, so t->me must stay alive until the
    // message is written.
    if (rc == 0) rc = MeSet_PrivateKeyAt(key, t->me, 0);
    if (rc == 0) rc = MeSet_CertAt(&own, t->me, 0, 0);
    if (rc == 0) rc = CertObj_GetDer(cert, own, &t->sink);
    return rc;
}

FILE *OpenOrSay(const char *path, const char *mode, bool output)
{
    FILE *f = fopen(path, mode);
    // The message is printed here, so callers take null as a failure already reported and add
    // nothing to it.
    if (!f)
        printf("ERROR: Cannot open the following file for %s:\n%s\n", output ? "output" : "input",
               path);
    return f;
}

// Final report of a writing command. CRYPT_E_INPUT_IO prints nothing, because WritePem and
// Envelope use that code when a file did not open and OpenOrSay has already said so. context is
// read only for the other errors, so Sign may pass null with rc 0.
void Written(Tool *t, int rc, const char *path, const char *context)
{
    char line[260];
    if (rc == 0) {
        snprintf(line, sizeof line, "Message written to %s.", path);
        PemTool_Print(line, 0, 0, &t->input);
    } else if (rc != CRYPT_E_INPUT_IO) {
        PemTool_Print(context, 0, rc, &t->input);
    }
}

void Sign(Tool *t)
{
    KeyObj *key = nullptr;
    BerItem cert = {nullptr, 0};
    if (OwnIdentity(t, &key, &cert)) return;
    char in[200], out[200];
    PemTool_Ask(in, sizeof in, "  Enter name of file to sign: ", &t->input);
    PemTool_Ask(out, sizeof out, "  Enter name of message file to write: ", &t->input);
    BlockSource src = {OpenOrSay(in, "rb", false)};
    if (!src.file) return;
    CryptStream body = {nullptr, nullptr, ReadBlock, ResetBlock, nullptr, &src, nullptr};
    int rc = WriteSigned(t, out, &body, key, &cert);
    fclose(src.file);
    if (rc == 0) Written(t, rc, out, nullptr);
}

// A you set with the chain of one recipient chosen by common name.
int Recipient(Tool *t, CryptObject **set)
{
    *set = nullptr;
    CryptObject *name = nullptr;
    int rc = PemTool_SelectName(&t->methods, "  Enter the recipient's common name: ", 0, &name,
                                &t->sink, &t->input);
    if (rc) return rc;
    rc = YouSet_Create(set);
    // The recipient's chain ends at one of the known certificates.
    for (size_t i = 0; rc == 0; i++) {
        const unsigned char *n, *k;
        size_t nl, kl;
        // There is no count to ask for: the walk over the known roots ends at the first index that
        // YouSet_RootAt refuses.
        if (YouSet_RootAt(&n, &nl, &k, &kl, t->you, i)) break;
        rc = YouSet_AddRootKey(nullptr, *set, n, nl, k, kl);
    }
    if (rc == 0) rc = YouSet_AddChainForName(nullptr, *set, name, &t->methods, &t->sink, nullptr);
    if (rc) PemTool_Print("selecting recipient", 0, rc, &t->input);
    NameObj_Destroy(&name);
    // On failure the half-filled set is given up here, so a caller receives a set to use only with
    // a return of 0.
    if (rc) YouSet_Destroy(set);
    return rc;
}

void WritePem(Tool *t)
{
    if (PemTool_Login(0, t->me, &t->methods, &t->sink, &t->input)) return;
    char type[PEMTOOL_NAME_ANSWER], in[200], out[200];
    PemTool_Ask(type, sizeof type, "  Enter message type (MIC-ONLY, MIC-CLEAR, ENCRYPTED): ",
                &t->input);
    // Zeroed, so recipients stays null for the two MIC kinds and is filled by Recipient for
    // ENCRYPTED alone.
    PemWriteParams w = {};
    w.meSet = t->me;
    w.digestCode = ALG_MD5;
    w.dekCode = ALG_DES_CBC;
    w.random = t->random;
    // The answer must match exactly, capitals included: "encrypted" gives kind 0 and is refused
    // below.
    w.kind = strcmp(type, "MIC-ONLY") == 0    ? PEM_KIND_MIC_ONLY
             : strcmp(type, "MIC-CLEAR") == 0 ? PEM_KIND_MIC_CLEAR
             : strcmp(type, "ENCRYPTED") == 0 ? PEM_KIND_ENCRYPTED
                                              : 0;
    if (!w.kind) {
        PemTool_Print("ERROR: Unknown message type.", 0, 0, &t->input);
        return;
    }
    // The recipient is chosen first, and the random source is seeded only when that worked.
    if (w.kind == PEM_KIND_ENCRYPTED && (Recipient(t, &w.recipients) || SeedRandom(t))) {
        YouSet_Destroy(&w.recipients);
        return;
    }
    PemTool_Ask(in, sizeof in, "  Enter name of file to send: ", &t->input);
    PemTool_Ask(out, sizeof out, "  Enter name of message file to write: ", &t->input);
    // The body is opened in binary so that its line ends reach the writer unchanged, while the
    // message itself goes out as text lines.
    BlockSource src = {OpenOrSay(in, "rb", false)};
    FILE *f = src.file ? OpenOrSay(out, "w", true) : nullptr;
    // Stays in force when either file did not open, which keeps Written silent.
    int rc = CRYPT_E_INPUT_IO;
    if (f) {
        CryptStream body = {nullptr, nullptr, ReadBlock, ResetBlock, nullptr, &src, nullptr};
        CryptStream lines;
        CryptHost_NewFileStream(&lines, CRYPT_FILE_TEXT);
        lines.context = f;
        rc = PemTool_WriteMessage(&lines, &body, &w, &t->sink, nullptr);
        if (fclose(f) && rc == 0) rc = CRYPT_E_OUTPUT_IO;
    }
    if (src.file) fclose(src.file);
    Written(t, rc, out, "writing PEM message");
    YouSet_Destroy(&w.recipients);
}

// Does not call PemTool_Login itself, unlike WritePem and Sign; t->me is passed on as it stands,
// empty if nobody has logged in during this run.
void ReadPem(Tool *t)
{
    char in[200], out[200];
    PemTool_Ask(in, sizeof in, "  Enter name of message file to read: ", &t->input);
    PemTool_Ask(out, sizeof out, "  Enter name of file for the text: ", &t->input);
    FILE *f = OpenOrSay(in, "r", false);
    if (!f) return;
    BlockSource text = {OpenOrSay(out, "wb", true)};
    if (!text.file) {
        fclose(f);
        return;
    }
    CryptStream lines;
    CryptHost_NewFileStream(&lines, CRYPT_FILE_TEXT);
    lines.context = f;
    CryptStream body = {nullptr, nullptr, nullptr, nullptr, WriteBlock, &text, nullptr};
    int kind = 0;
    int rc = PemTool_ReadMessage(&body, nullptr, t->you, nullptr, &kind, nullptr, nullptr, &lines,
                                 t->me, &t->methods, &t->sink, nullptr);
    fclose(f);
    if (fclose(text.file) && rc == 0) rc = CRYPT_E_OUTPUT_IO;
    if (rc) {
        PemTool_Print("reading PEM message", 0, rc, &t->input);
        return;
    }
    // Indexed by the kind that PemTool_ReadMessage stores, so the order must follow those values.
    // A kind outside 1 to 4 prints as an empty name and does not index past the table.
    static const char *const kKinds[] = {"", "MIC-ONLY", "MIC-CLEAR", "ENCRYPTED", "CRL"};
    char line[260];
    snprintf(line, sizeof line, "The %s message checks out; its text is in %s.",
             kind >= 1 && kind <= 4 ? kKinds[kind] : "", out);
    PemTool_Print(line, 0, 0, &t->input);
}

void Envelope(Tool *t)
{
    CryptObject *recipients = nullptr;
    if (Recipient(t, &recipients)) return;
    char in[200], out[200];
    PemTool_Ask(in, sizeof in, "  Enter name of file to send: ", &t->input);
    PemTool_Ask(out, sizeof out, "  Enter name of message file to write: ", &t->input);
    // A failed seed leaves src.file null, and a missing src.file leaves dest.file null, so each
    // step is tried only after the one before. rc then tells the cases apart: a seeding error is
    // reported by Written, while rc 0 without dest.file means that OpenOrSay has spoken and
    // becomes CRYPT_E_INPUT_IO.
    int rc = SeedRandom(t);
    BlockSource src = {rc ? nullptr : OpenOrSay(in, "rb", false)};
    BlockSource dest = {src.file ? OpenOrSay(out, "wb", true) : nullptr};
    if (dest.file) {
        CryptStream body = {nullptr, nullptr, ReadBlock, ResetBlock, nullptr, &src, nullptr};
        CryptStream os = {nullptr, nullptr, nullptr, nullptr, WriteBlock, &dest, nullptr};
        rc = PemMsg_WritePkcsEnveloped(&os, &body, recipients, ALG_DES_CBC, t->random, nullptr,
                                       nullptr, 0, ALG_MD5, 0, &t->sink, nullptr);
        if (fclose(dest.file) && rc == 0) rc = CRYPT_E_OUTPUT_IO;
    } else if (rc == 0) {
        rc = CRYPT_E_INPUT_IO;
    }
    if (src.file) fclose(src.file);
    Written(t, rc, out, "writing PKCS message");
    YouSet_Destroy(&recipients);
}

void Read(Tool *t)
{
    char in[200], out[200];
    PemTool_Ask(in, sizeof in, "  Enter name of message file to read: ", &t->input);
    PemTool_Ask(out, sizeof out, "  Enter name of file for the content (blank for none): ",
                &t->input);
    BlockSource src = {OpenOrSay(in, "rb", false)};
    if (!src.file) return;
    BlockSource content = {out[0] ? OpenOrSay(out, "wb", true) : nullptr};
    // Null is expected when the answer was blank; only a name that was given but did not open
    // stops the command.
    if (out[0] && !content.file) {
        fclose(src.file);
        return;
    }
    // Has no reset function, so the message is read in a single pass.
    CryptStream input = {nullptr, nullptr, ReadBlock, nullptr, nullptr, &src, nullptr};
    CryptStream output = {nullptr, nullptr, nullptr, nullptr, WriteBlock, &content, nullptr};
    PkcsMsg msg;
    // A message enveloped for the logged-in user opens with its key.
    int rc = PemMsg_InitPkcs(&msg, nullptr, nullptr, t->me, nullptr, nullptr);
    if (rc == 0)
        rc = PemMsg_DecodePkcs(&msg, nullptr, content.file ? &output : nullptr, &input, nullptr,
                               nullptr, &t->sink, nullptr);
    fclose(src.file);
    if (content.file && fclose(content.file) && rc == 0) rc = CRYPT_E_OUTPUT_IO;
    if (rc == 0) {
        if (msg.recipientMatched)
            PemTool_Print("The message was addressed to you.", 0, 0, &t->input);
        PemTool_Print(msg.signerCount ? "The signature checks out." : "The message is not signed.",
                      0, 0, &t->input);
        // A certificate whose fields or name cannot be read is left out of the list, and the loop
        // goes on with the next.
        for (size_t i = 0; i < PkcsMsg_CertCount(&msg); i++) {
            CertFields f;
            char *text = nullptr;
            if (CertObj_GetFields(&f, PkcsMsg_CertAt(&msg, i), &t->sink) == 0 &&
                PemTool_NameText(&text, f.subject, &t->sink) == 0) {
                PemTool_Print("Certificate for:", 0, 0, &t->input);
                PemTool_Print(text, 0, 0, &t->input);
                // The length includes the terminator, so the whole string is wiped before it is
                // freed.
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
    // Help is recognised only as the first argument; anywhere else "-h" is taken as an answer.
    if (argc > 1 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0)) {
        printf("%s\n", kHelp);
        return 0;
    }
    Tool t = {};
    PemTool_InitInput(&t.input, argc, argv);
    PemTool_NewSinkRecord(&t.sink);
    CryptHost_InitCertDbMethods(&t.methods);
    if (CryptHost_NewCertDb(&t.db, nullptr, nullptr) || RandomObj_Create(&t.random) ||
        MeSet_Create(&t.me) || YouSet_Create(&t.you)) {
        printf("ERROR: %s while starting\n", PemTool_ErrorText(CRYPT_E_MEMORY));
        return 1;
    }
    // Has to precede LoadIndex and the commands, which pass t.methods on to the store.
    t.methods.db = t.db;
    LoadIndex(&t);
    // One command per round, its further answers coming from the same chain of sources. A blank
    // command ends the run even when arguments are left over, and a command that fails does not
    // end it.
    for (;;) {
        char command[PEMTOOL_NAME_ANSWER];
        PemTool_Ask(command, sizeof command, kCommands, &t.input);
        if (!command[0]) break;
        if (strcmp(command, "request") == 0) Request(&t);
        else if (strcmp(command, "login") == 0)
            PemTool_Login(1, t.me, &t.methods, &t.sink, &t.input);
        else if (strcmp(command, "sign") == 0) Sign(&t);
        else if (strcmp(command, "read") == 0) Read(&t);
        else if (strcmp(command, "pem") == 0) WritePem(&t);
        else if (strcmp(command, "readpem") == 0) ReadPem(&t);
        else if (strcmp(command, "envelope") == 0) Envelope(&t);
        else PemTool_Print("ERROR: Unknown command.", 0, 0, &t.input);
        // Tested after the command has run, so a last line without a line end is still carried
        // out, and no further prompt is printed once the console input is over.
        if (t.input.state == PEMTOOL_FROM_CONSOLE && feof(stdin)) break;
    }
    PemTool_CloseInput(&t.input);
    MeSet_Destroy(&t.me);
    YouSet_Destroy(&t.you);
    RandomObj_Destroy(&t.random);
    CryptHost_FreeCertDb(&t.db);
    return 0;
}

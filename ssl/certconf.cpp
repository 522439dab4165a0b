// The certificate configuration: set up once at start-up from the nine
// environment variables.
#include "ssl/cert.h"

#include "crypto/algobj.h"
#include "crypto/alginfo.h"
#include "crypto/certobj.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Fills the shared configuration from arguments and environment variables, where an empty variable
// counts as unset. Cert_Configure runs the steps in order: trust stores, own certificate, its
// public key, private key, then verification settings, stopping at the first step that fails. A
// variable replaces the argument for a single file, but path lists from both are loaded.
// Cert_ExportKeyFile stands apart and does not touch the configuration.
static const char *EnvValue(const char *variable)
{
    const char *value = getenv(variable);
    return value && *value ? value : nullptr;
}

// Returns 21 for a name without the "der" suffix, 5 for memory and 28 for a file that is missing,
// empty or unreadable. The bytes are stored as read, without being parsed here.
int Cert_ReadServerNameFile(const char *name)
{
    if (!name || !*name) return 28;
    char *path = nullptr;
    if (Cert_ResolvePath(&path, nullptr, name) != 0) return 28;
    int rc = 0;
    if (!Cert_HasSuffix(path, "der")) {
        rc = 21;
    } else {
        FILE *file = fopen(path, "rb");
        // Stays -1 when the file does not open or seek, so one test below catches these failures.
        long size = -1;
        if (file && fseek(file, 0, SEEK_END) == 0) size = ftell(file);
        if (!file || size < 0 || fseek(file, 0, SEEK_SET) != 0) {
            rc = 28;
        } else if (size == 0) {
            rc = 28;
        } else {
            unsigned char *bytes = (unsigned char *)malloc((size_t)size);
            if (!bytes) {
                rc = 5;
            } else if (fread(bytes, 1, (size_t)size, file) != (size_t)size) {
                free(bytes);
                rc = 28;
            } else {
                CertConfig *c = Cert_State();
                // The old identity is dropped only after the new one is read in full, so a failed
                // read keeps it.
                free(c->identity);
                c->identity = bytes;
                c->identityLength = (size_t)size;
            }
        }
        if (file) fclose(file);
    }
    free(path);
    return rc;
}

int Cert_LoadTrustStores(const char *nameFile, const char *caPaths, const char *crlPaths)
{
    const char *identity = EnvValue("SSL_SERVER_NAME_FILE");
    int rc = Cert_ReadServerNameFile(identity ? identity : nameFile);
    // A bad name file is only reported and loading goes on; missing trusted roots, by contrast,
    // end the step with 2.
    if (rc) Cert_ReportError(rc);
    if (Cert_InitTrustedRoots() != 0) return 2;
    // The roots and database come first, as these loads add to them. Their results are not looked
    // at, so a path that fails does not fail the configuration. The second argument is 1 for
    // directories and 0 for files.
    Cert_LoadPathList(caPaths, 1, 0);
    Cert_LoadPathList(EnvValue("SSL_CA_DIR"), 1, 0);
    Cert_LoadPathList(EnvValue("SSL_CA_FILES"), 0, 0);
    Cert_LoadCrlPathList(crlPaths, 1);
    Cert_LoadCrlPathList(EnvValue("SSL_CRL_DIR"), 1);
    Cert_LoadCrlPathList(EnvValue("SSL_CRL_FILES"), 0);
    return 0;
}

int Cert_LoadOwnCertificate(char *path, unsigned char **der, uint16_t *length)
{
    CryptObject *cert = nullptr;
    int rc = Cert_LoadFile(path, &cert, 0);
    // The path belongs to this function and is freed before the result is tested, so callers must
    // not use it again even after a failure.
    free(path);
    if (rc) return rc;
    BerItem item;
    // The length is handed back in 16 bits, so longer DER is refused with 23. The outputs are
    // written only on success.
    if (CertObj_GetDer(&item, cert, Cert_Sink()) != 0 || item.length > 0xFFFF) {
        rc = 23;
    } else {
        unsigned char *copy = (unsigned char *)malloc(item.length);
        if (!copy) {
            rc = 5;
        } else {
            memcpy(copy, item.data, item.length);
            *der = copy;
            *length = (uint16_t)item.length;
        }
    }
    CertObj_Destroy(&cert);
    return rc;
}

// Compares a prefix: value may be in any case, but word must be given in capitals. Text after the
// word is ignored.
static bool StartsWithWord(const char *value, const char *word)
{
    size_t n = strlen(word);
    for (size_t i = 0; i < n; ++i)
        if (!value[i] || toupper((unsigned char)value[i]) != word[i]) return false;
    return true;
}

uint8_t Cert_ParseVerifyMode(const char *value, uint8_t current)
{
    if (!value || !*value) return current;
    // The longer word has to be tested first, since "VERIFY" is also a prefix of "VERIFY_STRICT"
    // and would turn mode 3 into 2.
    if (StartsWithWord(value, "VERIFY_STRICT")) return 3;
    if (StartsWithWord(value, "VERIFY")) return 2;
    return current;
}

int32_t Cert_ParseVerifyDepth(const char *value, int32_t current)
{
    if (!value || !*value) return current;
    // Parsing stops at the first character that is not part of a number: "5x" gives 5, and "abc"
    // gives 0 rather than the current depth.
    return (int32_t)strtol(value, nullptr, 10);
}

int Cert_Configure(const char *nameFile, const char *certFile, const char *keyFile,
                   const char *caPaths, const char *crlPaths)
{
    CertConfig *c = Cert_State();
    int rc = Cert_LoadTrustStores(nameFile, caPaths, crlPaths);
    if (rc) {
        // The detailed cause is reported first, then the step that failed; here 2 and then 6.
        Cert_ReportError(rc);
        Cert_ReportError(6);
        return 6;
    }
    char *path = nullptr;
    if (Cert_ResolvePath(&path, "SSL_CERT_FILE", certFile) == 1) {
        Cert_ReportError(6);
        return 6;
    }
    if (Cert_LoadOwnCertificate(path, &c->ownCert, &c->ownCertLength) != 0) {
        Cert_ReportError(6);
        return 6;
    }
    // Needs the certificate loaded just above, as the public key is taken from its DER and not
    // from a file of its own.
    if (Cert_ExtractPublicKey(c->ownCert, c->ownCertLength, &c->ownKey, &c->ownKeyLength) != 0) {
        Cert_ReportError(7);
        return 7;
    }
    // Cert_LoadOwnCertificate has freed the first path, so the stale pointer is cleared before
    // reuse.
    path = nullptr;
    rc = Cert_ResolvePath(&path, "SSL_PRIVATE_KEY_FILE", keyFile);
    if (rc) {
        Cert_ReportError(rc);
        Cert_ReportError(8);
        return 8;
    }
    if (Cert_LoadPrivateKey(path, &c->privateKey, &c->privateKeyLength) != 0) {
        Cert_ReportError(8);
        return 8;
    }
    // Passing the present values keeps them when a variable is unset. This is reached only once
    // both the certificate and the private key are loaded.
    c->verifyMode = Cert_ParseVerifyMode(EnvValue("SSL_CLIENT_VERIFICATION_MODE"), c->verifyMode);
    c->verifyDepth = Cert_ParseVerifyDepth(EnvValue("SSL_CLIENT_VERIFICATION_DEPTH"), c->verifyDepth);
    return 0;
}

// Collects the encoded lines between the BEGIN and END marks, decodes them, checks that the result
// is an RSA private key, and only then creates the output file. 10 means a wrong suffix, 11
// unusable input, and 1 bad arguments, memory or a failed write.
int Cert_ExportKeyFile(const char *pemFile, const char *outFile)
{
    // Writing a decoded private key is done only where the caller says:
    // never to a fixed name in whatever the current directory is.
    if (!pemFile || !outFile || !*outFile) return 1;
    if (!Cert_HasSuffix(pemFile, "pem")) return 10;
    FILE *in = fopen(pemFile, "r");
    if (!in) return 11;
    enum { KEY_MAX = 4096 };
    char line[1024];
    char *text = (char *)calloc(1, KEY_MAX * 2);
    unsigned char *der = (unsigned char *)malloc(KEY_MAX);
    size_t fill = 0;
    bool inBody = false, header = true;
    int rc = 0;
    if (!text || !der) rc = 1;
    while (rc == 0 && fgets(line, sizeof line, in)) {
        size_t n = strlen(line);
        while (n && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
        if (!inBody) {
            if (strncmp(line, "-----BEGIN", 10) == 0) inBody = true;
            continue;
        }
        if (strncmp(line, "-----END", 8) == 0) break;
        // Header fields end at the first blank line; a block without any
        // begins with the encoded bytes at once.
        if (header) {
            if (!n) {
                header = false;
                continue;
            }
            // The printable encoding has no colon, so such a line is a header field. The first
            // line without one ends the header and is itself kept as data.
            if (strchr(line, ':')) continue;
            header = false;
        }
        // At least one of the 8192 bytes stays unused: with 8128 filled, a 64-character line is
        // refused and a 63-character one fits.
        if (fill + n >= KEY_MAX * 2) {
            rc = 11;
            break;
        }
        memcpy(text + fill, line, n);
        fill += n;
    }
    fclose(in);
    size_t length = 0;
    if (rc == 0) {
        AlgObj *alg = nullptr;
        size_t tail = 0;
        rc = AlgObj_Create(&alg);
        if (rc == 0) rc = AlgObj_SetInfo(alg, AlgInfo_PrintableCoding, nullptr);
        if (rc == 0) rc = AlgObj_DecodeInit(alg);
        if (rc == 0) rc = AlgObj_DecodeUpdate(alg, der, &length, KEY_MAX, (const unsigned char *)text, fill);
        // The final step writes behind the bytes already decoded and gets only the room left; its
        // count is added to the total afterwards.
        if (rc == 0) rc = AlgObj_DecodeFinal(alg, der + length, &tail, KEY_MAX - length);
        length += tail;
        AlgObj_Destroy(&alg);
        if (rc || !length) rc = 11;
    }
    if (rc == 0) {
        KeyObj *key = nullptr;
        BerItem item = {der, length};
        // The key object serves only as a check, so bytes that do not parse as a private key never
        // reach the disk.
        if (KeyObj_Create(&key) != 0 || KeyObj_SetInfo(key, KeyInfo_RsaPrivateDer, &item) != 0)
            rc = 11;
        KeyObj_Destroy(&key);
    }
    if (rc == 0) {
        FILE *out = fopen(outFile, "wb");
        if (!out || fwrite(der, 1, length, out) != length) rc = 1;
        // Buffered bytes may be written only at close, so a failing fclose also counts as a failed
        // write.
        if (out && fclose(out) != 0) rc = 1;
    }
    if (text) {
        // Both buffers held key material and are zeroed before release, on failure as well as
        // success.
        memset(text, 0, KEY_MAX * 2);
        free(text);
    }
    if (der) {
        memset(der, 0, KEY_MAX);
        free(der);
    }
    return rc;
}

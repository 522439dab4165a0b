// Loading one certificate or CRL file into the certificate database: the
// armoured kind ("der") here; messages ("pem", "pkc") through the message
// readers.
#include "ssl/cert.h"

#include "crypto/algobj.h"
#include "crypto/alginfo.h"
#include "crypto/certdb.h"
#include "crypto/certobj.h"
#include "crypto/nameobj.h"
#include "crypto/youset.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Reads a certificate or CRL file into the certificate database and, for certificates, hands the
// caller an object holding one. Cert_LoadFile picks the route by suffix: "der" files are
// unarmoured, decoded and added here, while "pem" and "pkc" files go to Cert_ReadMessageFile,
// after which the own certificate is looked up in the database by the configured identity name.
// The routes share the database behind Cert_DbMethods and the error sink. The armoured route opens
// no database itself, so that must have happened before; the message route opens it through
// Cert_InitTrustedRoots.
static int Decode(unsigned char *out, size_t *outLength, size_t max, const char *text)
{
    AlgObj *alg = nullptr;
    size_t n = 0, tail = 0;
    int rc = AlgObj_Create(&alg);
    if (rc == 0) rc = AlgObj_SetInfo(alg, AlgInfo_PrintableCoding, nullptr);
    if (rc == 0) rc = AlgObj_DecodeInit(alg);
    if (rc == 0)
        rc = AlgObj_DecodeUpdate(alg, out, &n, max, (const unsigned char *)text, strlen(text));
    // The final step writes behind the n bytes already produced and gets only the room left, so
    // both steps together stay within max.
    if (rc == 0) rc = AlgObj_DecodeFinal(alg, out + n, &tail, max - n);
    AlgObj_Destroy(&alg);
    *outLength = n + tail;
    return rc;
}

// Fills *handle and stores the certificate under its issuer, serial number and subject. After a
// failure the object may still be in *handle; Cert_ReadArmoredFile destroys it there.
static int AddCertificate(CryptObject **handle, const unsigned char *der, size_t length)
{
    if (CertObj_Create(handle) != 0) return 1;
    BerItem item = {der, length};
    CertFields f;
    const unsigned char *issuer, *subject;
    size_t issuerLength, subjectLength;
    const Crypt_ErrorSink *sink = Cert_Sink();
    if (CertObj_SetDer(*handle, &item, sink) != 0 || CertObj_GetFields(&f, *handle, sink) != 0 ||
        NameObj_GetDer(&issuer, &issuerLength, f.issuer, sink) != 0 ||
        NameObj_GetDer(&subject, &subjectLength, f.subject, sink) != 0)
        return 23;
    // The database receives the encoding the object gives back, not the bytes that were passed in.
    BerItem stored;
    if (CertObj_GetDer(&stored, *handle, sink) != 0) return 23;
    if (CryptHost_DbAddCertificate(issuer, issuerLength, f.serial.data, f.serial.length, subject,
                                   subjectLength, stored.data, stored.length,
                                   Cert_DbMethods()->db) != 0)
        return 23;
    return 0;
}

// Unlike AddCertificate, this keeps the object to itself: it serves only to pick out the issuer
// and update time for the database and is destroyed on success and failure alike.
static int AddCrl(const unsigned char *der, size_t length)
{
    CryptObject *crl = nullptr;
    if (CrlObj_Create(&crl) != 0) return 1;
    BerItem item = {der, length};
    CrlFields f;
    const unsigned char *issuer;
    size_t issuerLength;
    BerItem stored;
    const Crypt_ErrorSink *sink = Cert_Sink();
    int rc = 0;
    if (CrlObj_SetDer(crl, &item, sink) != 0 || CrlObj_GetFields(&f, crl, sink) != 0 ||
        NameObj_GetDer(&issuer, &issuerLength, f.issuer, sink) != 0 ||
        CrlObj_GetDer(&stored, crl, sink) != 0 ||
        CryptHost_DbAddCrl(issuer, issuerLength, f.lastUpdate, stored.data, stored.length,
                           Cert_DbMethods()->db) != 0)
        rc = 27;
    CrlObj_Destroy(&crl);
    return rc;
}

// On entry *cert must be null or a live object, because the failure path at the end destroys
// whatever it finds there. Cert_LoadFile sets it to null first. For a CRL, cert may be null.
int Cert_ReadArmoredFile(const char *name, CryptObject **cert, int crl)
{
    const char *begin = crl ? "-----BEGIN CRL-----" : "-----BEGIN CERTIFICATE-----";
    const char *end = crl ? "-----END CRL-----" : "-----END CERTIFICATE-----";
    // A missing CRL file gives 27 and an empty one 22; for a certificate both give 20.
    int openFailure = crl ? 27 : 20, sizeFailure = crl ? 22 : 20;
    if (!name || !*name) return openFailure;
    if (!crl && !cert) return 1;
    // Without an open database there is nowhere to store the result, so the file is not even
    // opened.
    if (!Cert_DbMethods()->db) return crl ? 27 : 23;
    FILE *file = fopen(name, "r");
    if (!file) return openFailure;
    long size = -1;
    if (fseek(file, 0, SEEK_END) == 0) size = ftell(file);
    if (size <= 0 || fseek(file, 0, SEEK_SET) != 0) {
        fclose(file);
        return sizeFailure;
    }
    // With size + 2 bytes, fgets can take size + 1 characters at once, so even a file that is one
    // single line fits with its terminator.
    size_t room = (size_t)size + 2;
    unsigned char *decoded = (unsigned char *)malloc(room);
    char *line = (char *)malloc(room);
    char *text = (char *)malloc(room);
    int rc = 0;
    if (!decoded || !line || !text) {
        rc = 5;
    } else {
        size_t fill = 0;
        bool first = true, ended = false;
        text[0] = '\0';
        while (fgets(line, (int)room, file)) {
            size_t n = strlen(line);
            while (n && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
            if (first) {
                // The armour must begin on the very first line. Leaving the loop here keeps ended
                // false, which becomes the failure code below.
                if (strncmp(line, begin, strlen(begin)) != 0) break;
                first = false;
                continue;
            }
            // Only the start of the line is compared, so characters after the end mark do not
            // matter. Nothing behind it is read, so a file yields one object at most.
            if (strncmp(line, end, strlen(end)) == 0) {
                ended = true;
                break;
            }
            // Keeps a byte for the terminator. Stopping here also leaves ended false, so a cut
            // text is never decoded.
            if (fill + n >= room) break;
            // The lines are joined without their line ends, so Decode sees one unbroken string.
            memcpy(text + fill, line, n);
            fill += n;
            text[fill] = '\0';
        }
        size_t length = 0;
        // A missing end mark, a decoding error and an empty body all count as the same failure.
        if (!ended || Decode(decoded, &length, room, text) != 0 || !length) rc = crl ? 27 : 23;
        else if (crl) rc = AddCrl(decoded, length);
        else rc = AddCertificate(cert, decoded, length);
    }
    free(decoded);
    free(line);
    free(text);
    if (fclose(file) != 0 && rc == 0) rc = 1;
    // A caller that gets an error code never has an object left to free.
    if (rc && cert && *cert) CertObj_Destroy(cert);
    return rc;
}

// The own certificate out of the database: the first of the chain for the
// identity name, when the chain is valid or only its revocation unknown.
static int SelectOwnCertificate(CryptObject **cert)
{
    CertConfig *c = Cert_State();
    CryptObject *set = nullptr, *name = nullptr;
    // Stays a failure unless every step down to reading the fields succeeds.
    int rc = 23;
    size_t index = 0;
    uint32_t status = 0, detail = 0;
    BerItem identity = {c->identity, c->identityLength};
    if (Cert_MakeRootYouSet(&set) == 0 && set && NameObj_NewFromDer(&name, &identity, Cert_Sink()) == 0 &&
        YouSet_AddChainForName(&index, set, name, Cert_DbMethods(), Cert_Sink(), nullptr) == 0 &&
        YouSet_GetChainStatus(&status, &detail, set, index) == 0 &&
        (status == 1 || status == 4 || status == 5)) {
        const unsigned char *der;
        size_t length;
        CertFields f;
        if (YouSet_CertDerAt(&der, &length, set, index, 0, Cert_Sink()) == 0 &&
            CertObj_Create(cert) == 0) {
            // The set that der came from is kept until the new object has been filled, and
            // destroyed only below.
            BerItem item = {der, length};
            if (CertObj_SetDer(*cert, &item, Cert_Sink()) == 0 &&
                CertObj_GetFields(&f, *cert, Cert_Sink()) == 0)
                rc = 0;
            else
                CertObj_Destroy(cert);
        }
    }
    if (name) NameObj_Destroy(&name);
    if (set) YouSet_Destroy(&set);
    return rc;
}

// Returns 13 for a suffix other than the three known ones. The certificate handed out for "pem"
// and "pkc" is the one matching the identity, not necessarily one from this file.
int Cert_LoadFile(const char *name, CryptObject **cert, int crl)
{
    if (!name || !*name) return 1;
    if (!crl && !cert) return 1;
    if (cert) *cert = nullptr;
    int kind;
    if (Cert_HasSuffix(name, "pem")) kind = CERT_FILE_PEM;
    else if (Cert_HasSuffix(name, "pkc")) kind = CERT_FILE_PKC;
    else if (Cert_HasSuffix(name, "der")) kind = CERT_FILE_DER;
    else return 13;
    if (kind == CERT_FILE_DER) return Cert_ReadArmoredFile(name, cert, crl);

    FILE *file = fopen(name, kind == CERT_FILE_PEM ? "r" : "rb");
    int rc;
    // The identity is checked before the open result, so with both missing the answer is 19, not
    // 15. The roots must be ready before the message is read, since the reader builds its set from
    // them.
    if (!Cert_State()->identity) rc = 19;
    else if (!file) rc = 15;
    else if ((rc = Cert_InitTrustedRoots()) == 0) rc = Cert_ReadMessageFile(kind, file, crl);
    if (file) fclose(file);
    if (rc == 0 && !crl) rc = SelectOwnCertificate(cert);
    return rc;
}

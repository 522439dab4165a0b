// PKCS #7 messages: signed, enveloped and signed-and-enveloped data read
// along one BER template whose handlers digest, decrypt and pass on the
// content as it arrives, collect the certificates and CRLs the message
// carries and check its one signer.
#ifndef CORVEX_CRYPTO_PKCS7_H
#define CORVEX_CRYPTO_PKCS7_H

#include "crypto/algobj.h"
#include "crypto/ber.h"
#include "crypto/crypterr.h"
#include "crypto/cryptobj.h"
#include "crypto/cryptstream.h"
#include "crypto/pemmsg.h"

#include <stddef.h>
#include <stdint.h>

struct CryptHost_CertDbMethods;

// Content types, numbered by the last arc of 1.2.840.113549.1.7.
enum {
    PKCS_DATA = 1,
    PKCS_SIGNED = 2,
    PKCS_ENVELOPED = 3,
    PKCS_SIGNED_ENVELOPED = 4,
    PKCS_DIGESTED = 5,
};

// Result flags of PemMsg_ReadPkcs.
enum {
    PKCS_FLAG_ENVELOPED = 1,
    PKCS_FLAG_SIGNED = 2,
    PKCS_FLAG_NO_CONTENT = 4,
    PKCS_FLAG_DIGEST_OUT = 8, // stands alone
    PKCS_FLAG_CERTS_ONLY = 16, // stands alone
};

enum {
    PKCS_WORK_BUFFER = 1024,
    PKCS_WORK_AHEAD = 24, // decrypted output may run this far ahead of the input
    PKCS_DIGEST_MAX = 17,
};

// One SignerInfo as the signer check sees it; the items point into the
// decoder's window and last only for the call.
struct PkcsSigner {
    uint16_t version;
    BerItem issuer; // the Name's DER
    BerItem serial; // magnitude
    BerItem digestAlg;
    BerItem authAttrs; // the whole [0] element, {null, 0} when absent
    BerItem digestEncAlg;
    BerItem encryptedDigest;
    BerItem unauthAttrs;
};

// Replaces the built-in content consumer and signer check when given.
struct PkcsContentHandler {
    int (*piece)(void *object, const unsigned char *data, size_t length, void *reader);
    int (*signer)(void *object, const PkcsSigner *signer);
    void *object;
};

struct PkcsBuf {
    void *reader;
    int finished;
    unsigned char *buffer; // PKCS_WORK_BUFFER bytes
};

struct PkcsMsg {
    AlgObj *digest;
    KeyObj *dekKey;
    AlgObj *dek;
    CryptObject *certs; // unused: the lists are the store state's
    CryptObject *crls;
    uint32_t spare;
    CryptObject *meSet;
    size_t identity;
    CryptObject *youSet;
    CryptObject *coSet;
    const void *classTable;
    uint32_t contentType;
    uint32_t version;
    int contentAbsent;
    int digestToCaller;
    CryptObject *unauthAttrs;
    CryptObject *authAttrs;
    int ownAuthAttrs;
    // Decoding state.
    int recipientMatched;
    size_t signerCount;
    // The carried certificates and CRLs and their insertion into the
    // store, shared with the privacy-enhanced message reader.
    PemMsg store;
};

int PemMsg_InitPkcs(PkcsMsg *msg, CryptObject *youSet, CryptObject *coSet, CryptObject *meSet,
                    CryptObject *authAttrs, CryptObject *unauthAttrs);
void PemMsg_FreePkcs(PkcsMsg *msg);

int PemMsg_DecodePkcs(PkcsMsg *msg, const PkcsContentHandler *handler, CryptStream *output,
                      CryptStream *input, CryptStream *detached,
                      const CryptHost_CertDbMethods *db, const Crypt_ErrorSink *sink,
                      CancelArg cancel);

int PemMsg_ReadPkcs(CryptStream *output, size_t *identity, CryptObject *youSet,
                    CryptObject *coSet, uint32_t *version, uint32_t *flags,
                    uint32_t *contentAlg, uint32_t *digestAlg, CryptObject *authAttrs,
                    CryptObject *unauthAttrs, CryptStream *input, CryptStream *detached,
                    CryptObject *meSet, const CryptHost_CertDbMethods *db,
                    const Crypt_ErrorSink *sink, CancelArg cancel);

// Writes a signedData message: the body, read to its end, as the content
// in constructed pieces; certificates[0] is the signer's, all of them go
// into the message; with attributes the contentType and messageDigest
// attributes are signed instead of the content digest.
int PemMsg_WritePkcs(CryptStream *output, CryptStream *body, KeyObj *privateKey,
                     const BerItem *certificates, size_t certCount, uint32_t digestCode,
                     int withAttributes, const Crypt_ErrorSink *sink, CancelArg cancel);

// Writes an envelopedData message whose content key is encrypted for
// every entry of the recipients' you set; with a signer key a
// signedAndEnvelopedData message instead, signed as PemMsg_WritePkcs signs
// (its signature encrypted under the content key; attributes are refused
// with 258). contentAlg: ALG_DES_CBC or an ALG_RC2_CBC code; random gives
// the key, the IV and the padding of the key envelopes.
int PemMsg_WritePkcsEnveloped(CryptStream *output, CryptStream *body, CryptObject *recipients,
                              uint32_t contentAlg, CryptObject *random, KeyObj *signerKey,
                              const BerItem *certificates, size_t certCount, uint32_t digestCode,
                              int withAttributes, const Crypt_ErrorSink *sink, CancelArg cancel);

// The certificate and CRL objects a message read into its state.
size_t PkcsMsg_CertCount(const PkcsMsg *msg);
CryptObject *PkcsMsg_CertAt(const PkcsMsg *msg, size_t index);
size_t PkcsMsg_CrlCount(const PkcsMsg *msg);
CryptObject *PkcsMsg_CrlAt(const PkcsMsg *msg, size_t index);

// The content type number of an OBJECT IDENTIFIER's contents, 0 when it
// is none of the five.
uint32_t Pkcs_ContentTypeOf(const unsigned char *oid, size_t length);
// The value of the attribute of the given type (OBJECT IDENTIFIER
// contents) in the DER of a SET OF Attribute (tag [0] or SET): its one
// value element, whole. 298 when absent, 266 when malformed.
int Pkcs_FindAttribute(BerItem *value, const BerItem *attributes, const unsigned char *type,
                       size_t typeLength);

#endif

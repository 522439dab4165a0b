// Privacy-enhanced messages: the state of one message and the reader of
// the framing lines, the encapsulated header (MIC-ONLY, MIC-CLEAR,
// ENCRYPTED and CRL messages) and the body, with the check of the message
// integrity code and the insertion of the carried certificates and CRLs
// into the certificate store.
#ifndef CORVEX_CRYPTO_PEMMSG_H
#define CORVEX_CRYPTO_PEMMSG_H

#include "crypto/algobj.h"
#include "crypto/ber.h"
#include "crypto/cryptobj.h"
#include "crypto/crypterr.h"
#include "crypto/cryptstream.h"
#include "crypto/pemhdr.h"

#include <stddef.h>
#include <stdint.h>

struct CryptHost_CertDbMethods;

// Message kinds, as the framing step reports them.
enum PemMsgKind {
    PEM_KIND_MIC_ONLY = 1,
    PEM_KIND_MIC_CLEAR = 2,
    PEM_KIND_ENCRYPTED = 3,
    PEM_KIND_CRL = 4,
    PEM_KIND_CRL_RETRIEVAL = 5,
    PEM_KIND_CERTIFICATE_BLOCK = 6,
    PEM_KIND_CRL_BLOCK = 7,
};

// Process type bits.
enum {
    PEM_PROCESS_ENCRYPTED = 1,
    PEM_PROCESS_MIC = 2,
    PEM_PROCESS_CRL = 16,
    PEM_MESSAGE_VERSION = 4,
};

enum {
    PEM_MIC_MAX = 16,
    PEM_FIRST_LINE = 1001,
    PEM_BODY_BLOCK = 1000,
    PEM_DECRYPT_BUFFER = 1024,
    PEM_END_LINE_LENGTH = 38,
};

extern const char PemMsg_BeginLine[];  // "-----BEGIN PRIVACY-ENHANCED MESSAGE-----"
extern const char PemMsg_EndLine[];    // "-----END PRIVACY-ENHANCED MESSAGE-----"

struct PemMsg;

// Slot 0 signs the MIC (writing); slot 1 opens the received MIC: finds the
// originator's certificate by issuer name and serial number, selects its
// chain into the you set and leaves the digest it signed as the expected
// MIC.
struct PemMsgClass {
    int (*signMic)(unsigned char *out, size_t *outLength, size_t maximum, PemMsg *msg,
                   const unsigned char *digest, size_t digestLength, const Crypt_ErrorSink *sink,
                   CancelArg cancel);
    int (*openMic)(PemMsg *msg, const BerItem *issuerName, const BerItem *serial,
                   AlgObj *signatureAlg, const BerItem *encryptedMic, const Crypt_ErrorSink *sink,
                   CancelArg cancel);
};

// One message being read or written; lives on the caller's stack between
// PemMsg_Init and PemMsg_Free. The first thirteen words are shared with
// the PKCS message state.
struct PemMsg {
    AlgObj *digest;             // computes the MIC digest
    KeyObj *dekKey;             // ENCRYPTED: the data-encrypting key
    AlgObj *dekAlg;             // ENCRYPTED: DES-CBC or RC2-CBC with its IV
    CryptObject *certList;      // certificates the message carries, or null
    CryptObject *crlList;       // CRLs the message carries, or null
    uintptr_t spare;
    CryptObject *meSet;         // own identities, or null
    uintptr_t meIndex;          // the identity the message is addressed to
    CryptObject *youSet;
    CryptObject *coSet;         // or null
    const PemMsgClass *cls;
    uint32_t processType;
    uint32_t version;
    unsigned char expectedMic[PEM_MIC_MAX];
    size_t expectedMicLength;
    int recipientMatched;       // an own identity was found among the recipients
    const CryptHost_CertDbMethods *db;
};

extern const PemMsgClass PemMsg_DefaultClass;

void PemMsg_Init(PemMsg *msg);
void PemMsg_Free(PemMsg *msg);

// The tool layer: reads one message from lines (without line ends) of in.
// The DEK and digest come out as algorithm codes (algid.h).
int PemTool_ReadMessage(CryptStream *out, uintptr_t *meIndex, CryptObject *youSet,
                        CryptObject *coSet, int *kind, uint32_t *dekCode,
                        uint32_t *digestCode, CryptStream *in, CryptObject *meSet,
                        const CryptHost_CertDbMethods *db, const Crypt_ErrorSink *sink,
                        CancelArg cancel);
// The framing lines: the kind from the Proc-Type line, or of a plain
// certificate or CRL block on the first line.
int PemTool_ReadProcType(int *kind, CryptStream *in);

// The message layer after the framing step.
int PemMsg_Read(CryptStream *out, uintptr_t *meIndex, CryptObject *youSet, CryptObject *coSet,
                uint32_t *dekCode, uint32_t *digestCode, uint32_t version,
                uint32_t processType, CryptStream *header, CryptStream *body, CryptObject *meSet,
                const CryptHost_CertDbMethods *db, const Crypt_ErrorSink *sink, CancelArg cancel);
int PemMsg_ReadHeader(PemMsg *msg, PemHeaderLine *line, CryptStream *header,
                      const CryptHost_CertDbMethods *db, const Crypt_ErrorSink *sink,
                      CancelArg cancel);
int PemMsg_ReadMicHeader(PemMsg *msg, PemHeaderLine *line, const CryptHost_CertDbMethods *db,
                         const Crypt_ErrorSink *sink, CancelArg cancel);
int PemMsg_ReadCrlHeader(PemMsg *msg, PemHeaderLine *line, const CryptHost_CertDbMethods *db,
                         const Crypt_ErrorSink *sink, CancelArg cancel);

int PemMsg_AddCertificate(size_t *index, PemMsg *msg, const BerItem *der,
                          const Crypt_ErrorSink *sink);
int PemMsg_AddCrl(PemMsg *msg, const BerItem *der, const Crypt_ErrorSink *sink);
int PemMsg_SetDekFromList(PemMsg *msg, const char *text, const Crypt_ErrorSink *sink);
// 0 when the identity is one of the own ones and none was matched before
// (its index is kept), 298 otherwise.
int PemMsg_CheckRecipient(PemMsg *msg, const BerItem *issuerName, const BerItem *serial,
                          const Crypt_ErrorSink *sink);
int PemMsg_OpenDekEnvelope(PemMsg *msg, const char *algorithm, const BerItem *encryptedKey,
                           const Crypt_ErrorSink *sink, CancelArg cancel);
int PemMsg_OpenMic(PemMsg *msg, const BerItem *issuerName, const BerItem *serial,
                   AlgObj *signatureAlg, const BerItem *encryptedMic, const Crypt_ErrorSink *sink,
                   CancelArg cancel);
int PemMsg_DigestBody(PemMsg *msg, CryptStream *out, CryptStream *body,
                      const Crypt_ErrorSink *sink, CancelArg cancel);
int PemMsg_DecryptBody(PemMsg *msg, CryptStream *out, CryptStream *body,
                       const Crypt_ErrorSink *sink, CancelArg cancel);

// Inserts the carried certificates and CRLs that check out; failures of
// single items are warnings.
int PemMsg_InsertIntoStore(PemMsg *msg, const CryptHost_CertDbMethods *db,
                           const Crypt_ErrorSink *sink, CancelArg cancel);

// The line source of the tool layer: lines of the lower stream up to the
// end line, then 280.
struct PemTextSource {
    CryptStream base;
    CryptStream *lower;
    int ended;
};
void PemTool_InitTextSource(PemTextSource *source, CryptStream *lower);

#endif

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
struct CertRequestParams;
struct CertRequestResult;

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
    PEM_SIGNED_MIC_MAX = 512,   // an RSA signature of the largest key
    PEM_DEK_MAX = 16,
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
    // Writing: the key slot 0 signs with instead of the me set's (a new
    // request's key), and what a conversion keeps of the message it read.
    KeyObj *signingKey;
    unsigned char *keptId;      // issuer name, then serial number
    size_t keptIssuerLength;
    size_t keptSerialLength;
    unsigned char keptMic[PEM_SIGNED_MIC_MAX];
    size_t keptMicLength;
};

extern const PemMsgClass PemMsg_DefaultClass;
// Slot 0 signs with the message's signing key or the chosen own identity.
extern const PemMsgClass PemMsg_WriterClass;
// Slot 0 hands back the kept MIC; slot 1 keeps the originator and the MIC
// instead of checking it.
extern const PemMsgClass PemMsg_ConvertClass;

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

// Writing. The output stream takes lines without their line ends; the
// body source gives blocks through its read block and is read twice (its
// reset starts it again). A MIC-CLEAR body is text in lines ended by CR LF.
enum { PEM_ORIGINATOR_CERTIFICATE = 0, PEM_ORIGINATOR_ID = 1 };
struct PemWriteParams {
    int kind;                 // PEM_KIND_MIC_ONLY, PEM_KIND_MIC_CLEAR or PEM_KIND_ENCRYPTED
    CryptObject *meSet;       // the originator's identity and its chain
    size_t meIndex;
    uint32_t digestCode;      // ALG_MD5 or ALG_MD2
    uint32_t dekCode;         // ENCRYPTED: ALG_DES_CBC or an ALG_RC2_CBC code
    int originatorForm;       // PEM_ORIGINATOR_*
    CryptObject *recipients;  // ENCRYPTED: a you set, each entry one recipient
    CryptObject *random;      // ENCRYPTED: the DEK, its IV and the key envelopes
};

int PemTool_WriteMessage(CryptStream *out, CryptStream *body, const PemWriteParams *params,
                         const Crypt_ErrorSink *sink, CancelArg cancel);
// The message layer: the header into lines of header, the body through
// bodyOut (the printable stream, or the clear-text stream for MIC-CLEAR).
int PemMsg_Write(PemMsg *msg, CryptStream *header, CryptStream *bodyOut, CryptStream *body,
                 const PemWriteParams *params, const Crypt_ErrorSink *sink, CancelArg cancel);
int PemMsg_WriteHeader(PemMsg *msg, PemHeaderLine *line, const BerItem *encryptedMic,
                       const PemWriteParams *params, const unsigned char *dek, size_t dekLength,
                       const Crypt_ErrorSink *sink, CancelArg cancel);
int PemMsg_WriteBody(PemMsg *msg, CryptStream *bodyOut, CryptStream *body, int encrypt,
                     const Crypt_ErrorSink *sink, CancelArg cancel);
// An ENCRYPTED message read from in (addressed to an identity of the me
// set) written again as MIC-ONLY or MIC-CLEAR with its own MIC.
int PemTool_ConvertMessage(CryptStream *out, int kind, CryptStream *in, CryptObject *youSet,
                           CryptObject *meSet, const CryptHost_CertDbMethods *db,
                           const Crypt_ErrorSink *sink, CancelArg cancel);
// A certificate request: a new key pair (CertReq_Generate), its private
// key stored through the database methods' key slot, and a MIC-ONLY
// message of the body whose originator is the new self-signed
// certificate, signed with the new key. The result is the caller's
// (CertRequest_Free).
int PemTool_WriteCertRequest(CryptStream *out, CryptStream *body, CertRequestResult *result,
                             const CertRequestParams *request, uint32_t digestCode,
                             CryptObject *random, const CryptHost_CertDbMethods *db,
                             const Crypt_ErrorSink *sink, CancelArg cancel);
// A CRL-retrieval request for the CRLs of the issuers (DER names).
int PemTool_WriteCrlRetrieval(CryptStream *out, const BerItem *issuers, size_t count);

// The line source of the tool layer: lines of the lower stream up to the
// end line, then 280.
struct PemTextSource {
    CryptStream base;
    CryptStream *lower;
    int ended;
};
void PemTool_InitTextSource(PemTextSource *source, CryptStream *lower);

#endif

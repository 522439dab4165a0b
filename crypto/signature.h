// Digest and signature handlers, and the toolkit's one-call digest and
// signature operations over them; BER over a toolkit stream.
#ifndef CORVEX_CRYPTO_SIGNATURE_H
#define CORVEX_CRYPTO_SIGNATURE_H

#include "crypto/algmethod.h"
#include "crypto/ber.h"
#include "crypto/cipherh.h"
#include "crypto/crypterr.h"
#include "crypto/cryptstream.h"

enum {
    SIG_DIGEST_MAX = 16,
    SIG_DIGEST_INFO_MAX = 64,      // the signature handler's DigestInfo buffer
    MESSAGE_DIGEST_INFO_MAX = 128, // the message-signature operations'
};

struct DigestHandler {
    AlgHandler base;
    MethodBinding binding;
};

struct SignatureHandler {
    AlgHandler base;
    DigestHandler digest;
    Pkcs1Handler publicKey;
    Pkcs1Handler privateKey;
    const void *digestBer; // the AlgInfoType of the digest's BER form
};

AlgHandler *DigestHandler_New(const void *type, AlgObj *obj);
// In the caller's storage (which then owns it) or in a new block.
AlgHandler *DigestHandler_Init(DigestHandler *storage, const void *type, const void *info);
AlgHandler *SignatureHandler_New(const void *type, AlgObj *obj);

// The DigestInfo of a DER AlgorithmIdentifier and a digest, into a buffer.
int DigestInfo_Encode(unsigned char *out, size_t *outLength, size_t maxOut, const BerItem *algId,
                      const unsigned char *digest, size_t digestLength);

int Crypt_VerifyAsnSignature(const BerItem *data, const BerBits *signature, const BerItem *algId,
                             KeyObj *publicKey, const Crypt_ErrorSink *sink, CancelArg cancel);
int Crypt_ComputeAsnSignature(AlgObj *obj, unsigned char *out, size_t *outLength, size_t maxOut,
                              const BerItem *data, KeyObj *privateKey, const Crypt_ErrorSink *sink,
                              CancelArg cancel);
// SEQUENCE { tbs, algId, BIT STRING signature } over finished DER, signed
// by privateKey with obj; a failure to encode is reported under context as
// replacement.
int Crypt_EncodeSignedDer(BerItem *out, AlgObj *obj, const BerItem *algId, const BerItem *tbs,
                          KeyObj *privateKey, const char *context, int replacement,
                          const Crypt_ErrorSink *sink, CancelArg cancel);
int Crypt_ComputeMessageSignature(AlgObj *obj, unsigned char *out, size_t *outLength,
                                  size_t maxOut, const unsigned char *digest, size_t digestLength,
                                  AlgObj *digestAlg, KeyObj *privateKey,
                                  const Crypt_ErrorSink *sink, CancelArg cancel);
int Crypt_VerifyMessageSignature(unsigned char *digest, size_t *digestLength, size_t maxDigest,
                                 AlgObj *obj, KeyObj *publicKey, const BerItem *signature,
                                 AlgObj *digestAlg, const Crypt_ErrorSink *sink, CancelArg cancel);
int Crypt_ComputeDigest(InfoTypeGetter type, unsigned char *out, size_t *outLength, size_t maxOut,
                        const unsigned char *data, size_t length, const Crypt_ErrorSink *sink,
                        CancelArg cancel);

int DigestObj_Create(AlgObj **out, int code);
int DigestObj_Update(AlgObj *obj, const unsigned char *data, size_t length,
                     const Crypt_ErrorSink *sink);
int DigestObj_Final(unsigned char *digest, size_t *length, AlgObj *obj,
                    const Crypt_ErrorSink *sink);
void DigestObj_Destroy(AlgObj **obj);

void StreamAdapter_Init(CryptStreamBridge *bridge, CryptStream *stream);
int Ber_EncodeToStream(CryptStream *stream, const BerEntry *tmpl, void **fields);
int Ber_DecodeFromStream(const BerEntry *tmpl, void **fields, CryptStream *stream);

#endif

// The cipher handlers: the plain one that hands every call to the bound
// method, the block-padding one of the CBC ciphers and the PKCS #1 block
// handler over raw RSA; and the toolkit's one-call encryption operations.
#ifndef CORVEX_CRYPTO_CIPHERH_H
#define CORVEX_CRYPTO_CIPHERH_H

#include "crypto/algmethod.h"
#include "crypto/crypterr.h"

#include <stdint.h>

struct CipherHandler {
    AlgHandler base;
    MethodBinding binding;
};

struct PadHandler {
    CipherHandler cipher;
    uint32_t count; // bytes fed to the current encryption, modulo 8
};

struct Pkcs1Padding;
struct Pkcs1Handler {
    CipherHandler cipher;
    MethodBlock block; // k bytes
    uint32_t count;
    uint32_t capacity;
    const Pkcs1Padding *padding;
};

enum { PKCS1_MIN_BLOCK = 12, PKCS1_OVERHEAD = 11 };

AlgHandler *CipherHandler_New(const void *type, AlgObj *obj);
AlgHandler *PadHandler_NewRc2(const void *type, AlgObj *obj);
AlgHandler *PadHandler_NewDes(const void *type, AlgObj *obj);
// In the caller's storage (which then owns it) or in a new block.
AlgHandler *Pkcs1Handler_NewPrivate(Pkcs1Handler *storage);
AlgHandler *Pkcs1Handler_NewPublic(Pkcs1Handler *storage);

// The failure of a decryption step (an algorithm-layer code): output that
// is no valid padding or PKCS #1 block, that is a wrong key or altered
// cipher text, is the data not decrypting (313) rather than the BER error
// the code maps to; anything else goes through Crypt_ErrorWhileMapped.
int Crypt_DecryptFailure(const char *context, int inner, int replacement,
                         const Crypt_ErrorSink *sink);
// The failure of an init with a key: a modulus past what the methods take
// is the key's fault (295) rather than an unsupported operation.
int Crypt_KeyInitFailure(const char *context, int inner, int replacement,
                         const Crypt_ErrorSink *sink);

int Crypt_EncryptData(AlgObj *obj, unsigned char *out, size_t *outLength, size_t maxOut,
                      const unsigned char *in, size_t inLength, AlgObj *random,
                      const Crypt_ErrorSink *sink, CancelArg cancel);
int Crypt_DecryptData(AlgObj *obj, unsigned char *out, size_t *outLength, size_t maxOut,
                      const unsigned char *in, size_t inLength, const Crypt_ErrorSink *sink,
                      CancelArg cancel);
int Crypt_EncryptWithKey(AlgObj *obj, KeyObj *key, unsigned char *out, size_t *outLength,
                         size_t maxOut, const unsigned char *in, size_t inLength, AlgObj *random,
                         const Crypt_ErrorSink *sink, CancelArg cancel);
int Crypt_DecryptWithKey(AlgObj *obj, KeyObj *key, unsigned char *out, size_t *outLength,
                         size_t maxOut, const unsigned char *in, size_t inLength,
                         const Crypt_ErrorSink *sink, CancelArg cancel);

#endif

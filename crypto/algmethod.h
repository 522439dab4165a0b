// Method rows, the choosers that list them and the binding of a row to a
// handler at every Init; method statuses become algorithm-layer codes here.
#ifndef CORVEX_CRYPTO_ALGMETHOD_H
#define CORVEX_CRYPTO_ALGMETHOD_H

#include "crypto/algobj.h"
#include "crypto/method.h"

#include <stddef.h>

// Rows for digests, generators and other work without a direction use 0 as well.
enum { METHOD_DECRYPT = 0, METHOD_ENCRYPT = 1 };

// One constant entry in a chooser. Since the table is untyped, the try function of the binding
// must cast it to the type the row was built with; nothing checks this at run time.
struct AlgMethod {
    const void *algorithm; // AlgInfoType record, compared by identity
    int direction;         // 1 encrypt, 0 everything else
    const void *keyForm;   // KeyInfoType record, or null
    const void *table;     // laid out by the kind of the handler
};

// contextSize runs first and init then receives a block of at least that size. Both must keep the
// parameters they share with the digest table, as one template calls them for either kind.
struct RandomMethodTable {
    int (*contextSize)(unsigned int *size, const void *info);
    int (*init)(void *context, const void *info, const Crypt_CancelCallback *cancel);
    int (*update)(void *context, const unsigned char *seed, unsigned int length,
                  const Crypt_CancelCallback *cancel);
    int (*generate)(void *context, unsigned char *out, unsigned int count,
                    const Crypt_CancelCallback *cancel);
};

// sizes must run before init: it tells how large the context and work blocks are and how many
// random bytes to supply.
struct GenerateMethodTable {
    int (*sizes)(unsigned int *contextSize, unsigned int *workSize, unsigned int *randomCount,
                 const void **resultType, const void *info);
    int (*init)(void *context, void *work, const void *info, const Crypt_CancelCallback *cancel);
    int (*generate)(void *context, void **result, const unsigned char *random,
                    const Crypt_CancelCallback *cancel);
};

// Phase 1 makes the party's own public value from random bytes; phase 2 combines the context with
// the peer's value. maxOut carries the room in the output buffer.
struct KeyAgreeMethodTable {
    int (*sizes)(unsigned int *contextSize, unsigned int *bufferSize, unsigned int *randomCount,
                 const void *ignored, const void *info);
    int (*init)(void *context, void *buffer, const void *ignored, const void *info);
    int (*phase1)(void *context, unsigned char *out, unsigned int *outLength, unsigned int maxOut,
                  const unsigned char *random, const Crypt_CancelCallback *cancel);
    int (*phase2)(void *context, unsigned char *out, unsigned int *outLength, unsigned int maxOut,
                  const unsigned char *peer, unsigned int peerLength,
                  const Crypt_CancelCallback *cancel);
    int (*outputLength)(void *context, unsigned int *outLength);
};

// The size must match the real allocation, since it sets how much is wiped. It is 0 after a failed
// resize, when the old contents have already been cleared.
struct MethodBlock {
    void *pointer;
    size_t size;
};

struct MethodBinding;
// Returns 0 once the context is ready, or an algorithm-layer code and not a raw method status. The
// key is null for a row without a key form.
typedef int (*MethodTryFn)(MethodBinding *binding, const void *key, const AlgMethod *row,
                           CancelArg cancel);

// The algorithm, info and tryFn must be filled in before AlgMethod_Bind, which reads them; Bind
// then writes the table, and the try function fits the context.
struct MethodBinding {
    const void *table; // null until an Init succeeds
    const void *algorithm;
    const void *info;
    MethodTryFn tryFn;
    MethodBlock context;
};

// The generation kind's binding.
struct GenerateBinding {
    // Must stay the first member, because GenerateBinding_Try casts a pointer to it back to the
    // whole structure.
    MethodBinding base;
    // Written by the table's sizes call on each try, together with randomCount.
    const void *resultType;
    MethodBlock work;
    // Holds randomCount bytes.
    MethodBlock random;
    unsigned int randomCount;
};

int AlgMethod_Bind(MethodBinding *binding, int direction, KeyObj *key, AlgChooser chooser,
                   CancelArg cancel);
// Contents survive only when the size is unchanged.
int MethodBinding_SizeBlock(MethodBlock *block, size_t size);
void MethodBinding_Release(MethodBinding *binding);
int CipherBinding_Try(MethodBinding *binding, const void *key, const AlgMethod *row,
                      CancelArg cancel);
int DigestBinding_Try(MethodBinding *binding, const void *key, const AlgMethod *row,
                      CancelArg cancel);
int RandomBinding_Try(MethodBinding *binding, const void *key, const AlgMethod *row,
                      CancelArg cancel);
int GenerateBinding_Try(MethodBinding *binding, const void *key, const AlgMethod *row,
                        CancelArg cancel);
int Crypt_MapMethodError(int status);

// The bound tables, typed.
inline const CipherMethodTable *Binding_Cipher(const MethodBinding *b)
{
    // The cast is right only for a binding whose tryFn is CipherBinding_Try. The result is null
    // until a bind has succeeded; the same holds for the two accessors below with their own kinds.
    return static_cast<const CipherMethodTable *>(b->table);
}
inline const DigestMethodTable *Binding_Digest(const MethodBinding *b)
{
    return static_cast<const DigestMethodTable *>(b->table);
}
inline const RandomMethodTable *Binding_Random(const MethodBinding *b)
{
    return static_cast<const RandomMethodTable *>(b->table);
}

// The 25 rows, in the order Chooser_SslAll lists them.
extern const AlgMethod Method_DesxCbcDecrypt, Method_DesxCbcEncrypt;
extern const AlgMethod Method_DesCbcDecrypt, Method_DesCbcEncrypt;
extern const AlgMethod Method_DesEde3CbcDecrypt, Method_DesEde3CbcEncrypt;
extern const AlgMethod Method_DhKeyAgree, Method_DhParamGen, Method_MacChecksum;
extern const AlgMethod Method_Md2Digest, Method_Md2Generator, Method_Md5Digest;
extern const AlgMethod Method_Md5Generator, Method_Md2AltDigest;
extern const AlgMethod Method_Rc2CbcDecrypt, Method_Rc2CbcEncrypt;
extern const AlgMethod Method_Rc4Decrypt, Method_Rc4Encrypt;
extern const AlgMethod Method_Rc4MacDecrypt, Method_Rc4MacEncrypt;
extern const AlgMethod Method_RsaPrivateDecrypt, Method_RsaPrivateEncrypt;
extern const AlgMethod Method_RsaPublicDecrypt, Method_RsaPublicEncrypt;
extern const AlgMethod Method_RsaKeyGen;

// The arrays are declared without a length, so whoever walks one must stop at its null entry.
extern const AlgMethod *const Chooser_SslAll[];
extern const AlgMethod *const Chooser_Md5[];
extern const AlgMethod *const Chooser_Rc4Encrypt[];
extern const AlgMethod *const Chooser_Rc4Decrypt[];
extern const AlgMethod *const Chooser_Md5Generator[];
extern const AlgMethod *const Chooser_SslRandom[];
extern const AlgMethod *const Chooser_Default[];

#endif

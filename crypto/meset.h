// The me set: the program's own identities, each with its chain, public
// key and matching private key.
#ifndef CORVEX_CRYPTO_MESET_H
#define CORVEX_CRYPTO_MESET_H

#include "crypto/youset.h"

// One identity. base has to stay the first member: SetEntry_Build is told the size of this record
// but not where the shared part lies.
struct MeSetEntryData {
    YouSetEntryData base;
    // At most the chain's certificate count plus one, which is also its starting value.
    uint32_t sendCount;
    // Set to 1 when a key pair is added.
    uint32_t flagA;
    uint32_t flagB;
    // Owned by the entry and destroyed with it.
    KeyObj *privateKey;
};

struct MeSetData {
    // List object holding the entries; a child of the set, so it goes when the set goes.
    CryptObject *entries;
    ChainRootList roots;
};

// Bytes in each of the two stack buffers of MeSet_AddKeyPair, one for the key as stored and one
// for its decrypted form.
enum { MESET_KEY_BUFFER = 713 };

int MeSet_Create(CryptObject **out);
void MeSet_Destroy(CryptObject **set);
int MeSet_AddRootKey(size_t *index, CryptObject *set, const unsigned char *name,
                     size_t nameLength, const unsigned char *key, size_t keyLength);
int MeSet_Count(size_t *count, CryptObject *set);
int MeSet_SelectByIssuerSerial(size_t *index, CryptObject *set, const BerItem *issuer,
                               const BerItem *serial, const Crypt_ErrorSink *sink);
// password may be null for a key stored in the clear. Without a store, or a getKey in it, the
// result is CRYPT_E_NOT_FOUND.
int MeSet_AddKeyPair(size_t *index, CryptObject *set, CryptObject *name,
                     const unsigned char *password, size_t passwordLength,
                     const CryptHost_CertDbMethods *store, const Crypt_ErrorSink *sink,
                     CancelArg cancel);
int MeSet_GetChainStatus(uint32_t *status, uint32_t *detail, CryptObject *set, size_t index);
int MeSet_IssuerSerialAt(CryptObject **issuer, const unsigned char **serial, size_t *length,
                         CryptObject *set, size_t index, size_t position,
                         const Crypt_ErrorSink *sink);
int MeSet_PublicKeyAt(uint32_t *algorithm, BerItem *key, CryptObject *set, size_t index,
                      const Crypt_ErrorSink *sink);
int MeSet_GetSendCount(uint32_t *count, CryptObject *set, size_t index);
// Values above the limit are lowered to it without an error.
int MeSet_SetSendCount(CryptObject *set, size_t index, uint32_t count);
int MeSet_GetFlagA(uint32_t *flag, CryptObject *set, size_t index);
int MeSet_SetFlagA(CryptObject *set, size_t index, uint32_t flag);
int MeSet_GetFlagB(uint32_t *flag, CryptObject *set, size_t index);
int MeSet_SetFlagB(CryptObject *set, size_t index, uint32_t flag);
// Lends the entry's key; don't destroy it.
int MeSet_PrivateKeyAt(KeyObj **key, CryptObject *set, size_t index);
// The certificates of an identity's chain, its own first.
int MeSet_CertCount(size_t *count, CryptObject *set, size_t index);
int MeSet_CertAt(CryptObject **cert, CryptObject *set, size_t index, size_t position);
int MeSet_RootCount(size_t *count, CryptObject *set);
int MeSet_MaxDepth(uint32_t *depth, CryptObject *set);
int MeSet_RootAt(const unsigned char **name, size_t *nameLength, const unsigned char **key,
                 size_t *keyLength, CryptObject *set, size_t index);

#endif

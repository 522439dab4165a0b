// The you set: the trusted roots and, per party looked at, an entry with
// that party's chain and public key. Its entries' layout is shared with
// the me set.
#ifndef CORVEX_CRYPTO_YOUSET_H
#define CORVEX_CRYPTO_YOUSET_H

#include "crypto/algid.h"
#include "crypto/ber.h"
#include "crypto/certdb.h"
#include "crypto/chain.h"
#include "crypto/cryptobj.h"
#include "crypto/crypterr.h"

#include <stddef.h>
#include <stdint.h>

struct YouSetEntryData {
    CryptObject *chain;
    CryptObject *name;
    unsigned char *encodedKey; // a block of the entry, made on first request
    size_t encodedKeyLength;
    KeyObj *key;
    const PublicKeyAlgRow *row;
};

struct YouSetData {
    CryptObject *entries;
    ChainRootList roots;
    uintptr_t extra1;
    uintptr_t extra2;
};

int YouSet_Create(CryptObject **out);
void YouSet_Destroy(CryptObject **set);
int YouSet_AddRootKey(size_t *index, CryptObject *set, const unsigned char *name,
                      size_t nameLength, const unsigned char *key, size_t keyLength);
int YouSet_Count(size_t *count, CryptObject *set);
int YouSet_AddChainForName(size_t *index, CryptObject *set, CryptObject *name,
                           const CryptHost_CertDbMethods *store, const Crypt_ErrorSink *sink,
                           CancelArg cancel);
int YouSet_AddChainForCert(size_t *index, CryptObject *set, CryptObject *cert, uint32_t flags,
                           const CryptHost_CertDbMethods *store, const Crypt_ErrorSink *sink,
                           CancelArg cancel);
int YouSet_AddChainForIssuerSerial(size_t *index, CryptObject *set, const BerItem *issuer,
                                   const BerItem *serial, const CryptHost_CertDbMethods *store,
                                   const Crypt_ErrorSink *sink, CancelArg cancel);
// A check, not an introduction: the certificate does not enter the store
// and the set keeps the entries it had.
int YouSet_CheckCertificate(uint32_t *certStatus, uint32_t *certDetail, uint32_t *chainStatus,
                            uint32_t *chainDetail, CryptObject *cert, uint32_t flags,
                            CryptObject *set, const CryptHost_CertDbMethods *store,
                            const Crypt_ErrorSink *sink, CancelArg cancel);
// Removes the entries from index on.
void YouSet_RemoveFrom(CryptObject *set, size_t index);
int CertObj_VerifySignature(CryptObject *cert, CryptObject *set, size_t index,
                            const Crypt_ErrorSink *sink, CancelArg cancel);
int YouSet_SetExtra(CryptObject *set, uintptr_t first, uintptr_t second);
int YouSet_GetExtra(uintptr_t *first, uintptr_t *second, CryptObject *set);

enum { CRL_E_NEXT_UPDATE_PAST = 768 };
// Drops the entries of expired certificates, enters the certificate to
// revoke (or none) with the current time, and re-signs the CRL with the
// me-set entry's private key; the CRL issuer's chain comes and goes in the
// you set.
int CrlObj_KeepCurrent(CryptObject *crl, CryptObject *revoke, uint32_t flags, uint32_t nextUpdate,
                       CryptObject *you, CryptObject *me, size_t meIndex,
                       const CryptHost_CertDbMethods *store, const Crypt_ErrorSink *sink,
                       CancelArg cancel);

int YouSet_GetChainStatus(uint32_t *status, uint32_t *detail, CryptObject *set, size_t index);
int YouSet_CertCount(size_t *count, CryptObject *set, size_t index);
int YouSet_CertAt(CryptObject **cert, CryptObject *set, size_t index, size_t position);
int YouSet_CertDerAt(const unsigned char **der, size_t *length, CryptObject *set, size_t index,
                     size_t position, const Crypt_ErrorSink *sink);
int YouSet_GetEntryStatus(uint32_t *status, uint32_t *detail, CryptObject *set, size_t index,
                          size_t position);
int YouSet_IssuerSerialAt(CryptObject **issuer, const unsigned char **serial, size_t *length,
                          CryptObject *set, size_t index, size_t position,
                          const Crypt_ErrorSink *sink);
int YouSet_PublicKeyAt(uint32_t *algorithm, BerItem *key, CryptObject *set, size_t index,
                       const Crypt_ErrorSink *sink);
int YouSet_MaxDepth(uint32_t *depth, CryptObject *set);
int YouSet_RootAt(const unsigned char **name, size_t *nameLength, const unsigned char **key,
                  size_t *keyLength, CryptObject *set, size_t index);

// Shared with the me set: a new entry object of the family (its data
// begins with YouSetEntryData) for a name or for a certificate.
int SetEntry_Build(CryptObject **entry, const CryptFamily *family, size_t dataSize,
                   const BerItem *name, CryptObject *cert, uint32_t flags, ChainRootList *roots,
                   const CryptHost_CertDbMethods *store, const Crypt_ErrorSink *sink,
                   CancelArg cancel);
int SetEntry_PublicKey(uint32_t *algorithm, BerItem *key, CryptObject *entry,
                       YouSetEntryData *data, const Crypt_ErrorSink *sink);
void SetEntry_Cleanup(YouSetEntryData *data);

#endif

// Lists of certificate objects and of CRL objects, each entry with a word
// (the flags of where it came from).
#ifndef CORVEX_CRYPTO_CERTLIST_H
#define CORVEX_CRYPTO_CERTLIST_H

#include "crypto/ber.h"
#include "crypto/cryptobj.h"
#include "crypto/crypterr.h"

#include <stddef.h>
#include <stdint.h>

int CertList_Create(CryptObject **out);
void CertList_Destroy(CryptObject **list);
int CertList_Count(size_t *count, CryptObject *list);
int CertList_At(CryptObject **cert, uint32_t *word, CryptObject *list, size_t index);
int CertList_AddDer(size_t *index, CryptObject *list, const BerItem *der, uint32_t word,
                    const Crypt_ErrorSink *sink);
int CertList_RemoveAt(CryptObject *list, size_t index);

int CrlList_Create(CryptObject **out);
void CrlList_Destroy(CryptObject **list);
int CrlList_Count(size_t *count, CryptObject *list);
int CrlList_At(CryptObject **crl, uint32_t *word, CryptObject *list, size_t index);
int CrlList_AddDer(size_t *index, CryptObject *list, const BerItem *der, uint32_t word,
                   const Crypt_ErrorSink *sink);

#endif

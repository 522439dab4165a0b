// The certificate store interface of the toolkit and the program's one
// implementation of it: an in-memory database of certificates, CRLs and
// private keys, found through MD5 digests of names and keys.
#ifndef CORVEX_CRYPTO_CERTDB_H
#define CORVEX_CRYPTO_CERTDB_H

#include "crypto/cryptobj.h"

#include <stddef.h>
#include <stdint.h>

struct CryptCertDb;

// Each method returns 0 or a failure code. The add methods store the last
// item of the list (ignored when its flags hold ITEM_FLAG_STORED); the
// select methods append copies of what they find.
struct CryptHost_CertDbMethods {
    int (*addCertificate)(const unsigned char *issuer, size_t issuerLength,
                          const unsigned char *serial, size_t serialLength,
                          const unsigned char *subject, size_t subjectLength, CryptObject *items,
                          CryptCertDb *db);
    int (*addCrl)(const unsigned char *issuer, size_t issuerLength, uint32_t lastUpdate,
                  CryptObject *items, CryptCertDb *db);
    int (*addKey)(const unsigned char *publicKey, size_t publicKeyLength, const unsigned char *key,
                  size_t keyLength, CryptCertDb *db);
    int (*selectByIssuerSerial)(CryptObject *items, const unsigned char *issuer,
                                size_t issuerLength, const unsigned char *serial,
                                size_t serialLength, CryptCertDb *db);
    int (*selectBySubject)(CryptObject *items, const unsigned char *subject, size_t subjectLength,
                           CryptCertDb *db);
    int (*selectCrl)(CryptObject *items, const unsigned char *issuer, size_t issuerLength,
                     uint32_t time, CryptCertDb *db);
    int (*getKey)(unsigned char *key, size_t *keyLength, const unsigned char *publicKey,
                  size_t publicKeyLength, CryptCertDb *db);
    CryptCertDb *db;
    void *spare;
};

// Flags of stored items: ITEM_FLAG_VERIFIED, its signature need not be
// checked again; ITEM_FLAG_STORED, it is already in the store.
enum { ITEM_FLAG_VERIFIED = 1, ITEM_FLAG_STORED = 2 };

enum {
    CERTDB_KEY_SIZE = 16,
    CERTDB_CN_SIZE = 64,
    CERTDB_MAX_PRIVATE_KEY = 713,
    CERTDB_PRIVATE_KEY_ROOM = 716,
};

void CryptHost_InitCertDbMethods(CryptHost_CertDbMethods *table);
// The same table with an add-certificate method that stores nothing.
void CryptHost_InitCertDbMethods2(CryptHost_CertDbMethods *table);
void CryptHost_UseDbAddCert(CryptHost_CertDbMethods *table);
void CryptHost_UseDbAddCertReadOnly(CryptHost_CertDbMethods *table);

int CryptHost_NewCertDb(CryptCertDb **db, int (*setup)(CryptCertDb *db, void *arg), void *arg);
void CryptHost_FreeCertDb(CryptCertDb **db);

// The store vouches for no signature: whatever it hands out comes with
// flags 0, so chain building checks every certificate and CRL it takes
// from here under the key of the issuer it chose.
int CryptHost_DbAddCertificate(const unsigned char *issuer, size_t issuerLength,
                               const unsigned char *serial, size_t serialLength,
                               const unsigned char *subject, size_t subjectLength,
                               const unsigned char *der, size_t derLength, CryptCertDb *db);
int CryptHost_DbAddCrl(const unsigned char *issuer, size_t issuerLength, uint32_t lastUpdate,
                       const unsigned char *der, size_t derLength, CryptCertDb *db);
// *keys is a new block of count 16-byte keys; the caller frees it with
// CryptHost_Free.
int CryptHost_DbFindByCommonName(unsigned char **keys, size_t *count, const char *name,
                                 size_t nameLength, CryptCertDb *db);
int CryptHost_DbSubjectOfKey(CryptObject *name, const unsigned char *key, CryptCertDb *db);

// MD5 of a name's DER with the letters of its PrintableString values in
// capitals, so names that compare equal ignoring case share one digest.
int CryptHost_DbNameDigest(unsigned char *digest, const unsigned char *der, size_t length);

int CryptHost_DbMethodAddCert(const unsigned char *issuer, size_t issuerLength,
                              const unsigned char *serial, size_t serialLength,
                              const unsigned char *subject, size_t subjectLength,
                              CryptObject *items, CryptCertDb *db);
int CryptHost_DbMethodAddCertReadOnly(const unsigned char *issuer, size_t issuerLength,
                                      const unsigned char *serial, size_t serialLength,
                                      const unsigned char *subject, size_t subjectLength,
                                      CryptObject *items, CryptCertDb *db);
int CryptHost_DbMethodAddCrl(const unsigned char *issuer, size_t issuerLength, uint32_t lastUpdate,
                             CryptObject *items, CryptCertDb *db);
int CryptHost_DbMethodAddKey(const unsigned char *publicKey, size_t publicKeyLength,
                             const unsigned char *key, size_t keyLength, CryptCertDb *db);
int CryptHost_DbMethodByIssuerSerial(CryptObject *items, const unsigned char *issuer,
                                     size_t issuerLength, const unsigned char *serial,
                                     size_t serialLength, CryptCertDb *db);
int CryptHost_DbMethodBySubject(CryptObject *items, const unsigned char *subject,
                                size_t subjectLength, CryptCertDb *db);
int CryptHost_DbMethodSelectCrl(CryptObject *items, const unsigned char *issuer,
                                size_t issuerLength, uint32_t time, CryptCertDb *db);
int CryptHost_DbMethodGetKey(unsigned char *key, size_t *keyLength, const unsigned char *publicKey,
                             size_t publicKeyLength, CryptCertDb *db);

#endif

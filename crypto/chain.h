// Certificate chains: the chain object with its per-certificate statuses,
// the building of chains by name up to a trusted root through the
// certificate store, the revocation check, and the checks around them.
#ifndef CORVEX_CRYPTO_CHAIN_H
#define CORVEX_CRYPTO_CHAIN_H

#include "crypto/algid.h"
#include "crypto/ber.h"
#include "crypto/certdb.h"
#include "crypto/certobj.h"
#include "crypto/cryptobj.h"
#include "crypto/crypterr.h"

#include <stddef.h>
#include <stdint.h>

// The numbers rank the statuses from best to worst, and Chain_CompareStatus compares them as
// numbers, so a new value must be placed by its severity. Each status comes with a detail, a time
// whose meaning depends on the status.
enum CertStatus {
    // Detail: the certificate's notAfter.
    CERT_STATUS_VALID = 1,
    // Detail: notBefore, the time the certificate starts to be valid.
    CERT_STATUS_PENDING = 2,
    // Detail: the notAfter that has passed.
    CERT_STATUS_EXPIRED = 3,
    // The serial is not listed, but the CRL's nextUpdate has passed. Detail: the CRL's lastUpdate.
    CERT_STATUS_CRL_EXPIRED = 4,
    // No usable CRL was found. Detail: the certificate's notAfter.
    CERT_STATUS_REVOCATION_UNKNOWN = 5,
    // Detail: the revocation time from the CRL entry.
    CERT_STATUS_REVOKED = 6,
};

// Besides the store's ITEM_FLAG_VERIFIED and ITEM_FLAG_STORED: the
// certificate is only being checked and does not enter the store, so a
// certificate seen on the network never becomes an issuer.
enum { CHAIN_FLAG_CHECK_ONLY = 4 };

enum {
    // Default for ChainRootList.maxDepth. Counted from depth 0, it allows 8 certificates in a
    // chain; the root above them is not an entry and does not count.
    CHAIN_MAX_DEPTH = 8,
    // Work one validation may do, whatever the store holds.
    CHAIN_MAX_SIGNATURE_CHECKS = 128,
    // The 513th certificate is refused with CRYPT_E_NO_CHAIN.
    CHAIN_MAX_CERTS_TRIED = 512,
    // When the table is full, further failures are not noted and their names are simply searched
    // again.
    CHAIN_MAX_FAILED_NAMES = 64,
};

// One certificate of a chain. Both cert and crl are copies that belong to the chain; crl is null
// when the revocation status is unknown. The issuer name and serial are filled in by the first
// Chain_IssuerSerialAt for the entry.
struct ChainEntry {
    CryptObject *cert;
    uint32_t status;
    uint32_t detail;
    CryptObject *crl;
    CryptObject *issuerName;
    const unsigned char *serial;
    size_t serialLength;
};

// The status and detail here are those of the worst entry, kept up to date as entries are
// inserted, and count for nothing while count is 0.
struct ChainData {
    size_t count;
    uint32_t status;
    uint32_t detail;
    ChainEntry *entries;
};

// A trusted root is just a name and a key. It has no dates and no CRL, so a chain that ends at it
// takes no status from it.
struct ChainRoot {
    const unsigned char *name;
    size_t nameLength;
    const unsigned char *key; // SubjectPublicKeyInfo
    size_t keyLength;
};

// Key of a failed issuer search. Two searches are the same when both digests match; depth then
// tells whether the old failure covers the new search.
struct ChainFailedName {
    unsigned char name[CERTDB_KEY_SIZE];
    unsigned char excluded[CERTDB_KEY_SIZE];
    uint32_t depth;
};

// What one validation has spent, and the issuer names that gave no chain.
struct ChainSearch {
    unsigned signatureChecks;
    unsigned certsTried;
    unsigned exhausted; // a limit was reached and reported
    size_t failedCount;
    ChainFailedName failed[CHAIN_MAX_FAILED_NAMES];
};

// Called after each certificate is inserted, so it sees chains that grow from the root end, with
// the newest certificate at position 0. Any nonzero result rejects that chain.
typedef int (*ChainConstraintFn)(CryptObject *chain, void *arg, const Crypt_ErrorSink *sink);

// The trusted roots together with the rules for a validation. As search points at the counters of
// the running validation, one list serves one validation at a time.
struct ChainRootList {
    uint32_t maxDepth;
    size_t rootCount;
    ChainRoot *roots;
    ChainConstraintFn constraint;
    void *constraintArg;
    ChainSearch *search; // set while a validation runs
};

// Root lists kept by a set: the blocks belong to the owner object.
void ChainRoots_Init(ChainRootList *roots);
int ChainRoots_Add(size_t *index, ChainRootList *roots, const unsigned char *name,
                   size_t nameLength, const unsigned char *key, size_t keyLength,
                   CryptObject *owner);

int Chain_Create(CryptObject **out);
void Chain_Destroy(CryptObject **chain);
void Chain_Reset(CryptObject *chain);
int Chain_Count(size_t *count, CryptObject *chain);
int Chain_GetStatus(uint32_t *status, uint32_t *detail, CryptObject *chain);
int Chain_CertAt(CryptObject **cert, CryptObject *chain, size_t position);
int Chain_CrlAt(CryptObject **crl, CryptObject *chain, size_t position);
int Chain_EntryStatus(uint32_t *status, uint32_t *detail, CryptObject *chain, size_t position);
int Chain_IssuerSerialAt(CryptObject **issuer, const unsigned char **serial, size_t *serialLength,
                         CryptObject *chain, size_t position, const Crypt_ErrorSink *sink);
int Chain_InsertFront(CryptObject *chain, CryptObject *cert, uint32_t status, uint32_t detail,
                      CryptObject *crl, const Crypt_ErrorSink *sink);
// Adds in front of what dest already holds, so reset dest first to get an exact copy. The two must
// be different objects.
int Chain_Copy(CryptObject *dest, CryptObject *src, const Crypt_ErrorSink *sink);
int Chain_CompareStatus(uint32_t statusA, uint32_t detailA, uint32_t statusB, uint32_t detailB);
int Chain_Compare(int *result, CryptObject *a, CryptObject *b);

// Finds the key for an issuer name and fills chain with the certificates from that issuer up to
// below the root. A null key only asks whether such a chain exists.
int Chain_SelectIssuer(KeyObj *key, const PublicKeyAlgRow **row, CryptObject *chain,
                       uint32_t depth, const BerItem *name, uint32_t time, ChainRootList *roots,
                       const CertInner *excluded, const CryptHost_CertDbMethods *store,
                       const Crypt_ErrorSink *sink, CancelArg cancel);
// Adds the chain of the certificate's issuer and then the certificate itself, so chain should be
// empty on entry.
int Chain_AddCertificate(CryptObject *chain, uint32_t depth, CryptObject *cert, uint32_t flags,
                         uint32_t time, ChainRootList *roots,
                         const CryptHost_CertDbMethods *store, const Crypt_ErrorSink *sink,
                         CancelArg cancel);
// The index is a position in certs and is set only when a chain was found.
int Chain_SelectBest(size_t *index, CryptObject *chain, uint32_t depth, CryptObject *certs,
                     uint32_t time, ChainRootList *roots, const CryptHost_CertDbMethods *store,
                     const Crypt_ErrorSink *sink, CancelArg cancel);
// The issuerKey must be the key that checked the certificate, as the CRL has to be signed with it
// too. The CRL read from the store is left in crl.
int Chain_CheckRevocation(uint32_t *status, uint32_t *detail, const BerItem *issuer,
                          const BerItem *serial, KeyObj *issuerKey, uint32_t time,
                          CryptObject *crl, ChainRootList *roots,
                          const CryptHost_CertDbMethods *store, const Crypt_ErrorSink *sink,
                          CancelArg cancel);
int Chain_ExcludeSelf(CryptObject *certs, const CertInner *excluded, const Crypt_ErrorSink *sink);
// An expired or revoked certificate is a successful answer with that status; a certificate without
// a chain is an error.
int Chain_StatusOfCertificate(uint32_t *status, uint32_t *detail, CryptObject *cert, uint32_t time,
                              ChainRootList *roots, const CryptHost_CertDbMethods *store,
                              const Crypt_ErrorSink *sink, CancelArg cancel);
int Crl_VerifySignature(CryptObject *crl, uint32_t time, ChainRootList *roots,
                        const CryptHost_CertDbMethods *store, const Crypt_ErrorSink *sink,
                        CancelArg cancel);
int CertObj_IsSelfSigned(int *flag, CryptObject *cert, const Crypt_ErrorSink *sink,
                         CancelArg cancel);

int Name_EqualIgnoreCase(const BerItem *a, const BerItem *b, const Crypt_ErrorSink *sink);
int Crypt_ItemEqual(const BerItem *a, const BerItem *b);
int Crypt_EqualIgnoreCase(const unsigned char *a, const unsigned char *b, size_t length);

int Store_InsertCertificate(CryptObject *cert, uint32_t flags,
                            const CryptHost_CertDbMethods *store, const Crypt_ErrorSink *sink);
int Store_InsertCrl(CryptObject *crl, uint32_t flags, const CryptHost_CertDbMethods *store,
                    const Crypt_ErrorSink *sink);
int Store_SelectBySubject(CryptObject *certs, const BerItem *name,
                          const CryptHost_CertDbMethods *store, const Crypt_ErrorSink *sink);
int Store_SelectByIssuerSerial(CryptObject *cert, uint32_t *flags, const BerItem *issuer,
                               const unsigned char *serial, size_t serialLength,
                               const CryptHost_CertDbMethods *store, const Crypt_ErrorSink *sink);
int Store_SelectCrl(CryptObject *crl, uint32_t *flags, const BerItem *issuer, uint32_t time,
                    const CryptHost_CertDbMethods *store, const Crypt_ErrorSink *sink);
// Appends the store's certificates with the certificate's subject and issuer
// whose validity overlaps its own.
int Store_SelectOverlapping(CryptObject *certs, CryptObject *cert,
                            const CryptHost_CertDbMethods *store, const Crypt_ErrorSink *sink);
int Store_SelectCrlByName(CryptObject *crl, uint32_t *flags, CryptObject *issuer, uint32_t time,
                          const CryptHost_CertDbMethods *store, const Crypt_ErrorSink *sink);

#endif

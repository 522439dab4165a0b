// Certificates (X.509 versions 1 and 2) and certificate revocation lists:
// signed objects whose encoding is split into the signed part, the
// signature algorithm and the signature, whose inner part is decoded when
// first needed, and whose fields are read through name objects.
#ifndef CORVEX_CRYPTO_CERTOBJ_H
#define CORVEX_CRYPTO_CERTOBJ_H

#include "crypto/ber.h"
#include "crypto/cryptobj.h"
#include "crypto/crypterr.h"

#include <stddef.h>
#include <stdint.h>

struct SignedObjData {
    const unsigned char *der;
    size_t derLength;
    const unsigned char *inner;
    size_t innerLength;
    void *record;
    BerBits signature;
    uint32_t hasSignature;
    CryptObject *fields;
};

struct SignedObjClass {
    const CryptFamily *family;
    int (*innerSigAlg)(BerItem *algId, CryptObject *obj, const Crypt_ErrorSink *sink);
    int (*innerDecoder)(void **record, const BerItem *inner, CryptObject *obj,
                        const Crypt_ErrorSink *sink);
    const char *readContext;   // an invalid object
    int objectCode;
    const char *decodeContext; // everything else
    int encodingCode;
};

struct CertInner {
    uint16_t version;
    BerItem serial;
    BerItem signatureAlg;
    BerItem issuer;
    uint32_t notBefore;
    uint32_t notAfter;
    BerItem subject;
    BerItem publicKeyInfo;
};

struct CertFields {
    uint16_t version;
    BerItem serial;
    uint32_t signatureAlg; // 6 or 7
    CryptObject *issuer;   // name objects owned by the certificate
    uint32_t notBefore;
    uint32_t notAfter;
    CryptObject *subject;
    BerItem publicKeyInfo;
};

struct CrlInner {
    BerItem signatureAlg;
    BerItem issuer;
    uint32_t lastUpdate;
    uint32_t nextUpdate;
    BerItem revoked; // {null, 0} when absent
};

struct CrlEntry {
    const unsigned char *serial;
    size_t serialLength;
    uint32_t time;
};

struct CrlEntriesData {
    size_t count;
    CrlEntry *entries;
};

struct CrlFields {
    uint32_t signatureAlg;
    CryptObject *issuer;
    uint32_t lastUpdate;
    uint32_t nextUpdate;
    CryptObject *entries;
};

extern const BerEntry SignedObj_Template[];
extern const BerEntry Cert_Template[];
extern const BerEntry Crl_Template[];
extern const SignedObjClass CertClass;
extern const SignedObjClass CrlClass;

int SignedObj_New(CryptObject **out, const SignedObjClass *cls);
// The buffer comes from CryptHost_Alloc and passes to the object in every case.
int SignedObj_SetDer(CryptObject *obj, BerItem *der, const SignedObjClass *cls,
                     const Crypt_ErrorSink *sink);
int SignedObj_GetInner(BerItem *inner, CryptObject *obj, const SignedObjClass *cls,
                       const Crypt_ErrorSink *sink);
int SignedObj_GetRecord(void **record, CryptObject *obj, const SignedObjClass *cls,
                        const Crypt_ErrorSink *sink);
int SignedObj_GetDer(BerItem *der, CryptObject *obj, const SignedObjClass *cls,
                     const Crypt_ErrorSink *sink);
int SignedObj_GetSignature(const BerBits **signature, CryptObject *obj, const SignedObjClass *cls);
int SignedObj_FieldsSlot(CryptObject ***slot, CryptObject *obj, const SignedObjClass *cls);
void SignedObj_Destroy(CryptObject **obj);

int CertObj_Create(CryptObject **out);
void CertObj_Destroy(CryptObject **obj);
// Re-encodes as DER first (an explicit version 1 is dropped), so a
// certificate that is not DER is signed over other bytes and fails.
int CertObj_SetDer(CryptObject *obj, const BerItem *der, const Crypt_ErrorSink *sink);
int CertObj_SetDerNoRecode(CryptObject *obj, const BerItem *der, const Crypt_ErrorSink *sink);
int CertObj_GetDer(BerItem *der, CryptObject *obj, const Crypt_ErrorSink *sink);
int CertObj_GetInnerDer(BerItem *inner, CryptObject *obj, const Crypt_ErrorSink *sink);
int CertObj_GetInnerRecord(const CertInner **record, CryptObject *obj, const Crypt_ErrorSink *sink);
int CertObj_GetSignature(const BerBits **signature, CryptObject *obj, const Crypt_ErrorSink *sink);
int CertObj_GetFields(CertFields *fields, CryptObject *obj, const Crypt_ErrorSink *sink);

int CrlObj_Create(CryptObject **out);
void CrlObj_Destroy(CryptObject **obj);
int CrlObj_SetDer(CryptObject *obj, const BerItem *der, const Crypt_ErrorSink *sink);
int CrlObj_SetDerNoRecode(CryptObject *obj, const BerItem *der, const Crypt_ErrorSink *sink);
int CrlObj_GetDer(BerItem *der, CryptObject *obj, const Crypt_ErrorSink *sink);
int CrlObj_GetInnerDer(BerItem *inner, CryptObject *obj, const Crypt_ErrorSink *sink);
int CrlObj_GetInnerRecord(const CrlInner **record, CryptObject *obj, const Crypt_ErrorSink *sink);
int CrlObj_GetSignature(const BerBits **signature, CryptObject *obj, const Crypt_ErrorSink *sink);
int CrlObj_GetFields(CrlFields *fields, CryptObject *obj, const Crypt_ErrorSink *sink);
// The CRL's fields with the time as their last update.
int CrlObj_FieldsAtTime(CrlFields *fields, CryptObject *crl, uint32_t time,
                        const Crypt_ErrorSink *sink);
// 0 with the revocation time when the serial is listed, 298 when not.
int CrlObj_FindRevoked(uint32_t *time, CryptObject *obj, const unsigned char *serial,
                       size_t serialLength, const Crypt_ErrorSink *sink);

int CrlEntries_Count(size_t *count, CryptObject *entries);
int CrlEntries_Get(const unsigned char **serial, size_t *serialLength, uint32_t *time,
                   CryptObject *entries, size_t index);

int Fields_NewName(CryptObject **name, const BerItem *der, CryptObject *parent,
                   const Crypt_ErrorSink *sink);
int SigAlg_CodeFromDer(uint32_t *code, const BerItem *algId, const Crypt_ErrorSink *sink);

#endif

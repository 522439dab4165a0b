// Certificate requests: a new RSA key pair, the self-signed certificate
// that carries its public key, and the private key kept under a password.
#ifndef CORVEX_CRYPTO_CERTREQ_H
#define CORVEX_CRYPTO_CERTREQ_H

#include "crypto/algobj.h"
#include "crypto/ber.h"
#include "crypto/cryptobj.h"
#include "crypto/crypterr.h"

#include <stddef.h>
#include <stdint.h>

enum {
    CERTREQ_EXPONENT_F4 = 0, // 01 00 01
    CERTREQ_EXPONENT_3 = 1,
    CERTREQ_SERIAL_LENGTH = 8,
    CERTREQ_KEY_MAX = 713, // the store's private-key buffer
};

struct CertRequestParams {
    CryptObject *subject; // name object, also the issuer
    uint32_t notBefore;
    uint32_t notAfter;
    uint32_t modulusBits;
    int exponent; // CERTREQ_EXPONENT_*
    // ALG_MD2_WITH_RSA as requests are signed, or ALG_MD5_WITH_RSA for
    // readers that no longer check MD2.
    uint32_t signatureAlg;
    const unsigned char *password; // null: the key is kept in the clear
    size_t passwordLength;
};

// What a request made; every block comes from CryptHost_Alloc and belongs
// to the caller (CertRequest_Free).
struct CertRequestResult {
    BerItem certificate;
    BerItem privateKey; // PKCS #8, or its password-based encryption
    unsigned char md2[16]; // MD2 digest of the certificate
    KeyObj *publicKey;
    KeyObj *privateKeyObj;
};

// The signed self-signed certificate of the key pair.
int CertReq_EncodeSelfSigned(BerItem *certificate, CryptObject *subject, const BerItem *serial,
                             uint32_t notBefore, uint32_t notAfter, KeyObj *publicKey,
                             KeyObj *privateKey, uint32_t signatureAlg,
                             const Crypt_ErrorSink *sink, CancelArg cancel);
// random: the toolkit's seeded random object.
int CertReq_Generate(CertRequestResult *result, const CertRequestParams *params,
                     CryptObject *random, const Crypt_ErrorSink *sink, CancelArg cancel);
void CertRequest_Free(CertRequestResult *result);

// The private key of a stored request, opened with its password (null
// when it was stored in the clear) and checked against the certificate.
int CertReq_OpenPrivateKey(KeyObj *privateKey, const BerItem *stored,
                           const unsigned char *password, size_t passwordLength,
                           const BerItem *certificate, const Crypt_ErrorSink *sink,
                           CancelArg cancel);

#endif

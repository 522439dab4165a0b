/*
 * Builds a self-signed version 1 certificate around a fresh RSA key pair, which serves as the
 * certificate request, and later reopens the private key stored with it. Generation runs strictly
 * in order: key pair, random serial, signed certificate, MD2 digest of that certificate, then the
 * private key's DER, encrypted when a password is given. The encoder works on its own too, taking
 * the caller's keys, serial and validity. Opening a key reverses the last step and can also check
 * that the key matches a certificate. Errors from the algorithm layer are mostly mapped to CRYPT_E
 * codes before they are returned.
 */
#include "crypto/certreq.h"

#include "crypto/algid.h"
#include "crypto/alginfo.h"
#include "crypto/algmethod.h"
#include "crypto/certobj.h"
#include "crypto/crypthost.h"
#include "crypto/nameobj.h"
#include "crypto/pbedata.h"
#include "crypto/random.h"
#include "crypto/signature.h"

namespace {

// Slot numbers shared by the template below and the fields array in CertReq_EncodeSelfSigned,
// whose order must match exactly. Counting starts at 1 because template entries that carry no
// value, such as the SEQUENCE headers, use 0.
enum { T_SERIAL = 1, T_ALG, T_ISSUER, T_FROM, T_TO, T_SUBJECT, T_SPKI, T_COUNT };

// Closes the innermost open SEQUENCE: the first use ends the validity pair, the second the whole
// certificate body.
#define END {BER_END, nullptr, nullptr, 0}

// A version 1 TBSCertificate; the raw slots hold finished DER.
const BerEntry kTbs[] = {
    {0x30, nullptr, nullptr, 0},
    {0x02, nullptr, BerH_EncodeUnsigned, T_SERIAL},
    {BER_ANY, nullptr, nullptr, T_ALG},
    {BER_ANY, nullptr, nullptr, T_ISSUER},
    {0x30, nullptr, nullptr, 0},
    {0x17, nullptr, BerH_EncodeUtcTime, T_FROM},
    {0x17, nullptr, BerH_EncodeUtcTime, T_TO},
    END,
    {BER_ANY, nullptr, nullptr, T_SUBJECT},
    {BER_ANY, nullptr, nullptr, T_SPKI},
    END,
};

#undef END

// Wipes before freeing because some items hold a private key. The length must therefore be the
// full size of the block, and clearing the item afterwards keeps a stale pointer from being used.
void FreeItem(BerItem *item)
{
    CryptHost_WipeFree(const_cast<unsigned char *>(item->data), item->length);
    item->data = nullptr;
    item->length = 0;
}

// A copy of a key object's DER form, owned by the caller.
int CopyKeyDer(BerItem *out, KeyObj *key, InfoTypeGetter form)
{
    // Failures here are ALG_E codes or whatever KeyObj_GetInfo returned, so the caller has to map
    // them. The output is written only on success.
    void *value;
    int rc = KeyObj_GetInfo(&value, key, form);
    if (rc) return rc;
    const BerItem *der = static_cast<const BerItem *>(value);
    unsigned char *copy = static_cast<unsigned char *>(CryptHost_Alloc(der->length));
    if (!copy) return ALG_E_MEMORY;
    CryptHost_MemCopy(copy, der->data, der->length);
    out->data = copy;
    out->length = der->length;
    return 0;
}

} // namespace

// Signs with privateKey a body that holds publicKey. The two are not compared here, so the caller
// must pass a matching pair. The caller frees the certificate.
int CertReq_EncodeSelfSigned(BerItem *certificate, CryptObject *subject, const BerItem *serial,
                             uint32_t notBefore, uint32_t notAfter, KeyObj *publicKey,
                             KeyObj *privateKey, uint32_t signatureAlg,
                             const Crypt_ErrorSink *sink, CancelArg cancel)
{
    certificate->data = nullptr;
    certificate->length = 0;
    // Equal times are accepted; only an end before the start is refused.
    if (notAfter < notBefore) return CRYPT_E_VALIDITY;
    InfoTypeGetter sigType, digestType;
    if (SigAlg_TypesByCode(&sigType, &digestType, signatureAlg)) return CRYPT_E_SIG_UNKNOWN;
    BerItem name;
    int rc = NameObj_GetDer(&name.data, &name.length, subject, sink);
    if (rc) return rc;
    void *value;
    if ((rc = KeyObj_GetInfo(&value, publicKey, KeyInfo_RsaPublicDer)) != 0)
        return Crypt_ErrorWhileMapped("encoding self-signed certificate", rc, CRYPT_E_PUBLIC_KEY,
                                      sink);
    BerItem spki = *static_cast<const BerItem *>(value);
    AlgObj *alg = nullptr;
    if (AlgObj_Create(&alg)) return CRYPT_E_MEMORY;
    BerItem algId = {nullptr, 0}, tbs = {nullptr, 0};
    rc = AlgObj_SetInfo(alg, sigType, nullptr) ? CRYPT_E_MEMORY : 0;
    // The same identifier goes into the body and, through Crypt_EncodeSignedDer, into the outer
    // wrapper, so the two algorithm fields agree.
    if (rc == 0) rc = SigAlg_BerOfObject(&algId, alg, sink);
    if (rc == 0) {
        // The name appears twice, as issuer and as subject, which is what makes the certificate
        // self-issued. Slot 0 is unused.
        void *fields[T_COUNT] = {nullptr,  const_cast<BerItem *>(serial), &algId, &name,
                                 &notBefore, &notAfter, &name, &spki};
        int inner = Ber_EncodeAlloc(&tbs, kTbs, fields);
        if (inner)
            rc = Crypt_ErrorWhileMapped("encoding self-signed certificate", inner, CRYPT_E_DATA,
                                        sink);
    }
    if (rc == 0)
        rc = Crypt_EncodeSignedDer(certificate, alg, &algId, &tbs, privateKey,
                                   "encoding self-signed certificate", CRYPT_E_DATA, sink, cancel);
    // Reached on success and failure alike. The algorithm object must last until here because
    // signing uses it.
    FreeItem(&tbs);
    AlgObj_Destroy(&alg);
    return rc;
}

int CertReq_Generate(CertRequestResult *result, const CertRequestParams *params,
                     CryptObject *random, const Crypt_ErrorSink *sink, CancelArg cancel)
{
    // Clearing first means every early return leaves an empty result, and the cleanup path never
    // meets an uninitialised pointer.
    CryptHost_MemFill(result, 0, sizeof *result);
    static const char kContext[] = "generating PEM certificate request";
    if (params->notAfter < params->notBefore) return CRYPT_E_VALIDITY;
    AlgObj *randomAlg = nullptr;
    int rc = RandomObj_GetAlgObj(&randomAlg, random);
    if (rc) return rc;
    // An unseeded generator would give predictable keys, so this is refused before any object is
    // created.
    uint32_t seedNeeded = 0;
    if ((rc = RandomObj_SeedNeeded(random, &seedNeeded, sink)) != 0) return rc;
    if (seedNeeded) return CRYPT_E_RANDOM_UNSEEDED;

    AlgObj *gen = nullptr;
    if (AlgObj_Create(&gen) || KeyObj_Create(&result->publicKey) ||
        KeyObj_Create(&result->privateKeyObj)) {
        AlgObj_Destroy(&gen);
        CertRequest_Free(result);
        return CRYPT_E_MEMORY;
    }
    static const unsigned char kF4[] = {0x01, 0x00, 0x01}, kThree[] = {0x03};
    // The exponent defaults to 65537 (bytes 01 00 01); any setting other than CERTREQ_EXPONENT_3
    // keeps it.
    RsaKeyGenParams p = {params->modulusBits, {kF4, sizeof kF4}};
    if (params->exponent == CERTREQ_EXPONENT_3) p.exponent = BerItem{kThree, sizeof kThree};
    int inner = AlgObj_SetInfo(gen, AlgInfo_RsaKeyGen, &p);
    if (inner == 0) inner = AlgObj_GenerateInit(gen, Chooser_Default, cancel);
    // During setup these three codes are all reported as a bad modulus length, without going
    // through the error sink. Other failures are mapped to CRYPT_E_DATA.
    if (inner == ALG_E_MODULUS_LEN || inner == ALG_E_PARAMS || inner == ALG_E_INFO_SET) {
        rc = CRYPT_E_MODULUS_LEN;
    } else if (inner == 0) {
        inner = AlgObj_GenerateKeypair(gen, result->publicKey, result->privateKeyObj, randomAlg,
                                       cancel);
        if (inner == ALG_E_MODULUS_LEN) rc = CRYPT_E_MODULUS_LEN;
        else if (inner) rc = Crypt_ErrorWhileMapped(kContext, inner, CRYPT_E_DATA, sink);
    } else {
        rc = Crypt_ErrorWhileMapped(kContext, inner, CRYPT_E_DATA, sink);
    }
    AlgObj_Destroy(&gen);

    unsigned char serialBytes[CERTREQ_SERIAL_LENGTH];
    if (rc == 0) rc = RandomObj_Generate(random, serialBytes, sizeof serialBytes, sink);
    if (rc == 0) {
        // Clearing the top bit keeps the serial positive, and setting the next one keeps it
        // nonzero with no leading zero byte, so its length never varies. For example, 0x85 becomes
        // 0x45 and 0x00 becomes 0x40.
        serialBytes[0] = (unsigned char)((serialBytes[0] & 0x7f) | 0x40);
        BerItem serial = {serialBytes, sizeof serialBytes};
        rc = CertReq_EncodeSelfSigned(&result->certificate, params->subject, &serial,
                                      params->notBefore, params->notAfter, result->publicKey,
                                      result->privateKeyObj, params->signatureAlg, sink, cancel);
    }
    size_t md2Length = 0;
    // The digest covers the complete certificate, signature included, so it can only be taken
    // after signing.
    if (rc == 0)
        rc = Crypt_ComputeDigest(AlgInfo_Md2Digest, result->md2, &md2Length, sizeof result->md2,
                                 result->certificate.data, result->certificate.length, sink,
                                 cancel);
    BerItem plain = {nullptr, 0};
    if (rc == 0 && (inner = CopyKeyDer(&plain, result->privateKeyObj, KeyInfo_RsaPrivateDer)) != 0)
        rc = Crypt_ErrorWhileMapped(kContext, inner, CRYPT_E_PRIVATE_KEY, sink);
    if (rc == 0 && params->password) {
        // Encryption writes into a block of the maximum size, since the output length is known
        // only afterwards. The plain key is wiped below whether or not this succeeds.
        unsigned char *out = static_cast<unsigned char *>(CryptHost_Alloc(CERTREQ_KEY_MAX));
        size_t n = 0;
        if (!out) rc = CRYPT_E_MEMORY;
        else
            rc = PbeData_Encrypt(out, &n, CERTREQ_KEY_MAX, plain.data, plain.length,
                                 params->password, params->passwordLength, ALG_PBE_MD5_DES,
                                 random, sink, cancel);
        // The result's block is as long as the key it holds, so that
        // freeing it with that length wipes all of it.
        unsigned char *exact = rc == 0 ? static_cast<unsigned char *>(CryptHost_Alloc(n)) : nullptr;
        if (rc == 0 && !exact) rc = CRYPT_E_MEMORY;
        if (rc == 0) {
            CryptHost_MemCopy(exact, out, n);
            result->privateKey.data = exact;
            result->privateKey.length = n;
        }
        CryptHost_WipeFree(out, CERTREQ_KEY_MAX);
        FreeItem(&plain);
    } else if (rc == 0) {
        // Without a password the plain DER block itself moves to the result, so it must not be
        // freed here.
        result->privateKey = plain;
    }
    CryptHost_MemFill(serialBytes, 0, sizeof serialBytes);
    // A failure at any step releases everything built so far, so the caller never receives a
    // partial result.
    if (rc) CertRequest_Free(result);
    return rc;
}

void CertRequest_Free(CertRequestResult *result)
{
    FreeItem(&result->certificate);
    FreeItem(&result->privateKey);
    KeyObj_Destroy(&result->publicKey);
    KeyObj_Destroy(&result->privateKeyObj);
    CryptHost_MemFill(result->md2, 0, sizeof result->md2);
}

// A null password means the stored bytes are already plain DER, and a null certificate skips the
// match check. The key object is filled before that check, so the caller must not use it after a
// nonzero return.
int CertReq_OpenPrivateKey(KeyObj *privateKey, const BerItem *stored,
                           const unsigned char *password, size_t passwordLength,
                           const BerItem *certificate, const Crypt_ErrorSink *sink,
                           CancelArg cancel)
{
    unsigned char *plain = static_cast<unsigned char *>(CryptHost_Alloc(CERTREQ_KEY_MAX));
    if (!plain) return CRYPT_E_MEMORY;
    size_t n = 0;
    int rc = 0;
    // Starts as a view of the caller's bytes and is redirected to the decrypted buffer only when a
    // password is given.
    BerItem der = *stored;
    if (password) {
        rc = PbeData_Decrypt(plain, &n, CERTREQ_KEY_MAX, stored->data, stored->length, password,
                             passwordLength, sink, cancel);
        der = BerItem{plain, n};
    }
    if (rc == 0 && KeyObj_SetInfo(privateKey, KeyInfo_RsaPrivateDer, &der))
        rc = Crypt_ErrorWhile("decoding private key", CRYPT_E_PRIVATE_KEY, CRYPT_E_PRIVATE_KEY,
                              sink);
    if (rc == 0 && certificate) {
        // The key must belong to the certificate.
        KeyObj *publicKey = nullptr;
        CryptObject *cert = nullptr;
        CertFields f;
        if (KeyObj_Create(&publicKey) || CertObj_Create(&cert)) rc = CRYPT_E_MEMORY;
        if (rc == 0) rc = CertObj_SetDer(cert, certificate, sink);
        if (rc == 0) rc = CertObj_GetFields(&f, cert, sink);
        // The public key is taken from the certificate's decoded fields, so the certificate object
        // is kept until the pair has been compared.
        if (rc == 0) rc = PubKey_SetFromSpki(publicKey, nullptr, &f.publicKeyInfo, sink);
        if (rc == 0) rc = Rsa_CheckKeyPair(privateKey, publicKey, sink);
        CertObj_Destroy(&cert);
        KeyObj_Destroy(&publicKey);
    }
    // The whole buffer is wiped, not just the n bytes reported, so a failed decryption leaves no
    // key material behind either.
    CryptHost_WipeFree(plain, CERTREQ_KEY_MAX);
    return rc;
}

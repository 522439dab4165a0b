#include "crypto/algid.h"

#include "crypto/crypthost.h"
#include "crypto/random.h"
#include "crypto/rc2.h"

static const PublicKeyAlgRow kRsaRow = {ALG_RSA,
                                        KeyInfo_RsaPublicDer,
                                        KeyInfo_RsaPrivateDer,
                                        AlgInfo_RsaPublicEncrypt,
                                        AlgInfo_RsaPrivateDecrypt,
                                        Rsa_PublicKeyBits,
                                        Rsa_CheckKeyPair};
const PublicKeyAlgRow *const PublicKeyAlgTable[] = {&kRsaRow, nullptr};

static const SignatureAlgRow kMd2Rsa = {{ALG_MD2_WITH_RSA, AlgInfo_Md2WithRsa, AlgInfo_Md2WithRsaBer},
                                        AlgInfo_Md2Digest};
static const SignatureAlgRow kMd5Rsa = {{ALG_MD5_WITH_RSA, AlgInfo_Md5WithRsa, AlgInfo_Md5WithRsaBer},
                                        AlgInfo_Md5Digest};
const AlgTableRow *const SignatureAlgTable[] = {&kMd2Rsa.head, &kMd5Rsa.head, nullptr};

static const AlgTableRow kMd2 = {ALG_MD2, AlgInfo_Md2Digest, AlgInfo_Md2Ber};
static const AlgTableRow kMd5 = {ALG_MD5, AlgInfo_Md5Digest, AlgInfo_Md5Ber};
const AlgTableRow *const DigestAlgTable[] = {&kMd2, &kMd5, nullptr};

static const DataEncAlgRow kDes = {{ALG_DES_CBC, AlgInfo_DesCbcPad, nullptr}, DesCbc_Setup,
                                   DesCbc_CodeOf};
static const DataEncAlgRow kRc2 = {{ALG_RC2_CBC, AlgInfo_Rc2CbcPad, nullptr}, Rc2Cbc_Setup,
                                   Rc2Cbc_CodeOf};
const AlgTableRow *const DataEncAlgTable[] = {&kDes.head, &kRc2.head, nullptr};

static const PbeAlgRow kPbeMd2Des = {{ALG_PBE_MD2_DES, AlgInfo_PbeMd2Des, AlgInfo_PbeMd2DesBer},
                                     PbeDes_SetParams, AlgInfo_Md2Digest};
static const PbeAlgRow kPbeMd5Des = {{ALG_PBE_MD5_DES, AlgInfo_PbeMd5Des, AlgInfo_PbeMd5DesBer},
                                     PbeDes_SetParams, AlgInfo_Md5Digest};
static const PbeAlgRow kPbeMd2Rc2 = {{ALG_PBE_MD2_RC2, AlgInfo_PbeMd2Rc2, AlgInfo_PbeMd2Rc2Ber},
                                     PbeRc2_SetParams, AlgInfo_Md2Digest};
static const PbeAlgRow kPbeMd5Rc2 = {{ALG_PBE_MD5_RC2, AlgInfo_PbeMd5Rc2, AlgInfo_PbeMd5Rc2Ber},
                                     PbeRc2_SetParams, AlgInfo_Md5Digest};
const AlgTableRow *const PbeAlgTable[] = {&kPbeMd2Des.head, &kPbeMd5Des.head, &kPbeMd2Rc2.head,
                                          &kPbeMd5Rc2.head, nullptr};

int AlgTable_FindCode(size_t *index, uint32_t code, AlgTable table)
{
    for (size_t i = 0; table[i]; i++) {
        if (table[i]->code == code) {
            *index = i;
            return 0;
        }
    }
    return CRYPT_E_NOT_FOUND;
}

int AlgTable_FindObject(size_t *index, AlgObj *obj, AlgTable table, const Crypt_ErrorSink *sink)
{
    for (size_t i = 0; table[i]; i++) {
        void *value;
        int rc = AlgObj_GetInfo(&value, obj, table[i]->type);
        if (rc == 0) {
            *index = i;
            return 0;
        }
        if (rc != ALG_E_INFO_FORM)
            return Crypt_ErrorWhileMapped("getting algorithm info by object", rc,
                                          CRYPT_E_MEMORY_OBJ, sink);
    }
    return CRYPT_E_NOT_FOUND;
}

int AlgTable_SetFromBer(AlgObj *obj, const BerItem *der, AlgTable table,
                        const Crypt_ErrorSink *sink)
{
    for (size_t i = 0; table[i]; i++) {
        int rc = AlgObj_SetInfo(obj, table[i]->ber, der);
        if (rc == 0) return 0;
        if (rc != ALG_E_INFO_FORM)
            return Crypt_ErrorWhileMapped("decoding algorithm ID", rc, CRYPT_E_BER, sink);
    }
    return CRYPT_E_UNSUPPORTED;
}

int AlgTable_BerOfObject(BerItem *der, AlgObj *obj, AlgTable table, const Crypt_ErrorSink *sink)
{
    size_t i;
    int rc = AlgTable_FindObject(&i, obj, table, sink);
    if (rc) return rc;
    // Some tables have no BER forms.
    if (!table[i]->ber) return CRYPT_E_UNSUPPORTED;
    void *value;
    if ((rc = AlgObj_GetInfo(&value, obj, table[i]->ber)) != 0)
        return Crypt_ErrorWhileMapped("encoding BER algorithm ID", rc, CRYPT_E_MEMORY_OBJ, sink);
    *der = *static_cast<BerItem *>(value);
    return 0;
}

static int Replace(int rc, int from, int to)
{
    return rc == from ? to : rc;
}

int SigAlg_SetFromBer(AlgObj *obj, const BerItem *der, const Crypt_ErrorSink *sink)
{
    return Replace(AlgTable_SetFromBer(obj, der, SignatureAlgTable, sink), CRYPT_E_UNSUPPORTED,
                   CRYPT_E_SIG_UNKNOWN);
}

int SigAlg_CodeOfObject(uint32_t *code, AlgObj *obj, const Crypt_ErrorSink *sink)
{
    size_t i;
    int rc = AlgTable_FindObject(&i, obj, SignatureAlgTable, sink);
    if (rc == 0) *code = SignatureAlgTable[i]->code;
    return Replace(rc, CRYPT_E_NOT_FOUND, CRYPT_E_SIG_UNKNOWN);
}

int SigAlg_TypesByCode(InfoTypeGetter *signature, InfoTypeGetter *digest, uint32_t code)
{
    size_t i;
    if (AlgTable_FindCode(&i, code, SignatureAlgTable)) return CRYPT_E_SIG_UNKNOWN;
    const SignatureAlgRow *row = reinterpret_cast<const SignatureAlgRow *>(SignatureAlgTable[i]);
    *signature = row->head.type;
    *digest = row->digest;
    return 0;
}

int SigAlg_BerOfObject(BerItem *der, AlgObj *obj, const Crypt_ErrorSink *sink)
{
    return AlgTable_BerOfObject(der, obj, SignatureAlgTable, sink);
}

int DigestAlg_SetByCode(AlgObj *obj, uint32_t code)
{
    size_t i;
    if (AlgTable_FindCode(&i, code, DigestAlgTable)) return CRYPT_E_MD_UNKNOWN;
    return AlgObj_SetInfo(obj, DigestAlgTable[i]->type, nullptr) ? CRYPT_E_MEMORY : 0;
}

int DigestAlg_CodeOfObject(uint32_t *code, AlgObj *obj, const Crypt_ErrorSink *sink)
{
    size_t i;
    int rc = AlgTable_FindObject(&i, obj, DigestAlgTable, sink);
    if (rc == 0) *code = DigestAlgTable[i]->code;
    return Replace(rc, CRYPT_E_NOT_FOUND, CRYPT_E_MD_UNKNOWN);
}

int DigestAlg_BerTypeOfObject(InfoTypeGetter *ber, AlgObj *obj, const Crypt_ErrorSink *sink)
{
    size_t i;
    int rc = AlgTable_FindObject(&i, obj, DigestAlgTable, sink);
    if (rc == 0) *ber = DigestAlgTable[i]->ber;
    return Replace(rc, CRYPT_E_NOT_FOUND, CRYPT_E_MD_UNKNOWN);
}

int DigestAlg_BerOfObject(BerItem *der, AlgObj *obj, const Crypt_ErrorSink *sink)
{
    return Replace(AlgTable_BerOfObject(der, obj, DigestAlgTable, sink), CRYPT_E_NOT_FOUND,
                   CRYPT_E_MD_UNSUPPORTED);
}

int DataAlg_CodeOfObject(uint32_t *code, AlgObj *obj, const Crypt_ErrorSink *sink)
{
    size_t i;
    int rc = AlgTable_FindObject(&i, obj, DataEncAlgTable, sink);
    if (rc) return Replace(rc, CRYPT_E_NOT_FOUND, CRYPT_E_DEK_UNKNOWN);
    const DataEncAlgRow *row = reinterpret_cast<const DataEncAlgRow *>(DataEncAlgTable[i]);
    void *info;
    if ((rc = AlgObj_GetInfo(&info, obj, row->head.type)) != 0)
        return Crypt_ErrorWhileMapped("reading DEK algorithm ID", rc, CRYPT_E_DATA, sink);
    *code = row->codeOf(info);
    return 0;
}

int DataAlg_Setup(AlgObj *alg, KeyObj *key, uint32_t code, CryptObject *random,
                  const Crypt_ErrorSink *sink, CancelArg cancel)
{
    size_t i;
    if (AlgTable_FindCode(&i, code & 0xf, DataEncAlgTable)) return CRYPT_E_DEK_UNKNOWN;
    AlgObj *generator;
    int rc = RandomObj_GetAlgObj(&generator, random);
    if (rc) return rc;
    const DataEncAlgRow *row = reinterpret_cast<const DataEncAlgRow *>(DataEncAlgTable[i]);
    return row->setup(alg, key, code, generator, sink, cancel);
}

static int SetupCbc(AlgObj *alg, KeyObj *key, AlgObj *random, CancelArg cancel, bool rc2,
                    uint32_t code)
{
    unsigned char iv[8], k[8];
    int rc = AlgObj_GenerateRandom(random, iv, 8, cancel);
    if (rc == 0) rc = AlgObj_GenerateRandom(random, k, 8, cancel);
    if (rc == 0) {
        if (rc2) {
            MethodRawKey raw = {k, 8};
            rc = KeyObj_SetInfo(key, KeyInfo_RawBytes, &raw);
            Rc2CbcParams p = {Rc2Cbc_BitsOfCode(code), iv};
            if (rc == 0) rc = AlgObj_SetInfo(alg, AlgInfo_Rc2CbcPad, &p);
        } else {
            rc = KeyObj_SetInfo(key, KeyInfo_DesKey8, k);
            if (rc == 0) rc = AlgObj_SetInfo(alg, AlgInfo_DesCbcPad, iv);
        }
    }
    CryptHost_MemFill(iv, 0, sizeof iv);
    CryptHost_MemFill(k, 0, sizeof k);
    return rc;
}

int DesCbc_Setup(AlgObj *alg, KeyObj *key, uint32_t code, AlgObj *random,
                 const Crypt_ErrorSink *sink, CancelArg cancel)
{
    int rc = SetupCbc(alg, key, random, cancel, false, code);
    return rc ? Crypt_ErrorWhileMapped("setting DES-CBC algorithm", rc, CRYPT_E_DATA, sink) : 0;
}

int Rc2Cbc_Setup(AlgObj *alg, KeyObj *key, uint32_t code, AlgObj *random,
                 const Crypt_ErrorSink *sink, CancelArg cancel)
{
    int rc = SetupCbc(alg, key, random, cancel, true, code);
    return rc ? Crypt_ErrorWhileMapped("setting RC2-CBC algorithm", rc, CRYPT_E_DATA, sink) : 0;
}

uint32_t DesCbc_CodeOf(const void *)
{
    return ALG_DES_CBC;
}

uint32_t Rc2Cbc_CodeOf(const void *info)
{
    uint32_t bits = static_cast<const Rc2CbcParams *>(info)->effectiveBits;
    return ALG_RC2_CBC + 16 * ((bits + 224) % 256);
}

uint32_t Rc2Cbc_BitsOfCode(uint32_t code)
{
    return (((code >> 4) & 0xff) + 32) % 256;
}

int PbeAlg_ByCode(InfoTypeGetter *digest, InfoTypeGetter *ber, uint32_t code)
{
    size_t i;
    if (AlgTable_FindCode(&i, code & 0xf, PbeAlgTable)) return CRYPT_E_PBE_UNKNOWN;
    const PbeAlgRow *row = reinterpret_cast<const PbeAlgRow *>(PbeAlgTable[i]);
    *digest = row->digest;
    *ber = row->head.ber;
    return 0;
}

int PbeAlg_Set(AlgObj *obj, uint32_t code, const unsigned char *salt, const Crypt_ErrorSink *sink)
{
    size_t i;
    if (AlgTable_FindCode(&i, code & 0xf, PbeAlgTable)) return CRYPT_E_PBE_UNKNOWN;
    const PbeAlgRow *row = reinterpret_cast<const PbeAlgRow *>(PbeAlgTable[i]);
    int rc = row->setParams(obj, row->head.type, code, salt);
    return rc ? Crypt_ErrorWhileMapped("setting PBE algorithm", rc, CRYPT_E_DATA, sink) : 0;
}

int PbeAlg_SetFromBer(AlgObj *obj, const BerItem *der, const Crypt_ErrorSink *sink)
{
    return Replace(AlgTable_SetFromBer(obj, der, PbeAlgTable, sink), CRYPT_E_UNSUPPORTED,
                   CRYPT_E_PBE_UNKNOWN);
}

int PbeDes_SetParams(AlgObj *alg, InfoTypeGetter type, uint32_t, const unsigned char *salt)
{
    PbeDesParams p = {salt, PBE_ITERATIONS};
    return AlgObj_SetInfo(alg, type, &p);
}

int PbeRc2_SetParams(AlgObj *alg, InfoTypeGetter type, uint32_t code, const unsigned char *salt)
{
    PbeRc2Params p = {Rc2Cbc_BitsOfCode(code), salt, PBE_ITERATIONS};
    return AlgObj_SetInfo(alg, type, &p);
}

int PubKey_SetFromSpki(KeyObj *key, const PublicKeyAlgRow **row, const BerItem *spki,
                       const Crypt_ErrorSink *sink)
{
    for (size_t i = 0; PublicKeyAlgTable[i]; i++) {
        int rc = KeyObj_SetInfo(key, PublicKeyAlgTable[i]->publicDer, spki);
        if (rc == 0) {
            if (row) *row = PublicKeyAlgTable[i];
            return 0;
        }
        if (rc != ALG_E_KEY_FORM)
            return Crypt_ErrorWhileMapped("setting public key", rc, CRYPT_E_BER, sink);
    }
    return CRYPT_E_UNSUPPORTED;
}

int PubKey_DecryptTypeFor(InfoTypeGetter *type, AlgObj *obj, const Crypt_ErrorSink *sink)
{
    for (size_t i = 0; PublicKeyAlgTable[i]; i++) {
        void *value;
        int rc = AlgObj_GetInfo(&value, obj, PublicKeyAlgTable[i]->encrypt);
        if (rc == 0) {
            *type = PublicKeyAlgTable[i]->decrypt;
            return 0;
        }
        if (rc != ALG_E_INFO_FORM)
            return Crypt_ErrorWhileMapped("reading public algorithm object", rc, CRYPT_E_DATA,
                                          sink);
    }
    return CRYPT_E_UNSUPPORTED;
}

int Rsa_PublicKeyBits(uint32_t **bits, KeyObj *key, const Crypt_ErrorSink *sink)
{
    void *value;
    *bits = nullptr;
    int rc = KeyObj_GetInfo(&value, key, KeyInfo_RsaPublicParts);
    if (rc) return Crypt_ErrorWhileMapped("getting public key info", rc, CRYPT_E_DATA, sink);
    *bits = static_cast<uint32_t *>(CryptHost_Alloc(sizeof(uint32_t)));
    if (!*bits) return CRYPT_E_MEMORY;
    **bits = Crypt_BitLength(&static_cast<RsaPublicParts *>(value)->modulus);
    return 0;
}

static bool SameInteger(const BerItem &a, const BerItem &b)
{
    return a.length == b.length && CryptHost_MemCompare(a.data, b.data, a.length) == 0;
}

int Rsa_CheckKeyPair(KeyObj *privateKey, KeyObj *publicKey, const Crypt_ErrorSink *sink)
{
    void *priv, *pub;
    int rc = KeyObj_GetInfo(&priv, privateKey, KeyInfo_RsaPrivateFull);
    if (rc) return Crypt_ErrorWhileMapped("getting private key info", rc, CRYPT_E_DATA, sink);
    if ((rc = KeyObj_GetInfo(&pub, publicKey, KeyInfo_RsaPublicParts)) != 0)
        return Crypt_ErrorWhileMapped("getting public key info", rc, CRYPT_E_DATA, sink);
    const RsaPrivateFull *f = static_cast<RsaPrivateFull *>(priv);
    const RsaPublicParts *p = static_cast<RsaPublicParts *>(pub);
    if (!SameInteger(f->modulus, p->modulus) || !SameInteger(f->publicExponent, p->exponent))
        return CRYPT_E_PRIVATE_KEY;
    return 0;
}

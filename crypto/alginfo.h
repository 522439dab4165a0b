// The algorithm and key info types: every algorithm and key form a caller
// can name, with the parameter records they take, their DER and text forms
// and the conversions between key forms.
#ifndef CORVEX_CRYPTO_ALGINFO_H
#define CORVEX_CRYPTO_ALGINFO_H

#include "crypto/algobj.h"
#include "crypto/ber.h"
#include "crypto/method.h"

#include <stdint.h>

// Parameter records (what AlgObj_SetInfo takes; the stored value has the
// same layout with the pointed-to bytes copied into the object).
// An IV is given as a pointer to its 8 bytes; RC2-CBC takes Rc2CbcParams,
// the MAC checksum MacChecksumParams and RC4 with MAC Rc4MacParams.
struct RsaKeyGenParams {
    uint32_t modulusBits;
    BerItem exponent; // big-endian, stored without leading zero bytes
};
struct DhParamGenParams {
    uint32_t primeBits;
    uint32_t subprimeBits;
};
struct DhKeyAgreeParams {
    BerItem prime;
    BerItem base;
    uint32_t exponentBits;
};
struct PbeRc2Params {
    uint32_t effectiveBits;
    const unsigned char *salt; // 8 bytes
    uint32_t iterations;
};
struct PbeDesParams {
    const unsigned char *salt; // 8 bytes
    uint32_t iterations;
};

// Key values. Integers are big-endian unsigned, stored without leading
// zero bytes. The raw-bytes form is a MethodRawKey; the DES forms are
// pointers to 8 or 24 bytes; the DER forms BerItems.
struct RsaPublicParts {
    BerItem modulus;
    BerItem exponent;
};
struct RsaCrtParts {
    BerItem modulus;
    BerItem prime1;
    BerItem prime2;
    BerItem exponent1;
    BerItem exponent2;
    BerItem coefficient;
};
// Also the layout of the internal component record.
struct RsaPrivateFull {
    BerItem modulus;
    BerItem publicExponent;
    BerItem privateExponent;
    BerItem prime1;
    BerItem prime2;
    BerItem exponent1;
    BerItem exponent2;
    BerItem coefficient;
};

// Algorithm info type records by family.
struct AlgInfoSigType {
    AlgInfoType base;
    InfoTypeGetter digest;
    InfoTypeGetter digestBer;
};
struct AlgInfoPbeType {
    AlgInfoType base;
    InfoTypeGetter digest;
};
struct AlgParamCoder;
struct AlgInfoBerType {
    AlgInfoType base;
    const unsigned char *oid;
    size_t oidLength;
    const AlgParamCoder *coder;
    InfoTypeGetter underlying;
};
struct AlgInfoTextType {
    AlgInfoType base;
    const char *name;
    const AlgParamCoder *coder;
    InfoTypeGetter underlying; // null for the two CBC names
};
// For a BER form the parameters are the DER element of the identifier's
// parameters (a BerItem); for a text form the text after the name (a
// NUL-terminated string), and the encoded text a tracked NUL-terminated
// block or null for none.
struct AlgParamCoder {
    int (*decodeSet)(const void *form, AlgObj *obj, const void *params);
    int (*getEncode)(const void *form, void **params, AlgObj *obj);
};

// Plain algorithm types.
int AlgInfo_PrintableCoding(const void **record);
int AlgInfo_Rc4Cipher(const void **record);
int AlgInfo_Rc4WithMac(const void **record);
int AlgInfo_DesCbc(const void **record);
int AlgInfo_DesEde3Cbc(const void **record);
int AlgInfo_DesxCbc(const void **record);
int AlgInfo_Rc2Cbc(const void **record);
int AlgInfo_DesCbcPad(const void **record);
int AlgInfo_Rc2CbcPad(const void **record);
int AlgInfo_RsaPublic(const void **record);
int AlgInfo_RsaPrivateCrt(const void **record);
int AlgInfo_RsaPublicEncrypt(const void **record);
int AlgInfo_RsaPrivateDecrypt(const void **record);
int AlgInfo_Md5Digest(const void **record);
int AlgInfo_Md2Digest(const void **record);
int AlgInfo_Md2AltDigest(const void **record);
int AlgInfo_MacChecksum(const void **record);
int AlgInfo_Md5Generator(const void **record);
int AlgInfo_Md2Generator(const void **record);
int AlgInfo_RsaKeyGen(const void **record);
int AlgInfo_DhParamGen(const void **record);
int AlgInfo_DhKeyAgree(const void **record);
int AlgInfo_Md5WithRsa(const void **record);
int AlgInfo_Md2WithRsa(const void **record);
int AlgInfo_PbeMd5Rc2(const void **record);
int AlgInfo_PbeMd2Rc2(const void **record);
int AlgInfo_PbeMd5Des(const void **record);
int AlgInfo_PbeMd2Des(const void **record);

// BER forms: set from a DER AlgorithmIdentifier (a BerItem), got as one.
int AlgInfo_Md5Ber(const void **record);
int AlgInfo_Md2Ber(const void **record);
int AlgInfo_Md5WithRsaBer(const void **record);
int AlgInfo_Md2WithRsaBer(const void **record);
int AlgInfo_RsaPublicBer(const void **record);
int AlgInfo_RsaPrivateBer(const void **record);
int AlgInfo_Rc2CbcBer(const void **record);
int AlgInfo_DesCbcBer(const void **record);
int AlgInfo_PbeMd5Rc2Ber(const void **record);
int AlgInfo_PbeMd2Rc2Ber(const void **record);
int AlgInfo_PbeMd5DesBer(const void **record);
int AlgInfo_PbeMd2DesBer(const void **record);

// Null-terminated lists of BER forms that readers try in turn.
extern const InfoTypeGetter BerAlgList_Digest[];
extern const InfoTypeGetter BerAlgList_Encryption[];
extern const InfoTypeGetter BerAlgList_RsaPublic[];
extern const InfoTypeGetter BerAlgList_RsaPrivate[];

// Text forms: set from a NUL-terminated text, got as one.
int PemAlg_RsaPrivate(const void **record);
int PemAlg_RsaPublic(const void **record);
int PemAlg_RsaMd5(const void **record);
int PemAlg_RsaMd2(const void **record);
int PemAlg_DesCbc(const void **record);
int PemAlg_Rc2Cbc(const void **record);
// The names a message reader tries, in order, for each header value.
extern const InfoTypeGetter PemAlgList_Dek[];
extern const InfoTypeGetter PemAlgList_MicDigest[];
extern const InfoTypeGetter PemAlgList_RsaPublic[];
extern const InfoTypeGetter PemAlgList_RsaPrivate[];
// Upper-case hexadecimal digits of the bytes (2 n characters, no NUL).
void Hex_FromBytes(char *out, const unsigned char *bytes, size_t n);
// Digits up to the end or a ",", blanks and tabs skipped; 524 for any
// other character.
int Hex_CountDigits(size_t *count, const char *text);
// Exactly 2 n digits (an odd count puts the first digit alone into the
// first byte), read as Hex_CountDigits does.
int Hex_ToBytes(unsigned char *bytes, size_t n, const char *text);

// Key info types.
int KeyInfo_RawBytes(const void **record);
int KeyInfo_DesKeyPlain(const void **record);
int KeyInfo_DesKey8(const void **record);
int KeyInfo_DesKey24(const void **record);
int KeyInfo_RsaPublicParts(const void **record);
int KeyInfo_RsaPrivateParts(const void **record);
int KeyInfo_RsaCrtParts(const void **record);
int KeyInfo_RsaPrivateFull(const void **record);
int KeyInfo_RsaPublicDer(const void **record);
int KeyInfo_RsaPrivateDer(const void **record);
// The eight RSA components as the key forms that carry them leave them
// (absent ones {null, 0}); it cannot be set or asked for from outside.
int KeyInfo_RsaComponents(const void **record);

// The record of a getter.
const void *InfoType_Of(InfoTypeGetter getter);
// A copy of the integer without its leading zero bytes, tracked by the
// holder; an all-zero or empty integer becomes {null, 0}.
int InfoHolder_CopyInteger(InfoHolder *holder, BerItem *out, const BerItem *in);
// Significant bits of a big-endian unsigned integer.
uint32_t Crypt_BitLength(const BerItem *integer);
// Sets the low bit of every byte so that it has an odd number of ones.
void Des_SetParity(unsigned char *key, size_t n);

// New-handler functions of the kinds whose code lives elsewhere.
AlgHandler *PrintableHandler_New(const void *type, AlgObj *obj);
AlgHandler *PbeHandler_New(const void *type, AlgObj *obj);

#endif

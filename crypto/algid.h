// Algorithm identifiers: the tables that connect the toolkit's algorithm
// codes, the algorithm info types and their DER AlgorithmIdentifiers, and
// the lookups over them. Every operation returns 0 or a toolkit code.
#ifndef CORVEX_CRYPTO_ALGID_H
#define CORVEX_CRYPTO_ALGID_H

#include "crypto/alginfo.h"
#include "crypto/cryptobj.h"
#include "crypto/crypterr.h"

#include <stddef.h>
#include <stdint.h>

// The codes shown fit in the low four bits, which leaves bits 4 to 11 free for the RC2 key size:
// 128 effective bits give (128 - 32) << 4 | 2 = 0x602, and 40 bits give 0x82. An RC2 code must
// therefore be split before it is compared with ALG_RC2_CBC.
enum AlgCode {
    ALG_DES_CBC = 1,
    ALG_RC2_CBC = 2, // bits 4 to 11: (effective key bits - 32) mod 256
    ALG_RSA = 3,
    ALG_MD2 = 4,
    ALG_MD5 = 5,
    ALG_MD2_WITH_RSA = 6,
    ALG_MD5_WITH_RSA = 7,
    ALG_PBE_MD2_DES = 8,
    ALG_PBE_MD5_DES = 9,
    ALG_PBE_MD2_RC2 = 10,
    ALG_PBE_MD5_RC2 = 11,
};

// What every row begins with; ber is null where a table has none.
struct AlgTableRow {
    uint32_t code;
    InfoTypeGetter type;
    InfoTypeGetter ber;
};
// The signature, data encryption and PBE rows are reached through a pointer to their head. A user
// that has found the row casts back to the full type, which is valid only while head stays the
// first member.
typedef const AlgTableRow *const *AlgTable;

// This row has no AlgTableRow head: it needs separate getters for the public and private DER forms
// and for the two directions. PublicKeyAlgTable is thus not an AlgTable and cannot go to the
// AlgTable functions.
struct PublicKeyAlgRow {
    uint32_t code;
    InfoTypeGetter publicDer;
    InfoTypeGetter privateDer;
    InfoTypeGetter encrypt;
    InfoTypeGetter decrypt;
    // Rsa_PublicKeyBits has this signature; its result is a new block that the caller must free.
    int (*keyBits)(uint32_t **bits, KeyObj *key, const Crypt_ErrorSink *sink);
    int (*checkPair)(KeyObj *privateKey, KeyObj *publicKey, const Crypt_ErrorSink *sink);
};

struct SignatureAlgRow {
    AlgTableRow head;
    InfoTypeGetter digest;
};

struct DataEncAlgRow {
    AlgTableRow head;
    // Takes the whole code rather than a row index, because an RC2 code also carries the effective
    // key bits.
    int (*setup)(AlgObj *alg, KeyObj *key, uint32_t code, AlgObj *random,
                 const Crypt_ErrorSink *sink, CancelArg cancel);
    // The reverse of setup: works out the code from the stored parameters. RC2 needs them because
    // its code varies with the key size.
    uint32_t (*codeOf)(const void *info);
};

struct PbeAlgRow {
    AlgTableRow head;
    // The type is passed in, so one function can serve the PBE rows that differ only in digest.
    // The salt is 8 bytes, the length that the parameter records hold.
    int (*setParams)(AlgObj *alg, InfoTypeGetter type, uint32_t code, const unsigned char *salt);
    InfoTypeGetter digest;
};

extern const PublicKeyAlgRow *const PublicKeyAlgTable[];
extern const AlgTableRow *const SignatureAlgTable[];
extern const AlgTableRow *const DigestAlgTable[];
extern const AlgTableRow *const DataEncAlgTable[];
extern const AlgTableRow *const PbeAlgTable[];

int AlgTable_FindCode(size_t *index, uint32_t code, AlgTable table);
int AlgTable_FindObject(size_t *index, AlgObj *obj, AlgTable table, const Crypt_ErrorSink *sink);
int AlgTable_SetFromBer(AlgObj *obj, const BerItem *der, AlgTable table,
                        const Crypt_ErrorSink *sink);
// The encoding belongs to the algorithm object.
int AlgTable_BerOfObject(BerItem *der, AlgObj *obj, AlgTable table, const Crypt_ErrorSink *sink);

int SigAlg_SetFromBer(AlgObj *obj, const BerItem *der, const Crypt_ErrorSink *sink);
int SigAlg_CodeOfObject(uint32_t *code, AlgObj *obj, const Crypt_ErrorSink *sink);
int SigAlg_TypesByCode(InfoTypeGetter *signature, InfoTypeGetter *digest, uint32_t code);
int SigAlg_BerOfObject(BerItem *der, AlgObj *obj, const Crypt_ErrorSink *sink);

int DigestAlg_SetByCode(AlgObj *obj, uint32_t code);
int DigestAlg_CodeOfObject(uint32_t *code, AlgObj *obj, const Crypt_ErrorSink *sink);
int DigestAlg_BerTypeOfObject(InfoTypeGetter *ber, AlgObj *obj, const Crypt_ErrorSink *sink);
int DigestAlg_BerOfObject(BerItem *der, AlgObj *obj, const Crypt_ErrorSink *sink);

int DataAlg_CodeOfObject(uint32_t *code, AlgObj *obj, const Crypt_ErrorSink *sink);
// The random source arrives as a general CryptObject here, while the setup functions in the rows
// expect an AlgObj.
int DataAlg_Setup(AlgObj *alg, KeyObj *key, uint32_t code, CryptObject *random,
                  const Crypt_ErrorSink *sink, CancelArg cancel);
int DesCbc_Setup(AlgObj *alg, KeyObj *key, uint32_t code, AlgObj *random,
                 const Crypt_ErrorSink *sink, CancelArg cancel);
int Rc2Cbc_Setup(AlgObj *alg, KeyObj *key, uint32_t code, AlgObj *random,
                 const Crypt_ErrorSink *sink, CancelArg cancel);
uint32_t DesCbc_CodeOf(const void *info);
uint32_t Rc2Cbc_CodeOf(const void *info);
// The effective key bits an RC2 code carries.
uint32_t Rc2Cbc_BitsOfCode(uint32_t code);

// Iterations of the key derivation for what the toolkit encrypts.
enum { PBE_ITERATIONS = 2048 };

int PbeAlg_ByCode(InfoTypeGetter *digest, InfoTypeGetter *ber, uint32_t code);
int PbeAlg_Set(AlgObj *obj, uint32_t code, const unsigned char *salt, const Crypt_ErrorSink *sink);
int PbeAlg_SetFromBer(AlgObj *obj, const BerItem *der, const Crypt_ErrorSink *sink);
int PbeDes_SetParams(AlgObj *alg, InfoTypeGetter type, uint32_t code, const unsigned char *salt);
int PbeRc2_SetParams(AlgObj *alg, InfoTypeGetter type, uint32_t code, const unsigned char *salt);

int PubKey_SetFromSpki(KeyObj *key, const PublicKeyAlgRow **row, const BerItem *spki,
                       const Crypt_ErrorSink *sink);
int PubKey_DecryptTypeFor(InfoTypeGetter *type, AlgObj *obj, const Crypt_ErrorSink *sink);
// *bits is a new block the caller frees with CryptHost_WipeFree.
int Rsa_PublicKeyBits(uint32_t **bits, KeyObj *key, const Crypt_ErrorSink *sink);
int Rsa_CheckKeyPair(KeyObj *privateKey, KeyObj *publicKey, const Crypt_ErrorSink *sink);

#endif

/*
 * Finds the method that can run an algorithm in a given direction and sets up its context.
 * AlgMethod_Bind walks a chooser, fetches the key in the form each matching row asks for and calls
 * the binding's try function. That function asks the row's table for its sizes, fits the memory
 * blocks to them and runs the table's init. The table is stored in the binding only when all this
 * succeeds, and method statuses are translated to algorithm-layer codes on the way. The rows and
 * the choosers that list them are defined at the end.
 */
#include "crypto/algmethod.h"

#include "crypto/alginfo.h"
#include "crypto/crypterr.h"
#include "crypto/crypthost.h"
#include "crypto/des.h"
#include "crypto/dh.h"
#include "crypto/md2.h"
#include "crypto/md5.h"
#include "crypto/random.h"
#include "crypto/rc2.h"
#include "crypto/rc4.h"
#include "crypto/rsa.h"

// Zero has no case of its own and would come out as ALG_E_DATA, like any unknown status, so
// success must be sorted out before the call, as Mapped does.
int Crypt_MapMethodError(int status)
{
    switch (status) {
    case METHOD_CANCELLED: return ALG_E_CANCELLED;
    case METHOD_DATA: return ALG_E_DATA;
    case METHOD_EVEN_EXPONENT: return ALG_E_EVEN_EXPONENT;
    case METHOD_EXPONENT_LENGTH: return ALG_E_EXPONENT_LEN;
    case METHOD_BAD_DATA: return ALG_E_INPUT;
    case METHOD_INPUT_LENGTH: return ALG_E_INPUT_LEN;
    case METHOD_MODULUS_LENGTH: return ALG_E_MODULUS_LEN;
    case METHOD_PARAMETER: return ALG_E_NOT_AVAILABLE;
    case METHOD_OUTPUT_ROOM: return ALG_E_OUTPUT_SMALL;
    case METHOD_NOT_KEYED: return ALG_E_METHOD_NOT_INIT;
    case METHOD_KEY_LENGTH: return ALG_E_KEY_LEN;
    case METHOD_KEY_TOO_LARGE: return ALG_E_KEY_TOO_BIG;
    case METHOD_BAD_PARAMETERS: return ALG_E_PARAMS;
    case METHOD_NO_MEMORY: return ALG_E_MEMORY;
    default: return ALG_E_DATA;
    }
}

// These failures end the search at once; any other error is taken as this row's refusal, and the
// next row gets its turn.
static bool Stops(int rc)
{
    return rc == ALG_E_MEMORY || rc == ALG_E_CANCELLED || rc == ALG_E_HARDWARE;
}

// Returns 0 at the first row that accepts. Otherwise the caller sees the error of the last
// matching row tried, or ALG_E_NO_METHOD when the chooser is null or no row matched.
int AlgMethod_Bind(MethodBinding *b, int direction, KeyObj *key, AlgChooser chooser,
                   CancelArg cancel)
{
    int result = ALG_E_NO_METHOD;
    if (!chooser) return result;
    for (const AlgMethod *const *p = chooser; *p; p++) {
        const AlgMethod *row = *p;
        // Records are compared by address, so an equal copy of an algorithm record would not
        // match.
        if (row->algorithm != b->algorithm || row->direction != direction) continue;
        void *keyValue = nullptr;
        if (row->keyForm) {
            // A row that needs a key but gets none fails with ALG_E_KEY_OBJ, which does not stop
            // the search: a later row without a key form can still be bound. The fetch may convert
            // the key and keep the new form in the key object.
            int rc = key ? KeyObj_FetchInfo(&keyValue, key, row->keyForm) : ALG_E_KEY_OBJ;
            if (rc) {
                if (Stops(rc)) return rc;
                result = rc;
                continue;
            }
        }
        int rc = b->tryFn(b, keyValue, row, cancel);
        if (rc == 0) {
            // Stored only now, so that a refused row never becomes the bound table.
            b->table = row->table;
            return 0;
        }
        if (Stops(rc)) return rc;
        result = rc;
    }
    return result;
}

// Gives the block the wanted size. A block that already fits is returned as it stands, with its
// old contents; a change of size loses them, so the method's init has to fill the block afresh.
int MethodBinding_SizeBlock(MethodBlock *block, size_t size)
{
    if (block->pointer && block->size == size) return 0;
    // Wiped first, because a reallocation that moves the block would leave the old contents behind
    // in freed memory.
    CryptHost_MemFill(block->pointer, 0, block->size);
    void *moved = CryptHost_Realloc(block->pointer, size);
    if (!moved) {
        // The old block stays allocated; it is freed with the handler.
        block->size = 0;
        return ALG_E_MEMORY;
    }
    block->pointer = moved;
    block->size = size;
    return 0;
}

// Releases only the context. The work and random blocks of a GenerateBinding are outside the
// MethodBinding and need their own release.
void MethodBinding_Release(MethodBinding *b)
{
    CryptHost_WipeFree(b->context.pointer, b->context.size);
    b->context.pointer = nullptr;
    b->context.size = 0;
}

static int Mapped(int status)
{
    return status ? Crypt_MapMethodError(status) : 0;
}

// The key is passed to contextSize as well as to init, so the context may depend on its length. A
// context left by a row that failed in init stays in the binding, and the next row resizes or
// reuses it.
int CipherBinding_Try(MethodBinding *b, const void *key, const AlgMethod *row, CancelArg cancel)
{
    const CipherMethodTable *t = static_cast<const CipherMethodTable *>(row->table);
    unsigned int size = 0;
    int rc = Mapped(t->contextSize(&size, key, b->info));
    if (rc) return rc;
    if ((rc = MethodBinding_SizeBlock(&b->context, size)) != 0) return rc;
    return Mapped(t->init(b->context.pointer, key, b->info, cancel));
}

// Methods that take no key: a context sized for the info, then set up.
template <typename Table>
static int KeylessBinding_Try(MethodBinding *b, const AlgMethod *row, CancelArg cancel)
{
    // The table type is a template argument because digest and random tables are unrelated types;
    // both must offer contextSize and init with these parameters.
    const Table *t = static_cast<const Table *>(row->table);
    unsigned int size = 0;
    int rc = Mapped(t->contextSize(&size, b->info));
    if (rc) return rc;
    if ((rc = MethodBinding_SizeBlock(&b->context, size)) != 0) return rc;
    return Mapped(t->init(b->context.pointer, b->info, cancel));
}

// The unnamed key parameter is there only to fit MethodTryFn.
int DigestBinding_Try(MethodBinding *b, const void *, const AlgMethod *row, CancelArg cancel)
{
    return KeylessBinding_Try<DigestMethodTable>(b, row, cancel);
}

int RandomBinding_Try(MethodBinding *b, const void *, const AlgMethod *row, CancelArg cancel)
{
    return KeylessBinding_Try<RandomMethodTable>(b, row, cancel);
}

// The cast back is valid only when the binding is the base of a GenerateBinding, so this function
// must not be set as the tryFn of a plain MethodBinding.
int GenerateBinding_Try(MethodBinding *base, const void *, const AlgMethod *row, CancelArg cancel)
{
    GenerateBinding *b = reinterpret_cast<GenerateBinding *>(base);
    const GenerateMethodTable *t = static_cast<const GenerateMethodTable *>(row->table);
    unsigned int contextSize = 0, workSize = 0;
    // One call reports the two block sizes, the number of random bytes and the type of the result;
    // all three blocks are then fitted before init runs.
    int rc = Mapped(t->sizes(&contextSize, &workSize, &b->randomCount, &b->resultType, base->info));
    if (rc) return rc;
    if ((rc = MethodBinding_SizeBlock(&base->context, contextSize)) != 0) return rc;
    if ((rc = MethodBinding_SizeBlock(&b->work, workSize)) != 0) return rc;
    if ((rc = MethodBinding_SizeBlock(&b->random, b->randomCount)) != 0) return rc;
    return Mapped(t->init(base->context.pointer, b->work.pointer, base->info, cancel));
}

// The records are reached through their getters when the program starts.
#define ROW(name, getter, dir, key, table)                                                        \
    const AlgMethod name = {InfoType_Of(getter), dir, InfoType_Of(key), &table}
// Rows made this way have direction 0 and no key form, so they match only a bind that asks for
// direction 0, and their try function gets a null key.
#define ROWN(name, getter, table) const AlgMethod name = {InfoType_Of(getter), 0, nullptr, &table}
ROW(Method_DesxCbcDecrypt, AlgInfo_DesxCbc, 0, KeyInfo_DesKey24, Desx_CbcDecryptMethods);
ROW(Method_DesxCbcEncrypt, AlgInfo_DesxCbc, 1, KeyInfo_DesKey24, Desx_CbcEncryptMethods);
ROW(Method_DesCbcDecrypt, AlgInfo_DesCbc, 0, KeyInfo_DesKeyPlain, Des_CbcDecryptMethods);
ROW(Method_DesCbcEncrypt, AlgInfo_DesCbc, 1, KeyInfo_DesKeyPlain, Des_CbcEncryptMethods);
ROW(Method_DesEde3CbcDecrypt, AlgInfo_DesEde3Cbc, 0, KeyInfo_DesKey24, DesEde3_CbcDecryptMethods);
ROW(Method_DesEde3CbcEncrypt, AlgInfo_DesEde3Cbc, 1, KeyInfo_DesKey24, DesEde3_CbcEncryptMethods);
ROWN(Method_DhKeyAgree, AlgInfo_DhKeyAgree, Dh_KeyAgreeMethods);
ROWN(Method_DhParamGen, AlgInfo_DhParamGen, Dh_ParamGenMethods);
ROWN(Method_MacChecksum, AlgInfo_MacChecksum, MacChecksum_Methods);
ROWN(Method_Md2Digest, AlgInfo_Md2Digest, Md2_Methods);
ROWN(Method_Md2Generator, AlgInfo_Md2Generator, Md2Generator_Methods);
ROWN(Method_Md5Digest, AlgInfo_Md5Digest, Md5_Methods);
ROWN(Method_Md5Generator, AlgInfo_Md5Generator, Md5Generator_Methods);
ROWN(Method_Md2AltDigest, AlgInfo_Md2AltDigest, Md2Alt_Methods);
ROW(Method_Rc2CbcDecrypt, AlgInfo_Rc2Cbc, 0, KeyInfo_RawBytes, Rc2_CbcDecryptMethods);
ROW(Method_Rc2CbcEncrypt, AlgInfo_Rc2Cbc, 1, KeyInfo_RawBytes, Rc2_CbcEncryptMethods);
// RC4 encrypts and decrypts by the same XOR with its key stream, so both rows share one table. The
// variant with a MAC needs a table for each direction.
ROW(Method_Rc4Decrypt, AlgInfo_Rc4Cipher, 0, KeyInfo_RawBytes, Rc4_Methods);
ROW(Method_Rc4Encrypt, AlgInfo_Rc4Cipher, 1, KeyInfo_RawBytes, Rc4_Methods);
ROW(Method_Rc4MacDecrypt, AlgInfo_Rc4WithMac, 0, KeyInfo_RawBytes, Rc4Mac_DecryptMethods);
ROW(Method_Rc4MacEncrypt, AlgInfo_Rc4WithMac, 1, KeyInfo_RawBytes, Rc4Mac_EncryptMethods);
// Both directions share the private-key table and need the key in CRT form; the public rows below
// do the same with the public parts.
ROW(Method_RsaPrivateDecrypt, AlgInfo_RsaPrivateCrt, 0, KeyInfo_RsaCrtParts, Rsa_PrivateMethods);
ROW(Method_RsaPrivateEncrypt, AlgInfo_RsaPrivateCrt, 1, KeyInfo_RsaCrtParts, Rsa_PrivateMethods);
ROW(Method_RsaPublicDecrypt, AlgInfo_RsaPublic, 0, KeyInfo_RsaPublicParts, Rsa_PublicMethods);
ROW(Method_RsaPublicEncrypt, AlgInfo_RsaPublic, 1, KeyInfo_RsaPublicParts, Rsa_PublicMethods);
ROWN(Method_RsaKeyGen, AlgInfo_RsaKeyGen, Rsa_KeyGenMethods);

// No two rows here pair the same algorithm getter with the same direction, so their order does not
// decide which one is bound.
const AlgMethod *const Chooser_SslAll[] = {
    &Method_DesxCbcDecrypt, &Method_DesxCbcEncrypt, &Method_DesCbcDecrypt,
    &Method_DesCbcEncrypt, &Method_DesEde3CbcDecrypt, &Method_DesEde3CbcEncrypt,
    &Method_DhKeyAgree, &Method_DhParamGen, &Method_MacChecksum,
    &Method_Md2Digest, &Method_Md2Generator, &Method_Md5Digest,
    &Method_Md5Generator, &Method_Md2AltDigest, &Method_Rc2CbcDecrypt,
    &Method_Rc2CbcEncrypt, &Method_Rc4Decrypt, &Method_Rc4Encrypt,
    &Method_Rc4MacDecrypt, &Method_Rc4MacEncrypt, &Method_RsaPrivateDecrypt,
    &Method_RsaPrivateEncrypt, &Method_RsaPublicDecrypt, &Method_RsaPublicEncrypt,
    &Method_RsaKeyGen, nullptr};
// With a one-row chooser a bind for any other algorithm or direction gives ALG_E_NO_METHOD.
const AlgMethod *const Chooser_Md5[] = {&Method_Md5Digest, nullptr};
const AlgMethod *const Chooser_Rc4Encrypt[] = {&Method_Rc4Encrypt, nullptr};
const AlgMethod *const Chooser_Rc4Decrypt[] = {&Method_Rc4Decrypt, nullptr};
const AlgMethod *const Chooser_Md5Generator[] = {&Method_Md5Generator, nullptr};
const AlgMethod *const Chooser_SslRandom[] = {&Method_Md5Generator, nullptr};
// Leaves out DESX, triple DES, RC4, Diffie-Hellman and the MAC checksum among others; binding one
// of those needs Chooser_SslAll or a chooser of its own.
const AlgMethod *const Chooser_Default[] = {
    &Method_RsaPublicEncrypt, &Method_RsaPublicDecrypt, &Method_RsaPrivateEncrypt,
    &Method_RsaPrivateDecrypt, &Method_Md2Digest, &Method_Md5Digest,
    &Method_DesCbcEncrypt, &Method_DesCbcDecrypt, &Method_Rc2CbcEncrypt,
    &Method_Rc2CbcDecrypt, &Method_Md5Generator, &Method_RsaKeyGen, nullptr};

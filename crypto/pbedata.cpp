/*
 * Wraps data under a password as a BER sequence of algorithm identifier and ciphertext, and opens
 * such a sequence again. Both directions set up an algorithm object, turn the password into a raw
 * key object and leave the ciphering to the shared key-based calls; PbeData_Template describes the
 * sequence to encoder and decoder alike. Encrypting draws a fresh salt first, so it needs a seeded
 * random object. Decrypting takes its algorithm settings from the identifier, so the caller adds
 * only the password.
 */
#include "crypto/pbedata.h"

#include "crypto/algid.h"
#include "crypto/cipherh.h"
#include "crypto/crypthost.h"
#include "crypto/method.h"
#include "crypto/random.h"

namespace {

// Keeps the element as a pointer into the encoding rather than a copy, so the encoding must
// outlive the item.
int DecodeWhole(const BerElement *el, void *field)
{
    BerItem *item = static_cast<BerItem *>(field);
    item->data = el->start;
    item->length = el->totalLength;
    return el->totalLength ? 0 : ALG_E_INPUT;
}

// The password as the raw key of a new key object.
int PasswordKey(KeyObj **key, const unsigned char *password, size_t length)
{
    if (KeyObj_Create(key)) return CRYPT_E_MEMORY;
    MethodRawKey raw = {password, (unsigned int)length};
    // On failure *key may already hold an object; both callers destroy it on their way out.
    return KeyObj_SetInfo(*key, KeyInfo_RawBytes, &raw);
}

} // namespace

// The last number is the index into the caller's fields array: 1 the algorithm identifier, 2 the
// ciphertext. Slot 0, the sequence itself, is null in both callers.
const BerEntry PbeData_Template[] = {
    {0x30, nullptr, nullptr, 0},
    {BER_ANY, DecodeWhole, BerH_EncodeRaw, 1},
    {0x04, BerH_DecodeOctets, BerH_EncodeOctets, 2},
    {BER_END, nullptr, nullptr, 0},
};

int PbeData_Salt(unsigned char *salt, CryptObject *random, const Crypt_ErrorSink *sink)
{
    int rc = RandomObj_Generate(random, salt, PBE_SALT_LENGTH, sink);
    if (rc == CRYPT_E_RANDOM_UNSEEDED || rc == CRYPT_E_RANDOM_OBJ) return rc;
    return rc ? Crypt_ErrorWhile("computing PBE salt", rc, CRYPT_E_PBE_UNSUPPORTED, sink) : 0;
}

int PbeData_Encrypt(unsigned char *out, size_t *outLength, size_t capacity,
                    const unsigned char *data, size_t dataLength, const unsigned char *password,
                    size_t passwordLength, uint32_t code, CryptObject *random,
                    const Crypt_ErrorSink *sink, CancelArg cancel)
{
    InfoTypeGetter digest, ber;
    int rc = PbeAlg_ByCode(&digest, &ber, code);
    if (rc) return rc;
    unsigned char salt[PBE_SALT_LENGTH];
    if (random == nullptr) return CRYPT_E_RANDOM_OBJ;
    if ((rc = PbeData_Salt(salt, random, sink)) != 0) return rc;
    AlgObj *alg = nullptr;
    KeyObj *key = nullptr;
    // The ciphertext goes to a block of its own since the identifier precedes it in out. The
    // capacity of out is enough: ciphertext that overflows temp could not fit in out with its
    // headers either.
    unsigned char *temp = nullptr;
    if (AlgObj_Create(&alg)) {
        rc = CRYPT_E_MEMORY;
    } else if ((rc = PbeAlg_Set(alg, code, salt, sink)) != 0 ||
               (rc = PasswordKey(&key, password, passwordLength)) != 0) {
        rc = Crypt_ErrorWhileMapped("encrypting password-protected data", rc,
                                    CRYPT_E_PBE_UNSUPPORTED, sink);
    } else if (!(temp = static_cast<unsigned char *>(CryptHost_Alloc(capacity)))) {
        rc = CRYPT_E_MEMORY;
    } else {
        size_t n = 0;
        rc = Crypt_EncryptWithKey(alg, key, temp, &n, capacity, data, dataLength, nullptr, sink,
                                  cancel);
        if (rc == CRYPT_E_UNSUPPORTED) rc = CRYPT_E_PBE_UNSUPPORTED;
        void *algDer = nullptr;
        if (rc == 0 && (rc = AlgObj_GetInfo(&algDer, alg, ber)) != 0)
            rc = Crypt_ErrorWhileMapped("encrypting password-protected data", rc,
                                        CRYPT_E_PBE_UNSUPPORTED, sink);
        if (rc == 0) {
            BerItem cipher = {temp, n};
            void *fields[3] = {nullptr, algDer, &cipher};
            rc = Ber_EncodeIntoMapped(out, outLength, capacity, PbeData_Template, fields);
        }
        CryptHost_WipeFree(temp, capacity);
    }
    CryptHost_MemFill(salt, 0, sizeof salt);
    AlgObj_Destroy(&alg);
    KeyObj_Destroy(&key);
    return rc;
}

int PbeData_Decrypt(unsigned char *out, size_t *outLength, size_t capacity,
                    const unsigned char *encoding, size_t length, const unsigned char *password,
                    size_t passwordLength, const Crypt_ErrorSink *sink, CancelArg cancel)
{
    BerItem algDer = {nullptr, 0}, cipher = {nullptr, 0};
    void *fields[3] = {nullptr, &algDer, &cipher};
    size_t used = 0;
    int rc = Ber_DecodeMapped(&used, PbeData_Template, fields, encoding, length);
    // Bytes after the sequence make the input invalid even when the sequence itself decodes.
    if (rc == 0 && used != length) rc = CRYPT_E_BER;
    if (rc)
        return Crypt_ErrorWhile("decoding password-protected data", rc, CRYPT_E_PROTECTED, sink);
    AlgObj *alg = nullptr;
    KeyObj *key = nullptr;
    if (AlgObj_Create(&alg)) return CRYPT_E_MEMORY;
    if ((rc = PbeAlg_SetFromBer(alg, &algDer, sink)) == 0) {
        if ((rc = PasswordKey(&key, password, passwordLength)) != 0) {
            rc = Crypt_ErrorWhileMapped("decrypting password-protected data", rc,
                                        CRYPT_E_PBE_UNSUPPORTED, sink);
        } else {
            rc = Crypt_DecryptWithKey(alg, key, out, outLength, capacity, cipher.data,
                                      cipher.length, sink, cancel);
            // A wrong password normally shows up as bad padding. By chance the last plaintext byte
            // may be 01, which is valid padding: the call then succeeds and returns meaningless
            // bytes.
            if (rc == CRYPT_E_PROTECTED) rc = CRYPT_E_PASSWORD;
            else if (rc == CRYPT_E_UNSUPPORTED) rc = CRYPT_E_PBE_UNSUPPORTED;
        }
    }
    AlgObj_Destroy(&alg);
    KeyObj_Destroy(&key);
    return rc;
}

// Toolkit objects for the SSL client's ciphers and digests.
#include "ssl/sslcrypt.h"

#include "crypto/algmethod.h"
#include "crypto/alginfo.h"
#include "crypto/algobj.h"
#include "crypto/crypthost.h"
#include "crypto/rc2.h"

// Wraps the toolkit's algorithm and key objects in one context per cipher direction, and
// separately builds MD5 digests, record MACs and SSL 2 key blocks. A constructor starts from a
// zeroed context, creates and configures the objects in order, and stops at the first nonzero
// code, when the partly built context is released and null returned. Update and final calls then
// run on that context and share its one output buffer, so a result must be copied before the next
// call. A final call needs an earlier update, since the update makes the buffer.
static SSLCrypt_Context *SSLCrypt_NewEmpty(void)
{
    SSLCrypt_Context *ctx = (SSLCrypt_Context *)CryptHost_Alloc(sizeof(SSLCrypt_Context));
    if (ctx) CryptHost_MemFill(ctx, 0, sizeof *ctx);
    return ctx;
}

// Serves both public free calls and the constructors' failure paths. A context that failed halfway
// arrives with its later fields still null from SSLCrypt_NewEmpty. A null context does nothing.
static void SSLCrypt_Release(SSLCrypt_Context *ctx)
{
    if (!ctx) return;
    KeyObj_Destroy(&ctx->key);
    AlgObj_Destroy(&ctx->alg);
    AlgObj_Destroy(&ctx->random);
    // The buffer held plaintext or keys.
    if (ctx->output) CryptHost_WipeFree(ctx->output, SSLCRYPT_BUFFER_SIZE);
    CryptHost_WipeFree(ctx, sizeof *ctx);
}

// Algorithm info, key info and the Init in the asked direction.
static SSLCrypt_Context *SSLCrypt_NewCipher(InfoTypeGetter alg, const void *algInfo,
                                            InfoTypeGetter keyForm, const void *keyInfo,
                                            int encrypt, AlgChooser chooser)
{
    SSLCrypt_Context *ctx = SSLCrypt_NewEmpty();
    if (!ctx) return nullptr;
    int rc = AlgObj_Create(&ctx->alg);
    if (rc == 0) rc = AlgObj_SetInfo(ctx->alg, alg, algInfo);
    if (rc == 0) rc = KeyObj_Create(&ctx->key);
    if (rc == 0) rc = KeyObj_SetInfo(ctx->key, keyForm, keyInfo);
    // The direction is fixed here for the life of the context, and the key goes in with the
    // algorithm, so both need their info set first.
    if (rc == 0)
        rc = encrypt ? AlgObj_EncryptInit(ctx->alg, ctx->key, chooser, nullptr)
                     : AlgObj_DecryptInit(ctx->alg, ctx->key, chooser, nullptr);
    if (rc != 0) {
        SSLCrypt_Release(ctx);
        return nullptr;
    }
    return ctx;
}

// keyBytes counts bytes, unlike the two wrappers below, which take bits. RC4 has no IV, so the
// algorithm info is null.
SSLCrypt_Context *SSLCrypt_NewRc4Context(const unsigned char *key, size_t keyBytes, int encrypt)
{
    if (!key) return nullptr;
    MethodRawKey raw = {key, (unsigned int)keyBytes};
    return SSLCrypt_NewCipher(AlgInfo_Rc4Cipher, nullptr, KeyInfo_RawBytes, &raw, encrypt,
                              encrypt ? Chooser_Rc4Encrypt : Chooser_Rc4Decrypt);
}

// Whole division turns bits into bytes: 128 gives 16, and a remainder is lost, so 40 and 47 both
// give 5.
SSLCrypt_Context *SSLCrypt_NewEncryptContext(const unsigned char *key, size_t keyBits)
{
    return SSLCrypt_NewRc4Context(key, keyBits / 8, 1);
}

SSLCrypt_Context *SSLCrypt_NewDecryptContext(const unsigned char *key, size_t keyBits)
{
    return SSLCrypt_NewRc4Context(key, keyBits / 8, 0);
}

// Sets the key before the algorithm, so a key that does not decode fails before a generator or
// cipher is made. isPublic picks the key format, the operation and the direction together: a
// public key encrypts here and a private key decrypts.
SSLCrypt_Context *SSLCrypt_NewRsaContext(const unsigned char *der, size_t length, int isPublic)
{
    if (!der || length == 0) return nullptr;
    SSLCrypt_Context *ctx = SSLCrypt_NewEmpty();
    if (!ctx) return nullptr;
    BerItem item = {der, length};
    void *parts = nullptr;
    int rc = KeyObj_Create(&ctx->key);
    if (rc == 0)
        rc = KeyObj_SetInfo(ctx->key, isPublic ? KeyInfo_RsaPublicDer : KeyInfo_RsaPrivateDer,
                            &item);
    // Asking for the parts proves that the key decodes.
    if (rc == 0)
        rc = KeyObj_GetInfo(&parts, ctx->key,
                            isPublic ? KeyInfo_RsaPublicParts : KeyInfo_RsaPrivateParts);
    ctx->output = nullptr;
    ctx->outputSize = 0;
    ctx->useRandom = 1;
    if (rc == 0 && isPublic) {
        // The PKCS #1 padding source; the caller seeds it before encrypting.
        rc = AlgObj_Create(&ctx->random);
        if (rc == 0) rc = AlgObj_SetInfo(ctx->random, AlgInfo_Md5Generator, nullptr);
        if (rc == 0) rc = AlgObj_RandomInit(ctx->random, Chooser_Md5Generator, nullptr);
    }
    if (rc == 0) rc = AlgObj_Create(&ctx->alg);
    if (rc == 0)
        rc = AlgObj_SetInfo(ctx->alg, isPublic ? AlgInfo_RsaPublicEncrypt : AlgInfo_RsaPrivateDecrypt,
                            nullptr);
    if (rc == 0)
        rc = isPublic ? AlgObj_EncryptInit(ctx->alg, ctx->key, Chooser_SslAll, nullptr)
                      : AlgObj_DecryptInit(ctx->alg, ctx->key, Chooser_SslAll, nullptr);
    if (rc != 0) {
        SSLCrypt_Release(ctx);
        return nullptr;
    }
    return ctx;
}

SSLCrypt_Context *SSLCrypt_NewRsaEncrypt(const unsigned char *spki, size_t length)
{
    return SSLCrypt_NewRsaContext(spki, length, 1);
}

SSLCrypt_Context *SSLCrypt_NewRsaDecrypt(const unsigned char *privateDer, size_t length)
{
    return SSLCrypt_NewRsaContext(privateDer, length, 0);
}

// The key length alone chooses the cipher: 24 bytes selects triple DES in CBC mode, and every
// other length selects single DES with an 8-byte key. The lengths are not passed on, so the caller
// must supply that many key bytes and an 8-byte iv.
SSLCrypt_Context *SSLCrypt_NewDesContext(const unsigned char *key, size_t keyLength,
                                         const unsigned char *iv, int encrypt)
{
    if (!key || !iv) return nullptr;
    if (keyLength == 24)
        return SSLCrypt_NewCipher(AlgInfo_DesEde3Cbc, iv, KeyInfo_DesKey24, key, encrypt,
                                  Chooser_SslAll);
    return SSLCrypt_NewCipher(AlgInfo_DesCbc, iv, KeyInfo_DesKey8, key, encrypt, Chooser_SslAll);
}

SSLCrypt_Context *SSLCrypt_NewDesEncrypt(const unsigned char *key, size_t keyLength,
                                         const unsigned char *iv)
{
    return SSLCrypt_NewDesContext(key, keyLength, iv, 1);
}

SSLCrypt_Context *SSLCrypt_NewDesDecrypt(const unsigned char *key, size_t keyLength,
                                         const unsigned char *iv)
{
    return SSLCrypt_NewDesContext(key, keyLength, iv, 0);
}

// The raw key is taken as 16 bytes whatever effectiveBits says. effectiveBits goes only into the
// RC2 parameters, so 40 effective bits still need a 16-byte key buffer.
SSLCrypt_Context *SSLCrypt_NewRc2Context(const unsigned char *key, unsigned int effectiveBits,
                                         const unsigned char *iv, int encrypt)
{
    if (!key || !iv) return nullptr;
    Rc2CbcParams params = {effectiveBits, iv};
    MethodRawKey raw = {key, 16};
    return SSLCrypt_NewCipher(AlgInfo_Rc2Cbc, &params, KeyInfo_RawBytes, &raw, encrypt,
                              Chooser_SslAll);
}

SSLCrypt_Context *SSLCrypt_NewRc2Encrypt(const unsigned char *key, unsigned int effectiveBits,
                                         const unsigned char *iv)
{
    return SSLCrypt_NewRc2Context(key, effectiveBits, iv, 1);
}

SSLCrypt_Context *SSLCrypt_NewRc2Decrypt(const unsigned char *key, unsigned int effectiveBits,
                                         const unsigned char *iv)
{
    return SSLCrypt_NewRc2Context(key, effectiveBits, iv, 0);
}

// Makes the buffer on first use and clears all of it before each update, so nothing of an earlier,
// longer result remains behind a shorter one. The clearing comes before the toolkit reads the
// input, so data must not point into this context's own output.
static bool SSLCrypt_EnsureBuffer(SSLCrypt_Context *ctx)
{
    if (!ctx->output) {
        ctx->output = (unsigned char *)CryptHost_Alloc(SSLCRYPT_BUFFER_SIZE);
        if (!ctx->output) return false;
        ctx->outputSize = SSLCRYPT_BUFFER_SIZE;
    }
    CryptHost_MemFill(ctx->output, 0, ctx->outputSize);
    return true;
}

unsigned char *SSLCrypt_EncryptUpdate(SSLCrypt_Context *ctx, const unsigned char *data,
                                      size_t length, size_t *outLength)
{
    if (!ctx || !data || !outLength) return nullptr;
    if (!SSLCrypt_EnsureBuffer(ctx)) return nullptr;
    int rc = AlgObj_EncryptUpdate(ctx->alg, ctx->output, outLength, ctx->outputSize, data, length,
                                  ctx->useRandom ? ctx->random : nullptr, nullptr);
    return rc == 0 ? ctx->output : nullptr;
}

// Clears what the last update returned, so that output must be copied first, as
// SSL_EncryptMasterKey does. With no update before it there is no buffer, and the call returns
// null without reaching the toolkit.
unsigned char *SSLCrypt_EncryptFinal(SSLCrypt_Context *ctx, size_t *outLength)
{
    if (!ctx || !outLength || !ctx->output) return nullptr;
    CryptHost_MemFill(ctx->output, 0, ctx->outputSize);
    int rc = AlgObj_EncryptFinal(ctx->alg, ctx->output, outLength, ctx->outputSize,
                                 ctx->useRandom ? ctx->random : nullptr, nullptr);
    return rc == 0 ? ctx->output : nullptr;
}

// Once the arguments pass, the length is zeroed at the start and again on failure, so a caller
// that looks only at outLength sees no bytes from a failed decryption. No random object is passed,
// whatever useRandom says.
unsigned char *SSLCrypt_DecryptUpdate(SSLCrypt_Context *ctx, const unsigned char *data,
                                      size_t length, size_t *outLength)
{
    if (!ctx || !data || !outLength) return nullptr;
    *outLength = 0;
    if (!SSLCrypt_EnsureBuffer(ctx)) return nullptr;
    int rc = AlgObj_DecryptUpdate(ctx->alg, ctx->output, outLength, ctx->outputSize, data, length,
                                  nullptr, nullptr);
    if (rc != 0) {
        *outLength = 0;
        return nullptr;
    }
    return ctx->output;
}

unsigned char *SSLCrypt_DecryptFinal(SSLCrypt_Context *ctx, size_t *outLength)
{
    if (!ctx || !outLength || !ctx->output) return nullptr;
    *outLength = 0;
    CryptHost_MemFill(ctx->output, 0, ctx->outputSize);
    int rc = AlgObj_DecryptFinal(ctx->alg, ctx->output, outLength, ctx->outputSize, nullptr,
                                 nullptr);
    if (rc != 0) {
        *outLength = 0;
        return nullptr;
    }
    return ctx->output;
}

void SSLCrypt_FreeEncrypt(SSLCrypt_Context *ctx)
{
    SSLCrypt_Release(ctx);
}

void SSLCrypt_FreeDecrypt(SSLCrypt_Context *ctx)
{
    SSLCrypt_Release(ctx);
}

// Feeds the parts in argument order to one digest, so the result equals the MD5 of their
// concatenation and the boundaries between parts leave no trace in it. The first failing step ends
// the work, and the caller gets a full 16-byte digest or null.
unsigned char *SSLCrypt_Md5(const void *p1, size_t n1, const void *p2, size_t n2,
                            const void *p3, size_t n3, const void *p4, size_t n4,
                            const void *p5, size_t n5)
{
    const void *parts[5] = {p1, p2, p3, p4, p5};
    size_t lengths[5] = {n1, n2, n3, n4, n5};
    unsigned char *result = (unsigned char *)CryptHost_Alloc(SSLCRYPT_MAC_LENGTH);
    if (!result) return nullptr;
    AlgObj *alg = nullptr;
    int rc = AlgObj_Create(&alg);
    if (rc == 0) rc = AlgObj_SetInfo(alg, AlgInfo_Md5Digest, nullptr);
    if (rc == 0) rc = AlgObj_DigestInit(alg, nullptr, Chooser_Md5, nullptr);
    for (int i = 0; i < 5 && rc == 0; i++) {
        if (parts[i] && lengths[i])
            rc = AlgObj_DigestUpdate(alg, (const unsigned char *)parts[i], lengths[i], nullptr);
    }
    size_t outLength = 0;
    if (rc == 0) rc = AlgObj_DigestFinal(alg, result, &outLength, SSLCRYPT_MAC_LENGTH, nullptr);
    AlgObj_Destroy(&alg);
    if (rc != 0 || outLength != SSLCRYPT_MAC_LENGTH) {
        CryptHost_WipeFree(result, SSLCRYPT_MAC_LENGTH);
        return nullptr;
    }
    return result;
}

unsigned char *SSLCrypt_RecordMac(const unsigned char *secret, size_t secretLength,
                                  const unsigned char *data, size_t dataLength,
                                  const unsigned char *padding, size_t paddingLength,
                                  const unsigned char *sequence, size_t sequenceLength,
                                  const unsigned char *)
{
    return SSLCrypt_Md5(secret, secretLength, data, dataLength, padding, paddingLength, sequence,
                        sequenceLength, nullptr, 0);
}

// Clears exactly 16 bytes before freeing, so a block must be at least that long. The 8-byte keys
// from SSLCrypt_KeyMaterial qualify because they sit in 16-byte allocations.
void SSLCrypt_FreeMac(unsigned char *block)
{
    // A MAC or digest; longer key blocks are wiped by their owners.
    if (block) CryptHost_MemFill(block, 0, SSLCRYPT_MAC_LENGTH);
    CryptHost_Free(block);
}

size_t SSLCrypt_MacLength(void)
{
    return SSLCRYPT_MAC_LENGTH;
}

// KM-d: MD5 over master key, the digit (none when digit is 0), challenge
// and connection id.
static unsigned char *SSLCrypt_KeyDigest(char digit, const unsigned char *master,
                                         size_t masterLength, const unsigned char *challenge,
                                         size_t challengeLength, const unsigned char *connectionId,
                                         size_t connectionIdLength)
{
    // With digit 0 the length passed is 0 and SSLCrypt_Md5 skips the part. That differs from the
    // character '0', which adds one byte of value 0x30.
    return SSLCrypt_Md5(master, masterLength, &digit, digit ? 1 : 0, challenge, challengeLength,
                        connectionId, connectionIdLength, nullptr, 0);
}

static bool SSLCrypt_SpecIs(const unsigned char *spec, unsigned a, unsigned b, unsigned c)
{
    return spec[0] == a && spec[1] == b && spec[2] == c;
}

// Picks the derivation from the three spec bytes and fills both keys or neither. An unknown spec
// returns 0 with the outputs cleared. SSL_DeriveKeys decides which block is for reading and which
// for writing.
int SSLCrypt_KeyMaterial(const unsigned char *spec, const unsigned char *master,
                         size_t masterLength, const unsigned char *challenge,
                         size_t challengeLength, const unsigned char *connectionId,
                         size_t connectionIdLength, unsigned char **key0, size_t *length0,
                         unsigned char **key1, size_t *length1)
{
    if (!spec || !key0 || !key1 || !length0 || !length1) return 0;
    *key0 = *key1 = nullptr;
    *length0 = *length1 = 0;
    bool sixteen = false;
    // Accepts 00 00 00 and 01 00 80 to 05 00 80, the specs that use two whole digests as their
    // 16-byte keys. 02 00 80, for instance, matches at kind 2.
    for (unsigned kind = 0; kind <= 5; kind++) {
        if (SSLCrypt_SpecIs(spec, kind, 0, kind ? 0x80 : 0)) sixteen = true;
    }
    if (sixteen) {
        unsigned char *k0 = SSLCrypt_KeyDigest('0', master, masterLength, challenge,
                                               challengeLength, connectionId, connectionIdLength);
        // The second digest is tried only once the first exists, so testing k1 alone covers a
        // failure of either.
        unsigned char *k1 = k0 ? SSLCrypt_KeyDigest('1', master, masterLength, challenge,
                                                    challengeLength, connectionId,
                                                    connectionIdLength)
                               : nullptr;
        if (!k1) {
            SSLCrypt_FreeMac(k0);
            return 0;
        }
        *key0 = k0;
        *key1 = k1;
        *length0 = *length1 = 16;
        return 1;
    }
    // The 8-byte case cuts one digest in half: bytes 0 to 7 become the first key and bytes 8 to 15
    // the second. The allocations stay at 16 zeroed bytes, so that SSLCrypt_FreeMac can clear
    // them.
    if (SSLCrypt_SpecIs(spec, 6, 0, 0x40) || SSLCrypt_SpecIs(spec, 6, 1, 0x40)) {
        unsigned char *km = SSLCrypt_KeyDigest(0, master, masterLength, challenge, challengeLength,
                                               connectionId, connectionIdLength);
        unsigned char *k0 = (unsigned char *)CryptHost_Alloc(SSLCRYPT_MAC_LENGTH);
        unsigned char *k1 = (unsigned char *)CryptHost_Alloc(SSLCRYPT_MAC_LENGTH);
        if (!km || !k0 || !k1) {
            SSLCrypt_FreeMac(km);
            CryptHost_Free(k0);
            CryptHost_Free(k1);
            return 0;
        }
        CryptHost_MemFill(k0, 0, SSLCRYPT_MAC_LENGTH);
        CryptHost_MemFill(k1, 0, SSLCRYPT_MAC_LENGTH);
        CryptHost_MemCopy(k0, km, 8);
        CryptHost_MemCopy(k1, km + 8, 8);
        SSLCrypt_FreeMac(km);
        *key0 = k0;
        *key1 = k1;
        *length0 = *length1 = 8;
        return 1;
    }
    // Two 24-byte keys need 48 bytes, which is three 16-byte digests laid end to end. The first
    // key takes all of digest 0 and bytes 0 to 7 of digest 1; the second takes bytes 8 to 15 of
    // digest 1 and all of digest 2.
    if (SSLCrypt_SpecIs(spec, 7, 0, 0xC0)) {
        unsigned char *km[3] = {nullptr, nullptr, nullptr};
        unsigned char *k0 = (unsigned char *)CryptHost_Alloc(24);
        unsigned char *k1 = (unsigned char *)CryptHost_Alloc(24);
        bool ok = k0 && k1;
        for (int d = 0; d < 3 && ok; d++) {
            km[d] = SSLCrypt_KeyDigest((char)('0' + d), master, masterLength, challenge,
                                       challengeLength, connectionId, connectionIdLength);
            ok = km[d] != nullptr;
        }
        if (ok) {
            CryptHost_MemCopy(k0, km[0], 16);
            CryptHost_MemCopy(k0 + 16, km[1], 8);
            CryptHost_MemCopy(k1, km[1] + 8, 8);
            CryptHost_MemCopy(k1 + 8, km[2], 16);
        }
        for (int d = 0; d < 3; d++) SSLCrypt_FreeMac(km[d]);
        if (!ok) {
            CryptHost_Free(k0);
            CryptHost_Free(k1);
            return 0;
        }
        *key0 = k0;
        *key1 = k1;
        *length0 = *length1 = 24;
        return 1;
    }
    return 0;
}

// The shifts pick bytes by value, not by memory position, so the result has the same layout in
// memory on any host: 0x01020304 is stored as 01 02 03 04, which a little-endian machine reads
// back as 0x04030201.
unsigned int SSLCrypt_ToBigEndian32(unsigned int value)
{
    unsigned char b[4] = {(unsigned char)(value >> 24), (unsigned char)(value >> 16),
                          (unsigned char)(value >> 8), (unsigned char)value};
    unsigned int out;
    CryptHost_MemCopy(&out, b, 4);
    return out;
}

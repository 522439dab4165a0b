// The SSL client's only way into the cryptography toolkit: record ciphers,
// the RSA key exchange, MD5 over parts, record MACs and SSL 2 key material.
// Update and final calls hand back the context's own output buffer, which
// the next call on the same context overwrites.
#ifndef CORVEX_SSL_SSLCRYPT_H
#define CORVEX_SSL_SSLCRYPT_H

#include <stddef.h>

struct AlgObj;
struct KeyObj;

enum { SSLCRYPT_BUFFER_SIZE = 32767, SSLCRYPT_MAC_LENGTH = 16 };

struct SSLCrypt_Context {
    AlgObj *alg;
    KeyObj *key;
    AlgObj *random;         // padding source of an RSA encryption, else null
    unsigned char *output;  // made by the first update, reused after
    size_t outputSize;
    int useRandom;          // 1: the encryption calls hand random to the toolkit
};

SSLCrypt_Context *SSLCrypt_NewRc4Context(const unsigned char *key, size_t keyBytes, int encrypt);
SSLCrypt_Context *SSLCrypt_NewEncryptContext(const unsigned char *key, size_t keyBits);
SSLCrypt_Context *SSLCrypt_NewDecryptContext(const unsigned char *key, size_t keyBits);
SSLCrypt_Context *SSLCrypt_NewRsaContext(const unsigned char *der, size_t length, int isPublic);
SSLCrypt_Context *SSLCrypt_NewRsaEncrypt(const unsigned char *spki, size_t length);
SSLCrypt_Context *SSLCrypt_NewRsaDecrypt(const unsigned char *privateDer, size_t length);
SSLCrypt_Context *SSLCrypt_NewDesContext(const unsigned char *key, size_t keyLength,
                                         const unsigned char *iv, int encrypt);
SSLCrypt_Context *SSLCrypt_NewDesEncrypt(const unsigned char *key, size_t keyLength,
                                         const unsigned char *iv);
SSLCrypt_Context *SSLCrypt_NewDesDecrypt(const unsigned char *key, size_t keyLength,
                                         const unsigned char *iv);
SSLCrypt_Context *SSLCrypt_NewRc2Context(const unsigned char *key, unsigned int effectiveBits,
                                         const unsigned char *iv, int encrypt);
SSLCrypt_Context *SSLCrypt_NewRc2Encrypt(const unsigned char *key, unsigned int effectiveBits,
                                         const unsigned char *iv);
SSLCrypt_Context *SSLCrypt_NewRc2Decrypt(const unsigned char *key, unsigned int effectiveBits,
                                         const unsigned char *iv);

unsigned char *SSLCrypt_EncryptUpdate(SSLCrypt_Context *ctx, const unsigned char *data,
                                      size_t length, size_t *outLength);
unsigned char *SSLCrypt_EncryptFinal(SSLCrypt_Context *ctx, size_t *outLength);
unsigned char *SSLCrypt_DecryptUpdate(SSLCrypt_Context *ctx, const unsigned char *data,
                                      size_t length, size_t *outLength);
unsigned char *SSLCrypt_DecryptFinal(SSLCrypt_Context *ctx, size_t *outLength);
void SSLCrypt_FreeEncrypt(SSLCrypt_Context *ctx);
void SSLCrypt_FreeDecrypt(SSLCrypt_Context *ctx);

// MD5 over up to five parts; a null or empty part is skipped. A new
// 16-byte block (free with SSLCrypt_FreeMac), or null.
unsigned char *SSLCrypt_Md5(const void *p1, size_t n1, const void *p2, size_t n2,
                            const void *p3, size_t n3, const void *p4, size_t n4,
                            const void *p5, size_t n5);
// MD5 over secret, data, padding and the 4-byte sequence number; the cipher
// spec is not part of the MAC.
unsigned char *SSLCrypt_RecordMac(const unsigned char *secret, size_t secretLength,
                                  const unsigned char *data, size_t dataLength,
                                  const unsigned char *padding, size_t paddingLength,
                                  const unsigned char *sequence, size_t sequenceLength,
                                  const unsigned char *cipherSpec);
void SSLCrypt_FreeMac(unsigned char *block);
size_t SSLCrypt_MacLength(void);

// Two new key blocks (KEY-MATERIAL-0 and -1 in the spec's sizes) and 1, or
// 0 with none made. Blocks are freed with SSLCrypt_FreeMac.
int SSLCrypt_KeyMaterial(const unsigned char *spec, const unsigned char *master,
                         size_t masterLength, const unsigned char *challenge,
                         size_t challengeLength, const unsigned char *connectionId,
                         size_t connectionIdLength, unsigned char **key0, size_t *length0,
                         unsigned char **key1, size_t *length1);
unsigned int SSLCrypt_ToBigEndian32(unsigned int value);

#endif

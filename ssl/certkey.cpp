// The client's private-key file: a 16-byte check value, the key's DER
// under RC4, and the 16-byte RC4 key itself. The protection is weak by
// design of the format: the key that decrypts the file sits in the file,
// so the file is only obscured, not protected; anyone who can read it has
// the private key. It is read because the format is what the files hold;
// nothing here pretends otherwise.
#include "ssl/cert.h"

#include "crypto/algmethod.h"
#include "crypto/algobj.h"
#include "crypto/alginfo.h"
#include "crypto/crypthost.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { KEYFILE_PART = 16 };

static void Wipe(void *block, size_t size)
{
    volatile unsigned char *p = (volatile unsigned char *)block;
    while (size--) *p++ = 0;
}

static int Md5Of(unsigned char out[16], const unsigned char *a, size_t aLength,
                 const unsigned char *b, size_t bLength)
{
    AlgObj *alg = nullptr;
    int rc = AlgObj_Create(&alg);
    if (rc == 0) rc = AlgObj_SetInfo(alg, AlgInfo_Md5Digest, nullptr);
    if (rc == 0) rc = AlgObj_DigestInit(alg, nullptr, Chooser_Md5, nullptr);
    if (rc == 0) rc = AlgObj_DigestUpdate(alg, a, aLength, nullptr);
    if (rc == 0 && bLength) rc = AlgObj_DigestUpdate(alg, b, bLength, nullptr);
    size_t n = 0;
    if (rc == 0) rc = AlgObj_DigestFinal(alg, out, &n, 16, nullptr);
    AlgObj_Destroy(&alg);
    return rc == 0 && n == 16 ? 0 : 1;
}

static int Rc4Decrypt(unsigned char *out, const unsigned char *in, size_t length,
                      const unsigned char key[16])
{
    AlgObj *alg = nullptr;
    KeyObj *keyObj = nullptr;
    unsigned char keyCopy[16];
    memcpy(keyCopy, key, 16);
    MethodRawKey raw = {keyCopy, 16};
    int rc = AlgObj_Create(&alg);
    if (rc == 0) rc = KeyObj_Create(&keyObj);
    if (rc == 0) rc = KeyObj_SetInfo(keyObj, KeyInfo_RawBytes, &raw);
    if (rc == 0) rc = AlgObj_SetInfo(alg, AlgInfo_Rc4Cipher, nullptr);
    if (rc == 0) rc = AlgObj_DecryptInit(alg, keyObj, Chooser_Rc4Decrypt, nullptr);
    size_t n = 0, tail = 0;
    if (rc == 0) rc = AlgObj_DecryptUpdate(alg, out, &n, length, in, length, nullptr, nullptr);
    if (rc == 0) rc = AlgObj_DecryptFinal(alg, out + n, &tail, length - n, nullptr, nullptr);
    KeyObj_Destroy(&keyObj);
    AlgObj_Destroy(&alg);
    Wipe(keyCopy, sizeof keyCopy);
    return rc == 0 && n + tail == length ? 0 : 1;
}

int Cert_ReadKeyFile(unsigned char **der, uint16_t *length, FILE *file)
{
    if (!der || !length || !file) return 1;
    *der = nullptr;
    *length = 0;
    if (fseek(file, 0, SEEK_END) != 0) return 11;
    long size = ftell(file);
    if (size < 1 || fseek(file, 0, SEEK_SET) != 0) return 11;
    // Nothing of the key is left once the check value and the RC4 key are
    // taken off; such a file holds no key.
    if (size <= 2 * KEYFILE_PART || size - 2 * KEYFILE_PART > 0xFFFF) return 11;
    size_t total = (size_t)size, keyLength = total - 2 * KEYFILE_PART;
    unsigned char *whole = (unsigned char *)malloc(total);
    unsigned char *secret = (unsigned char *)malloc(keyLength);
    if (!whole || !secret) {
        free(whole);
        free(secret);
        return 5;
    }
    int rc = 0;
    unsigned char check[16], key[16], digest[16];
    if (fread(whole, 1, total, file) != total) {
        rc = 11;
    } else {
        memcpy(check, whole, 16);
        memcpy(secret, whole + 16, keyLength);
        memcpy(key, whole + total - 16, 16);
    }
    Wipe(whole, total);
    free(whole);
    if (rc == 0 && (Md5Of(digest, key, 16, secret, keyLength) != 0 || memcmp(digest, check, 16) != 0))
        rc = 1;
    unsigned char *plain = nullptr;
    if (rc == 0) {
        plain = (unsigned char *)malloc(keyLength);
        if (!plain) rc = 5;
        else if (Rc4Decrypt(plain, secret, keyLength, key) != 0) rc = 1;
    }
    Wipe(secret, keyLength);
    free(secret);
    Wipe(check, sizeof check);
    Wipe(key, sizeof key);
    Wipe(digest, sizeof digest);
    if (rc != 0) {
        if (plain) {
            Wipe(plain, keyLength);
            free(plain);
        }
        return rc;
    }
    *der = plain;
    *length = (uint16_t)keyLength;
    return 0;
}

int Cert_LoadPrivateKey(char *path, unsigned char **der, uint16_t *length)
{
    int rc;
    if (!path || !*path) {
        rc = 11;
    } else if (!Cert_HasSuffix(path, "der")) {
        rc = 10;
    } else {
        FILE *file = fopen(path, "rb");
        if (!file) {
            rc = 11;
        } else {
            rc = Cert_ReadKeyFile(der, length, file);
            fclose(file);
        }
    }
    free(path);
    return rc;
}

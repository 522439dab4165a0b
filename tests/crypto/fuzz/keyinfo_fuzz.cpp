// Key and algorithm forms read from outside input: public and private key
// DER, the BER forms of algorithm identifiers and the text forms, each
// converted to its other forms and used once when it loads.
#include "crypto/alginfo.h"
#include "crypto/algmethod.h"
#include "crypto/signature.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

static void TryKey(InfoTypeGetter form, const uint8_t *data, size_t size)
{
    KeyObj *key = nullptr;
    if (KeyObj_Create(&key)) return;
    BerItem der = {data, size};
    if (KeyObj_SetInfo(key, form, &der) == 0) {
        InfoTypeGetter forms[] = {KeyInfo_RsaPublicParts, KeyInfo_RsaPrivateParts,
                                  KeyInfo_RsaCrtParts,    KeyInfo_RsaPrivateFull,
                                  KeyInfo_RsaPublicDer,   KeyInfo_RsaPrivateDer};
        void *v;
        for (InfoTypeGetter f : forms) KeyObj_GetInfo(&v, key, f);
        // One block through the raw operation the key allows.
        AlgObj *alg = nullptr;
        if (AlgObj_Create(&alg) == 0) {
            bool priv = form == KeyInfo_RsaPrivateDer;
            AlgObj_SetInfo(alg, priv ? AlgInfo_RsaPrivateCrt : AlgInfo_RsaPublic, nullptr);
            if (AlgObj_DecryptInit(alg, key, Chooser_Default, nullptr) == 0) {
                unsigned char block[128] = {0}, out[128];
                block[127] = 2;
                size_t n;
                AlgObj_DecryptUpdate(alg, out, &n, sizeof out, block, sizeof block, nullptr,
                                     nullptr);
            }
            AlgObj_Destroy(&alg);
        }
    }
    KeyObj_Destroy(&key);
}

static void TryAlg(InfoTypeGetter form, const void *info)
{
    AlgObj *alg = nullptr;
    if (AlgObj_Create(&alg)) return;
    if (AlgObj_SetInfo(alg, form, info) == 0) {
        void *v;
        AlgObj_GetInfo(&v, alg, form);
    }
    AlgObj_Destroy(&alg);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TryKey(KeyInfo_RsaPublicDer, data, size);
    TryKey(KeyInfo_RsaPrivateDer, data, size);
    BerItem der = {data, size};
    InfoTypeGetter ber[] = {AlgInfo_Md5Ber,       AlgInfo_Md2Ber,       AlgInfo_Md5WithRsaBer,
                            AlgInfo_RsaPublicBer, AlgInfo_Rc2CbcBer,    AlgInfo_DesCbcBer,
                            AlgInfo_PbeMd5Rc2Ber, AlgInfo_PbeMd5DesBer};
    for (InfoTypeGetter f : ber) TryAlg(f, &der);
    std::string text(reinterpret_cast<const char *>(data), size);
    text = text.c_str();
    InfoTypeGetter texts[] = {PemAlg_RsaMd5, PemAlg_RsaPublic, PemAlg_DesCbc};
    for (InfoTypeGetter f : texts) TryAlg(f, text.c_str());
    // A signature block over a fixed message.
    BerBits sig = {data, size, 0};
    static const unsigned char kMd5Rsa[] = {0x30, 0x0d, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86,
                                            0xf7, 0x0d, 0x01, 0x01, 0x04, 0x05, 0x00};
    BerItem id = {kMd5Rsa, sizeof kMd5Rsa}, msg = {kMd5Rsa, 3};
    // The e=3 key of 512 bits whose modulus is the fixed pattern below.
    static unsigned char modulus[64];
    for (int i = 0; i < 64; i++) modulus[i] = (unsigned char)(0xc3 ^ (i * 37));
    modulus[63] |= 1;
    unsigned char e = 3;
    RsaPublicParts parts = {{modulus, 64}, {&e, 1}};
    KeyObj *key = nullptr;
    if (KeyObj_Create(&key) == 0) {
        if (KeyObj_SetInfo(key, KeyInfo_RsaPublicParts, &parts) == 0)
            Crypt_VerifyAsnSignature(&msg, &sig, &id, key, nullptr, nullptr);
        KeyObj_Destroy(&key);
    }
    return 0;
}

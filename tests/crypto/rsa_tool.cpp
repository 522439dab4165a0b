// Runs the toolkit's RSA operations for the comparison with openssl and
// pycryptodome (rsa_diff.py). One job per line, bytes in hexadecimal;
// prints the result in hexadecimal, or "E" and the code of a failure:
//   public SPKI BLOCK          raw public-key operation
//   private PKCS8 BLOCK        raw private-key operation
//   encrypt SPKI DATA SEED     PKCS #1 block type 2 with the seeded generator
//   decrypt PKCS8 CIPHER       PKCS #1 block type 2 removed
//   sign md5|md2 PKCS8 DATA    signature of the data
//   verify md5|md2 SPKI DATA SIG   0 or the toolkit code
//   keygen BITS SEED           a key pair, as PKCS #8
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/algid.h"
#include "crypto/alginfo.h"
#include "crypto/cipherh.h"
#include "crypto/signature.h"
#include "tests/crypto/hex_text.h"

namespace {

typedef std::vector<unsigned char> Bytes;

std::string Err(int rc)
{
    return "E" + std::to_string(rc);
}

// The objects of one job. The destructor releases them on any return, so the functions below can
// leave early with an error.
struct Objects {
    AlgObj *alg = nullptr, *random = nullptr;
    // In Keygen key receives the private half and other its counterpart; the remaining jobs use
    // key alone.
    KeyObj *key = nullptr, *other = nullptr;
    Objects()
    {
        AlgObj_Create(&alg);
        AlgObj_Create(&random);
        KeyObj_Create(&key);
        KeyObj_Create(&other);
    }
    ~Objects()
    {
        AlgObj_Destroy(&alg);
        AlgObj_Destroy(&random);
        KeyObj_Destroy(&key);
        KeyObj_Destroy(&other);
    }
    // Makes random ready for use and must succeed before Encrypt or Keygen passes it on. The job's
    // seed is the one input supplied here, so that a run can be repeated.
    int Seed(const Bytes &seed)
    {
        int rc = AlgObj_SetInfo(random, AlgInfo_Md5Generator, nullptr);
        if (rc == 0) rc = AlgObj_RandomInit(random, Chooser_Default, nullptr);
        if (rc == 0) rc = AlgObj_RandomUpdate(random, seed.data(), seed.size(), nullptr);
        return rc;
    }
};

// The item points into der instead of copying it, so der has to outlive the call. The form must
// match the bytes: a PKCS #8 key goes with KeyInfo_RsaPrivateDer, an SPKI with
// KeyInfo_RsaPublicDer.
int SetDer(KeyObj *key, InfoTypeGetter form, const Bytes &der)
{
    BerItem item = {der.data(), der.size()};
    return KeyObj_SetInfo(key, form, &item);
}

// Applies the bare key operation to a block, with no padding added or removed. Both directions go
// through the decrypt calls, because raw RSA is a modular exponentiation either way and the key
// and algorithm info decide which exponent is used.
std::string Raw(bool isPublic, const Bytes &der, const Bytes &block)
{
    Objects o;
    int rc = SetDer(o.key, isPublic ? KeyInfo_RsaPublicDer : KeyInfo_RsaPrivateDer, der);
    if (rc == 0)
        rc = AlgObj_SetInfo(o.alg, isPublic ? AlgInfo_RsaPublic : AlgInfo_RsaPrivateCrt, nullptr);
    if (rc == 0) rc = AlgObj_DecryptInit(o.alg, o.key, Chooser_SslAll, nullptr);
    // 256 bytes hold one block of a 2048-bit key.
    unsigned char out[256];
    size_t n = 0, m = 0;
    if (rc == 0)
        rc = AlgObj_DecryptUpdate(o.alg, out, &n, sizeof out, block.data(), block.size(), nullptr,
                                  nullptr);
    // The final step is offered no room, so the update must already have delivered the whole
    // result; that is why n alone is the length printed.
    if (rc == 0) rc = AlgObj_DecryptFinal(o.alg, out + n, &m, 0, nullptr, nullptr);
    return rc ? Err(rc) : HexOrDash(out, n);
}

// Block type 2 fills the block with random non-zero bytes, so the generator has to be seeded
// before the encryption draws on it. Each step runs only while rc is 0, and the first failure is
// the one printed.
std::string Encrypt(const Bytes &spki, const Bytes &data, const Bytes &seed)
{
    Objects o;
    unsigned char out[256];
    size_t n = 0;
    int rc = SetDer(o.key, KeyInfo_RsaPublicDer, spki);
    if (rc == 0) rc = o.Seed(seed);
    if (rc == 0) rc = AlgObj_SetInfo(o.alg, AlgInfo_RsaPublicEncrypt, nullptr);
    if (rc == 0)
        rc = Crypt_EncryptWithKey(o.alg, o.key, out, &n, sizeof out, data.data(), data.size(),
                                  o.random, nullptr, nullptr);
    return rc ? Err(rc) : HexOrDash(out, n);
}

// Needs no generator, since removing the padding draws no random bytes. n is the length of the
// recovered data, not of the block.
std::string Decrypt(const Bytes &pkcs8, const Bytes &cipher)
{
    Objects o;
    unsigned char out[256];
    size_t n = 0;
    int rc = SetDer(o.key, KeyInfo_RsaPrivateDer, pkcs8);
    if (rc == 0) rc = AlgObj_SetInfo(o.alg, AlgInfo_RsaPrivateDecrypt, nullptr);
    if (rc == 0)
        rc = Crypt_DecryptWithKey(o.alg, o.key, out, &n, sizeof out, cipher.data(), cipher.size(),
                                  nullptr, nullptr);
    return rc ? Err(rc) : HexOrDash(out, n);
}

// Any name but "md2" selects MD5.
InfoTypeGetter SigType(const std::string &digest)
{
    return digest == "md2" ? AlgInfo_Md2WithRsa : AlgInfo_Md5WithRsa;
}

// Takes the message itself, not its digest; the single call hashes and signs. No random object is
// passed: PKCS #1 signatures use fixed padding, so the same key and data give the same bytes and
// can be compared directly.
std::string Sign(const std::string &digest, const Bytes &pkcs8, const Bytes &data)
{
    Objects o;
    unsigned char out[256];
    size_t n = 0;
    int rc = SetDer(o.key, KeyInfo_RsaPrivateDer, pkcs8);
    if (rc == 0) rc = AlgObj_SetInfo(o.alg, SigType(digest), nullptr);
    BerItem d = {data.data(), data.size()};
    if (rc == 0) rc = Crypt_ComputeAsnSignature(o.alg, out, &n, sizeof out, &d, o.key, nullptr, nullptr);
    return rc ? Err(rc) : HexOrDash(out, n);
}

// The answer has two forms: a key that cannot be loaded gives "E" and the code, while later steps
// give the bare number, 0 for a good signature.
std::string Verify(const std::string &digest, const Bytes &spki, const Bytes &data,
                   const Bytes &sig)
{
    Objects o;
    int rc = SetDer(o.key, KeyInfo_RsaPublicDer, spki);
    if (rc) return Err(rc);
    // The algorithm identifier as a certificate carries it.
    AlgObj *a = nullptr;
    AlgObj_Create(&a);
    AlgObj_SetInfo(a, SigType(digest), nullptr);
    BerItem id;
    // id is filled from a, so a is destroyed only after the verification has used id.
    rc = SigAlg_BerOfObject(&id, a, nullptr);
    BerItem d = {data.data(), data.size()};
    BerBits s = {sig.data(), sig.size(), 0};
    if (rc == 0) rc = Crypt_VerifyAsnSignature(&d, &s, &id, o.key, nullptr, nullptr);
    AlgObj_Destroy(&a);
    return std::to_string(rc);
}

std::string Keygen(unsigned bits, const Bytes &seed)
{
    Objects o;
    // The public exponent 65537, as the big-endian bytes 01 00 01.
    unsigned char e[3] = {1, 0, 1};
    // p refers to e by pointer; both are locals that last until the pair has been generated.
    RsaKeyGenParams p = {bits, {e, 3}};
    int rc = o.Seed(seed);
    if (rc == 0) rc = AlgObj_SetInfo(o.alg, AlgInfo_RsaKeyGen, &p);
    if (rc == 0) rc = AlgObj_GenerateInit(o.alg, Chooser_Default, nullptr);
    if (rc == 0) rc = AlgObj_GenerateKeypair(o.alg, o.other, o.key, o.random, nullptr);
    void *der = nullptr;
    // Asks for the same form that SetDer loads, so the printed key can serve as the PKCS8 field of
    // another job.
    if (rc == 0) rc = KeyObj_GetInfo(&der, o.key, KeyInfo_RsaPrivateDer);
    if (rc) return Err(rc);
    const BerItem *item = static_cast<BerItem *>(der);
    // The text is built before o is destroyed, so the item is still readable here even if it
    // belongs to the key.
    return HexOrDash(item->data, item->length);
}

} // namespace

// Answers each input line with exactly one output line, which keeps the two sides in step. Fields
// missing from a job stay empty strings, and an unknown or empty job prints "?".
int main()
{
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string op, a, b, c, d;
        in >> op >> a >> b >> c >> d;
        std::string out;
        if (op == "public" || op == "private") out = Raw(op == "public", FromHex(a), FromHex(b));
        else if (op == "encrypt") out = Encrypt(FromHex(a), FromHex(b), FromHex(c));
        else if (op == "decrypt") out = Decrypt(FromHex(a), FromHex(b));
        else if (op == "sign") out = Sign(a, FromHex(b), FromHex(c));
        else if (op == "verify") out = Verify(a, FromHex(b), FromHex(c), FromHex(d));
        else if (op == "keygen") out = Keygen((unsigned)atoi(a.c_str()), FromHex(b));
        else out = "?";
        printf("%s\n", out.c_str());
        // Output to a pipe is normally buffered in full, so without the flush a caller waiting for
        // this answer before sending its next job would hang.
        fflush(stdout);
    }
    return 0;
}

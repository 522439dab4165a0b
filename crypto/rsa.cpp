/*
 * Raises modulus-long blocks to the public or private exponent and generates RSA key pairs, on
 * numbers held as 16-bit digits. Both ciphers send their updates through one loop that gathers
 * input into whole blocks; a block has to be a number below the modulus, and final fails when a
 * partial one is left. The size functions come first, then init, which fills the context that the
 * later calls work from. Key generation gets its random bytes from the caller, in the count its
 * size function gave, and hands back a result that points into its own context.
 */
#include "crypto/rsa.h"

#include "crypto/crypthost.h"

namespace {

uint32_t BitsOf(const BerItem &i)
{
    return (uint32_t)BigNum_OctetBitLength(i.data, i.length);
}

int Load(BigDigit *digits, int n, const BerItem &i)
{
    return BigNum_FromOctets(digits, n, i.data, i.length) ? METHOD_KEY_TOO_LARGE : 0;
}

// The shared block loop: fills the buffer to whole blocks and runs each.
typedef int (*BlockFn)(void *context, unsigned char *out, const unsigned char *in,
                       const Crypt_CancelCallback *cancel);

// After a successful call fewer than blockLength bytes wait in buffer. With 64-byte blocks, 10
// held and 150 arriving, 54 bytes complete the first block, the second is read straight from in
// and 32 are left to hold; 128 bytes go out.
int Blocks(void *context, uint32_t blockLength, unsigned char *buffer, uint32_t *held,
           BlockFn fn, unsigned char *out, unsigned int *outLength, unsigned int maxOut,
           const unsigned char *in, unsigned int inLength, const Crypt_CancelCallback *cancel)
{
    *outLength = 0;
    if (*held + inLength < blockLength) {
        CryptHost_MemCopy(buffer + *held, in, inLength);
        *held += inLength;
        return 0;
    }
    auto one = [&](const unsigned char *block) -> int {
        // Room is checked block by block, so a failure can come after earlier blocks are written;
        // *outLength then counts just those.
        if (maxOut < blockLength) return METHOD_OUTPUT_ROOM;
        int rc = fn(context, out, block, cancel);
        if (rc) return rc;
        out += blockLength;
        maxOut -= blockLength;
        *outLength += blockLength;
        return 0;
    };
    int rc;
    if (*held) {
        unsigned int fill = blockLength - *held;
        CryptHost_MemCopy(buffer + *held, in, fill);
        in += fill;
        inLength -= fill;
        *held = 0;
        if ((rc = one(buffer)) != 0) return rc;
    }
    for (; inLength >= blockLength; in += blockLength, inLength -= blockLength)
        if ((rc = one(in)) != 0) return rc;
    CryptHost_MemCopy(buffer, in, inLength);
    *held = inLength;
    return 0;
}

int PublicSize(unsigned int *size, const void *key, const void *)
{
    if (BitsOf(static_cast<const RsaPublicParts *>(key)->modulus) > RSA_MAX_BITS)
        return METHOD_MODULUS_LENGTH;
    *size = sizeof(RsaPublicContext);
    return 0;
}

int PublicInit(void *context, const void *key, const void *, const Crypt_CancelCallback *)
{
    RsaPublicContext *c = static_cast<RsaPublicContext *>(context);
    const RsaPublicParts *k = static_cast<const RsaPublicParts *>(key);
    uint32_t bits = BitsOf(k->modulus);
    if (bits > RSA_MAX_BITS) return METHOD_MODULUS_LENGTH;
    // Rounds up to whole bytes: 1017 to 1024 bits all give 128, the size of the buffer.
    c->blockLength = (bits + 7) / 8;
    c->held = 0;
    if (Load(c->modulus, BIGNUM_MAX_DIGITS, k->modulus)) return METHOD_KEY_TOO_LARGE;
    // The extra digit leaves at least one clear bit on top: 1024 bits take 65 digits, and 1000
    // bits take 63, which hold 1008.
    c->digits = bits / 16 + 1;
    BigNum_Zero(c->exponent, BIGNUM_MAX_DIGITS);
    return Load(c->exponent, (int)c->digits, k->exponent);
}

int PublicBlock(void *context, unsigned char *out, const unsigned char *in,
                const Crypt_CancelCallback *cancel)
{
    RsaPublicContext *c = static_cast<RsaPublicContext *>(context);
    int d = (int)c->digits;
    BigDigit *work = static_cast<BigDigit *>(CryptHost_Alloc(2 * BIGNUM_MAX_DIGITS * 2));
    if (!work) return METHOD_NO_MEMORY;
    BigDigit *x = work, *r = work + BIGNUM_MAX_DIGITS;
    int rc = BigNum_FromOctets(x, d, in, c->blockLength) ? METHOD_BAD_DATA : 0;
    // A block must be less than the modulus: for modulus 3233, 3232 passes and 3233 is
    // METHOD_BAD_DATA. Errors travel in rc rather than by an early return, so the wipe below still
    // runs.
    if (rc == 0 && BigNum_Compare(x, c->modulus, d) >= 0) rc = METHOD_BAD_DATA;
    if (rc == 0) rc = BigNum_ModExp(r, x, c->exponent, c->modulus, d, cancel);
    if (rc == 0) rc = BigNum_ToOctets(out, c->blockLength, r, d) ? METHOD_DATA : 0;
    CryptHost_WipeFree(work, 2 * BIGNUM_MAX_DIGITS * 2);
    return rc;
}

int PublicUpdate(void *context, unsigned char *out, unsigned int *outLength, unsigned int maxOut,
                 const unsigned char *in, unsigned int inLength, const Crypt_CancelCallback *cancel)
{
    RsaPublicContext *c = static_cast<RsaPublicContext *>(context);
    return Blocks(c, c->blockLength, c->buffer, &c->held, PublicBlock, out, outLength, maxOut, in,
                  inLength, cancel);
}

template <typename C>
int Final(void *context, unsigned char *, unsigned int *outLength, unsigned int,
          const Crypt_CancelCallback *)
{
    C *c = static_cast<C *>(context);
    *outLength = 0;
    // No padding is added here, so leftover bytes are an error, not a last block.
    if (c->held) return METHOD_INPUT_LENGTH;
    return 0;
}

template <typename C> int OutputLength(void *context, unsigned int *outLength, unsigned int inLength)
{
    // Rounds up to whole blocks: 129 bytes with k = 64 give 192. The added k - 1 also covers the
    // bytes an earlier update may have left in the buffer, so the result bounds what one update
    // can put out.
    uint32_t k = static_cast<C *>(context)->blockLength;
    *outLength = k ? (inLength + k - 1) / k * k : 0;
    return 0;
}

template <typename C> int BlockLength(void *context, unsigned int *outLength)
{
    *outLength = static_cast<C *>(context)->blockLength;
    return 0;
}

// No network data reaches the private-key operation in this system (the
// client only uses the public keys of servers), so it is not blinded.
int PrivateSize(unsigned int *size, const void *key, const void *)
{
    if (BitsOf(static_cast<const RsaCrtParts *>(key)->modulus) > RSA_MAX_BITS)
        return METHOD_MODULUS_LENGTH;
    *size = sizeof(RsaPrivateContext);
    return 0;
}

int PrivateInit(void *context, const void *key, const void *, const Crypt_CancelCallback *)
{
    RsaPrivateContext *c = static_cast<RsaPrivateContext *>(context);
    const RsaCrtParts *k = static_cast<const RsaCrtParts *>(key);
    uint32_t bits = BitsOf(k->modulus);
    if (bits > RSA_MAX_BITS) return METHOD_MODULUS_LENGTH;
    c->blockLength = (bits + 7) / 8;
    c->held = 0;
    // Sized by the larger prime, whichever comes first.
    uint32_t p = BitsOf(k->prime1), q = BitsOf(k->prime2);
    // The five CRT numbers share one digit count because the exponentiation takes a single one; a
    // 512-bit prime needs 33 digits and the modulus then gets 66. The limit is checked before Load
    // writes to the arrays.
    uint32_t d = (p > q ? p : q) / 16 + 1;
    if (d > BIGNUM_CRT_MAX_DIGITS) return METHOD_KEY_TOO_LARGE;
    c->digits = d;
    int n = (int)d;
    if (Load(c->prime1, n, k->prime1) || Load(c->prime2, n, k->prime2) ||
        Load(c->exponent1, n, k->exponent1) || Load(c->exponent2, n, k->exponent2) ||
        Load(c->coefficient, n, k->coefficient) || Load(c->modulus, 2 * n, k->modulus))
        return METHOD_KEY_TOO_LARGE;
    return 0;
}

int PrivateBlock(void *context, unsigned char *out, const unsigned char *in,
                 const Crypt_CancelCallback *cancel)
{
    RsaPrivateContext *c = static_cast<RsaPrivateContext *>(context);
    int d = (int)c->digits;
    const size_t size = 2 * 2 * BIGNUM_CRT_MAX_DIGITS * 2;
    BigDigit *work = static_cast<BigDigit *>(CryptHost_Alloc(size));
    if (!work) return METHOD_NO_MEMORY;
    BigDigit *x = work, *r = work + 2 * BIGNUM_CRT_MAX_DIGITS;
    int rc = BigNum_FromOctets(x, 2 * d, in, c->blockLength) ? METHOD_BAD_DATA : 0;
    if (rc == 0 && BigNum_Compare(x, c->modulus, 2 * d) >= 0) rc = METHOD_BAD_DATA;
    // Works modulo each prime and joins the halves with the coefficient, the inverse of prime2
    // modulo prime1. The primes therefore cannot trade places unless the exponents and the
    // coefficient change with them.
    if (rc == 0)
        rc = BigNum_ModExpCrt(r, x, c->prime1, c->prime2, c->exponent1, c->exponent2,
                              c->coefficient, d, cancel);
    if (rc == 0) rc = BigNum_ToOctets(out, c->blockLength, r, 2 * d) ? METHOD_DATA : 0;
    CryptHost_WipeFree(work, size);
    return rc;
}

int PrivateUpdate(void *context, unsigned char *out, unsigned int *outLength, unsigned int maxOut,
                  const unsigned char *in, unsigned int inLength,
                  const Crypt_CancelCallback *cancel)
{
    RsaPrivateContext *c = static_cast<RsaPrivateContext *>(context);
    return Blocks(c, c->blockLength, c->buffer, &c->held, PrivateBlock, out, outLength, maxOut, in,
                  inLength, cancel);
}

// Key-pair generation.

int KeyGenSizes(unsigned int *contextSize, unsigned int *workSize, unsigned int *randomCount,
                const void **resultType, const void *info)
{
    uint32_t bits = static_cast<const RsaKeyGenParams *>(info)->modulusBits;
    // The random bytes cover two primes of (bits + 1) / 32 + 1 digits at two bytes each: 1024 bits
    // give 33 digits and 132 bytes. KeyGenGenerate splits them the same way, so the two formulas
    // must agree.
    if (bits < RSA_KEYGEN_MIN_BITS || bits > RSA_MAX_BITS) return METHOD_MODULUS_LENGTH;
    *contextSize = sizeof(RsaKeyGenContext);
    *workSize = 0;
    *randomCount = 4 * ((bits + 1) / 32 + 1);
    *resultType = InfoType_Of(KeyInfo_RsaPrivateFull);
    return 0;
}

int KeyGenInit(void *context, void *, const void *info, const Crypt_CancelCallback *)
{
    RsaKeyGenContext *c = static_cast<RsaKeyGenContext *>(context);
    const RsaKeyGenParams *p = static_cast<const RsaKeyGenParams *>(info);
    c->bits = p->modulusBits;
    if (BigNum_FromOctets(c->publicExponent, BIGNUM_MAX_DIGITS, p->exponent.data,
                          p->exponent.length))
        return METHOD_EXPONENT_LENGTH;
    if ((uint32_t)BigNum_OctetBitLength(p->exponent.data, p->exponent.length) >= c->bits)
        return METHOD_EXPONENT_LENGTH;
    // (p - 1)(q - 1) is even for odd primes, so an even exponent would have no inverse and no
    // private exponent would exist.
    if (!(c->publicExponent[0] & 1)) return METHOD_EVEN_EXPONENT;
    return 0;
}

struct KeyGenWork {
    BigDigit a[BIGNUM_MAX_DIGITS + 3], b[BIGNUM_MAX_DIGITS + 3];
    BigDigit wide[2 * BIGNUM_MAX_DIGITS + 2], phi[BIGNUM_MAX_DIGITS + 3];
    BigDigit g[BIGNUM_MAX_DIGITS + 3], y[BIGNUM_MAX_DIGITS + 3];
};

int KeyGenGenerate(void *context, void **result, const unsigned char *random,
                   const Crypt_CancelCallback *cancel)
{
    RsaKeyGenContext *c = static_cast<RsaKeyGenContext *>(context);
    int b = (int)c->bits;
    int pd = (b + 1) / 32 + 1, nd = b / 16 + 1;
    BigNum_Zero(c->modulus, BIGNUM_MAX_DIGITS);
    BigNum_Zero(c->privateExponent, BIGNUM_MAX_DIGITS);
    BigNum_Zero(c->prime1, BIGNUM_CRT_MAX_DIGITS);
    BigNum_Zero(c->prime2, BIGNUM_CRT_MAX_DIGITS);
    BigNum_Zero(c->exponent1, BIGNUM_CRT_MAX_DIGITS);
    BigNum_Zero(c->exponent2, BIGNUM_CRT_MAX_DIGITS);
    BigNum_Zero(c->coefficient, BIGNUM_CRT_MAX_DIGITS);
    KeyGenWork *w = static_cast<KeyGenWork *>(CryptHost_Alloc(sizeof(KeyGenWork)));
    if (!w) return METHOD_NO_MEMORY;
    CryptHost_MemFill(w, 0, sizeof *w);
    // For an odd size the first prime gets the extra bit: 1023 splits into 512 and 511. The second
    // search starts 2 * pd bytes into random, so the primes do not share input.
    int half = (b + 1) / 2;
    int rc = BigNum_FindPrime(c->prime1, half, pd, c->publicExponent, nd, random, cancel);
    if (rc == 0)
        rc = BigNum_FindPrime(c->prime2, b - half, pd, c->publicExponent, nd, random + 2 * pd,
                              cancel);
    // The body runs once; break leads to the wipe, so neither cancelling nor a failed prime search
    // leaves secrets in w.
    do {
        if (rc) break;
        // Makes prime1 the larger, so prime2 is already reduced modulo prime1 when the coefficient
        // is worked out. The swap has to precede the exponents, which belong to their primes.
        if (BigNum_Compare(c->prime1, c->prime2, pd) < 0) {
            BigNum_Copy(w->a, c->prime1, pd);
            BigNum_Copy(c->prime1, c->prime2, pd);
            BigNum_Copy(c->prime2, w->a, pd);
        }
        BigNum_MulSigned(w->wide, c->prime1, c->prime2, pd);
        BigNum_Copy(c->modulus, w->wide, nd);
        if (Crypt_CheckCancel(cancel)) { rc = METHOD_CANCELLED; break; }
        // phi = (p - 1)(q - 1), and the primes less one kept in a and b.
        BigNum_Zero(w->a, nd);
        BigNum_Zero(w->b, nd);
        BigNum_Copy(w->a, c->prime1, pd);
        BigNum_Copy(w->b, c->prime2, pd);
        BigNum_Decrement(w->a, pd);
        BigNum_Decrement(w->b, pd);
        BigNum_MulSigned(w->wide, w->a, w->b, pd);
        BigNum_Zero(w->phi, nd);
        BigNum_Copy(w->phi, w->wide, nd);
        if (Crypt_CheckCancel(cancel)) { rc = METHOD_CANCELLED; break; }
        // The private exponent is the inverse of the public one modulo phi. In small numbers,
        // primes 61 and 53 with exponent 17 give modulus 3233, phi 3120 and private exponent 2753,
        // then 2753 mod 60 = 53, 2753 mod 52 = 49 and the coefficient 38, as 53 * 38 = 33 * 61 +
        // 1.
        BigNum_ExtendedGcd(w->g, c->privateExponent, w->y, c->publicExponent, w->phi, nd);
        if (Crypt_CheckCancel(cancel)) { rc = METHOD_CANCELLED; break; }
        BigNum_Divide(nullptr, c->exponent1, c->privateExponent, w->a, nd, pd);
        if (Crypt_CheckCancel(cancel)) { rc = METHOD_CANCELLED; break; }
        BigNum_Divide(nullptr, c->exponent2, c->privateExponent, w->b, nd, pd);
        if (Crypt_CheckCancel(cancel)) { rc = METHOD_CANCELLED; break; }
        BigNum_ExtendedGcd(w->g, c->coefficient, w->y, c->prime2, c->prime1, pd);
    } while (0);
    CryptHost_WipeFree(w, sizeof *w);
    if (rc) return rc;

    // Three numbers of full length and five of half length fill resultBytes exactly at 1024 bits:
    // 3 * 128 + 5 * 64 = 704.
    size_t full = (size_t)(b + 7) / 8, part = (size_t)((b + 1) / 2 + 7) / 8;
    unsigned char *out = c->resultBytes;
    // The eight result items are filled as an array from modulus on, so nums must keep the order
    // of the fields in RsaPrivateFull.
    BerItem *items = &c->result.modulus;
    const BigDigit *nums[8] = {c->modulus, c->publicExponent, c->privateExponent, c->prime1,
                               c->prime2,  c->exponent1,      c->exponent2,       c->coefficient};
    for (int i = 0; i < 8; i++) {
        size_t len = i < 3 ? full : part;
        int n = i < 3 ? nd : pd;
        if (BigNum_ToOctets(out, len, nums[i], n)) return METHOD_DATA;
        items[i].data = out;
        items[i].length = len;
        out += len;
    }
    *result = &c->result;
    return 0;
}

} // namespace

const CipherMethodTable Rsa_PublicMethods = {
    PublicSize, PublicInit, PublicUpdate, Final<RsaPublicContext>,
    OutputLength<RsaPublicContext>, BlockLength<RsaPublicContext>};
const CipherMethodTable Rsa_PrivateMethods = {
    PrivateSize, PrivateInit, PrivateUpdate, Final<RsaPrivateContext>,
    OutputLength<RsaPrivateContext>, BlockLength<RsaPrivateContext>};
const GenerateMethodTable Rsa_KeyGenMethods = {KeyGenSizes, KeyGenInit, KeyGenGenerate};

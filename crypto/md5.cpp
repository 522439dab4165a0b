/*
 * Computes MD5 over a message that arrives in pieces and offers it to callers as the function
 * table Md5_Methods. Md5_Update counts the bits, collects input in the context's buffer and runs
 * Transform on every full 64-byte block; Md5_Final sends the padding and length through Md5_Update
 * as well, then writes out the state. All working state sits in the caller's Md5Context, which
 * Md5_Init must set up before the first update. A successful Md5_Final puts the starting values
 * back, so the same context can take a new message. The cancel callback is accepted but never
 * called.
 */
#include "crypto/md5.h"

#include "crypto/crypthost.h"

// 16 bytes of state, 8 of bit count and 64 of buffer leave no padding; adding a field to the
// context stops the build here.
static_assert(sizeof(Md5Context) == 88, "MD5 context layout");

namespace {

inline uint32_t Rotl(uint32_t x, int c)
{
    // c must lie between 1 and 31, because shifting a 32-bit word by 32 is undefined; the steps
    // below use 4 to 23.
    return (x << c) | (x >> (32 - c));
}

// The macro changes only its first argument but expands its arguments more than once, so pass
// plain variables. It becomes two statements and can't be the body of an if without braces.
#define MD5_STEP(f, a, b, c, d, x, s, t) \
    (a) += f((b), (c), (d)) + (x) + (uint32_t)(t); \
    (a) = Rotl((a), (s)) + (b)

// Takes the bit of y where x has a 1 and the bit of z where x has a 0.
#define MD5_F(x, y, z) (((x) & (y)) | (~(x) & (z)))
// The same choice with z as the selector: x where z has a 1, y elsewhere.
#define MD5_G(x, y, z) (((x) & (z)) | ((y) & ~(z)))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))

void Transform(uint32_t state[4], const unsigned char *block)
{
    uint32_t x[16];
    // Words are put together byte by byte, low byte first, so host byte order and the alignment of
    // block don't matter: bytes 01 02 03 04 give 0x04030201.
    for (int i = 0; i < 16; i++)
        x[i] = (uint32_t)block[4 * i] | ((uint32_t)block[4 * i + 1] << 8) |
               ((uint32_t)block[4 * i + 2] << 16) | ((uint32_t)block[4 * i + 3] << 24);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

    // The roles rotate instead of the values: the first argument runs a, d, c, b, so four steps
    // update each variable once. This round takes the words in order.
    MD5_STEP(MD5_F, a, b, c, d, x[0], 7, 0xd76aa478);
    MD5_STEP(MD5_F, d, a, b, c, x[1], 12, 0xe8c7b756);
    MD5_STEP(MD5_F, c, d, a, b, x[2], 17, 0x242070db);
    MD5_STEP(MD5_F, b, c, d, a, x[3], 22, 0xc1bdceee);
    MD5_STEP(MD5_F, a, b, c, d, x[4], 7, 0xf57c0faf);
    MD5_STEP(MD5_F, d, a, b, c, x[5], 12, 0x4787c62a);
    MD5_STEP(MD5_F, c, d, a, b, x[6], 17, 0xa8304613);
    MD5_STEP(MD5_F, b, c, d, a, x[7], 22, 0xfd469501);
    MD5_STEP(MD5_F, a, b, c, d, x[8], 7, 0x698098d8);
    MD5_STEP(MD5_F, d, a, b, c, x[9], 12, 0x8b44f7af);
    MD5_STEP(MD5_F, c, d, a, b, x[10], 17, 0xffff5bb1);
    MD5_STEP(MD5_F, b, c, d, a, x[11], 22, 0x895cd7be);
    MD5_STEP(MD5_F, a, b, c, d, x[12], 7, 0x6b901122);
    MD5_STEP(MD5_F, d, a, b, c, x[13], 12, 0xfd987193);
    MD5_STEP(MD5_F, c, d, a, b, x[14], 17, 0xa679438e);
    MD5_STEP(MD5_F, b, c, d, a, x[15], 22, 0x49b40821);

    // From here the word index starts at 1 and moves by 5 modulo 16: 1, 6, 11, 0.
    MD5_STEP(MD5_G, a, b, c, d, x[1], 5, 0xf61e2562);
    MD5_STEP(MD5_G, d, a, b, c, x[6], 9, 0xc040b340);
    MD5_STEP(MD5_G, c, d, a, b, x[11], 14, 0x265e5a51);
    MD5_STEP(MD5_G, b, c, d, a, x[0], 20, 0xe9b6c7aa);
    MD5_STEP(MD5_G, a, b, c, d, x[5], 5, 0xd62f105d);
    MD5_STEP(MD5_G, d, a, b, c, x[10], 9, 0x02441453);
    MD5_STEP(MD5_G, c, d, a, b, x[15], 14, 0xd8a1e681);
    MD5_STEP(MD5_G, b, c, d, a, x[4], 20, 0xe7d3fbc8);
    MD5_STEP(MD5_G, a, b, c, d, x[9], 5, 0x21e1cde6);
    MD5_STEP(MD5_G, d, a, b, c, x[14], 9, 0xc33707d6);
    MD5_STEP(MD5_G, c, d, a, b, x[3], 14, 0xf4d50d87);
    MD5_STEP(MD5_G, b, c, d, a, x[8], 20, 0x455a14ed);
    MD5_STEP(MD5_G, a, b, c, d, x[13], 5, 0xa9e3e905);
    MD5_STEP(MD5_G, d, a, b, c, x[2], 9, 0xfcefa3f8);
    MD5_STEP(MD5_G, c, d, a, b, x[7], 14, 0x676f02d9);
    MD5_STEP(MD5_G, b, c, d, a, x[12], 20, 0x8d2a4c8a);

    // The word index starts at 5 and moves by 3 modulo 16: 5, 8, 11, 14, 1.
    MD5_STEP(MD5_H, a, b, c, d, x[5], 4, 0xfffa3942);
    MD5_STEP(MD5_H, d, a, b, c, x[8], 11, 0x8771f681);
    MD5_STEP(MD5_H, c, d, a, b, x[11], 16, 0x6d9d6122);
    MD5_STEP(MD5_H, b, c, d, a, x[14], 23, 0xfde5380c);
    MD5_STEP(MD5_H, a, b, c, d, x[1], 4, 0xa4beea44);
    MD5_STEP(MD5_H, d, a, b, c, x[4], 11, 0x4bdecfa9);
    MD5_STEP(MD5_H, c, d, a, b, x[7], 16, 0xf6bb4b60);
    MD5_STEP(MD5_H, b, c, d, a, x[10], 23, 0xbebfbc70);
    MD5_STEP(MD5_H, a, b, c, d, x[13], 4, 0x289b7ec6);
    MD5_STEP(MD5_H, d, a, b, c, x[0], 11, 0xeaa127fa);
    MD5_STEP(MD5_H, c, d, a, b, x[3], 16, 0xd4ef3085);
    MD5_STEP(MD5_H, b, c, d, a, x[6], 23, 0x04881d05);
    MD5_STEP(MD5_H, a, b, c, d, x[9], 4, 0xd9d4d039);
    MD5_STEP(MD5_H, d, a, b, c, x[12], 11, 0xe6db99e5);
    MD5_STEP(MD5_H, c, d, a, b, x[15], 16, 0x1fa27cf8);
    MD5_STEP(MD5_H, b, c, d, a, x[2], 23, 0xc4ac5665);

    // The word index starts at 0 and moves by 7 modulo 16: 0, 7, 14, 5.
    MD5_STEP(MD5_I, a, b, c, d, x[0], 6, 0xf4292244);
    MD5_STEP(MD5_I, d, a, b, c, x[7], 10, 0x432aff97);
    MD5_STEP(MD5_I, c, d, a, b, x[14], 15, 0xab9423a7);
    MD5_STEP(MD5_I, b, c, d, a, x[5], 21, 0xfc93a039);
    MD5_STEP(MD5_I, a, b, c, d, x[12], 6, 0x655b59c3);
    MD5_STEP(MD5_I, d, a, b, c, x[3], 10, 0x8f0ccc92);
    MD5_STEP(MD5_I, c, d, a, b, x[10], 15, 0xffeff47d);
    MD5_STEP(MD5_I, b, c, d, a, x[1], 21, 0x85845dd1);
    MD5_STEP(MD5_I, a, b, c, d, x[8], 6, 0x6fa87e4f);
    MD5_STEP(MD5_I, d, a, b, c, x[15], 10, 0xfe2ce6e0);
    MD5_STEP(MD5_I, c, d, a, b, x[6], 15, 0xa3014314);
    MD5_STEP(MD5_I, b, c, d, a, x[13], 21, 0x4e0811a1);
    MD5_STEP(MD5_I, a, b, c, d, x[4], 6, 0xf7537e82);
    MD5_STEP(MD5_I, d, a, b, c, x[11], 10, 0xbd3af235);
    MD5_STEP(MD5_I, c, d, a, b, x[2], 15, 0x2ad7d2bb);
    MD5_STEP(MD5_I, b, c, d, a, x[9], 21, 0xeb86d391);

    // The old state is added to the result, which is why the rounds worked on copies.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    // The decoded words are message material.
    CryptHost_MemFill(x, 0, sizeof x);
}

void Reset(Md5Context *ctx)
{
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xefcdab89;
    ctx->state[2] = 0x98badcfe;
    ctx->state[3] = 0x10325476;
    ctx->count[0] = ctx->count[1] = 0;
    CryptHost_MemFill(ctx->buffer, 0, sizeof ctx->buffer);
}

} // namespace

int Md5_ContextSize(unsigned int *size, const void *)
{
    *size = sizeof(Md5Context);
    return 0;
}

int Md5_Init(void *context, const void *, const Crypt_CancelCallback *)
{
    Reset(static_cast<Md5Context *>(context));
    return 0;
}

int Md5_Update(void *context, const unsigned char *data, unsigned int length,
               const Crypt_CancelCallback *)
{
    Md5Context *ctx = static_cast<Md5Context *>(context);
    // The count is in bits, so the fill of the buffer follows from it and needs no field: 1000
    // bits are 125 bytes, of which 61 are waiting.
    unsigned int have = (ctx->count[0] >> 3) & (MD5_BLOCK - 1);
    uint32_t bits = (uint32_t)length << 3;
    ctx->count[0] += bits;
    // A sum below its addend means that the low word wrapped, so one is carried.
    if (ctx->count[0] < bits) ctx->count[1]++;
    // The shift by 3 lost the top three bits of length; they are added here. A length of
    // 0x20000000 gives bits = 0 and adds 1 to the high word.
    ctx->count[1] += (uint32_t)length >> 29;

    unsigned int i = 0;
    // With 60 bytes waiting and 100 arriving, 4 complete the buffer, 64 are hashed from data
    // directly, and the last 32 go to the start of the buffer.
    if (have + length >= MD5_BLOCK) {
        unsigned int fill = MD5_BLOCK - have;
        CryptHost_MemCopy(ctx->buffer + have, data, fill);
        Transform(ctx->state, ctx->buffer);
        // Whole blocks straight from the caller's data.
        for (i = fill; i + MD5_BLOCK <= length; i += MD5_BLOCK) Transform(ctx->state, data + i);
        have = 0;
    }
    CryptHost_MemCopy(ctx->buffer + have, data + i, length - i);
    return 0;
}

int Md5_Final(void *context, unsigned char *out, unsigned int *outLength, unsigned int maxOut,
              const Crypt_CancelCallback *cancel)
{
    Md5Context *ctx = static_cast<Md5Context *>(context);
    *outLength = MD5_DIGEST_LENGTH;
    if (maxOut < MD5_DIGEST_LENGTH) return METHOD_OUTPUT_ROOM;
    unsigned char bits[8];
    // The length is saved before padding, since Md5_Update counts the padding bytes too. Low byte
    // first, low word first.
    for (int i = 0; i < 4; i++) {
        bits[i] = (unsigned char)(ctx->count[0] >> (8 * i));
        bits[4 + i] = (unsigned char)(ctx->count[1] >> (8 * i));
    }
    static const unsigned char padding[MD5_BLOCK] = {0x80};
    unsigned int have = (ctx->count[0] >> 3) & (MD5_BLOCK - 1);
    // Pads to 56 bytes modulo 64 so that the 8 length bytes end a block. At least one byte is
    // added: 3 waiting take 53, 60 waiting take 60 and spill into a further block.
    unsigned int padLength = have < 56 ? 56 - have : 120 - have;
    Md5_Update(ctx, padding, padLength, cancel);
    Md5_Update(ctx, bits, 8, cancel);
    for (int i = 0; i < 4; i++)
        for (int k = 0; k < 4; k++) out[4 * i + k] = (unsigned char)(ctx->state[i] >> (8 * k));
    CryptHost_MemFill(bits, 0, sizeof bits);
    Reset(ctx);
    return 0;
}

int Md5_DigestLength(void *, unsigned int *outLength)
{
    *outLength = MD5_DIGEST_LENGTH;
    return 0;
}

const DigestMethodTable Md5_Methods = {Md5_ContextSize, Md5_Init, Md5_Update, Md5_Final,
                                       Md5_DigestLength};

/*
 * Runs DES, three-key DES and DESX as CBC ciphers. An init function expands the key into round
 * keys ordered for its direction and starts the CBC state with the IV; update and final then wrap
 * the context in a CbcParts record and leave chaining and buffering to the shared CBC code, which
 * calls back a block function. Direction lies in the order of the round keys, so one block routine
 * serves both ways. Permutations and S-boxes are table lookups computed at compile time. Init must
 * come before update, and final after the last update.
 */
#include "crypto/des.h"

#include <stddef.h>
#include <stdint.h>

#include "crypto/crypthost.h"

// A schedule takes 16 * 8 = 128 bytes, and head and tail together 36. That gives 36 + 128 = 164,
// 36 + 3 * 128 = 420 and, with three 8-byte arrays, 36 + 24 + 128 = 188.
static_assert(sizeof(DesCbcContext) == 164, "DES-CBC context layout");
static_assert(sizeof(DesEde3CbcContext) == 420, "DES-EDE3-CBC context layout");
static_assert(sizeof(DesxCbcContext) == 188, "DESX-CBC context layout");

namespace {

// The standard's tables, bits numbered from 1 at the most significant end.
constexpr unsigned char kIP[64] = {
    58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17, 9, 1, 59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7,
};

// Entry i names the input bit that becomes output bit i + 1, as in the other permutation tables
// here.
constexpr unsigned char kP[32] = {
    16, 7, 20, 21, 29, 12, 28, 17, 1, 15, 23, 26, 5, 18, 31, 10,
    2, 8, 24, 14, 32, 27, 3, 9, 19, 13, 30, 6, 22, 11, 4, 25,
};

// The first 28 entries fill C, the last 28 fill D. Bits 8, 16 and so on to 64 do not occur, which
// is how the parity bits drop out.
constexpr unsigned char kPC1[56] = {
    57, 49, 41, 33, 25, 17, 9, 1, 58, 50, 42, 34, 26, 18,
    10, 2, 59, 51, 43, 35, 27, 19, 11, 3, 60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15, 7, 62, 54, 46, 38, 30, 22,
    14, 6, 61, 53, 45, 37, 29, 21, 13, 5, 28, 20, 12, 4,
};

// The first 24 entries lie in 1..28 and draw on C, the last 24 lie in 29..56 and draw on D.
constexpr unsigned char kPC2[48] = {
    14, 17, 11, 24, 1, 5, 3, 28, 15, 6, 21, 10,
    23, 19, 12, 4, 26, 8, 16, 7, 27, 20, 13, 2,
    41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
    44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32,
};

// The shifts add up to 28, a full turn of each half, so C and D end where they began.
constexpr unsigned char kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

constexpr unsigned char kS[8][64] = {
    {14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7,
     0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8,
     4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0,
     15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13},
    {15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10,
     3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5,
     0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15,
     13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9},
    {10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8,
     13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1,
     13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7,
     1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12},
    {7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15,
     13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9,
     10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4,
     3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14},
    {2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9,
     14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6,
     4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14,
     11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3},
    {12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11,
     10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8,
     9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6,
     4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13},
    {4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1,
     13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6,
     1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2,
     6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12},
    {13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7,
     1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2,
     7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8,
     2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11},
};

// Permutation tables by input byte, and the S-boxes joined with P, made
// from the tables above at compile time.
struct Tables {
    // Each entry is what one byte value at one position contributes to the permuted block, so a
    // whole permutation is eight lookups joined with OR.
    uint64_t ip[8][256];
    uint64_t fp[8][256];
    uint32_t sp[8][64];
};

constexpr Tables MakeTables()
{
    Tables t{};
    unsigned char fp[64] = {};
    // The final permutation is the inverse of the initial one: kIP[0] is 58, so fp[57] becomes 1,
    // sending bit 1 back to place 58.
    for (int i = 0; i < 64; i++) fp[kIP[i] - 1] = (unsigned char)(i + 1);
    for (int byte = 0; byte < 8; byte++) {
        for (int v = 0; v < 256; v++) {
            uint64_t in = (uint64_t)v << (56 - 8 * byte);
            uint64_t a = 0, b = 0;
            for (int i = 0; i < 64; i++) {
                // Bit n counted from the top sits at shift 64 - n. For i = 0 the source is bit 58,
                // shift 6, and it lands at shift 63.
                if ((in >> (64 - kIP[i])) & 1) a |= 1ull << (63 - i);
                if ((in >> (64 - fp[i])) & 1) b |= 1ull << (63 - i);
            }
            t.ip[byte][v] = a;
            t.fp[byte][v] = b;
        }
    }
    for (int box = 0; box < 8; box++) {
        for (int g = 0; g < 64; g++) {
            // The outer two bits of the group choose the row and the middle four the column. For g
            // = 45, binary 101101, that is row 3 and column 6.
            int row = ((g >> 4) & 2) | (g & 1), col = (g >> 1) & 15;
            // Each box owns one nibble of the word, box 0 the top one. P only moves bits to
            // distinct places, so the results of different boxes do not overlap and Feistel can
            // join them with OR. In box 0, g = 45 gives 1, placed at shift 28, which P moves to
            // shift 1.
            uint32_t s = (uint32_t)kS[box][16 * row + col] << (28 - 4 * box);
            uint32_t p = 0;
            for (int i = 0; i < 32; i++)
                if ((s >> (32 - kP[i])) & 1) p |= 1u << (31 - i);
            t.sp[box][g] = p;
        }
    }
    return t;
}

constexpr Tables kTables = MakeTables();

inline uint64_t Permute(const uint64_t table[8][256], uint64_t x)
{
    uint64_t r = 0;
    // Byte 0 is the most significant one, matching the numbering used when the tables were built.
    for (int byte = 0; byte < 8; byte++) r |= table[byte][(x >> (56 - 8 * byte)) & 0xFF];
    return r;
}

inline uint32_t Feistel(uint32_t r, const unsigned char k[8])
{
    // The expansion's eight 6-bit groups: bits 32, 1..5, then 4..9, and so
    // on to 28..32, 1.
    uint32_t t = (r >> 1) | (r << 31);
    const uint32_t (*sp)[64] = kTables.sp;
    // Neighbouring groups share two bits, so the shifts fall by 4 while the mask keeps 6. The last
    // group wraps round to bit 1 and is taken from the word rotated left instead.
    return sp[0][((t >> 26) ^ k[0]) & 0x3F] | sp[1][((t >> 22) ^ k[1]) & 0x3F] |
           sp[2][((t >> 18) ^ k[2]) & 0x3F] | sp[3][((t >> 14) ^ k[3]) & 0x3F] |
           sp[4][((t >> 10) ^ k[4]) & 0x3F] | sp[5][((t >> 6) ^ k[5]) & 0x3F] |
           sp[6][((t >> 2) ^ k[6]) & 0x3F] | sp[7][(((r << 1) | (r >> 31)) ^ k[7]) & 0x3F];
}

// Derives the 16 round keys by rotating the two key halves and picking 48 bits after each turn.
// Any 8 bytes are accepted, and decrypt changes only the row each round key is stored in.
void MakeSchedule(DesSchedule *s, const unsigned char key[8], bool decrypt)
{
    uint64_t k = 0;
    for (int i = 0; i < 8; i++) k = (k << 8) | key[i];
    uint64_t cd = 0;  // 56 bits, C in the upper 28
    for (int i = 0; i < 56; i++) cd = (cd << 1) | ((k >> (64 - kPC1[i])) & 1);
    uint32_t c = (uint32_t)(cd >> 28) & 0x0FFFFFFF, d = (uint32_t)cd & 0x0FFFFFFF;
    for (int round = 0; round < DES_ROUNDS; round++) {
        // The rotations build on each other, so rounds must be derived in this order even for a
        // decryption schedule.
        for (int n = 0; n < kShifts[round]; n++) {
            c = ((c << 1) | (c >> 27)) & 0x0FFFFFFF;
            d = ((d << 1) | (d >> 27)) & 0x0FFFFFFF;
        }
        uint64_t both = ((uint64_t)c << 28) | d;
        // For decryption the first derived key goes to row 15 and the last to row 0, so Des_Block
        // can still walk the rows upwards.
        unsigned char *out = s->round[decrypt ? DES_ROUNDS - 1 - round : round];
        for (int g = 0; g < 8; g++) {
            unsigned v = 0;
            // Shift 56 - n reaches bit n of the joined halves; six of them make one group, the
            // first picked becoming its highest bit.
            for (int b = 0; b < 6; b++) v = (v << 1) | (unsigned)((both >> (56 - kPC2[6 * g + b])) & 1);
            out[g] = (unsigned char)v;
        }
        both = 0;
    }
    k = cd = 0;
    c = d = 0;
}

// Context layouts as CBC parts.
void DesBlockFn(void *key, unsigned char *out, const unsigned char *in)
{
    Des_Block(static_cast<const DesSchedule *>(key), out, in);
}

// Serves both directions, since the init functions store the three schedules in the order they are
// applied. The second and third passes work in place on out.
void Ede3BlockFn(void *key, unsigned char *out, const unsigned char *in)
{
    const DesSchedule *s = static_cast<const DesSchedule *>(key);
    Des_Block(&s[0], out, in);
    Des_Block(&s[1], out, out);
    Des_Block(&s[2], out, out);
}

void DesxEncryptFn(void *key, unsigned char *out, const unsigned char *in)
{
    // The CBC code hands back the pointer given in DesxParts, which is the address of
    // preWhitening. Stepping back by its offset recovers the context, and with it the schedule,
    // both whitening values and the work area.
    DesxCbcContext *c = reinterpret_cast<DesxCbcContext *>(static_cast<unsigned char *>(key) -
                                                           offsetof(DesxCbcContext, preWhitening));
    // The whitened block goes to work, so the input is left unchanged.
    for (int i = 0; i < 8; i++) c->work[i] = (unsigned char)(in[i] ^ c->preWhitening[i]);
    Des_Block(&c->key, out, c->work);
    for (int i = 0; i < 8; i++) out[i] = (unsigned char)(out[i] ^ c->postWhitening[i]);
    // work held plaintext mixed with key bytes and is cleared after every block.
    CryptHost_MemFill(c->work, 0, sizeof c->work);
}

// Undoes DesxEncryptFn from the outside in: the post-whitening comes off first, then the cipher,
// then the pre-whitening. The context must hold a decryption schedule.
void DesxDecryptFn(void *key, unsigned char *out, const unsigned char *in)
{
    DesxCbcContext *c = reinterpret_cast<DesxCbcContext *>(static_cast<unsigned char *>(key) -
                                                           offsetof(DesxCbcContext, preWhitening));
    for (int i = 0; i < 8; i++) c->work[i] = (unsigned char)(in[i] ^ c->postWhitening[i]);
    Des_Block(&c->key, out, c->work);
    for (int i = 0; i < 8; i++) out[i] = (unsigned char)(out[i] ^ c->preWhitening[i]);
    CryptHost_MemFill(c->work, 0, sizeof c->work);
}

CbcParts DesParts(void *context)
{
    DesCbcContext *c = static_cast<DesCbcContext *>(context);
    return CbcParts{&c->head, &c->key, &c->tail, DesBlockFn};
}

CbcParts Ede3Parts(void *context)
{
    DesEde3CbcContext *c = static_cast<DesEde3CbcContext *>(context);
    return CbcParts{&c->head, c->key, &c->tail, Ede3BlockFn};
}

CbcParts DesxParts(void *context, bool decrypt)
{
    DesxCbcContext *c = static_cast<DesxCbcContext *>(context);
    // The key pointer is preWhitening and not the schedule, because the DESX block functions
    // compute the context's address from exactly that member.
    return CbcParts{&c->head, c->preWhitening, &c->tail, decrypt ? DesxDecryptFn : DesxEncryptFn};
}

template <unsigned int Size>
int ContextSize(unsigned int *size, const void *, const void *)
{
    *size = Size;
    return 0;
}

int DesEncryptInit(void *context, const void *key, const void *iv, const Crypt_CancelCallback *)
{
    DesCbcContext *c = static_cast<DesCbcContext *>(context);
    Des_EncryptSchedule(&c->key, static_cast<const unsigned char *>(key));
    Cbc_Start(DesParts(context), static_cast<const unsigned char *>(iv));
    return 0;
}

// Differs from encryption only in the reversed schedule; DesParts names the same block function
// for both.
int DesDecryptInit(void *context, const void *key, const void *iv, const Crypt_CancelCallback *)
{
    DesCbcContext *c = static_cast<DesCbcContext *>(context);
    Des_DecryptSchedule(&c->key, static_cast<const unsigned char *>(key));
    Cbc_Start(DesParts(context), static_cast<const unsigned char *>(iv));
    return 0;
}

int Ede3EncryptInit(void *context, const void *key, const void *iv, const Crypt_CancelCallback *)
{
    DesEde3CbcContext *c = static_cast<DesEde3CbcContext *>(context);
    const unsigned char *k = static_cast<const unsigned char *>(key);
    // E(k3, D(k2, E(k1, block)))
    Des_EncryptSchedule(&c->key[0], k);
    // With the middle step a decryption, equal first and second key parts cancel out and the
    // result is single DES under the third.
    Des_DecryptSchedule(&c->key[1], k + 8);
    Des_EncryptSchedule(&c->key[2], k + 16);
    Cbc_Start(Ede3Parts(context), static_cast<const unsigned char *>(iv));
    return 0;
}

int Ede3DecryptInit(void *context, const void *key, const void *iv, const Crypt_CancelCallback *)
{
    DesEde3CbcContext *c = static_cast<DesEde3CbcContext *>(context);
    const unsigned char *k = static_cast<const unsigned char *>(key);
    // D(k1, E(k2, D(k3, block)))
    Des_DecryptSchedule(&c->key[0], k + 16);
    // Both the order of the key parts and each step's direction are reversed against encryption,
    // so the last operation is undone first.
    Des_EncryptSchedule(&c->key[1], k + 8);
    Des_DecryptSchedule(&c->key[2], k);
    Cbc_Start(Ede3Parts(context), static_cast<const unsigned char *>(iv));
    return 0;
}

// The 24 key bytes are the DES key, the pre-whitening and the post-whitening, 8 each. Both
// directions store them in the same fields; decrypt must select the schedule and the block
// function together, or the two would not match.
int DesxInit(void *context, const void *key, const void *iv, bool decrypt)
{
    DesxCbcContext *c = static_cast<DesxCbcContext *>(context);
    const unsigned char *k = static_cast<const unsigned char *>(key);
    if (decrypt)
        Des_DecryptSchedule(&c->key, k);
    else
        Des_EncryptSchedule(&c->key, k);
    CryptHost_MemCopy(c->preWhitening, k + 8, 8);
    CryptHost_MemCopy(c->postWhitening, k + 16, 8);
    Cbc_Start(DesxParts(context, decrypt), static_cast<const unsigned char *>(iv));
    return 0;
}

int DesxEncryptInit(void *context, const void *key, const void *iv, const Crypt_CancelCallback *)
{
    return DesxInit(context, key, iv, false);
}

int DesxDecryptInit(void *context, const void *key, const void *iv, const Crypt_CancelCallback *)
{
    return DesxInit(context, key, iv, true);
}

typedef CbcParts (*PartsFn)(void *context);

// PartsFn takes the context alone, so the direction is fixed by a function of its own for each
// way.
CbcParts DesxEncryptParts(void *context) { return DesxParts(context, false); }
CbcParts DesxDecryptParts(void *context) { return DesxParts(context, true); }

template <PartsFn Parts>
int EncryptUpdate(void *context, unsigned char *out, unsigned int *outLength, unsigned int maxOut,
                  const unsigned char *in, unsigned int inLength, const Crypt_CancelCallback *)
{
    return Cbc_EncryptUpdate(Parts(context), out, outLength, maxOut, in, inLength);
}

// No output buffer is passed on, so this step itself writes no bytes and only the length and
// status come from the CBC code.
template <PartsFn Parts>
int EncryptFinal(void *context, unsigned char *, unsigned int *outLength, unsigned int,
                 const Crypt_CancelCallback *)
{
    return Cbc_EncryptFinal(Parts(context), outLength);
}

template <PartsFn Parts>
int DecryptUpdate(void *context, unsigned char *out, unsigned int *outLength, unsigned int maxOut,
                  const unsigned char *in, unsigned int inLength, const Crypt_CancelCallback *)
{
    return Cbc_DecryptUpdate(Parts(context), out, outLength, maxOut, in, inLength);
}

// Unlike its encrypting counterpart this one passes the output buffer and its room on, as the last
// block may be released here.
template <PartsFn Parts>
int DecryptFinal(void *context, unsigned char *out, unsigned int *outLength, unsigned int maxOut,
                 const Crypt_CancelCallback *)
{
    return Cbc_DecryptFinal(Parts(context), out, outLength, maxOut);
}

} // namespace

void Des_EncryptSchedule(DesSchedule *s, const unsigned char key[8])
{
    MakeSchedule(s, key, false);
}

void Des_DecryptSchedule(DesSchedule *s, const unsigned char key[8])
{
    MakeSchedule(s, key, true);
}

void Des_Block(const DesSchedule *s, unsigned char out[8], const unsigned char in[8])
{
    uint64_t x = 0;
    // The whole input is read into x before anything is written, which lets out and in be the same
    // block.
    for (int i = 0; i < 8; i++) x = (x << 8) | in[i];
    x = Permute(kTables.ip, x);
    uint32_t l = (uint32_t)(x >> 32), r = (uint32_t)x;
    // Two rounds per pass with the roles of l and r exchanged save the swap after each round.
    for (int round = 0; round < DES_ROUNDS; round += 2) {
        l ^= Feistel(r, s->round[round]);
        r ^= Feistel(l, s->round[round + 1]);
    }
    // The halves swap once more before the final permutation.
    x = Permute(kTables.fp, ((uint64_t)r << 32) | l);
    for (int i = 7; i >= 0; i--, x >>= 8) out[i] = (unsigned char)x;
    l = r = 0;
}

// The functions of a table belong together: its init prepares the schedule that its update and
// final expect. All report the size of the very structure they cast the context to.
const CipherMethodTable Des_CbcEncryptMethods = {
    ContextSize<sizeof(DesCbcContext)>, DesEncryptInit, EncryptUpdate<DesParts>,
    EncryptFinal<DesParts>, Cbc_OutputLength, Cbc_BlockLength};
const CipherMethodTable Des_CbcDecryptMethods = {
    ContextSize<sizeof(DesCbcContext)>, DesDecryptInit, DecryptUpdate<DesParts>,
    DecryptFinal<DesParts>, Cbc_OutputLength, Cbc_BlockLength};
const CipherMethodTable DesEde3_CbcEncryptMethods = {
    ContextSize<sizeof(DesEde3CbcContext)>, Ede3EncryptInit, EncryptUpdate<Ede3Parts>,
    EncryptFinal<Ede3Parts>, Cbc_OutputLength, Cbc_BlockLength};
const CipherMethodTable DesEde3_CbcDecryptMethods = {
    ContextSize<sizeof(DesEde3CbcContext)>, Ede3DecryptInit, DecryptUpdate<Ede3Parts>,
    DecryptFinal<Ede3Parts>, Cbc_OutputLength, Cbc_BlockLength};
// DESX needs separate parts functions for the two directions because its block functions differ,
// not just its schedule.
const CipherMethodTable Desx_CbcEncryptMethods = {
    ContextSize<sizeof(DesxCbcContext)>, DesxEncryptInit, EncryptUpdate<DesxEncryptParts>,
    EncryptFinal<DesxEncryptParts>, Cbc_OutputLength, Cbc_BlockLength};
const CipherMethodTable Desx_CbcDecryptMethods = {
    ContextSize<sizeof(DesxCbcContext)>, DesxDecryptInit, DecryptUpdate<DesxDecryptParts>,
    DecryptFinal<DesxDecryptParts>, Cbc_OutputLength, Cbc_BlockLength};

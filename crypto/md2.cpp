/*
 * Computes the MD2 digest and a variant of it with different rounds and another table. Block,
 * Update and Final are shared and take the rounds function and table as arguments, so the two
 * kinds differ only in what their wrappers pass. A context is set up by Md2_Init, fed by any
 * number of updates and closed by the final call of the same kind. State and checksum advance
 * together with each 16-byte block, while a partial block waits in the buffer.
 */
#include "crypto/md2.h"

#include "crypto/crypthost.h"
#include "crypto/rc2.h"

static_assert(sizeof(Md2Context) == 52, "MD2 context layout");

namespace {

// RFC 1319's substitution table, from the digits of pi.
const unsigned char kSubst[256] = {
    41, 46, 67, 201, 162, 216, 124, 1, 61, 54, 84, 161, 236, 240, 6, 19,
    98, 167, 5, 243, 192, 199, 115, 140, 152, 147, 43, 217, 188, 76, 130, 202,
    30, 155, 87, 60, 253, 212, 224, 22, 103, 66, 111, 24, 138, 23, 229, 18,
    190, 78, 196, 214, 218, 158, 222, 73, 160, 251, 245, 142, 187, 47, 238, 122,
    169, 104, 121, 145, 21, 178, 7, 63, 148, 194, 16, 137, 11, 34, 95, 33,
    128, 127, 93, 154, 90, 144, 50, 39, 53, 62, 204, 231, 191, 247, 151, 3,
    255, 25, 48, 179, 72, 165, 181, 209, 215, 94, 146, 42, 172, 86, 170, 198,
    79, 184, 56, 210, 150, 164, 125, 182, 118, 252, 107, 226, 156, 116, 4, 241,
    69, 157, 112, 89, 100, 113, 135, 32, 134, 91, 207, 101, 230, 45, 168, 2,
    27, 96, 37, 173, 174, 176, 185, 246, 28, 70, 97, 105, 52, 64, 126, 15,
    85, 71, 163, 35, 221, 81, 175, 58, 195, 92, 249, 206, 186, 197, 234, 38,
    44, 83, 13, 110, 133, 40, 132, 9, 211, 223, 205, 244, 65, 129, 77, 82,
    106, 220, 55, 200, 108, 193, 171, 250, 36, 225, 123, 8, 12, 189, 177, 74,
    120, 136, 149, 139, 227, 99, 232, 109, 233, 203, 213, 254, 59, 0, 29, 57,
    242, 239, 183, 14, 102, 88, 208, 228, 166, 119, 114, 248, 235, 117, 75, 10,
    49, 68, 80, 180, 143, 237, 31, 26, 219, 153, 141, 51, 159, 17, 131, 20,
};

typedef void (*RoundsFn)(unsigned char x[48]);

// Each byte is changed by a table entry chosen by the byte just produced, so t chains through all
// 48 positions and into the next round. The round number is added modulo 256: 250 after round 10
// becomes 4.
void Md2Rounds(unsigned char x[48])
{
    unsigned t = 0;
    for (unsigned round = 0; round < 18; round++) {
        for (int k = 0; k < 48; k++) t = x[k] ^= kSubst[t];
        t = (t + round) & 0xFF;
    }
}

void AltRounds(unsigned char x[48])
{
    // t runs on from one round into the next, with no round number added.
    unsigned t = 0;
    // The index also depends on the position: the offset falls from 48 at k = 0 to 1 at k = 47.
    // With t = 250 and k = 0 the sum 298 wraps to entry 42.
    for (int round = 0; round < 18; round++)
        for (int k = 0; k < 48; k++) t = x[k] ^= Rc2_VersionTable[(t + 48 - k) & 0xFF];
}

// Mixes state, block and their XOR in one 48-byte array, of which only the first 16 bytes become
// the new state. The checksum is chained separately, starting from its own last byte.
void Block(Md2Context *ctx, const unsigned char *block, RoundsFn rounds, const unsigned char *table)
{
    unsigned char x[48];
    for (int i = 0; i < 16; i++) {
        x[i] = ctx->state[i];
        x[16 + i] = block[i];
        x[32 + i] = (unsigned char)(ctx->state[i] ^ block[i]);
    }
    rounds(x);
    CryptHost_MemCopy(ctx->state, x, 16);
    unsigned l = ctx->checksum[15];
    for (int i = 0; i < 16; i++) l = ctx->checksum[i] ^= table[block[i] ^ l];
    CryptHost_MemFill(x, 0, sizeof x);
}

// Keeps count below 16 between calls. With 10 bytes waiting and 30 arriving, 6 complete the
// buffer, the next 16 are processed straight from data, and the last 8 are buffered.
void Update(Md2Context *ctx, const unsigned char *data, unsigned int length, RoundsFn rounds,
            const unsigned char *table)
{
    unsigned int i = 0;
    unsigned int have = ctx->count;
    if (have + length >= MD2_BLOCK) {
        unsigned int fill = MD2_BLOCK - have;
        CryptHost_MemCopy(ctx->buffer + have, data, fill);
        Block(ctx, ctx->buffer, rounds, table);
        for (i = fill; i + MD2_BLOCK <= length; i += MD2_BLOCK) Block(ctx, data + i, rounds, table);
        have = 0;
    }
    CryptHost_MemCopy(ctx->buffer + have, data + i, length - i);
    ctx->count = have + (length - i);
}

int Final(Md2Context *ctx, unsigned char *out, unsigned int *outLength, unsigned int maxOut,
          RoundsFn rounds, const unsigned char *table)
{
    *outLength = MD2_DIGEST_LENGTH;
    // The needed length is already stored and the context untouched, so the caller can try again
    // with a larger buffer.
    if (maxOut < MD2_DIGEST_LENGTH) return METHOD_OUTPUT_ROOM;
    unsigned char pad[MD2_BLOCK];
    // Padding is always added, from 1 to 16 bytes, each holding the pad length: 13 waiting bytes
    // get three 3s, and an empty buffer gets a full block of 16s.
    unsigned int p = MD2_BLOCK - ctx->count;
    CryptHost_MemFill(pad, (int)p, p);
    Update(ctx, pad, p, rounds, table);
    // The checksum goes through as one more block.
    CryptHost_MemCopy(pad, ctx->checksum, MD2_BLOCK);
    // Works from the copy in pad because Block rewrites the checksum while still reading its
    // input.
    Update(ctx, pad, MD2_BLOCK, rounds, table);
    CryptHost_MemCopy(out, ctx->state, MD2_DIGEST_LENGTH);
    CryptHost_MemFill(pad, 0, sizeof pad);
    // Leaves the context all zero, the same state that Md2_Init sets.
    CryptHost_MemFill(ctx, 0, sizeof *ctx);
    return 0;
}

} // namespace

int Md2_ContextSize(unsigned int *size, const void *)
{
    *size = sizeof(Md2Context);
    return 0;
}

int Md2_Init(void *context, const void *, const Crypt_CancelCallback *)
{
    CryptHost_MemFill(context, 0, sizeof(Md2Context));
    return 0;
}

int Md2_Update(void *context, const unsigned char *data, unsigned int length,
               const Crypt_CancelCallback *)
{
    Update(static_cast<Md2Context *>(context), data, length, Md2Rounds, kSubst);
    return 0;
}

int Md2_Final(void *context, unsigned char *out, unsigned int *outLength, unsigned int maxOut,
              const Crypt_CancelCallback *)
{
    return Final(static_cast<Md2Context *>(context), out, outLength, maxOut, Md2Rounds, kSubst);
}

int Md2_DigestLength(void *, unsigned int *outLength)
{
    *outLength = MD2_DIGEST_LENGTH;
    return 0;
}

// Pairs with Md2Alt_Final, which must run the padding and checksum through the same rounds. The
// one table serves both the rounds and the checksum here.
int Md2Alt_Update(void *context, const unsigned char *data, unsigned int length,
                  const Crypt_CancelCallback *)
{
    Update(static_cast<Md2Context *>(context), data, length, AltRounds, Rc2_VersionTable);
    return 0;
}

int Md2Alt_Final(void *context, unsigned char *out, unsigned int *outLength, unsigned int maxOut,
                 const Crypt_CancelCallback *)
{
    return Final(static_cast<Md2Context *>(context), out, outLength, maxOut, AltRounds,
                 Rc2_VersionTable);
}

const DigestMethodTable Md2_Methods = {Md2_ContextSize, Md2_Init, Md2_Update, Md2_Final,
                                       Md2_DigestLength};
// Only update and final differ from Md2_Methods; the context and digest length are the same.
const DigestMethodTable Md2Alt_Methods = {Md2_ContextSize, Md2_Init, Md2Alt_Update, Md2Alt_Final,
                                          Md2_DigestLength};

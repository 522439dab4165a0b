/*
 * Chains an 8-byte block function into a stream: input of any length comes in through the update
 * calls, whole blocks go out, and the bytes that cannot be processed yet wait in the tail.
 * Cbc_Start must run first; a successful final leaves the chain at the IV again, so the same
 * context can take the next message. Encryption holds back at most 7 bytes between calls,
 * decryption up to 16. Both updates test the output room before they touch the state, so a call
 * refused for room can be repeated.
 */
#include "crypto/cbc.h"

#include "crypto/crypthost.h"
#include "crypto/method.h"

namespace {

// The new ciphertext becomes the chain for the next block. x holds the plaintext mixed with the
// old chain, so it is cleared before the return.
void EncryptBlock(const CbcParts &p, unsigned char *out, const unsigned char *in)
{
    unsigned char x[CBC_BLOCK];
    for (int i = 0; i < CBC_BLOCK; i++) x[i] = (unsigned char)(in[i] ^ p.head->chain[i]);
    p.block(p.key, out, x);
    CryptHost_MemCopy(p.head->chain, out, CBC_BLOCK);
    CryptHost_MemFill(x, 0, sizeof x);
}

void DecryptBlock(const CbcParts &p, unsigned char *out, const unsigned char *in)
{
    // A copy of the ciphertext, since out may be in.
    unsigned char saved[CBC_BLOCK];
    CryptHost_MemCopy(saved, in, CBC_BLOCK);
    p.block(p.key, out, saved);
    // The XOR needs the old chain, so it comes before the chain takes the saved ciphertext.
    for (int i = 0; i < CBC_BLOCK; i++) out[i] = (unsigned char)(out[i] ^ p.head->chain[i]);
    CryptHost_MemCopy(p.head->chain, saved, CBC_BLOCK);
    CryptHost_MemFill(saved, 0, sizeof saved);
}

} // namespace

void Cbc_Start(const CbcParts &parts, const unsigned char *iv)
{
    // The IV is kept apart from the chain because the chain changes with each block and the finals
    // copy the IV back.
    CryptHost_MemCopy(parts.head->iv, iv, CBC_BLOCK);
    CryptHost_MemCopy(parts.head->chain, iv, CBC_BLOCK);
    CryptHost_MemFill(parts.tail->buffer, 0, sizeof parts.tail->buffer);
    parts.tail->held = 0;
}

int Cbc_EncryptUpdate(const CbcParts &p, unsigned char *out, unsigned int *outLength,
                      unsigned int maxOut, const unsigned char *in, unsigned int inLength)
{
    CbcTail *t = p.tail;
    // Holding 3 bytes and given 10, n is 13: 8 bytes go out, fill is 5, and the last 5 input bytes
    // are held.
    unsigned int n = t->held + inLength;
    *outLength = n & ~(unsigned int)(CBC_BLOCK - 1);
    if (maxOut < *outLength) return METHOD_OUTPUT_ROOM;
    if (n < CBC_BLOCK) {
        CryptHost_MemCopy(t->buffer + t->held, in, inLength);
        t->held = n;
        return 0;
    }
    unsigned int fill = CBC_BLOCK - t->held;
    CryptHost_MemCopy(t->buffer + t->held, in, fill);
    EncryptBlock(p, out, t->buffer);
    unsigned int done = CBC_BLOCK, i = fill;
    // n is at least a block here, so inLength is at least fill and the subtraction cannot wrap.
    for (; inLength - i >= CBC_BLOCK; i += CBC_BLOCK, done += CBC_BLOCK) EncryptBlock(p, out + done, in + i);
    t->held = inLength - i;
    CryptHost_MemCopy(t->buffer, in + i, t->held);
    CryptHost_MemFill(t->buffer + t->held, 0, sizeof t->buffer - t->held);
    return 0;
}

int Cbc_EncryptFinal(const CbcParts &p, unsigned int *outLength)
{
    *outLength = 0;
    // Left-over bytes mean the message was not a multiple of 8; the chain then stays as it is.
    if (p.tail->held != 0) return METHOD_INPUT_LENGTH;
    CryptHost_MemCopy(p.head->chain, p.head->iv, CBC_BLOCK);
    return 0;
}

int Cbc_DecryptUpdate(const CbcParts &p, unsigned char *out, unsigned int *outLength,
                      unsigned int maxOut, const unsigned char *in, unsigned int inLength)
{
    // The last bytes are always held back, so that the final delivers the
    // last block and the one before it to the padding check.
    CbcTail *t = p.tail;
    if (t->held + inLength <= 2 * CBC_BLOCK) {
        CryptHost_MemCopy(t->buffer + t->held, in, inLength);
        t->held += inLength;
        *outLength = 0;
        return 0;
    }
    // Holding none and given 20 bytes, fill is 16 and r is 4: one block goes out, the second moves
    // to the front of the buffer and the 4 bytes follow it, so 12 stay held.
    unsigned int fill = 2 * CBC_BLOCK - t->held;
    unsigned int r = inLength - fill;
    *outLength = (r + CBC_BLOCK - 1) & ~(unsigned int)(CBC_BLOCK - 1);
    if (maxOut < *outLength) return METHOD_OUTPUT_ROOM;
    CryptHost_MemCopy(t->buffer + t->held, in, fill);
    in += fill;
    DecryptBlock(p, out, t->buffer);
    if (r <= CBC_BLOCK) {
        CryptHost_MemMove(t->buffer, t->buffer + CBC_BLOCK, CBC_BLOCK);
        CryptHost_MemCopy(t->buffer + CBC_BLOCK, in, r);
        t->held = CBC_BLOCK + r;
        return 0;
    }
    DecryptBlock(p, out + CBC_BLOCK, t->buffer + CBC_BLOCK);
    unsigned int done = 2 * CBC_BLOCK;
    // Ends with 9 to 16 bytes left to hold, the same range as on the short path above.
    while (r > 2 * CBC_BLOCK) {
        DecryptBlock(p, out + done, in);
        in += CBC_BLOCK;
        r -= CBC_BLOCK;
        done += CBC_BLOCK;
    }
    CryptHost_MemCopy(t->buffer, in, r);
    t->held = r;
    return 0;
}

int Cbc_DecryptFinal(const CbcParts &p, unsigned char *out, unsigned int *outLength,
                     unsigned int maxOut)
{
    CbcTail *t = p.tail;
    *outLength = t->held;
    if (t->held == 0) return 0;
    // Exactly 8 is held when the whole ciphertext was one block; after longer input it must be 16.
    if (t->held != CBC_BLOCK && t->held != 2 * CBC_BLOCK) return METHOD_INPUT_LENGTH;
    if (maxOut < t->held) return METHOD_OUTPUT_ROOM;
    for (unsigned int i = 0; i < t->held; i += CBC_BLOCK) DecryptBlock(p, out + i, t->buffer + i);
    CryptHost_MemCopy(p.head->chain, p.head->iv, CBC_BLOCK);
    CryptHost_MemFill(t->buffer, 0, sizeof t->buffer);
    t->held = 0;
    return 0;
}

// Bounds one update: 13 gives 16. Encryption adds fewer than 8 held bytes to the input, and
// decryption puts out r rounded up, where r is at most inLength.
int Cbc_OutputLength(void *, unsigned int *outLength, unsigned int inLength)
{
    *outLength = (inLength + CBC_BLOCK - 1) & ~(unsigned int)(CBC_BLOCK - 1);
    return 0;
}

int Cbc_BlockLength(void *, unsigned int *outLength)
{
    *outLength = CBC_BLOCK;
    return 0;
}

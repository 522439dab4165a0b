// The cipher methods on any keys, data and piece sizes: decryption in other
// pieces gives the plaintext back, and RC4 with MAC decrypting arbitrary
// bytes ends with a verdict, never a fault.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "crypto/des.h"
#include "crypto/rc2.h"
#include "crypto/rc4.h"

namespace {

// Draws a cipher, its key and parameters, a plaintext and the piece sizes from one input, encrypts
// and decrypts, and aborts unless the plaintext comes back. Source gives out the bytes in order,
// so the sequence of draws decides what each byte means, and Run cuts the data by the bytes still
// left. For RC4 with MAC, leftover bytes are then decrypted as if they were a ciphertext.
typedef std::vector<unsigned char> Bytes;

// A used-up source gives zeros from Byte and a short or empty result from Take, so no input is too
// short to run.
struct Source {
    const uint8_t *data;
    size_t size;
    unsigned Byte()
    {
        if (!size) return 0;
        size--;
        return *data++;
    }
    Bytes Take(size_t n)
    {
        Bytes b;
        while (n-- && size) b.push_back((unsigned char)Byte());
        return b;
    }
};

// All of in through the updates in pieces chosen by src, then the final.
int Run(const CipherMethodTable *t, void *ctx, const Bytes &in, Source &src, Bytes &out)
{
    size_t pos = 0;
    while (pos < in.size()) {
        // Pieces are 0 to 39 bytes, so empty updates are tried too. They cannot loop forever: each
        // draw uses up a byte, and once none are left the rest goes in one piece.
        size_t n = src.Byte() % 40;
        if (n > in.size() - pos) n = in.size() - pos;
        // The 64 spare bytes leave room for an update that gives out more than it took in.
        Bytes piece(n + 64);
        unsigned int got = 0;
        int st = t->update(ctx, piece.data(), &got, (unsigned)piece.size(), in.data() + pos, (unsigned)n, nullptr);
        if (st) return st;
        if (got > piece.size()) abort();
        out.insert(out.end(), piece.begin(), piece.begin() + got);
        pos += n;
        if (!src.size && pos < in.size()) {
            // Out of choices: the rest in one piece.
            Bytes rest(in.size() - pos + 64);
            st = t->update(ctx, rest.data(), &got, (unsigned)rest.size(), in.data() + pos,
                           (unsigned)(in.size() - pos), nullptr);
            if (st) return st;
            out.insert(out.end(), rest.begin(), rest.begin() + got);
            pos = in.size();
        }
    }
    Bytes last(64);
    unsigned int got = 0;
    int st = t->final(ctx, last.data(), &got, (unsigned)last.size(), nullptr);
    if (st == 0) out.insert(out.end(), last.begin(), last.begin() + got);
    return st;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Source src = {data, size};
    unsigned kind = src.Byte() % 6;
    Bytes key = src.Take(kind == 0 || kind == 1 ? 1 + src.Byte() % 64 : kind == 5 ? 1 + src.Byte() % 128 : 24);
    Bytes iv = src.Take(8);
    // Take may have returned fewer than 8 bytes; the missing ones become zeros.
    iv.resize(8);
    if (key.empty()) key.push_back(0);
    if (kind >= 2 && kind <= 4) key.resize(24);
    // macLength is 2 to 16 and bits is 1 to 1024.
    unsigned macLength = 2 + src.Byte() % 15, bits = 1 + (src.Byte() << 2 | src.Byte() % 4) % 1024;
    Bytes salt = src.Take(src.Byte() % 9);
    Bytes plain = src.Take(src.Byte() * 2);
    // The block ciphers get whole 8-byte blocks only: 13 bytes become 13 / 8 * 8 = 8.
    if (kind >= 2) plain.resize(plain.size() / 8 * 8);

    const CipherMethodTable *enc, *dec;
    // raw, mac and rc2 point into the vectors above, which must not be resized from here on.
    MethodRawKey raw = {key.data(), (unsigned)key.size()};
    Rc4MacParams mac = {salt.data(), (uint32_t)salt.size(), macLength};
    Rc2CbcParams rc2 = {bits, iv.data()};
    const void *k = key.data(), *info = iv.data();
    switch (kind) {
    case 0: enc = dec = &Rc4_Methods, k = &raw, info = nullptr; break;
    case 1: enc = &Rc4Mac_EncryptMethods, dec = &Rc4Mac_DecryptMethods, k = &raw, info = &mac; break;
    case 2: enc = &Des_CbcEncryptMethods, dec = &Des_CbcDecryptMethods; break;
    case 3: enc = &DesEde3_CbcEncryptMethods, dec = &DesEde3_CbcDecryptMethods; break;
    case 4: enc = &Desx_CbcEncryptMethods, dec = &Desx_CbcDecryptMethods; break;
    default: enc = &Rc2_CbcEncryptMethods, dec = &Rc2_CbcDecryptMethods, k = &raw, info = &rc2; break;
    }
    unsigned int sizeE = 0, sizeD = 0;
    // Parameters refused here end the run quietly; once both sizes are given, a failing init
    // aborts.
    if (enc->contextSize(&sizeE, k, info) || dec->contextSize(&sizeD, k, info)) return 0;
    Bytes ce(sizeE), cd(sizeD);
    if (enc->init(ce.data(), k, info, nullptr) || dec->init(cd.data(), k, info, nullptr)) abort();
    Bytes cipher, back;
    if (Run(enc, ce.data(), plain, src, cipher)) abort();
    // Piece sizes come from what encryption left in src, so the cuts usually differ from those
    // used to encrypt.
    if (Run(dec, cd.data(), cipher, src, back)) abort();
    if (back != plain) abort();
    if (kind == 1) {
        // Arbitrary bytes as a ciphertext: a verdict, whatever the pieces.
        Bytes junk = src.Take(200), ignored;
        // The context has already been through a final, so it is set up afresh before the new
        // data.
        dec->init(cd.data(), k, info, nullptr);
        int st = Run(dec, cd.data(), junk, src, ignored);
        if (st != 0 && st != METHOD_BAD_DATA && st != METHOD_INPUT_LENGTH) abort();
    }
    return 0;
}

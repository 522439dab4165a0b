// Runs the digest and cipher methods on data read from standard input, for
// the comparison with pycryptodome, openssl and nettle (cipher_diff.py).
// One job per line, bytes in hexadecimal ("-" for none):
//   digest ALG NUM DATA SEED          ALG md5 md2 md2alt mac (NUM: length)
//   cipher ALG DIR KEY IV NUM DATA SEED
//       ALG rc4 rc4mac (IV: salt, NUM: MAC length) des ede3 desx rc2 (NUM:
//       effective bits); DIR e or d
// The data goes through the updates in random pieces chosen by SEED, into
// an output buffer of exactly the size each call asks for. Prints the
// output in hexadecimal and the status of the final.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "crypto/des.h"
#include "crypto/md2.h"
#include "crypto/md5.h"
#include "crypto/rc2.h"
#include "crypto/rc4.h"
#include "tests/crypto/hex_text.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// Piece sizes: mostly small, sometimes large, sometimes empty.
std::vector<size_t> Pieces(size_t total, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<size_t> sizes;
    if (seed == 0) {
        sizes.push_back(total);
        return sizes;
    }
    while (total) {
        size_t kind = rng() % 4, n;
        if (kind == 0) n = 0;
        else if (kind == 1) n = 1 + rng() % 8;
        else if (kind == 2) n = 1 + rng() % 40;
        else n = 1 + rng() % (total + 1);
        if (n > total) n = total;
        sizes.push_back(n);
        total -= n;
    }
    return sizes;
}

std::string Digest(const std::string &alg, unsigned num, const Bytes &data, unsigned seed)
{
    const DigestMethodTable *t = alg == "md5" ? &Md5_Methods : alg == "md2" ? &Md2_Methods
                               : alg == "md2alt" ? &Md2Alt_Methods : &MacChecksum_Methods;
    MacChecksumParams mac = {num};
    unsigned int size = 0;
    if (t->contextSize(&size, &mac)) return "size-refused";
    std::vector<unsigned char> ctx(size, 0xCC);
    t->init(ctx.data(), &mac, nullptr);
    size_t pos = 0;
    for (size_t n : Pieces(data.size(), seed)) {
        t->update(ctx.data(), data.data() + pos, (unsigned)n, nullptr);
        pos += n;
    }
    Bytes out(num > 16 ? num : 16);
    unsigned int outLength = 0;
    int st = t->final(ctx.data(), out.data(), &outLength, (unsigned)out.size(), nullptr);
    out.resize(outLength);
    return HexOrDash(out) + " " + std::to_string(st);
}

std::string Cipher(const std::vector<std::string> &f)
{
    const std::string &alg = f[1];
    bool enc = f[2] == "e";
    Bytes key = FromHex(f[3]), iv = FromHex(f[4]), data = FromHex(f[6]);
    unsigned num = (unsigned)atoi(f[5].c_str()), seed = (unsigned)atoi(f[7].c_str());
    const CipherMethodTable *t = nullptr;
    MethodRawKey raw = {key.data(), (unsigned)key.size()};
    const void *keyValue = &raw;
    const void *info = iv.data();
    Rc2CbcParams rc2 = {num, iv.data()};
    Rc4MacParams rc4mac = {iv.data(), (uint32_t)iv.size(), num};
    if (alg == "rc4") t = &Rc4_Methods;
    if (alg == "rc4mac") t = enc ? &Rc4Mac_EncryptMethods : &Rc4Mac_DecryptMethods, info = &rc4mac;
    if (alg == "des") t = enc ? &Des_CbcEncryptMethods : &Des_CbcDecryptMethods, keyValue = key.data();
    if (alg == "ede3") t = enc ? &DesEde3_CbcEncryptMethods : &DesEde3_CbcDecryptMethods, keyValue = key.data();
    if (alg == "desx") t = enc ? &Desx_CbcEncryptMethods : &Desx_CbcDecryptMethods, keyValue = key.data();
    if (alg == "rc2") t = enc ? &Rc2_CbcEncryptMethods : &Rc2_CbcDecryptMethods, info = &rc2;
    if (!t) return "?";
    unsigned int size = 0;
    int st = t->contextSize(&size, keyValue, info);
    if (st) return "- size " + std::to_string(st);
    std::vector<unsigned char> ctx(size, 0xCC);
    if ((st = t->init(ctx.data(), keyValue, info, nullptr)) != 0) return "- init " + std::to_string(st);
    Bytes out;
    size_t pos = 0;
    for (size_t n : Pieces(data.size(), seed)) {
        unsigned int want = 0, got = 0;
        // Ask with no room first: the call must say how much it needs.
        st = t->update(ctx.data(), nullptr, &want, 0, data.data() + pos, (unsigned)n, nullptr);
        if (st == 0) {
            // Taken without output.
            if (want != 0) return HexOrDash(out) + " update-without-room " + std::to_string(want);
            pos += n;
            continue;
        }
        if (st != METHOD_OUTPUT_ROOM) return HexOrDash(out) + " update " + std::to_string(st);
        Bytes piece(want + 1);
        st = t->update(ctx.data(), piece.data(), &got, want, data.data() + pos, (unsigned)n, nullptr);
        if (st) return HexOrDash(out) + " update " + std::to_string(st);
        out.insert(out.end(), piece.begin(), piece.begin() + got);
        pos += n;
    }
    Bytes last(32);
    unsigned int got = 0;
    st = t->final(ctx.data(), last.data(), &got, (unsigned)last.size(), nullptr);
    if (st == 0) out.insert(out.end(), last.begin(), last.begin() + got);
    return HexOrDash(out) + " final " + std::to_string(st);
}

} // namespace

int main()
{
    std::string line;
    std::vector<char> buf(1 << 22);
    while (fgets(buf.data(), (int)buf.size(), stdin)) {
        std::vector<std::string> f;
        for (char *tok = strtok(buf.data(), " \n"); tok; tok = strtok(nullptr, " \n")) f.push_back(tok);
        if (f.empty()) continue;
        std::string out = "?";
        if (f[0] == "digest" && f.size() == 5)
            out = Digest(f[1], (unsigned)atoi(f[2].c_str()), FromHex(f[3]), (unsigned)atoi(f[4].c_str()));
        else if (f[0] == "cipher" && f.size() == 8)
            out = Cipher(f);
        else if (f[0] == "table")
            out = HexOrDash(Bytes(Rc2_VersionTable, Rc2_VersionTable + 256));
        printf("%s\n", out.c_str());
    }
    return 0;
}

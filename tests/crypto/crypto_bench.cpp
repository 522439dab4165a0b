// Timing for scripts/bench-crypto; not a test. Times only the toolkit's own
// work, in-process:
//   crypto_bench modexp FILE   lines "BASE EXPONENT MODULUS" (hex, 1024-bit);
//                              prints each result and the total time
//   crypto_bench md5|rc4|des MEGABYTES
//                              prints the time to digest or encrypt that much
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <string>
#include <vector>

#include "crypto/bignum.h"
#include "crypto/des.h"
#include "crypto/md5.h"
#include "crypto/rc4.h"

namespace {

typedef std::chrono::steady_clock Clock;

// Fills n digits from the right end of the text, four hex characters to a digit, least significant
// digit first: "12345" gives r[0] = 0x2345 and r[1] = 1. Characters beyond 4 * n are dropped from
// the high end, and the text must be hex, as nothing here checks it.
std::vector<BigDigit> FromHex(const char *hex, int n)
{
    std::vector<BigDigit> r(n, 0);
    size_t len = strlen(hex);
    for (size_t k = 0; k < len; k++) {
        char c = hex[len - 1 - k];
        // Setting bit 0x20 turns a capital into its small letter, so 'B' and 'b' both give 11.
        unsigned v = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        if (k / 4 < (size_t)n) r[k / 4] = (BigDigit)(r[k / 4] | (v << (4 * (k % 4))));
    }
    return r;
}

double Ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Parses the whole file before the clock starts and prints after it stops, so file and console
// work stay out of the time. One failing exponentiation ends the run with 1 and prints no results.
int ModExp(const char *path)
{
    enum { N = BIGNUM_MAX_DIGITS };
    FILE *f = fopen(path, "r");
    if (!f) return 1;
    std::vector<std::vector<BigDigit>> b, e, m;
    static char line[4096];
    while (fgets(line, sizeof line, f)) {
        char *x = strtok(line, " \n"), *y = strtok(nullptr, " \n"), *z = strtok(nullptr, " \n");
        // A line with fewer than three fields is skipped and gets no output line, so results match
        // the input by order and not by line number.
        if (!x || !y || !z) continue;
        b.push_back(FromHex(x, N));
        e.push_back(FromHex(y, N));
        m.push_back(FromHex(z, N));
    }
    fclose(f);
    std::vector<std::vector<BigDigit>> r(b.size(), std::vector<BigDigit>(N));
    Clock::time_point t0 = Clock::now();
    for (size_t i = 0; i < b.size(); i++)
        if (BigNum_ModExp(r[i].data(), b[i].data(), e[i].data(), m[i].data(), N, nullptr)) return 1;
    Clock::time_point t1 = Clock::now();
    for (size_t i = 0; i < r.size(); i++) {
        for (int k = N - 1; k >= 0; k--) printf("%04x", r[i][k]);
        printf("\n");
    }
    printf("time %.3f ms\n", Ms(t0, t1));
    return 0;
}

int Throughput(const std::string &what, int megabytes)
{
    const size_t chunk = 16384;
    std::vector<unsigned char> in(chunk), out(chunk + 16);
    for (size_t i = 0; i < chunk; i++) in[i] = (unsigned char)(i * 131 + 7);
    // Whole chunks only: 1 MB makes 64 rounds of 16384 bytes.
    size_t rounds = (size_t)megabytes * 1024 * 1024 / chunk;
    unsigned int len = 0;
    unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, iv[8] = {0};
    MethodRawKey raw = {key, 16};
    // One buffer serves whichever algorithm is named, so it must be as large as the biggest of
    // their contexts.
    std::vector<unsigned char> ctx(512);
    Clock::time_point t0 = Clock::now();
    if (what == "md5") {
        Md5_Init(ctx.data(), nullptr, nullptr);
        for (size_t i = 0; i < rounds; i++) Md5_Update(ctx.data(), in.data(), (unsigned)chunk, nullptr);
        Md5_Final(ctx.data(), out.data(), &len, 16, nullptr);
    } else if (what == "rc4") {
        Rc4_Methods.init(ctx.data(), &raw, nullptr, nullptr);
        for (size_t i = 0; i < rounds; i++)
            Rc4_Methods.update(ctx.data(), out.data(), &len, (unsigned)out.size(), in.data(), (unsigned)chunk, nullptr);
    } else if (what == "des") {
        Des_CbcEncryptMethods.init(ctx.data(), key, iv, nullptr);
        for (size_t i = 0; i < rounds; i++)
            Des_CbcEncryptMethods.update(ctx.data(), out.data(), &len, (unsigned)out.size(), in.data(),
                                         (unsigned)chunk, nullptr);
    } else {
        return 2;
    }
    Clock::time_point t1 = Clock::now();
    // Printing a byte of the output makes the result visible, so the timed work cannot be dropped
    // as unused.
    printf("%s %d MB time %.3f ms (%02x)\n", what.c_str(), megabytes, Ms(t0, t1), out[0]);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "modexp") == 0) return ModExp(argv[2]);
    // atoi gives 0 for text that is no number, which times zero rounds.
    if (argc == 3) return Throughput(argv[1], atoi(argv[2]));
    fprintf(stderr, "usage: crypto_bench modexp FILE | md5|rc4|des MEGABYTES\n");
    return 2;
}

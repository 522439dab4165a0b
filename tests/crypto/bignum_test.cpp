// Big numbers: the boundary cases of conversion, the exponentiation's cancel
// and memory paths, wiping, and the prime test's Carmichael numbers. The
// bulk of the arithmetic is checked against Python (bignum_diff.py).
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <vector>

#include "core/mem.h"
#include "crypto/bignum.h"
#include "crypto/method.h"
#include "tests/crypto/crypt_testalloc.h"

namespace {

// Digits are 16 bits wide, lowest first: 0x12345 with n = 2 becomes 0x2345, 0x0001. With n = 1 the
// upper half of v is dropped, and digits past the second stay zero.
std::vector<BigDigit> Small(unsigned v, int n)
{
    std::vector<BigDigit> a(n, 0);
    a[0] = (BigDigit)v;
    if (n > 1) a[1] = (BigDigit)(v >> 16);
    return a;
}

TEST(BigNum, OctetConversionNeedsRoomForTheSignBit)
{
    std::vector<uint8_t> top(128, 0x11);
    top[0] = 0x80;  // 1024 bits, top bit set
    // 128 octets fill 64 digits exactly, but the top digit 0x8011 would then read as negative. The
    // 65th digit, zero, keeps the number positive, so 64 digits are refused.
    std::vector<BigDigit> d65(65, 0x7777), d64(64, 0x7777);
    EXPECT_EQ(0, BigNum_FromOctets(d65.data(), 65, top.data(), top.size()));
    EXPECT_EQ(0x8011, d65[63]);
    EXPECT_EQ(0, d65[64]);
    EXPECT_EQ(METHOD_DATA, BigNum_FromOctets(d64.data(), 64, top.data(), top.size()));
    EXPECT_EQ(0x7777, d64[0]) << "nothing is written on failure";

    std::vector<uint8_t> zeros(300, 0);
    // Leading zero octets need no room, so 300 of them fit in two digits. The 0x1234 filler shows
    // that both digits really are overwritten.
    std::vector<BigDigit> z(2, 0x1234);
    EXPECT_EQ(0, BigNum_FromOctets(z.data(), 2, zeros.data(), zeros.size()));
    EXPECT_EQ(0, z[0] | z[1]);
    EXPECT_EQ(0, BigNum_OctetBitLength(zeros.data(), zeros.size()));

    // Odd lengths: the first byte alone is the top digit.
    const uint8_t odd[] = {0x01, 0x02, 0x03};
    EXPECT_EQ(0, BigNum_FromOctets(z.data(), 2, odd, 3));
    EXPECT_EQ(0x0203, z[0]);
    EXPECT_EQ(0x0001, z[1]);
}

TEST(BigNum, ToOctetsPadsOrRefuses)
{
    struct Case {
        std::vector<BigDigit> value;
        size_t length;
        int status;
        std::vector<uint8_t> want;
    } cases[] = {
        {{0x0203, 0x0001}, 5, 0, {0, 0, 1, 2, 3}},
        {{0x0203, 0x0001}, 3, 0, {1, 2, 3}},
        {{0x0203, 0x0001}, 2, METHOD_DATA, {}},    // one byte more than the room
        {{0xFFFF, 0xFFFF}, 8, METHOD_DATA, {}},    // -1
        {{0, 0}, 0, 0, {}},
        {{0x0080, 0x0000}, 1, 0, {0x80}},
    };
    for (const Case &c : cases) {
        // One octet more than the stated length is allocated, so the last check catches a write
        // past the end, even for length 0.
        std::vector<uint8_t> out(c.length + 1, 0xA5);
        EXPECT_EQ(c.status, BigNum_ToOctets(out.data(), c.length, c.value.data(), 2));
        if (c.status == 0)
            EXPECT_EQ(c.want, std::vector<uint8_t>(out.begin(), out.begin() + c.length));
        else
            EXPECT_EQ(std::vector<uint8_t>(c.length + 1, 0xA5), out) << "nothing written";
        EXPECT_EQ(0xA5, out[c.length]);
    }
}

TEST(BigNum, BitLengthAndSmallValues)
{
    std::vector<BigDigit> a(2);
    // Zero counts as one bit here, whereas BigNum_OctetBitLength gives 0 for octets that are all
    // zero.
    BigNum_SetSmall(a.data(), 0, 2);
    EXPECT_EQ(1, BigNum_BitLength(a.data(), 2));
    // The upper digit is filled from bit 15 of the small value: 0xFFFF gives 0xFFFF above it,
    // 0x7FFF gives 0.
    BigNum_SetSmall(a.data(), 0xFFFF, 2);
    EXPECT_EQ(0xFFFF, a[1]) << "0xFFFF reads as -1";
    EXPECT_EQ(1, BigNum_BitLength(a.data(), 2));
    EXPECT_EQ(-1, BigNum_Sign(a.data(), 2));
    // Set digit by digit, because BigNum_SetSmall would extend 0x8000 to a negative number.
    a = {0x8000, 0};
    EXPECT_EQ(16, BigNum_BitLength(a.data(), 2));
    BigNum_SetSmall(a.data(), 0x7FFF, 2);
    EXPECT_EQ(0, a[1]);
}

TEST(BigNum, DivisionEdges)
{
    // Operands stay below 0x80000000, so two digits hold them as positive numbers. The third row
    // checks out as 0x807F * 0xFF01 + 0xFE80 = 0x7FFFFFFF.
    struct Case {
        uint32_t a, b, q, r;
    } cases[] = {
        {5, 7, 0, 5},                      // smaller than the divisor
        {0x7FFFFFFF, 3, 0x2AAAAAAA, 1},    // one-digit divisor
        {0x7FFFFFFF, 0xFF01, 0x807F, 0xFE80},  // top byte 0xFF: factor 1
        {0x7FFF0000, 0x7FFF0000, 1, 0},
    };
    for (const Case &c : cases) {
        std::vector<BigDigit> a = Small(c.a, 2), b = Small(c.b, 2), q(2), r(2);
        BigNum_Divide(q.data(), r.data(), a.data(), b.data(), 2, 2);
        EXPECT_EQ(Small(c.q, 2), q) << c.a << " / " << c.b;
        EXPECT_EQ(Small(c.r, 2), r) << c.a << " % " << c.b;
    }
}

// A nonzero return asks for the cancel; arg points to the caller's counter, which shows how often
// the callback was polled.
int StopAlways(void *arg)
{
    ++*static_cast<int *>(arg);
    return 1;
}

TEST(BigNum, ModExpCancelledBeforeAnyProduct)
{
    std::vector<BigDigit> b = Small(3, 2), e = Small(0x12345, 2), m = Small(1000003, 2), r(2, 0xAAAA);
    int calls = 0;
    Crypt_CancelCallback cancel = {StopAlways, &calls};
    // The quarantine has to exist before the call so that it sees the working block, which must be
    // freed and wiped on the cancelled path as well.
    CryptQuarantine q;
    EXPECT_EQ(METHOD_CANCELLED, BigNum_ModExp(r.data(), b.data(), e.data(), m.data(), 2, &cancel));
    EXPECT_EQ(1, calls);
    EXPECT_EQ(0, q.unwiped());
    EXPECT_EQ(0, q.leaked());
    EXPECT_EQ(1, q.freed());
}

TEST(BigNum, ExponentiationBlocksAreWipedAndMemoryFailureReported)
{
    // A 2-digit key: p = 251, q = 241, e = 7.
    unsigned p = 251, qq = 241, d = 0, phi = 250 * 240;
    // Searches for the inverse of 7 modulo 60000 and ends at d = 17143, since 7 * 17143 = 120001.
    // The reduced exponents are then 143 modulo 250 and 103 modulo 240.
    for (d = 1; (d * 7) % phi != 1; d++) {}
    std::vector<BigDigit> c = Small(12345, 2), P = Small(p, 1), Q = Small(qq, 1);
    std::vector<BigDigit> dP = Small(d % 250, 1), dQ = Small(d % 240, 1), qInv(1), r(2);
    // Finds the inverse of q modulo p by trial: 25, since 25 * 241 = 6025 = 24 * 251 + 1.
    for (unsigned i = 1; i < p; i++)
        if ((i * qq) % p == 1) qInv = Small(i, 1);
    {
        CryptQuarantine q;
        // The digit count 1 is that of one prime; the input c and the result r have twice as many
        // digits.
        EXPECT_EQ(0, BigNum_ModExpCrt(r.data(), c.data(), P.data(), Q.data(), dP.data(), dQ.data(),
                                      qInv.data(), 1, nullptr));
        EXPECT_EQ(0, q.unwiped());
        EXPECT_EQ(0, q.leaked());
        EXPECT_EQ(3, q.freed()) << "the CRT block and one block per power";
    }
    uint64_t want = 1;
    // The expected value comes from d plain multiplications modulo 60491, independent of the code
    // under test. Each product stays far below 64 bits.
    for (unsigned i = 0; i < d; i++) want = want * 12345 % (p * qq);
    EXPECT_EQ(Small((unsigned)want, 2), r);

    // Failing the first, second or third allocation ends with 128, no leak.
    for (int n = 0; n < 3; n++) {
        // A new quarantine per round keeps the counts separate. The three rounds match the three
        // blocks counted in the successful run above.
        CryptQuarantine q;
        Mem_FailOnce(n);
        EXPECT_EQ(METHOD_NO_MEMORY, BigNum_ModExpCrt(r.data(), c.data(), P.data(), Q.data(), dP.data(),
                                                     dQ.data(), qInv.data(), 1, nullptr));
        Mem_FailOnce(-1);
        EXPECT_EQ(0, q.leaked());
        EXPECT_EQ(0, q.unwiped());
    }
}

TEST(BigNum, PrimeTestRejectsCarmichaelNumbers)
{
    // Fermat with the bases 3, 5, 7 and 11 passes every one of these that
    // none of the four divides; the strong rounds must not.
    const uint32_t carmichael[] = {1105, 1729, 2465, 2821, 6601, 8911, 41041, 62745,
                                   75361, 101101, 126217, 172081, 188461, 278545, 340561};
    // Only 340561 = 13 * 17 * 23 * 67 has none of 3, 5, 7 and 11 as a factor, so it is the entry
    // that depends on the strong rounds; keep it in the list.
    for (uint32_t v : carmichael) {
        std::vector<BigDigit> a = Small(v, 3);
        // Starting at -1 makes a flag that was never written fail the check. The return value is
        // only the status; the verdict is in the flag.
        int flag = -1;
        EXPECT_EQ(0, BigNum_IsProbablePrime(&flag, a.data(), 3, nullptr));
        EXPECT_EQ(0, flag) << v;
    }
    // The list covers the even prime 2, both sides of the one-digit limit with 65521 and 65537,
    // and 2147483647, the largest 31-bit value.
    const uint32_t primes[] = {2, 3, 13, 37, 41, 65521, 65537, 1000003, 2147483647};
    for (uint32_t v : primes) {
        std::vector<BigDigit> a = Small(v, 3);
        int flag = -1;
        EXPECT_EQ(0, BigNum_IsProbablePrime(&flag, a.data(), 3, nullptr));
        EXPECT_EQ(1, flag) << v;
    }
}

TEST(BigNum, PrimeSearchWithNoCandidateLeftEndsWithEight)
{
    // 12-bit candidates lie below 9000, so each odd one strikes itself out
    // in the sieve.
    std::vector<BigDigit> p(2), e = Small(1, 2);
    // Fixed octets in place of random ones make the search run the same way every time.
    const uint8_t rnd[4] = {0, 0, 0, 0};
    int st = BigNum_FindPrime(p.data(), 12, 1, e.data(), 1, rnd, nullptr);
    EXPECT_EQ(METHOD_NO_PRIME, st);
}

} // namespace

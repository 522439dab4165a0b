// Division, Barrett reduction and exponentiation on any digits: each result
// must satisfy the identities that define it (q b + r = a with r < b, and a
// power equal to repeated products), checked with the module's own
// multiplication, which the Python comparison covers.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "crypto/bignum.h"

namespace {

enum { N = BIGNUM_MAX_DIGITS };

void Fill(BigDigit *a, int n, const uint8_t *&data, size_t &size)
{
    for (int i = 0; i < n; i++) {
        a[i] = 0;
        if (size >= 2) {
            a[i] = (BigDigit)(data[0] << 8 | data[1]);
            data += 2;
            size -= 2;
        }
    }
    a[n - 1] &= 0x7FFF;  // non-negative
}

bool IsZero(const BigDigit *a, int n)
{
    return BigNum_SignificantDigits(a, n) == 0;
}

// q b + r == a, with q of lq digits, a of la and b and r of n.
void CheckDivision(const BigDigit *q, int lq, const BigDigit *r, const BigDigit *a, int la,
                   const BigDigit *b, int n)
{
    BigDigit prod[2 * N + 4] = {0}, rr[2 * N + 4] = {0}, aa[2 * N + 4] = {0}, qq[2 * N + 4] = {0};
    BigDigit bb[2 * N + 4] = {0};
    int w = lq > n ? lq : n;  // 2w digits hold a
    BigNum_Copy(qq, q, lq);
    BigNum_Copy(bb, b, n);
    BigNum_Mul(prod, qq, bb, w);
    BigNum_Copy(rr, r, n);
    BigNum_Add(prod, prod, rr, 2 * w);
    BigNum_Copy(aa, a, la);
    if (BigNum_Compare(prod, aa, 2 * w) != 0) abort();
    if (BigNum_Compare(r, b, n) >= 0) abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3) return 0;
    int n = 1 + data[0] % N;
    int la = data[1] & 1 && 2 * n + 2 <= BIGNUM_DIVIDE_MAX_WORK ? 2 * n : n;
    unsigned e = data[2] % 40;
    data += 3;
    size -= 3;
    BigDigit a[2 * N] = {0}, b[N] = {0}, q[2 * N], r[N];
    Fill(a, la, data, size);
    Fill(b, n, data, size);
    if (IsZero(b, n)) b[0] = 1;

    BigNum_Divide(q, r, a, b, la, n);
    CheckDivision(q, la, r, a, la, b, n);

    // Barrett: x y = q m + r for x, y < m.
    BigDigit mu[N + 2], x[N], y[N], xy[2 * N], bq[N], br[N];
    BigNum_BarrettSetup(mu, b, n);
    BigNum_Copy(x, r, n);
    BigNum_Divide(nullptr, y, a, b, n, n);
    BigNum_Mul(xy, x, y, n);
    BigNum_BarrettReduce(bq, br, xy, b, mu, n);
    CheckDivision(bq, n, br, xy, 2 * n, b, n);

    // x^e as e products.
    BigDigit pw[N], exp[N] = {0}, slow[N] = {0};
    exp[0] = (BigDigit)e;
    if (BigNum_ModExp(pw, x, exp, b, n, nullptr) != 0) abort();
    slow[0] = 1;
    if (BigNum_SignificantDigits(b, n) == 1 && b[0] == 1) slow[0] = 0;
    for (unsigned i = 0; i < e; i++) BigNum_ModMul(slow, slow, x, b, mu, n);
    if (BigNum_Compare(pw, slow, n) != 0) abort();
    return 0;
}

/*
 * Does integer arithmetic on arrays of 16-bit digits, least significant first, up to modular
 * exponentiation, CRT recombination and prime search. Column products and one long division carry
 * the rest: Barrett reduction takes its reciprocal from the division, and exponentiation switches
 * to 32-bit limbs with a reciprocal of its own. Signed values are two's complement, so a set top
 * bit reads as negative, while the column products and the division work on unsigned digits.
 * Products and quotients are built in scratch sized by WORK, which bounds n. Longer operations
 * poll a cancel callback between steps.
 */
#include "crypto/bignum.h"

#include "crypto/crypthost.h"
#include "crypto/method.h"

namespace {

// Internal working length: 2^K for a 65-digit modulus takes 130 digits,
// products of the reduction a few more.
enum { WORK = 140 };

// Scratch can hold digits of secret exponents and primes, so a new exit path that has already
// filled its buffers must clear them as well.
void Wipe(void *block, size_t size)
{
    CryptHost_MemFill(block, 0, size);
}

// Counts up to the highest nonzero digit, 0 for the value zero. The sign is not considered, so a
// negative number counts as n.
int Used(const BigDigit *a, int n)
{
    while (n > 0 && a[n - 1] == 0) n--;
    return n;
}

int CompareUnsigned(const BigDigit *a, const BigDigit *b, int n)
{
    for (int i = n - 1; i >= 0; i--)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

int BitOf(const BigDigit *a, int n, int bit)
{
    if (bit < 0 || bit >= 16 * n) return 0;
    return (a[bit / 16] >> (bit % 16)) & 1;
}

// r[0..la+lb) = a * b, unsigned; column sums in 64 bits (a column of 140
// products of 32 bits cannot overflow). Columns below `from` are skipped
// and their digits left 0. r must not overlap the operands.
void MulColumns(BigDigit *r, const BigDigit *a, int la, const BigDigit *b, int lb, int from)
{
    int len = la + lb;
    for (int k = 0; k < len; k++) r[k] = 0;
    if (la == 0 || lb == 0) return;
    uint64_t acc = 0;
    for (int k = from < 0 ? 0 : from; k < len - 1; k++) {
        // lo and hi keep both indices inside their operands. With la 3, lb 2 and k 3 both are 2,
        // which leaves the single product a[2] b[1].
        int lo = k - lb + 1 > 0 ? k - lb + 1 : 0;
        int hi = k < la - 1 ? k : la - 1;
        // Without the cast the digits would be multiplied as signed int, which 0xFFFF times 0xFFFF
        // overflows.
        for (int i = lo; i <= hi; i++) acc += (uint32_t)a[i] * b[k - i];
        r[k] = (BigDigit)acc;
        acc >>= 16;
    }
    r[len - 1] = (BigDigit)acc;
}

// Low `cols` digits of a * b, unsigned (modulo 2^(16 cols)).
void MulLowColumns(BigDigit *r, const BigDigit *a, int la, const BigDigit *b, int lb, int cols)
{
    // Products for column cols and above are not formed and the last carry is dropped. r is
    // written while a and b are still being read, so it must not overlap them.
    uint64_t acc = 0;
    for (int k = 0; k < cols; k++) {
        int lo = k - lb + 1 > 0 ? k - lb + 1 : 0;
        int hi = k < la - 1 ? k : la - 1;
        for (int i = lo; i <= hi; i++) acc += (uint32_t)a[i] * b[k - i];
        r[k] = (BigDigit)acc;
        acc >>= 16;
    }
}

// r[0..2la) = a^2: each cross product once, doubled, plus the diagonal.
void SquareColumns(BigDigit *r, const BigDigit *a, int la)
{
    int len = 2 * la;
    for (int k = 0; k < len; k++) r[k] = 0;
    if (la == 0) return;
    uint64_t acc = 0;
    for (int k = 0; k < len - 1; k++) {
        int lo = k - la + 1 > 0 ? k - la + 1 : 0;
        uint64_t cross = 0;
        // In column 2 the pair a[0] a[2] is taken once and doubled, then i and j meet at 1 and the
        // square of a[1] is added once. Odd columns have no middle term.
        int i = lo, j = k - lo;
        for (; i < j; i++, j--) cross += (uint32_t)a[i] * a[j];
        acc += cross << 1;
        if (i == j) acc += (uint32_t)a[i] * a[i];
        r[k] = (BigDigit)acc;
        acc >>= 16;
    }
    r[len - 1] = (BigDigit)acc;
}

// Unsigned long division (normalised, one 16-bit quotient digit per step).
// q gets la digits, r gets lb digits; either may be null. la, lb <= WORK - 1.
void DivideUnsigned(BigDigit *q, BigDigit *r, const BigDigit *a, int la, const BigDigit *b, int lb)
{
    BigDigit u[WORK + 1], v[WORK], qd[WORK];
    int na = Used(a, la), nb = Used(b, lb);
    for (int i = 0; i < la; i++) qd[i] = 0;
    if (nb == 0) {
        // Division by zero is the caller's to avoid; give zeros, not a trap.
        if (q) BigNum_Zero(q, la);
        if (r) BigNum_Zero(r, lb);
        return;
    }
    // A dividend below the divisor is its own remainder. Taking it out here also guarantees na >=
    // nb for the step count below. q is cleared before a is read, so the two must not overlap.
    if (na < nb || (na == nb && CompareUnsigned(a, b, na) < 0)) {
        if (q) BigNum_Zero(q, la);
        if (r) {
            for (int i = 0; i < lb; i++) r[i] = i < na ? a[i] : 0;
        }
        return;
    }
    // A one-digit divisor needs its own loop because the general step reads v[nb - 2]. rem stays
    // below d, so rem and the next digit fit in 32 bits.
    if (nb == 1) {
        uint32_t rem = 0, d = b[0];
        for (int i = na - 1; i >= 0; i--) {
            uint32_t cur = (rem << 16) | a[i];
            qd[i] = (BigDigit)(cur / d);
            rem = cur % d;
        }
        if (q) BigNum_Copy(q, qd, la);
        if (r) {
            BigNum_Zero(r, lb);
            r[0] = (BigDigit)rem;
        }
        Wipe(qd, sizeof qd);
        rem = 0;
        return;
    }
    // Shifting both operands until the divisor's top bit is set keeps each estimated quotient
    // digit close to the true one. The quotient does not change, and the remainder is shifted back
    // at the end. u has one digit more than a for the bits pushed out.
    int shift = 0;
    for (BigDigit top = b[nb - 1]; !(top & 0x8000); top <<= 1) shift++;
    for (int i = nb - 1; i > 0; i--)
        v[i] = (BigDigit)((b[i] << shift) | (shift ? b[i - 1] >> (16 - shift) : 0));
    v[0] = (BigDigit)(b[0] << shift);
    u[na] = shift ? (BigDigit)(a[na - 1] >> (16 - shift)) : 0;
    for (int i = na - 1; i > 0; i--)
        u[i] = (BigDigit)((a[i] << shift) | (shift ? a[i - 1] >> (16 - shift) : 0));
    u[0] = (BigDigit)(a[0] << shift);

    for (int j = na - nb; j >= 0; j--) {
        // The digit is estimated from the top two digits of the running remainder and lowered
        // while a third digit shows it to be too large. Once rhat reaches 2^16 that comparison can
        // no longer hold, so the loop stops.
        uint64_t num = ((uint64_t)u[j + nb] << 16) | u[j + nb - 1];
        uint64_t qhat = num / v[nb - 1];
        uint64_t rhat = num % v[nb - 1];
        while (qhat >= 0x10000 || qhat * v[nb - 2] > ((rhat << 16) | u[j + nb - 2])) {
            qhat--;
            rhat += v[nb - 1];
            if (rhat >= 0x10000) break;
        }
        // Subtracts qhat times the divisor in place. t >> 16 is negative after an underflow, so
        // taking it away raises the borrow for the next digit.
        int64_t borrow = 0, t;
        for (int i = 0; i < nb; i++) {
            uint64_t p = qhat * v[i];
            t = (int64_t)u[i + j] - borrow - (int64_t)(p & 0xFFFF);
            u[i + j] = (BigDigit)t;
            borrow = (int64_t)(p >> 16) - (t >> 16);
        }
        t = (int64_t)u[j + nb] - borrow;
        u[j + nb] = (BigDigit)t;
        // A negative top means qhat was still one too large. One divisor is added back, and its
        // carry cancels the borrow in the top digit.
        if (t < 0) {
            qhat--;
            uint32_t carry = 0;
            for (int i = 0; i < nb; i++) {
                uint32_t s = (uint32_t)u[i + j] + v[i] + carry;
                u[i + j] = (BigDigit)s;
                carry = s >> 16;
            }
            u[j + nb] = (BigDigit)(u[j + nb] + carry);
        }
        qd[j] = (BigDigit)qhat;
    }
    if (q) BigNum_Copy(q, qd, la);
    if (r) {
        BigNum_Zero(r, lb);
        for (int i = 0; i < nb; i++)
            r[i] = (BigDigit)((u[i] >> shift) | (shift ? u[i + 1] << (16 - shift) : 0));
    }
    Wipe(u, sizeof u);
    Wipe(v, sizeof v);
    Wipe(qd, sizeof qd);
}

// K of the Barrett reciprocal: the smallest multiple of 16 above 2b.
int BarrettK(int bits)
{
    // For 1024 bits this is 2048 / 16 + 1 = 129, times 16 = 2064. As K is a multiple of 16,
    // dividing by a power of two in the reduction is just a digit offset.
    return (2 * bits / 16 + 1) * 16;
}

// Digits dropped from a before the reciprocal multiplies it.
int BarrettS(int bits)
{
    // For 1024 bits 63 digits are dropped, that is 1008 bits. This is less than the modulus has,
    // so the quotient estimate hardly moves.
    return bits >= 2 ? (bits - 2) / 16 : 0;
}

// r = a >> count (count < 16 n), n digits.
void ShiftRight(BigDigit *r, const BigDigit *a, int count, int n)
{
    // Zeros come in from above, so the value is treated as unsigned. Step i reads no position
    // below i, which lets r be the same array as a.
    int digits = count / 16, bits = count % 16;
    for (int i = 0; i < n; i++) {
        uint32_t lo = i + digits < n ? a[i + digits] : 0;
        uint32_t hi = i + digits + 1 < n ? a[i + digits + 1] : 0;
        r[i] = (BigDigit)(bits ? (lo >> bits) | (hi << (16 - bits)) : lo);
    }
}

} // namespace

int Crypt_CheckCancel(const Crypt_CancelCallback *cancel)
{
    // No callback, or one without a function, counts as not cancelled.
    if (!cancel || !cancel->function) return 0;
    return cancel->function(cancel->argument) != 0;
}

// Octets are most significant first and leading zeros do not count: 01 00 gives 9. Empty or
// all-zero input gives 0.
int BigNum_OctetBitLength(const uint8_t *octets, size_t length)
{
    size_t i = 0;
    while (i < length && octets[i] == 0) i++;
    if (i == length) return 0;
    int bits = 0;
    for (unsigned top = octets[i]; top; top >>= 1) bits++;
    return (int)((length - i - 1) * 8) + bits;
}

int BigNum_FromOctets(BigDigit *digits, int n, const uint8_t *octets, size_t length)
{
    // The sum demands a spare top bit so that the result cannot read as negative: 15 bits fit one
    // digit, while 16 bits need two.
    if (BigNum_OctetBitLength(octets, length) / 16 + 1 > n) return METHOD_DATA;
    // Pairs from the end, the later byte low; digits past the bytes are 0.
    for (int j = 0; j < n; j++) {
        size_t lowPos = 2 * (size_t)j, highPos = 2 * (size_t)j + 1;
        unsigned lo = lowPos < length ? octets[length - 1 - lowPos] : 0;
        unsigned hi = highPos < length ? octets[length - 1 - highPos] : 0;
        digits[j] = (BigDigit)((hi << 8) | lo);
    }
    return 0;
}

// Writes the value right-aligned with leading zeros in exactly length octets. A negative value or
// one that needs more octets is refused before anything is written.
int BigNum_ToOctets(uint8_t *octets, size_t length, const BigDigit *digits, int n)
{
    if (BigNum_Sign(digits, n) < 0) return METHOD_DATA;
    int used = Used(digits, n);
    int bits = 0;
    if (used > 0) {
        bits = 16 * (used - 1);
        for (unsigned top = digits[used - 1]; top; top >>= 1) bits++;
    }
    if ((size_t)(bits + 7) / 8 > length) return METHOD_DATA;
    for (size_t k = 0; k < length; k++) {
        size_t digit = k / 2;
        unsigned v = digit < (size_t)n ? digits[digit] : 0;
        octets[length - 1 - k] = (uint8_t)(k % 2 ? v >> 8 : v);
    }
    return 0;
}

// Digits equal to the sign fill are skipped and the next one is measured after inverting it
// against the fill, so the sign bit is not counted. 5 gives 3, while 0 and -1 both give 1 rather
// than 0.
int BigNum_BitLength(const BigDigit *a, int n)
{
    BigDigit fill = BigNum_Sign(a, n) < 0 ? 0xFFFF : 0;
    int i = n - 1;
    while (i >= 0 && a[i] == fill) i--;
    if (i < 0) return 1;
    unsigned v = (BigDigit)(a[i] ^ fill);
    int bits = 16 * i;
    for (; v; v >>= 1) bits++;
    return bits;
}

// The top bit of the last digit decides, so an unsigned value that fills all 16 n bits comes out
// as negative.
int BigNum_Sign(const BigDigit *a, int n)
{
    if (n <= 0) return 0;
    if (a[n - 1] & 0x8000) return -1;
    return Used(a, n) ? 1 : 0;
}

int BigNum_Compare(const BigDigit *a, const BigDigit *b, int n)
{
    if (n <= 0) return 0;
    int na = (a[n - 1] & 0x8000) != 0, nb = (b[n - 1] & 0x8000) != 0;
    if (na != nb) return na ? -1 : 1;
    // Equal signs: two's complement digits order like magnitudes.
    return CompareUnsigned(a, b, n);
}

int BigNum_SignificantDigits(const BigDigit *a, int n)
{
    return Used(a, n);
}

void BigNum_SetSmall(BigDigit *a, BigDigit v, int n)
{
    if (n <= 0) return;
    a[0] = v;
    // v is taken as a signed 16-bit value: 0xFFFF fills all digits and means -1, not 65535.
    BigDigit fill = v > 32767 ? 0xFFFF : 0;
    for (int i = 1; i < n; i++) a[i] = fill;
}

void BigNum_Zero(BigDigit *a, int n)
{
    for (int i = 0; i < n; i++) a[i] = 0;
}

void BigNum_Copy(BigDigit *r, const BigDigit *a, int n)
{
    if (r == a) return;
    for (int i = 0; i < n; i++) r[i] = a[i];
}

void BigNum_SetBit(BigDigit *a, int bit)
{
    // There is no range check here; the caller must keep bit within the array.
    a[bit / 16] = (BigDigit)(a[bit / 16] | (1u << (bit % 16)));
}

void BigNum_ClearBit(BigDigit *a, int bit)
{
    a[bit / 16] = (BigDigit)(a[bit / 16] & ~(1u << (bit % 16)));
}

void BigNum_SetPowerOfTwo(BigDigit *a, int bit, int n)
{
    BigNum_Zero(a, n);
    if (bit >= 0 && bit < 16 * n) BigNum_SetBit(a, bit);
}

// Works for signed and unsigned digits alike, as the final carry is dropped and the sum is modulo
// 2^(16 n). Each digit is read before it is written, so r may be a or b.
void BigNum_Add(BigDigit *r, const BigDigit *a, const BigDigit *b, int n)
{
    uint32_t carry = 0;
    for (int i = 0; i < n; i++) {
        uint32_t s = (uint32_t)a[i] + b[i] + carry;
        r[i] = (BigDigit)s;
        carry = s >> 16;
    }
}

void BigNum_Sub(BigDigit *r, const BigDigit *a, const BigDigit *b, int n)
{
    // a + not b + 1
    uint32_t carry = 1;
    for (int i = 0; i < n; i++) {
        // The cast trims the inverted digit to 16 bits; otherwise the integer promotion would
        // leave ones above it and spoil the carry.
        uint32_t s = (uint32_t)a[i] + (BigDigit)~b[i] + carry;
        r[i] = (BigDigit)s;
        carry = s >> 16;
    }
}

void BigNum_Negate(BigDigit *r, const BigDigit *a, int n)
{
    // Inverts and adds 1. The most negative value maps to itself, and read as unsigned it is the
    // right magnitude, which BigNum_MulSigned relies on.
    uint32_t carry = 1;
    for (int i = 0; i < n; i++) {
        uint32_t s = (uint32_t)(BigDigit)~a[i] + carry;
        r[i] = (BigDigit)s;
        carry = s >> 16;
    }
}

void BigNum_Abs(BigDigit *r, const BigDigit *a, int n)
{
    if (BigNum_Sign(a, n) < 0)
        BigNum_Negate(r, a, n);
    else
        BigNum_Copy(r, a, n);
}

void BigNum_Increment(BigDigit *a, int n)
{
    // A digit that wraps to 0 carries into the next, and the first one that does not ends the
    // loop.
    for (int i = 0; i < n; i++)
        if (++a[i] != 0) break;
}

void BigNum_Decrement(BigDigit *a, int n)
{
    // Only a digit that was 0 borrows from the next, so 0 itself becomes all ones.
    for (int i = 0; i < n; i++)
        if (a[i]-- != 0) break;
}

// Adds d times b to acc and returns the carry out of digit n - 1. That carry is not stored in acc,
// so the caller has to place it.
BigDigit BigNum_MulAddDigit(BigDigit *acc, BigDigit d, const BigDigit *b, int n)
{
    if (d == 0 || n <= 0) return 0;
    uint32_t carry = 0;
    for (int i = 0; i < n; i++) {
        // At most (2^16 - 1)^2 + 2 (2^16 - 1) = 2^32 - 1.
        uint32_t t = (uint32_t)d * b[i] + acc[i] + carry;
        acc[i] = (BigDigit)t;
        carry = t >> 16;
    }
    return (BigDigit)carry;
}

void BigNum_Mul(BigDigit *r, const BigDigit *a, const BigDigit *b, int n)
{
    BigDigit t[2 * WORK];
    MulColumns(t, a, Used(a, n), b, Used(b, n), 0);
    int used = Used(a, n) + Used(b, n);
    // t is filled only as far as the significant digits reach; the rest of the 2n result digits
    // must be set to 0. Going through t lets r overlap the operands.
    for (int i = 0; i < 2 * n; i++) r[i] = i < used ? t[i] : 0;
    Wipe(t, sizeof t);
}

// The low n digits of a product are the same for signed and unsigned operands. BigNum_ExtendedGcd
// depends on this for its negative coefficients.
void BigNum_MulLow(BigDigit *r, const BigDigit *a, const BigDigit *b, int n)
{
    BigDigit t[WORK];
    MulLowColumns(t, a, n, b, n, n);
    BigNum_Copy(r, t, n);
    Wipe(t, sizeof t);
}

// Columns below k come out as 0 and their carry is lost, so the digits from k up can be slightly
// less than those of the full product.
void BigNum_MulHigh(BigDigit *r, const BigDigit *a, const BigDigit *b, int k, int n)
{
    BigDigit t[2 * WORK];
    MulColumns(t, a, n, b, n, k);
    BigNum_Copy(r, t, 2 * n);
    Wipe(t, sizeof t);
}

void BigNum_MulSigned(BigDigit *r, const BigDigit *a, const BigDigit *b, int n)
{
    BigDigit ua[WORK], ub[WORK], t[2 * WORK];
    int negative = (BigNum_Sign(a, n) < 0) != (BigNum_Sign(b, n) < 0);
    BigNum_Abs(ua, a, n);
    BigNum_Abs(ub, b, n);
    MulColumns(t, ua, n, ub, n, 0);
    if (negative) BigNum_Negate(t, t, 2 * n);
    BigNum_Copy(r, t, 2 * n);
    Wipe(ua, sizeof ua);
    Wipe(ub, sizeof ub);
    Wipe(t, sizeof t);
}

void BigNum_Square(BigDigit *r, const BigDigit *a, int n)
{
    BigDigit t[2 * WORK];
    int used = Used(a, n);
    SquareColumns(t, a, used);
    for (int i = 0; i < 2 * n; i++) r[i] = i < 2 * used ? t[i] : 0;
    Wipe(t, sizeof t);
}

// rem stays below d, so the 32-bit value cannot overflow; d must not be 0. For 65541, digits 5 and
// 1, and d = 7, rem is 1 and then 65541 mod 7 = 0.
BigDigit BigNum_ModSmall(const BigDigit *a, BigDigit d, int n)
{
    uint32_t rem = 0;
    for (int i = n - 1; i >= 0; i--) rem = ((rem << 16) | a[i]) % d;
    return (BigDigit)rem;
}

// DivideUnsigned writes its outputs while it may still need a, so the results go through
// temporaries and q and r may overlap the operands. A zero divisor gives zeros.
void BigNum_Divide(BigDigit *q, BigDigit *r, const BigDigit *a, const BigDigit *b, int la, int lb)
{
    BigDigit tq[WORK], tr[WORK];
    DivideUnsigned(tq, tr, a, la, b, lb);
    if (q) BigNum_Copy(q, tq, la);
    if (r) BigNum_Copy(r, tr, lb);
    Wipe(tq, sizeof tq);
    Wipe(tr, sizeof tr);
}

// Runs Euclid's algorithm on g and r and applies each quotient to both coefficient pairs as well.
// a and b are taken as unsigned, and g, x and y may each be null.
void BigNum_ExtendedGcd(BigDigit *g, BigDigit *x, BigDigit *y, const BigDigit *a,
                        const BigDigit *b, int n)
{
    // g = a x + b y and r = a u + b w throughout.
    BigDigit tg[WORK], tx[WORK], ty[WORK], tr[WORK], tu[WORK], tw[WORK];
    BigDigit quot[WORK], rem[WORK], prod[WORK], next[WORK];
    BigNum_Copy(tg, a, n);
    BigNum_SetSmall(tx, 1, n);
    BigNum_Zero(ty, n);
    BigNum_Copy(tr, b, n);
    BigNum_Zero(tu, n);
    BigNum_SetSmall(tw, 1, n);
    while (Used(tr, n)) {
        BigNum_Divide(quot, rem, tg, tr, n, n);
        BigNum_Copy(tg, tr, n);
        BigNum_Copy(tr, rem, n);
        BigNum_MulLow(prod, quot, tu, n);
        BigNum_Sub(next, tx, prod, n);
        BigNum_Copy(tx, tu, n);
        BigNum_Copy(tu, next, n);
        BigNum_MulLow(prod, quot, tw, n);
        BigNum_Sub(next, ty, prod, n);
        BigNum_Copy(ty, tw, n);
        BigNum_Copy(tw, next, n);
    }
    // Moves x into the range of b and y into that of a. For a = 3 and b = 10 the loop ends with g
    // = 1, x = -3, y = 1; x becomes 7, and 3 times 7 is 1 modulo 10. After this step a x + b y
    // need not equal g any more.
    if (BigNum_Sign(tx, n) < 0) BigNum_Add(tx, tx, b, n);
    if (BigNum_Sign(ty, n) < 0) BigNum_Add(ty, ty, a, n);
    // Only a modulus of 1 leaves a coefficient at the modulus (1 for 0).
    if (CompareUnsigned(tx, b, n) >= 0) BigNum_Sub(tx, tx, b, n);
    if (CompareUnsigned(ty, a, n) >= 0) BigNum_Sub(ty, ty, a, n);
    if (g) BigNum_Copy(g, tg, n);
    if (x) BigNum_Copy(x, tx, n);
    if (y) BigNum_Copy(y, ty, n);
    BigDigit *temps[] = {tg, tx, ty, tr, tu, tw, quot, rem, prod, next};
    for (BigDigit *t : temps) Wipe(t, sizeof tg);
}

// mu is floor(2^K / m) in n + 2 digits. m must be nonzero with a clear top bit, because its size
// is measured as a signed number.
void BigNum_BarrettSetup(BigDigit *mu, const BigDigit *m, int n)
{
    BigDigit power[WORK], quot[WORK];
    int k = BarrettK(BigNum_BitLength(m, n));
    int len = k / 16 + 1;
    BigNum_SetPowerOfTwo(power, k, len);
    DivideUnsigned(quot, nullptr, power, len, m, n);
    for (int i = 0; i < n + 2; i++) mu[i] = i < len ? quot[i] : 0;
    Wipe(power, sizeof power);
    Wipe(quot, sizeof quot);
}

// Multiplies by the reciprocal instead of dividing. For m = 7, K is 16, s is 0, j is 1 and mu is
// 9362; with a = 100 the product is 936200, its digit 1 is 14, and 100 - 98 leaves 2. a has 2n
// digits and mu must belong to the same m.
void BigNum_BarrettReduce(BigDigit *q, BigDigit *r, const BigDigit *a, const BigDigit *m,
                          const BigDigit *mu, int n)
{
    BigDigit prod[2 * WORK], tq[WORK] = {0}, tr[WORK], qm[WORK], tm[WORK];
    int bits = BigNum_BitLength(m, n);
    int k = BarrettK(bits), s = BarrettS(bits), j = k / 16 - s;
    int la = Used(a + s, 2 * n - s), lmu = Used(mu, n + 2);
    // floor(mu floor(a / 2^16s) / 2^16j), without the digit products far
    // below position j: it is at most a few below floor(a / m).
    MulColumns(prod, mu, lmu, a + s, la, j - 3);
    // Digits past lmu + la were never written to prod, so they are taken as 0.
    for (int i = 0; i <= n; i++) tq[i] = j + i < lmu + la ? prod[j + i] : 0;
    // r = a - q m over n + 1 digits, so a remainder of up to a few m fits.
    MulLowColumns(qm, tq, n + 1, m, n, n + 1);
    for (int i = 0; i <= n; i++) tr[i] = a[i];
    BigNum_Sub(tr, tr, qm, n + 1);
    BigNum_Copy(tm, m, n);
    tm[n] = 0;
    // The estimate is never too high, so correcting means subtracting m and raising the quotient
    // by 1 each time, which keeps the two results consistent.
    while (CompareUnsigned(tr, tm, n + 1) >= 0) {
        BigNum_Sub(tr, tr, tm, n + 1);
        BigNum_Increment(tq, n + 1);
    }
    if (q) BigNum_Copy(q, tq, n);
    if (r) BigNum_Copy(r, tr, n);
    Wipe(prod, sizeof prod);
    Wipe(tq, sizeof tq);
    Wipe(tr, sizeof tr);
    Wipe(qm, sizeof qm);
    Wipe(tm, sizeof tm);
}

void BigNum_Reduce(BigDigit *r, const BigDigit *a, const BigDigit *m, const BigDigit *mu, int n)
{
    BigNum_BarrettReduce(nullptr, r, a, m, mu, n);
}

// The product is complete in prod before r is written, so r may be a or b. BigNum_ModExp does not
// come through here; it has limb versions of its own.
void BigNum_ModMul(BigDigit *r, const BigDigit *a, const BigDigit *b, const BigDigit *m,
                   const BigDigit *mu, int n)
{
    BigDigit prod[2 * WORK];
    BigNum_Mul(prod, a, b, n);
    BigNum_Reduce(r, prod, m, mu, n);
    Wipe(prod, sizeof prod);
}

void BigNum_ModSquare(BigDigit *r, const BigDigit *a, const BigDigit *m, const BigDigit *mu, int n)
{
    BigDigit prod[2 * WORK];
    BigNum_Square(prod, a, n);
    BigNum_Reduce(r, prod, m, mu, n);
    Wipe(prod, sizeof prod);
}

namespace {

// The exponentiation works on 32-bit limbs (two digits each): a quarter of
// the digit products of 16-bit digits. Its Barrett reduction uses the limb
// form of the reciprocal, mu = floor(2^(64 L) / m) for an L-limb modulus.
typedef uint32_t Limb;

enum { LIMBS = 34 };  // a 65-digit modulus takes 33 limbs

// Sums of 64-bit limb products overflow 64 bits after two terms, so hi collects the carries.
struct Acc96 {
    uint64_t lo;
    uint32_t hi;
};

inline void AccAdd(Acc96 &acc, uint64_t p)
{
    acc.lo += p;
    // An unsigned sum smaller than what was added has wrapped, which is one carry.
    acc.hi += acc.lo < p;
}

inline Limb AccShift(Acc96 &acc)
{
    Limb low = (Limb)acc.lo;
    // Drops the finished 32-bit column and moves the carries from hi into the upper half of lo.
    acc.lo = (acc.lo >> 32) | ((uint64_t)acc.hi << 32);
    acc.hi = 0;
    return low;
}

void ToLimbs(Limb *r, const BigDigit *a, int n, int limbs)
{
    for (int i = 0; i < limbs; i++) {
        // Digits past n read as 0, so an odd count leaves the top half of the last limb clear: 65
        // digits end in limb 32 with only its low half used.
        Limb lo = 2 * i < n ? a[2 * i] : 0;
        Limb hi = 2 * i + 1 < n ? a[2 * i + 1] : 0;
        r[i] = lo | (hi << 16);
    }
}

void FromLimbs(BigDigit *r, const Limb *a, int limbs, int n)
{
    for (int i = 0; i < n; i++) r[i] = i / 2 < limbs ? (BigDigit)(a[i / 2] >> (16 * (i % 2))) : 0;
}

// r[from .. la + lb) of a * b; columns below `from` are 0 and carry nothing.
void LimbMul(Limb *r, const Limb *a, int la, const Limb *b, int lb, int from, int to)
{
    Acc96 acc = {0, 0};
    for (int k = 0; k < from && k < to; k++) r[k] = 0;
    // With to equal to la + lb the last column has no products and receives just the remaining
    // carry.
    for (int k = from < 0 ? 0 : from; k < to; k++) {
        int lo = k - lb + 1 > 0 ? k - lb + 1 : 0;
        int hi = k < la - 1 ? k : la - 1;
        for (int i = lo; i <= hi; i++) AccAdd(acc, (uint64_t)a[i] * b[k - i]);
        r[k] = AccShift(acc);
    }
}

void LimbSquare(Limb *r, const Limb *a, int la)
{
    Acc96 acc = {0, 0};
    for (int k = 0; k < 2 * la; k++) {
        int lo = k - la + 1 > 0 ? k - la + 1 : 0;
        Acc96 cross = {0, 0};
        int i = lo, j = k - lo;
        for (; i < j; i++, j--) AccAdd(cross, (uint64_t)a[i] * a[j]);
        // twice the cross products
        AccAdd(acc, cross.lo << 1);
        // Doubling pushes the top bit of cross.lo out, so it is put back as the lowest bit of the
        // doubled high part.
        acc.hi += (cross.hi << 1) | (Limb)(cross.lo >> 63);
        if (i == j) AccAdd(acc, (uint64_t)a[i] * a[i]);
        r[k] = AccShift(acc);
    }
}

int LimbCompare(const Limb *a, const Limb *b, int n)
{
    for (int i = n - 1; i >= 0; i--)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

void LimbSub(Limb *r, const Limb *a, const Limb *b, int n)
{
    uint64_t borrow = 0;
    for (int i = 0; i < n; i++) {
        uint64_t d = (uint64_t)a[i] - b[i] - borrow;
        r[i] = (Limb)d;
        // After an underflow the 64-bit difference wraps and its bit 32 is set, which is the
        // borrow. The borrow out of the last limb is dropped.
        borrow = (d >> 32) & 1;
    }
}

// L comes from the significant digits of the modulus, not from n, so its top limb is nonzero and
// mu stays within L + 2 limbs.
struct LimbModulus {
    Limb m[LIMBS + 1];   // L limbs and a zero guard limb
    Limb mu[LIMBS + 2];  // L + 2 limbs
    int L;
};

// r = x mod m for x < m^2 (2L limbs).
void LimbReduce(Limb *r, const Limb *x, const LimbModulus &mod)
{
    int L = mod.L;
    Limb q[2 * LIMBS + 4], qm[LIMBS + 2], t[LIMBS + 2];
    // q3 = floor(floor(x / b^(L-1)) mu / b^(L+1)), skipping the columns that
    // cannot reach limb L + 1 by more than a unit or two.
    const Limb *q1 = x + (L - 1);
    int lq1 = L + 1, lmu = L + 2;
    // The skipped low columns are set to 0, and losing their carry can only make the quotient too
    // small, which the subtractions below make good.
    LimbMul(q, q1, lq1, mod.mu, lmu, L - 1, lq1 + lmu);
    const Limb *q3 = q + (L + 1);
    // r = (x - q3 m) mod b^(L+1), then at most a few subtractions of m.
    LimbMul(qm, q3, L + 1, mod.m, L + 1, 0, L + 1);
    LimbSub(t, x, qm, L + 1);
    // A nonzero limb L alone shows that t is still above m, whatever the lower limbs say. The
    // subtraction covers L + 1 limbs so that it can clear that limb.
    while (t[L] || LimbCompare(t, mod.m, L) >= 0) {
        LimbSub(t, t, mod.m, L + 1);
    }
    for (int i = 0; i < L; i++) r[i] = t[i];
    Wipe(q, sizeof q);
    Wipe(qm, sizeof qm);
    Wipe(t, sizeof t);
}

// a and b must be below the modulus, since LimbReduce expects less than m^2. The separate product
// lets r be one of the operands.
void LimbModMul(Limb *r, const Limb *a, const Limb *b, const LimbModulus &mod)
{
    Limb prod[2 * LIMBS];
    LimbMul(prod, a, mod.L, b, mod.L, 0, 2 * mod.L);
    LimbReduce(r, prod, mod);
    Wipe(prod, sizeof prod);
}

void LimbModSquare(Limb *r, const Limb *a, const LimbModulus &mod)
{
    Limb prod[2 * LIMBS];
    LimbSquare(prod, a, mod.L);
    LimbReduce(r, prod, mod);
    Wipe(prod, sizeof prod);
}

void LimbSetup(LimbModulus &mod, const BigDigit *m, int n)
{
    BigDigit power[WORK], quot[WORK];
    int used = Used(m, n);
    int L = (used + 1) / 2;
    if (L == 0) L = 1;
    mod.L = L;
    ToLimbs(mod.m, m, n, LIMBS + 1);
    // One bit at position 64 L sits in digit 4 L, so 4 L + 1 digits are needed: 133 for the 33
    // limbs of a 65-digit modulus, which stays within WORK.
    int len = 4 * L + 1;  // digits of 2^(64 L)
    BigNum_SetPowerOfTwo(power, 64 * L, len);
    DivideUnsigned(quot, nullptr, power, len, m, n);
    ToLimbs(mod.mu, quot, len, L + 2);
    Wipe(power, sizeof power);
    Wipe(quot, sizeof quot);
}

} // namespace

// Left-to-right exponentiation with a small window and a table of powers filled on demand. base
// must already be below m, since table entry 1 takes it unreduced, and the exponent must not have
// its top bit set. For exponent 13 the width is 2: bits 11 load base^3, two squarings give
// base^12, and the last bit multiplies in base^1.
int BigNum_ModExp(BigDigit *r, const BigDigit *base, const BigDigit *exponent, const BigDigit *m,
                  int n, const Crypt_CancelCallback *cancel)
{
    enum { ENTRIES = 16 };
    // The reciprocal with the modulus, the accumulator and the window
    // table, in limbs; 2344 bytes hold them for moduli up to 1024 bits.
    struct Work {
        LimbModulus mod;
        Limb acc[LIMBS];
        Limb table[ENTRIES][LIMBS];
    };
    size_t size = sizeof(Work) > (size_t)BIGNUM_MODEXP_BLOCK ? sizeof(Work) : (size_t)BIGNUM_MODEXP_BLOCK;
    Work *w = static_cast<Work *>(CryptHost_Alloc(size));
    if (!w) return METHOD_NO_MEMORY;
    unsigned char computed[ENTRIES] = {0};
    int status = 0;

    LimbSetup(w->mod, m, n);
    int L = w->mod.L;
    if (Crypt_CheckCancel(cancel)) {
        status = METHOD_CANCELLED;
    } else {
        int bits = BigNum_BitLength(exponent, n);
        // Longer exponents pay for a larger table. A width of 4 keeps v at 15 or less, which is
        // what ENTRIES allows.
        int width = bits < 4 ? 1 : bits < 16 ? 2 : bits < 64 ? 3 : 4;
        // Entry 0 is 1 mod m (0 for the modulus 1).
        for (int i = 0; i < L; i++) w->table[0][i] = 0;
        // Entry 0 is used when the last window is empty, and for exponent 0 it is the whole
        // result.
        w->table[0][0] = (Used(m, n) == 1 && m[0] == 1) ? 0 : 1;
        ToLimbs(w->table[1], base, n, L);
        computed[0] = computed[1] = 1;
        unsigned v = 0;
        int started = 0;
        for (int i = bits; i >= 0; i--) {
            if (started) {
                LimbModSquare(w->acc, w->acc, w->mod);
                if (Crypt_CheckCancel(cancel)) { status = METHOD_CANCELLED; break; }
            }
            v *= 2;
            if (!computed[v]) {
                // v / 2 was the window value one bit earlier, so its entry is already there; the
                // odd case below likewise builds on v - 1.
                LimbModSquare(w->table[v], w->table[v / 2], w->mod);
                computed[v] = 1;
                if (Crypt_CheckCancel(cancel)) { status = METHOD_CANCELLED; break; }
            }
            if (BitOf(exponent, n, i)) {
                v++;
                if (!computed[v]) {
                    LimbModMul(w->table[v], w->table[v - 1], w->table[1], w->mod);
                    computed[v] = 1;
                    if (Crypt_CheckCancel(cancel)) { status = METHOD_CANCELLED; break; }
                }
            }
            // A window is closed once it starts with a 1 and has width bits, or at the last bit
            // whatever it holds. Zeros before a window leave v at 0 and cost only squarings.
            if (i == 0 || v >= (1u << (width - 1))) {
                if (!started) {
                    for (int k = 0; k < L; k++) w->acc[k] = w->table[v][k];
                } else {
                    LimbModMul(w->acc, w->acc, w->table[v], w->mod);
                    if (Crypt_CheckCancel(cancel)) { status = METHOD_CANCELLED; break; }
                }
                started = 1;
                v = 0;
            }
        }
        // r is written only after full success, so a cancelled call leaves it unchanged and r may
        // be the same array as an input.
        if (!status) FromLimbs(r, w->acc, L, n);
        v = 0;
    }
    Wipe(computed, sizeof computed);
    Wipe(w, size);
    CryptHost_Free(w);
    return status;
}

// Computes the power modulo p and modulo q separately and joins the halves. With p = 5, q = 11,
// qInv = 1, m1 = 3 and m2 = 5: t is 3 - 0 = 3, and r = 3 * 11 + 5 = 38, which is 3 modulo 5 and 5
// modulo 11. c and r have 2n digits, the other numbers n.
int BigNum_ModExpCrt(BigDigit *r, const BigDigit *c, const BigDigit *p, const BigDigit *q,
                     const BigDigit *dP, const BigDigit *dQ, const BigDigit *qInv, int n,
                     const Crypt_CancelCallback *cancel)
{
    enum { S = BIGNUM_CRT_MAX_DIGITS };
    // One block is cut into slices of S digits, so n must not exceed S. The two products take two
    // slices each.
    BigDigit *block = static_cast<BigDigit *>(CryptHost_Alloc(BIGNUM_CRT_BLOCK));
    if (!block) return METHOD_NO_MEMORY;
    BigDigit *cp = block, *cq = block + S, *m1 = block + 2 * S, *m2 = block + 3 * S;
    BigDigit *t = block + 4 * S, *prod = block + 5 * S;   // prod: 2n digits
    BigDigit *wide = block + 7 * S;                        // 2n digits
    int status = 0;
    do {
        BigNum_Divide(nullptr, cp, c, p, 2 * n, n);
        if (Crypt_CheckCancel(cancel)) { status = METHOD_CANCELLED; break; }
        if ((status = BigNum_ModExp(m1, cp, dP, p, n, cancel)) != 0) break;
        if (Crypt_CheckCancel(cancel)) { status = METHOD_CANCELLED; break; }
        BigNum_Divide(nullptr, cq, c, q, 2 * n, n);
        if (Crypt_CheckCancel(cancel)) { status = METHOD_CANCELLED; break; }
        if ((status = BigNum_ModExp(m2, cq, dQ, q, n, cancel)) != 0) break;
        if (Crypt_CheckCancel(cancel)) { status = METHOD_CANCELLED; break; }
        // t = (m1 - m2) mod p. m2 may exceed p several times over when q is
        // the larger prime, so it is reduced first instead of adding p
        // until t turns positive.
        BigNum_Divide(nullptr, t, m2, p, n, n);
        BigNum_Sub(t, m1, t, n);
        // Both terms were below p, so the difference is above -p and a single addition is enough.
        if (BigNum_Sign(t, n) < 0) BigNum_Add(t, t, p, n);
        BigNum_MulSigned(prod, t, qInv, n);
        BigNum_Divide(nullptr, t, prod, p, 2 * n, n);
        if (Crypt_CheckCancel(cancel)) { status = METHOD_CANCELLED; break; }
        // r = t q + m2
        BigNum_Mul(prod, t, q, n);
        BigNum_Zero(wide, 2 * n);
        BigNum_Copy(wide, m2, n);
        // r is first written here; a failure in an earlier step leaves it untouched.
        BigNum_Add(r, prod, wide, 2 * n);
        if (Crypt_CheckCancel(cancel)) { status = METHOD_CANCELLED; break; }
    } while (0);
    Wipe(block, BIGNUM_CRT_BLOCK);
    CryptHost_Free(block);
    return status;
}

namespace {

// Miller-Rabin round for an odd a > 3 with a - 1 = d 2^s: 0 composite, 1
// probably prime, or a status below 0 (negated).
int MillerRabin(const BigDigit *a, const BigDigit *am1, const BigDigit *d, int s,
                const BigDigit *mu, BigDigit base, int n, const Crypt_CancelCallback *cancel)
{
    // mu has to be the reciprocal of a. It serves only the squarings below, since BigNum_ModExp
    // prepares its own.
    BigDigit b[WORK], x[WORK];
    int result = 0;
    BigNum_SetSmall(b, 0, n);
    b[0] = base;
    int status = BigNum_ModExp(x, b, d, a, n, cancel);
    if (status) {
        result = -status;
    } else {
        BigNum_SetSmall(b, 1, n);
        // base^d equal to 1 or to a - 1 passes at once; otherwise some squaring has to reach a -
        // 1.
        if (CompareUnsigned(x, b, n) == 0 || CompareUnsigned(x, am1, n) == 0) {
            result = 1;
        } else {
            // At most s - 1 squarings matter. For a = 41, with 40 = 5 * 2^3 and base 2, x starts
            // at 32 and the first squaring gives 1024 mod 41 = 40, so the round passes.
            for (int i = 1; i < s; i++) {
                BigNum_ModSquare(x, x, a, mu, n);
                if (Crypt_CheckCancel(cancel)) { result = -METHOD_CANCELLED; break; }
                if (CompareUnsigned(x, am1, n) == 0) { result = 1; break; }
            }
        }
    }
    Wipe(b, sizeof b);
    Wipe(x, sizeof x);
    return result;
}

} // namespace

// Filters with the cheap cases and Fermat tests before the strong rounds. *flag carries the answer
// and the return value only tells of failure or cancellation, in which case the flag is 0.
int BigNum_IsProbablePrime(int *flag, const BigDigit *a, int n, const Crypt_CancelCallback *cancel)
{
    static const BigDigit fermatBases[] = {3, 5, 7, 11};
    // Fermat alone passes Carmichael numbers; these rounds do not.
    static const BigDigit strongBases[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};
    *flag = 0;
    // Zero and values with the top bit set count as not prime, so a needs a spare bit above its
    // highest one.
    if (BigNum_Sign(a, n) <= 0) return 0;
    int used = Used(a, n);
    if (used == 1 && a[0] < 38) {
        // Small values answer exactly (the tests below need a above their bases).
        static const uint64_t smallPrimes = (1ull << 2) | (1ull << 3) | (1ull << 5) | (1ull << 7) |
            (1ull << 11) | (1ull << 13) | (1ull << 17) | (1ull << 19) | (1ull << 23) | (1ull << 29) |
            (1ull << 31) | (1ull << 37);
        *flag = (int)((smallPrimes >> a[0]) & 1);
        return 0;
    }
    if (!(a[0] & 1)) return 0;

    BigDigit d[WORK], res[WORK], am1[WORK], mu[WORK];
    int status = 0, prime = 1;
    for (BigDigit base : fermatBases) {
        // a is at least 38 here, so being divisible by one of these bases proves it composite.
        if (BigNum_ModSmall(a, base, n) == 0) { prime = 0; break; }
        BigNum_SetSmall(d, 0, n);
        d[0] = base;
        // base^a = base (mod a)
        if ((status = BigNum_ModExp(res, d, a, a, n, cancel)) != 0) { prime = 0; break; }
        if (CompareUnsigned(res, d, n) != 0) { prime = 0; break; }
    }
    if (prime) {
        BigNum_Copy(am1, a, n);
        BigNum_Decrement(am1, n);
        // s counts the trailing zero bits of a - 1, which is nonzero, so the search ends. For 41
        // this gives s = 3 and d = 5.
        int s = 0;
        while (!BitOf(am1, n, s)) s++;
        ShiftRight(d, am1, s, n);
        BigNum_BarrettSetup(mu, a, n);
        for (BigDigit base : strongBases) {
            int round = MillerRabin(a, am1, d, s, mu, base, n, cancel);
            if (round < 0) { status = -round; prime = 0; break; }
            if (!round) { prime = 0; break; }
        }
    }
    *flag = prime;
    Wipe(d, sizeof d);
    Wipe(res, sizeof res);
    Wipe(am1, sizeof am1);
    Wipe(mu, sizeof mu);
    return status;
}

// Tries the numbers from a random start upwards, over a span of BIGNUM_SIEVE_SPAN. random must
// supply 2 nd bytes, bits must be at least 2 and below 16 nd, and ne must be at least nd because
// the gcd works on ne digits. prime is written only on success.
int BigNum_FindPrime(BigDigit *prime, int bits, int nd, const BigDigit *e, int ne,
                     const uint8_t *random, const Crypt_CancelCallback *cancel)
{
    BigDigit cand[WORK], wide[WORK], g[WORK], one[WORK];
    unsigned char struck[BIGNUM_SIEVE_SPAN];
    for (int j = 0; j < nd; j++) cand[j] = (BigDigit)((random[2 * j] << 8) | random[2 * j + 1]);
    // Top two bits set, so the product of two such primes has 2 bits bits.
    BigNum_SetBit(cand, bits - 2);
    BigNum_SetBit(cand, bits - 1);
    for (int b = bits; b < 16 * nd; b++) BigNum_ClearBit(cand, b);
    // An even start makes the odd offsets exactly the odd candidates, which the next loop relies
    // on when it strikes the even ones.
    BigNum_ClearBit(cand, 0);

    for (int off = 0; off < BIGNUM_SIEVE_SPAN; off++) struck[off] = !(off & 1);
    for (int d = 3; d < BIGNUM_SIEVE_LIMIT; d += 2) {
        int rem = BigNum_ModSmall(cand, (BigDigit)d, nd);
        // Strikes every offset at which d divides the candidate: a remainder of 3 for d = 7 gives
        // 4, 11, 18 and so on. Composite d merely strike again what their factors did.
        for (int off = rem ? d - rem : 0; off < BIGNUM_SIEVE_SPAN; off += d) struck[off] = 1;
    }

    // This status stands if the whole span passes without a prime.
    int status = METHOD_NO_PRIME;
    BigNum_SetSmall(one, 1, ne);
    // cand is incremented in the loop header so that it stays at start plus off even when a
    // candidate is skipped with continue.
    for (int off = 0; off < BIGNUM_SIEVE_SPAN; off++, BigNum_Increment(cand, nd)) {
        if (struck[off]) continue;
        BigNum_Zero(wide, ne);
        BigNum_Copy(wide, cand, nd);
        // wide becomes the candidate less 1. Its gcd with e must be 1, or e would have no inverse
        // modulo that number.
        BigNum_Decrement(wide, ne);
        BigNum_ExtendedGcd(g, nullptr, nullptr, e, wide, ne);
        if (CompareUnsigned(g, one, ne) != 0) continue;
        int flag = 0;
        int tested = BigNum_IsProbablePrime(&flag, cand, nd, cancel);
        // A failed or cancelled test ends the search with its own status instead of moving on to
        // the next candidate.
        if (tested) { status = tested; break; }
        if (flag) {
            BigNum_Copy(prime, cand, nd);
            status = 0;
            break;
        }
    }
    Wipe(cand, sizeof cand);
    Wipe(wide, sizeof wide);
    Wipe(g, sizeof g);
    Wipe(one, sizeof one);
    Wipe(struck, sizeof struck);
    return status;
}

// Big-number arithmetic under the toolkit's public-key methods: arrays of
// 16-bit digits, least significant first, read as two's complement, with
// the digit count passed beside every array. Numbers hold up to 1024 bits
// plus a sign bit (65 digits). The functions keep no state; every
// temporary is zeroed before they return. Statuses are method statuses
// (crypto/method.h).
#ifndef CORVEX_CRYPTO_BIGNUM_H
#define CORVEX_CRYPTO_BIGNUM_H

#include <stddef.h>
#include <stdint.h>

typedef uint16_t BigDigit;

enum {
    BIGNUM_MAX_DIGITS = 65,      // a 1024-bit value and its sign bit
    BIGNUM_CRT_MAX_DIGITS = 33,  // a 512-bit prime and its sign bit
    BIGNUM_DIVIDE_MAX_WORK = 68, // max(la, lb) + 2 for BigNum_Divide
    BIGNUM_MODEXP_BLOCK = 2344,  // reciprocal, accumulator, 16 table entries
    BIGNUM_CRT_BLOCK = 792,
    BIGNUM_SIEVE_SPAN = 1000,    // candidates one prime search looks at
    BIGNUM_SIEVE_LIMIT = 9000    // odd divisors below this strike candidates
};

// Optional cancel callback of long-running operations: a nonzero result of
// function(argument) asks the operation to stop. A null pointer in its place
// never stops anything.
struct Crypt_CancelCallback {
    int (*function)(void *argument);
    void *argument;
};

// 1 when the callback asks to stop, else 0 (0 for a null callback).
int Crypt_CheckCancel(const Crypt_CancelCallback *cancel);

// Significant bits of a big-endian octet string (leading zero bytes
// skipped); 0 for an empty or all-zero string.
int BigNum_OctetBitLength(const uint8_t *octets, size_t length);
// Octets into n digits; 2 (nothing written) when the value and a spare sign
// bit do not fit.
int BigNum_FromOctets(BigDigit *digits, int n, const uint8_t *octets, size_t length);
// Exactly length big-endian bytes with leading zeros; 2 (nothing written)
// for a negative value or one that needs more bytes.
int BigNum_ToOctets(uint8_t *octets, size_t length, const BigDigit *digits, int n);

// Bits without the sign bits (of the one's complement for a negative
// value); 0 and -1 both give 1.
int BigNum_BitLength(const BigDigit *a, int n);
// -1 negative, 0 zero, 1 positive.
int BigNum_Sign(const BigDigit *a, int n);
// -1, 0 or 1 in signed order.
int BigNum_Compare(const BigDigit *a, const BigDigit *b, int n);
// Unsigned: one more than the index of the highest nonzero digit, 0 for 0.
int BigNum_SignificantDigits(const BigDigit *a, int n);

// a = v with v read as a signed 16-bit value.
void BigNum_SetSmall(BigDigit *a, BigDigit v, int n);
void BigNum_Zero(BigDigit *a, int n);
void BigNum_Copy(BigDigit *r, const BigDigit *a, int n);
void BigNum_SetBit(BigDigit *a, int bit);
void BigNum_ClearBit(BigDigit *a, int bit);
// a = 2^bit in n digits.
void BigNum_SetPowerOfTwo(BigDigit *a, int bit, int n);

// Modulo 2^(16n), in place allowed; no carry or borrow is reported.
void BigNum_Add(BigDigit *r, const BigDigit *a, const BigDigit *b, int n);
void BigNum_Sub(BigDigit *r, const BigDigit *a, const BigDigit *b, int n);
void BigNum_Negate(BigDigit *r, const BigDigit *a, int n);
void BigNum_Abs(BigDigit *r, const BigDigit *a, int n);
void BigNum_Increment(BigDigit *a, int n);
void BigNum_Decrement(BigDigit *a, int n);

// Unsigned acc[0..n) += d * b[0..n); gives the carry digit.
BigDigit BigNum_MulAddDigit(BigDigit *acc, BigDigit d, const BigDigit *b, int n);
// Unsigned full product in 2n digits (r may be an input).
void BigNum_Mul(BigDigit *r, const BigDigit *a, const BigDigit *b, int n);
// Low n digits of the product, right for signed operands too.
void BigNum_MulLow(BigDigit *r, const BigDigit *a, const BigDigit *b, int n);
// Unsigned 2n digits holding only the digit products a[i]*b[j] with
// i + j >= k and their carries.
void BigNum_MulHigh(BigDigit *r, const BigDigit *a, const BigDigit *b, int k, int n);
// Signed full product in 2n digits; n at most 33.
void BigNum_MulSigned(BigDigit *r, const BigDigit *a, const BigDigit *b, int n);
// Unsigned square in 2n digits.
void BigNum_Square(BigDigit *r, const BigDigit *a, int n);
// Unsigned a mod d, 1 <= d <= 65535.
BigDigit BigNum_ModSmall(const BigDigit *a, BigDigit d, int n);
// For a >= 0 (la digits) and b > 0 (lb digits): q = a / b in la digits and
// r = a mod b in lb digits; max(la, lb) + 2 at most 68. Either output may
// be null.
void BigNum_Divide(BigDigit *q, BigDigit *r, const BigDigit *a, const BigDigit *b, int la, int lb);
// g = gcd(a, b) for a, b > 0; when it is 1, x = a^-1 mod b and y = b^-1 mod a.
void BigNum_ExtendedGcd(BigDigit *g, BigDigit *x, BigDigit *y, const BigDigit *a,
                        const BigDigit *b, int n);

// mu (n + 2 digits) = floor(2^K / m), K the smallest multiple of 16 above
// twice the bit length of m > 0.
void BigNum_BarrettSetup(BigDigit *mu, const BigDigit *m, int n);
// For 0 <= a < m^2 (2n digits): q = a / m and r = a mod m, n digits each.
void BigNum_BarrettReduce(BigDigit *q, BigDigit *r, const BigDigit *a, const BigDigit *m,
                          const BigDigit *mu, int n);
void BigNum_Reduce(BigDigit *r, const BigDigit *a, const BigDigit *m, const BigDigit *mu, int n);
// (a * b) mod m and a^2 mod m for a, b < m; n at most 65.
void BigNum_ModMul(BigDigit *r, const BigDigit *a, const BigDigit *b, const BigDigit *m,
                   const BigDigit *mu, int n);
void BigNum_ModSquare(BigDigit *r, const BigDigit *a, const BigDigit *m, const BigDigit *mu, int n);

// r = base^exponent mod m for 0 <= base < m: 0, 1 (cancelled) or 128.
int BigNum_ModExp(BigDigit *r, const BigDigit *base, const BigDigit *exponent, const BigDigit *m,
                  int n, const Crypt_CancelCallback *cancel);
// r (2n digits) = c^d mod pq from the factors; c has 2n digits, the others
// n; n at most 33. 0, 1 or 128.
int BigNum_ModExpCrt(BigDigit *r, const BigDigit *c, const BigDigit *p, const BigDigit *q,
                     const BigDigit *dP, const BigDigit *dQ, const BigDigit *qInv, int n,
                     const Crypt_CancelCallback *cancel);

// flag = 1 when a passes the small-divisor, Fermat and Miller-Rabin tests.
int BigNum_IsProbablePrime(int *flag, const BigDigit *a, int n, const Crypt_CancelCallback *cancel);
// A prime of `bits` bits in nd digits with gcd(e, prime - 1) = 1 (e in ne
// >= nd digits), from 2 nd random bytes: 0, 1, 8 (none in the 1000
// candidates) or 128.
int BigNum_FindPrime(BigDigit *prime, int bits, int nd, const BigDigit *e, int ne,
                     const uint8_t *random, const Crypt_CancelCallback *cancel);

#endif

// Runs big-number operations read from standard input, one per line, for
// the differential test against Python integers (bignum_diff.py):
//   OP N ARGS...   numbers in hexadecimal as unsigned N-digit values
// and prints the results of each line on one line, in hexadecimal.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "crypto/bignum.h"

namespace {

// Splits each input line into words, picks a branch by the first word and turns the hexadecimal
// arguments into vectors of 16-bit digits, least significant digit first. The branch passes their
// raw storage to the BigNum_ routines and builds one output string, so each non-blank line gets
// one line of reply and the two streams stay in step. Operands and results are allocated anew for
// each line, so nothing carries over from one operation to the next. A word that names no
// operation is answered with "?".
typedef std::vector<BigDigit> Num;

// Walks the text from its last character: the k-th from the right lands in digit k / 4 at bit 4 *
// (k % 4). "12345" gives digit 0 = 0x2345 and digit 1 = 0x1. Short text leaves the high digits
// zero, and characters beyond n digits are dropped.
Num FromHex(const char *hex, int n)
{
    // A count of zero or less still yields one zero digit.
    Num r(n > 0 ? n : 1, 0);
    size_t len = strlen(hex);
    for (size_t k = 0; k < len; k++) {
        char c = hex[len - 1 - k];
        // Setting bit 0x20 folds upper case to lower, so 'B' and 'b' both give 11. The characters
        // must be hexadecimal digits, as nothing here rejects others.
        unsigned v = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        size_t digit = k / 4;
        if (digit < r.size()) r[digit] = (BigDigit)(r[digit] | (v << (4 * (k % 4))));
    }
    return r;
}

// Writes the highest digit first with four characters each, so zeros inside the number survive,
// then strips the leading ones: digits {0x0005, 0x0012} become "00120005" and then "120005". A
// value of zero prints as "0".
std::string ToHex(const BigDigit *a, int n)
{
    std::string s;
    char buf[8];
    for (int i = n - 1; i >= 0; i--) {
        snprintf(buf, sizeof buf, "%04x", a[i]);
        s += buf;
    }
    size_t nz = s.find_first_not_of('0');
    return nz == std::string::npos ? "0" : s.substr(nz);
}

// The count is separate from the vector's size because a result may fill only part of it, as add
// does with n of r's 2n digits.
std::string Hex(const Num &a, int n) { return ToHex(a.data(), n); }

// Reaches CountCalls through the callback's untyped argument; calls starts at 0 and stopAt is the
// call that first asks to stop.
struct Counter {
    int calls;
    int stopAt;
};

// Returns 0 until the stopAt-th call and 1 from then on: with stopAt 3 the answers are 0, 0, 1.
int CountCalls(void *arg)
{
    Counter *c = static_cast<Counter *>(arg);
    return ++c->calls >= c->stopAt;
}

} // namespace

int main()
{
    std::vector<char> line(1 << 16);
    while (fgets(line.data(), (int)line.size(), stdin)) {
        std::vector<std::string> f;
        // strtok writes terminators into the buffer, so the words are copied into f before the
        // next line overwrites them.
        for (char *tok = strtok(line.data(), " \n"); tok; tok = strtok(nullptr, " \n")) f.push_back(tok);
        if (f.empty()) continue;
        const std::string &op = f[0];
        int n = atoi(f[1].c_str());
        // The digit count is given for each argument since operands of one operation can differ in
        // width. Word 0 is the operation and word 1 is n, so operands start at 2 or later.
        auto arg = [&](size_t i, int digits) { return FromHex(f[i].c_str(), digits); };
        std::string out;
        if (op == "add" || op == "sub" || op == "cmp" || op == "mul" || op == "mullow" ||
            op == "mulsigned") {
            // r has 2n digits because the full products need them; the n-digit operations use its
            // lower half.
            Num a = arg(2, n), b = arg(3, n), r(2 * n);
            if (op == "add") BigNum_Add(r.data(), a.data(), b.data(), n), out = Hex(r, n);
            // The difference is written over the first operand, which also covers a result that
            // shares storage with an input.
            if (op == "sub") BigNum_Sub(a.data(), a.data(), b.data(), n), out = Hex(a, n);
            if (op == "cmp") out = std::to_string(BigNum_Compare(a.data(), b.data(), n));
            if (op == "mul") BigNum_Mul(r.data(), a.data(), b.data(), n), out = Hex(r, 2 * n);
            if (op == "mullow") BigNum_MulLow(r.data(), a.data(), b.data(), n), out = Hex(r, n);
            if (op == "mulsigned") BigNum_MulSigned(r.data(), a.data(), b.data(), n), out = Hex(r, 2 * n);
        } else if (op == "unary") {
            // negate abs increment decrement sign bitlength sigdigits
            Num a = arg(2, n), r(n);
            std::string s;
            BigNum_Negate(r.data(), a.data(), n), s += Hex(r, n) + " ";
            BigNum_Abs(r.data(), a.data(), n), s += Hex(r, n) + " ";
            // Increment and decrement work in place, so r is loaded from a again before each of
            // them.
            r = a, BigNum_Increment(r.data(), n), s += Hex(r, n) + " ";
            r = a, BigNum_Decrement(r.data(), n), s += Hex(r, n) + " ";
            s += std::to_string(BigNum_Sign(a.data(), n)) + " ";
            s += std::to_string(BigNum_BitLength(a.data(), n)) + " ";
            s += std::to_string(BigNum_SignificantDigits(a.data(), n));
            out = s;
        } else if (op == "square") {
            Num a = arg(2, n), r(2 * n);
            BigNum_Square(r.data(), a.data(), n);
            out = Hex(r, 2 * n);
        } else if (op == "mulhigh") {
            int k = atoi(f[2].c_str());
            Num a = arg(3, n), b = arg(4, n), r(2 * n);
            BigNum_MulHigh(r.data(), a.data(), b.data(), k, n);
            out = Hex(r, 2 * n);
        } else if (op == "muladd") {
            // acc is both input and result. The carry out of its top digit is returned separately
            // and printed first.
            Num acc = arg(2, n), d = arg(3, 1), b = arg(4, n);
            BigDigit carry = BigNum_MulAddDigit(acc.data(), d[0], b.data(), n);
            out = ToHex(&carry, 1) + " " + Hex(acc, n);
        } else if (op == "modsmall") {
            Num a = arg(2, n), d = arg(3, 1);
            BigDigit r = BigNum_ModSmall(a.data(), d[0], n);
            out = ToHex(&r, 1);
        } else if (op == "div") {
            int lb = atoi(f[2].c_str());
            // The dividend and quotient have n digits, the divisor and remainder lb digits.
            Num a = arg(3, n), b = arg(4, lb), q(n), r(lb);
            BigNum_Divide(q.data(), r.data(), a.data(), b.data(), n, lb);
            out = Hex(q, n) + " " + Hex(r, lb);
        } else if (op == "egcd") {
            Num a = arg(2, n), b = arg(3, n), g(n), x(n), y(n);
            BigNum_ExtendedGcd(g.data(), x.data(), y.data(), a.data(), b.data(), n);
            out = Hex(g, n) + " " + Hex(x, n) + " " + Hex(y, n);
        } else if (op == "barrett") {
            // mu, then q and r of a (2n digits) and a*b mod m, a^2 mod m
            Num m = arg(2, n), a = arg(3, 2 * n), x = arg(4, n), y = arg(5, n);
            // mu has two digits more than the modulus. It must be set up first, since the
            // reduction, the product and the square below all take it.
            Num mu(n + 2), q(n), r(n), r2(n), r3(n);
            BigNum_BarrettSetup(mu.data(), m.data(), n);
            BigNum_BarrettReduce(q.data(), r.data(), a.data(), m.data(), mu.data(), n);
            BigNum_ModMul(r2.data(), x.data(), y.data(), m.data(), mu.data(), n);
            BigNum_ModSquare(r3.data(), x.data(), m.data(), mu.data(), n);
            out = Hex(mu, n + 2) + " " + Hex(q, n) + " " + Hex(r, n) + " " + Hex(r2, n) + " " + Hex(r3, n);
        } else if (op == "modexp") {
            Num b = arg(2, n), e = arg(3, n), m = arg(4, n), r(n);
            int st = BigNum_ModExp(r.data(), b.data(), e.data(), m.data(), n, nullptr);
            out = std::to_string(st) + " " + Hex(r, n);
        } else if (op == "modexpcancel") {
            // stops at the k-th callback call; prints the status and the calls
            int k = atoi(f[2].c_str());
            Num b = arg(3, n), e = arg(4, n), m = arg(5, n), r(n);
            Counter c = {0, k};
            Crypt_CancelCallback cb = {CountCalls, &c};
            int st = BigNum_ModExp(r.data(), b.data(), e.data(), m.data(), n, &cb);
            // The call count shows whether the routine went on calling after it was told to stop.
            out = std::to_string(st) + " " + std::to_string(c.calls);
        } else if (op == "crt") {
            // The input and the result have 2n digits; the other operands have n.
            Num c = arg(2, 2 * n), p = arg(3, n), q = arg(4, n), dp = arg(5, n), dq = arg(6, n);
            Num qi = arg(7, n), r(2 * n);
            int st = BigNum_ModExpCrt(r.data(), c.data(), p.data(), q.data(), dp.data(), dq.data(),
                                      qi.data(), n, nullptr);
            out = std::to_string(st) + " " + Hex(r, 2 * n);
        } else if (op == "fromoct") {
            // An empty octet string leaves no word on the line, so a missing argument stands for
            // zero octets.
            std::string hex = f.size() > 2 ? f[2] : "";
            std::vector<uint8_t> oct(hex.size() / 2);
            for (size_t i = 0; i < oct.size(); i++) oct[i] = (uint8_t)strtoul(hex.substr(2 * i, 2).c_str(), nullptr, 16);
            // The fill pattern makes digits that the conversion leaves unwritten show up as 5a5a
            // instead of passing for zeros.
            Num r(n, 0x5A5A);
            int st = BigNum_FromOctets(r.data(), n, oct.data(), oct.size());
            out = std::to_string(st) + " " + Hex(r, n) + " " + std::to_string(BigNum_OctetBitLength(oct.data(), oct.size()));
        } else if (op == "tooct") {
            size_t len = (size_t)atoi(f[2].c_str());
            Num a = arg(3, n);
            // The extra octet keeps the vector non-empty when len is 0; it is not printed. Octets
            // left unwritten show as a5.
            std::vector<uint8_t> oct(len + 1, 0xA5);
            int st = BigNum_ToOctets(oct.data(), len, a.data(), n);
            std::string s;
            char buf[4];
            for (size_t i = 0; i < len; i++) snprintf(buf, sizeof buf, "%02x", oct[i]), s += buf;
            // "-" stands for no octets, so the reply keeps two words.
            out = std::to_string(st) + " " + (s.empty() ? "-" : s);
        } else if (op == "isprime") {
            Num a = arg(2, n);
            // The starting value of -1 shows in the reply if the call leaves the flag unset.
            int flag = -1;
            int st = BigNum_IsProbablePrime(&flag, a.data(), n, nullptr);
            out = std::to_string(st) + " " + std::to_string(flag);
        } else if (op == "findprime") {
            // findprime ND BITS NE E RANDOMHEX
            int bits = atoi(f[2].c_str()), ne = atoi(f[3].c_str());
            Num e = arg(4, ne), p(n);
            std::string hex = f[5];
            std::vector<uint8_t> rnd(hex.size() / 2);
            for (size_t i = 0; i < rnd.size(); i++) rnd[i] = (uint8_t)strtoul(hex.substr(2 * i, 2).c_str(), nullptr, 16);
            int st = BigNum_FindPrime(p.data(), bits, n, e.data(), ne, rnd.data(), nullptr);
            // A nonzero status prints "-" in place of p.
            out = std::to_string(st) + " " + (st ? "-" : Hex(p, n));
        } else {
            out = "?";
        }
        printf("%s\n", out.c_str());
    }
    return 0;
}

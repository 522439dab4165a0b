// Bytes as lower-case hexadecimal and back, for the comparison tools and
// the tests. The tools print "-" for no bytes so that the fields of a line
// stay apart; read back, "-" (like an odd last digit) gives nothing.
#ifndef CORVEX_TESTS_CRYPTO_HEX_TEXT_H
#define CORVEX_TESTS_CRYPTO_HEX_TEXT_H

#include <stddef.h>
#include <stdlib.h>

#include <string>
#include <vector>

inline std::string Hex(const unsigned char *p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

inline std::string Hex(const std::string &bytes)
{
    return Hex(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
}

inline std::string Hex(const std::vector<unsigned char> &bytes)
{
    return Hex(bytes.data(), bytes.size());
}

template <typename... Bytes> std::string HexOrDash(const Bytes &...bytes)
{
    std::string s = Hex(bytes...);
    return s.empty() ? "-" : s;
}

// Spaces between the bytes are passed over.
inline std::vector<unsigned char> FromHex(const std::string &hex)
{
    std::vector<unsigned char> b;
    for (size_t i = 0; i + 1 < hex.size();) {
        if (hex[i] == ' ') {
            i++;
            continue;
        }
        b.push_back((unsigned char)strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
        i += 2;
    }
    return b;
}

#endif

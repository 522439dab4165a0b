// Name objects for the comparison with openssl and asn1crypto
// (name_diff.py). One job per line, bytes in hexadecimal; prints the
// result, or "E" and the code of a failure:
//   text DER                 the text form of the name
//   build OID:TAG:VALUE:NEW ...   a name from AVAs, as DER
#include <stdio.h>
#include <stdlib.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/nameobj.h"
#include "tests/crypto/hex_text.h"

namespace {

typedef std::vector<unsigned char> Bytes;

std::string Text(const Bytes &der)
{
    CryptObject *name = nullptr;
    NameObj_Create(&name);
    const char *text = nullptr;
    int rc = NameObj_SetDer(name, der.data(), der.size(), nullptr);
    if (rc == 0) rc = NameObj_GetText(&text, name, nullptr);
    std::string out = rc ? "E" + std::to_string(rc) : std::string(text);
    NameObj_Destroy(&name);
    return out;
}

std::string Build(std::istringstream &in)
{
    CryptObject *name = nullptr;
    NameObj_Create(&name);
    std::string ava;
    int rc = 0;
    while (rc == 0 && in >> ava) {
        std::vector<std::string> part;
        std::istringstream p(ava);
        for (std::string s; std::getline(p, s, ':');) part.push_back(s);
        Bytes oid = FromHex(part[0]), value = FromHex(part[2]);
        rc = NameObj_AddAva(nullptr, name, oid.data(), oid.size(), (unsigned)atoi(part[1].c_str()),
                            value.data(), value.size(), atoi(part[3].c_str()), nullptr);
    }
    const unsigned char *der = nullptr;
    size_t n = 0;
    if (rc == 0) rc = NameObj_GetDer(&der, &n, name, nullptr);
    std::string out = rc ? "E" + std::to_string(rc) : Hex(der, n);
    NameObj_Destroy(&name);
    return out;
}

} // namespace

int main()
{
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string op, a;
        in >> op;
        std::string out = "?";
        if (op == "text" && in >> a) out = Text(FromHex(a));
        else if (op == "build") out = Build(in);
        printf("%s\n", out.c_str());
        fflush(stdout);
    }
    return 0;
}

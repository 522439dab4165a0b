// Attributes objects for attr_diff.py. Each input line is the contents of
// an implicitly tagged attribute set in hex; the answer is the object's
// DER in hex, its number of types and its signing time in seconds (or
// "!code" for any of them).
#include "crypto/attrobj.h"

#include <stdlib.h>

#include <iostream>
#include <string>
#include <vector>

int main()
{
    std::string line;
    while (std::getline(std::cin, line)) {
        std::vector<unsigned char> in;
        for (size_t i = 0; i + 1 < line.size(); i += 2)
            in.push_back((unsigned char)strtoul(line.substr(i, 2).c_str(), nullptr, 16));
        CryptObject *obj = nullptr;
        AttrObj_Create(&obj);
        BerItem contents = {in.data(), in.size()};
        const unsigned char *der = nullptr;
        size_t n = 0, types = 0;
        uint32_t seconds = 0;
        int rc = AttrObj_SetImplicit(obj, &contents, nullptr);
        if (rc == 0) rc = AttrObj_GetDer(&der, &n, obj, nullptr);
        if (rc) {
            std::cout << "!" << rc << "\n";
            AttrObj_Destroy(&obj);
            continue;
        }
        static const char d[] = "0123456789abcdef";
        for (size_t i = 0; i < n; i++) std::cout << d[der[i] >> 4] << d[der[i] & 15];
        rc = AttrObj_TypeCount(&types, obj, nullptr);
        std::cout << " " << (rc ? "!" + std::to_string(rc) : std::to_string(types));
        rc = AttrObj_GetSigningTime(&seconds, obj, nullptr);
        std::cout << " " << (rc ? "!" + std::to_string(rc) : std::to_string(seconds)) << "\n";
        AttrObj_Destroy(&obj);
    }
    return 0;
}

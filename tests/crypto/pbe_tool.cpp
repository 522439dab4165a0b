// Password-based encryption for pbe_diff.py. Each input line:
//   TYPE PASSWORDHEX SALTHEX COUNT BITS enc|dec DATAHEX
// TYPE is md5rc2, md2rc2, md5des or md2des; the answer is the output in
// hex, or "!code".
#include "crypto/alginfo.h"
#include "crypto/algmethod.h"
#include "crypto/cipherh.h"
#include "crypto/crypterr.h"
#include "crypto/method.h"

#include <stdlib.h>
#include <string.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> Unhex(const std::string &hex)
{
    std::vector<unsigned char> out;
    if (hex == "-") return out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back((unsigned char)strtol(hex.substr(i, 2).c_str(), nullptr, 16));
    return out;
}

std::string Hex(const unsigned char *b, size_t n)
{
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += d[b[i] >> 4];
        s += d[b[i] & 15];
    }
    return s.empty() ? "-" : s;
}

} // namespace

int main()
{
    std::string command;
    while (std::getline(std::cin, command)) {
        std::istringstream in(command);
        std::string type, pw, salt, dir, data;
        uint32_t count = 0, bits = 0;
        in >> type >> pw >> salt >> count >> bits >> dir >> data;
        std::vector<unsigned char> password = Unhex(pw), s = Unhex(salt), d = Unhex(data);
        AlgObj *obj = nullptr;
        KeyObj *key = nullptr;
        AlgObj_Create(&obj);
        KeyObj_Create(&key);
        MethodRawKey raw = {password.data(), (unsigned int)password.size()};
        int rc = KeyObj_SetInfo(key, KeyInfo_RawBytes, &raw);
        PbeRc2Params rc2 = {bits, s.data(), count};
        PbeDesParams des = {s.data(), count};
        if (!rc) {
            if (type == "md5rc2") rc = AlgObj_SetInfo(obj, AlgInfo_PbeMd5Rc2, &rc2);
            if (type == "md2rc2") rc = AlgObj_SetInfo(obj, AlgInfo_PbeMd2Rc2, &rc2);
            if (type == "md5des") rc = AlgObj_SetInfo(obj, AlgInfo_PbeMd5Des, &des);
            if (type == "md2des") rc = AlgObj_SetInfo(obj, AlgInfo_PbeMd2Des, &des);
        }
        std::vector<unsigned char> out(d.size() + 16);
        size_t n = 0;
        if (!rc)
            rc = dir == "enc" ? Crypt_EncryptWithKey(obj, key, out.data(), &n, out.size(), d.data(),
                                                     d.size(), nullptr, nullptr, nullptr)
                              : Crypt_DecryptWithKey(obj, key, out.data(), &n, out.size(), d.data(),
                                                     d.size(), nullptr, nullptr);
        std::cout << (rc ? "!" + std::to_string(rc) : Hex(out.data(), n)) << "\n";
        AlgObj_Destroy(&obj);
        KeyObj_Destroy(&key);
    }
    return 0;
}

// Password-based encryption for pbe_diff.py. Each input line:
//   TYPE PASSWORDHEX SALTHEX COUNT BITS enc|dec DATAHEX
// TYPE is md5rc2, md2rc2, md5des or md2des; the answer is the output in
// hex, or "!code". The encrypted-data structure:
//   seal CODE PASSWORDHEX SEEDHEX DATAHEX   (the salt comes from the seed)
//   open PASSWORDHEX DERHEX
#include "crypto/alginfo.h"
#include "crypto/algmethod.h"
#include "crypto/cipherh.h"
#include "crypto/crypterr.h"
#include "crypto/method.h"
#include "crypto/pbedata.h"
#include "crypto/random.h"
#include "tests/crypto/hex_text.h"

#include <stdlib.h>
#include <string.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

// Answers one line for each line read, with a failure written as "!" and its code, so questions
// and answers stay in step. Nothing is carried from one line to the next.
int main()
{
    std::string command;
    while (std::getline(std::cin, command)) {
        std::istringstream in(command);
        // The space is part of the comparison, so only the whole word selects the encrypted-data
        // form; other lines are taken as a direct cipher job.
        if (command.compare(0, 5, "seal ") == 0 || command.compare(0, 5, "open ") == 0) {
            std::string verb, pw, a, b;
            uint32_t code = 0;
            in >> verb;
            // Only "seal" has a number before the password. For "seal" the two fields after the
            // password are seed and data; for "open" the first is the DER and the second stays
            // empty.
            if (verb == "seal") in >> code;
            in >> pw >> a >> b;
            std::vector<unsigned char> password = FromHex(pw), x = FromHex(a), y = FromHex(b);
            // Sealing adds padding and the structure around the ciphertext, which the extra 200
            // bytes allow for.
            std::vector<unsigned char> out(x.size() + y.size() + 200);
            size_t n = 0;
            int rc;
            if (verb == "seal") {
                CryptObject *random = nullptr;
                // A new generator for each line, fed with that line's seed alone, so the same line
                // gives the same salt wherever it stands in the input.
                RandomObj_Create(&random);
                rc = RandomObj_Update(random, x.data(), x.size(), nullptr);
                if (!rc)
                    rc = PbeData_Encrypt(out.data(), &n, out.size(), y.data(), y.size(),
                                         password.data(), password.size(), code, random, nullptr,
                                         nullptr);
                RandomObj_Destroy(&random);
            } else {
                rc = PbeData_Decrypt(out.data(), &n, out.size(), x.data(), x.size(),
                                     password.data(), password.size(), nullptr, nullptr);
            }
            // The newline does not flush by itself, but std::cin is tied to std::cout, so the
            // answer goes out before the next line is waited for.
            std::cout << (rc ? "!" + std::to_string(rc) : HexOrDash(out.data(), n)) << "\n";
            continue;
        }
        std::string type, pw, salt, dir, data;
        uint32_t count = 0, bits = 0;
        in >> type >> pw >> salt >> count >> bits >> dir >> data;
        std::vector<unsigned char> password = FromHex(pw), s = FromHex(salt), d = FromHex(data);
        AlgObj *obj = nullptr;
        KeyObj *key = nullptr;
        AlgObj_Create(&obj);
        KeyObj_Create(&key);
        // The password goes in as a raw key; the cipher key and the IV are derived from it with
        // the salt and count in the algorithm parameters. These structures only point into the
        // vectors above.
        MethodRawKey raw = {password.data(), (unsigned int)password.size()};
        int rc = KeyObj_SetInfo(key, KeyInfo_RawBytes, &raw);
        PbeRc2Params rc2 = {bits, s.data(), count};
        // DES has a fixed key size, so BITS is left out here, but the field must still be on the
        // line to keep the later ones in their places.
        PbeDesParams des = {s.data(), count};
        if (!rc) {
            if (type == "md5rc2") rc = AlgObj_SetInfo(obj, AlgInfo_PbeMd5Rc2, &rc2);
            if (type == "md2rc2") rc = AlgObj_SetInfo(obj, AlgInfo_PbeMd2Rc2, &rc2);
            if (type == "md5des") rc = AlgObj_SetInfo(obj, AlgInfo_PbeMd5Des, &des);
            if (type == "md2des") rc = AlgObj_SetInfo(obj, AlgInfo_PbeMd2Des, &des);
        }
        // RC2 and DES work on blocks of 8 bytes and padding adds 1 to 8: 16 bytes of data become
        // 24, which fits in the 32 given here.
        std::vector<unsigned char> out(d.size() + 16);
        size_t n = 0;
        // Only "enc" encrypts; another word in that field decrypts. After a failed setup the
        // cipher is not called and the first code is the one printed.
        if (!rc)
            rc = dir == "enc" ? Crypt_EncryptWithKey(obj, key, out.data(), &n, out.size(), d.data(),
                                                     d.size(), nullptr, nullptr, nullptr)
                              : Crypt_DecryptWithKey(obj, key, out.data(), &n, out.size(), d.data(),
                                                     d.size(), nullptr, nullptr);
        std::cout << (rc ? "!" + std::to_string(rc) : HexOrDash(out.data(), n)) << "\n";
        AlgObj_Destroy(&obj);
        KeyObj_Destroy(&key);
    }
    return 0;
}

// Timing for scripts/bench-certs, not a test: every certificate of a file
// of {4-byte big-endian length, DER} records decoded with its fields and
// the text of both names. Prints the count, the total length of the texts
// and the time of the loop alone.
#include <stdio.h>

#include <chrono>
#include <string>
#include <vector>

#include "crypto/certobj.h"
#include "crypto/nameobj.h"
#include "tests/core/file_util.h"

int main(int argc, char **argv)
{
    if (argc != 2) return 2;
    std::string raw;
    if (!testfile::ReadAll(argv[1], &raw)) return 2;
    std::vector<unsigned char> all(raw.begin(), raw.end());
    size_t count = 0, textLength = 0, failures = 0;
    auto start = std::chrono::steady_clock::now();
    for (size_t at = 0; at + 4 <= all.size();) {
        size_t len = (size_t)all[at] << 24 | (size_t)all[at + 1] << 16 | (size_t)all[at + 2] << 8 |
                     all[at + 3];
        at += 4;
        BerItem der = {all.data() + at, len};
        at += len;
        CryptObject *cert = nullptr;
        CertFields fields;
        const char *issuer, *subject;
        if (CertObj_Create(&cert) || CertObj_SetDer(cert, &der, nullptr) ||
            CertObj_GetFields(&fields, cert, nullptr) ||
            NameObj_GetText(&issuer, fields.issuer, nullptr) ||
            NameObj_GetText(&subject, fields.subject, nullptr)) {
            failures++;
        } else {
            for (const char *p = issuer; *p; p++) textLength++;
            for (const char *p = subject; *p; p++) textLength++;
        }
        CertObj_Destroy(&cert);
        count++;
    }
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
    printf("%zu certificates %zu text %zu failed time %.3f ms\n", count, textLength, failures, ms);
    return failures ? 1 : 0;
}

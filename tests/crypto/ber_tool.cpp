// Command-line driver of the BER engine for the differential scripts:
//   ber_tool walk cert|crl FILE    offset, header and contents length of every element
//   ber_tool decode rec FILE       the record's values
//   ber_tool toder cert|crl|rec FILE   the DER form, in hex
//   ber_tool utc                   UTCTime texts from stdin, seconds or ERR
#include "crypto/ber.h"
#include "crypto/crypthost.h"

#include "tests/core/file_util.h"
#include "tests/crypto/ber_templates.h"
#include "tests/crypto/hex_text.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

// An unknown name gives null, which main turns into exit status 2 before it opens the file.
static const BerEntry *TemplateNamed(const char *name)
{
    if (!strcmp(name, "cert")) return kTestCertTemplate;
    if (!strcmp(name, "crl")) return kTestCrlTemplate;
    if (!strcmp(name, "rec")) return kTestRecTemplate;
    return nullptr;
}

int main(int argc, char **argv)
{
    // This mode takes no file, so it has to be tested before the argument count of four is
    // enforced. A text that does not convert prints ERR and the loop goes on, so the exit status
    // stays 0.
    if (argc == 2 && !strcmp(argv[1], "utc")) {
        char line[256];
        while (fgets(line, sizeof line, stdin)) {
            // The length stops at the line ending, so the converter sees the bare text, and a last
            // line without a newline works too.
            size_t n = strcspn(line, "\r\n");
            uint32_t seconds;
            if (Utc_ToSeconds(&seconds, reinterpret_cast<unsigned char *>(line), n))
                printf("ERR\n");
            else
                printf("%lu\n", (unsigned long)seconds);
        }
        return 0;
    }
    if (argc != 4) return 2;
    const BerEntry *tmpl = TemplateNamed(argv[2]);
    std::vector<unsigned char> data;
    std::string raw;
    if (!tmpl || !testfile::ReadAll(argv[3], &raw)) return 2;
    data.assign(raw.begin(), raw.end());
    if (!strcmp(argv[1], "walk")) {
        TestWalkLog log;
        log.base = data.data();
        // Slots 1 to 3 share one log, so what they record ends up in a single list; slot 0 and any
        // slot after 3 stay null.
        void *fields[TEST_CERT_FIELDS] = {nullptr, &log, &log, &log};
        size_t len;
        int rc = Ber_Decode(&len, tmpl, fields, data.data(), data.size());
        if (rc) {
            printf("ERR %d\n", rc);
            return 1;
        }
        // Elements are printed only once the whole decode has succeeded; a failing input yields
        // just the ERR line.
        for (auto &e : log.elements) printf("%zu %zu %zu\n", e.offset, e.header, e.length);
        return 0;
    }
    if (!strcmp(argv[1], "decode")) {
        TestRecValues rec;
        void *fields[TEST_REC_FIELDS];
        // The array starts uninitialised, so it has to be filled from rec before Ber_Decode reads
        // it.
        TestRecFields(&rec, fields);
        size_t len;
        int rc = Ber_Decode(&len, tmpl, fields, data.data(), data.size());
        if (rc) {
            printf("ERR %d\n", rc);
            return 1;
        }
        printf("version=%u num=%s data=%s bits=%u:%s items=", rec.version,
               Hex(rec.num.data, rec.num.length).c_str(), Hex(rec.data.data(), rec.data.size()).c_str(),
               rec.bits.unusedBits, Hex(rec.bits.data, rec.bits.length).c_str());
        for (size_t i = 0; i < rec.items.size(); i++)
            printf("%s%s", i ? "," : "", Hex(rec.items[i].data, rec.items[i].length).c_str());
        printf(" used=%zu\n", len);
        return 0;
    }
    if (!strcmp(argv[1], "toder")) {
        BerItem out;
        void *defaults[TEST_REC_FIELDS] = {};
        BerItem version0 = {kTestRecDefaultVersion, sizeof kTestRecDefaultVersion};
        // DER leaves out a value equal to its default, so the converter is given the version's
        // default. Its slot depends on the template, and either index must stay below
        // TEST_REC_FIELDS, which sizes the array.
        defaults[tmpl == kTestRecTemplate ? (int)TEST_REC_VERSION : (int)TEST_CERT_VERSION] = &version0;
        int rc = Ber_ToDer(&out, tmpl, defaults, data.data(), data.size());
        if (rc) {
            printf("ERR %d\n", rc);
            return 1;
        }
        printf("%s\n", Hex(out.data, out.length).c_str());
        // The converted bytes belong to the caller, so they are released here, after the hex text
        // has been made from them.
        CryptHost_WipeFree(const_cast<unsigned char *>(out.data), out.length);
        return 0;
    }
    return 2;
}

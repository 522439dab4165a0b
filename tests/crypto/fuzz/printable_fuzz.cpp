// The printable stream on any text, in lines and read pieces chosen by the
// input: it ends with bytes, 280 or 288, never a fault; whatever decodes
// encodes to the length the bytes need.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "crypto/crypterr.h"
#include "crypto/printable.h"
#include "tests/crypto/line_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) return 0;
    size_t piece = 1 + data[0] % 64;
    size_t width = 1 + data[1] * 4;
    std::string text((const char *)data + 2, size - 2);
    LineStream lower;
    for (size_t at = 0; at < text.size(); at += width) {
        std::string line = text.substr(at, width);
        line = line.substr(0, strlen(line.c_str())); // lines are strings
        lower.lines.push_back(line);
    }
    PrintableStream s;
    PemMsg_InitPrintableStream(&s, &lower.base);
    std::string out;
    std::vector<unsigned char> buffer(piece);
    int rc;
    for (;;) {
        size_t n = 0;
        rc = PemMsg_PrintableRead(buffer.data(), &n, piece, &s);
        if (n > piece) __builtin_trap();
        out.append((const char *)buffer.data(), n);
        if (rc) break;
    }
    PemMsg_FreePrintableStream(&s);
    if (rc != CRYPT_E_END_OF_STREAM && rc != CRYPT_E_IO) __builtin_trap();
    if (rc == CRYPT_E_END_OF_STREAM) {
        LineStream written;
        PemMsg_InitPrintableStream(&s, &written.base);
        if (PemMsg_PrintableWrite((const unsigned char *)out.data(), out.size(), &s) ||
            PemMsg_FlushPrintableStream(&s))
            __builtin_trap();
        PemMsg_FreePrintableStream(&s);
        std::string again;
        for (const std::string &l : written.lines) again += l;
        if (again.size() != (out.size() + 2) / 3 * 4) __builtin_trap();
    }
    return 0;
}

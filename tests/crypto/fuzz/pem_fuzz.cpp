// The message reader on any text: one message per input, its lines split
// at line feeds. A first line "root:" with printable DER makes that
// certificate a trusted root, so seeds reach the MIC check. The reader
// ends with 0 or a toolkit code, never a fault, and leaves no block behind.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "crypto/certdb.h"
#include "crypto/certobj.h"
#include "crypto/crypterr.h"
#include "crypto/crypthost.h"
#include "crypto/pemmsg.h"
#include "crypto/printable.h"
#include "crypto/youset.h"
#include "tests/crypto/line_stream.h"

namespace {

// Splits the input into lines, serves them through a LineStream as one message and runs the
// message reader with an empty certificate store. When the first line carries a root certificate,
// Decode turns its text into bytes and the key is added to the trusted set before reading starts.
// The message body goes to BodyWrite, which drops it. Live blocks are counted at the start and
// again once everything is freed, so a leak traps.
std::vector<unsigned char> Decode(const std::string &text)
{
    std::vector<unsigned char> out(text.size() + 8);
    PrintableCoder coder;
    size_t n = 0, m = 0;
    PrintableCoder_Create(&coder);
    // Final writes behind the n bytes that the update gave, and a failure in any of the three
    // steps yields an empty vector.
    if (PrintableCoder_DecodeInit(&coder) ||
        PrintableCoder_DecodeUpdate(&coder, out.data(), &n, out.size(),
                                    (const unsigned char *)text.data(), text.size()) ||
        PrintableCoder_DecodeFinal(&coder, out.data() + n, &m, out.size() - n))
        return {};
    out.resize(n + m);
    return out;
}

int BodyWrite(const unsigned char *, size_t, void *)
{
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Taken before any toolkit object exists, so the count at the end must come back to it.
    long live = CryptHost_LiveBlocks();
    LineStream in;
    std::string text((const char *)data, size);
    // The <= keeps the empty line after a closing line feed: "a\n" gives "a" and "", and empty
    // input gives one empty line.
    for (size_t at = 0; at <= text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        // Lines are handed on as C strings, so each is cut at its first zero byte.
        in.lines.push_back(line.substr(0, strlen(line.c_str())));
        at = end + 1;
    }
    CryptCertDb *db = nullptr;
    CryptHost_CertDbMethods methods;
    CryptHost_InitCertDbMethods(&methods);
    if (CryptHost_NewCertDb(&db, nullptr, nullptr)) return 0;
    methods.db = db;
    CryptObject *you = nullptr;
    if (YouSet_Create(&you)) __builtin_trap();
    if (!in.lines.empty() && in.lines[0].compare(0, 5, "root:") == 0) {
        std::vector<unsigned char> der = Decode(in.lines[0].substr(5));
        CryptObject *cert = nullptr;
        CertObj_Create(&cert);
        BerItem item = {der.data(), der.size()};
        const CertInner *inner;
        if (CertObj_SetDer(cert, &item, nullptr) == 0 &&
            CertObj_GetInnerRecord(&inner, cert, nullptr) == 0)
            YouSet_AddRootKey(nullptr, you, inner->subject.data, inner->subject.length,
                              inner->publicKeyInfo.data, inner->publicKeyInfo.length);
        CertObj_Destroy(&cert);
        // The root line is skipped even if its certificate did not load, so the reader never sees
        // it.
        in.next = 1;
    }
    CryptStream out = {};
    out.writeBlock = BodyWrite;
    int kind = 0;
    uint32_t digest = 0, dek = 0;
    uintptr_t index = 0;
    int rc = PemTool_ReadMessage(&out, &index, you, nullptr, &kind, &dek, &digest, &in.base,
                                 nullptr, &methods, nullptr, nullptr);
    if (rc != 0 && (rc < CRYPT_E_FIRST || rc > CRYPT_E_LAST)) __builtin_trap();
    if (kind < 0 || kind > PEM_KIND_CRL) __builtin_trap();
    // The set and the store own blocks of their own and must be gone before the count below.
    YouSet_Destroy(&you);
    CryptHost_FreeCertDb(&db);
    if (CryptHost_LiveBlocks() != live) __builtin_trap();
    return 0;
}

// PKCS #7 messages for the comparison with openssl (pkcs7_diff.py). One
// job per line:
//   read FILE [DETACHED] [STEP]
// prints "rc flags version digest certs crls | content-or-digest hex |
// subject;subject..." where rc is the code of the reading, the content or
// digest is what the output stream received, and the subjects are those of
// the certificates the message carried. The input is handed out at most
// STEP bytes per read.
#include <stdio.h>
#include <stdlib.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/certobj.h"
#include "crypto/crypthost.h"
#include "crypto/nameobj.h"
#include "crypto/pkcs7.h"

namespace {

struct FileSource {
    FILE *file;
    size_t step;
};

int ReadStep(unsigned char *buffer, size_t *length, size_t maximum, void *context)
{
    FileSource *s = static_cast<FileSource *>(context);
    size_t want = maximum < s->step ? maximum : s->step;
    size_t n = fread(buffer, 1, want, s->file);
    *length = n;
    return n ? 0 : CRYPT_E_END_OF_STREAM;
}

int Collect(const unsigned char *data, size_t length, void *context)
{
    static_cast<std::string *>(context)->append(reinterpret_cast<const char *>(data), length);
    return 0;
}

std::string Hex(const std::string &s)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) out += digits[c >> 4], out += digits[c & 15];
    return out.empty() ? "-" : out;
}

struct Opened {
    FileSource src;
    CryptStream stream;
    bool ok;
};

void Open(Opened *o, const std::string &path, size_t step)
{
    o->src.file = path.empty() ? nullptr : fopen(path.c_str(), "rb");
    o->src.step = step;
    o->stream = CryptStream{nullptr, nullptr, ReadStep, nullptr, nullptr, &o->src, nullptr};
    o->ok = o->src.file != nullptr;
}

void Close(Opened *o)
{
    if (o->src.file) fclose(o->src.file);
}

std::string Read(const std::string &path, const std::string &detachedPath, size_t step)
{
    Opened in, det;
    Open(&in, path, step);
    Open(&det, detachedPath, step);
    if (!in.ok) return "cannot open " + path;
    std::string content;
    CryptStream out = {nullptr, nullptr, nullptr, nullptr, Collect, &content, nullptr};
    uint32_t version = 9, flags = 0, digest = 0;
    int rc = PemMsg_ReadPkcs(&out, nullptr, nullptr, nullptr, &version, &flags, nullptr, &digest,
                             nullptr, nullptr, &in.stream, det.ok ? &det.stream : nullptr,
                             nullptr, nullptr, nullptr, nullptr);
    Close(&in);
    Close(&det);

    // Again, keeping the message state, for the certificates it read.
    Open(&in, path, step);
    Open(&det, detachedPath, step);
    PkcsMsg msg;
    PemMsg_InitPkcs(&msg, nullptr, nullptr, nullptr, nullptr, nullptr);
    PemMsg_DecodePkcs(&msg, nullptr, nullptr, &in.stream, det.ok ? &det.stream : nullptr, nullptr,
                      nullptr, nullptr);
    std::string subjects;
    for (size_t i = 0; i < PkcsMsg_CertCount(&msg); i++) {
        CertFields f;
        const char *text = nullptr;
        int frc = CertObj_GetFields(&f, PkcsMsg_CertAt(&msg, i), nullptr);
        if (frc == 0) frc = NameObj_GetText(&text, f.subject, nullptr);
        subjects += (i ? ";" : "") + (frc ? "E" + std::to_string(frc) : std::string(text));
    }
    std::string line = std::to_string(rc) + " " + std::to_string(flags) + " " +
                       std::to_string(version) + " " + std::to_string(digest) + " " +
                       std::to_string(PkcsMsg_CertCount(&msg)) + " " +
                       std::to_string(PkcsMsg_CrlCount(&msg)) + " | " + Hex(content) + " | " +
                       subjects;
    PemMsg_FreePkcs(&msg);
    Close(&in);
    Close(&det);
    return line;
}

} // namespace

int main()
{
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string op, a, b, c;
        in >> op >> a >> b >> c;
        if (b == "-") b.clear();
        size_t step = c.empty() ? 1 << 20 : strtoul(c.c_str(), nullptr, 10);
        std::string out = "?";
        if (op == "read") {
            long before = CryptHost_LiveBlocks();
            out = Read(a, b, step);
            if (CryptHost_LiveBlocks() != before) out += " LEAK";
        }
        printf("%s\n", out.c_str());
        fflush(stdout);
    }
    return 0;
}

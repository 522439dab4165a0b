// A toolkit stream of lines held in memory, for the tests of the readers
// and writers that work line by line. failAt makes the read or write of
// that line fail.
#ifndef CORVEX_TESTS_CRYPTO_LINE_STREAM_H
#define CORVEX_TESTS_CRYPTO_LINE_STREAM_H

#include <string.h>

#include <string>
#include <vector>

#include "crypto/crypterr.h"
#include "crypto/cryptstream.h"

struct LineStream {
    CryptStream base{};
    std::vector<std::string> lines;
    size_t next = 0;
    int failAt = -1;

    LineStream()
    {
        base.readLine = [](char *buffer, size_t size, void *context) {
            LineStream *l = static_cast<LineStream *>(context);
            if ((int)l->next == l->failAt) return (int)CRYPT_E_IO;
            if (l->next >= l->lines.size()) return (int)CRYPT_E_END_OF_STREAM;
            std::string line = l->lines[l->next++].substr(0, size - 1);
            memcpy(buffer, line.c_str(), line.size() + 1);
            return 0;
        };
        base.writeLine = [](const char *text, void *context) {
            LineStream *l = static_cast<LineStream *>(context);
            if ((int)l->lines.size() == l->failAt) return (int)CRYPT_E_IO;
            l->lines.push_back(text);
            return 0;
        };
        base.reset = [](void *context) {
            static_cast<LineStream *>(context)->next = 0;
            return 0;
        };
        base.context = this;
    }
    LineStream(const LineStream &) = delete;
    LineStream &operator=(const LineStream &) = delete;
};

#endif

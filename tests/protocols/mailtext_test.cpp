// Recipient items and dot doubling.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/mem.h"
#include "protocols/mailtext.h"

namespace {

std::vector<std::string> Addresses(const char *text, int *invalidAt)
{
    std::vector<std::string> out;
    const char *p = text;
    *invalidAt = -1;
    for (;;) {
        const char *rest = nullptr, *start = nullptr;
        size_t length = 0;
        int got = Mail_NextRecipient(p, &rest, &start, &length);
        if (got == 0) break;
        if (got < 0) {
            *invalidAt = (int)(start - text);
            break;
        }
        out.emplace_back(start, length);
        p = rest;
    }
    return out;
}

TEST(MailRecipients, ItemsAndTheirAddresses)
{
    struct Case {
        const char *text;
        std::vector<std::string> addresses;
        int invalidAt;
    } cases[] = {
        {"a@x.org", {"a@x.org"}, -1},
        {"a@x.org, b@x.org,  ", {"a@x.org", "b@x.org"}, -1},
        {" ,, a@x.org ,", {"a@x.org"}, -1},
        {"Jane Doe <jane@x.org>", {"jane@x.org"}, -1},
        {"<jane@x.org>", {"jane@x.org"}, -1},
        {"jane@x.org (Jane Doe)", {"jane@x.org"}, -1},
        {"a@x.org,(comment only)", {"a@x.org"}, 8},
        {"a@x.org, broken)", {"a@x.org"}, 9},
        {"a@x.org, broken>", {"a@x.org"}, 9},
        {"", {}, -1},
    };
    for (const Case &k : cases) {
        int invalidAt = -2;
        EXPECT_EQ(Addresses(k.text, &invalidAt), k.addresses) << k.text;
        EXPECT_EQ(invalidAt, k.invalidAt) << k.text;
    }
}

TEST(MailDots, DoubledAtLineStartsAcrossParts)
{
    struct Part {
        const char *bytes;
        const char *wire;
    } parts[] = {
        {".first\r\nmiddle.\r\n", "..first\r\nmiddle.\r\n"},
        {".\r\n", "..\r\n"},
        {"no end", "no end"},
        {".not a line start\n", ".not a line start\n"},
        {"..two\n", "...two\n"},
    };
    int lineStart = 1;
    for (const Part &p : parts) {
        int32_t n = 0;
        char *out = Mail_DoubleDots(p.bytes, (int32_t)strlen(p.bytes), &lineStart, &n);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(std::string(out, (size_t)n), p.wire) << p.bytes;
        Mem_Free(out);
    }
    std::string nul("a\n\0.b", 5);
    lineStart = 0;
    int32_t n = 0;
    char *out = Mail_DoubleDots(nul.data(), (int32_t)nul.size(), &lineStart, &n);
    EXPECT_EQ(std::string(out, (size_t)n), std::string("a\n\0.b", 5)) << "a NUL is no line end";
    Mem_Free(out);
}

} // namespace

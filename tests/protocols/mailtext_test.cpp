// Recipient items and the wire form of mail data.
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

// The data as it goes out, part by part, the open line sent at the end.
std::string Wire(const std::vector<std::string> &parts)
{
    MailWire wire = {};
    std::string out;
    for (size_t i = 0; i <= parts.size(); i++) {
        int32_t n = 0;
        const std::string part = i < parts.size() ? parts[i] : std::string();
        char *bytes = Mail_WireData(&wire, part.data(), (int32_t)part.size(), i == parts.size(), &n);
        EXPECT_NE(bytes, nullptr);
        if (!bytes) return out;
        out.append(bytes, (size_t)n);
        Mem_Free(bytes);
    }
    return out;
}

TEST(MailWire, DotsDoubledAndEveryLineEndedByCRLF)
{
    struct Case {
        std::vector<std::string> parts;
        std::string wire;
    } cases[] = {
        {{".first\r\nmiddle.\r\n"}, "..first\r\nmiddle.\r\n"},
        {{".\r\n"}, "..\r\n"},
        {{"..two\r\n"}, "...two\r\n"},
        // A line begun in one part and ended in the next.
        {{"no end", ".not a line start\r\n", ".but this\r\n"}, "no end.not a line start\r\n..but this\r\n"},
        {{"a\r", "\n.b"}, "a\r\n..b"},
        // Bare line ends become CR LF (the headers of the Send Mail window had them).
        {{"To: a@x.org\nSubject: s\n\nbody\n"}, "To: a@x.org\r\nSubject: s\r\n\r\nbody\r\n"},
        {{"one\rtwo\n\r"}, "one\r\ntwo\r\n\r\n"},
        {{std::string("a\0.b", 4)}, std::string("a\0.b", 4)}, // a NUL is no line end
        {{""}, ""},
    };
    for (const Case &k : cases) EXPECT_EQ(Wire(k.parts), k.wire) << ::testing::PrintToString(k.parts);
}

// The wire's lines, each checked to end with CR LF.
std::vector<std::string> WireLines(const std::string &wire)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < wire.size()) {
        size_t end = wire.find("\r\n", at);
        if (end == std::string::npos) end = wire.size();
        std::string line = wire.substr(at, end - at);
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "a bare line end";
        lines.push_back(line);
        at = end + 2;
    }
    return lines;
}

TEST(MailWire, LongLinesBreakWithinTheLimit)
{
    std::string words;
    while (words.size() < 1100) words += "word" + std::to_string(words.size()) + " ";
    std::string solid(2500, 'x');
    std::string dotted = "." + std::string(1500, 'y');
    std::string header = "To: " + words;
    struct Case {
        std::string line;
        size_t firstLength; // of the first wire line
        bool atBlank;       // the second line begins with the blank broken before
    } cases[] = {
        {words, words.rfind(" ", MAIL_LINE_MAX - 1), true},
        {header, header.rfind(" ", MAIL_LINE_MAX - 1), true},
        {solid, MAIL_LINE_MAX, false},
        {dotted, MAIL_LINE_MAX, false}, // the doubled dot counts
        {std::string(MAIL_LINE_MAX, 'z'), MAIL_LINE_MAX, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.line.substr(0, 12));
        // Sent in parts of 300 bytes, then a line end.
        std::vector<std::string> parts;
        std::string data = k.line + "\r\n";
        for (size_t at = 0; at < data.size(); at += 300) parts.push_back(data.substr(at, 300));
        std::vector<std::string> lines = WireLines(Wire(parts));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0].size(), k.firstLength);
        std::string joined;
        for (const std::string &line : lines) {
            EXPECT_LE(line.size(), (size_t)MAIL_LINE_MAX);
            joined += line;
        }
        // Nothing lost: the pieces make the line again (less its doubled dot).
        if (k.line[0] == '.') joined.erase(0, 1);
        EXPECT_EQ(joined, k.line);
        if (lines.size() > 1 && k.atBlank) {
            EXPECT_EQ(lines[1][0], ' ');
        }
        if (k.line.size() <= MAIL_LINE_MAX) {
            EXPECT_EQ(lines.size(), 1u);
        }
    }
}

} // namespace

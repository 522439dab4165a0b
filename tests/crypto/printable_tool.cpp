// Printable coding for printable_diff.py. Each input line is a command:
//   enc HEX          -> the stream's lines of the bytes, joined by "|"
//   dec WIDTH TEXT   -> TEXT cut into lines of WIDTH characters, read back
//                       through the stream: the bytes in hex, or "!code"
#include "crypto/printable.h"
#include "tests/crypto/line_stream.h"
#include "crypto/crypterr.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out.empty() ? "-" : out;
}

std::string Unhex(const std::string &hex)
{
    std::string out;
    if (hex == "-") return out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += (char)strtol(hex.substr(i, 2).c_str(), nullptr, 16);
    return out;
}

} // namespace

int main()
{
    std::string command;
    while (std::getline(std::cin, command)) {
        std::istringstream in(command);
        std::string op;
        in >> op;
        LineStream lower;
        PrintableStream s;
        PemMsg_InitPrintableStream(&s, &lower.base);
        if (op == "enc") {
            std::string hex;
            in >> hex;
            std::string data = Unhex(hex);
            int rc = PemMsg_PrintableWrite((const unsigned char *)data.data(), data.size(), &s);
            if (!rc) rc = PemMsg_FlushPrintableStream(&s);
            std::string joined;
            for (size_t i = 0; i < lower.lines.size(); i++) joined += (i ? "|" : "") + lower.lines[i];
            std::cout << (rc ? "!" + std::to_string(rc) : joined) << "\n";
        } else {
            size_t width = 0;
            std::string text;
            in >> width >> text;
            for (size_t at = 0; at < text.size(); at += width) lower.lines.push_back(text.substr(at, width));
            std::string out;
            unsigned char buffer[700];
            int rc;
            for (;;) {
                size_t n = 0;
                rc = PemMsg_PrintableRead(buffer, &n, sizeof buffer, &s);
                out.append((char *)buffer, n);
                if (rc) break;
            }
            std::cout << (rc == CRYPT_E_END_OF_STREAM ? Hex(out) : "!" + std::to_string(s.error)) << "\n";
        }
        PemMsg_FreePrintableStream(&s);
    }
    return 0;
}

// Printable coding for printable_diff.py. Each input line is a command:
//   enc HEX          -> the stream's lines of the bytes, joined by "|"
//   dec WIDTH TEXT   -> TEXT cut into lines of WIDTH characters, read back
//                       through the stream: the bytes in hex, or "!code"
#include "crypto/printable.h"
#include "tests/crypto/line_stream.h"
#include "crypto/crypterr.h"
#include "tests/crypto/hex_text.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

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
            std::vector<unsigned char> bytes = FromHex(hex);
            std::string data(bytes.begin(), bytes.end());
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
            std::cout << (rc == CRYPT_E_END_OF_STREAM ? HexOrDash(out) : "!" + std::to_string(s.error)) << "\n";
        }
        PemMsg_FreePrintableStream(&s);
    }
    return 0;
}

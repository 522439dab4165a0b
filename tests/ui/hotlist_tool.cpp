// Writes a hotlist or history file from lines on standard input, for the
// comparison with an independent HTML parser (hotlist_html5lib_check.py).
//   hotlist_tool history OUT   lines: URL TAB title TAB time
//   hotlist_tool hotlist OUT   lines: I TAB URL TAB title | F TAB name | E
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/buf.h"
#include "core/strtab.h"
#include "ui/hotlist.h"

static std::vector<std::string> Fields(const std::string &line)
{
    std::vector<std::string> out(1);
    for (char c : line) {
        if (c == '\t')
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

int main(int argc, char **argv)
{
    if (argc != 3) return 2;
    bool history = strcmp(argv[1], "history") == 0;
    std::vector<StrTab *> stack = {Hotlist_RootFolder()};
    char line[8192];
    while (fgets(line, sizeof line, stdin)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        std::vector<std::string> f = Fields(text);
        if (history) {
            if (f.size() != 3) return 2;
            GHist_Replace(f[0].c_str(), f[1].c_str(), (uint32_t)strtoul(f[2].c_str(), nullptr, 10));
        } else if (f[0] == "I" && f.size() == 3) {
            Hotlist_AddItem(stack.back(), f[1].c_str(), f[2].c_str());
        } else if (f[0] == "F" && f.size() == 2) {
            StrTab *folder = Hotlist_NewFolder(stack.back(), f[1].c_str());
            if (!folder) return 3;
            stack.push_back(folder);
        } else if (f[0] == "E" && stack.size() > 1) {
            stack.pop_back();
        } else {
            return 2;
        }
    }
    Buf *out = Buf_New();
    int result = history ? GHist_Format(out, -1, 0, "<title>Global History</title>\n",
                                        "\n<h1>Global History Page</h1>\n")
                         : Hotlist_Format(out, Hotlist_RootFolder(), "<title>Hotlist</title>\n",
                                          "\n<h1>Hotlist Page</h1>\n");
    FILE *file = fopen(argv[2], "wb");
    if (result < 0 || !file) return 1;
    fwrite(Buf_Data(out), 1, Buf_Length(out), file);
    fclose(file);
    Buf_Free(out);
    Hotlist_FreeFolder(nullptr);
    GHist_Free();
    return 0;
}

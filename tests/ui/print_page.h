// The page the printing tests print: numbered lines around a bordered
// table and a rule, in a file of the test's temporary folder.
#ifndef CORVEX_TESTS_UI_PRINT_PAGE_H
#define CORVEX_TESTS_UI_PRINT_PAGE_H

#include <windows.h>

#include <stdio.h>

#include <string>

namespace printtest {

// "Line 001" to "Line <lines>", the table and rule after the fifth line.
inline std::string PageHtml(const std::string &title, int lines)
{
    std::string html = "<title>" + title + "</title>\n<h1>Printed " + title + "</h1>\n";
    for (int i = 1; i <= lines; i++) {
        char line[96];
        snprintf(line, sizeof line, "Line %03d of the printed page.<br>\n", i);
        html += line;
        if (i == 5)
            html += "<table border=2><tr><th>Name<th>Value<tr><td>alpha<td>one"
                    "<tr><td>beta<td>two</table>\n<hr>\n";
    }
    return html;
}

// The file, written; its file: URL.
inline std::string WritePage(const std::string &name, const std::string &html)
{
    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    std::string path = std::string(dir) + name;
    FILE *f = fopen(path.c_str(), "wb");
    if (f) {
        fwrite(html.data(), 1, html.size(), f);
        fclose(f);
    }
    std::string url = "file:///";
    for (char c : path) url += c == '\\' ? '/' : c;
    return url;
}

} // namespace printtest

#endif

// Reads field names and values (one field a line: name and value in hex,
// separated by a blank) and prints the form data the fields submit: the
// GET URL on the first line, the POST body on the second. Used by
// form_encode_diff.py to compare with Python's encoder.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "docdump.h"
#include "document/form.h"

static std::string FromHex(const char *hex, size_t n)
{
    std::string out;
    for (size_t i = 0; i + 1 < n; i += 2) {
        unsigned v = 0;
        sscanf(hex + i, "%2x", &v);
        out += (char)v;
    }
    return out;
}

static std::string Submit(const std::vector<std::pair<std::string, std::string>> &fields,
                          const char *method)
{
    DocDump_InstallHost();
    DocDumpLoad load("http://host/dir/page.html");
    DocBuilder *b = DocBuilder_New(nullptr, &load.request, nullptr, nullptr);
    if (!b) return "(no builder)";
    Form_Begin(b, "http://host/act", method);
    for (size_t i = 0; i < fields.size(); i++)
        Form_AddInput(b, 0, 0, nullptr, nullptr, fields[i].first.c_str(), nullptr,
                      i % 2 ? "hidden" : "text", fields[i].second.c_str(), nullptr, nullptr,
                      nullptr);
    Form_End(b);
    FormattedDoc *doc = DocDump_Log().current;
    int32_t first = b->currentForm;
    DocBuilder_Finish(b);
    std::string out = "(failed)";
    FormSubmission s;
    if (Form_BuildSubmission(doc, doc->elements.data[first].next, nullptr, &s) == 0) {
        out = s.post ? std::string(s.postData, (size_t)s.postLength) : std::string(s.url);
        Form_FreeSubmission(&s);
    }
    DocDump_FreeDoc(doc);
    return out;
}

int main()
{
    std::vector<std::pair<std::string, std::string>> fields;
    char line[65536];
    while (fgets(line, sizeof line, stdin)) {
        size_t n = strcspn(line, "\r\n");
        line[n] = 0;
        char *blank = strchr(line, ' ');
        if (!blank) continue;
        *blank = 0;
        fields.emplace_back(FromHex(line, strlen(line)), FromHex(blank + 1, strlen(blank + 1)));
    }
    printf("%s\n%s\n", Submit(fields, "get").c_str(), Submit(fields, "post").c_str());
    return 0;
}

// Prints the element chain that the builder makes of an HTML file (or, with
// -text, of a plain-text file): the tool that writes the golden dumps.
//   docdump [-text] file.html > file.dump
#include <stdio.h>
#include <string.h>

#include <string>

#include "docdump.h"

int main(int argc, char **argv)
{
    int text = argc > 1 && strcmp(argv[1], "-text") == 0;
    if (argc != 2 + text) {
        fprintf(stderr, "usage: docdump [-text] file\n");
        return 2;
    }
    FILE *f = fopen(argv[1 + text], "rb");
    if (!f) {
        fprintf(stderr, "docdump: cannot open %s\n", argv[1 + text]);
        return 1;
    }
    std::string input;
    char block[4096];
    size_t n;
    while ((n = fread(block, 1, sizeof block, f)) > 0) input.append(block, n);
    fclose(f);

    DocDump_InstallHost();
    DocDumpLoad load;
    FormattedDoc *doc = text ? DocDump_BuildText(input, load) : DocDump_BuildHTML(input, load);
    if (!doc) {
        fprintf(stderr, "docdump: no document\n");
        return 1;
    }
    fputs(DocDump_Format(doc).c_str(), stdout);
    DocDump_FreeDoc(doc);
    return 0;
}

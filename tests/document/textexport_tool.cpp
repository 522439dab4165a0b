// Writes the plain-text export of an HTML file to standard output, for the
// comparison with other text dumps. The list item marks (the run before each
// item body) are emptied first: other dumps set them apart by a blank, the
// export writes them directly before the item's text.
#include <stdio.h>

#include <string>

#include "docdump.h"
#include "document/textexport.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: textexport_tool FILE.html\n");
        return 2;
    }
    FILE *f = fopen(argv[1], "rb");
    if (!f) {
        perror(argv[1]);
        return 1;
    }
    std::string html;
    char block[65536];
    size_t n;
    while ((n = fread(block, 1, sizeof block, f)) > 0) html.append(block, n);
    fclose(f);
    DocDump_InstallHost();
    FormattedDoc *doc = DocDump_BuildHTML(html);
    if (!doc) return 1;
    for (int32_t i = 0; i >= 0 && i < doc->elements.count; i = doc->elements.data[i].next) {
        const DocElement &e = doc->elements.data[i];
        if (e.type != DOC_EL_ITEM_BODY) continue;
        DocElement *mark = DocElements_At(&doc->elements, e.previous);
        if (mark && mark->type == DOC_EL_TEXT) mark->textLength = 0;
    }
    Buf *text = TextExport_DocumentText(doc, nullptr, nullptr);
    if (!text) {
        DocDump_FreeDoc(doc);
        return 1;
    }
    fwrite(Buf_Data(text), 1, Buf_Length(text), stdout);
    Buf_Free(text);
    DocDump_FreeDoc(doc);
    return 0;
}

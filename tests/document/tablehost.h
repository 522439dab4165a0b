// A layout host with fixed metrics for the table tests, the fuzz target and
// the table benchmark: normal text 6 px a character, 12 high (ascent 10);
// bold 8 px, 20 high (ascent 16); italic 5 px; fixed pitch 1 px, 12 high.
// A page is built through the HTML stream and laid out as a window of the
// chosen width.
#ifndef CORVEX_TESTS_DOCUMENT_TABLEHOST_H
#define CORVEX_TESTS_DOCUMENT_TABLEHOST_H

#include <stdint.h>

#include <string>

#include "docdump.h"
#include "document/doctables.h"
#include "document/layout.h"
#include "document/style.h"
#include "document/textpool.h"

struct TableFakeFont {
    int32_t charWidth, height, ascent;
};

struct TableHostState {
    FormattedDoc *doc = nullptr;
    int32_t viewWidth = 620;
    const TableFakeFont *selected = nullptr;
    // Text measured, by the pass of the line that asked.
    int32_t measured[4] = {0, 0, 0, 0};
    uint32_t countOffset = 0xFFFFFFFFu; // only runs at this pool offset are counted
    int64_t measures = 0;               // every measurement
};

inline TableHostState &TableHost()
{
    static TableHostState state;
    return state;
}

inline const TableFakeFont *TableHost_Font(int which)
{
    static const TableFakeFont fonts[] = {{6, 12, 10}, {8, 20, 16}, {5, 12, 10}, {1, 12, 10}};
    return &fonts[which];
}

inline int32_t TableHost_Measure(TextPool *, const FontRecord *font, LineState *line,
                                 uint32_t offset, int32_t length, tagSIZE *size)
{
    TableHostState &h = TableHost();
    h.selected = reinterpret_cast<const TableFakeFont *>(font);
    h.measures++;
    if (line->gap == -1) line->gap = 0;
    if (offset == h.countOffset && line->tablePass >= 0 && line->tablePass < 4)
        h.measured[line->tablePass]++;
    int32_t *out = reinterpret_cast<int32_t *>(size);
    out[0] = h.selected ? length * h.selected->charWidth : 0;
    out[1] = h.selected ? h.selected->height : 0;
    return 0;
}

inline int32_t TableHost_Width(TextPool *, const FontRecord *, LineState *, uint32_t,
                               int32_t length)
{
    const TableFakeFont *f = TableHost().selected;
    return f ? length * f->charWidth : 0;
}

inline void TableHost_Install()
{
    TableHostState &h = TableHost();
    h = TableHostState();
    LayoutHost host = {};
    host.fontForElement = [](const FormattedDoc *, DocElement *e) {
        int which = 0;
        if (e->type == DOC_EL_TEXT) {
            uint8_t flags = e->detail2.font.fontFlags;
            if (flags & FONT_FIXED) which = 3;
            else if (flags & FONT_BOLD) which = 1;
            else if (flags & FONT_ITALIC) which = 2;
        }
        return (FontRecord *)TableHost_Font(which);
    };
    host.standardFont = [](const FormattedDoc *) { return (FontRecord *)TableHost_Font(0); };
    host.fontAscent = [](const FontRecord *f) {
        return f ? reinterpret_cast<const TableFakeFont *>(f)->ascent : 0;
    };
    host.viewRect = [](LoadContext *, DocRect *r) { *r = {0, 0, TableHost().viewWidth, 400}; };
    host.scrollBarWidth = []() -> int32_t { return 0; };
    host.currentDoc = [](LoadContext *) { return TableHost().doc; };
    host.scrollPos = [](LoadContext *, int32_t *x, int32_t *y) { *x = *y = 0; };
    Layout_SetHost(&host);
    TextPool_SetDeviceOps(nullptr, TableHost_Measure, TableHost_Width);
}

// What DocDump_FreeDoc leaves: the layout's line table and saved state.
inline void TableHost_FreeDoc(FormattedDoc *doc)
{
    if (!doc) return;
    Mem_Free(doc->lines);
    doc->lines = nullptr;
    Mem_Free(doc->savedLine);
    doc->savedLine = nullptr;
    if (TableHost().doc == doc) TableHost().doc = nullptr;
    DocDump_FreeDoc(doc);
}

// Builds the page (the layout sees no document while it is built).
inline FormattedDoc *TableHost_Build(const std::string &html)
{
    TableHost().doc = nullptr;
    DocDump_InstallHost();
    DocDumpLoad load;
    return DocDump_BuildHTML(html, load);
}

// Lays the document out as the window's page, viewWidth pixels wide (the
// room between the margins is 20 less).
inline void TableHost_Layout(FormattedDoc *doc, int32_t viewWidth)
{
    TableHost().doc = doc;
    TableHost().viewWidth = viewWidth;
    doc->lastValidLine = -1;
    Layout_ReformatWindow(nullptr);
}

#endif

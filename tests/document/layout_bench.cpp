// Times parsing, building and laying out a page at 800 pixels, from the
// first byte handed to the parser to the finished layout, in one block and
// in blocks of a given size (a reformat after each, as while loading).
//   layout_bench page.html [block size, default 4096] [repetitions, default 3]
// Prints the best of the repetitions in milliseconds. With FAKE_MEASURE=1
// every character measures 7 pixels without asking the system, which shows
// what the layout itself costs.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/prefs.h"
#include "docdump.h"
#include "document/doc.h"
#include "document/font.h"
#include "document/layout.h"
#include "document/style.h"
#include "document/textpool.h"
#include "screenhost.h"

namespace {

LARGE_INTEGER g_Frequency;
LONGLONG g_LayoutTicks, g_LayoutStart;
int32_t g_Reformats;

LONGLONG Now()
{
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

double Ms(LONGLONG ticks)
{
    return 1000.0 * (double)ticks / (double)g_Frequency.QuadPart;
}

void InstallHosts(int32_t reformatHandling)
{
    // The time inside the layout: from taking the view's size to the
    // scroll-bar update at its end.
    LayoutHost host = screenhost::Install(reformatHandling, [](LoadContext *, DocRect *r) {
        g_Reformats++;
        g_LayoutStart = Now();
        *r = {0, 0, 800, 600};
    });
    host.updateScrollBars = [](LoadContext *) { g_LayoutTicks += Now() - g_LayoutStart; };
    Layout_SetHost(&host);
}

void FreeDoc(FormattedDoc *doc)
{
    if (!doc) return;
    Mem_Free(doc->lines);
    Mem_Free(doc->savedLine);
    DocDump_FreeDoc(doc);
}

struct Run {
    double total, layout;
    int32_t reformats, lines;
};

Run Once(const std::string &html, size_t block)
{
    g_LayoutTicks = 0;
    g_Reformats = 0;
    InstallHosts(block ? 2 : 0);
    DocDumpLoad load;
    std::vector<size_t> blocks;
    if (block) blocks.push_back(block);
    LONGLONG start = Now();
    FormattedDoc *doc = DocDump_BuildHTML(html, load, blocks);
    if (doc && !block) Layout_ReformatWindow(nullptr);
    LONGLONG end = Now();
    Run r = {Ms(end - start), Ms(g_LayoutTicks), g_Reformats, doc ? doc->lastValidLine + 1 : 0};
    FreeDoc(doc);
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: layout_bench page.html [block size] [repetitions]\n");
        return 2;
    }
    size_t block = argc > 2 ? (size_t)atoi(argv[2]) : 4096;
    int repetitions = argc > 3 ? atoi(argv[3]) : 3;
    if (block < 1) block = 4096;
    if (repetitions < 1) repetitions = 1;
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        fprintf(stderr, "layout_bench: cannot read %s\n", argv[1]);
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    // Parsing converts line ends itself; hand the bytes over as they are.
    std::string html = text.str();

    QueryPerformanceFrequency(&g_Frequency);
    g_Prefs.anchorUnderline = 1;
    if (Style_CreateDefault() < 0) return 1;
    TextPool_SetDeviceOps(TextPool_Draw, TextPool_MeasureFont, TextPool_Width);
    if (getenv("FAKE_MEASURE"))
        TextPool_SetDeviceOps(TextPool_Draw,
                              [](TextPool *, const FontRecord *, LineState *, uint32_t, int32_t n,
                                 tagSIZE *size) -> int32_t {
                                  size->cx = 7 * n;
                                  size->cy = 16;
                                  return 0;
                              },
                              [](TextPool *, const FontRecord *, LineState *, uint32_t,
                                 int32_t n) -> int32_t { return 7 * n; });
    Once(html, 0); // fonts made, caches warm

    Run whole = {1e30, 1e30, 0, 0}, split = {1e30, 1e30, 0, 0};
    for (int i = 0; i < repetitions; i++) {
        Run w = Once(html, 0), s = Once(html, block);
        if (w.total < whole.total) whole = w;
        if (s.total < split.total) split = s;
    }
    printf("bytes=%zu lines=%ld\n", html.size(), (long)whole.lines);
    printf("whole: total_ms=%.1f layout_ms=%.1f\n", whole.total, whole.layout);
    printf("blocks of %zu: total_ms=%.1f layout_ms=%.1f reformats=%ld\n", block, split.total,
           split.layout, (long)split.reformats);
    printf("layout ratio blocks/whole=%.2f\n", whole.layout > 0 ? split.layout / whole.layout : 0.0);
    return 0;
}

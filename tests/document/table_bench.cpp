// Benchmark, not a test: lays out pages of tables nested 1 to 6 deep with
// fixed metrics and prints the time of one full layout for each depth, with
// the text measurements it made. Every level is a 3 x 3 table of text
// cells, one of which holds the next level, so the page grows by the same
// amount per level and so should the time.
//   table_bench [layouts per depth]
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <string>

#include "tablehost.h"

namespace {

std::string Level(int depth, bool percent)
{
    std::string cellText = "Some words of text that wrap in narrow columns, and more words.";
    std::string html = percent ? "<TABLE BORDER WIDTH=100%>" : "<TABLE BORDER>";
    for (int row = 0; row < 3; row++) {
        html += "<TR>";
        for (int column = 0; column < 3; column++) {
            html += "<TD>";
            if (row == 1 && column == 1 && depth > 1) html += Level(depth - 1, percent);
            else html += cellText;
        }
    }
    return html + "</TABLE>";
}

double LayoutMs(FormattedDoc *doc, int repeats)
{
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeats; i++) TableHost_Layout(doc, 800);
    std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / repeats;
}

} // namespace

int main(int argc, char **argv)
{
    int repeats = argc > 1 ? atoi(argv[1]) : 200;
    if (repeats < 1) repeats = 1;
    for (int percent = 0; percent < 2; percent++) {
        printf("%s tables, %d layouts each\n", percent ? "WIDTH=100%" : "automatic width", repeats);
        printf("  depth  cells  measures  ms/layout  ms/level  vs depth-1\n");
        double previous = 0;
        for (int depth = 1; depth <= 6; depth++) {
            TableHost_Install();
            FormattedDoc *doc = TableHost_Build(Level(depth, percent != 0));
            if (!doc) return 1;
            LayoutMs(doc, 3); // warm up
            TableHost().measures = 0;
            double ms = LayoutMs(doc, repeats);
            long measures = (long)(TableHost().measures / repeats);
            int cells = 0;
            for (int32_t i = 0; i >= 0; i = doc->elements.data[i].next)
                if (doc->elements.data[i].type == DOC_EL_CELL) cells++;
            printf("  %5d  %5d  %8ld  %9.4f  %8.4f  ", depth, cells, measures, ms, ms / depth);
            if (depth > 1) printf("%+9.4f\n", ms - previous);
            else printf("        -\n");
            previous = ms;
            TableHost_FreeDoc(doc);
            Layout_SetHost(nullptr);
        }
    }
    return 0;
}

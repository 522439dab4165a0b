// A page laid out in a narrow window and then widened: the runs the narrow
// layout split sit edge to edge again in the window's own layout.
#include <gtest/gtest.h>

#include <windows.h>

#include <stdio.h>
#include <string>

#include "core/modalsem.h"
#include "core/prefs.h"
#include "core/proto.h"
#include "core/task.h"
#include "document/doc.h"
#include "document/element.h"
#include "document/font.h"
#include "document/layout.h"
#include "document/style.h"
#include "program_util.h"
#include "protocols/mime.h"
#include "pump_util.h"
#include "ui/app.h"
#include "ui/errwin.h"
#include "ui/master.h"
#include "ui/view.h"
#include "ui/winlist.h"
#include "ui/winrec.h"

namespace {

// Handles what is already queued and returns without waiting. WM_QUIT is taken out and not
// dispatched.
void Pump()
{
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
        if (m.message != WM_QUIT) DispatchMessageA(&m);
}

using testpump::RunAll;

TEST(ViewWiden, SplitRunsJoinInTheWidenedWindow)
{
    g_App.windowsMajor = LOBYTE(LOWORD(GetVersion()));
    ASSERT_TRUE(progtest::StartWindowedProgram());
    Proto_RegisterAll();
    MIME_RegisterDefaults();
    ASSERT_EQ(0, Style_CreateDefault());
    App_InstallDocumentHosts();
    g_Prefs.defaultWindowX = g_Prefs.defaultWindowY = 0;
    // Narrow enough that the sentences below don't fit on one line, so the first layout has to
    // split their runs.
    g_Prefs.defaultWindowWidth = 420;
    g_Prefs.defaultWindowHeight = 400;
    g_Prefs.defaultWindowMaximized = 0;
    g_Prefs.defaultWindowCentered = 0;

    char dir[MAX_PATH], path[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    // The process id keeps two runs at the same time from writing the same file.
    snprintf(path, sizeof path, "%swiden-%lu.html", dir, (unsigned long)GetCurrentProcessId());
    FILE *f = fopen(path, "wb");
    ASSERT_NE(f, nullptr);
    std::string page = "<title>Widen</title>";
    for (int i = 0; i < 40; i++)
        page += "<p>This text is a brief description of the features that are present in\n"
                "the Bash shell (version 5.2, 19 September 2022).\nThe Bash home page is here.\n";
    fwrite(page.data(), 1, page.size(), f);
    fclose(f);
    std::string url = std::string("file:///") + path;
    for (char &c : url)
        if (c == '\\') c = '/';
    if (url.size() > 9 && url[9] == ':') url[9] = '|';

    ASSERT_EQ(0, Win_NewWindow(url.c_str(), nullptr, 0, 0, 0, nullptr, 0, nullptr));
    ASSERT_TRUE(RunAll());
    WindowRecord *w = g_WindowList;
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->currentDoc, nullptr) << ErrWin_PendingText();
    UpdateWindow(w->docWindow);
    // Taken before the window is widened, so the loop below looks at this same document in its new
    // layout.
    FormattedDoc *doc = w->currentDoc;
    // Only the width changes; position, height and stacking order are kept. The pumping and the
    // update that follow let the window handle the new size before rectangles are read.
    SetWindowPos(w->frame, nullptr, 0, 0, 1200, 400, SWP_NOMOVE | SWP_NOZORDER);
    Pump();
    UpdateWindow(w->docWindow);
    int32_t pieces = 0;
    for (int32_t l = 0; l <= doc->lastValidLine; l++) {
        // Starts empty on each line, because edges can be compared only between neighbours on the
        // same line.
        const DocElement *before = nullptr;
        for (int32_t i = doc->lines[l].first; i >= 0; i = doc->elements.data[i].next) {
            const DocElement &e = doc->elements.data[i];
            if (e.type == DOC_EL_TEXT && (e.flags & DOC_FLAG_CONTINUATION) && before &&
                before->type == DOC_EL_TEXT) {
                // Equality is exact: if the piece before ends at 180, this one must start at 180,
                // without a gap or an overlap of a single pixel.
                EXPECT_EQ(e.rect.left, before->rect.right)
                    << std::string(doc->text.data + before->textOffset, before->textLength) << "|"
                    << std::string(doc->text.data + e.textOffset, e.textLength);
                pieces++;
                // Prints the first three pieces with their laid-out width beside the width GDI
                // measures in the same font. This is for reading after a failure and decides
                // nothing.
                if (pieces < 4) {
                    HDC dc = GetDC(w->docWindow);
                    FontRecord *font = Font_ForElement(doc, (DocElement *)before);
                    HGDIOBJ old = SelectObject(dc, font->font);
                    SIZE size;
                    GetTextExtentPoint32A(dc, doc->text.data + before->textOffset, before->textLength, &size);
                    SelectObject(dc, old);
                    ReleaseDC(w->docWindow, dc);
                    printf("[%.*s] rect %ld..%ld width %ld system %ld\n", (int)before->textLength,
                           doc->text.data + before->textOffset, (long)before->rect.left,
                           (long)before->rect.right, (long)(before->rect.right - before->rect.left),
                           (long)size.cx);
                }
            }
            before = &e;
            // The next links run on past the end of the line, so the walk has to stop at the
            // line's last element.
            if (i == doc->lines[l].last) break;
        }
    }
    // If no split run was met, the comparisons above never ran and would pass without having
    // tested anything.
    EXPECT_GT(pieces, 0);
    while (g_WindowList) Plan_close(g_WindowList);
    Pump();
    DeleteFileA(path);
}

} // namespace

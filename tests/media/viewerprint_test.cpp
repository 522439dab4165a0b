// The image viewer's Print to the PDF printer that
// tests/net/viewer_print_test.sh sets up: each image of the table is opened
// in a viewer and printed by the menu command with the print dialog
// confirmed. Where each image must land on its page goes to the file
// VIEWER_PRINT_EXPECT, for the driver to check against the PDFs.
#include <gtest/gtest.h>

#include <windows.h>

#include <commdlg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <string>
#include <thread>

#include "core/modalsem.h"
#include "core/prefs.h"
#include "gif_write.h"
#include "viewer_util.h"
#include "resources/cmdids.h"
#include "resources/dlgids.h"
#include "ui/errwin.h"

namespace {

using nettest::Env;

struct Case {
    const char *kind; // a GIF is made; "Jpeg" is the driver's JPEG of the same bands
    int width, height;                              // image pixels
    float marginLeft, marginTop, marginRight, marginBottom; // page setup, inches
    float left, top; // where the image's corner must be, inches from the printable corner
};

// Default margins; other margins; margins that leave no room either way, which
// are dropped (the page is at most 8.5 by 11.7 inches).
const Case kCases[] = {
    {"Viewer", 200, 120, 0.75f, 0.75f, 0.75f, 0.75f, 0.75f, 0.75f},
    {"Margins", 90, 300, 1.5f, 2.0f, 0.5f, 0.5f, 1.5f, 2.0f},
    {"NoRoom", 64, 48, 5.0f, 6.0f, 5.0f, 6.0f, 0.0f, 0.0f},
    {"Jpeg", 160, 96, 1.0f, 1.25f, 0.75f, 0.75f, 1.0f, 1.25f},
};

class ViewerPrint : public viewertest::ViewerEnv {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(Env("PRINT_TOKEN").empty()) << "run through tests/net/viewer_print_test.sh";
        ViewerEnv::SetUp();
    }
};

// From another thread: confirms the print dialog once it is up.
void ConfirmPrint(std::atomic<bool> *seen, std::atomic<bool> *viewerEnabled, HWND viewer)
{
    HWND dialog = nullptr;
    for (int i = 0; i < 1000 && !dialog; i++) {
        dialog = FindWindowA("#32770", "Print");
        if (!dialog || !IsWindowVisible(dialog) || !GetDlgItem(dialog, IDOK)) {
            dialog = nullptr;
            Sleep(20);
        }
    }
    if (!dialog) return;
    *seen = true;
    *viewerEnabled = IsWindowEnabled(viewer) != 0;
    PostMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
}

TEST_F(ViewerPrint, EachImageIsPrintedAt72DotsPerInchInsideItsMargins)
{
    HDC printer = CreateDCA("WINSPOOL", "CorvexPDF", nullptr, nullptr);
    ASSERT_NE(printer, nullptr);
    int dpiX = GetDeviceCaps(printer, LOGPIXELSX), dpiY = GetDeviceCaps(printer, LOGPIXELSY);
    double offsetX = GetDeviceCaps(printer, PHYSICALOFFSETX) / (double)dpiX;
    double offsetY = GetDeviceCaps(printer, PHYSICALOFFSETY) / (double)dpiY;
    double pageW = GetDeviceCaps(printer, PHYSICALWIDTH) / (double)dpiX;
    double pageH = GetDeviceCaps(printer, PHYSICALHEIGHT) / (double)dpiY;
    DeleteDC(printer);
    ASSERT_LT(pageW, 10.0);
    ASSERT_LT(pageH, 12.0);

    FILE *expect = fopen(Env("VIEWER_PRINT_EXPECT").c_str(), "w");
    ASSERT_NE(expect, nullptr);
    std::string dir = "C:\\viewer print";
    CreateDirectoryA(dir.c_str(), nullptr);
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.kind);
        // A short path: the print server keeps only the start of a job's title.
        std::string path = dir + "\\" + c.kind + "-" + Env("PRINT_TOKEN");
        if (strcmp(c.kind, "Jpeg") == 0) {
            ASSERT_FALSE(Env("VIEWER_PRINT_JPEG").empty());
            path += ".jpg";
            ASSERT_TRUE(CopyFileA(filetest::WinPath(Env("VIEWER_PRINT_JPEG")).c_str(), path.c_str(), FALSE));
        } else {
            path += ".gif";
            filetest::WriteAll(path, giftest::MakeGif(c.width, c.height));
        }
        ImageViewer *v = OpenViewer(path);
        ASSERT_NE(v, nullptr);
        ASSERT_EQ(v->width, c.width);
        ASSERT_EQ(v->height, c.height);
        PageSetup &margins = g_Prefs.pageSetup;
        margins.marginLeft = c.marginLeft;
        margins.marginTop = c.marginTop;
        margins.marginRight = c.marginRight;
        margins.marginBottom = c.marginBottom;
        std::atomic<bool> seen{false}, enabled{true};
        std::thread answer(ConfirmPrint, &seen, &enabled, v->window);
        SendMessageA(v->window, WM_COMMAND, CMD_PRINT, 0); // the menu command
        answer.join();
        ASSERT_TRUE(seen);
        EXPECT_FALSE(enabled); // every window waits for the dialog
        // Nothing reported, every window usable, the printer DC let go.
        EXPECT_EQ(filetest::Pending(), "");
        EXPECT_EQ(Win_FromContext(v->viewerWindow)->errorsWindow, nullptr);
        EXPECT_TRUE(IsWindowEnabled(v->window));
        EXPECT_TRUE(ModalSem_TryLock(&g_ModalSem));
        ModalSem_Release(&g_ModalSem);
        if (g_App.printerDialog) {
            EXPECT_EQ(((PRINTDLGA *)g_App.printerDialog)->hDC, nullptr);
        }
        // In points from the page's top-left corner: one image pixel is a point.
        fprintf(expect, "%s %.2f %.2f %d %d %.2f %.2f\n", c.kind, (offsetX + c.left) * 72,
                (offsetY + c.top) * 72, c.width, c.height, pageW * 72, pageH * 72);
        SendMessageA(v->window, WM_CLOSE, 0, 0);
    }
    fclose(expect);
}

} // namespace

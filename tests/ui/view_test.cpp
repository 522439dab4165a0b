// The document window: creation, scrolling (lines, pages, the scroll unit of
// tall documents, jumps to elements), the background it lays down, new
// browser windows, and a real page laid out and painted in a real window.
#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <string.h>
#include <string>
#include <functional>
#include <vector>

#include "core/atom.h"
#include "core/convert.h"
#include "core/mem.h"
#include "core/modalsem.h"
#include "core/prefs.h"
#include "core/proto.h"
#include "core/request.h"
#include "core/stream.h"
#include "core/task.h"
#include "core/url.h"
#include "document/color.h"
#include "document/doc.h"
#include "document/element.h"
#include "document/style.h"
#include "document/textpool.h"
#include "media/image.h"
#include "program_util.h"
#include "protocols/mime.h"
#include "pump_util.h"
#include "ui/app.h"
#include "ui/errwin.h"
#include "ui/frame.h"
#include "ui/master.h"
#include "ui/nav.h"
#include "ui/view.h"
#include "ui/winlist.h"
#include "ui/winrec.h"

namespace {

using testpump::RunAll;

// Page bodies by the last segment of the URL. Entries outlive a test, so a name that is set here
// keeps its body for the later tests of the run.
std::map<std::string, std::string> g_Pages;
// FakeLoad overwrites this and the two below on each load, so a test reads them only after RunAll
// has let its own load finish.
std::string g_LastURL;
int32_t g_LastMethod;
std::string g_LastPost;

// "viewt://h/<name>": the page of that name through the presentation stack.
int32_t FakeLoad(LoadContext *context, int32_t state, void **params)
{
    WindowRecord *window = Win_FromContext(context);
    LoadArgs *args = (LoadArgs *)*params;
    // The whole load happens in the start call. Any other state, or a call without arguments, ends
    // the task and leaves the caller's result alone.
    if (state != TASK_START || !args) return TASK_DONE;
    Request *r = args->request;
    std::string url = r->url->currentURL;
    g_LastURL = url;
    g_LastMethod = r->method;
    // The post data is taken by its length, not up to a terminator; a request without any leaves
    // an empty string rather than the last test's data.
    g_LastPost = r->postData ? std::string(r->postData, (size_t)r->postLength) : "";
    std::string name = url.substr(url.rfind('/') + 1);
    int32_t result = LOAD_OK;
    Stream *stream = Conv_StreamStack(window, Atom_Intern("text/html"), r);
    if (!stream) {
        result = LOAD_FAILED;
    } else {
        // count comes first because operator[] alone would insert an empty body for an unknown
        // name. "home", which no test registers, becomes "<title>home</title>x", and that is where
        // the title checked for the home page comes from.
        std::string body = g_Pages.count(name) ? g_Pages[name] : "<title>" + name + "</title>x";
        stream->cls->write(stream, body.data(), (int32_t)body.size());
        // The body went in with a single write, so the stream can be ended here; it must not be
        // touched afterwards.
        stream->cls->free(stream);
    }
    if (args->result) *args->result = result;
    return TASK_DONE;
}

// SetUpTestSuite registers this once; a "viewt" URL then reaches FakeLoad through the program's
// normal loading path, without any network.
const ProtocolRecord g_Fake = {"viewt", nullptr, FakeLoad};

// Two kinds of test share this fixture. Some call MakeWindow and then HandDoc, which puts a
// document of known size into the window, so scroll positions can be computed exactly. The others
// open windows through Win_NewWindow, let the tasks run and look at what the layout produced.
// TearDown cleans up after both, whatever windows are still open.
class View : public ::testing::Test {
protected:
    WindowRecord *w = nullptr;
    // Owned by the fixture, not by the window that shows it: TearDown takes it out of the window
    // and frees it. Null in tests that load a real page.
    FormattedDoc *hand = nullptr;

    static void SetUpTestSuite()
    {
        // The low byte of GetVersion's low word is the major version.
        g_App.windowsMajor = LOBYTE(LOWORD(GetVersion()));
        ASSERT_TRUE(progtest::StartWindowedProgram());
        Proto_RegisterAll();
        Proto_Register(&g_Fake);
        MIME_RegisterDefaults();
        ASSERT_EQ(0, Style_CreateDefault());
        App_InstallDocumentHosts();
    }
    // Runs before each test because tests write to g_Prefs, such as the home page. The fixed
    // position and size keep the client area from depending on the machine's defaults.
    void SetUp() override
    {
        ErrWin_FreePending();
        Pref_SetDefaults();
        g_Prefs.defaultWindowX = g_Prefs.defaultWindowY = 40;
        g_Prefs.defaultWindowWidth = 640;
        g_Prefs.defaultWindowHeight = 480;
        g_Prefs.defaultWindowMaximized = 0;
        g_Prefs.defaultWindowCentered = 0;
    }
    void TearDown() override
    {
        // Tasks are stopped before anything is freed, so that no load still under way can run
        // against a window or document that is being taken apart.
        for (WindowRecord *r = g_WindowList; r; r = r->next) Task_KillWindowTasks(r);
        if (hand) {
            // The window must let go of the hand-made document before it is freed, or closing the
            // window below would reach freed memory.
            for (WindowRecord *r = g_WindowList; r; r = r->next)
                if (r->currentDoc == hand) r->currentDoc = nullptr;
            // Only what HandDoc allocated is freed: the elements, the text pool and the record.
            // The style comes from Style_Get and is shared.
            DocElements_Free(&hand->elements);
            TextPool_Free(&hand->text);
            Mem_Free(hand);
        }
        // Under Wine without a window manager a shown frame takes a while to
        // go away.
        while (g_WindowList) Plan_close(g_WindowList);
        Pump();
        ErrWin_FreePending();
    }
    // Handles what is queued now and returns without waiting. WM_QUIT is removed and dropped, so
    // that one posted while windows close cannot end a message loop of a later test.
    static void Pump()
    {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message != WM_QUIT) DispatchMessageA(&m);
        }
    }
    void MakeWindow()
    {
        w = Win_New(WIN_KIND_BROWSER);
        ASSERT_NE(nullptr, w);
        ASSERT_TRUE(Win_CreateFrameAndDoc(w));
        Pump();
    }
    // A document of the given extent, without lines, as the layout would
    // have left it for this view.
    void HandDoc(int32_t height, int32_t width)
    {
        // Zeroed, so each field not set below starts as 0 or null, including the line count, the
        // flags and the background image.
        hand = (FormattedDoc *)Mem_Calloc(1, sizeof *hand);
        ASSERT_EQ(0, DocElements_Init(&hand->elements, 16));
        ASSERT_EQ(0, TextPool_Init(&hand->text));
        // Element 0 is this break, so the indexes from ElementAt start at 1. ScrollToAnElement
        // uses 0 as the target for a jump back to the top.
        DocElements_Append(&hand->elements, DOC_EL_BREAK);
        hand->style = Style_Get();
        // Only a starting value: View_UpdateScrollBars below picks a larger unit when the document
        // is too tall for the bar.
        hand->scrollUnit = 1;
        hand->height = height;
        hand->width = width;
        // The -1 values here and below stand for "none". The zero left by Mem_Calloc would not do,
        // as 0 is the index of a real element.
        hand->selStart = hand->selEnd = DocPos{-1, -1};
        hand->lastValidLine = -1;
        hand->firstShown = -1;
        hand->hoverElement = -1;
        RECT view;
        View_GetRect(w, &view);
        hand->viewRect = {view.left, view.top, view.right, view.bottom};
        w->currentDoc = hand;
        // A window marked for reformatting is laid out again at its next paint, which would
        // replace the height and width given here.
        w->needsReformat = 0;
        w->scrollX = w->scrollY = 0;
        // Comes last because it works out the scroll limits, the unit and the bars from the extent
        // and view rectangle set above. A test that changes hand->height later has to call it
        // again.
        View_UpdateScrollBars(w);
    }
    // Adds a 10 by 10 box at the left edge and returns its index. An index is kept rather than a
    // pointer, since a later append may move the array. Needs HandDoc first.
    int32_t ElementAt(int32_t top)
    {
        int32_t index = DocElements_Append(&hand->elements, DOC_EL_TEXT);
        hand->elements.data[index].rect = {0, top, 10, top + 10};
        return index;
    }
    // The area left inside the scroll bars. View_GetRect instead covers the whole document area,
    // so the two differ while a bar is shown.
    int32_t ClientHeight()
    {
        RECT c;
        GetClientRect(w->docWindow, &c);
        return c.bottom - c.top;
    }
    int32_t ClientWidth()
    {
        RECT c;
        GetClientRect(w->docWindow, &c);
        return c.right - c.left;
    }
    // Asks the system for the bar's state, so a test sees what was really set on the window and
    // not just the document's own fields.
    SCROLLINFO Bar(int bar)
    {
        SCROLLINFO info = {};
        info.cbSize = sizeof info;
        info.fMask = SIF_ALL;
        GetScrollInfo(w->docWindow, bar, &info);
        return info;
    }
    // The scroll code goes in the low word and the thumb position in the high word, which leaves
    // 16 bits for the position. SendMessage returns after the window has handled it, so scrollY
    // can be checked at once.
    void V(int code, int thumb = 0)
    {
        SendMessageA(w->docWindow, WM_VSCROLL, MAKEWPARAM(code, thumb), 0);
    }
};

TEST_F(View, DocumentWindowFillsTheFramesDocumentArea)
{
    EXPECT_EQ(0, Win_CreateFrameAndDoc(nullptr));
    MakeWindow();
    HWND doc = w->docWindow;
    ASSERT_NE(nullptr, doc);
    char name[32] = "";
    GetClassNameA(doc, name, sizeof name);
    EXPECT_STREQ("Corvex_HTML", name);
    EXPECT_EQ(ZDOC_CHILD_ID, GetDlgCtrlID(doc));
    EXPECT_EQ(w->frame, GetParent(doc));
    // An exact comparison: adding a class style such as CS_HREDRAW, which repaints the whole
    // window on a resize, would fail here.
    EXPECT_EQ((UINT)(CS_OWNDC | CS_DBLCLKS), (UINT)GetClassLongA(doc, GCL_STYLE));
    EXPECT_EQ(w, Win_FromHwnd(doc));
    EXPECT_TRUE(IsWindowVisible(w->frame));
    EXPECT_TRUE(GetWindowLongA(doc, GWL_STYLE) & WS_VSCROLL);
    EXPECT_NE(nullptr, ZDOC_LinkCursor());

    RECT area, placed;
    Frame_GetDocRect(w, &area);
    GetWindowRect(doc, &placed);
    // GetWindowRect gives screen coordinates while Frame_GetDocRect is relative to the frame. The
    // RECT is converted as its two corner points.
    MapWindowPoints(nullptr, w->frame, (POINT *)&placed, 2);
    EXPECT_EQ(area.left, placed.left);
    EXPECT_EQ(area.top, placed.top);
    EXPECT_EQ(area.right, placed.right);
    EXPECT_EQ(area.bottom, placed.bottom);
    RECT view;
    View_GetRect(w, &view);
    EXPECT_EQ(0, view.left);
    EXPECT_EQ(area.right - area.left, view.right);
    EXPECT_EQ(area.bottom - area.top, view.bottom);

    // The focus moves on to the frame; buttons get a white background.
    SetFocus(doc);
    EXPECT_EQ(w->frame, GetFocus());
    EXPECT_EQ((LRESULT)GetStockObject(WHITE_BRUSH), SendMessageA(doc, WM_CTLCOLORBTN, 0, 0));
}

TEST_F(View, ScrollCodesMoveByLinesAndPages)
{
    MakeWindow();
    HandDoc(5000, 3000);
    FormattedDoc *doc = w->currentDoc;
    int32_t viewHeight = doc->viewRect.bottom, viewWidth = doc->viewRect.right;
    int32_t margin = doc->style->topMargin;
    // The top margin counts as part of the height but has no counterpart across the width. With a
    // view 400 high and a margin of 10 the limit is 5000 - 400 + 10 = 4610.
    EXPECT_EQ(5000 - viewHeight + margin, doc->maxScrollY);
    EXPECT_EQ(3000 - viewWidth, doc->maxScrollX);
    EXPECT_EQ(1, doc->scrollUnit);
    SCROLLINFO v = Bar(SB_VERT);
    EXPECT_EQ(5000 + margin, v.nMax);
    EXPECT_EQ((UINT)viewHeight, v.nPage);

    int32_t h = ClientHeight() + 1, line = h / 8, page = h - line;
    V(SB_LINEDOWN);
    EXPECT_EQ(line, w->scrollY);
    V(SB_PAGEDOWN);
    EXPECT_EQ(line + page, w->scrollY);
    EXPECT_EQ(line + page, Bar(SB_VERT).nPos);
    V(SB_LINEUP);
    EXPECT_EQ(page, w->scrollY);
    V(SB_BOTTOM);
    EXPECT_EQ(doc->maxScrollY, w->scrollY);
    V(SB_PAGEDOWN); // clamped
    EXPECT_EQ(doc->maxScrollY, w->scrollY);
    // With a scroll unit of 1 the thumb position is the pixel position.
    V(SB_THUMBTRACK, 1234);
    EXPECT_EQ(1234, w->scrollY);
    V(SB_ENDSCROLL);
    EXPECT_EQ(1234, w->scrollY);
    V(SB_TOP);
    EXPECT_EQ(0, w->scrollY);
    V(SB_PAGEUP); // clamped
    EXPECT_EQ(0, w->scrollY);

    // The frame's keys arrive as requests without a thumb.
    SendMessageA(w->docWindow, FRAME_MSG_SCROLL_V, 3, 0);
    EXPECT_EQ(page, w->scrollY);
    SendMessageA(w->docWindow, FRAME_MSG_SCROLL_V, 7, 0);
    EXPECT_EQ(doc->maxScrollY, w->scrollY);
    SendMessageA(w->docWindow, FRAME_MSG_SCROLL_V, 6, 0);
    EXPECT_EQ(0, w->scrollY);
    // The horizontal step follows the same rule as the vertical one, an eighth of the client size
    // plus one.
    int32_t hline = (ClientWidth() + 1) / 8;
    SendMessageA(w->docWindow, FRAME_MSG_SCROLL_H, 1, 0);
    EXPECT_EQ(hline, w->scrollX);
    EXPECT_EQ(hline, Bar(SB_HORZ).nPos);
    SendMessageA(w->docWindow, FRAME_MSG_SCROLL_H, 0, 0);
    EXPECT_EQ(0, w->scrollX);
    SendMessageA(w->docWindow, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 77), 0);
    EXPECT_EQ(77, w->scrollX);
}

TEST_F(View, TallDocumentScrollsInUnits)
{
    MakeWindow();
    int32_t margin = Style_Get()->topMargin;
    // Height plus top margin just over three times 32767: a unit of 4.
    HandDoc(3 * 32767 + 1 - margin, 100);
    FormattedDoc *doc = w->currentDoc;
    ASSERT_EQ(4, doc->scrollUnit);
    SCROLLINFO v = Bar(SB_VERT);
    // The height with its margin is 98302. In units of 3 that is still more than 32767, the
    // largest signed 16-bit value; in units of 4 it is 24575. The page size is divided by the same
    // unit, which keeps the thumb in proportion.
    EXPECT_EQ((3 * 32767 + 1) / 4, v.nMax);
    EXPECT_LE(v.nMax, 32767);
    EXPECT_EQ((UINT)(doc->viewRect.bottom / 4), v.nPage);

    V(SB_THUMBPOSITION, 1000);
    EXPECT_EQ(4000, w->scrollY);
    EXPECT_EQ(1000, Bar(SB_VERT).nPos);
    // With a client height of 399 a line is 50 pixels: scrollY becomes 4050 and the thumb 4050 / 4
    // = 1012. The rounding affects only the thumb, never the document's position.
    int32_t line = (ClientHeight() + 1) / 8;
    V(SB_LINEDOWN); // exact pixels, the thumb in units
    EXPECT_EQ(4000 + line, w->scrollY);
    EXPECT_EQ((4000 + line) / 4, Bar(SB_VERT).nPos);
    V(SB_BOTTOM);
    EXPECT_EQ(doc->maxScrollY, w->scrollY);
    EXPECT_EQ(doc->maxScrollY / 4, Bar(SB_VERT).nPos);
}

// The pixels of a scroll bar as the screen shows them.
std::vector<uint32_t> BarPixels(HWND hwnd, LONG object)
{
    SCROLLBARINFO info = {};
    info.cbSize = sizeof info;
    if (!GetScrollBarInfo(hwnd, object, &info)) return {};
    RECT outer;
    GetWindowRect(hwnd, &outer);
    RECT r = info.rcScrollBar;
    // The bar's rectangle is in screen coordinates, while a window context starts at the outer top
    // left corner of the window, borders included.
    OffsetRect(&r, -outer.left, -outer.top);
    int width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 0 || height <= 0) return {};
    HDC dc = GetWindowDC(hwnd);
    HDC memory = CreateCompatibleDC(dc);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    // A negative height stores the rows from the top down.
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void *bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, dc, r.left, r.top, SRCCOPY);
    // GDI may hold drawing calls back in a batch; without the flush the bits could be read before
    // the copy has arrived.
    GdiFlush();
    // Copied out before the bitmap is deleted, since its memory goes with it. At 32 bits a pixel
    // the rows have no padding, so width * height covers them all.
    std::vector<uint32_t> out((const uint32_t *)bits, (const uint32_t *)bits + width * height);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(hwnd, dc);
    return out;
}

// Messages for a while: what the document window's timers draw.
void PumpFor(DWORD ms)
{
    DWORD until = GetTickCount() + ms;
    for (;;) {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
        DWORD now = GetTickCount();
        // The signed difference stays right when the tick count wraps. With until at 5 and now at
        // 0xFFFFFFF0 it is 21 milliseconds, not a deadline long past.
        if ((int32_t)(until - now) <= 0) break;
        // Sleeps until a message arrives or the time is up, so timers are served without a busy
        // loop.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, until - now, QS_ALLINPUT);
    }
}

// While a page grows the thumb shrinks. A change after a quiet spell shows
// at once; changes in a quick row show, once the row is over, the bar as a
// full redraw would.
TEST_F(View, GrowingDocumentShowsItsThumb)
{
    MakeWindow();
    ShowWindow(w->frame, SW_SHOWNORMAL);
    UpdateWindow(w->frame);
    int32_t view = ClientHeight();
    HandDoc(view * 2, 10);
    // Long enough without a change that the next update counts as one after a quiet spell.
    PumpFor(3 * ZDOC_BARS_INTERVAL_MS);
    // The reference picture: the whole frame redrawn at once. It changes the screen, so the pixels
    // under test have to be read before this is called.
    auto full = [&] {
        RedrawWindow(w->docWindow, nullptr, nullptr,
                     RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW | RDW_NOCHILDREN);
        return BarPixels(w->docWindow, OBJID_VSCROLL);
    };
    std::vector<uint32_t> first = BarPixels(w->docWindow, OBJID_VSCROLL);
    ASSERT_FALSE(first.empty());

    hand->height = view * 3;
    View_UpdateScrollBars(w);
    // No message is pumped since the update, so the smaller thumb must have been drawn by
    // View_UpdateScrollBars itself and not by a timer.
    std::vector<uint32_t> shown = BarPixels(w->docWindow, OBJID_VSCROLL);
    EXPECT_FALSE(shown == first);
    EXPECT_TRUE(shown == full());

    // Four updates with no pumping between them. What they leave undrawn has to be caught up by
    // the timer during the wait that follows.
    for (int32_t height : {view * 5, view * 9, view * 40, view * 41}) {
        hand->height = height;
        View_UpdateScrollBars(w);
    }
    PumpFor(3 * ZDOC_BARS_INTERVAL_MS);
    shown = BarPixels(w->docWindow, OBJID_VSCROLL);
    EXPECT_TRUE(shown == full());

    // Between two blocks the user or the window changes what the thumb's
    // place depends on; the next block's bar still ends as a full redraw.
    RECT frame;
    GetWindowRect(w->frame, &frame);
    struct Between {
        const char *what;
        std::function<void()> act;
    } between[] = {
        {"a scroll", [&] { V(SB_PAGEDOWN); }},
        {"a shorter window",
         [&] {
             // Only the height changes. A new width would mark the window for reformatting, and
             // this document has no content that could be laid out to the given height.
             SetWindowPos(w->frame, nullptr, 0, 0, frame.right - frame.left,
                          (frame.bottom - frame.top) * 3 / 4, SWP_NOMOVE | SWP_NOZORDER);
         }},
        {"a jump to the top", [&] { ZDOC_ScrollTo(w->docWindow, 0, 0); }},
    };
    // Starts from the last height of the row above, so each round grows by half. With a view of
    // 400 the heights are 16400, then 24600, 36900 and 55350; the last two exceed 32767 and so
    // need a larger scroll unit as well.
    int32_t height = view * 41;
    for (const Between &b : between) {
        PumpFor(3 * ZDOC_BARS_INTERVAL_MS);
        b.act();
        PumpFor(3 * ZDOC_BARS_INTERVAL_MS);
        height = height * 3 / 2;
        hand->height = height;
        View_UpdateScrollBars(w);
        PumpFor(3 * ZDOC_BARS_INTERVAL_MS);
        shown = BarPixels(w->docWindow, OBJID_VSCROLL);
        EXPECT_TRUE(shown == full()) << "after " << b.what;
    }
}

TEST_F(View, ShortDocumentDoesNotScroll)
{
    MakeWindow();
    HandDoc(50, 50);
    int32_t element = ElementAt(20);
    // The extent is smaller than the view, so the plain difference would be negative; the limit
    // stops at 0.
    EXPECT_EQ(0, w->currentDoc->maxScrollY);
    V(SB_LINEDOWN);
    V(SB_PAGEDOWN);
    V(SB_BOTTOM);
    EXPECT_EQ(0, w->scrollY);
    // The result 0 says that the element could not be brought to the top of the view.
    EXPECT_EQ(0, View_ScrollTo(w, element));
    EXPECT_EQ(0, w->scrollY);
}

TEST_F(View, ScrollToAnElement)
{
    MakeWindow();
    HandDoc(5000, 100);
    FormattedDoc *doc = w->currentDoc;
    int32_t middle = ElementAt(700);
    int32_t last = ElementAt(4990); // below the last full screen
    // Set directly to show that a jump to an element also goes back to the left edge.
    w->scrollX = 30;
    EXPECT_EQ(1, View_ScrollTo(w, middle));
    EXPECT_EQ(700, w->scrollY);
    EXPECT_EQ(0, w->scrollX);
    EXPECT_EQ(700, Bar(SB_VERT).nPos);
    // The element lies below maxScrollY, so the view stops at the limit and the result is 0,
    // although the view has moved.
    EXPECT_EQ(0, View_ScrollTo(w, last));
    EXPECT_EQ(doc->maxScrollY, w->scrollY);
    EXPECT_EQ(1, View_ScrollTo(w, 0));
    EXPECT_EQ(0, w->scrollY);
    EXPECT_EQ(0, View_ScrollTo(nullptr, 1));
}

TEST_F(View, ScrollToAPositionIsClamped)
{
    MakeWindow();
    HandDoc(5000, 3000);
    FormattedDoc *doc = w->currentDoc;
    ZDOC_ScrollTo(w->docWindow, 40, 300);
    EXPECT_EQ(40, w->scrollX);
    EXPECT_EQ(300, w->scrollY);
    EXPECT_EQ(300, Bar(SB_VERT).nPos);
    EXPECT_EQ(40, Bar(SB_HORZ).nPos);
    // Each axis is clamped on its own: -5 becomes 0 and 1000000 becomes maxScrollY.
    ZDOC_ScrollTo(w->docWindow, -5, 1000000);
    EXPECT_EQ(0, w->scrollX);
    EXPECT_EQ(doc->maxScrollY, w->scrollY);
}

TEST_F(View, BackgroundLaidDownBeforePainting)
{
    MakeWindow();
    HandDoc(50, 50);
    FormattedDoc *doc = w->currentDoc;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = 16;
    info.bmiHeader.biHeight = -16;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void *pixels = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    ASSERT_NE(nullptr, bitmap);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    // Differs from each colour the cases expect to be laid down, so a pixel that still holds it
    // shows that nothing was drawn.
    const uint32_t untouched = 0x00010203;
    ImageRecord image = {};
    BITMAPINFO header = {};
    // Unless document attributes are ignored, an image with a header wins, then the document's
    // colour, then the setting; the second case shows the document's colour winning even with
    // system colours on. When they are ignored, image and colour both drop out, and
    // useSystemColors decides between the window colour and the setting.
    struct Case {
        const char *what;
        int ignore, system, bgcolor, image, header;
        LRESULT erased;
        COLORREF expected; // CLR_INVALID: untouched
    } cases[] = {
        {"document colour", 0, 0, 1, 0, 0, 1, RGB(20, 40, 60)},
        {"document colour while the image loads", 0, 1, 1, 1, 0, 1, RGB(20, 40, 60)},
        {"image with its header is tiled later", 0, 0, 1, 1, 1, 0, CLR_INVALID},
        {"setting", 0, 0, 0, 0, 0, 1, RGB(200, 190, 180)},
        {"ignored document colour: setting", 1, 0, 1, 1, 1, 1, RGB(200, 190, 180)},
        {"ignored under system colours: window colour", 1, 1, 1, 0, 0, 1,
         GetSysColor(COLOR_WINDOW)},
    };
    for (const Case &c : cases) {
        for (int i = 0; i < 256; i++) ((uint32_t *)pixels)[i] = untouched;
        g_Prefs.ignoreDocumentAttributes = c.ignore;
        g_Prefs.useSystemColors = c.system;
        g_Prefs.backgroundColor = RGB(200, 190, 180);
        doc->flags = c.bgcolor ? (uint32_t)COLOR_SET_BACKGROUND : 0u;
        doc->backgroundColor = Color_PaletteRGB(20, 40, 60);
        // An image record without a header stands for one still loading: its size is not known
        // yet, so the colour has to fill in.
        image.header = c.header ? &header : nullptr;
        doc->backgroundImage = c.image ? &image : nullptr;
        LRESULT erased = SendMessageA(w->docWindow, WM_ERASEBKGND, (WPARAM)dc, 0);
        GdiFlush();
        // The pixel at column 5 of row 5. The bitmap keeps red in the high byte and blue in the
        // low one, a COLORREF the other way round, so the channels are swapped before comparing.
        uint32_t v = ((uint32_t *)pixels)[5 * 16 + 5];
        COLORREF got = RGB((v >> 16) & 255, (v >> 8) & 255, v & 255);
        EXPECT_EQ(c.erased != 0, erased != 0) << c.what;
        if (c.expected == CLR_INVALID)
            EXPECT_EQ(untouched, v) << c.what;
        else
            EXPECT_EQ(c.expected, got) << c.what;
    }
    // The image is a local of this test, while the document lives on until TearDown and must not
    // keep pointing at it.
    doc->backgroundImage = nullptr;
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
}

TEST_F(View, NewWindowWithoutURLLoadsTheHomePage)
{
    strcpy(g_Prefs.homePage, "viewt://h/home");
    int32_t before = Win_Count();
    // The result 0 only says that the load has started; the page arrives while RunAll runs the
    // tasks.
    EXPECT_EQ(0, Win_NewWindow(nullptr, nullptr, 0, 0, 0, nullptr, 0, nullptr));
    ASSERT_TRUE(RunAll());
    ASSERT_EQ(before + 1, Win_Count());
    // A new window is put at the head of the list.
    w = g_WindowList;
    EXPECT_EQ(1, w->openedBy);
    EXPECT_NE(nullptr, w->docWindow);
    ASSERT_NE(nullptr, w->currentDoc);
    EXPECT_STREQ("viewt://h/home", g_LastURL.c_str());
    EXPECT_STREQ("home", w->currentDoc->title);
}

TEST_F(View, NewWindowPostsItsPostData)
{
    // Four bytes hold "a=1" and its terminator, but the length passed is 3, so the terminator is
    // not posted. The buffer is handed over with the call and not freed here.
    char *data = (char *)Mem_Alloc(4);
    memcpy(data, "a=1", 4);
    EXPECT_EQ(0, Win_NewWindow("viewt://h/posted", "viewt://h/from", 0, 0, 0, data, 3, nullptr));
    ASSERT_TRUE(RunAll());
    EXPECT_STREQ("viewt://h/posted", g_LastURL.c_str());
    EXPECT_EQ(REQ_METHOD_POST, g_LastMethod);
    EXPECT_EQ("a=1", g_LastPost);
}

TEST_F(View, NewWindowFallsBackToTheInitialPage)
{
    // A home page that cannot even start: a bare anchor without a document.
    strcpy(g_Prefs.homePage, "#a:/b");
    int32_t before = Win_Count();
    EXPECT_LE(0, Win_NewWindow(nullptr, nullptr, 0, 0, 0, nullptr, 0, "client"));
    // One window more, not two: the fallback loads into the window that was already made for the
    // home page.
    ASSERT_EQ(before + 1, Win_Count());
    w = g_WindowList;
    EXPECT_STREQ("client", w->ddeProgressClient);
    char initial[NAV_URL_SIZE];
    Pref_InitialPageURL(initial, sizeof initial);
    // The tasks have not been run, so the window still names the URL it is about to load.
    ASSERT_NE(nullptr, w->loadingURL);
    EXPECT_EQ(0, lstrcmpiA(initial, w->loadingURL)) << w->loadingURL;
}

TEST_F(View, NewWindowWhoseLoadCannotStartIsClosed)
{
    ASSERT_EQ(0, Win_NewWindow("viewt://h/first", nullptr, 0, 0, 0, nullptr, 0, nullptr));
    ASSERT_TRUE(RunAll());
    int32_t before = Win_Count();
    EXPECT_EQ(-1, Win_NewWindow("", nullptr, 0, 0, 0, nullptr, 0, nullptr));
    // Lets the closing of the failed window finish before the windows are counted.
    Pump();
    EXPECT_EQ(before, Win_Count());
}

// A page in its own colours, tall enough to scroll.
static std::string TallPage()
{
    std::string page = "<title>Tall</title><body bgcolor=#204060 text=#f0e000>";
    for (int i = 0; i < 200; i++) page += "<p>Paragraph number " + std::to_string(i) +
                " of many, with words enough to wrap once the window is narrow";
    return page;
}

TEST_F(View, RealPageIsLaidOutAndPainted)
{
    g_Pages["tall"] = TallPage();
    ASSERT_EQ(0, Win_NewWindow("viewt://h/tall", nullptr, 0, 0, 0, nullptr, 0, nullptr));
    ASSERT_TRUE(RunAll());
    w = g_WindowList;
    ASSERT_NE(nullptr, w->currentDoc);
    FormattedDoc *doc = w->currentDoc;
    UpdateWindow(w->docWindow);
    ASSERT_GT(doc->lineCount, 0) << "no line was laid out";
    EXPECT_GT(doc->height, ClientHeight());
    EXPECT_GT(doc->maxScrollY, 0);

    // What the window shows, read back through its own context.
    RECT c;
    GetClientRect(w->docWindow, &c);
    HDC window = GetDC(w->docWindow);
    HDC copy = CreateCompatibleDC(window);
    HBITMAP bitmap = CreateCompatibleBitmap(window, c.right, c.bottom);
    HGDIOBJ old = SelectObject(copy, bitmap);
    // Marks the whole client area, background included, so the copy below shows one complete paint
    // and not leftovers of earlier ones.
    InvalidateRect(w->docWindow, nullptr, TRUE);
    UpdateWindow(w->docWindow);
    BitBlt(copy, 0, 0, c.right, c.bottom, window, 0, 0, SRCCOPY);
    int background = 0, text = 0;
    // Looks at every second pixel in both directions, a quarter of them, because GetPixel is slow.
    for (int y = 0; y < c.bottom; y += 2)
        for (int x = 0; x < c.right; x += 2) {
            COLORREF p = GetPixel(copy, x, y);
            background += p == RGB(0x20, 0x40, 0x60);
            text += p == RGB(0xf0, 0xe0, 0x00);
        }
    SelectObject(copy, old);
    DeleteObject(bitmap);
    DeleteDC(copy);
    ReleaseDC(w->docWindow, window);
    // At least half of the samples must be plain background. A client area of 600 by 400 has 300 *
    // 200 = 60000 samples, so more than 30000 are needed.
    EXPECT_GT(background, (c.right / 2) * (c.bottom / 2) / 2);
    // A low bound, as only pixels of the exact text colour count and smoothed edges of letters do
    // not.
    EXPECT_GT(text, 20);

    // Scrolled by a page, another part of the document comes first.
    int32_t firstBefore = doc->firstShown;
    // No UpdateWindow follows, so the new first line must be in place by the time the scroll
    // message returns.
    SendMessageA(w->docWindow, FRAME_MSG_SCROLL_V, 3, 0);
    EXPECT_GT(w->scrollY, 0);
    EXPECT_NE(firstBefore, doc->firstShown);
}

TEST_F(View, ResizeReformatsAtTheNextPaint)
{
    g_Pages["tall"] = TallPage();
    ASSERT_EQ(0, Win_NewWindow("viewt://h/tall", nullptr, 0, 0, 0, nullptr, 0, nullptr));
    ASSERT_TRUE(RunAll());
    w = g_WindowList;
    ASSERT_NE(nullptr, w->currentDoc);
    UpdateWindow(w->docWindow);
    FormattedDoc *doc = w->currentDoc;
    int32_t heightBefore = doc->height;

    RECT frame;
    GetWindowRect(w->frame, &frame);
    SetWindowPos(w->frame, nullptr, 0, 0, (frame.right - frame.left) / 2,
                 frame.bottom - frame.top, SWP_NOMOVE | SWP_NOZORDER);
    // The resize itself only sets the mark; the layout is left to the paint that UpdateWindow
    // forces next, which clears it.
    EXPECT_EQ(1, w->needsReformat);
    UpdateWindow(w->docWindow);
    EXPECT_EQ(0, w->needsReformat);
    RECT view;
    View_GetRect(w, &view);
    // Laid out for the new width (less the vertical bar, which it needs).
    int32_t laidOut = doc->viewRect.right - doc->viewRect.left;
    // With a view 320 wide and a bar of 17, the layout width must lie between 303 and 320.
    EXPECT_LE(laidOut, view.right);
    EXPECT_GE(laidOut, view.right - GetSystemMetrics(SM_CXVSCROLL));
    // Narrower lines: more of them.
    EXPECT_GT(doc->height, heightBefore);

    // Only a change of height: no reformat, only the scroll bars.
    GetWindowRect(w->frame, &frame);
    SetWindowPos(w->frame, nullptr, 0, 0, frame.right - frame.left,
                 frame.bottom - frame.top - 100, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(0, w->needsReformat);
}

} // namespace

// The document window with pages from nginx, driven by real mouse and
// keyboard input: link clicks (the Referer nginx logs), Shift-click, drag
// selection and Ctrl+C, selection repaints against a fresh paint, find, and
// Save As. Run by tests/net/viewsel_test.sh, which starts the server.
#include <gtest/gtest.h>

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include "../core/file_util.h"
#include "../core/net_test_util.h"
#include "core/buf.h"
#include "core/err.h"
#include "core/modalsem.h"
#include "core/prefs.h"
#include "core/progress.h"
#include "core/proto.h"
#include "core/request.h"
#include "core/sock.h"
#include "core/sockbind.h"
#include "core/str.h"
#include "core/task.h"
#include "dialog_util.h"
#include "document/doc.h"
#include "document/element.h"
#include "document/find.h"
#include "document/select.h"
#include "document/style.h"
#include "document/textexport.h"
#include "input_util.h"
#include "media/image.h"
#include "program_util.h"
#include "protocols/mime.h"
#include "pump_util.h"
#include "resources/cmdids.h"
#include "ui/app.h"
#include "ui/errwin.h"
#include "ui/finddlg.h"
#include "ui/frame.h"
#include "ui/master.h"
#include "ui/nav.h"
#include "ui/view.h"
#include "ui/viewcmd.h"
#include "ui/viewmouse.h"
#include "ui/winlist.h"
#include "ui/winrec.h"

namespace {

using nettest::Env;

std::string Url(const std::string &path)
{
    return "http://127.0.0.1:" + Env("VIEWSEL_PORT") + path;
}

using testpump::PumpUntil;

// Zero is raised to one, so a call without an argument still asks for a millisecond of pumping.
void Pump(DWORD ms = 0)
{
    testpump::PumpFor(ms ? ms : 1);
}

void Key(WORD vk, bool up)
{
    inputtest::SendKey(vk, up);
}

void Button(bool up)
{
    inputtest::MouseButton(up);
}

typedef std::vector<COLORREF> Pixels;

// Copies what the window shows at this moment and doesn't ask it to paint. Pixels are stored row
// by row, so (x, y) is at y * width + x; ExpectFreshPaint turns an index back into a point by the
// same rule.
Pixels ClientPixels(HWND window)
{
    RECT r;
    GetClientRect(window, &r);
    Pixels out;
    HDC screen = GetDC(window);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, r.right, r.bottom);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, r.right, r.bottom, screen, 0, 0, SRCCOPY);
    for (int y = 0; y < r.bottom; y++)
        for (int x = 0; x < r.right; x++) out.push_back(GetPixel(memory, x, y));
    // The old bitmap goes back in first, because GDI doesn't delete a bitmap that is still
    // selected into a device context.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(window, screen);
    return out;
}

// Failures come back as marker strings rather than as an error, so a caller can poll until the
// text it wants appears. Another program may hold the clipboard open for a moment.
std::string ClipboardText()
{
    std::string out = "(none)";
    if (!OpenClipboard(nullptr)) return "(not opened)";
    // The handle belongs to the clipboard: the text is copied out before CloseClipboard, and the
    // handle isn't freed here.
    HANDLE data = GetClipboardData(CF_TEXT);
    if (data) {
        const char *text = (const char *)GlobalLock(data);
        if (text) out = text;
        GlobalUnlock(data);
    }
    CloseClipboard();
    return out;
}

std::string RunText(const FormattedDoc *doc, int32_t index)
{
    const DocElement &e = doc->elements.data[index];
    return std::string(doc->text.data + e.textOffset, e.textLength);
}

// Follows the next links from element 0 and returns the first text run that begins with the given
// characters, or -1. A match further inside a run doesn't count, so a word split over several runs
// is found by the start of its first piece.
int32_t FindRun(const FormattedDoc *doc, const char *startsWith)
{
    for (int32_t i = 0; i >= 0 && i < doc->elements.count; i = doc->elements.data[i].next) {
        const DocElement &e = doc->elements.data[i];
        if (e.type == DOC_EL_TEXT && RunText(doc, i).rfind(startsWith, 0) == 0) return i;
    }
    return -1;
}

int32_t FindLink(const FormattedDoc *doc)
{
    for (int32_t i = 0; i >= 0 && i < doc->elements.count; i = doc->elements.data[i].next)
        if (doc->elements.data[i].flags & DOC_FLAG_LINK) return i;
    return -1;
}

// Copies the exported selection and frees the buffer, which belongs to the caller of
// TextExport_Selection. A null buffer becomes "(none)", so comparisons print something readable.
std::string Selected(WindowRecord *w)
{
    Buf *b = TextExport_Selection(w);
    if (!b) return "(none)";
    std::string s(Buf_Data(b), Buf_Length(b));
    Buf_Free(b);
    return s;
}

// Each test gets its own window on /page.html, loaded, in the foreground and painted. TearDown
// closes the windows still listed, including those a test opened itself. Preferences and
// accelerators are set once and shared by the whole suite.
class ViewSel : public ::testing::Test {
protected:
    // Borrowed from the window list. Closing the windows in TearDown ends its life, so it isn't
    // freed separately.
    WindowRecord *w = nullptr;

    static void SetUpTestSuite()
    {
        ASSERT_TRUE(progtest::StartNetworkedProgram());
        // The Ctrl+C test depends on this table: its key presses become a copy command through the
        // accelerators.
        g_App.accelerators = LoadAcceleratorsA(g_App.instance, MAKEINTRESOURCEA(IDR_FRAME_ACCEL));
        g_Prefs.displayInlineImages = 0;
    }
    void SetUp() override
    {
        ASSERT_FALSE(Env("VIEWSEL_PORT").empty()) << "run through tests/net/viewsel_test.sh";
        ErrWin_FreePending();
        ASSERT_GE(Win_NewWindow(Url("/page.html").c_str(), nullptr, 0, 0, 0, nullptr, 0, nullptr),
                  0);
        // A new window is taken from the head of the list; the Shift-click test relies on the same
        // order to find its second window.
        w = g_WindowList;
        ASSERT_NE(nullptr, w);
        ASSERT_TRUE(Settle());
        ASSERT_NE(nullptr, w->currentDoc);
        ASSERT_STREQ("Select", w->currentDoc->title);
        SetForegroundWindow(w->frame);
        // Simulated keys go to the foreground window, so a test mustn't start before the frame has
        // become it.
        ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == w->frame; }));
        UpdateWindow(w->docWindow);
    }
    void TearDown() override
    {
        // Tasks are stopped for the listed windows before the first one is closed, so none is left
        // working for a window that has gone. The closing loop takes the list head each time and
        // ends when the list is empty.
        for (WindowRecord *r = g_WindowList; r; r = r->next) Task_KillWindowTasks(r);
        while (g_WindowList) Plan_close(g_WindowList);
        Pump();
        ErrWin_FreePending();
    }
    // Waits up to 30 seconds for the load to end, and returns false on a timeout. Just after a
    // click the old page can still meet these conditions, so a test that expects another page
    // waits for its title first.
    bool Settle()
    {
        return PumpUntil([&] {
            return !Task_Any() && w->currentDoc && w->currentDoc->complete && !w->loading;
        }, 30000);
    }
    // A point of the element in client coordinates.
    POINT At(int32_t element, int dx = -1)
    {
        const DocElement &e = w->currentDoc->elements.data[element];
        POINT p;
        // Element rectangles are in document coordinates, and subtracting the scroll position
        // gives client ones. A negative dx means the middle: edges 100 and 180 with scrollX 20
        // give 120, while dx = 3 gives 83.
        p.x = (dx < 0 ? (e.rect.left + e.rect.right) / 2 : e.rect.left + dx) - w->scrollX;
        p.y = (e.rect.top + e.rect.bottom) / 2 - w->scrollY;
        return p;
    }
    // Moves the pointer and waits until the system has it there: under Wine
    // the move reaches X and comes back later, and a button pressed before
    // that lands where the pointer was.
    void MoveTo(POINT p)
    {
        POINT at = inputtest::MouseTo(w->docWindow, p.x, p.y);
        PumpUntil([&] { return inputtest::PointerAt(at); }, 3000);
    }
    void Click(POINT p)
    {
        // A window still waiting for a load refuses clicks (wait level 3).
        PumpUntil([&] { return Progress_GetLevel(w) < 3; }, 10000);
        MoveTo(p);
        Pump(50);
        Button(false);
        Pump(50);
        Button(true);
    }
    // Press at a, move through the points, release at the last one.
    void Drag(POINT a, const std::vector<POINT> &through)
    {
        MoveTo(a);
        Pump(50);
        Button(false);
        // The moves count as a drag once the window has noted the press, so they wait for that
        // flag. The release below is awaited in the same way before a test looks at the result.
        PumpUntil([&] { return w->mouseButtonHeld != 0; }, 2000);
        for (POINT p : through) {
            MoveTo(p);
            // Windows merges mouse moves that are still waiting in the queue. The pause lets the
            // window handle each point, so a selection really grows and shrinks on the way instead
            // of jumping to the last point.
            Pump(60);
        }
        Button(true);
        PumpUntil([&] { return w->mouseButtonHeld == 0; }, 2000);
        Pump(50);
    }
    // The window's pixels now, and after a full repaint: equal when the
    // incremental repaints left what a fresh paint draws.
    void ExpectFreshPaint(const char *what)
    {
        Pump(50);
        // These pixels must be taken before the invalidation below, which would paint over
        // whatever the incremental repaints left behind.
        Pixels now = ClientPixels(w->docWindow);
        // TRUE erases the background as well, so stale highlight can't survive into the second
        // picture.
        InvalidateRect(w->docWindow, nullptr, TRUE);
        UpdateWindow(w->docWindow);
        Pump(50);
        Pixels fresh = ClientPixels(w->docWindow);
        // The loop below uses one index for both pictures, which needs them to have the same size.
        ASSERT_EQ(now.size(), fresh.size());
        RECT client;
        GetClientRect(w->docWindow, &client);
        size_t differ = 0;
        // The box starts inside out, so the first differing pixel sets its four sides and later
        // ones widen it.
        RECT box = {100000, 100000, -1, -1};
        COLORREF was = 0, is = 0;
        for (size_t i = 0; i < now.size(); i++) {
            if (now[i] == fresh[i]) continue;
            if (!differ) {
                was = now[i];
                is = fresh[i];
            }
            differ++;
            // With a client width of 400, index 805 is x = 5, y = 2.
            LONG x = (LONG)(i % client.right), y = (LONG)(i / client.right);
            if (x < box.left) box.left = x;
            if (y < box.top) box.top = y;
            if (x > box.right) box.right = x;
            if (y > box.bottom) box.bottom = y;
        }
        // On a difference, the patch around it: '#' highlight, 'x' black.
        if (differ) {
            for (int y = box.top - 1; y <= box.bottom + 1; y++) {
                std::string a, b;
                for (int x = box.left - 12; x <= box.right + 12; x++) {
                    COLORREF p = now[y * client.right + x], q = fresh[y * client.right + x];
                    // COLORREF keeps red in its low byte, so the highlight 0xfa9630 is red 0x30,
                    // green 0x96 and blue 0xfa.
                    a += p == 0xffffff ? '.' : p == 0xfa9630 ? '#' : p == 0 ? 'x' : '?';
                    b += q == 0xffffff ? '.' : q == 0xfa9630 ? '#' : q == 0 ? 'x' : '?';
                }
                fprintf(stderr, "%s   %s\n", a.c_str(), b.c_str());
            }
        }
        EXPECT_EQ(differ, 0u) << what << ": pixels differ in (" << box.left << "," << box.top
                              << ")-(" << box.right << "," << box.bottom << "), first "
                              << std::hex << was << " instead of " << is;
    }
    // Reads the whole log again on each call and counts occurrences. The log may already hold the
    // same line from an earlier request, so callers compare with a count taken beforehand.
    static int Logged(const std::string &line)
    {
        std::string log = testfile::ReadAll(Env("VIEWSEL_DIR") + "\\access.log");
        int n = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) n++;
        return n;
    }
};

TEST_F(ViewSel, ClickFollowsTheLinkWithTheRefererAndShiftClickOpensAWindow)
{
    int32_t link = FindLink(w->currentDoc);
    ASSERT_GE(link, 0);
    // The request and the quoted Referer are searched for as one string, so a fetch of the target
    // without the right Referer doesn't raise the count.
    std::string line = "GET /target.html HTTP/1.0 \"" + Url("/page.html") + "\"";
    int before = Logged(line);
    Click(At(link));
    ASSERT_TRUE(PumpUntil([&] { return w->currentDoc && w->currentDoc->title &&
                                       strcmp(w->currentDoc->title, "Target") == 0; }));
    ASSERT_TRUE(Settle());
    // nginx writes its line once the reply is out.
    EXPECT_TRUE(PumpUntil([&] { return Logged(line) == before + 1; })) << line;
    EXPECT_EQ(nullptr, w->docRequest->referer); // cleared after the click

    // Back on the page, Shift-click opens a second window on the target.
    ASSERT_GE(Nav_LoadURL(w, Url("/page.html").c_str(), 1, 0, 0, 0, nullptr, 0, nullptr), 0);
    ASSERT_TRUE(Settle());
    UpdateWindow(w->docWindow);
    // The page was loaded again, so the element index is looked up in the new document.
    link = FindLink(w->currentDoc);
    ASSERT_GE(link, 0);
    ASSERT_EQ(1, Win_Count());
    Key(VK_SHIFT, false);
    // GetKeyState follows the messages this thread has taken from its queue, not the keyboard
    // itself. Without the pumping the click could be handled as one without Shift.
    PumpUntil([] { return GetKeyState(VK_SHIFT) < 0; }, 3000);
    Click(At(link));
    ASSERT_TRUE(PumpUntil([] { return Win_Count() == 2; })) << Win_Count();
    // Shift is held until the second window exists, so the click is still seen as a Shift-click
    // however late it is handled.
    Key(VK_SHIFT, true);
    WindowRecord *second = g_WindowList;
    ASSERT_NE(second, w);
    EXPECT_TRUE(PumpUntil([&] { return second->currentDoc && second->currentDoc->title &&
                                       strcmp(second->currentDoc->title, "Target") == 0 &&
                                       !Task_Any(); }, 30000));
    EXPECT_STREQ("Select", w->currentDoc->title); // the first window stays
    EXPECT_TRUE(PumpUntil([&] { return Logged(line) == before + 2; })) << line;
}

TEST_F(ViewSel, DragSelectionCopiesTheTextAndRepaintsLikeAFreshPaint)
{
    FormattedDoc *doc = w->currentDoc;
    int32_t run = FindRun(doc, "Plain words");
    ASSERT_GE(run, 0);
    const DocElement &e = doc->elements.data[run];
    POINT a = At(run, 3);
    int width = e.rect.right - e.rect.left;
    // For a run 300 pixels wide these lie 200, 100 and -2 pixels from the press. The press is 3
    // pixels inside the run, so even the last point, left of the anchor, is still within it.
    POINT farPoint = {a.x + width * 2 / 3, a.y}, mid = {a.x + width / 3, a.y}, back = {a.x - 2, a.y};
    // Out to two thirds, back to one third (shrinks), then out again.
    Drag(a, {{a.x + 10, a.y}, farPoint, mid, {a.x + width / 2, a.y}});
    ASSERT_TRUE(ZDOC_HasSelection(w));
    EXPECT_EQ(run, doc->selStart.element);
    EXPECT_EQ(run, doc->selEnd.element);
    std::string text = RunText(doc, run);
    // The end offset names the last selected character, hence the + 1: offsets 2 to 11 are ten
    // characters.
    std::string want = text.substr(doc->selStart.offset, doc->selEnd.offset - doc->selStart.offset + 1);
    EXPECT_GE(want.size(), 10u);
    ExpectFreshPaint("after extending and shrinking");

    // Ctrl+C through the accelerators, read back from the clipboard.
    Key(VK_CONTROL, false);
    Key('C', false);
    Key('C', true);
    Key(VK_CONTROL, true);
    EXPECT_TRUE(PumpUntil([&] { return ClipboardText() == want; })) << ClipboardText();

    // Past the anchor backwards, then a plain click clears it.
    Drag(mid, {{mid.x + 20, mid.y}, back, {a.x + 30, a.y}, back});
    ASSERT_TRUE(ZDOC_HasSelection(w));
    // The drag ended left of where it began, so the anchor is now the end of the selection and the
    // pointer its start.
    EXPECT_EQ(0, doc->selAnchorAtStart);
    ExpectFreshPaint("after dragging back past the anchor");
    Click(farPoint);
    EXPECT_TRUE(PumpUntil([&] { return !ZDOC_HasSelection(w); }));
    ExpectFreshPaint("after a click cleared it");
}

// A quick drag, noticed only well past the threshold, selects from the
// character under the press to the one under the pointer.
TEST_F(ViewSel, QuickDragSelectsFromWhereTheButtonWentDown)
{
    FormattedDoc *doc = w->currentDoc;
    int32_t run = FindRun(doc, "Plain words");
    ASSERT_GE(run, 0);
    const DocElement &e = doc->elements.data[run];
    POINT a = At(run, 1);
    // The first step is a short jump of 40 pixels, the second goes to half the run's width. Each
    // is a single move, so the window sees no points in between.
    const int steps[] = {40, (int)(e.rect.right - e.rect.left) / 2};
    for (int step : steps) {
        SCOPED_TRACE(step);
        Drag(a, {{a.x + step, a.y}});
        ASSERT_TRUE(ZDOC_HasSelection(w));
        EXPECT_EQ(run, doc->selStart.element);
        EXPECT_EQ(0, doc->selStart.offset);
        EXPECT_EQ(1, doc->selAnchorAtStart);
        EXPECT_EQ(0u, Selected(w).rfind("Plain", 0)) << Selected(w);
        EXPECT_GT(doc->selEnd.offset, 2);
        ExpectFreshPaint("after a quick drag");
        // Clears the selection, so the next step starts from none and can't pass on what this one
        // left.
        Click({a.x + step, a.y});
        PumpUntil([&] { return !ZDOC_HasSelection(w); });
    }
}

TEST_F(ViewSel, SelectionChangesInAnyOrderEqualAFreshPaint)
{
    FormattedDoc *doc = w->currentDoc;
    int32_t first = FindRun(doc, "Plain words"), link = FindLink(doc), hel = FindRun(doc, "hel");
    ASSERT_GE(hel, 0);
    // The anchor stays put and the other end moves. The steps run in order, each from the
    // selection the one before left: {first, 5} to {first, 20} and then to {first, 12} must remove
    // highlight, and {hel, 2} to {first, 0} runs backwards over several elements.
    struct Step {
        DocPos anchor, to;
    } steps[] = {
        {{first, 5}, {first, 5}},  {{first, 5}, {first, 20}}, {{first, 5}, {first, 12}},
        {{first, 5}, {link, 3}},   {{first, 5}, {first, 2}},  {{first, 9}, {hel, 1}},
        {{hel, 2}, {first, 0}},    {{first, 30}, {first, 31}},
    };
    w->mouseButtonHeld = 1; // as while dragging: painting leaves the selection to these calls
    for (const Step &s : steps) {
        ZDOC_SetSelection(w, &s.anchor, &s.to, 0, 0);
        w->mouseButtonHeld = 0;
        ExpectFreshPaint("step");
        w->mouseButtonHeld = 1;
    }
    w->mouseButtonHeld = 0;
    // Select All draws over the current selection without erasing.
    ZDOC_OnCommand(w, w->docWindow, 14, nullptr, 0);
    ExpectFreshPaint("select all");
}

TEST_F(ViewSel, FindAcrossBoldAndFindAgainKeepsTheSelection)
{
    Str_Copy(w->findText, "HELLO", WIN_FIND_TEXT_SIZE - 1);
    w->findMatchCase = 0;
    ASSERT_EQ(1, Find_Text(w));
    EXPECT_EQ("hello", Selected(w));
    // Copied by value, since the document's own positions may change during Find Again.
    DocPos s = w->currentDoc->selStart, e = w->currentDoc->selEnd;
    // Find Again: no further match, message 20077, the selection stays.
    ZDOC_OnCommand(w, w->docWindow, 16, nullptr, 0);
    EXPECT_EQ(s.element, w->currentDoc->selStart.element);
    EXPECT_EQ(s.offset, w->currentDoc->selStart.offset);
    EXPECT_EQ(e.element, w->currentDoc->selEnd.element);
    EXPECT_EQ(e.offset, w->currentDoc->selEnd.offset);
    EXPECT_EQ("hello", Selected(w));

    // The dialog: typed text, OK, found from the top.
    ZDOC_ClearSelection(w);
    ZDOC_OnCommand(w, w->docWindow, 15, nullptr, 0);
    HWND dialog = nullptr;
    // The command returns while the dialog is still open, so the test can pump and answer it from
    // this same thread. #32770 is the system's window class for dialogs.
    ASSERT_TRUE(PumpUntil([&] { return (dialog = FindWindowA("#32770", "Find")) != nullptr; }));
    EXPECT_FALSE(IsWindowEnabled(w->frame)); // the dialog's owner
    SetDlgItemTextA(dialog, 1105, "words here");
    SendMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(dialog); }));
    EXPECT_TRUE(IsWindowEnabled(w->frame));
    EXPECT_EQ("words here", Selected(w));
    EXPECT_STREQ("words here", w->findText);
}

TEST_F(ViewSel, SaveAsWritesTheSourceOrThePlainText)
{
    std::string html = Env("VIEWSEL_DIR") + "\\saved\\page.htm";
    std::string text = Env("VIEWSEL_DIR") + "\\saved\\page.txt";
    // The Save As command doesn't return until its dialog is closed, so a second thread has to be
    // waiting to answer before the command starts. The last argument picks the format: 0 gives the
    // source, 1 the plain text.
    std::thread answer(dlgtest::AnswerSaveAs, html, 0);
    ZDOC_OnCommand(w, w->docWindow, 6, nullptr, 0);
    answer.join();
    EXPECT_EQ(testfile::ReadAll(Env("VIEWSEL_DIR") + "\\www\\page.html"), testfile::ReadAll(html));

    std::thread answerText(dlgtest::AnswerSaveAs, text, 1);
    ZDOC_OnCommand(w, w->docWindow, 6, nullptr, 0);
    answerText.join();
    Buf *expected = TextExport_Document(w);
    ASSERT_NE(nullptr, expected);
    EXPECT_EQ(std::string(Buf_Data(expected), Buf_Length(expected)), testfile::ReadAll(text));
    // The comparison above uses the program's own export on both sides; this checks independently
    // that the page's words are in the file.
    EXPECT_NE(std::string::npos, testfile::ReadAll(text).find("Plain words here"));
    Buf_Free(expected);
}

// The help folder beside the program (the tests' folder's parent).
std::string HelpPage(const char *name)
{
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string p(path);
    // Cuts the file name and then the folder: C:\prog\tests\t.exe becomes C:\prog\tests, then
    // C:\prog, and the page is read from C:\prog\help.
    p = p.substr(0, p.rfind('\\'));
    p = p.substr(0, p.rfind('\\'));
    return testfile::ReadAll(p + "\\help\\" + name);
}

TEST_F(ViewSel, SaveAsHtmlEndsEveryLineInCrLfAsTheHelpPageSays)
{
    // A page whose lines end in bare LF: the saved source has CR LF.
    ASSERT_GE(Nav_LoadURL(w, Url("/lf.html").c_str(), 1, 0, 0, 0, nullptr, 0, nullptr), 0);
    ASSERT_TRUE(Settle());
    std::string html = Env("VIEWSEL_DIR") + "\\saved\\lf.htm";
    std::thread answer(dlgtest::AnswerSaveAs, html, 0);
    ZDOC_OnCommand(w, w->docWindow, 6, nullptr, 0);
    answer.join();
    std::string served = testfile::ReadAll(Env("VIEWSEL_DIR") + "\\www\\lf.html"), crlf;
    // A CR already in the served page would make the expected text below wrong, since a CR is put
    // before each LF: "a\nb" becomes "a\r\nb".
    ASSERT_EQ(served.find('\r'), std::string::npos);
    for (char c : served) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(crlf, testfile::ReadAll(html));
    // The help page tells it so, and promises no byte-for-byte copy.
    std::string help = HelpPage("save.htm");
    ASSERT_NE(help.find("Save As"), std::string::npos);
    std::string words;
    for (char c : help) words += (c == '\r' || c == '\n') ? ' ' : c;
    EXPECT_NE(words.find("every line ends in a carriage return and a line feed"),
              std::string::npos);
    EXPECT_EQ(words.find("exactly as it was received"), std::string::npos);
}

// The timer has no window, so its callback is run by whichever loop dispatches messages on this
// thread, here the menu's own. EndMenu then closes the menu from within.
VOID CALLBACK CloseMenu(HWND, UINT, UINT_PTR, DWORD)
{
    EndMenu();
}

// Item state of a command in a menu: 1 enabled, 0 greyed, -1 missing.
int ItemEnabled(HMENU menu, UINT id)
{
    UINT state = GetMenuState(menu, id, MF_BYCOMMAND);
    // Must come before the flag test: -1 has all bits set, so a missing item would otherwise read
    // as greyed.
    if (state == (UINT)-1) return -1;
    return (state & (MF_GRAYED | MF_DISABLED)) ? 0 : 1;
}

std::string ItemText(HMENU menu, UINT id)
{
    char text[128] = "";
    GetMenuStringA(menu, id, text, sizeof text, MF_BYCOMMAND);
    return text;
}

TEST_F(ViewSel, ContextMenuEnablesByWhatIsUnderThePointer)
{
    FormattedDoc *doc = w->currentDoc;
    int32_t link = FindLink(doc), text = FindRun(doc, "Plain words");
    ASSERT_GE(link, 0);
    // Images have no records from the cache yet: lend two elements some.
    ImageRecord loaded = {}, waiting = {};
    loaded.width = 120;
    loaded.height = 60;
    waiting.flags = IMAGE_NOT_LOADED;
    // Put back after each case. The cases don't build on one another, and the document isn't left
    // pointing at image records that live on this function's stack.
    DocElement saved[2] = {doc->elements.data[text], doc->elements.data[link]};
    struct Case {
        const char *what;
        int32_t element;
        int type;           // 0: keep
        ImageRecord *image;
        uint32_t addFlags;
        int cloneAndHome[2], image5[5], link4[4];
        const char *copyText;
    } cases[] = {
        {"plain link", link, 0, nullptr, 0, {1, 0}, {0, 0, 0, 0, 0}, {1, 1, 1, 1}, "Copy Image"},
        {"text", text, 0, nullptr, 0, {1, 1}, {0, 0, 0, 0, 0}, {0, 0, 0, 0}, "Copy Image"},
        {"nothing", -1, 0, nullptr, 0, {1, 1}, {0, 0, 0, 0, 0}, {0, 0, 0, 0}, "Copy Image"},
        {"loaded image", text, DOC_EL_IMAGE, &loaded, 0, {1, 1}, {1, 0, 1, 1, 1}, {0, 0, 0, 0},
         "Copy Image (120x60)"},
        {"image not loaded", text, DOC_EL_IMAGE, &waiting, 0, {1, 1}, {0, 1, 0, 0, 0},
         {0, 0, 0, 0}, "Copy Image (0x0)"},
        {"image in a link", link, DOC_EL_IMAGE, &loaded, 0, {1, 0}, {1, 0, 1, 1, 1}, {1, 1, 1, 1},
         "Copy Image (120x60)"},
        {"server-side map", link, DOC_EL_IMAGE, &loaded, DOC_FLAG_ISMAP, {1, 1}, {1, 0, 1, 1, 1},
         {0, 0, 0, 0}, "Copy Image (120x60)"},
    };
    // The columns of image5 and link4 follow this order, not the numeric one: {0, 1, 0, 0, 0} for
    // an image not loaded means that 32 is enabled and 34, 33, 36 and 35 are grey.
    const UINT imageIds[5] = {34, 32, 33, 36, 35}, linkIds[4] = {37, 38, 39, 40};
    for (const Case &c : cases) {
        if (c.element >= 0) {
            DocElement &e = doc->elements.data[c.element];
            if (c.type) e.type = (uint8_t)c.type;
            if (c.image) e.detail2.image = c.image;
            // Flags are added to those the element has. The server-side map case is thus still a
            // link, yet its link commands are expected grey.
            e.flags |= c.addFlags;
        }
        HMENU menu = ZDOC_BuildContextMenu(w, doc, c.element);
        ASSERT_NE(nullptr, menu);
        EXPECT_EQ(c.cloneAndHome[0], ItemEnabled(menu, 41)) << c.what;
        EXPECT_EQ(c.cloneAndHome[1], ItemEnabled(menu, 42)) << c.what;
        for (int k = 0; k < 5; k++)
            EXPECT_EQ(c.image5[k], ItemEnabled(menu, imageIds[k])) << c.what << " " << imageIds[k];
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(c.link4[k], ItemEnabled(menu, linkIds[k])) << c.what << " " << linkIds[k];
        EXPECT_EQ(c.copyText, ItemText(menu, 34)) << c.what;
        DestroyMenu(menu);
        doc->elements.data[text] = saved[0];
        doc->elements.data[link] = saved[1];
    }

    // The real menu: a right click on the link makes it the context element.
    // A timer inside the menu's own loop closes it again.
    UINT_PTR timer = SetTimer(nullptr, 0, 300, CloseMenu);
    POINT p = At(link);
    // Doesn't return until the menu has closed, which is why the timer is set beforehand.
    SendMessageA(w->docWindow, WM_RBUTTONUP, 0, MAKELPARAM(p.x, p.y));
    // A timer set this way repeats, and would go on calling EndMenu in later tests.
    KillTimer(nullptr, timer);
    EXPECT_EQ(link, w->contextElement);
}

TEST_F(ViewSel, MenuStateFollowsTheWaitLevel)
{
    HMENU menu = LoadMenuA(g_App.instance, MAKEINTRESOURCEA(32512));
    ASSERT_NE(nullptr, menu);
    SetFocus(w->frame);
    ZDOC_OnInitMenu(w, w->docWindow, menu);
    for (UINT id : {6u, 7u, 14u, 15u, 17u, 22u, 27u, 3u}) EXPECT_EQ(1, ItemEnabled(menu, id)) << id;
    EXPECT_EQ(0, ItemEnabled(menu, 12)); // no selection yet
    EXPECT_EQ(0, ItemEnabled(menu, 16)); // no search text yet
    ZDOC_OnCommand(w, w->docWindow, 14, nullptr, 0);
    ZDOC_OnInitMenu(w, w->docWindow, menu);
    EXPECT_EQ(1, ItemEnabled(menu, 12));

    // Selection and page are unchanged, so the items that turn grey do so because of the wait
    // level alone. Item 12 shows it: it was enabled a moment ago by Select All.
    Progress_Push(w, 2, "busy");
    ZDOC_OnInitMenu(w, w->docWindow, menu);
    for (UINT id : {6u, 7u, 15u, 17u, 14u, 3u, 12u}) EXPECT_EQ(0, ItemEnabled(menu, id)) << id;
    for (UINT id : {22u, 27u, 5u, 2u, 10u}) EXPECT_EQ(1, ItemEnabled(menu, id)) << id;
    // Balances the push, so the window doesn't stay at the raised level.
    Progress_Pop(w);
    DestroyMenu(menu);
}

TEST_F(ViewSel, UnknownCommandReportsItsNumber)
{
    // Drops messages still pending, so the Errors window opened next shows the text of this
    // command.
    ErrWin_FreePending();
    ZDOC_OnCommand(w, w->docWindow, 52, nullptr, 0);
    // The Errors window shows the formatted text.
    ASSERT_TRUE(PumpUntil([&] { return w->errorsWindow != nullptr; }));
    char text[512] = "";
    GetDlgItemTextA(w->errorsWindow, 1345, text, sizeof text);
    EXPECT_NE(nullptr, strstr(text, "Function 'ZDOC_OnCommand' is not implemented for window type '52'."))
        << text;
}

} // namespace

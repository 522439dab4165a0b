// The URL bar, the button bar, push buttons and the busy animation in a real
// frame, driven by keyboard and mouse input where the input matters.
#include <gtest/gtest.h>

#include <windows.h>

#include <stdlib.h>

#include <string.h>

#include <string>
#include <vector>

#include "core/convert.h"
#include "core/list.h"
#include "core/mem.h"
#include "core/modalsem.h"
#include "core/prefs.h"
#include "core/progress.h"
#include "core/proto.h"
#include "core/request.h"
#include "core/stream.h"
#include "core/task.h"
#include "core/url.h"
#include "document/builder.h"
#include "document/doc.h"
#include "input_util.h"
#include "program_util.h"
#include "protocols/mime.h"
#include "pump_util.h"
#include "resources/cmdids.h"
#include "ui/animbtn.h"
#include "ui/app.h"
#include "ui/bhbar.h"
#include "ui/buttonbar.h"
#include "ui/dochost.h"
#include "ui/errwin.h"
#include "ui/frame.h"
#include "ui/master.h"
#include "ui/nav.h"
#include "ui/pushbtn.h"
#include "ui/sesshist.h"
#include "ui/tbar.h"
#include "ui/urlbar.h"
#include "ui/winlist.h"
#include "ui/winrec.h"

namespace {

using inputtest::MouseButton;
using inputtest::SendKey;

// What the fake protocol saw of its last request.
struct Seen {
    // Counts starts of FakeLoad that carry arguments, so one navigation through the fake protocol
    // adds one; tests compare it to prove that a key press did or did not load something.
    int calls;
    std::string url;
    std::string referer;
    uint32_t flags;
    Atom outputFormat;
    // Window and URL of the requests in the order they began; the other fields keep just the
    // latest request. The Shift+Enter test needs the window to show that the load was made by one
    // other than w.
    std::vector<std::pair<WindowRecord *, std::string>> loads;
};
// A global because the protocol callback is handed nothing of the fixture; SetUp assigns a fresh
// value so that counts start at zero in each test.
Seen g_Seen;

// "urlt://h/<name>": a small HTML page titled <name>; raw requests
// (downloads) only succeed.
int32_t FakeLoad(LoadContext *context, int32_t state, void **params)
{
    WindowRecord *window = Win_FromContext(context);
    LoadArgs *args = (LoadArgs *)*params;
    // Calls for another state, or without arguments, end the task before anything is recorded,
    // which keeps the call count equal to the loads begun.
    if (state != TASK_START || !args) return TASK_DONE;
    Request *r = args->request;
    g_Seen.calls++;
    g_Seen.url = r->url->currentURL;
    g_Seen.loads.push_back({window, g_Seen.url});
    g_Seen.flags = r->flags;
    g_Seen.referer = r->referer ? r->referer : "";
    g_Seen.outputFormat = r->outputFormat;
    int32_t result = LOAD_OK;
    // A raw request gets no stream and keeps LOAD_OK, so a download succeeds here without
    // producing a document for the window.
    if (!(r->flags & REQ_FLAG_RAW)) {
        Stream *stream = Conv_StreamStack(window, Atom_Intern("text/html"), r);
        if (!stream) {
            result = LOAD_FAILED;
        } else {
            std::string url = g_Seen.url;
            std::string body = "<title>" + url.substr(url.rfind('/') + 1) + "</title><p>Body";
            stream->cls->write(stream, body.data(), (int32_t)body.size());
            stream->cls->free(stream);
        }
    }
    // The caller's result is stored before the task reports that it is done; the pointer is
    // optional. The whole load takes this single step, so there is no state to carry to a later
    // one.
    if (args->result) *args->result = result;
    return TASK_DONE;
}

const ProtocolRecord g_Fake = {"urlt", nullptr, FakeLoad};

using testpump::PumpUntil;

// GetTickCount advances in steps of roughly 10 to 16 ms, so asking for 1 ms turns the loop until
// the count next moves. That drains the waiting messages; use PumpUntil where a definite result
// must be awaited.
void Pump()
{
    testpump::PumpFor(1);
}

// The key goes into the system's input and is handled when the loop next turns, so a caller has to
// pump before it checks the effect. Modifiers are held by sending their down and up events around
// this call.
void PressKey(WORD vk)
{
    SendKey(vk, false);
    SendKey(vk, true);
}

// Sends characters as Unicode input, which makes the text independent of the keyboard layout. They
// go to whatever has the focus in the foreground window, and become WM_CHAR when the loop
// translates the messages.
void TypeText(const char *text)
{
    for (const char *p = text; *p; p++) {
        INPUT in[2] = {};
        for (int i = 0; i < 2; i++) {
            in[i].type = INPUT_KEYBOARD;
            // The step through unsigned char stops sign extension: byte 0xE9 becomes 0x00E9, where
            // a signed char would give 0xFFE9, another character.
            in[i].ki.wScan = (WORD)(unsigned char)*p;
            in[i].ki.dwFlags = KEYEVENTF_UNICODE | (i ? KEYEVENTF_KEYUP : 0);
        }
        SendInput(2, in, sizeof in[0]);
    }
}

void MouseTo(HWND window, int x, int y)
{
    POINT at = inputtest::MouseTo(window, x, y);
    // The move is asynchronous, so the loop turns until the pointer is at the target. A timeout
    // after 3 seconds is not reported here; it shows up in the check that the caller makes next.
    PumpUntil([&] { return inputtest::PointerAt(at); }, 3000);
}

typedef std::vector<COLORREF> Pixels;

// Pixels are read row by row, right and bottom excluded, in the same order as BitmapPixels, so
// that the two results compare directly. GetPixel gives CLR_INVALID outside the clipping region,
// so the area must be visible on the screen.
Pixels WindowPixels(HWND window, const RECT &r)
{
    Pixels out;
    HDC dc = GetDC(window);
    for (int y = r.top; y < r.bottom; y++)
        for (int x = r.left; x < r.right; x++) out.push_back(GetPixel(dc, x, y));
    ReleaseDC(window, dc);
    return out;
}

// The bitmap must not be selected into another device context during the call, because GDI lets a
// bitmap be in one at a time. The old object goes back before the context is deleted, leaving the
// bitmap usable by its owner.
Pixels BitmapPixels(HBITMAP bitmap, int width, int height)
{
    Pixels out;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(memory, bitmap);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) out.push_back(GetPixel(memory, x, y));
    SelectObject(memory, old);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return out;
}

Pixels ResourcePixels(int id, int width, int height)
{
    HBITMAP bitmap = LoadBitmapA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(id));
    // A missing resource gives an empty result, which cannot equal the pixels of a real face. A
    // test that compares two resources with each other has to rule out emptiness first.
    if (!bitmap) return Pixels();
    Pixels out = BitmapPixels(bitmap, width, height);
    DeleteObject(bitmap);
    return out;
}

// The face area of a push button: b pixels inside its frame.
Pixels FacePixels(HWND button)
{
    PushButton *record = (PushButton *)GetWindowLongPtrA(button, 0);
    int b = g_App.borderUnit;
    // The face starts one border unit in from the left and top. With a border unit of 1 and a 24
    // by 24 face the rectangle is 1, 1, 25, 25.
    RECT r = {b, b, b + record->faceWidth, b + record->faceHeight};
    return WindowPixels(button, r);
}

// The label as the bar draws it, rendered apart.
Pixels LabelPixels(const char *text)
{
    // The size comes from the bar's own metrics and the font from g_UIFont, so a frame with a URL
    // bar has to exist before this is called.
    const RECT &label = g_URLBarMetrics.label;
    int width = label.right - label.left, height = label.bottom - label.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    // Made compatible with the screen, not with the new memory context: that context still holds
    // its default one-pixel monochrome bitmap, and a bitmap compatible with it would lose the
    // colours.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
    HGDIOBJ oldFont = SelectObject(memory, g_UIFont.font);
    RECT all = {0, 0, width, height};
    SetBkColor(memory, GetSysColor(COLOR_BTNFACE));
    SetTextColor(memory, GetSysColor(COLOR_BTNTEXT));
    // ETO_OPAQUE fills the whole rectangle with the face colour, so the area beyond a short text
    // has defined pixels too and the comparison covers the full label area.
    ExtTextOutA(memory, 0, 0, ETO_OPAQUE | ETO_CLIPPED, &all, text, (UINT)strlen(text), nullptr);
    SelectObject(memory, oldFont);
    // The bitmap has to leave this context before BitmapPixels below selects it into its own.
    SelectObject(memory, oldBitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    Pixels out = BitmapPixels(bitmap, width, height);
    DeleteObject(bitmap);
    return out;
}

std::vector<int> g_Commands;
WNDPROC g_FrameProc;

// Records the command identifier and swallows the message, so a pressed button is noticed without
// its command being carried out. Other messages go on to the original procedure, which the test
// must have saved in g_FrameProc and puts back when it ends.
LRESULT CALLBACK RecordingFrameProc(HWND frame, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND) {
        g_Commands.push_back(LOWORD(wParam));
        return 0;
    }
    return CallWindowProcA(g_FrameProc, frame, message, wParam, lParam);
}

// Joins the entries from the top of the list down with single blanks, so "b a" means that b is on
// top. CB_GETLBTEXT takes no buffer size, so an entry must fit in 1100 bytes with its terminator.
std::string ListEntries(HWND combo)
{
    std::string out;
    int count = (int)SendMessageA(combo, CB_GETCOUNT, 0, 0);
    for (int i = 0; i < count; i++) {
        char text[1100] = "";
        SendMessageA(combo, CB_GETLBTEXT, i, (LPARAM)text);
        if (i) out += " ";
        out += text;
    }
    return out;
}

std::string FieldText(HWND combo)
{
    char text[1100] = "";
    GetWindowTextA(combo, text, sizeof text);
    return text;
}

// The program's start-up is done once for the suite, while each test gets its own browser window
// and cleared records. Keys and mouse moves are real input, so the tests need a desktop on which
// their window can come to the front.
class URLBar : public ::testing::Test {
protected:
    WindowRecord *w = nullptr;
    URLBarState *state = nullptr;

    static void SetUpTestSuite()
    {
        ASSERT_TRUE(progtest::StartWindowedProgram());
        // Must follow StartWindowedProgram, which sets g_App.instance. The test loop translates
        // accelerators just when this handle is set, and the editing keys depend on it.
        g_App.accelerators = LoadAcceleratorsA(g_App.instance, MAKEINTRESOURCEA(IDR_FRAME_ACCEL));
        Proto_RegisterAll();
        Proto_Register(&g_Fake);
        MIME_RegisterDefaults();
        DocBuilder_InstallWindowsHost();
    }
    void SetUp() override
    {
        ErrWin_FreePending();
        g_Seen = Seen();
        g_Commands.clear();
        g_Prefs.docCacheNumber = 4;
        w = Win_New(WIN_KIND_BROWSER);
        ASSERT_NE(nullptr, w);
        ASSERT_TRUE(Frame_Create(w));
        ShowWindow(w->frame, SW_SHOWNORMAL);
        UpdateWindow(w->frame);
        SetForegroundWindow(w->frame);
        // Typed input goes to the foreground window, and the system may delay or refuse the
        // change, so the test stops here if the frame does not get there in time.
        ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == w->frame; }));
        // A shortcut for as long as the bar exists. Hiding the bar sets w->urlBarState to null, so
        // after hiding and showing it a test must read the state from the window again.
        state = w->urlBarState;
        ASSERT_NE(nullptr, state);
    }
    void TearDown() override
    {
        // Tasks are ended first, while their windows still exist. Going through the whole list
        // also takes in windows that a test opened, such as the one from Shift+Enter; the closing
        // loop relies on Plan_close taking the window off the list.
        for (WindowRecord *r = g_WindowList; r; r = r->next) Task_KillWindowTasks(r);
        while (g_WindowList) Plan_close(g_WindowList);
        Pump();
        ErrWin_FreePending();
    }
    // The edit control inside the combo box. It is this child that holds the keyboard focus, so
    // focus checks compare with it and not with the combo.
    HWND Edit() { return FindWindowExA(state->combo, nullptr, "Edit", nullptr); }
    // Loads and waits for the tasks to end before refreshing the bars, so that the refresh sees
    // the finished document. A failed ASSERT returns from this helper alone; the calling test goes
    // on.
    void Load(const char *url)
    {
        ASSERT_GE(Nav_LoadURL(w, url, 1, 0, 0, 0, nullptr, 0, nullptr), 0);
        ASSERT_TRUE(PumpUntil([] { return !Task_Any(); }));
        TBar_NotifyState(w);
    }
    // Focus in the URL field, its text replaced by real typing.
    void TypeIntoField(const char *text)
    {
        SetFocus(Edit());
        // Selecting everything makes the first typed character replace the old text. The wait
        // below is for the exact text, trailing blanks included, because the characters arrive one
        // by one as the loop turns.
        SendMessageA(Edit(), EM_SETSEL, 0, -1);
        TypeText(text);
        std::string want = text;
        ASSERT_TRUE(PumpUntil([&] { return FieldText(state->combo) == want; }))
            << FieldText(state->combo);
    }
    static int Enabled(HWND button)
    {
        // Reads the button's own record instead of IsWindowEnabled, since the enabled state that
        // the tests follow is a field there.
        return ((PushButton *)GetWindowLongPtrA(button, 0))->enabled;
    }
    // Looks the button up by command on each call, because hiding and showing the bar replaces the
    // button windows. The bar must be showing.
    HWND Button(int command) { return GetDlgItem(w->buttonBar, command); }
};

TEST_F(URLBar, BarsAndButtonsSitWhereTheMetricsPutThem)
{
    int b = g_App.borderUnit;
    // With a border unit of 1 this is 36 + 0 + 2 = 38, and the button bar below 32 + 0 + 2 = 34.
    // The middle term rounds an odd sum up to even.
    int urlHeight = 4 * b + 32 + ((4 * b + 32) & 1) + 2;
    int barHeight = 8 * b + 24 + ((8 * b + 24) & 1) + 2;
    EXPECT_EQ(urlHeight, g_App.urlBarHeight);
    EXPECT_EQ(barHeight, g_App.buttonBarHeight);
    EXPECT_EQ(w->urlBar, GetDlgItem(w->toolbar, URLBAR_CHILD_ID));
    EXPECT_EQ(w->buttonBar, GetDlgItem(w->toolbar, BUTTONBAR_CHILD_ID));
    char name[64];
    GetClassNameA(w->urlBar, name, sizeof name);
    EXPECT_STREQ("Corvex_ZWC", name);

    // Rows in table order, each x the last plus the size and the last gap.
    struct Row {
        int command, gap;
    } rows[] = {{22, 1}, {3, 1},  {4, 12}, {27, 1}, {26, 12}, {15, 1}, {16, 12}, {7, 1},
                {6, 12}, {24, 1}, {25, 12}, {30, 1}, {43, 36}, {54, 1}, {53, 0}};
    // With a border unit of 1 the buttons start at 8, 33, 58 and, after the gap of 12, 94. A
    // button is 24 + 2b wide but a gap of 1 advances 24 + b, so neighbours in a group overlap by
    // one border and share the line between them.
    int x = 8 * b;
    for (int i = 0; i < 15; i++) {
        HWND button = w->buttons[i];
        ASSERT_NE(nullptr, button) << i;
        EXPECT_EQ(rows[i].command, GetDlgCtrlID(button)) << i;
        RECT r;
        GetWindowRect(button, &r);
        MapWindowPoints(nullptr, w->buttonBar, (POINT *)&r, 2);
        EXPECT_EQ(x, r.left) << rows[i].command;
        EXPECT_EQ(24 + 2 * b, r.right - r.left);
        // Centred, with a half pixel rounded down: for a bar of 34 and a button of 26 this is 9 /
        // 2 = 4.
        EXPECT_EQ((barHeight - (24 + 2 * b) + 1) / 2, r.top);
        x += 24 + rows[i].gap * b;
    }
    EXPECT_EQ(Button(CMD_STOP), w->stopButton);

    // Back and Forward in the URL bar, the field right of the label.
    EXPECT_EQ(state->back, GetDlgItem(w->urlBar, CMD_BACK));
    EXPECT_EQ(state->forward, GetDlgItem(w->urlBar, CMD_FORWARD));
    RECT r;
    GetWindowRect(state->forward, &r);
    MapWindowPoints(nullptr, w->urlBar, (POINT *)&r, 2);
    EXPECT_EQ(14 * b + 20, r.left);
    EXPECT_EQ(20 + 2 * b, r.right - r.left);
    GetWindowRect(state->combo, &r);
    MapWindowPoints(nullptr, w->urlBar, (POINT *)&r, 2);
    EXPECT_EQ(g_URLBarMetrics.comboX, r.left);
    EXPECT_EQ(g_URLBarMetrics.label.right, g_URLBarMetrics.comboX);
    RECT bar;
    GetClientRect(w->urlBar, &bar);
    GetWindowRect(state->anim, &r);
    MapWindowPoints(nullptr, w->urlBar, (POINT *)&r, 2);
    // The picture is 32 wide and starts 36 from the right edge, which leaves 4 pixels beside it.
    EXPECT_EQ(bar.right - 36, r.left);
    EXPECT_EQ(32, r.right - r.left);
    ASSERT_NE(nullptr, w->tabOrder);
    EXPECT_EQ(state->combo, (HWND)List_ObjectAt(w->tabOrder, 0));

    // Hiding the button bar frees its buttons and forgets the Stop button.
    Frame_ShowButtonBar(w, 0);
    EXPECT_EQ(nullptr, w->buttonBar);
    EXPECT_EQ(nullptr, w->buttons);
    EXPECT_EQ(nullptr, w->stopButton);
    Frame_ShowButtonBar(w, 1);
    ASSERT_NE(nullptr, w->buttonBar);
    EXPECT_EQ(Button(CMD_STOP), w->stopButton);
}

TEST_F(URLBar, EnterLoadsTheTypedURLWithoutTrailingBlanks)
{
    // Tab in the frame goes to the URL field.
    SetFocus(w->frame);
    PressKey(VK_TAB);
    ASSERT_TRUE(PumpUntil([&] { return GetFocus() == Edit(); }));
    TypeIntoField("urlt://h/typed   ");
    EXPECT_EQ(1, state->changed);
    EXPECT_EQ(1, state->edited);
    PressKey(VK_RETURN);
    // Waiting for idle tasks alone would succeed at once, before Enter has been handled; the
    // document, null until now, proves that the load took place.
    ASSERT_TRUE(PumpUntil([&] { return w->currentDoc && !Task_Any(); }));
    EXPECT_EQ(1, g_Seen.calls);
    EXPECT_EQ("urlt://h/typed", g_Seen.url);
    EXPECT_STREQ("urlt://h/typed", w->currentDoc->url);
    EXPECT_STREQ("urlt://h/typed", g_TypedURL);
    EXPECT_EQ(1, SessHist_Count(w));
    EXPECT_EQ(w->frame, GetFocus()); // the focus went back to the frame
    EXPECT_EQ(0, state->edited);
    EXPECT_EQ("urlt://h/typed", ListEntries(state->combo));

    // A refresh shows the page's URL, wholly selected.
    TBar_NotifyState(w);
    EXPECT_EQ("urlt://h/typed", FieldText(state->combo));
    DWORD start = 0, end = 0;
    SendMessageA(state->combo, CB_GETEDITSEL, (WPARAM)&start, (LPARAM)&end);
    EXPECT_EQ(0u, start);
    EXPECT_EQ(strlen("urlt://h/typed"), end);

    // The next load from the field sends the page as referrer; after a
    // refresh, loading from the field needs a change or Enter first.
    TypeIntoField("urlt://h/second");
    PressKey(VK_RETURN);
    // A document exists already, so this wait uses the call count to tell the second load from the
    // first.
    ASSERT_TRUE(PumpUntil([&] { return g_Seen.calls == 2 && !Task_Any(); }));
    EXPECT_EQ("urlt://h/typed", g_Seen.referer);
    EXPECT_EQ("urlt://h/second urlt://h/typed", ListEntries(state->combo));
    TBar_NotifyState(w);
    // Called directly, without a key press, on a field just refreshed. The Pump after it gives a
    // load the chance to run and be counted, so the unchanged count means that none began.
    URLBar_OnEnter(w);
    Pump();
    EXPECT_EQ(2, g_Seen.calls);
}

TEST_F(URLBar, ShiftEnterOpensAWindowAndCtrlEnterDownloads)
{
    int windows = Win_Count();
    TypeIntoField("urlt://h/elsewhere ");
    SendKey(VK_SHIFT, false);
    PressKey(VK_RETURN);
    SendKey(VK_SHIFT, true);
    ASSERT_TRUE(PumpUntil([&] { return Win_Count() == windows + 1 && !Task_Any(); }));
    EXPECT_EQ(nullptr, w->currentDoc); // nothing loaded here
    // The new window loads the text itself.
    ASSERT_EQ(1, g_Seen.calls);
    EXPECT_NE(w, g_Seen.loads[0].first);
    EXPECT_EQ("urlt://h/elsewhere", g_Seen.loads[0].second);

    // Shift+Enter brought up another window that may hold the foreground; the next keys must reach
    // this one.
    SetForegroundWindow(w->frame);
    ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == w->frame; }));
    TypeIntoField("urlt://h/file.bin");
    SendKey(VK_CONTROL, false);
    PressKey(VK_RETURN);
    SendKey(VK_CONTROL, true);
    ASSERT_TRUE(PumpUntil([&] { return g_Seen.calls == 2 && !Task_Any(); }));
    EXPECT_EQ("urlt://h/file.bin", g_Seen.url);
    EXPECT_TRUE(g_Seen.flags & REQ_FLAG_RAW);
    EXPECT_EQ(Atom_Intern("www/unknown"), g_Seen.outputFormat);
    EXPECT_EQ(nullptr, w->currentDoc);
}

TEST_F(URLBar, LabelSwitchesAtOnceAndEscapeRestoresTheField)
{
    Load("urlt://h/page");
    UpdateWindow(w->urlBar);
    const RECT &label = g_URLBarMetrics.label;
    EXPECT_EQ(LabelPixels("URL:"), WindowPixels(w->urlBar, label));

    // One typed character switches the label without waiting for a paint.
    SetFocus(Edit());
    SendMessageA(Edit(), EM_SETSEL, 0, -1);
    TypeText("x");
    ASSERT_TRUE(PumpUntil([&] { return state->edited == 1; }));
    EXPECT_EQ(LabelPixels("Go to:"), WindowPixels(w->urlBar, label));
    EXPECT_EQ("x", FieldText(state->combo));

    // Tab selects the whole text and keeps the focus in the field.
    TypeText("yz");
    ASSERT_TRUE(PumpUntil([&] { return FieldText(state->combo) == "xyz"; }));
    PressKey(VK_TAB);
    // Start values that fail the condition below, so that a selection query which wrote nothing
    // could not pass for a full selection.
    DWORD start = 1, end = 0;
    ASSERT_TRUE(PumpUntil([&] {
        SendMessageA(state->combo, CB_GETEDITSEL, (WPARAM)&start, (LPARAM)&end);
        return start == 0 && end == 3;
    }));
    EXPECT_EQ(Edit(), GetFocus());
    EXPECT_EQ("xyz", FieldText(state->combo));

    PressKey(VK_ESCAPE);
    ASSERT_TRUE(PumpUntil([&] { return state->edited == 0; }));
    EXPECT_EQ("urlt://h/page", FieldText(state->combo));
    SendMessageA(state->combo, CB_GETEDITSEL, (WPARAM)&start, (LPARAM)&end);
    EXPECT_EQ(0u, start);
    EXPECT_EQ(strlen("urlt://h/page"), end);
    EXPECT_EQ(w->frame, GetFocus());
    EXPECT_EQ(LabelPixels("URL:"), WindowPixels(w->urlBar, label));
    EXPECT_EQ(1, g_Seen.calls); // Escape loaded nothing
}

// Ctrl+A, Ctrl+C, Ctrl+V and undo reach the field through the accelerators.
TEST_F(URLBar, EditingCommandsWorkInTheField)
{
    TypeIntoField("urlt://h/copied");
    // Puts the caret inside the text with nothing selected, so that the full selection seen below
    // must come from Ctrl+A.
    SendMessageA(Edit(), EM_SETSEL, 3, 3);
    SendKey(VK_CONTROL, false);
    PressKey('A');
    PressKey('C');
    SendKey(VK_CONTROL, true);
    DWORD start = 1, end = 0;
    ASSERT_TRUE(PumpUntil([&] {
        SendMessageA(state->combo, CB_GETEDITSEL, (WPARAM)&start, (LPARAM)&end);
        return start == 0 && end == strlen("urlt://h/copied");
    }));
    TypeText("x");
    ASSERT_TRUE(PumpUntil([&] { return FieldText(state->combo) == "x"; }));
    SendMessageA(Edit(), EM_EMPTYUNDOBUFFER, 0, 0); // undo takes back the paste alone
    SendKey(VK_CONTROL, false);
    PressKey('V');
    SendKey(VK_CONTROL, true);
    ASSERT_TRUE(PumpUntil([&] { return FieldText(state->combo) == "xurlt://h/copied"; }))
        << FieldText(state->combo);
    // Has the form that TranslateAccelerator gives a command, with 1 in the high word, and goes to
    // the edit control because the loop translates a key for the window it was sent to, here the
    // one with the focus.
    SendMessageA(Edit(), WM_COMMAND, MAKEWPARAM(CMD_UNDO, 1), 0);
    EXPECT_EQ("x", FieldText(state->combo));
    EXPECT_EQ(Edit(), GetFocus());
}

TEST_F(URLBar, TypedURLListKeepsOneEntryPerTextNewestFirst)
{
    HWND combo = state->combo;
    URLBar_AddRecent(w, "http://a/");
    URLBar_AddRecent(w, "http://b/");
    URLBar_AddRecent(w, "http://c/");
    URLBar_AddRecent(w, "");
    URLBar_AddRecent(w, nullptr);
    EXPECT_EQ("http://c/ http://b/ http://a/", ListEntries(combo));
    URLBar_AddRecent(w, "HTTP://A/"); // the same text in another case
    EXPECT_EQ("HTTP://A/ http://c/ http://b/", ListEntries(combo));

    // Opening the list while the field shows the third entry moves it up.
    SetWindowTextA(combo, "http://B/");
    SendMessageA(combo, CB_SHOWDROPDOWN, TRUE, 0);
    Pump();
    SendMessageA(combo, CB_SHOWDROPDOWN, FALSE, 0);
    EXPECT_EQ("http://b/ HTTP://A/ http://c/", ListEntries(combo));

    // Every load through navigation puts its URL on top.
    Load("urlt://h/x");
    Load("http://c/");
    EXPECT_EQ("http://c/ urlt://h/x http://b/ HTTP://A/", ListEntries(combo));

    // Without a URL bar nothing happens.
    Frame_ShowURLBar(w, 0);
    EXPECT_EQ(nullptr, w->urlBarState);
    EXPECT_EQ(nullptr, w->tabOrder);
    URLBar_AddRecent(w, "http://d/");
    URLBar_Restore(w, 1);
    Frame_ShowURLBar(w, 1);
    ASSERT_NE(nullptr, w->urlBarState);
    EXPECT_EQ("", ListEntries(w->urlBarState->combo)); // the list went with the bar
}

TEST_F(URLBar, BackAndForwardFollowTheSessionHistory)
{
    TBar_NotifyState(w);
    EXPECT_EQ(0, Enabled(state->back));
    EXPECT_EQ(0, Enabled(state->forward));
    Load("urlt://h/one");
    EXPECT_EQ(0, Enabled(state->back));
    Load("urlt://h/two");
    EXPECT_EQ(1, Enabled(state->back));
    EXPECT_EQ(0, Enabled(state->forward));
    UpdateWindow(state->back);
    EXPECT_EQ(ResourcePixels(20, 20, 20), FacePixels(state->back));
    UpdateWindow(state->forward);
    EXPECT_EQ(ResourcePixels(32643, 20, 20), FacePixels(state->forward));
    // A refresh that changes no button's state paints neither again.
    TBar_NotifyState(w);
    // UpdateWindow above left both buttons with nothing to paint, so an update area found now
    // could only come from the refresh.
    EXPECT_FALSE(GetUpdateRect(state->back, nullptr, FALSE));
    EXPECT_FALSE(GetUpdateRect(state->forward, nullptr, FALSE));

    SessHist_Back(w);
    ASSERT_TRUE(PumpUntil([] { return !Task_Any(); }));
    TBar_NotifyState(w);
    EXPECT_STREQ("urlt://h/one", w->currentDoc->url);
    EXPECT_EQ(0, Enabled(state->back));
    EXPECT_EQ(1, Enabled(state->forward));
    UpdateWindow(state->back);
    EXPECT_EQ(ResourcePixels(32642, 20, 20), FacePixels(state->back));
    EXPECT_EQ("urlt://h/one", FieldText(state->combo));
}

TEST_F(URLBar, ButtonsFollowTheDocumentAndTheWaitLevel)
{
    // Without a document only the commands that need none are enabled.
    ButtonBar_UpdateEnabled(w);
    for (int command : {22, 3, 4, 27, 26, 15, 16, 7, 6, 24, 25, 30, 43, 54, 53}) {
        int want = command == 3 || command == 4 || command == 24 || command == 30;
        EXPECT_EQ(want, Enabled(Button(command))) << command;
    }

    Load("urlt://h/a");
    Load("urlt://h/b");
    // Set by hand to meet the conditions of Load Missing Images and Find Again, so that in the
    // table below just the wait level decides.
    w->currentDoc->missingImages = 1;
    strcpy(w->findText, "word");
    struct Case {
        int level;               // 0: no progress frame
        std::vector<int> enabled; // of 22 3 4 27 26 15 16 7 6 24 25 30 43 54 53
    } cases[] = {
        {0, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1}},
        {1, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {2, {1, 1, 1, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0}},
        {3, {0, 1, 1, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0}},
    };
    const int commands[] = {22, 3, 4, 27, 26, 15, 16, 7, 6, 24, 25, 30, 43, 54, 53};
    // Each case pushes one progress frame and pops it again, so levels do not add up. Levels 0 and
    // 1 differ in command 43 alone; level 3 differs from level 2 in also disabling 22, 27 and 25.
    for (const Case &c : cases) {
        if (c.level) Progress_Push(w, c.level, "busy");
        TBar_NotifyState(w);
        for (int i = 0; i < 15; i++)
            EXPECT_EQ(c.enabled[i], Enabled(Button(commands[i])))
                << "level " << c.level << " command " << commands[i];
        if (c.level) Progress_Pop(w);
    }

    // Back needs an older entry; Find Again a previous search; Load Missing
    // Images missing images; Reload a document that can be reloaded.
    w->findText[0] = '\0';
    w->currentDoc->missingImages = 0;
    w->currentDoc->flags |= DOC_VIEW_SOURCE;
    ButtonBar_UpdateEnabled(w);
    EXPECT_EQ(0, Enabled(Button(CMD_FIND_AGAIN)));
    EXPECT_EQ(0, Enabled(Button(CMD_LOAD_IMAGES)));
    EXPECT_EQ(0, Enabled(Button(CMD_RELOAD)));
    w->currentDoc->flags &= ~DOC_VIEW_SOURCE;

    // The progress stack itself enables and disables Stop, and the face
    // follows.
    Progress_Push(w, 3, "Accessing URL: urlt://h/c");
    // Checked without TBar_NotifyState in between: the push and the pop have to update this button
    // themselves.
    EXPECT_EQ(1, Enabled(Button(CMD_STOP)));
    UpdateWindow(Button(CMD_STOP));
    EXPECT_EQ(ResourcePixels(20507, 24, 24), FacePixels(Button(CMD_STOP)));
    Progress_Pop(w);
    EXPECT_EQ(0, Enabled(Button(CMD_STOP)));
    UpdateWindow(Button(CMD_STOP));
    EXPECT_EQ(ResourcePixels(20509, 24, 24), FacePixels(Button(CMD_STOP)));
}

TEST_F(URLBar, PushButtonPressMoveOutAndBackIn)
{
    // From here on the frame's commands are recorded instead of carried out, until the last line
    // of the test puts the procedure back.
    g_FrameProc = (WNDPROC)SetWindowLongPtrA(w->frame, GWLP_WNDPROC, (LONG_PTR)RecordingFrameProc);
    HWND hotlist = Button(CMD_HOTLIST);
    const Pixels up = ResourcePixels(20498, 24, 24), down = ResourcePixels(20499, 24, 24);
    // Without these two checks a missing picture, or two equal ones, would make the up and down
    // comparisons below meaningless.
    ASSERT_FALSE(up.empty());
    ASSERT_NE(up, down);
    UpdateWindow(hotlist);
    EXPECT_EQ(up, FacePixels(hotlist));
    // The frame around the face is the window-frame colour.
    HDC dc = GetDC(hotlist);
    EXPECT_EQ(GetSysColor(COLOR_WINDOWFRAME), GetPixel(dc, 0, 0));
    ReleaseDC(hotlist, dc);

    // Resting on the button shows its help; leaving clears it.
    MouseTo(hotlist, 12, 12);
    ASSERT_TRUE(PumpUntil([&] {
        return std::string(BHBar_CurrentText(w)) == "Display hotlist window";
    }));
    MouseTo(w->buttonBar, 2, 2);
    ASSERT_TRUE(PumpUntil([&] { return BHBar_CurrentText(w)[0] == '\0'; }));

    // Press, move out (the up face returns, the help goes), release outside:
    // no command.
    MouseTo(hotlist, 12, 12);
    Pump();
    MouseButton(false);
    ASSERT_TRUE(PumpUntil([&] { return FacePixels(hotlist) == down; }));
    // The capture keeps mouse messages coming to the button while the pointer is outside it. At x
    // = 40 the pointer is past the button's width of 24 + 2b, 26 for a border unit of 1.
    EXPECT_EQ(hotlist, GetCapture());
    MouseTo(hotlist, 40, 12);
    ASSERT_TRUE(PumpUntil([&] { return FacePixels(hotlist) == up; }));
    EXPECT_STREQ("", BHBar_CurrentText(w));
    MouseButton(true);
    ASSERT_TRUE(PumpUntil([&] { return GetCapture() == nullptr; }));
    EXPECT_TRUE(g_Commands.empty());

    // Press, move out, come back in and release: the command goes to the
    // frame.
    MouseTo(hotlist, 12, 12);
    Pump();
    MouseButton(false);
    ASSERT_TRUE(PumpUntil([&] { return FacePixels(hotlist) == down; }));
    MouseTo(hotlist, 40, 12);
    ASSERT_TRUE(PumpUntil([&] { return FacePixels(hotlist) == up; }));
    MouseTo(hotlist, 10, 10);
    ASSERT_TRUE(PumpUntil([&] { return FacePixels(hotlist) == down; }));
    MouseButton(true);
    ASSERT_TRUE(PumpUntil([&] { return !g_Commands.empty(); }));
    EXPECT_EQ(std::vector<int>{CMD_HOTLIST}, g_Commands);
    EXPECT_EQ(up, FacePixels(hotlist));

    // A disabled button takes no press.
    g_Commands.clear();
    HWND print = Button(CMD_PRINT);
    // No document has been loaded in this test, and that is what disables Print.
    ASSERT_EQ(0, Enabled(print));
    MouseTo(print, 12, 12);
    Pump();
    MouseButton(false);
    MouseButton(true);
    Pump();
    EXPECT_TRUE(g_Commands.empty());
    EXPECT_EQ(nullptr, GetCapture());
    SetWindowLongPtrA(w->frame, GWLP_WNDPROC, (LONG_PTR)g_FrameProc);
}

TEST_F(URLBar, AnimationRunsWhileBusyAndRestsOnTheFirstFrame)
{
    HWND anim = state->anim;
    AnimButton *record = (AnimButton *)GetWindowLongPtrA(anim, 0);
    ASSERT_NE(nullptr, record);
    // The pictures are built by the first paint, so it is forced here before the record's frames
    // are read.
    UpdateWindow(anim);
    ASSERT_TRUE(record->built);
    const RECT all = {0, 0, 32, 32};
    EXPECT_EQ(BitmapPixels(record->frames[0], 32, 32), WindowPixels(anim, all));
    // Proves that frames can be told apart, without which matching the window against frame 0
    // would say little about where the animation rests.
    EXPECT_NE(BitmapPixels(record->frames[0], 32, 32), BitmapPixels(record->frames[5], 32, 32));
    // Black in the pictures shows the button face.
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), BitmapPixels(record->frames[0], 32, 32)[0]);

    Progress_Push(w, 1, "busy");
    EXPECT_EQ(1, record->timer);
    int seen = 0, last = record->frame;
    ASSERT_TRUE(PumpUntil([&] {
        if (record->frame != last) {
            // The sixteen frames form a ring: 3 is followed by 4, and 15 by 0. The condition runs
            // after each turn of the loop and counts the changes until three have been seen.
            EXPECT_EQ((last + 1) % 16, record->frame);
            last = record->frame;
            seen++;
        }
        return seen >= 3;
    }));
    EXPECT_EQ(BitmapPixels(record->frames[record->frame], 32, 32), WindowPixels(anim, all));
    // A second start and a nested frame change nothing.
    EXPECT_EQ(1, (int)SendMessageA(w->urlBar, FRAME_MSG_BUSY, 0, (LPARAM)w));
    // The nested frame is popped again while the outer one stays, so the window is still busy and
    // the timer has to keep running.
    Progress_Push(w, 1, nullptr);
    Progress_Pop(w);
    EXPECT_EQ(1, record->timer);

    // Idle, even mid-cycle: frame 0, and no further ticks.
    Progress_Pop(w);
    EXPECT_EQ(0, record->timer);
    EXPECT_EQ(0, record->frame);
    EXPECT_EQ(BitmapPixels(record->frames[0], 32, 32), WindowPixels(anim, all));
    EXPECT_EQ(0, (int)SendMessageA(w->urlBar, FRAME_MSG_IDLE, 0, (LPARAM)w));
    // Turns the loop for 300 ms, well inside PumpUntil's default deadline; a timer still running
    // would move the frame off 0 in that time.
    DWORD until = GetTickCount() + 300;
    PumpUntil([&] { return GetTickCount() > until; });
    EXPECT_EQ(0, record->frame);

    // After a change of the system colours the pictures are rebuilt on the
    // new face colour.
    int element = COLOR_BTNFACE;
    COLORREF old = GetSysColor(COLOR_BTNFACE), fresh = RGB(0, 128, 128);
    // This changes the colour for the whole desktop, so the old value is set back at the end. The
    // checks in between are EXPECTs, which do not leave the test when they fail, so that line is
    // still reached.
    ASSERT_TRUE(SetSysColors(1, &element, &fresh));
    URLBar_ReloadAnimation(w);
    // Reloading just marks the pictures as not built; the next paint makes them anew, which is why
    // the button is invalidated and updated before the pixel is read.
    EXPECT_EQ(0, record->built);
    InvalidateRect(anim, nullptr, FALSE);
    UpdateWindow(anim);
    EXPECT_EQ(1, record->built);
    HDC dc = GetDC(anim);
    EXPECT_EQ(fresh, GetPixel(dc, 0, 0));
    ReleaseDC(anim, dc);
    SetSysColors(1, &element, &old);
}

} // namespace

// Form controls in a real browser window, driven by real input: mouse clicks
// and keystrokes go through the system's input queue to the controls.
//   FormWinInput: filling, Tab order, radio groups and reset.
//   FormWinSubmit: run by tests/net/form_submit_test.sh with a recording
//     listener on CAPTURE_PORT; CAPTURE_CASE "get" submits with Enter in a
//     text field, "post" with a click on the submit button, "isindex" with
//     Enter in a search field, "image" with a click on an image input.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "../core/net_test_util.h"
#include "../ui/program_util.h"
#include "core/convert.h"
#include "core/modalsem.h"
#include "core/proto.h"
#include "core/request.h"
#include "core/stream.h"
#include "core/url.h"
#include "document/doc.h"
#include "document/element.h"
#include "document/form.h"
#include "document/htmlstream.h"
#include "document/layout.h"
#include "document/style.h"
#include "protocols/mime.h"
#include "ui/app.h"
#include "ui/errwin.h"
#include "ui/form_controls.h"
#include "ui/frame.h"
#include "ui/view.h"
#include "ui/winlist.h"
#include "ui/winrec.h"

namespace {

using nettest::Env;

const char kPage[] =
    "<TITLE>Forms</TITLE><INPUT NAME=pre VALUE=p>"
    "<FORM ACTION='http://127.0.0.1:@PORT@/submit' METHOD=@METHOD@>"
    "<INPUT NAME=user VALUE=init SIZE=12> <INPUT TYPE=password NAME=pw SIZE=8> "
    "<INPUT VALUE=anon SIZE=4><BR>"
    "<INPUT TYPE=checkbox NAME=cb1 VALUE=yes> <INPUT TYPE=checkbox NAME=cb2 CHECKED> "
    "<INPUT TYPE=radio NAME=r VALUE=a> <INPUT TYPE=radio NAME=r VALUE=b> "
    "<SELECT NAME=one><OPTION>first<OPTION VALUE=2>second</SELECT><BR>"
    "<SELECT NAME=multi MULTIPLE SIZE=3><OPTION>m1<OPTION>m2<OPTION>m3</SELECT> "
    "<SELECT NAME=lb SIZE=3><OPTION>l1<OPTION>l2<OPTION>l3</SELECT> "
    "<TEXTAREA NAME=ta ROWS=3 COLS=16>line1</TEXTAREA><BR>"
    "<INPUT TYPE=hidden NAME=h VALUE='hid den'>"
    "<INPUT TYPE=submit NAME=go VALUE='Go!'> <INPUT TYPE=reset> <INPUT NAME=last SIZE=6> "
    "<INPUT TYPE=image NAME=map SRC=map.gif>"
    "</FORM><FORM ACTION=other><INPUT TYPE=radio NAME=r VALUE=z CHECKED>"
    "<INPUT NAME=o SIZE=4></FORM>";

std::string Replace(std::string s, const std::string &from, const std::string &to)
{
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// ---- Real input ------------------------------------------------------------

bool Pump(const std::function<bool()> &done, DWORD ms = 5000)
{
    return nettest::PumpUntil(done, ms);
}

void Settle(DWORD ms = 150)
{
    DWORD start = GetTickCount();
    nettest::PumpUntil([&] { return GetTickCount() - start >= ms; }, ms + 1000);
}

void SendKey(WORD vk, bool up)
{
    INPUT in = {};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.wScan = (WORD)MapVirtualKeyA(vk, 0);
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    SendInput(1, &in, sizeof in);
}

void Press(WORD vk, WORD modifier = 0)
{
    if (modifier) SendKey(modifier, false);
    SendKey(vk, false);
    SendKey(vk, true);
    if (modifier) SendKey(modifier, true);
    Settle(60);
}

void Type(const std::string &text)
{
    for (char c : text) {
        SHORT scan = VkKeyScanA(c);
        WORD vk = LOBYTE(scan);
        bool shift = (HIBYTE(scan) & 1) != 0;
        if (shift) SendKey(VK_SHIFT, false);
        SendKey(vk, false);
        SendKey(vk, true);
        if (shift) SendKey(VK_SHIFT, true);
        Settle(30);
    }
}

// A left click at a point of the control's client area (its middle by default).
void ClickAt(HWND control, int x, int y, WORD modifier = 0)
{
    POINT p = {x, y};
    ClientToScreen(control, &p);
    SetCursorPos(p.x, p.y);
    Settle(30);
    if (modifier) {
        SendKey(modifier, false);
        Settle(60);
    }
    INPUT in[2] = {};
    in[0].type = in[1].type = INPUT_MOUSE;
    in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, in, sizeof in[0]);
    Settle(60);
    if (modifier) SendKey(modifier, true);
    Settle(60);
}

void Click(HWND control, WORD modifier = 0)
{
    RECT r;
    GetClientRect(control, &r);
    ClickAt(control, r.right / 2, r.bottom / 2, modifier);
}

void ClickItem(HWND list, int item, WORD modifier = 0)
{
    RECT r;
    SendMessageA(list, LB_GETITEMRECT, (WPARAM)item, (LPARAM)&r);
    ClickAt(list, (r.left + r.right) / 2, (r.top + r.bottom) / 2, modifier);
}

std::string TextOf(HWND control)
{
    char buf[512] = "";
    GetWindowTextA(control, buf, sizeof buf);
    return buf;
}

int Checked(HWND control)
{
    return SendMessageA(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// ---- The browser window ----------------------------------------------------

class FormWin : public ::testing::Test {
protected:
    WindowRecord *window = nullptr;
    FormattedDoc *doc = nullptr;

    static void SetUpTestSuite()
    {
        ASSERT_TRUE(progtest::StartNetworkedProgram());
        g_Prefs.docCacheNumber = 4;
        g_Prefs.reformatHandling = 2;
    }
    void SetUp() override
    {
        ErrWin_FreePending();
        window = Win_New(WIN_KIND_BROWSER);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(Win_CreateFrameAndDoc(window));
        SetWindowPos(window->frame, HWND_TOP, 0, 0, 1000, 760, SWP_SHOWWINDOW);
        SetForegroundWindow(window->frame);
        Settle();
    }
    void TearDown() override
    {
        for (WindowRecord *r = g_WindowList; r; r = r->next) Task_KillWindowTasks(r);
        while (g_WindowList) Win_Close(g_WindowList);
        Settle(50);
        ErrWin_FreePending();
    }

    // Builds the page as a load would, lays it out and shows its controls.
    void Load(const std::string &port, const char *method, const char *path = "/form.html",
              const char *html = kPage, bool allOnScreen = true)
    {
        std::string url = "http://127.0.0.1:" + port + path;
        UrlRecord *record = UrlRec_New(url.c_str());
        ASSERT_NE(record, nullptr);
        Request *request = Req_New();
        ASSERT_NE(request, nullptr);
        request->url = record;
        Stream *s = HTMLDoc_Present(window, request, 0, 0, 0, nullptr);
        ASSERT_NE(s, nullptr);
        std::string page = Replace(Replace(html, "@PORT@", port), "@METHOD@", method);
        s->cls->write(s, page.data(), (int32_t)page.size());
        s->cls->free(s);
        Req_Free(request);
        UrlRec_Free(record);
        doc = window->currentDoc;
        ASSERT_NE(doc, nullptr);
        Layout_ReformatWindow(window);
        Form_PositionControls(window);
        Form_ShowControls(window, doc, 1);
        UpdateWindow(window->frame);
        Settle();
        if (!allOnScreen) return;
        // Every control must be on screen and apart from the others to be clicked.
        RECT client;
        GetClientRect(window->docWindow, &client);
        std::vector<RECT> seen;
        for (int32_t i = 0; i >= 0 && i < doc->elements.count; i = doc->elements.data[i].next) {
            const DocElement &e = doc->elements.data[i];
            if (!e.control || !e.control->window) continue;
            HWND h = (HWND)e.control->window;
            ASSERT_TRUE(IsWindowVisible(h)) << "element " << i;
            RECT r;
            GetWindowRect(h, &r);
            MapWindowPoints(nullptr, window->docWindow, (POINT *)&r, 2);
            ASSERT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= client.right &&
                        r.bottom <= client.bottom)
                << "element " << i << " at " << r.left << "," << r.top;
            for (const RECT &o : seen) {
                RECT x;
                ASSERT_FALSE(IntersectRect(&x, &r, &o)) << "element " << i << " overlaps";
            }
            seen.push_back(r);
        }
    }
    // The n-th control of the type.
    HWND Control(int type, int n = 0)
    {
        for (int32_t i = 0; i >= 0 && i < doc->elements.count; i = doc->elements.data[i].next) {
            const DocElement &e = doc->elements.data[i];
            if (e.type == type && n-- == 0) return e.control ? (HWND)e.control->window : nullptr;
        }
        return nullptr;
    }
    HWND Named(const char *name)
    {
        for (int32_t i = 0; i >= 0 && i < doc->elements.count; i = doc->elements.data[i].next) {
            const DocElement &e = doc->elements.data[i];
            if (e.control && e.nameLength == strlen(name) &&
                memcmp(doc->text.data + e.nameOffset, name, e.nameLength) == 0)
                return (HWND)e.control->window;
        }
        return nullptr;
    }
    bool FocusIs(HWND h)
    {
        return Pump([&] { return GetFocus() == h; }, 3000);
    }

    // Fills every field of the first form by keyboard and mouse.
    void Fill()
    {
        HWND user = Named("user"), pw = Named("pw");
        ASSERT_TRUE(user && pw);
        Click(user);
        ASSERT_TRUE(FocusIs(user));
        Press(VK_END);
        Type(" x&y");
        EXPECT_TRUE(Pump([&] { return TextOf(user) == "init x&y"; })) << TextOf(user);
        Press(VK_TAB);
        ASSERT_TRUE(FocusIs(pw));
        Type("s3cr=t");
        EXPECT_TRUE(Pump([&] { return TextOf(pw) == "s3cr=t"; })) << TextOf(pw);

        HWND cb1 = Named("cb1"), cb2 = Named("cb2");
        Click(cb1);
        Click(cb2);
        EXPECT_TRUE(Pump([&] { return Checked(cb1) && !Checked(cb2); }));

        HWND ra = Control(DOC_EL_RADIO, 0), rb = Control(DOC_EL_RADIO, 1);
        HWND rz = Control(DOC_EL_RADIO, 2);
        EXPECT_TRUE(Checked(ra) && !Checked(rb) && Checked(rz));
        Click(rb);
        EXPECT_TRUE(Pump([&] { return Checked(rb) && !Checked(ra); }));
        EXPECT_TRUE(Checked(rz)) << "the other form's radio of the same name stays checked";

        HWND one = Named("one");
        Click(one); // opens the list
        Press(VK_DOWN);
        Press(VK_RETURN);
        EXPECT_TRUE(Pump([&] { return SendMessageA(one, CB_GETCURSEL, 0, 0) == 1; }));
        Settle();

        HWND multi = Named("multi"), lb = Named("lb");
        ClickItem(multi, 0);
        ClickItem(multi, 2, VK_CONTROL);
        EXPECT_TRUE(Pump([&] {
            return SendMessageA(multi, LB_GETSEL, 0, 0) > 0 &&
                   SendMessageA(multi, LB_GETSEL, 1, 0) == 0 &&
                   SendMessageA(multi, LB_GETSEL, 2, 0) > 0;
        }));
        ClickItem(lb, 1);
        EXPECT_TRUE(Pump([&] { return SendMessageA(lb, LB_GETCURSEL, 0, 0) == 1; }));

        HWND ta = Named("ta");
        Click(ta);
        ASSERT_TRUE(FocusIs(ta));
        Press(VK_END, VK_CONTROL);
        Press(VK_RETURN);
        Type("line2");
        EXPECT_TRUE(Pump([&] { return TextOf(ta) == "line1\r\nline2"; })) << TextOf(ta);
    }
};

using FormWinInput = FormWin;

HWND g_MovesParent;
int g_Moves;

LRESULT CALLBACK CountMoves(int code, WPARAM wParam, LPARAM lParam)
{
    const CWPSTRUCT *m = (const CWPSTRUCT *)lParam;
    if (code == HC_ACTION && m->message == WM_WINDOWPOSCHANGING && GetParent(m->hwnd) == g_MovesParent)
        g_Moves++;
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Counts the moves of the control windows of one parent while it lives.
struct MoveCounter {
    HHOOK hook;
    explicit MoveCounter(HWND parent)
    {
        g_MovesParent = parent;
        g_Moves = 0;
        hook = SetWindowsHookExA(WH_CALLWNDPROC, CountMoves, nullptr, GetCurrentThreadId());
    }
    ~MoveCounter()
    {
        if (hook) UnhookWindowsHookEx(hook);
    }
};

// What a page arriving in blocks asks of the window after each block.
void ReformatAsBlocks(WindowRecord *window, int blocks)
{
    for (int i = 0; i < blocks; i++) {
        Layout_ReformatWindow(window);
        View_UpdateScrollBars(window);
    }
}

// Every control window sits at its element less the scroll offsets; the
// number that do not.
int Misplaced(WindowRecord *window, FormattedDoc *doc)
{
    int wrong = 0;
    for (int32_t i = 0; i >= 0 && i < doc->elements.count; i = doc->elements.data[i].next) {
        const DocElement &e = doc->elements.data[i];
        if (!e.control || !e.control->window || !DocElement_IsFormControl(e.type)) continue;
        RECT r;
        GetWindowRect((HWND)e.control->window, &r);
        MapWindowPoints(nullptr, window->docWindow, (POINT *)&r, 2);
        // Window positions stop at 16 bits: farther controls wait at the limit.
        auto limit = [](int32_t v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; };
        if (r.left != limit(e.rect.left - window->scrollX) ||
            r.top != limit(e.rect.top - window->scrollY))
            wrong++;
    }
    return wrong;
}

// A page arriving in blocks positions its controls after every block: when
// nothing moved, no control window is touched; when the view or the layout
// moved, every one follows its element.
TEST_F(FormWinInput, ControlsMoveOnlyWhenTheirPlaceChanged)
{
    Load("1", "GET");
    ASSERT_EQ(Misplaced(window, doc), 0);
    MoveCounter moves(window->docWindow);
    ASSERT_NE(moves.hook, nullptr);
    ReformatAsBlocks(window, 5);
    EXPECT_EQ(g_Moves, 0);

    // A jump of the view without the system's scrolling.
    window->scrollY = 9;
    window->scrollX = 3;
    Form_PositionControls(window);
    EXPECT_GT(g_Moves, 0);
    EXPECT_EQ(Misplaced(window, doc), 0);
    window->scrollX = window->scrollY = 0;

    // A narrower window lays the page out again and the controls follow.
    RECT frame;
    GetWindowRect(window->frame, &frame);
    SetWindowPos(window->frame, nullptr, 0, 0, 420, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Layout_ReformatAll(window);
    EXPECT_EQ(Misplaced(window, doc), 0);
}

// Controls beyond the 16-bit range of window positions, on a page that
// arrives in blocks and is then scrolled by the user, by a jump and to a field.
TEST_F(FormWinInput, ControlsBeyondWindowCoordinatesFollowTheView)
{
    std::string page = "<title>far</title><form><input name=near><pre>";
    for (int i = 0; i < 6000; i++) page += "line\n";
    page += "</pre><input name=far><pre>";
    for (int i = 0; i < 6000; i++) page += "line\n";
    page += "</pre><input name=last></form>";
    Load("1", "GET", "/far.html", page.c_str(), false);
    const DocElement *farField = nullptr, *lastField = nullptr;
    for (int32_t i = 0; i >= 0 && i < doc->elements.count; i = doc->elements.data[i].next) {
        const DocElement &e = doc->elements.data[i];
        if (e.control && e.control->window && Named("far") == (HWND)e.control->window) farField = &e;
        if (e.control && e.control->window && Named("last") == (HWND)e.control->window) lastField = &e;
    }
    ASSERT_TRUE(farField && lastField);
    ASSERT_GT(farField->rect.top, 40000);
    ASSERT_GT(lastField->rect.top - farField->rect.top, 40000);
    ASSERT_EQ(Misplaced(window, doc), 0);

    {
        MoveCounter moves(window->docWindow);
        ASSERT_NE(moves.hook, nullptr);
        ReformatAsBlocks(window, 5);
        EXPECT_EQ(g_Moves, 0) << "controls waiting at the limit were moved again";
    }

    // The user scrolls by pages until the farField field is in view.
    HWND view = window->docWindow;
    while (window->scrollY + 200 < farField->rect.top) {
        int32_t before = window->scrollY;
        SendMessageA(view, WM_VSCROLL, MAKEWPARAM(SB_PAGEDOWN, 0), 0);
        ASSERT_GT(window->scrollY, before);
    }
    EXPECT_EQ(Misplaced(window, doc), 0);
    // The thumb dragged to the end, then a jump back to the top.
    SendMessageA(view, WM_VSCROLL, MAKEWPARAM(SB_BOTTOM, 0), 0);
    EXPECT_EQ(Misplaced(window, doc), 0);
    ZDOC_ScrollTo(view, 0, 0);
    EXPECT_EQ(Misplaced(window, doc), 0);
    // Tab into the farField field scrolls it into view.
    Form_ScrollIntoView(window, (int32_t)(lastField - doc->elements.data));
    EXPECT_EQ(Misplaced(window, doc), 0);
    RECT r, client;
    GetWindowRect(Named("last"), &r);
    MapWindowPoints(nullptr, view, (POINT *)&r, 2);
    GetClientRect(view, &client);
    EXPECT_TRUE(r.top >= 0 && r.bottom <= client.bottom) << r.top;
}

TEST_F(FormWinInput, FilledByKeysAndClicksThenReset)
{
    Load("1", "GET");
    Fill();
    const char *want =
        "http://127.0.0.1:1/submit?user=init+x%26y&pw=s3cr%3Dt&cb1=yes&r=b&one=2&multi=m1"
        "&multi=m3&lb=l2&ta=line1%0D%0Aline2&h=hid+den&last=";
    FormSubmission s;
    ASSERT_EQ(0, Form_BuildSubmission(doc, Form_FindControl(doc, Named("user")), nullptr, &s));
    EXPECT_STREQ(s.url, want);
    Form_FreeSubmission(&s);

    // The reset button brings back what the page said.
    Click(Control(DOC_EL_RESET));
    EXPECT_TRUE(Pump([&] { return TextOf(Named("user")) == "init"; }));
    EXPECT_EQ(TextOf(Named("pw")), "");
    EXPECT_EQ(TextOf(Named("ta")), "line1");
    EXPECT_FALSE(Checked(Named("cb1")));
    EXPECT_TRUE(Checked(Named("cb2")));
    EXPECT_TRUE(Checked(Control(DOC_EL_RADIO, 0)));
    EXPECT_FALSE(Checked(Control(DOC_EL_RADIO, 1)));
    EXPECT_EQ(SendMessageA(Named("one"), CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(SendMessageA(Named("lb"), LB_GETCURSEL, 0, 0), 0);
    HWND multi = Named("multi");
    EXPECT_TRUE(SendMessageA(multi, LB_GETSEL, 0, 0) > 0 && SendMessageA(multi, LB_GETSEL, 2, 0) == 0);
    EXPECT_TRUE(Checked(Control(DOC_EL_RADIO, 2)));
}

TEST_F(FormWinInput, TabWrapsWithinItsForm)
{
    Load("1", "GET");
    HWND last = Named("last"), user = Named("user"), o = Named("o");
    Click(last);
    ASSERT_TRUE(FocusIs(last));
    Press(VK_TAB);
    EXPECT_TRUE(FocusIs(user)) << "Tab on the form's last field goes to its first";
    Press(VK_TAB, VK_SHIFT);
    EXPECT_TRUE(FocusIs(last)) << "Shift+Tab on the first goes to the last";
    Click(o);
    ASSERT_TRUE(FocusIs(o));
    Press(VK_TAB);
    EXPECT_TRUE(FocusIs(Control(DOC_EL_RADIO, 2))) << "the second form keeps to itself";
    // Esc gives the keyboard back to the frame.
    Click(user);
    ASSERT_TRUE(FocusIs(user));
    Press(VK_ESCAPE);
    EXPECT_TRUE(FocusIs(window->frame));
}

using FormWinSubmit = FormWin;

TEST_F(FormWinSubmit, SubmitsToTheListener)
{
    std::string port = Env("CAPTURE_PORT"), which = Env("CAPTURE_CASE");
    if (port.empty()) GTEST_SKIP() << "run through tests/net/form_submit_test.sh";
    bool post = which == "post";
    if (which == "isindex") {
        Load(port, "GET", "/p?old", "<ISINDEX>");
    } else {
        Load(port, post ? "POST" : "GET");
    }
    FormattedDoc *before = doc;
    if (which == "isindex") {
        HWND field = Named("isindex");
        ASSERT_NE(field, nullptr);
        Click(field);
        ASSERT_TRUE(FocusIs(field));
        Type("x y");
        Press(VK_RETURN);
    } else {
        Fill();
    }
    if (which == "isindex") {
    } else if (which == "image") {
        // A click 5 pixels right of and 3 below the image's corner.
        int32_t image = -1;
        for (int32_t i = 0; i >= 0 && i < doc->elements.count; i = doc->elements.data[i].next)
            if (doc->elements.data[i].type == DOC_EL_IMAGE_INPUT) image = i;
        ASSERT_GE(image, 0);
        DocRect &r = doc->elements.data[image].rect;
        if (r.right == r.left) {
            // Without the image cache an image takes no room: give it a
            // place below every field, where nothing else is.
            int32_t bottom = 0;
            for (int32_t i = 0; i >= 0 && i < doc->elements.count; i = doc->elements.data[i].next)
                if (doc->elements.data[i].rect.bottom > bottom) bottom = doc->elements.data[i].rect.bottom;
            r.left = 20;
            r.top = bottom + 20;
            r.right = r.left + 40;
            r.bottom = r.top + 20;
        }
        ASSERT_GT(r.right - r.left, 6);
        ASSERT_GT(r.bottom - r.top, 4);
        POINT p = {r.left + 5 - window->scrollX, r.top + 3 - window->scrollY};
        ClickAt(window->docWindow, p.x, p.y);
    } else if (post) {
        Click(Named("go"));
    } else {
        Click(Named("user"));
        ASSERT_TRUE(FocusIs(Named("user")));
        Press(VK_RETURN);
    }
    // The listener's answer becomes the new page.
    EXPECT_TRUE(Pump([&] { return window->currentDoc != before && window->currentDoc &&
                                  window->currentDoc->complete && !Task_Any(); },
                     30000));
    ASSERT_NE(window->currentDoc, nullptr);
    printf("loaded %s\n", window->currentDoc->url);
}

} // namespace

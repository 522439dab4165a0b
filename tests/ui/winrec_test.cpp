/*
 * Exercises the window records and what hangs on them: the per-window page cache, session history,
 * the errors window, the window menu, focus order, tiling and the close path. Every test but the
 * cache key and visited link ones runs on WinTest, which starts with no pending error text and a
 * cache limit of four, and closes every listed window afterwards. Pages come from Load, which
 * passes a short-lived request to Doc_New, so one call fills the cache, sets the current page and
 * adds to the history. Real Win32 frames from MakeFrame stand in for browser windows, and the
 * tests share g_WindowList, g_Prefs and g_AppExiting, so whatever the fixture does not reset a
 * test must put back itself.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string.h>

#include <string>
#include <vector>

#include "core/mem.h"
#include "core/prefs.h"
#include "core/request.h"
#include "core/task.h"
#include "core/url.h"
#include "resources/dlgids.h"
#include "ui/doc.h"
#include "ui/errwin.h"
#include "ui/master.h"
#include "ui/sesshist.h"
#include "ui/winlist.h"
#include "ui/winrec.h"

namespace {

// Leaves every message to the default handling, so WM_CLOSE here would destroy the frame without
// touching its record. The close tests therefore call Plan_close or Frame_OnClose themselves.
LRESULT CALLBACK TestFrameProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    return DefWindowProcA(w, m, wp, lp);
}

// A stand-in frame of the browser frame class, so that the window list
// counts it.
HWND MakeFrame(const char *title)
{
    // Kept across calls because a class name can be registered only once per module; a second
    // RegisterClassA would fail.
    static ATOM cls;
    if (!cls) {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = TestFrameProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "Corvex_Frame";
        cls = RegisterClassA(&wc);
    }
    HWND w = CreateWindowA("Corvex_Frame", title, WS_OVERLAPPEDWINDOW, 10, 10, 300, 200, nullptr,
                           nullptr, GetModuleHandleA(nullptr), nullptr);
    // Makes the frame visible, which tiling and cascading depend on, without taking the activation
    // from the window that has it.
    ShowWindow(w, SW_SHOWNOACTIVATE);
    return w;
}

// Runs the messages already waiting and returns at the first empty queue. The two seconds are only
// an upper bound, for a queue that keeps refilling itself.
void Pump()
{
    MSG msg;
    DWORD deadline = GetTickCount() + 2000;
    while (GetTickCount() < deadline) {
        if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) break;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// Reads at most 4095 characters, so expected texts must stay shorter than that.
std::string EditText(HWND dialog)
{
    char text[4096] = "";
    GetDlgItemTextA(dialog, IDC_ERRORS_TEXT, text, (int)sizeof text);
    return text;
}

// Each test adds its records to the global list and may leave them there. A frame held in a record
// goes with it, but a window made outside a record has to be destroyed by the test.
class WinTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Task_Init();
        ErrWin_FreePending();
        // Tests that need another limit set it after this, and the next SetUp brings back four.
        g_Prefs.docCacheNumber = 4;
    }
    // Closes the newest record until the list is empty, which ends only because Plan_close unlinks
    // the record it is given. Messages are pumped last, so that those posted while closing are not
    // left for the next test.
    void TearDown() override
    {
        while (g_WindowList) Plan_close(g_WindowList);
        ErrWin_FreePending();
        Pump();
    }

    // Creates a document for the URL the way the builder does, finished.
    static FormattedDoc *Load(WindowRecord *w, const char *url, int post = 0,
                              const char *data = nullptr, int complete = 1)
    {
        // Lives on the stack and is only lent to the request, so the request has to be freed
        // before this function returns.
        UrlRecord u = {0, (char *)url, (char *)url, nullptr, nullptr};
        Request *r = Req_New();
        r->url = &u;
        // Makes the load count as a visit: Doc_New then adds the URL to the session history as
        // well as to the page cache.
        r->flags = REQ_FLAG_HISTORY;
        r->method = post ? REQ_METHOD_POST : REQ_METHOD_GET;
        r->postData = data;
        r->postLength = data ? (int32_t)strlen(data) : 0;
        FormattedDoc *doc = Doc_New(w, r, nullptr);
        Req_Free(r);
        // Set by hand, since no data is parsed here. With complete at 0 the page stands for a
        // broken-off load, which Doc_Release drops from the cache instead of keeping.
        if (doc) doc->complete = complete;
        return doc;
    }
};

// The key is the URL, the method, the data length, the XOR of the data bytes and a hash, joined by
// colons. For "ab" the length is 2 and the XOR is 0x61 ^ 0x62 = 0x3. Without data both are 0 and
// the hash is the plain FNV-1a starting value, so an empty GET and an empty POST differ only in
// the method.
TEST(DocCacheKey, FormatsMethodLengthXorAndHash)
{
    struct Case {
        const char *url;
        int post;
        const char *data;
        const char *key;
    };
    // The hash is 64-bit FNV-1a over the data before the first NUL.
    const Case cases[] = {
        {"http://a/", 0, nullptr, "http://a/:GET:0:0x0:cbf29ce484222325"},
        {"http://a/", 1, nullptr, "http://a/:POST:0:0x0:cbf29ce484222325"},
        {"http://a/", 1, "ab", "http://a/:POST:2:0x3:089c4407b545986a"},
        {"http://a/", 1, "\xe9", "http://a/:POST:1:0xffffffe9:af64644c8602d3a4"},
        {"http://a/", 1, "a\0b", "http://a/:POST:1:0x61:af63dc4c8601ec8c"}, // stops at the NUL
    };
    for (const Case &c : cases) {
        char key[DOC_CACHE_KEY_SIZE];
        Doc_CacheKey(key, c.url, c.post, c.data);
        EXPECT_STREQ(key, c.key);
    }
    // A URL longer than the key buffer must not push out the method, length and hash, because they
    // tell apart posts to the same address.
    std::string longURL(3000, 'u');
    char key[DOC_CACHE_KEY_SIZE];
    Doc_CacheKey(key, longURL.c_str(), 0, nullptr);
    EXPECT_LT(strlen(key), sizeof key);
    EXPECT_NE(strstr(key, ":GET:0:0x0:cbf29ce484222325"), nullptr); // the URL is cut, not the rest

    // Same length and XOR, other data: reordered fields, swapped characters.
    const char *pairs[][2] = {{"a=1&b=2", "b=2&a=1"}, {"ab", "ba"}, {"x=12", "x=21"}};
    for (const auto &pair : pairs) {
        char one[DOC_CACHE_KEY_SIZE], two[DOC_CACHE_KEY_SIZE];
        Doc_CacheKey(one, "http://a/", 1, pair[0]);
        Doc_CacheKey(two, "http://a/", 1, pair[1]);
        EXPECT_STRNE(one, two) << pair[0] << " / " << pair[1];
    }
}

// The list grows at its head, so b, made last, comes first and points to a. Only the browser
// window gets a serial number; the DDE context keeps 0.
TEST_F(WinTest, NewRecordsAreListedNewestFirstWithTemplates)
{
    WindowRecord *a = Win_New(WIN_KIND_BROWSER);
    WindowRecord *b = Win_New(WIN_KIND_DDE_CONTEXT);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(g_WindowList, b);
    EXPECT_EQ(b->next, a);
    EXPECT_GT(a->serial, 0);
    EXPECT_EQ(b->serial, 0);
    EXPECT_EQ(a->signature, WIN_SIGNATURE_LIVE);
    EXPECT_EQ(a->docRequest->outputFormat, Atom_Intern("www/present"));
    EXPECT_EQ(a->imageRequest->outputFormat, Atom_Intern("www/inline_image"));
    EXPECT_EQ(a->postRequest->method, REQ_METHOD_POST);
    EXPECT_EQ(a->postRequest->contentType, Atom_Intern("application/x-www-form-urlencoded"));

    // Every allocation failure gives none and leaves the list alone.
    for (int n = 0; n < 12; n++) {
        // Lets n allocations succeed before one fails, and -1 switches this off again. Each round
        // moves the failure one allocation further, until Win_New gets all it needs and its record
        // becomes the new head.
        Mem_FailAfter(n);
        WindowRecord *w = Win_New(WIN_KIND_BROWSER);
        Mem_FailAfter(-1);
        if (w) {
            EXPECT_EQ(g_WindowList, w) << n;
            break;
        }
        EXPECT_EQ(g_WindowList, b) << n;
    }
}

// With a limit of four, adding page 5 has to drop one. Pages 1 to 4 are unused or about to be, and
// page 1 is the oldest, so it goes and pages 2 to 5 stay.
TEST_F(WinTest, FifthPageEvictsTheOldestUnusedOne)
{
    WindowRecord *w = Win_New(WIN_KIND_BROWSER);
    const char *urls[] = {"http://h/1", "http://h/2", "http://h/3", "http://h/4", "http://h/5"};
    FormattedDoc *docs[5];
    for (int i = 0; i < 5; i++) {
        docs[i] = Load(w, urls[i]);
        ASSERT_NE(docs[i], nullptr);
        EXPECT_EQ(w->currentDoc, docs[i]);
        EXPECT_EQ(docs[i]->useCount, 1);
    }
    EXPECT_EQ(StrTab_Count(&w->docCache), 4);
    EXPECT_EQ(Doc_FindInCache(w, urls[0], 0, nullptr), nullptr);
    for (int i = 1; i < 5; i++) EXPECT_EQ(Doc_FindInCache(w, urls[i], 0, nullptr), docs[i]);
    // Showing page 5 took the window's use from page 4, which stays cached with a count of 0 and
    // could be evicted from now on.
    EXPECT_EQ(docs[3]->useCount, 0);

    // Going back shows the cached page at the scroll position it had.
    w->scrollY = 0;
    docs[4]->savedScrollY = 0;
    // The shown page gives up its use before another is shown. Being complete, it stays in the
    // cache.
    Doc_Release(w->currentDoc, w);
    // Given a position by hand, as nothing scrolls in this test. Doc_Show must copy it to the
    // window.
    docs[2]->savedScrollY = 120;
    Doc_Show(docs[2], w);
    EXPECT_EQ(w->currentDoc, docs[2]);
    EXPECT_EQ(w->scrollY, 120);
    Doc_Show(docs[2], w); // already current: counted once
    EXPECT_EQ(docs[2]->useCount, 1);
}

// With a limit of one the cache still has to hold two pages: the one shown and the one being
// added. Adding b finds a in use and evicts nothing, giving 2. Adding c finds b in use but a free,
// drops a, and the count is 2 again.
TEST_F(WinTest, CurrentPageIsNeverEvicted)
{
    g_Prefs.docCacheNumber = 1;
    WindowRecord *w = Win_New(WIN_KIND_BROWSER);
    FormattedDoc *a = Load(w, "http://h/a");
    FormattedDoc *b = Load(w, "http://h/b"); // a is still shown when b is added
    EXPECT_EQ(StrTab_Count(&w->docCache), 2);
    FormattedDoc *c = Load(w, "http://h/c"); // a is the oldest unused one
    EXPECT_EQ(StrTab_Count(&w->docCache), 2);
    EXPECT_EQ(Doc_FindInCache(w, "http://h/a", 0, nullptr), nullptr);
    EXPECT_EQ(Doc_FindInCache(w, "http://h/b", 0, nullptr), b);
    EXPECT_EQ(Doc_FindInCache(w, "http://h/c", 0, nullptr), c);
    (void)a;
}

// The data is part of the cache key, so two posts to one URL are two pages. Four different bodies
// give four entries, which just fits the fixture's limit of four.
TEST_F(WinTest, PostsWithDifferentDataAreDifferentEntries)
{
    WindowRecord *w = Win_New(WIN_KIND_BROWSER);
    FormattedDoc *one = Load(w, "http://h/f", 1, "q=1");
    FormattedDoc *two = Load(w, "http://h/f", 1, "q=2");
    EXPECT_EQ(StrTab_Count(&w->docCache), 2);
    EXPECT_EQ(Doc_FindInCache(w, "http://h/f", 1, "q=1"), one);
    EXPECT_EQ(Doc_FindInCache(w, "http://h/f", 1, "q=2"), two);
    // Reordered fields are other data, not the same page.
    FormattedDoc *ab = Load(w, "http://h/f", 1, "a=1&b=2");
    FormattedDoc *ba = Load(w, "http://h/f", 1, "b=2&a=1");
    EXPECT_NE(ab, ba);
    EXPECT_EQ(StrTab_Count(&w->docCache), 4);
    EXPECT_EQ(Doc_FindInCache(w, "http://h/f", 1, "a=1&b=2"), ab);
    EXPECT_EQ(Doc_FindInCache(w, "http://h/f", 1, "b=2&a=1"), ba);
}

TEST_F(WinTest, LoadingACachedKeyAgainReplacesTheOldPage)
{
    // Well above the number of pages loaded here, so an entry can disappear only by being replaced
    // and not by eviction.
    g_Prefs.docCacheNumber = 10;
    WindowRecord *w = Win_New(WIN_KIND_BROWSER);
    struct Case {
        const char *name;
        int showOther; // the old page is not the one shown when the key loads again
    };
    const Case cases[] = {{"reload of the shown page", 0}, {"load of a page shown before", 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FormattedDoc *old = Load(w, "http://h/same");
        if (c.showOther) Load(w, "http://h/other");
        // Is 1 in the first case and 2 in the second, where the other page is cached too. The
        // reload must not change it.
        int before = StrTab_Count(&w->docCache);
        FormattedDoc *again = Load(w, "http://h/same");
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(StrTab_Count(&w->docCache), before); // one entry per key
        EXPECT_EQ(Doc_FindInCache(w, "http://h/same", 0, nullptr), again);
        // The old page is in no entry: it was freed, not left behind.
        EXPECT_LT(StrTab_FindByData(&w->docCache, nullptr, nullptr, (StrTabData)old), 0);
        EXPECT_EQ(w->currentDoc, again);
        EXPECT_EQ(again->useCount, 1);
        // Adding the page that already holds the key changes nothing.
        EXPECT_GE(Doc_AddToWindowCache(w, "http://h/same", 0, nullptr, 0, again), 0);
        EXPECT_EQ(StrTab_Count(&w->docCache), before);
    }
}

// A page enters the cache when its load starts, so a load that is broken off must take it out
// again. The count goes from 2 to 1, the window is left with no current page, and the finished
// page stays cached.
TEST_F(WinTest, AbortedLoadLeavesNoPageInTheCache)
{
    WindowRecord *w = Win_New(WIN_KIND_BROWSER);
    Load(w, "http://h/done");
    FormattedDoc *broken = Load(w, "http://h/broken", 0, nullptr, 0);
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(StrTab_Count(&w->docCache), 2);
    Doc_Release(broken, w);
    EXPECT_EQ(w->currentDoc, nullptr);
    EXPECT_EQ(StrTab_Count(&w->docCache), 1);
    EXPECT_EQ(Doc_FindInCache(w, "http://h/broken", 0, nullptr), nullptr);
    // Freed, record and all: a leak check over many such loads is in the
    // navigation tests.
}

// Index 0 is the newest entry and going back raises the index. Adding a, b, b, c keeps three
// entries, c, b, a, because adding the current page again changes nothing. Two steps back reach a
// at index 2, and a third is ignored.
TEST_F(WinTest, SessionHistoryMoves)
{
    WindowRecord *w = Win_New(WIN_KIND_BROWSER);
    SessHist_Add(w, "a", 0, nullptr, 0);
    SessHist_Add(w, "b", 0, nullptr, 0);
    SessHist_Add(w, "b", 0, nullptr, 0); // the current page again
    SessHist_Add(w, "c", 0, nullptr, 0);
    EXPECT_EQ(SessHist_Count(w), 3);
    EXPECT_FALSE(SessHist_CanGoForward(w));
    EXPECT_TRUE(SessHist_CanGoBack(w));

    SessHist_Back(w);
    SessHist_Back(w);
    EXPECT_EQ(w->historyIndex, 2);
    EXPECT_FALSE(SessHist_CanGoBack(w));
    SessHist_Back(w); // nothing older
    EXPECT_EQ(w->historyIndex, 2);
    SessHist_Forward(w);
    EXPECT_EQ(w->historyIndex, 1);
    SessHist_Back(w);

    // A new page discards everything newer than the current one. With a current at index 2, c and
    // b are dropped and d goes in front, which leaves d, a.
    SessHist_Add(w, "d", 0, nullptr, 0); // a new link after going back twice
    EXPECT_EQ(SessHist_Count(w), 2);
    EXPECT_EQ(w->historyIndex, 0);
    EXPECT_FALSE(SessHist_CanGoForward(w));
    EXPECT_STREQ(SessHist_At(w, 0)->url, "d");
    EXPECT_STREQ(SessHist_At(w, 1)->url, "a");

    // Posts: same data is the same entry, other data a new one.
    SessHist_Add(w, "f", 1, "x=1", 3);
    SessHist_Add(w, "f", 1, "x=1", 3);
    EXPECT_EQ(SessHist_Count(w), 3);
    SessHist_Add(w, "f", 1, "x=2", 3);
    EXPECT_EQ(SessHist_Count(w), 4);
    SessHist_Add(w, "f", 0, nullptr, 0); // a GET is another page
    EXPECT_EQ(SessHist_Count(w), 5);
    EXPECT_STREQ(SessHist_At(w, 1)->postData, "x=2");
}

TEST_F(WinTest, LoadingAPageWithHistoryAddsOneEntry)
{
    WindowRecord *w = Win_New(WIN_KIND_BROWSER);
    Load(w, "http://h/x");
    Load(w, "http://h/x");
    EXPECT_EQ(SessHist_Count(w), 1);
}

// Runs without the fixture, so it saves the horizon and puts it back itself. A link that is only a
// fragment counts as visited without any earlier visit, but not when it is 1028 characters long,
// and a horizon of 0 days turns even the short one off.
TEST(Visited, FragmentLinksAndHorizon)
{
    int32_t saved = g_Prefs.visitationHorizonDays;
    g_Prefs.visitationHorizonDays = 1;
    EXPECT_EQ(Hist_IsVisitedAt("#top", 4, 100000), 1);
    EXPECT_EQ(Hist_IsVisitedAt("http://never/", 13, 100000), 0);
    std::string tooLong = "#" + std::string(1027, 'x');
    EXPECT_EQ(Hist_IsVisitedAt(tooLong.c_str(), (int32_t)tooLong.size(), 100000), 0);
    g_Prefs.visitationHorizonDays = 0;
    EXPECT_EQ(Hist_IsVisitedAt("#top", 4, 100000), 0);
    g_Prefs.visitationHorizonDays = saved;
}

TEST_F(WinTest, ErrorsWindowCollectsMessages)
{
    // A message before any window is kept.
    ErrWin_AddText(nullptr, "early");
    EXPECT_STREQ(ErrWin_PendingText(), "early\r\n");

    WindowRecord *w = Win_New(WIN_KIND_BROWSER);
    // The record needs its frame before the flush, because the errors window disables that frame
    // for as long as it is open.
    w->frame = MakeFrame("Errors test");
    ErrWin_FlushPending(w);
    ASSERT_NE(w->errorsWindow, nullptr);
    EXPECT_TRUE(IsWindow(w->errorsWindow));
    EXPECT_EQ(ErrWin_PendingText(), nullptr);
    // A CR LF of its own after the pending text leaves one empty line.
    EXPECT_EQ(EditText(w->errorsWindow), "early\r\n\r\n\r\n");
    EXPECT_FALSE(IsWindowEnabled(w->frame));

    HWND dialog = w->errorsWindow;
    ErrWin_AddText(w, "first");
    ErrWin_AddText(w, "second");
    EXPECT_EQ(w->errorsWindow, dialog); // one window
    EXPECT_EQ(EditText(dialog), "early\r\n\r\n\r\nfirst\r\nsecond\r\n");

    // Without a record the newest window gets it.
    ErrWin_AddText(nullptr, "third");
    EXPECT_EQ(EditText(dialog), "early\r\n\r\n\r\nfirst\r\nsecond\r\nthird\r\n");

    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    // Lets the dialog finish closing before the checks that it is gone, that the record has
    // forgotten it and that the frame is enabled again.
    Pump();
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_EQ(w->errorsWindow, nullptr);
    EXPECT_TRUE(IsWindowEnabled(w->frame));

    // The next message opens a new, empty window.
    ErrWin_AddText(w, "again");
    ASSERT_NE(w->errorsWindow, nullptr);
    EXPECT_EQ(EditText(w->errorsWindow), "again\r\n");
}

TEST_F(WinTest, ClosingTheErrorsWindowReturnsFocus)
{
    WindowRecord *w = Win_New(WIN_KIND_BROWSER);
    w->frame = MakeFrame("Focus test");
    HWND mail = MakeFrame("Send Mail");
    // Names the window that should get the focus when the errors window closes. It serves for one
    // close only: afterwards GetReturnFocus gives null.
    ErrWin_SetReturnFocus(mail);
    ErrWin_AddText(w, "mail failed");
    ASSERT_NE(w->errorsWindow, nullptr);
    SendMessageA(w->errorsWindow, WM_CLOSE, 0, 0);
    EXPECT_EQ(ErrWin_GetReturnFocus(), nullptr);
    // Belongs to no record, so TearDown would not close it.
    DestroyWindow(mail);
}

TEST_F(WinTest, WindowMenuListsNineAndMore)
{
    // Creation order, so records[4] is page 5, while g_WindowList runs the other way from page 11
    // down to page 1.
    std::vector<WindowRecord *> records;
    for (int i = 1; i <= 11; i++) {
        WindowRecord *w = Win_New(WIN_KIND_BROWSER);
        std::string title = "Page " + std::to_string(i);
        w->frame = MakeFrame(title.c_str());
        FormattedDoc *doc = Load(w, ("http://h/" + std::to_string(i)).c_str());
        doc->title = (char *)Mem_Alloc(title.size() + 1);
        strcpy(doc->title, title.c_str());
        records.push_back(w);
    }
    HMENU bar = CreateMenu();
    HMENU popup = CreatePopupMenu();
    AppendMenuA(popup, MF_STRING, 28, "&Tile");
    AppendMenuA(popup, MF_STRING, 29, "&Cascade");
    AppendMenuA(bar, MF_POPUP, (UINT_PTR)popup, "&Window");

    HWND current = records[4]->frame; // "Page 5"
    for (int round = 0; round < 2; round++) { // a second fill replaces the entries
        WinMenu_Fill(current, bar, nullptr);
        // The two fixed items, nine windows and the item for more. If a second fill did not first
        // remove the old entries, this would grow in the second round.
        ASSERT_EQ(GetMenuItemCount(popup), 2 + 9 + 1);
    }
    char text[256];
    // Commands 57 to 65 are the nine entries. The current window comes first, then 11, 10, 9, 8,
    // 7, 6, 4, 3, so page 3 is the ninth, and pages 2 and 1 are reached only through command 56.
    GetMenuStringA(popup, 57, text, sizeof text, MF_BYCOMMAND);
    EXPECT_STREQ(text, "&1 Page 5");
    EXPECT_TRUE(GetMenuState(popup, 57, MF_BYCOMMAND) & MF_CHECKED);
    GetMenuStringA(popup, 58, text, sizeof text, MF_BYCOMMAND);
    EXPECT_STREQ(text, "&2 Page 11"); // the others newest first
    GetMenuStringA(popup, 65, text, sizeof text, MF_BYCOMMAND);
    EXPECT_STREQ(text, "&9 Page 3");
    GetMenuStringA(popup, 56, text, sizeof text, MF_BYCOMMAND);
    EXPECT_STREQ(text, "&More Windows...");
    // By position, counted from 0: two fixed items and nine windows come before it, so it sits at
    // 11.
    EXPECT_EQ(GetMenuItemID(popup, 11), 56u);

    // The Select Window list shows all eleven.
    HWND list = CreateWindowA("LISTBOX", "", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
    WinMenu_Fill(current, nullptr, list);
    EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 11);
    // The last of eleven items, as list box indexes start at 0. Numbering goes on past nine here.
    SendMessageA(list, LB_GETTEXT, 10, (LPARAM)text);
    EXPECT_STREQ(text, "&11 Page 1");
    DestroyWindow(list);
    // Destroys the popup too, because it is attached to the bar as a submenu.
    DestroyMenu(bar);

    EXPECT_STREQ(WinMenu_FormatItem("Title", 3), "&3 Title");
    std::string longCaption(400, 'c');
    // Captions are cut so that number and text together stay at 255 characters.
    EXPECT_EQ(strlen(WinMenu_FormatItem(longCaption.c_str(), 1)), 255u);
}

// The list is b, a. After the last record the search starts again at the head, and a null window
// gives the head as well.
TEST_F(WinTest, NextWindowWrapsToTheNewest)
{
    WindowRecord *a = Win_New(WIN_KIND_BROWSER);
    a->frame = MakeFrame("A");
    WindowRecord *b = Win_New(WIN_KIND_BROWSER);
    b->frame = MakeFrame("B");
    EXPECT_EQ(Win_Next(b->frame), a->frame);
    EXPECT_EQ(Win_Next(a->frame), b->frame);
    EXPECT_EQ(Win_Next(nullptr), b->frame);
    EXPECT_TRUE(Win_IsListed(a->frame));
    // Its class is not the browser frame class, so it is not counted as a listed window.
    HWND plain = CreateWindowA("STATIC", "x", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
    EXPECT_FALSE(Win_IsListed(plain));
    DestroyWindow(plain);
}

// Gives the window two cached pages, a further history entry, a URL still loading and an open
// errors window, so that one close has all of them to deal with. The other window must survive it.
TEST_F(WinTest, ClosingAWindowFreesItsRecord)
{
    WindowRecord *keep = Win_New(WIN_KIND_BROWSER);
    keep->frame = MakeFrame("Keep");
    WindowRecord *w = Win_New(WIN_KIND_BROWSER);
    w->frame = MakeFrame("Close");
    HWND frame = w->frame;
    Load(w, "http://h/1");
    Load(w, "http://h/2");
    SessHist_Add(w, "http://h/3", 0, nullptr, 0);
    w->loadingURL = (char *)Mem_Alloc(8);
    strcpy(w->loadingURL, "pending");
    ErrWin_AddText(w, "message");
    EXPECT_EQ(Win_Count(), 2);

    EXPECT_EQ(Plan_close(w), 0);
    EXPECT_EQ(Win_Count(), 1);
    EXPECT_EQ(g_WindowList, keep);
    EXPECT_FALSE(IsWindow(frame));
    // The record is gone by now; the test only hands over the old pointer and does not read
    // through it.
    EXPECT_FALSE(Win_IsLive(w));
}

// Shared by the tests that install Confirm. Each sets the answer before the close that may ask,
// and clears the call count first.
int g_confirmCalls;
int g_confirmAnswer;
int Confirm()
{
    g_confirmCalls++;
    return g_confirmAnswer;
}

// A task that does not finish by itself: it ends only when it is told to abort. That keeps a task
// running for as long as the close tests need one.
int32_t Waiting(LoadContext *, int32_t state, void **)
{
    return state == TASK_ABORT ? TASK_DONE : 1;
}

// The question comes only when the last browser window closes while a task runs. An answer of 0
// leaves the window and the task as they were; 1 ends both and marks the program as exiting.
TEST_F(WinTest, ClosingTheLastWindowWithATaskAsks)
{
    WinList_SetConfirmHook(Confirm);
    g_confirmCalls = 0;
    WindowRecord *a = Win_New(WIN_KIND_BROWSER);
    a->frame = MakeFrame("A");
    WindowRecord *b = Win_New(WIN_KIND_BROWSER);
    b->frame = MakeFrame("B");
    ASSERT_NE(Task_Start(Waiting, nullptr, a), nullptr);

    Frame_OnClose(b->frame); // one of two: no question
    EXPECT_EQ(g_confirmCalls, 0);
    EXPECT_EQ(Win_Count(), 1);

    g_confirmAnswer = 0;
    Frame_OnClose(a->frame); // the last one with a task running
    EXPECT_EQ(g_confirmCalls, 1);
    EXPECT_EQ(Win_Count(), 1);
    EXPECT_TRUE(Task_Any());

    g_confirmAnswer = 1;
    Frame_OnClose(a->frame);
    EXPECT_EQ(Win_Count(), 0);
    EXPECT_FALSE(Task_Any());
    EXPECT_EQ(g_AppExiting, 1);
    WinList_SetConfirmHook(nullptr);
    // Global and not reset by the fixture, so it would otherwise leak into the tests that follow.
    g_AppExiting = 0;
}

// A windowless DDE context does not keep the program open: closing the one
// browser window is the last close, and ends them all.
TEST_F(WinTest, OnlyBrowserWindowsCountAsTheLastWindow)
{
    WinList_SetConfirmHook(Confirm);
    g_confirmCalls = 0;
    g_confirmAnswer = 1;
    WindowRecord *context = Win_New(WIN_KIND_DDE_CONTEXT);
    ASSERT_NE(context, nullptr);
    WindowRecord *a = Win_New(WIN_KIND_BROWSER);
    a->frame = MakeFrame("A");
    ASSERT_NE(Task_Start(Waiting, nullptr, a), nullptr);
    Frame_OnClose(a->frame);
    EXPECT_EQ(g_confirmCalls, 1); // asked, as for the last window
    EXPECT_EQ(Win_Count(), 0);
    EXPECT_EQ(g_AppExiting, 1);
    WinList_SetConfirmHook(nullptr);
    g_AppExiting = 0;
}

TEST_F(WinTest, TileFiveGivesOneOneThree)
{
    for (int i = 0; i < 5; i++) {
        WindowRecord *w = Win_New(WIN_KIND_BROWSER);
        w->frame = MakeFrame("T");
    }
    Win_Tile();
    int columnCounts[3] = {0, 0, 0};
    int cellW = GetSystemMetrics(SM_CXFULLSCREEN) / 3;
    for (WindowRecord *w = g_WindowList; w; w = w->next) {
        RECT r;
        GetWindowRect(w->frame, &r);
        // Rounds to the nearest column, so a frame a few pixels off its cell still counts there.
        // With cells of 640, a left edge at 1280 gives (1280 + 320) / 640 = 2.
        int column = (r.left + cellW / 2) / cellW;
        ASSERT_TRUE(column >= 0 && column < 3) << r.left;
        columnCounts[column]++;
    }
    EXPECT_EQ(columnCounts[0], 1);
    EXPECT_EQ(columnCounts[1], 1);
    EXPECT_EQ(columnCounts[2], 3);
}

// Only windows that can be seen are arranged: a frame that is not shown
// (one still being made) takes no cell and no step.
TEST_F(WinTest, TileAndCascadeArrangeOnlyTheShownWindows)
{
    WindowRecord *a = Win_New(WIN_KIND_BROWSER);
    a->frame = MakeFrame("A");
    WindowRecord *b = Win_New(WIN_KIND_BROWSER);
    b->frame = MakeFrame("B");
    WindowRecord *hidden = Win_New(WIN_KIND_BROWSER);
    hidden->frame = MakeFrame("hidden");
    ShowWindow(hidden->frame, SW_HIDE);
    RECT hiddenBefore;
    GetWindowRect(hidden->frame, &hiddenBefore);
    // The master window, even where it can be seen, is no listed window.
    ASSERT_TRUE(Master_Create());
    ShowWindow(Master_Window(), SW_SHOWNOACTIVATE);

    Win_Tile();
    int width = GetSystemMetrics(SM_CXFULLSCREEN);
    // Tiling leaves one row of icon spacing free at the bottom of the screen.
    int height = GetSystemMetrics(SM_CYFULLSCREEN) - GetSystemMetrics(SM_CYICONSPACING);
    RECT ra, rb;
    GetWindowRect(a->frame, &ra);
    GetWindowRect(b->frame, &rb);
    // Two columns of half the screen, side by side.
    EXPECT_EQ(ra.right - ra.left, width / 2);
    EXPECT_EQ(rb.right - rb.left, width / 2);
    EXPECT_EQ(ra.bottom - ra.top, height);
    EXPECT_EQ(ra.top, 0);
    EXPECT_EQ(rb.top, 0);
    EXPECT_EQ(ra.left + rb.left, width / 2); // one at 0, the other at width / 2
    RECT hiddenAfter;
    GetWindowRect(hidden->frame, &hiddenAfter);
    EXPECT_TRUE(EqualRect(&hiddenBefore, &hiddenAfter));

    Win_Cascade();
    int dx = GetSystemMetrics(SM_CXSIZE) + GetSystemMetrics(SM_CXFRAME);
    GetWindowRect(a->frame, &ra);
    GetWindowRect(b->frame, &rb);
    // The sum does not depend on which window comes first. The hidden frame is the newest, so if
    // it took a step the two would not add up to one step.
    EXPECT_EQ(ra.left + rb.left, dx); // steps 0 and 1
    GetWindowRect(hidden->frame, &hiddenAfter);
    EXPECT_TRUE(EqualRect(&hiddenBefore, &hiddenAfter));
    Master_Destroy();
}

} // namespace

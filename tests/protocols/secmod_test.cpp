// Security protocol modules: loading from the ini file, the menu, the
// abilities and host services, and the HTTP client's use of them against
// nginx (started by tests/net/secmod_test.sh):
//   SECMOD_PORT  the server; its log lines are "$uri [$http_authorization] $status"
//   SECMOD_DIR   the run's folder (Windows path), holding access.log
// The modules are the toy library built beside this program.
#include <gtest/gtest.h>
#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "../core/net_test_util.h"
#include "../ui/dialog_util.h"
#include "../ui/program_util.h"
#include "core/mem.h"
#include "core/modalsem.h"
#include "core/prefs.h"
#include "core/proto.h"
#include "core/task.h"
#include "document/doc.h"
#include "document/style.h"
#include "load_util.h"
#include "media/palette.h"
#include "protocols/httpmsg.h"
#include "protocols/mime.h"
#include "protocols/secmod.h"
#include "ui/app.h"
#include "ui/errwin.h"
#include "ui/frame.h"
#include "ui/master.h"
#include "ui/view.h"
#include "ui/winlist.h"
#include "ui/winrec.h"

namespace {

using nettest::PumpUntil;
using nettest::Env;
using nettest::Pending;

// What SecMod_LoadAll reported while the suite was set up.
std::string g_loadReports;

// Loads a library of toy security modules once for the whole suite, then checks them from the
// outside in: load reports, menu, ability matching and host services first, then real HTTP loads
// against a local server. A load test requests a path whose reply brings in one module, then
// compares the page data, the pending error reports and the server's log lines. The modules, their
// abilities and the server's log carry over from test to test, while the window and the pending
// reports are renewed for each. Controls exported by the library are looked up by name in the copy
// already loaded.
HMODULE Toys()
{
    return GetModuleHandleA("secmod_toys.dll");
}

// Gives null when the library has no export of that name, so the tests check the result before
// calling it. The type given must match the export's exactly, since the cast hides a mismatch.
template <class F> F Toy(const char *name)
{
    return (F)(void *)GetProcAddress(Toys(), name);
}

// The modules are loaded once per suite and the browser window is made once per test. Anything a
// test changes inside the library, such as its hook or menu URL, stays until it is set back.
class SecMod : public ::testing::Test {
protected:
    WindowRecord *win = nullptr;

    static void SetUpTestSuite()
    {
        ASSERT_TRUE(progtest::StartNetworkedProgram());
        Palette_Create();

        // The section as a user writes it: comments, a line without "=",
        // broken lines among good ones. Modules load from the program's
        // directory even when the current one is elsewhere.
        const char *ini = Pref_IniPath();
        // This call replaces the whole section, so lines from an earlier run cannot linger. Every
        // entry ends in its own zero, and the literal's closing zero makes the second one that
        // ends the list.
        WritePrivateProfileSectionA("SecurityProtocols",
                                    "; the test modules\0"
                                    "Toy=ToyEntry,secmod_toys.dll\0"
                                    "not a module line\0"
                                    "Empty=ToyEntry,\0"
                                    "Missing=ToyEntry,no-such-module.dll\0"
                                    "NoEntry=NoSuchEntry,secmod_toys.dll\0"
                                    "Old=OldEntry,secmod_toys.dll\0"
                                    "Boom=BoomEntry,secmod_toys.dll\0"
                                    "Wrong=WrongEntry,secmod_toys.dll\0"
                                    "Crash=CrashEntry,secmod_toys.dll\0"
                                    "Ask=AskEntry,secmod_toys.dll\0"
                                    "Envelope=EnvelopeEntry,secmod_toys.dll\0",
                                    ini);
        SetCurrentDirectoryA("C:\\");
        // Reports from the program's start are dropped here, so that g_loadReports holds just what
        // loading the modules says.
        ErrWin_FreePending();
        // One bad line does not fail the whole load: the result is 1 although five of the lines
        // cannot be loaded.
        ASSERT_EQ(1, SecMod_LoadAll(g_App.instance));
        // Kept as a copy because SetUp empties the pending reports before each test.
        g_loadReports = Pending();
        ErrWin_FreePending();
    }
    static void TearDownTestSuite()
    {
        // Unloading waits for the end of the suite, since every test works on the same loaded
        // modules.
        SecMod_UnloadAll(nullptr);
        SecMod_FreeAbilities();
    }
    void SetUp() override
    {
        // Leftover reports from the test before would otherwise satisfy or spoil this test's
        // searches in Pending().
        ErrWin_FreePending();
        win = Win_New(WIN_KIND_BROWSER);
        ASSERT_TRUE(win != nullptr);
    }
    void TearDown() override
    {
        testpump::CloseAllWindows();
    }
    std::string Url(const std::string &path) const
    {
        return "http://127.0.0.1:" + Env("SECMOD_PORT") + path;
    }
    // The server's log lines for one path, in order.
    std::vector<std::string> Log(const std::string &path) const
    {
        // The file is read afresh on each call and covers the whole run, so a path requested by
        // two tests shows the lines of both. The space after the path keeps "/toy" from matching a
        // longer path that begins the same way.
        std::vector<std::string> out;
        for (const std::string &line :
             loadtest::Lines(loadtest::ReadAll(Env("SECMOD_DIR") + "\\access.log")))
            if (line.compare(0, path.size() + 1, path + " ") == 0) out.push_back(line);
        return out;
    }
};

TEST_F(SecMod, LoadingReportsEachBadLineAndKeepsTheGoodOnes)
{
    // Newest first: the last line loaded is asked first.
    std::vector<std::string> names;
    std::vector<int> ids;
    // Ids follow load order and failed lines use none up: Toy gets 32577 and Wrong, the next to
    // load, gets 32578, although five bad lines stand between them.
    for (SecModNode *n = SecMod_First(); n; n = n->next) {
        names.push_back(n->module->name);
        ids.push_back(n->commandId);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Envelope", "Ask", "Crash", "Wrong", "Toy"}));
    EXPECT_EQ(ids, (std::vector<int>{32581, 32580, 32579, 32578, 32577}));

    // One text for each failing line, in ini order, except Boom, which gives two: the crash itself
    // and then the failed load.
    const char *expected[] = {
        "Unable to load Security Protocol Module: Empty=ToyEntry,",
        "Could not find DLL for Security Protocol Module: Missing=ToyEntry,no-such-module.dll",
        "Could not find Load Entry Point in Security Protocol Module: "
        "NoEntry=NoSuchEntry,secmod_toys.dll",
        "Version mismatch in Security Protocol Module: Old=OldEntry,secmod_toys.dll",
        "An ACCESS VIOLATION occurred while loading a Security Protocol Module 'Boom'.",
        "Unable to load Security Protocol Module: Boom=BoomEntry,secmod_toys.dll",
    };
    size_t at = 0;
    for (const char *text : expected) {
        // Each search starts where the last text was found, so the reports must come in this order
        // as well as be present.
        size_t found = g_loadReports.find(text, at);
        EXPECT_NE(found, std::string::npos) << text << "\n in: " << g_loadReports;
        if (found != std::string::npos) at = found;
    }
    // Lines that are comments or have no "=" are skipped without a report.
    EXPECT_EQ(g_loadReports.find("not a module line"), std::string::npos);
    EXPECT_EQ(g_loadReports.find("the test modules"), std::string::npos);
}

TEST_F(SecMod, ABareLibraryNameIsNotLookedForInTheCurrentDirectory)
{
    char program[MAX_PATH], temp[MAX_PATH], copy[MAX_PATH];
    // A copy of the real library is used, so the entry point exists and the place searched is the
    // one thing that can make the load fail.
    GetModuleFileNameA(Toys(), program, sizeof program);
    GetTempPathA(sizeof temp, temp);
    strcpy(copy, temp);
    // GetTempPath ends its result with a backslash, so the name can follow directly.
    strcat(copy, "cwd-only-module.dll");
    ASSERT_TRUE(CopyFileA(program, copy, FALSE));
    SetCurrentDirectoryA(temp);
    EXPECT_EQ(0, SecMod_Load(nullptr, "Here=ToyEntry,cwd-only-module.dll"));
    EXPECT_NE(Pending().find("Could not find DLL"), std::string::npos);
    // Back to the directory the suite set, so later tests do not run from the temporary folder.
    SetCurrentDirectoryA("C:\\");
    DeleteFileA(copy);
}

TEST_F(SecMod, TheSecurityMenuStandsBeforePreferencesWithTheNewestModuleFirst)
{
    // A bare menu bar is enough here: the builder finds its place through the Preferences command
    // and needs no window.
    HMENU bar = CreateMenu();
    HMENU edit = CreatePopupMenu();
    AppendMenuA(edit, MF_STRING, 12, "&Copy");
    AppendMenuA(edit, MF_STRING, CMD_PREFERENCES, "P&references...");
    AppendMenuA(bar, MF_POPUP | MF_STRING, (UINT_PTR)edit, "&Edit");
    SecMod_BuildMenu(bar);
    // Two items have become three: Copy, then Security, then Preferences pushed down from position
    // 1 to 2.
    ASSERT_EQ(GetMenuItemCount(edit), 3);
    char label[64];
    GetMenuStringA(edit, 1, label, sizeof label, MF_BYPOSITION);
    EXPECT_STREQ(label, "&Security");
    EXPECT_EQ(GetMenuItemID(edit, 2), (UINT)CMD_PREFERENCES);
    HMENU security = GetSubMenu(edit, 1);
    ASSERT_NE(security, nullptr);
    ASSERT_EQ(GetMenuItemCount(security), 5);
    GetMenuStringA(security, 0, label, sizeof label, MF_BYPOSITION);
    // The dots come from the program; the module's own menu text is just "Envelope".
    EXPECT_STREQ(label, "Envelope...");
    EXPECT_EQ(GetMenuItemID(security, 0), 32581u);
    GetMenuStringA(security, 4, label, sizeof label, MF_BYPOSITION);
    EXPECT_STREQ(label, "Toy Login...");
    EXPECT_EQ(GetMenuItemID(security, 4), 32577u);
    EXPECT_STREQ(SecMod_MenuHelp(32577), "Log in with the toy scheme");
    // An id that belongs to no module has no help text.
    EXPECT_EQ(SecMod_MenuHelp(32600), nullptr);
    // Destroying the bar takes the popups attached to it along.
    DestroyMenu(bar);
}

TEST_F(SecMod, AbilitiesMatchByNameAndPrefixWithoutCaseAndAreKeptOnce)
{
    SecModCallContext context = {win, nullptr};
    HTTPMsg request = {};
    SecMod_ListAbilitiesAll(&context, &request);
    // Six in all: Toy and Crash register two each, Wrong and Ask one each, and Envelope none.
    int count = 0;
    for (SecModAbility *a = SecMod_FirstAbility(); a; a = a->next) count++;
    // Listing again makes each module register the same abilities again, and the count must stay
    // at six.
    for (int i = 0; i < 3; i++) SecMod_ListAbilitiesAll(&context, &request);
    int again = 0;
    for (SecModAbility *a = SecMod_FirstAbility(); a; a = a->next) again++;
    EXPECT_EQ(count, 6);
    EXPECT_EQ(again, count);

    // An ability without a prefix matches on the header name alone, so X-Envelope accepts an empty
    // value and X-Crash even a null one. With a prefix the value must begin with it: "TOY" matches
    // "toy", while "To" is too short. Toy registers under WWW-Authenticate, so an Authorization
    // header with its name finds nothing.
    struct Case {
        const char *name, *value, *module;
    } cases[] = {
        {"WWW-Authenticate", "Toy realm=x", "Toy"},
        {"www-authenticate", "TOY", "Toy"},
        {"WWW-Authenticate", "Basic realm=x", nullptr},
        {"WWW-Authenticate", "To", nullptr},
        {"WWW-Authenticate", "wrong", "Wrong"},
        {"X-Envelope", "", "Toy"},
        {"x-crash", nullptr, "Crash"},
        {"Authorization", "Toy", nullptr},
    };
    for (const Case &c : cases) {
        HTTPHeader h = {};
        h.name = (char *)c.name;
        h.value = (char *)c.value;
        SecModule *m = SecMod_MatchAbility(&h);
        // This comparison accepts two null pointers as equal, which is how the rows without a
        // module pass.
        EXPECT_STREQ(m ? m->name : nullptr, c.module) << c.name << ": " << (c.value ? c.value : "");
    }
}

TEST_F(SecMod, HostServices)
{
    SecModCallContext context = {win, nullptr};
    // The host pointer is null on purpose, since these services work from the context and the
    // arguments alone.
    auto call = [&](int32_t service, void *argument, void *out) {
        return SecMod_HostCallback(nullptr, service, &context, argument, out);
    };
    EXPECT_EQ(call(0x1002, nullptr, nullptr), SECMOD_HOST_UNRECOGNISED);
    EXPECT_EQ(call(0x1007, nullptr, nullptr), SECMOD_HOST_UNRECOGNISED);
    EXPECT_EQ(call(0x100D, nullptr, nullptr), SECMOD_HOST_UNRECOGNISED);
    EXPECT_EQ(call(SECMOD_HOST_NOTHING, nullptr, nullptr), SECMOD_HOST_DONE);

    // Starts out non-null so that the clearing can be seen.
    void *word = &context;
    EXPECT_EQ(call(SECMOD_HOST_CLEAR_WORD, &word, nullptr), SECMOD_HOST_DONE);
    EXPECT_EQ(word, nullptr);
    EXPECT_EQ(call(SECMOD_HOST_CLEAR_WORD, nullptr, nullptr), SECMOD_HOST_BAD_ARGUMENT);

    uint32_t size = 64;
    unsigned char *block = nullptr;
    EXPECT_EQ(call(SECMOD_HOST_ALLOC_ZEROED, &size, &block), SECMOD_HOST_DONE);
    ASSERT_NE(block, nullptr);
    // Looks at the first and last of the 64 bytes, so a block zeroed just in part is likely to
    // show.
    EXPECT_EQ(block[0] | block[63], 0);
    EXPECT_EQ(call(SECMOD_HOST_FREE, block, nullptr), SECMOD_HOST_DONE);
    EXPECT_EQ(call(SECMOD_HOST_ALLOC, nullptr, &block), SECMOD_HOST_BAD_ARGUMENT);

    // An ability needs both a module and a header name, and each is left out once. The prefix is
    // null in both and is not what gets them refused.
    SecModAbilityArgs noHeader = {SecMod_First()->module, nullptr, nullptr};
    EXPECT_EQ(call(SECMOD_HOST_REGISTER_ABILITY, &noHeader, nullptr), SECMOD_HOST_BAD_ARGUMENT);
    SecModAbilityArgs noModule = {nullptr, "X-Thing", nullptr};
    EXPECT_EQ(call(SECMOD_HOST_REGISTER_ABILITY, &noModule, nullptr), SECMOD_HOST_BAD_ARGUMENT);

    HTTPParam *params = nullptr;
    ASSERT_EQ(call(SECMOD_HOST_PARSE_HEADER_VALUE, (void *)"Toy realm=\"a b\", stale=1", &params),
              SECMOD_HOST_DONE);
    std::vector<std::string> seen;
    // The scheme word comes first as a parameter without a value, and quotes are stripped from the
    // values: realm="a b" arrives as realm=a b.
    for (HTTPParam *p = params; p; p = p->next)
        seen.push_back(std::string(p->name ? p->name : "") + "=" + (p->value ? p->value : ""));
    EXPECT_EQ(seen, (std::vector<std::string>{"Toy=", "realm=a b", "stale=1"}));
    // The parsed list belongs to the caller, who must free it.
    HTTPMsg_FreeParams(params);

    SecModDialogContext *dialog = nullptr;
    // The same service opens and closes: a non-zero flag hands out the context, and zero takes it
    // back and clears the caller's pointer.
    int32_t on = 1;
    EXPECT_EQ(call(SECMOD_HOST_DIALOG_CONTEXT, &on, &dialog), SECMOD_HOST_DONE);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->instance, (void *)g_App.instance);
    on = 0;
    EXPECT_EQ(call(SECMOD_HOST_DIALOG_CONTEXT, &on, &dialog), SECMOD_HOST_DONE);
    EXPECT_EQ(dialog, nullptr);

    // A new URL needs a load's request.
    EXPECT_EQ(call(SECMOD_HOST_SET_URL, (void *)"http://x/", nullptr), SECMOD_HOST_BAD_ARGUMENT);

    EXPECT_EQ(call(SECMOD_HOST_REPORT_ERROR, (void *)"The module says no.", nullptr),
              SECMOD_HOST_DONE);
    EXPECT_NE(Pending().find("The module says no."), std::string::npos);
}

// ---------------------------------------------------------------- loads

TEST_F(SecMod, TheToyModulesNewRequestGetsThePage)
{
    ASSERT_FALSE(Env("SECMOD_PORT").empty()) << "run through tests/net/secmod_test.sh";
    loadtest::Load load(Url("/toy"));
    ASSERT_TRUE(load.Run(win));
    EXPECT_EQ(load.result, 29999);
    EXPECT_EQ(load.sink.data, "<title>Toy</title>welcome");
    // The bare request gets a 401, Toy answers with a new request, and that one succeeds. This
    // exact list needs the test to run before the crash test, which loads "/toy" again and adds
    // lines to the same log.
    EXPECT_EQ(Log("/toy"),
              (std::vector<std::string>{"/toy [-] 401", "/toy [Toy letmein] 200"}));
    EXPECT_EQ(Pending(), "");
}

TEST_F(SecMod, ThreeFailedAnswersEndInTooManyAttempts)
{
    loadtest::Load load(Url("/wrong"));
    ASSERT_TRUE(load.Run(win));
    EXPECT_EQ(load.result, 29999);
    // The limit is three answers. The module would go on for ever, as it returns the same request
    // each time it is asked.
    EXPECT_NE(Pending().find("Authentication failed.  Too many attempts.  Access denied."),
              std::string::npos);
    // The first request, three answers, then the reply is shown.
    EXPECT_EQ(Log("/wrong"), (std::vector<std::string>{"/wrong [-] 401",
                                                       "/wrong [Wrong guess] 401",
                                                       "/wrong [Wrong guess] 401",
                                                       "/wrong [Wrong guess] 401"}));
    // The body of the last 401 is still shown, once and not four times.
    EXPECT_EQ(load.sink.data, "<title>No</title>denied");
}

TEST_F(SecMod, ACrashingModuleIsReportedAndTheLoadGoesOn)
{
    // The module crashes while answering the 401. Without an answer there is no retry, so the
    // refusal page is shown and the load ends normally.
    loadtest::Load challenge(Url("/crash"));
    ASSERT_TRUE(challenge.Run(win));
    EXPECT_EQ(challenge.result, 29999);
    EXPECT_EQ(challenge.sink.data, "<title>No</title>denied");
    EXPECT_NE(Pending().find(
                  "An ACCESS VIOLATION occurred while loading a Security Protocol Module 'Crash'."),
              std::string::npos)
        << Pending();
    // Clears the first crash report, so the search after the next load can find just its own.
    ErrWin_FreePending();

    // Here the crash comes after a successful reply, in the module's check of a 200, and the page
    // must still arrive whole.
    loadtest::Load ok(Url("/xcrash"));
    ASSERT_TRUE(ok.Run(win));
    EXPECT_EQ(ok.result, 29999);
    EXPECT_EQ(ok.sink.data, "fine");
    EXPECT_NE(Pending().find(
                  "An ACCESS VIOLATION occurred in 'Check200' in Security Protocol Module 'Crash'."),
              std::string::npos)
        << Pending();
    // And the program still runs loads.
    ErrWin_FreePending();
    loadtest::Load after(Url("/toy"));
    ASSERT_TRUE(after.Run(win));
    EXPECT_EQ(after.sink.data, "<title>Toy</title>welcome");
}

TEST_F(SecMod, RepliesNoModuleSpeaksAndVerdictsThisCopyCannotServe)
{
    // The modules register other schemes, so a Basic challenge has nobody to answer it and the
    // refusal page is shown with a report.
    loadtest::Load basic(Url("/basic"));
    ASSERT_TRUE(basic.Run(win));
    EXPECT_EQ(basic.result, 29999);
    EXPECT_EQ(basic.sink.data, "<title>No</title>denied");
    EXPECT_NE(Pending().find("Authentication is required for this document.  The server did not "
                             "specify a supported authentication method."),
              std::string::npos);
    ErrWin_FreePending();

    loadtest::Load pay(Url("/pay"));
    ASSERT_TRUE(pay.Run(win));
    EXPECT_NE(Pending().find("Payment is required for this document.  The server did not specify "
                             "a supported payment method."),
              std::string::npos);
    ErrWin_FreePending();

    // Toy asks for the reply to be unwrapped. The program cannot do that, so it reports this and
    // passes the data on as it came.
    loadtest::Load wrapped(Url("/unwrap"));
    ASSERT_TRUE(wrapped.Run(win));
    EXPECT_EQ(wrapped.sink.data, "wrapped");
    EXPECT_NE(Pending().find("The security module 'Toy' has indicated that de-enveloping be "
                             "performed on this document.  However, message unwrapping is not "
                             "supported in this copy of Corvex.  Therefore, the document will be "
                             "displayed as received."),
              std::string::npos)
        << Pending();
    ErrWin_FreePending();

    // Enveloping is asked for before anything is sent. To send the request plain would go against
    // the module's verdict, so the load fails and the server's log has no line for it.
    loadtest::Load envelope(Url("/envelope"));
    ASSERT_TRUE(envelope.Run(win));
    EXPECT_EQ(envelope.result, -2);
    EXPECT_NE(Pending().find("The security module 'Envelope' has indicated that this request be "
                             "enveloped.  However, message enveloping is not supported in this "
                             "copy of Corvex.Therefore, the request has been aborted"),
              std::string::npos)
        << Pending();
    EXPECT_TRUE(Log("/envelope").empty());
}


// Called from the dialog's own timer while the dialog is still up, which is the one moment it can
// be captured. The whole desktop is passed, not the dialog's window.
void AskHook(HWND dialog)
{
    dlgtest::Shot(GetDesktopWindow(), "secmod-ask-dialog");
    (void)dialog;
}

TEST_F(SecMod, TheInteractivePhaseShowsTheModulesDialogWithEveryWindowDisabled)
{
    auto setHook = Toy<void (*)(void (*)(HWND))>("Toy_SetAskHook");
    auto frameEnabled = Toy<int (*)()>("Toy_AskFrameEnabled");
    auto dialogShown = Toy<int (*)()>("Toy_AskDialogShown");
    ASSERT_TRUE(setHook && frameEnabled && dialogShown);
    setHook(AskHook);
    // Opened through the program's own window code and not through loadtest::Load, so that there
    // is a frame whose enabled state can be watched.
    ASSERT_GE(Win_NewWindow(Url("/ask").c_str(), nullptr, 0, 0, 0, nullptr, 0, nullptr), 0);
    WindowRecord *w = g_WindowList;
    ASSERT_NE(w, nullptr);
    // The dialog closes itself on a timer, so this wait needs no user. Both conditions count: no
    // task left running and a finished document in the window.
    ASSERT_TRUE(PumpUntil([&] { return !Task_Any() && w->currentDoc && w->currentDoc->complete; },
                          30000));
    EXPECT_EQ(dialogShown(), 1);
    // The module noted this while its dialog was up. It starts at -1, so 0 also proves that the
    // dialog's check ran.
    EXPECT_EQ(frameEnabled(), 0);
    // Once the module gives the dialog context back, the frame must take input again.
    EXPECT_TRUE(IsWindowEnabled(w->frame));
    EXPECT_NE(loadtest::DocText(w->currentDoc).find("asked and welcome"), std::string::npos);
    EXPECT_EQ(Log("/ask"), (std::vector<std::string>{"/ask [-] 401", "/ask [Ask letmein] 200"}));
    // The library outlives this test, so the hook is taken out again.
    setHook(nullptr);
}

TEST_F(SecMod, AModulesMenuCommandOpensTheURLItGives)
{
    auto setURL = Toy<void (*)(const char *)>("Toy_SetMenuURL");
    ASSERT_TRUE(setURL);
    ASSERT_GE(Win_NewWindow(Url("/start.html").c_str(), nullptr, 0, 0, 0, nullptr, 0, nullptr), 0);
    WindowRecord *w = g_WindowList;
    ASSERT_NE(w, nullptr);
    // The start page must be finished first, or its load could be confused with the one the menu
    // command starts.
    ASSERT_TRUE(PumpUntil([&] { return !Task_Any() && w->currentDoc && w->currentDoc->complete; },
                          30000));
    std::string target = Url("/menu.html");
    setURL(target.c_str());
    // 32577 is Toy's command, the first id given out, because Toy is the first module that loads.
    SendMessageA(w->frame, WM_COMMAND, MAKEWPARAM(32577, 0), 0);
    // The start page is already complete, so waiting for completion alone could end at once. The
    // text tells the new page from the old one.
    ASSERT_TRUE(PumpUntil(
        [&] { return !Task_Any() && w->currentDoc && w->currentDoc->complete &&
                     loadtest::DocText(w->currentDoc).find("from the menu") != std::string::npos; },
        30000));
    EXPECT_TRUE(IsWindowEnabled(w->frame));
    // An empty text makes Toy leave the URL unset at its menu command, as it did before this test.
    setURL("");
}

} // namespace

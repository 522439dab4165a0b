// Viewers and protocol handlers registered over DDE, and the search
// hand-off, with the program's DDE service and partner programs inside this
// process.
#include <gtest/gtest.h>

#include <string>
#include <string.h>

#include "core/atom.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/proto.h"
#include "core/request.h"
#include "core/str.h"
#include "core/task.h"
#include "core/url.h"
#include "dde/dde.h"
#include "dde/dde_server.h"
#include "protocols/mime.h"
#include "ui/errwin.h"
#include "ui/winlist.h"
#include "ui/winrec.h"
#include "tests/dde/dde_partner.h"
#include "tests/ui/pump_util.h"

namespace {

// The answer of a verb handler as a number, or none.
bool Number(HDDEDATA answer, int32_t *value)
{
    if (!answer) return false;
    int32_t v = 0;
    DWORD got = DdeGetData(answer, (LPBYTE)&v, sizeof v, 0);
    // Released before the size test so that both outcomes free it; the caller must not use the
    // handle again.
    DdeFreeDataHandle(answer);
    if (got != sizeof v) return false;
    *value = v;
    return true;
}

std::string Pending()
{
    // Null becomes an empty string, so callers can search the text without a check.
    const char *text = ErrWin_PendingText();
    return text ? text : "";
}

bool Answers(HDDEDATA answer)
{
    // Uses up the handle and tells only whether there was one, for tests that do not need the
    // number.
    if (answer) DdeFreeDataHandle(answer);
    return answer != nullptr;
}

class Handoff : public ::testing::Test {
protected:
    void SetUp() override
    {
        // DDE comes last because registrations made over it change the MIME and protocol tables
        // filled here.
        Pref_SetDefaults();
        MIME_RegisterDefaults();
        Proto_RegisterAll();
        ASSERT_EQ(DDE_Init(), 1);
    }
    void TearDown() override
    {
        if (window) {
            // The record belongs to the fixture, which frees it below. Taking it out of the window
            // first keeps the close from reaching it.
            window->docRequest->url = nullptr;
            Plan_close(window);
        }
        UrlRec_Free(record);
        // Must run before Proto_FreeAll: shutting down takes registered schemes out of the
        // protocol table, which has to exist still.
        DDE_Shutdown();
        // Keeps a shortened wait from carrying over into the next test.
        Search_SetCompanionWait(0);
        Proto_FreeAll();
        Pref_Free();
    }
    // A browser window record (no frame) whose document load asks for url.
    WindowRecord *Window(const char *url)
    {
        // Meant for one call per test, since TearDown releases only the window and record stored
        // last.
        window = Win_New(WIN_KIND_BROWSER);
        if (window && url) {
            record = UrlRec_New(url);
            window->docRequest->url = record;
        }
        return window;
    }
    WindowRecord *window = nullptr;
    UrlRecord *record = nullptr;
};

Request *RequestFor(UrlRecord *url, const char *format)
{
    Request *request = Req_NewForFormat(Atom_Intern(format));
    // The request and the record are freed separately by the callers, the request first.
    request->url = url;
    return request;
}

TEST_F(Handoff, ProtocolRegistrationOverridesAndRestores)
{
    const ProtocolRecord *builtIn = Proto_FindScheme("http");
    ASSERT_NE(builtIn, nullptr);
    int32_t first = 0, second = 0;
    ASSERT_TRUE(Number(DDE_OnRegisterProtocol("\"HANDLER\",\"http\""), &first));
    // Numbers go up in steps of 65536. The two refused calls below use none up, so the next
    // success gets 2 * 65536.
    EXPECT_EQ(first, 65536);
    EXPECT_FALSE(Answers(DDE_OnRegisterProtocol("\"OTHER\",\"http\""))) << "scheme taken";
    EXPECT_FALSE(Answers(DDE_OnRegisterProtocol("\"HANDLER\",\"http\""))) << "same program";
    ASSERT_TRUE(Number(DDE_OnRegisterProtocol("\"HANDLER\",\"foo\""), &second));
    EXPECT_EQ(second, 131072);

    const ProtocolRecord *over = Proto_FindScheme("http");
    ASSERT_NE(over, builtIn);
    EXPECT_EQ(over->handler, DDE_ProtocolHandler);
    EXPECT_EQ(Proto_FindScheme("HTTP"), nullptr) << "schemes keep their case";

    // Documents go to the program; images, maps and downloads keep the
    // built-in record, and a scheme without one has nothing for them.
    struct Case {
        // want is compared by address, and null means that nothing takes the request. The qsr rows
        // need no registration over DDE in this test.
        const char *url, *format;
        const ProtocolRecord *want;
    } cases[] = {
        {"http://h/page", "www/present", over},
        {"http://h/pic.gif", "www/inline_image", builtIn},
        {"http://h/map", "www/map", builtIn},
        {"http://h/file", "www/unknown", builtIn},
        {"foo://x", "www/present", Proto_FindScheme("foo")},
        {"foo://x", "www/inline_image", nullptr},
        {"qsr:find", "www/present", Proto_FindScheme("qsr")},
        {"qsr:find", "www/inline_image", nullptr},
    };
    for (const Case &c : cases) {
        UrlRecord *url = UrlRec_New(c.url);
        Request *request = RequestFor(url, c.format);
        // Unlike Proto_FindScheme, which sees only the name, Proto_Find also weighs the format of
        // the request.
        EXPECT_EQ(Proto_Find(request, url), c.want) << c.url << " " << c.format;
        Req_Free(request);
        UrlRec_Free(url);
    }

    DDE_OnUnRegisterProtocol("\"OTHER\",\"http\"");
    EXPECT_EQ(Proto_FindScheme("http"), over) << "only its own program unregisters it";
    // Program names match without regard to case, although schemes do not.
    DDE_OnUnRegisterProtocol("\"handler\",\"http\"");
    EXPECT_EQ(Proto_FindScheme("http"), builtIn);
    ASSERT_TRUE(Number(DDE_OnRegisterProtocol("\"OTHER\",\"http\""), &first));
    EXPECT_EQ(first, 3 * 65536) << "free again for another program";
    // Shutting down takes the records out with their registrations.
    DDE_Shutdown();
    EXPECT_EQ(Proto_FindScheme("http"), builtIn);
    EXPECT_EQ(Proto_FindScheme("foo"), nullptr);
    // Started again so that TearDown has a running service to shut down.
    ASSERT_EQ(DDE_Init(), 1);
}

TEST_F(Handoff, HandlerForwardsTheEightFields)
{
    ddetest::Partner handler("CVXHANDLER");
    ASSERT_TRUE(handler.ok());
    // The registered name is the partner's own name; that is how the handler finds the program to
    // call.
    ASSERT_TRUE(Answers(DDE_OnRegisterProtocol("\"CVXHANDLER\",\"foo\"")));
    ASSERT_NE(Window(nullptr), nullptr);
    // The quote inside the URL has to arrive escaped.
    UrlRecord *url = UrlRec_New("foo://x/a\"b");
    Request *request = RequestFor(url, "www/present");
    // Only the first 7 bytes, "q=1&r=2", are post data. The XXX behind them shows whether the
    // length is respected.
    request->postData = "q=1&r=2XXX";
    request->postLength = 7;

    // Answers are set per verb: num: gives a number, and with the entry erased the partner gives
    // no answer.
    handler.answers["WWW_OpenURL"] = "num:41";
    EXPECT_EQ(DDE_ProtocolHandler(request, window), LOAD_OK);
    handler.answers.erase("WWW_OpenURL");
    request->postData = nullptr;
    request->postLength = 0;
    EXPECT_EQ(DDE_ProtocolHandler(request, window), 0) << "no answer: not taken";
    auto items = handler.Items("REQUEST", "WWW_OpenURL");
    // The unanswered call was sent too, so the log holds both, in order.
    ASSERT_EQ(items.size(), 2u);
    char want[256];
    snprintf(want, sizeof want,
             "\"foo://x/a\\\"b\",\"\",%d,0,\"q=1&r=2\",\"application/x-www-form-urlencoded\","
             "\"CORVEX\",\"CORVEX\"",
             (int)window->serial);
    EXPECT_EQ(items[0], want);
    // Without post data the content type is left empty along with the body.
    snprintf(want, sizeof want, "\"foo://x/a\\\"b\",\"\",%d,0,\"\",\"\",\"CORVEX\",\"CORVEX\"",
             (int)window->serial);
    EXPECT_EQ(items[1], want);

    DDE_OnUnRegisterProtocol("\"CVXHANDLER\",\"foo\"");
    // Differs from the 0 above: that was a program which did not answer, this is a scheme with no
    // registration at all.
    EXPECT_EQ(DDE_ProtocolHandler(request, window), LOAD_FAILED) << "scheme gone";
    Req_Free(request);
    UrlRec_Free(url);
}

TEST_F(Handoff, ViewerRegistrationMakesAndDropsAHiddenType)
{
    Atom type = Atom_Intern("x-test/viewed");
    // The type must be unknown beforehand, so that the record found later can only come from the
    // registration.
    ASSERT_EQ(MIME_FindByAtom(type), nullptr);
    // The flags are kept as given; nothing acts on them.
    int32_t answer = 0;
    ASSERT_TRUE(Number(DDE_OnRegisterViewer("\"VIEWA\",\"x-test/viewed\",8"), &answer));
    EXPECT_EQ(answer, 1);
    MimeType *m = MIME_FindByAtom(type);
    ASSERT_NE(m, nullptr);
    // A record made for a viewer is marked hidden and goes when the viewer does. The text/plain
    // record below is not marked and stays.
    EXPECT_EQ(m->hidden, 1);
    EXPECT_STREQ(m->viewerName, "VIEWA");
    EXPECT_EQ(m->viewerFlags, 8);
    EXPECT_STREQ(m->description, "x-test/viewed");
    // Types are matched without regard to case.
    EXPECT_EQ(DDE_IsRegisteredType("X-TEST/VIEWED"), 1);
    EXPECT_FALSE(Answers(DDE_OnRegisterViewer("\"VIEWB\",\"x-test/viewed\",0"))) << "taken";

    DDE_OnUnRegisterViewer("\"VIEWB\",\"x-test/viewed\"");
    EXPECT_EQ(MIME_FindByAtom(type), m) << "another program changes nothing";
    // The program name is matched without regard to case as well.
    DDE_OnUnRegisterViewer("\"viewa\",\"x-test/viewed\"");
    EXPECT_EQ(MIME_FindByAtom(type), nullptr);
    EXPECT_EQ(DDE_IsRegisteredType("x-test/viewed"), 0);

    // A type that was registered before keeps its record, not its viewer.
    ASSERT_TRUE(Number(DDE_OnRegisterViewer("\"VIEWA\",\"text/plain\",0"), &answer));
    m = MIME_FindByType("text/plain");
    EXPECT_EQ(m->hidden, 0);
    EXPECT_EQ(m->viewerFlags, 0);
    DDE_OnUnRegisterViewer("\"VIEWA\",\"text/plain\"");
    EXPECT_EQ(MIME_FindByType("text/plain"), m);
    // The record stays in the table, but the viewer's name is taken out of it.
    EXPECT_STREQ(m->viewerName, "");
}

TEST_F(Handoff, DeadViewerIsDroppedAndItsTypeStaysReadable)
{
    // Allocated on the heap so that deleting it can end the program in the middle of the test.
    ddetest::Partner *viewer = new ddetest::Partner("CVXSHORT");
    ASSERT_TRUE(viewer->ok());
    ASSERT_TRUE(Answers(DDE_OnRegisterViewer("\"CVXSHORT\",\"x-test/short\",0")));
    Atom type = Atom_Intern("x-test/short");
    MimeType *m = MIME_FindByAtom(type);
    EXPECT_EQ(DDE_CheckViewer(type), 1);
    EXPECT_EQ(DDE_IsServerAlive("cvxshort"), 1);
    delete viewer;
    EXPECT_EQ(DDE_IsServerAlive("CVXSHORT"), 0);
    // Once this check has failed, neither the type nor its registration can be found.
    EXPECT_EQ(DDE_CheckViewer(type), 0);
    EXPECT_EQ(MIME_FindByAtom(type), nullptr);
    EXPECT_EQ(DDE_FindViewerRegistration(type), nullptr);
    // A load that took the record before still reads it.
    EXPECT_EQ(m->hidden, 1);
    EXPECT_EQ(m->type, type);
    // Asking again, now with no registration left, gives 0 too and does no harm.
    EXPECT_EQ(DDE_CheckViewer(type), 0);
}

TEST_F(Handoff, ViewerCallsCarryURLTypeAndWindow)
{
    ddetest::Partner viewer("CVXVIEWER");
    ASSERT_TRUE(viewer.ok());
    // The fragment is part of the URL on purpose: viewers must receive it.
    ASSERT_NE(Window("http://h/doc.v#part"), nullptr);
    Atom type = Atom_Intern("x-test/v");
    EXPECT_EQ(DDE_ViewDocCache(window, type), 1) << "no viewer: nothing to write for";
    ASSERT_TRUE(Answers(DDE_OnRegisterViewer("\"CVXVIEWER\",\"x-test/v\",0")));
    // The window is named to the viewer by its serial number in decimal.
    char id[16];
    snprintf(id, sizeof id, "%d", (int)window->serial);

    viewer.answers["WWW_ViewDocCache"] = "num:1";
    // The viewer's number becomes the result: 1 here, 0 below.
    EXPECT_EQ(DDE_ViewDocCache(window, type), 1);
    EXPECT_EQ(window->openedBy, 1);
    viewer.answers["WWW_ViewDocCache"] = "num:0";
    EXPECT_EQ(DDE_ViewDocCache(window, type), 0);
    auto items = viewer.Items("REQUEST", "WWW_ViewDocCache");
    // Three calls but two requests, because the one made before the registration was not sent.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], std::string("\"http://h/doc.v#part\",") + id);

    struct Case {
        // One pair of quotes around the whole answer is removed. An answer of two quoted texts
        // also begins and ends with quotes, yet stays as it is. An empty path counts as no answer.
        const char *answer; // none: no answer
        int result;
        const char *name;
    } cases[] = {
        {"text:\"C:\\my files\\doc.v\"", 1, "C:\\my files\\doc.v"},
        {"text:C:\\plain\\doc.v", 1, "C:\\plain\\doc.v"},
        {"text:\"a\",\"b\"", 1, "\"a\",\"b\""},
        {"text:\"\"", 0, ""},
        {"text:", 0, ""},
        {nullptr, 0, ""},
    };
    for (const Case &c : cases) {
        if (c.answer) viewer.answers["WWW_QueryViewer"] = c.answer;
        else viewer.answers.erase("WWW_QueryViewer");
        // The old text shows that a failed query empties the buffer instead of leaving it alone.
        char name[261] = "left over";
        EXPECT_EQ(DDE_QueryViewer(window, type, name, sizeof name), c.result) << c.answer;
        EXPECT_STREQ(name, c.name) << c.answer;
    }
    items = viewer.Items("REQUEST", "WWW_QueryViewer");
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0], "\"http://h/doc.v#part\",\"x-test/v\"");

    DDE_ViewDocFile("C:\\t\\A1.tmp", "http://h/doc.v#part", "x-test/v", window->serial);
    DDE_ViewDocFile("C:\\t\\A2.tmp", "http://h/other", "x-test/unviewed", window->serial);
    // A poke goes out without waiting for the partner: it is taken in the
    // loop's next turns. The second call sends nothing at all.
    testpump::PumpUntil([&] { return !viewer.Items("POKE", "WWW_ViewDocFile").empty(); });
    items = viewer.Items("POKE", "WWW_ViewDocFile");
    ASSERT_EQ(items.size(), 1u) << "only the type's own viewer is told";
    EXPECT_EQ(items[0], std::string("\"C:\\t\\A1.tmp\",\"http://h/doc.v#part\",\"x-test/v\",") + id);
}

// The search hand-off, run as a task of a window.
class Search : public Handoff {
protected:
    void SetUp() override
    {
        // The base goes first, since making a window relies on what it sets up.
        Handoff::SetUp();
        ASSERT_NE(Window(nullptr), nullptr);
        url = UrlRec_New("qsr:find?what");
        request = RequestFor(url, "www/present");
    }
    void TearDown() override
    {
        // Tasks are stopped before anything is freed, because a load that is still waiting holds
        // the request.
        Task_KillWindowTasks(window);
        Req_Free(request);
        UrlRec_Free(url);
        // A null key deletes the whole section, so no command is left for the next test. This
        // comes before the base TearDown, which frees the preferences that give the path.
        WritePrivateProfileStringA("Search", nullptr, nullptr, Pref_IniPath());
        Handoff::TearDown();
    }
    void SetApplication(const char *command)
    {
        WritePrivateProfileStringA("Search", "Application", command, Pref_IniPath());
    }
    bool Start()
    {
        // On the heap because the task runs after Start has returned; nothing here frees it once
        // the task is started.
        LoadArgs *args = (LoadArgs *)Mem_Calloc(1, sizeof *args);
        args->request = request;
        args->result = &result;
        // Marks a load that has not finished. It is set before the task starts, so a result stored
        // early is not overwritten.
        result = 12345;
        return Task_Start(Search_Load, args, window) != nullptr;
    }
    // Runs the message loop until the marker is replaced; false means the time ran out first.
    bool Finished(DWORD ms) { return testpump::PumpUntil([this] { return result != 12345; }, ms); }
    UrlRecord *url = nullptr;
    Request *request = nullptr;
    int32_t result = 0;
};

TEST_F(Search, NoApplicationFailsAtOnce)
{
    SetApplication("");
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Finished(5000));
    EXPECT_EQ(result, LOAD_FAILED);
    // A command that cannot be started must fail like an empty one, without waiting for a
    // companion.
    SetApplication("Z:\\no\\such\\search.exe");
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Finished(5000));
    EXPECT_EQ(result, LOAD_FAILED);
}

TEST_F(Search, CompanionThatNeverRegistersEndsAtTheDeadline)
{
    // Starts without error and exits without registering, so only the deadline can end the load.
    SetApplication("cmd.exe /c exit");
    Search_SetCompanionWait(500);
    // Drops earlier messages, so the text checked below comes from this load.
    ErrWin_FreePending();
    DWORD start = GetTickCount();
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Finished(10000));
    EXPECT_EQ(result, LOAD_FAILED);
    // Allows 50 ms less than the wait, as GetTickCount moves in coarse steps. The unsigned
    // difference stays right even if the counter wraps in between.
    EXPECT_GE(GetTickCount() - start, 450u);
    EXPECT_NE(Pending().find("The search application 'Quillmark' did not start in time."),
              std::string::npos)
        << Pending();
    EXPECT_TRUE(request->flags & REQ_FLAG_SILENT) << "one message, not two";
}

TEST_F(Search, RegistrationWakesTheWaitAndTheCompanionIsReachedByName)
{
    ddetest::Partner other("CVXOTHER"); // answers anything, but is no companion
    // The companion is this partner inside the test process; the command started below only stands
    // for launching it.
    ddetest::Partner companion("Quillmark");
    ASSERT_TRUE(other.ok() && companion.ok());
    other.answers["WWW_OpenURL"] = "num:5";
    companion.answers["WWW_OpenURL"] = "num:0"; // its answer is not looked at
    SetApplication("cmd.exe /c exit");
    request->postData = "q=1";
    request->postLength = 3;
    int32_t serial = window->serial;
    ASSERT_TRUE(Start());
    // It waits without running: nothing steps the task until the companion
    // registers.
    testpump::PumpFor(600);
    EXPECT_EQ(result, 12345);
    // False shows that no task is ready to run, so the wait is not a polling loop.
    EXPECT_FALSE(Task_RunOnce());
    // This registration is what ends the wait. Its name is in capitals while the partner's is not,
    // so case must not matter.
    ASSERT_TRUE(Answers(DDE_OnRegisterAppClose("\"QUILLMARK\"")));
    ASSERT_TRUE(Finished(5000));
    EXPECT_EQ(result, LOAD_OK);
    // The window must still be the same one after the wait.
    EXPECT_EQ(window->serial, serial);
    // The call goes to the companion by name and is not offered to other programs that would
    // answer.
    EXPECT_TRUE(other.log.empty());
    auto items = companion.Items("REQUEST", "WWW_OpenURL");
    ASSERT_EQ(items.size(), 1u);
    char want[200];
    snprintf(want, sizeof want,
             "\"qsr:find?what\",\"\",%d,0,\"q=1\",\"application/x-www-form-urlencoded\","
             "\"CORVEX\",\"CORVEX\"",
             (int)serial);
    EXPECT_EQ(items[0], want);

    // Already registered: straight through, the application started again.
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Finished(5000));
    EXPECT_EQ(result, LOAD_OK);
    EXPECT_EQ(companion.Items("REQUEST", "WWW_OpenURL").size(), 2u);
}

TEST_F(Search, StoppedWaitEndsAsFailed)
{
    SetApplication("cmd.exe /c exit");
    ASSERT_TRUE(Start());
    // Gives the load time to reach its wait before it is stopped.
    testpump::PumpFor(300);
    Task_KillWindowTasks(window);
    // A stopped task must still store a result; otherwise the marker would stay and whoever waits
    // for the load would never hear of its end.
    ASSERT_TRUE(Finished(2000));
    EXPECT_EQ(result, LOAD_FAILED);
}

} // namespace

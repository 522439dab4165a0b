// The lower layers' side of the frontend table: what core/ asks of the user
// interface, and what it does alone when a slot is empty.
#include <gtest/gtest.h>

#include <windows.h>

#include <string.h>

#include <string>

#include "core/err.h"
#include "core/frontend.h"
#include "core/loadctx.h"
#include "core/progress.h"
#include "core/sock.h"
#include "resources/strings.h"

namespace {

std::string g_log;

void LogShow(LoadContext *) { g_log += "show "; }
void LogMeter(LoadContext *, int32_t percent) { g_log += "meter" + std::to_string(percent) + " "; }
void LogText(LoadContext *, int32_t shown) { g_log += shown ? "text " : "hide "; }
void LogCursor(LoadContext *) { g_log += "cursor "; }
void LogBegun(LoadContext *, const char *text) { g_log += std::string("begun:") + text + " "; }
void LogEnded(LoadContext *context) { g_log += std::string("ended:") + context->ddeProgressClient + " "; }
void LogError(LoadContext *, const char *text) { g_log += std::string("error:") + text + " "; }
int LogBusy(LoadContext *, int busy)
{
    g_log += "busy" + std::to_string(busy) + " ";
    return 1; // it was busy before
}
HWND__ *NoticeWindow(void) { return (HWND__ *)GetDesktopWindow(); }

class Frontend : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = g_Frontend;
        g_log.clear();
    }
    void TearDown() override
    {
        while (context_.progress) Progress_Pop(&context_);
        Frontend_Set(&saved_);
    }
    static FrontendTable Logging()
    {
        FrontendTable t = {};
        t.showError = LogError;
        t.notifyBusy = LogBusy;
        t.progressShow = LogShow;
        t.progressMeter = LogMeter;
        t.progressText = LogText;
        t.progressCursor = LogCursor;
        t.progressBegun = LogBegun;
        t.progressEnded = LogEnded;
        t.noticeWindow = NoticeWindow;
        return t;
    }
    FrontendTable saved_;
    LoadContext context_ = {};
};

// Without the user interface the stack keeps its frames, ranges and levels
// on a bare load context, and forgets a DDE client at its last pop.
TEST_F(Frontend, EmptyTableStackStillCounts)
{
    Frontend_Set(nullptr);
    strcpy(context_.ddeProgressClient, "CLIENT");
    Progress_Push(&context_, 2, "outer");
    Progress_SetRange(&context_, 0, 100, 10);
    Progress_SetPosition(&context_, 4);
    Progress_Push(&context_, 1, nullptr); // keeps the higher level and the text
    EXPECT_EQ(2, Progress_GetLevel(&context_));
    EXPECT_STREQ("outer", context_.progress->text);
    EXPECT_EQ(40, context_.progress->start); // fills on from where the outer frame stands
    Progress_SetLevel(&context_, PROGRESS_LEVEL_BLOCK, 2);
    EXPECT_EQ(PROGRESS_LEVEL_BLOCK, context_.progress->previous->level);
    EXPECT_EQ(2, context_.ddeProgressDepth);
    Progress_Pop(&context_);
    EXPECT_STREQ("CLIENT", context_.ddeProgressClient);
    Progress_Pop(&context_);
    EXPECT_EQ(nullptr, context_.progress);
    EXPECT_EQ(0, context_.ddeProgressDepth);
    EXPECT_STREQ("", context_.ddeProgressClient);
    EXPECT_EQ(nullptr, Sock_NoticeWindow());
    Err_Show(&context_, MSG_TEXT, "shown on the error stream", nullptr);
}

// Each change of the stack asks for its drawing once the stack is up to
// date, and the DDE client hears of the first push and the last pop only.
TEST_F(Frontend, StackAsksForItsDrawing)
{
    FrontendTable t = Logging();
    Frontend_Set(&t);
    strcpy(context_.ddeProgressClient, "CLIENT");
    struct Step {
        void (*run)(LoadContext *);
        const char *log;
    } steps[] = {
        {[](LoadContext *c) { Progress_Push(c, 1, "a"); }, "begun:a show "},
        {[](LoadContext *c) { Progress_SetRange(c, 10, 60, 5); }, "meter10 "},
        {[](LoadContext *c) { Progress_SetPosition(c, 2); }, "meter30 "},
        {[](LoadContext *c) { Progress_SetPosition(c, 1); }, ""}, // backwards draws nothing
        {[](LoadContext *c) { Progress_Push(c, -1, "b"); }, "show "},
        {[](LoadContext *c) { Progress_SetText(c, -1, "c"); }, "text "},
        {[](LoadContext *c) { Progress_SetText(c, PROGRESS_LEVEL_BLOCK, "d"); }, "text hide "},
        {[](LoadContext *c) { Progress_SetText(c, 1, "e"); }, "text cursor "},
        {[](LoadContext *c) { Progress_SetLevel(c, PROGRESS_LEVEL_BLOCK, 1); }, "hide cursor "},
        {[](LoadContext *c) { Progress_SetLevel(c, 1, 1); }, "text cursor "},
        {[](LoadContext *c) { Progress_Pop(c); }, "show "},
        {[](LoadContext *c) { Progress_Pop(c); }, "ended:CLIENT show "},
        {[](LoadContext *c) { Progress_Pop(c); }, ""}, // no frame: nothing to draw
    };
    for (const Step &s : steps) {
        g_log.clear();
        s.run(&context_);
        EXPECT_EQ(s.log, g_log) << &s - steps;
    }
    EXPECT_EQ(GetDesktopWindow(), Sock_NoticeWindow());
}

// A shown error goes to the slot with the window idle meanwhile, and the
// window's busy state is put back after it.
TEST_F(Frontend, ErrorShownWithWindowIdle)
{
    FrontendTable t = Logging();
    Frontend_Set(&t);
    Err_Show(&context_, MSG_TEXT, "x", "y");
    EXPECT_EQ("busy0 error:xy busy1 ", g_log);
    g_log.clear();
    Err_Show(nullptr, MSG_TEXT, "z", nullptr); // no window: nothing to make idle
    EXPECT_EQ("error:z ", g_log);
}

} // namespace

// The message loop, the modal pump, the random seed from mouse positions,
// Win_EnableAll and the modal callback step.
#include <gtest/gtest.h>

#include <windows.h>

#include "core/mem.h"
#include "core/modalsem.h"
#include "core/prefs.h"
#include "core/progress.h"
#include "core/task.h"
#include "program_util.h"
#include "pump_util.h"
#include "ssl/ssl.h"
#include "ui/app.h"
#include "ui/bhbar.h"
#include "ui/frame.h"
#include "ui/master.h"
#include "ui/winlist.h"
#include "ui/winrec.h"

using testpump::PumpUntil;

// The tests share one running program, so each must leave no windows and no messages to the next.
class Shell : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(progtest::StartWindowedProgram());
    }
    void TearDown() override
    {
        while (g_WindowList) Win_Close(g_WindowList);
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            // A leftover WM_QUIT is taken off the queue and dropped; left there, it would end the
            // next test's App_MessageLoop at once.
            if (m.message != WM_QUIT) DispatchMessageA(&m);
        }
    }
};

// ------------------------------------------------------------ the loop

static HWND g_counter;
static int g_handled;
static int g_steps;
// Slot i holds the number of messages handled before step i ran. The counting test ends at its
// third step, well within the 8 slots.
static int g_handledAtStep[8];

static LRESULT CALLBACK CounterProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    if (m == WM_USER + 1) {
        g_handled++;
        return 0;
    }
    return DefWindowProcA(w, m, wp, lp);
}

static HWND MakeCounter(void)
{
    // More than one test calls this. From the second call on the registration fails because the
    // class exists, which does no harm: CreateWindowA finds the class by its name.
    WNDCLASSA wc = {};
    wc.lpfnWndProc = CounterProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "ShellTestCounter";
    RegisterClassA(&wc);
    // A message-only window is not shown and gets no broadcasts, so the counter sees what the
    // tests post to it.
    return CreateWindowA("ShellTestCounter", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                         wc.hInstance, nullptr);
}

// Each step notes how many messages were handled before it ran; the first
// step posts two more, which must be handled before the second step.
static int32_t CountingStep(LoadContext *, int32_t state, void **)
{
    // An abort leaves the counters as they are, so they count real steps alone.
    if (state == TASK_ABORT) return TASK_DONE;
    g_handledAtStep[g_steps++] = g_handled;
    if (g_steps == 1) {
        PostMessageA(g_counter, WM_USER + 1, 0, 0);
        PostMessageA(g_counter, WM_USER + 1, 0, 0);
    }
    if (g_steps == 3) {
        // The code travels in WM_QUIT and comes back as the result of App_MessageLoop.
        PostQuitMessage(7);
        return TASK_DONE;
    }
    return state + 1;
}

TEST_F(Shell, LoopRunsAStepOnlyWhenNoMessageWaits)
{
    g_counter = MakeCounter();
    ASSERT_NE(nullptr, g_counter);
    g_handled = g_steps = 0;
    for (int i = 0; i < 5; i++) PostMessageA(g_counter, WM_USER + 1, 0, 0);
    ASSERT_NE(nullptr, Task_Start(CountingStep, nullptr, nullptr));
    EXPECT_EQ(7, App_MessageLoop());
    ASSERT_EQ(3, g_steps);
    // Five messages were waiting before the loop began, so the first step sees 5. It posts two, so
    // the second sees 7; that one posts nothing, and the third sees 7 again.
    EXPECT_EQ(5, g_handledAtStep[0]);
    EXPECT_EQ(7, g_handledAtStep[1]);
    EXPECT_EQ(7, g_handledAtStep[2]);
    DestroyWindow(g_counter);
}

// An id and not a pointer, because it is still used after the task has ended.
static uint32_t g_blockedTask;

static int32_t QuitStep(LoadContext *, int32_t state, void **)
{
    // Quits on a normal start alone; an abort ends the task without a WM_QUIT.
    if (state == TASK_START) PostQuitMessage(3);
    return TASK_DONE;
}

static void CALLBACK WakeTimer(HWND window, UINT, UINT_PTR id, DWORD)
{
    // Windows timers repeat, so killing this one first makes it fire once. It belongs to no
    // window, and the id passed in is the one the system chose.
    KillTimer(window, id);
    Task_Unblock(Task_FromId(g_blockedTask));
}

TEST_F(Shell, BlockedTasksSleepUntilAMessageWakesThem)
{
    Task *task = Task_Start(QuitStep, nullptr, nullptr);
    ASSERT_NE(nullptr, task);
    g_blockedTask = task->id;
    // Blocked before the loop has run any of its steps, so QuitStep can't post its quit until the
    // timer wakes it.
    Task_Block(task);
    // Nothing can run: the loop waits for the timer's message.
    ASSERT_NE(0u, SetTimer(nullptr, 0, 50, WakeTimer));
    // The timer's message runs WakeTimer, which unblocks the task; its step posts quit code 3, and
    // the loop returns it.
    EXPECT_EQ(3, App_MessageLoop());
    EXPECT_FALSE(Task_Exists(g_blockedTask));
}

// ------------------------------------------------------------ modal pump

static int32_t ForeverStep(LoadContext *, int32_t state, void **)
{
    if (state == TASK_ABORT) return TASK_DONE;
    g_steps++;
    if (g_steps == 3) PostMessageA(g_counter, WM_USER + 1, 0, 0);
    // Does not end by itself: apart from an abort it asks for another step each time, so the test
    // has to kill it.
    return 1;
}

TEST_F(Shell, ModalPumpStopsAtAWaitingMessageOrWhenNothingRuns)
{
    g_counter = MakeCounter();
    App_PumpWhileModal(nullptr); // no task: returns at once
    Task *task = Task_Start(ForeverStep, nullptr, nullptr);
    ASSERT_NE(nullptr, task);
    g_steps = 0;
    PostMessageA(g_counter, WM_USER + 1, 0, 0);
    App_PumpWhileModal(nullptr);
    EXPECT_EQ(0, g_steps); // the message came first
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    // The queue is empty now, so steps can run until one of them posts a message.
    App_PumpWhileModal(nullptr);
    EXPECT_EQ(3, g_steps); // until the third step posted one
    // Killed before the counter window goes, as a further step could still post to it.
    Task_KillDeferred(task);
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    DestroyWindow(g_counter);
}

// ------------------------------------------------------------ random seed

TEST(ShellSeed, TheFirstHundredDistinctPositionsFeedTheSeed)
{
    ASSERT_NE(nullptr, SSL_RandomBytes(1)); // the system state goes in first
    // The byte checks below are differences from this value, so seeding done earlier doesn't
    // matter to them.
    long before = SSL_RandomSeededBytes();
    MSG m = {};
    m.message = WM_MOUSEMOVE;
    m.lParam = MAKELPARAM(5, 5);
    App_FeedMouseSeed(&m);
    App_FeedMouseSeed(&m); // the same position again
    EXPECT_EQ(before + 4, SSL_RandomSeededBytes());
    m.message = WM_LBUTTONDOWN;
    m.lParam = MAKELPARAM(6, 6);
    App_FeedMouseSeed(&m); // not a move
    // A total and not a difference: the count has to be 0 when this test starts, so no earlier
    // test in the process may have fed positions.
    EXPECT_EQ(1, App_SeedCount());
    m.message = WM_MOUSEMOVE;
    for (int i = 0; i < 150; i++) {
        m.lParam = MAKELPARAM(10 + i, 20);
        App_FeedMouseSeed(&m);
    }
    // One position is in already, so 99 of these 150 are taken and the rest ignored. At 4 bytes
    // each, 100 positions make the 400 bytes below.
    EXPECT_EQ(100, App_SeedCount());
    EXPECT_EQ(before + 400, SSL_RandomSeededBytes());
}

// ------------------------------------------------------------ Win_EnableAll

static WindowRecord *OpenFrame(void)
{
    // On failure a half-made record is closed again and null returned. On success the window stays
    // in the list, where TearDown closes it.
    WindowRecord *window = Win_New(WIN_KIND_BROWSER);
    if (window && !Frame_Create(window)) {
        Win_Close(window);
        return nullptr;
    }
    return window;
}

TEST_F(Shell, EnableAllRefusesWhileTheSemaphoreIsHeld)
{
    WindowRecord *window = OpenFrame();
    ASSERT_NE(nullptr, window);
    ASSERT_TRUE(ModalSem_TryLock(&g_ModalSem)); // another modal state
    // The first argument enables or disables, the second asks for the semaphore as well. A refusal
    // must leave every window as it was.
    EXPECT_EQ(0, Win_EnableAll(0, 1));
    EXPECT_TRUE(IsWindowEnabled(window->frame));
    EXPECT_TRUE(IsWindowEnabled(g_App.master));
    // Without the semaphore flag it goes ahead.
    EXPECT_EQ(1, Win_EnableAll(0, 0));
    EXPECT_FALSE(IsWindowEnabled(window->frame));
    EXPECT_FALSE(IsWindowEnabled(g_App.master));
    EXPECT_EQ(1, Win_EnableAll(1, 0));
    EXPECT_TRUE(IsWindowEnabled(window->frame));
    ModalSem_Release(&g_ModalSem);

    // With the semaphore free, disabling takes it and enabling with the same flag gives it back,
    // so the two calls have to come as a pair.
    EXPECT_EQ(1, Win_EnableAll(0, 1));
    EXPECT_FALSE(IsWindowEnabled(window->frame));
    EXPECT_EQ(1, g_ModalSem.locked);
    EXPECT_EQ(1, Win_EnableAll(1, 1));
    EXPECT_TRUE(IsWindowEnabled(window->frame));
    EXPECT_EQ(0, g_ModalSem.locked);
}

// ------------------------------------------------------------ modal callbacks

struct Callback {
    ModalRequest request;
    WindowRecord *window;
};

static int g_calls;
// This and the values next to it are noted inside the callback, because the state they describe
// has been undone by the time the test can look.
static int g_framesDisabled;
static int g_semaphoreHeld;
static char g_statusDuring[128];

static void RecordCallback(void *argument)
{
    Callback *c = (Callback *)argument;
    g_calls++;
    g_framesDisabled = !IsWindowEnabled(c->window->frame);
    g_semaphoreHeld = g_ModalSem.locked;
    strcpy(g_statusDuring, BHBar_CurrentText(c->window));
}

static int32_t g_result;
static uint32_t g_callbackTask;

static bool CallbackTaskEnded(void)
{
    return !Task_Exists(g_callbackTask);
}

static Callback *StartCallback(WindowRecord *window)
{
    Callback *c = (Callback *)Mem_Calloc(1, sizeof *c);
    c->request.result = &g_result;
    c->request.callback = RecordCallback;
    // The request points back at the structure that holds it, which is how RecordCallback gets
    // from its argument to the window.
    c->request.argument = c;
    c->request.statusText = "Processing Server Response";
    c->window = window;
    g_result = 0;
    g_calls = 0;
    g_framesDisabled = g_semaphoreHeld = 0;
    g_statusDuring[0] = '\0';
    // Started for the window, so that Task_KillWindowTasks can find it. The id is kept because the
    // task may be gone when it is asked about.
    Task *task = Task_Start(ModalSem_RunStep, c, window);
    g_callbackTask = task ? task->id : 0;
    return c;
}

TEST_F(Shell, ModalCallbackRunsWithWindowsDisabledAndTheSemaphoreHeld)
{
    WindowRecord *window = OpenFrame();
    ASSERT_NE(nullptr, window);
    // The call waits while another modal state holds the semaphore.
    ASSERT_TRUE(ModalSem_TryLock(&g_ModalSem));
    StartCallback(window);
    // The task stays alive while it waits, so repeated steps must neither run the callback nor
    // take the semaphore.
    for (int i = 0; i < 5; i++) Task_RunOnce();
    EXPECT_STREQ("Waiting on Modal Dialog Semaphore", BHBar_CurrentText(window));
    EXPECT_EQ(0, g_calls);
    ModalSem_Release(&g_ModalSem);

    // Steps alone would not finish this: the callback runs from a posted message, so messages have
    // to be pumped as well.
    ASSERT_TRUE(PumpUntil(CallbackTaskEnded));
    EXPECT_EQ(1, g_result);
    EXPECT_EQ(1, g_calls);
    EXPECT_EQ(1, g_framesDisabled);
    EXPECT_EQ(1, g_semaphoreHeld);
    EXPECT_STREQ("Processing Server Response", g_statusDuring);
    EXPECT_EQ(0, g_ModalSem.locked);
    EXPECT_EQ(nullptr, window->progress);
    EXPECT_TRUE(IsWindowEnabled(window->frame));
}

TEST_F(Shell, ModalCallbackAbortedBeforeItRanGivesEverythingBack)
{
    WindowRecord *window = OpenFrame();
    ASSERT_NE(nullptr, window);
    StartCallback(window);
    // Run steps without handling messages: the request gets posted.
    for (int i = 0; i < 5 && !window->progress; i++) Task_RunOnce();
    // Further steps still handle no messages, so the callback can't have run, yet the semaphore is
    // already held. That is the state the abort has to undo.
    for (int i = 0; i < 5; i++) Task_RunOnce();
    ASSERT_EQ(1, g_ModalSem.locked);
    Task_KillWindowTasks(window);
    // Nothing is pumped in between: the kill itself must end the task, release the semaphore and
    // clear the progress.
    EXPECT_FALSE(Task_Exists(g_callbackTask));
    EXPECT_EQ(0, g_ModalSem.locked);
    EXPECT_EQ(nullptr, window->progress);
    // The posted message now finds nothing to run.
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    EXPECT_EQ(0, g_result);
    EXPECT_EQ(0, g_calls);
}

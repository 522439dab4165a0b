#include "core/task.h"

#include <stdint.h>
#include <string.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/mem.h"
#include "ui/errwin.h"
#include "ui/winrec.h"

namespace {

// Windows are only compared by address here.
char g_windowStore[3];
LoadContext *const WA = reinterpret_cast<LoadContext *>(&g_windowStore[0]);
LoadContext *const WB = reinterpret_cast<LoadContext *>(&g_windowStore[1]);

typedef std::pair<std::string, int32_t> Call;
typedef std::vector<Call> Calls;

Calls g_calls;

// A scripted step. Its parameter block says what each call returns and may
// push a child frame or run a hook; every call is recorded with its state.
struct Fake {
    char name[8];
    int32_t script[6]; // results of successive non-abort calls; then TASK_DONE
    int calls;
    int32_t pushOnState; // push child when called at this state
    Fake *child;
    void (*hook)(Fake *self, int32_t state);
    uint32_t target;     // for hooks: a task identifier to act on
};

int32_t Fake_Step(LoadContext *, int32_t state, void **params)
{
    Fake *f = (Fake *)*params;
    g_calls.push_back(Call(f->name, state));
    if (f->hook) f->hook(f, state);
    if (f->child && state == f->pushOnState) {
        Fake *child = f->child;
        f->child = nullptr;
        if (!Task_PushCall(Fake_Step, child)) Mem_Free(child);
    }
    if (state == TASK_ABORT) return TASK_DONE;
    int32_t r = f->calls < 6 ? f->script[f->calls] : TASK_DONE;
    f->calls++;
    return r ? r : TASK_DONE;
}

// script: results of the first calls; a 0 entry (or the end) means TASK_DONE.
Fake *NewFake(const char *name, std::initializer_list<int32_t> script)
{
    Fake *f = (Fake *)Mem_Calloc(1, sizeof(Fake));
    strncpy(f->name, name, sizeof f->name - 1);
    int i = 0;
    for (int32_t r : script) f->script[i++] = r;
    return f;
}

// A step that keeps running: returns its own state.
Fake *NewSpinner(const char *name)
{
    return NewFake(name, {5, 5, 5, 5, 5, 5});
}

Task *Start(Fake *f, LoadContext *win)
{
    Task *t = Task_Start(Fake_Step, f, win);
    EXPECT_NE(t, nullptr);
    return t;
}

int RunAll(int limit = 100)
{
    int n = 0;
    while (n < limit && Task_RunOnce()) n++;
    return n;
}

class TaskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Mem_FailAfter(-1);
        Mem_FailOnce(-1);
        Task_Init();
        g_calls.clear();
    }
    void TearDown() override
    {
        Mem_FailAfter(-1);
        Mem_FailOnce(-1);
        Task_KillWindowTasks(WA);
        Task_KillWindowTasks(WB);
        Task_KillWindowTasks(nullptr);
        EXPECT_FALSE(Task_Any());
    }
};

TEST_F(TaskTest, RoundRobinPassesOverBlockedTasksFromTheCursor)
{
    // Newest first: T1, T2, T3.
    Task *t3 = Start(NewSpinner("T3"), WA);
    Task *t2 = Start(NewSpinner("T2"), WA);
    Task *t1 = Start(NewSpinner("T1"), WB);

    struct Pass {
        void (*before)(Task *t2);
        const char *runs;
    } passes[] = {
        {nullptr, "T1"},                       // cursor now on T2
        {[](Task *t) { Task_Block(t); }, "T3"}, // blocked under the cursor
        {nullptr, "T1"},
        {nullptr, "T3"},
        {[](Task *t) { Task_BlockOnKey(t, 9); }, "T1"},
        {[](Task *t) { Task_UnblockOnKey(t, 9); }, "T2"},
        {nullptr, "T3"},
        {[](Task *t) { Task_BlockOnEvent(t); }, "T1"},
        {nullptr, "T3"},
        {[](Task *t) { Task_EventArrived(t); }, "T1"},
        {nullptr, "T2"},
    };
    for (size_t i = 0; i < sizeof passes / sizeof passes[0]; i++) {
        SCOPED_TRACE(i);
        if (passes[i].before) passes[i].before(t2);
        g_calls.clear();
        ASSERT_EQ(Task_RunOnce(), 1);
        ASSERT_EQ(g_calls.size(), 1u);
        EXPECT_EQ(g_calls[0].first, passes[i].runs);
    }
    (void)t1;
    (void)t3;
}

TEST_F(TaskTest, NothingRunsWhenEveryTaskIsBlocked)
{
    EXPECT_EQ(Task_RunOnce(), 0);

    Task *a = Start(NewSpinner("A"), WA);
    Task *b = Start(NewSpinner("B"), WA);
    Task *c = Start(NewSpinner("C"), nullptr);
    Task_Block(a);
    Task_BlockOnKey(b, 3);
    Task_BlockOnEvent(c);
    EXPECT_EQ(Task_RunOnce(), 0);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_TRUE(Task_Any());
}

// The step's task and window, seen from inside the step.
Task *g_seenTask;
LoadContext *g_seenWindow;
int g_nestedPass;
void RecordCurrent(Fake *, int32_t)
{
    g_seenTask = Task_Current();
    g_seenWindow = Task_Window(Task_Current());
    g_nestedPass = Task_RunOnce();
}

TEST_F(TaskTest, StepSeesItsTaskAndCannotRunANestedPass)
{
    Start(NewSpinner("other"), WA);
    Fake *f = NewFake("A", {TASK_DONE});
    f->hook = RecordCurrent;
    g_nestedPass = -1;
    Task *a = Start(f, WB);
    ASSERT_EQ(Task_RunOnce(), 1);
    EXPECT_EQ(g_seenTask, a);
    EXPECT_EQ(g_seenWindow, WB);
    EXPECT_EQ(g_nestedPass, 0);
    EXPECT_EQ(g_calls, (Calls{{"A", 0}}));
    EXPECT_EQ(Task_Current(), nullptr);
    EXPECT_EQ(Task_Window(nullptr), nullptr);
}

TEST_F(TaskTest, PushedFrameRunsBeforeTheCallerResumes)
{
    // B pushes P and waits at 5; P pushes C and returns `after`.
    struct Case {
        int32_t after;
        Calls calls;
    } cases[] = {
        // Tail call: C replaces P and returns straight to B.
        {TASK_DONE, {{"B", 0}, {"P", 0}, {"C", 0}, {"B", 5}}},
        // P resumes at its own state after C.
        {7, {{"B", 0}, {"P", 0}, {"C", 0}, {"P", 7}, {"B", 5}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.after);
        g_calls.clear();
        Fake *b = NewFake("B", {5, TASK_DONE});
        Fake *p = NewFake("P", {c.after, TASK_DONE});
        b->child = p;
        p->child = NewFake("C", {TASK_DONE});
        Task *t = Start(b, WA);
        uint32_t id = t->id;
        EXPECT_EQ(RunAll(), (int)c.calls.size());
        EXPECT_EQ(g_calls, c.calls);
        EXPECT_FALSE(Task_Exists(id)); // bottom frame finished: task ended
    }
}

// Hand-on: the parent gives its block to the child it pushes.
struct Shared {
    int value;
    void *seenByParent;
};

int32_t HandOn_Child(LoadContext *, int32_t state, void **params)
{
    Shared *s = (Shared *)*params;
    g_calls.push_back(Call("child", s->value));
    s->value++;
    return state == 0 ? 1 : TASK_DONE;
}

int32_t g_parentResult;
int32_t HandOn_Parent(LoadContext *, int32_t state, void **params)
{
    if (state == 0) {
        g_calls.push_back(Call("parent", 0));
        Task_PushCall(HandOn_Child, *params);
        *params = nullptr;
        return g_parentResult;
    }
    g_calls.push_back(Call(*params ? "parent has block" : "parent", state));
    return TASK_DONE;
}

TEST_F(TaskTest, BlockHandedOnBelongsToThePushedFrame)
{
    struct Case {
        int32_t parentResult;
        Calls calls;
    } cases[] = {
        // The parent's frame ends first; the child goes on using the block.
        {TASK_DONE, {{"parent", 0}, {"child", 10}, {"child", 11}}},
        // The parent resumes without the block once the child freed it.
        {1, {{"parent", 0}, {"child", 10}, {"child", 11}, {"parent", 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.parentResult);
        g_calls.clear();
        g_parentResult = c.parentResult;
        Shared *s = (Shared *)Mem_Calloc(1, sizeof(Shared));
        s->value = 10;
        ASSERT_NE(Task_Start(HandOn_Parent, s, WA), nullptr);
        EXPECT_EQ(RunAll(), (int)c.calls.size());
        EXPECT_EQ(g_calls, c.calls);
        EXPECT_FALSE(Task_Any());
    }
}

int32_t Replace_Step(LoadContext *, int32_t state, void **params)
{
    if (state == 0) {
        Mem_Free(*params);
        int *fresh = (int *)Mem_Calloc(1, sizeof(int));
        *fresh = 42;
        *params = fresh;
        return 1;
    }
    g_calls.push_back(Call("replaced", *(int *)*params));
    return TASK_DONE;
}

TEST_F(TaskTest, StepMayReplaceItsBlock)
{
    ASSERT_NE(Task_Start(Replace_Step, Mem_Calloc(1, 16), WA), nullptr);
    EXPECT_EQ(RunAll(), 2);
    EXPECT_EQ(g_calls, (Calls{{"replaced", 42}}));
}

// How the step of A asks for its own end.
enum KillWay { KILL_WINDOW, KILL_SELF, KILL_FROM_ABORT_CALL };
KillWay g_killWay;
uint32_t g_taskA, g_taskB;

void EndMeFromAbort(Fake *, int32_t state)
{
    if (state == TASK_ABORT) Task_KillDeferred(Task_FromId(g_taskA));
}

void KillDuringStep(Fake *self, int32_t state)
{
    if (state != 0) return;
    switch (g_killWay) {
    case KILL_WINDOW: Task_KillWindowTasks(WA); break;
    case KILL_SELF: Task_KillDeferred(Task_Current()); break;
    case KILL_FROM_ABORT_CALL: Task_KillDeferred(Task_FromId(g_taskB)); break;
    }
    int stillCurrent = Task_Current() && Task_Current()->id == g_taskA;
    g_calls.push_back(Call(std::string(self->name) + " still running", stillCurrent));
}

TEST_F(TaskTest, EndingTheRunningTaskWaitsForTheEndOfItsStep)
{
    struct Case {
        const char *what;
        KillWay way;
        int32_t result; // of the step that asks
        Calls calls;
    } cases[] = {
        // The step goes on; its frame is aborted when it returns.
        {"window", KILL_WINDOW, 4,
         {{"A", 0}, {"B", 0}, {"B", -1}, {"A still running", 1}, {"A", -1}}},
        // A finished frame gets no abort call.
        {"window, step finishes", KILL_WINDOW, TASK_DONE,
         {{"A", 0}, {"B", 0}, {"B", -1}, {"A still running", 1}}},
        {"itself", KILL_SELF, 4, {{"A", 0}, {"A still running", 1}, {"A", -1}}},
        // B's abort call runs inside A's step and asks for A's end.
        {"from another task's abort call", KILL_FROM_ABORT_CALL, 4,
         {{"A", 0}, {"B", 0}, {"B", -1}, {"A still running", 1}, {"A", -1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        g_calls.clear();
        g_killWay = c.way;
        Task *other = Start(NewSpinner("W"), WB);
        Fake *b = NewSpinner("B");
        b->hook = EndMeFromAbort;
        g_taskB = Start(b, WA)->id;
        Fake *a = NewFake("A", {c.result});
        a->hook = KillDuringStep;
        g_taskA = Start(a, WA)->id;

        ASSERT_EQ(Task_RunOnce(), 1); // A is newest: it runs first
        EXPECT_EQ(g_calls, c.calls);
        EXPECT_FALSE(Task_Exists(g_taskA));
        EXPECT_EQ(Task_Exists(g_taskB), c.way == KILL_SELF);
        EXPECT_TRUE(Task_Exists(other->id));
        EXPECT_EQ(Task_Current(), nullptr);
        Task_KillWindowTasks(WA);
        Task_KillWindowTasks(WB);
    }
}

// Kills while a window's tasks are being ended: X's abort call ends Y, whose
// abort call ends Z, and X's abort call then starts a new task on the same
// window and one on another window (likely landing on Y's and Z's freed
// memory). A walk that kept a pointer across an abort call would follow
// freed memory or miss the new task.
uint32_t g_y, g_z;
void EndNext(Fake *self, int32_t state)
{
    if (state != TASK_ABORT) return;
    Task_KillDeferred(Task_FromId(self->target));
    if (strcmp(self->name, "X") == 0) {
        Task_KillDeferred(Task_FromId(g_y)); // already ended: nothing
        Task_Start(Fake_Step, NewSpinner("N"), WA);
        Task_Start(Fake_Step, NewSpinner("M"), WB);
    }
    if (strcmp(self->name, "Z") == 0) {
        // X, Y and Z are all being ended: asking again passes over them.
        Task_KillWindowTasks(WA);
    }
}

TEST_F(TaskTest, EndingAWindowsTasksSurvivesAbortCallsThatStartAndEndTasks)
{
    Fake *z = NewSpinner("Z");
    Fake *y = NewSpinner("Y");
    Fake *x = NewSpinner("X");
    Task *tz = Start(z, WA);
    Task *tw = Start(NewSpinner("W"), WB);
    Task *ty = Start(y, WA);
    Start(x, WA); // list: X, Y, W, Z
    g_y = ty->id;
    g_z = tz->id;
    x->hook = EndNext;
    x->target = ty->id;
    y->hook = EndNext;
    y->target = tz->id;
    z->hook = EndNext;
    z->target = 0;

    Task_KillWindowTasks(WA);

    // Frames that never ran get their start call first.
    EXPECT_EQ(g_calls, (Calls{{"X", 0}, {"X", -1}, {"Y", 0}, {"Y", -1}, {"Z", 0}, {"Z", -1},
                              {"N", 0}, {"N", -1}}));
    EXPECT_FALSE(Task_WindowHasTasks(WA));
    EXPECT_FALSE(Task_Exists(g_y));
    EXPECT_FALSE(Task_Exists(g_z));
    EXPECT_TRUE(Task_Exists(tw->id));
    EXPECT_TRUE(Task_WindowHasTasks(WB)); // W and M
    g_calls.clear();
    EXPECT_EQ(RunAll(2), 2);
    EXPECT_EQ(g_calls, (Calls{{"M", 0}, {"W", 0}}));
}

TEST_F(TaskTest, EndingATaskUnwindsEveryFrame)
{
    struct Case {
        const char *what;
        int passes; // run before the task is ended
        Fake *(*make)();
        Calls calls;
    } cases[] = {
        {"never ran", 0, [] { return NewFake("A", {3}); }, {{"A", 0}, {"A", -1}}},
        {"start call finishes", 0, [] { return NewFake("A", {TASK_DONE}); }, {{"A", 0}}},
        {"start call pushes", 0,
         [] {
             Fake *a = NewFake("A", {3});
             a->child = NewFake("C", {4});
             return a;
         },
         {{"A", 0}, {"C", 0}, {"C", -1}, {"A", -1}}},
        {"start call tail-calls", 0,
         [] {
             Fake *a = NewFake("A", {TASK_DONE});
             a->child = NewFake("C", {4});
             return a;
         },
         {{"A", 0}, {"C", 0}, {"C", -1}}},
        {"pushed frame not yet run", 1,
         [] {
             Fake *a = NewFake("A", {3});
             a->child = NewFake("C", {4});
             return a;
         },
         {{"A", 0}, {"C", 0}, {"C", -1}, {"A", -1}}},
        {"both frames ran", 2,
         [] {
             Fake *a = NewFake("A", {3});
             a->child = NewFake("C", {4});
             return a;
         },
         {{"A", 0}, {"C", 0}, {"C", -1}, {"A", -1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        g_calls.clear();
        Task *t = Start(c.make(), WA);
        uint32_t id = t->id;
        for (int i = 0; i < c.passes; i++) ASSERT_EQ(Task_RunOnce(), 1);
        Task_KillDeferred(t);
        EXPECT_EQ(g_calls, c.calls);
        EXPECT_FALSE(Task_Exists(id));
        EXPECT_FALSE(Task_Any());
    }
}

// Abort calls run with the ended task as the current one, so they may push
// clean-up frames of their own.
void PushCleanupOnAbort(Fake *self, int32_t state)
{
    if (state == TASK_ABORT) {
        EXPECT_EQ(Task_Current()->id, self->target);
        Task_PushCall(Fake_Step, NewFake("cleanup", {TASK_DONE}));
        // Being ended already: asking again changes nothing.
        Task_KillDeferred(Task_Current());
    }
}

TEST_F(TaskTest, AbortCallMayPushACleanupFrame)
{
    Fake *a = NewFake("A", {3});
    a->hook = PushCleanupOnAbort;
    Task *t = Start(a, WA);
    a->target = t->id;
    ASSERT_EQ(Task_RunOnce(), 1);
    Task_KillWindowTasks(WA);
    EXPECT_EQ(g_calls, (Calls{{"A", 0}, {"A", -1}, {"cleanup", 0}}));
    EXPECT_FALSE(Task_Any());
    EXPECT_EQ(Task_Current(), nullptr);
}

TEST_F(TaskTest, KeyedWaits)
{
    Task *t = Start(NewSpinner("K"), WA);
    Task *other = Start(NewSpinner("O"), WB);

    Task_BlockOnKey(t, 7);
    EXPECT_EQ(Task_Unblock(t), 0);
    EXPECT_TRUE(t->blocked);
    Task_UnblockWindowTasks(WA);
    EXPECT_TRUE(t->blocked);
    EXPECT_EQ(Task_UnblockOnKey(t, 8), 0);
    EXPECT_EQ(Task_UnblockOnKey(t, 0), 0);
    EXPECT_TRUE(t->blocked);
    EXPECT_EQ(Task_UnblockOnKey(t, 7), 1);
    EXPECT_FALSE(t->blocked);
    EXPECT_EQ(t->waitKey, 0);

    // A plain block is not lifted by any key.
    Task_Block(t);
    EXPECT_EQ(Task_UnblockOnKey(t, 7), 0);
    EXPECT_EQ(Task_Unblock(t), 1);
    EXPECT_FALSE(t->blocked);

    // Blocking the window turns the key wait into a plain block.
    Task_BlockOnKey(t, 7);
    Task_BlockWindowTasks(WA);
    EXPECT_EQ(t->waitKey, 0);
    EXPECT_EQ(Task_UnblockOnKey(t, 7), 0);
    EXPECT_FALSE(other->blocked);
    Task_UnblockWindowTasks(WA);
    EXPECT_FALSE(t->blocked);
}

TEST_F(TaskTest, EventWaitOutlastsWindowWideUnblocks)
{
    Task *e = Start(NewSpinner("E"), WA);
    Task *p = Start(NewSpinner("P"), WA);
    Task_BlockOnEvent(e);
    Task_BlockWindowTasks(WA);

    EXPECT_EQ(Task_Unblock(e), 1); // lifts the block, not the event wait
    Task_UnblockWindowTasks(WA);
    EXPECT_EQ(RunAll(3), 3);
    EXPECT_EQ(g_calls, (Calls{{"P", 0}, {"P", 5}, {"P", 5}}));

    // The event arrives while the window is blocked: kept until the block
    // is lifted.
    Task_BlockWindowTasks(WA);
    EXPECT_EQ(Task_EventArrived(e), 1);
    EXPECT_EQ(Task_EventArrived(e), 0);
    EXPECT_EQ(Task_RunOnce(), 0);
    Task_UnblockWindowTasks(WA);
    g_calls.clear();
    EXPECT_EQ(RunAll(2), 2);
    EXPECT_EQ(g_calls, (Calls{{"E", 0}, {"P", 5}}));
    (void)p;
}

TEST_F(TaskTest, IdentifiersOutliveReusedAddresses)
{
    Task *first = Start(NewSpinner("A"), WA);
    uint32_t oldId = first->id;
    EXPECT_EQ(oldId, 1u);
    Task_KillWindowTasks(WA);
    EXPECT_FALSE(Task_Exists(oldId));

    // Start tasks until one lands on the freed address (the heap usually
    // hands it back at once).
    Task *same = nullptr;
    std::vector<uint32_t> ids;
    for (int i = 0; i < 64 && !same; i++) {
        Task *t = Start(NewSpinner("B"), WB);
        ids.push_back(t->id);
        if (t == first) same = t;
    }
    for (size_t i = 1; i < ids.size(); i++) EXPECT_GT(ids[i], ids[i - 1]);
    EXPECT_GT(ids[0], oldId);
    EXPECT_FALSE(Task_Exists(oldId));
    EXPECT_EQ(Task_FromId(oldId), nullptr);
    EXPECT_EQ(Task_FromId(0), nullptr);
    if (same) {
        EXPECT_TRUE(Task_Exists(same->id));
    }
    EXPECT_FALSE(Task_WindowHasTasks(WA));
    EXPECT_TRUE(Task_WindowHasTasks(WB));
}

TEST_F(TaskTest, StartFailureLeavesTheBlockWithTheCaller)
{
    for (int failAt = 0; failAt < 2; failAt++) { // the task, then its frame
        SCOPED_TRACE(failAt);
        Fake *f = NewFake("A", {TASK_DONE});
        Mem_FailOnce(failAt);
        EXPECT_EQ(Task_Start(Fake_Step, f, WA), nullptr);
        Mem_FailOnce(-1);
        EXPECT_FALSE(Task_Any());
        f->name[0] = 'B'; // still ours
        Mem_Free(f);
    }
    EXPECT_EQ(Task_Start(nullptr, nullptr, WA), nullptr);
    EXPECT_EQ(Task_PushCall(Fake_Step, nullptr), 0); // outside a step
}

// Pushes with the frame allocation failing and remembers what it got.
int g_pushResult;
int32_t FailingPush_Step(LoadContext *, int32_t state, void **)
{
    g_calls.push_back(Call("B", state));
    if (state == 0) {
        Fake *child = NewFake("C", {TASK_DONE});
        Mem_FailOnce(0);
        g_pushResult = Task_PushCall(Fake_Step, child);
        Mem_FailOnce(-1);
        if (!g_pushResult) Mem_Free(child); // the block stayed ours
        return 4;
    }
    return TASK_DONE;
}

TEST_F(TaskTest, PushFailureReportsAndCallsTheCallerAgain)
{
    ErrWin_FreePending();
    g_pushResult = -1;
    // A task without a window, so that the report goes to no window.
    ASSERT_NE(Task_Start(FailingPush_Step, nullptr, nullptr), nullptr);
    EXPECT_EQ(RunAll(), 2);
    EXPECT_EQ(g_pushResult, 0);
    EXPECT_EQ(g_calls, (Calls{{"B", 0}, {"B", 4}})); // C never ran
    const char *pending = ErrWin_PendingText();
    ASSERT_NE(pending, nullptr);
    EXPECT_NE(strstr(pending, "Insufficient memory for requested operation."), nullptr) << pending;
    ErrWin_FreePending();
}

} // namespace

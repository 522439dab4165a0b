#include "core/modalsem.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/mem.h"
#include "core/task.h"

namespace {

char g_windowStore[4];
LoadContext *Win(int i)
{
    return reinterpret_cast<LoadContext *>(&g_windowStore[i]);
}

std::vector<std::string> g_events;

// A task step that wants the semaphore: it pushes the wait step, records what
// it got, and when it got it does its modal work and gives it back at once.
struct Client {
    char name;
    int32_t result;
    ModalSem *sem;
};

int32_t Client_Step(LoadContext *, int32_t state, void **params)
{
    Client *c = (Client *)*params;
    switch (state) {
    case TASK_START: {
        c->result = -1;
        ModalSemWaitArgs *args = (ModalSemWaitArgs *)Mem_Calloc(1, sizeof *args);
        args->result = &c->result;
        args->sem = c->sem;
        if (!Task_PushCall(ModalSem_WaitStep, args)) Mem_Free(args);
        return 1;
    }
    case 1:
        g_events.push_back(std::string(1, c->name) + (c->result == 1 ? " got it" : " refused"));
        if (c->result == 1) ModalSem_Release(c->sem);
        return TASK_DONE;
    case TASK_ABORT:
        g_events.push_back(std::string(1, c->name) + " stopped");
        return TASK_DONE;
    default:
        return TASK_DONE;
    }
}

// Another task of a window: records every run.
int32_t Busy_Step(LoadContext *, int32_t state, void **params)
{
    g_events.push_back(std::string((const char *)*params) + " ran");
    return state == TASK_ABORT ? TASK_DONE : 1;
}

int RunAll(int limit = 100)
{
    int n = 0;
    while (n < limit && Task_RunOnce()) n++;
    return n;
}

int QueueLength(const ModalSem &sem)
{
    int n = 0;
    const ModalSemWaiter *last = nullptr;
    for (const ModalSemWaiter *w = sem.first; w; w = w->next) {
        last = w;
        n++;
    }
    EXPECT_EQ(sem.last, last);
    return n;
}

class ModalSemTest : public ::testing::Test {
protected:
    ModalSem sem;

    void SetUp() override
    {
        Mem_FailOnce(-1);
        Task_Init();
        ModalSem_Init(&sem);
        g_events.clear();
    }
    void TearDown() override
    {
        Mem_FailOnce(-1);
        for (int i = 0; i < 4; i++) Task_KillWindowTasks(Win(i));
        Task_KillWindowTasks(nullptr);
        EXPECT_FALSE(Task_Any());
        EXPECT_EQ(sem.first, nullptr);
    }

    uint32_t StartClient(char name, int window)
    {
        Client *c = (Client *)Mem_Calloc(1, sizeof(Client));
        c->name = name;
        c->sem = &sem;
        Task *t = Task_Start(Client_Step, c, Win(window));
        EXPECT_NE(t, nullptr);
        return t ? t->id : 0;
    }

    Task *StartBusy(const char *name, int window)
    {
        char *copy = (char *)Mem_Alloc(strlen(name) + 1);
        strcpy(copy, name);
        Task *t = Task_Start(Busy_Step, copy, Win(window));
        EXPECT_NE(t, nullptr);
        return t;
    }

    // Held by a dialog; clients A, B, C (windows 0, 1, 2) queue in order.
    void QueueThree()
    {
        ASSERT_EQ(ModalSem_TryLock(&sem), 1);
        for (int i = 0; i < 3; i++) {
            StartClient((char)('A' + i), i);
            RunAll(); // reaches the queue before the next one starts
        }
        ASSERT_EQ(QueueLength(sem), 3);
        ASSERT_EQ(Task_RunOnce(), 0);
        ASSERT_TRUE(g_events.empty());
    }
};

TEST_F(ModalSemTest, TryLockAndRelease)
{
    EXPECT_EQ(ModalSem_TryLock(nullptr), 0);
    ModalSem_Release(nullptr);
    ModalSem_Release(&sem); // not locked: nothing
    EXPECT_EQ(sem.locked, 0);

    EXPECT_EQ(ModalSem_TryLock(&sem), 1);
    EXPECT_EQ(ModalSem_TryLock(&sem), 0);
    EXPECT_EQ(QueueLength(sem), 0);
    ModalSem_Release(&sem);
    EXPECT_EQ(sem.locked, 0);
    EXPECT_EQ(ModalSem_TryLock(&sem), 1);
}

TEST_F(ModalSemTest, FreeSemaphoreIsTakenAtOnce)
{
    StartClient('A', 0);
    EXPECT_EQ(RunAll(), 3); // client, wait step, client
    EXPECT_EQ(g_events, (std::vector<std::string>{"A got it"}));
    EXPECT_EQ(sem.locked, 0); // the client gave it back
    EXPECT_EQ(QueueLength(sem), 0);
}

TEST_F(ModalSemTest, WaitingWindowsAreServedInOrder)
{
    QueueThree();
    EXPECT_EQ(ModalSem_TryLock(&sem), 0); // held: refused, nothing queued
    EXPECT_EQ(QueueLength(sem), 3);

    // The dialog closes: A gets it, gives it back, B follows, then C; the
    // last release frees it.
    ModalSem_Release(&sem);
    EXPECT_EQ(sem.locked, 1);
    EXPECT_EQ(QueueLength(sem), 2);
    RunAll();
    EXPECT_EQ(g_events, (std::vector<std::string>{"A got it", "B got it", "C got it"}));
    EXPECT_EQ(sem.locked, 0);
    EXPECT_EQ(QueueLength(sem), 0);
    EXPECT_EQ(sem.passedTo, 0u);
}

TEST_F(ModalSemTest, WaitBlocksTheWindowAndReleaseWakesItButNotEventWaits)
{
    ASSERT_EQ(ModalSem_TryLock(&sem), 1);
    Task *sock = StartBusy("sock", 0);
    Task *busy = StartBusy("busy", 0);
    Task *elsewhere = StartBusy("elsewhere", 1);
    Task_BlockOnEvent(sock); // waits for its socket notice

    StartClient('A', 0);
    for (int i = 0; i < 10 && !sem.first; i++) ASSERT_EQ(Task_RunOnce(), 1);
    ASSERT_EQ(QueueLength(sem), 1);
    EXPECT_TRUE(busy->blocked);
    EXPECT_TRUE(sock->blocked);
    EXPECT_FALSE(elsewhere->blocked);

    ModalSem_Release(&sem); // passed to window 0
    EXPECT_FALSE(busy->blocked);
    EXPECT_FALSE(sock->blocked);
    EXPECT_TRUE(sock->eventWait); // its own wait is not over
    g_events.clear();
    RunAll(8);
    EXPECT_EQ(std::count(g_events.begin(), g_events.end(), "sock ran"), 0);
    EXPECT_EQ(std::count(g_events.begin(), g_events.end(), "A got it"), 1);

    // Its notice arrives.
    Task_Block(busy);
    Task_Block(elsewhere);
    EXPECT_EQ(Task_EventArrived(sock), 1);
    g_events.clear();
    RunAll(1);
    EXPECT_EQ(g_events, (std::vector<std::string>{"sock ran"}));
}

TEST_F(ModalSemTest, StoppedWaiterLeavesTheQueue)
{
    for (int dies = 0; dies < 3; dies++) {
        SCOPED_TRACE(dies);
        g_events.clear();
        QueueThree();
        Task_KillWindowTasks(Win(dies));
        EXPECT_EQ(QueueLength(sem), 2);
        EXPECT_EQ(sem.locked, 1);

        ModalSem_Release(&sem);
        RunAll();
        std::vector<std::string> expected{std::string(1, (char)('A' + dies)) + " stopped"};
        for (int i = 0; i < 3; i++)
            if (i != dies) expected.push_back(std::string(1, (char)('A' + i)) + " got it");
        EXPECT_EQ(g_events, expected);
        EXPECT_EQ(sem.locked, 0);
        EXPECT_EQ(QueueLength(sem), 0);
    }
}

TEST_F(ModalSemTest, WindowStoppedBeforeItTookAPassedSemaphoreHandsItOn)
{
    QueueThree();
    ModalSem_Release(&sem); // passed to A, which has not run yet
    EXPECT_EQ(sem.locked, 1);
    Task_KillWindowTasks(Win(0));
    EXPECT_EQ(sem.locked, 1); // now B's
    EXPECT_EQ(QueueLength(sem), 1);

    // C stops too, while B still waits to take it.
    Task_KillWindowTasks(Win(2));
    EXPECT_EQ(QueueLength(sem), 0);
    RunAll();
    EXPECT_EQ(g_events, (std::vector<std::string>{"A stopped", "C stopped", "B got it"}));
    EXPECT_EQ(sem.locked, 0);

    // The last waiter stopped before taking it: it becomes free.
    g_events.clear();
    QueueThree();
    Task_KillWindowTasks(Win(0));
    Task_KillWindowTasks(Win(1));
    ModalSem_Release(&sem); // passed to C
    EXPECT_EQ(sem.locked, 1);
    Task_KillWindowTasks(Win(2));
    EXPECT_EQ(sem.locked, 0);
    EXPECT_EQ(sem.passedTo, 0u);
    EXPECT_EQ(ModalSem_TryLock(&sem), 1);
}

TEST_F(ModalSemTest, WaiterWokenBeforeItsTurnKeepsWaiting)
{
    QueueThree();
    Task_UnblockWindowTasks(Win(1)); // not by a release
    RunAll();
    EXPECT_TRUE(g_events.empty());
    EXPECT_EQ(QueueLength(sem), 3);

    ModalSem_Release(&sem);
    RunAll();
    EXPECT_EQ(g_events, (std::vector<std::string>{"A got it", "B got it", "C got it"}));
    EXPECT_EQ(sem.locked, 0);
}

TEST_F(ModalSemTest, WaiterThatCannotBeQueuedIsRefused)
{
    ASSERT_EQ(ModalSem_TryLock(&sem), 1);
    StartClient('A', 0);
    ASSERT_EQ(Task_RunOnce(), 1); // the client pushes the wait step
    Mem_FailOnce(0);
    ASSERT_EQ(Task_RunOnce(), 1); // the waiter cannot be allocated
    Mem_FailOnce(-1);
    RunAll();
    EXPECT_EQ(g_events, (std::vector<std::string>{"A refused"}));
    EXPECT_EQ(QueueLength(sem), 0);
    EXPECT_EQ(sem.locked, 1); // still the dialog's
}

TEST_F(ModalSemTest, StoppedBeforeTheWaitStepRanTakesNothing)
{
    StartClient('A', 0);
    ASSERT_EQ(Task_RunOnce(), 1); // the wait step is pushed, not run
    Task_KillWindowTasks(Win(0));
    EXPECT_EQ(g_events, (std::vector<std::string>{"A stopped"}));
    EXPECT_EQ(sem.locked, 0);
    EXPECT_EQ(QueueLength(sem), 0);
}

TEST_F(ModalSemTest, GlobalInstance)
{
    ModalSem_Init(&g_ModalSem);
    EXPECT_EQ(ModalSem_TryLock(&g_ModalSem), 1);
    EXPECT_EQ(ModalSem_TryLock(&g_ModalSem), 0);
    ModalSem_Release(&g_ModalSem);
    EXPECT_EQ(g_ModalSem.locked, 0);
}

} // namespace

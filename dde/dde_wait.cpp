// Tasks that wait for another program to come up sleep until it registers
// or a timer of their own fires; nothing is polled while they wait.
#include <string.h>

#include "core/mem.h"
#include "core/str.h"
#include "core/task.h"
#include "dde/dde.h"
#include "dde/dde_server.h"

struct DDEWaiter {
    uint32_t task;
    UINT_PTR timer;
    char service[DDE_NAME_SIZE];
    DDEWaiter *next;
};

static DDEWaiter *g_waiters;

// Unlinks and frees the waiter; its task id, or 0 when there is none.
static uint32_t DDE_DropWaiter(DDEWaiter **link)
{
    DDEWaiter *w = *link;
    *link = w->next;
    if (w->timer) KillTimer(nullptr, w->timer);
    uint32_t task = w->task;
    Mem_Free(w);
    return task;
}

static void DDE_Wake(uint32_t taskId)
{
    Task *task = Task_FromId(taskId);
    if (task) Task_EventArrived(task);
}

static void CALLBACK DDE_WaitTimer(HWND, UINT, UINT_PTR id, DWORD)
{
    for (DDEWaiter **link = &g_waiters; *link; link = &(*link)->next) {
        if ((*link)->timer != id) continue;
        DDE_Wake(DDE_DropWaiter(link));
        return;
    }
    KillTimer(nullptr, id); // a wait that already ended
}

int DDE_WaitForService(const char *service, uint32_t milliseconds)
{
    Task *task = Task_Current();
    if (!task || !service) return 0;
    DDE_EndWait();
    DDEWaiter *w = (DDEWaiter *)Mem_Calloc(1, sizeof *w);
    if (!w) return 0;
    w->task = task->id;
    Str_Copy(w->service, service, DDE_NAME_SIZE - 1);
    w->timer = SetTimer(nullptr, 0, milliseconds ? milliseconds : 1, DDE_WaitTimer);
    if (!w->timer) {
        Mem_Free(w);
        return 0;
    }
    w->next = g_waiters;
    g_waiters = w;
    Task_BlockOnEvent(task);
    return 1;
}

void DDE_EndWait(void)
{
    Task *task = Task_Current();
    if (!task) return;
    for (DDEWaiter **link = &g_waiters; *link;) {
        if ((*link)->task == task->id)
            DDE_DropWaiter(link);
        else
            link = &(*link)->next;
    }
}

void DDE_WakeService(const char *service)
{
    if (!service) return;
    // Waking runs nothing now: the woken steps run from the scheduler.
    for (DDEWaiter **link = &g_waiters; *link;) {
        if (Str_NCaseCmp((*link)->service, service, DDE_NAME_SIZE - 1) == 0)
            DDE_Wake(DDE_DropWaiter(link));
        else
            link = &(*link)->next;
    }
}

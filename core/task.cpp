#include "core/task.h"

#include "core/err.h"
#include "core/mem.h"
#include "resources/strings.h"

static Task *g_tasks;        // newest first
static Task *g_running;      // set while a step or an abort call runs
static Task *g_cursor;       // task to try first on the next pass
static uint32_t g_stepId;    // task whose step is executing, 0 = none
static uint32_t g_killMark;  // that task is to be ended when its step returns
static uint32_t g_nextId;

void Task_Init(void)
{
    g_tasks = nullptr;
    g_running = nullptr;
    g_cursor = nullptr;
    g_stepId = 0;
    g_killMark = 0;
    g_nextId = 1;
}

static uint32_t Task_NewId(void)
{
    if (g_nextId == 0) g_nextId = 1;  // wrapped: 0 means none
    return g_nextId++;
}

Task *Task_Start(TaskStateFn fn, void *params, LoadContext *win)
{
    if (!fn) return nullptr;
    Task *task = (Task *)Mem_Calloc(1, sizeof(Task));
    if (!task) return nullptr;
    TaskFrame *frame = (TaskFrame *)Mem_Calloc(1, sizeof(TaskFrame));
    if (!frame) {
        Mem_Free(task);
        return nullptr;
    }
    frame->fn = fn;
    frame->params = params;
    task->id = Task_NewId();
    task->window = win;
    task->top = frame;
    task->next = g_tasks;
    g_tasks = task;
    return task;
}

int Task_PushCall(TaskStateFn fn, void *params)
{
    if (!g_running || !fn) return 0;
    TaskFrame *frame = (TaskFrame *)Mem_Calloc(1, sizeof(TaskFrame));
    if (!frame) {
        Err_Report(nullptr, MSG_NO_MEMORY, nullptr, nullptr);
        return 0;
    }
    frame->fn = fn;
    frame->params = params;
    frame->caller = g_running->top;
    g_running->top = frame;
    return 1;
}

// Takes a finished frame out of the stack. Frames pushed above it during its
// last call take its caller as their own (a tail call).
static void Task_RemoveFrame(Task *task, TaskFrame *frame)
{
    if (task->top == frame) {
        task->top = frame->caller;
    } else {
        for (TaskFrame *f = task->top; f; f = f->caller) {
            if (f->caller == frame) {
                f->caller = frame->caller;
                break;
            }
        }
    }
    Mem_Free(frame->params);
    Mem_Free(frame);
}

static int Task_IsRunnable(const Task *task)
{
    return !task->blocked && !task->eventWait && !task->dying && task->top;
}

static Task *Task_Choose(void)
{
    for (Task *t = g_cursor; t; t = t->next)
        if (Task_IsRunnable(t)) return t;
    for (Task *t = g_tasks; t && t != g_cursor; t = t->next)
        if (Task_IsRunnable(t)) return t;
    return nullptr;
}

int Task_RunOnce(void)
{
    // A pass from inside a step or an abort call would replace the running
    // task under its caller.
    if (g_running) return 0;
    if (!g_cursor) g_cursor = g_tasks;
    if (!g_tasks) return 0;

    Task *task = Task_Choose();
    if (!task) return 0;

    g_running = task;
    g_stepId = task->id;
    TaskFrame *frame = task->top;
    int32_t state = frame->fn(task->window, frame->state, &frame->params);
    frame->state = state;
    if (state == TASK_DONE) Task_RemoveFrame(task, frame);

    // The task is still alive here: ending it was deferred.
    g_cursor = task->next;
    g_stepId = 0;
    int marked = g_killMark == task->id;
    g_killMark = 0;
    if (!task->top || marked) Task_Kill(task);
    g_running = nullptr;
    return 1;
}

Task *Task_Current(void)
{
    return g_running;
}

LoadContext *Task_Window(Task *task)
{
    return task ? task->window : nullptr;
}

static void Task_Unlink(Task *task)
{
    if (g_cursor == task) g_cursor = task->next;
    for (Task **p = &g_tasks; *p; p = &(*p)->next) {
        if (*p == task) {
            *p = task->next;
            break;
        }
    }
}

void Task_Kill(Task *task)
{
    if (!task || task->dying) return;
    if (task->id == g_stepId) {
        g_killMark = task->id;
        return;
    }
    task->dying = 1;
    Task *prev = g_running;
    g_running = task;
    while (TaskFrame *frame = task->top) {
        if (frame->state == TASK_START) {
            frame->state = frame->fn(task->window, TASK_START, &frame->params);
            // Frames pushed by the start call are unwound first.
            if (task->top != frame) continue;
        }
        if (frame->state != TASK_DONE)
            frame->fn(task->window, TASK_ABORT, &frame->params);
        Task_RemoveFrame(task, frame);
    }
    Task_Unlink(task);
    g_running = prev;
    Mem_Free(task);
}

void Task_KillDeferred(Task *task)
{
    Task_Kill(task);
}

void Task_KillWindowTasks(LoadContext *win)
{
    // Abort calls may start and end any task, so no pointer into the list
    // survives a kill: after each one the walk starts over from the head.
    // Tasks that cannot be ended now (the executing step's, ones already
    // being unwound) are passed over.
    for (;;) {
        Task *victim = nullptr;
        for (Task *t = g_tasks; t; t = t->next) {
            if (t->window != win || t->dying) continue;
            if (t->id == g_stepId) {
                g_killMark = t->id;
                continue;
            }
            victim = t;
            break;
        }
        if (!victim) return;
        Task_Kill(victim);
    }
}

void Task_Block(Task *task)
{
    if (!task) return;
    task->blocked = 1;
    task->waitKey = 0;
}

int Task_Unblock(Task *task)
{
    if (!task || task->waitKey) return 0;
    task->blocked = 0;
    return 1;
}

void Task_BlockOnKey(Task *task, int32_t key)
{
    if (!task) return;
    task->blocked = 1;
    task->waitKey = key;
}

int Task_UnblockOnKey(Task *task, int32_t key)
{
    if (!task || !task->blocked || key == 0 || task->waitKey != key) return 0;
    task->blocked = 0;
    task->waitKey = 0;
    return 1;
}

void Task_BlockWindowTasks(LoadContext *win)
{
    for (Task *t = g_tasks; t; t = t->next)
        if (t->window == win) Task_Block(t);
}

void Task_UnblockWindowTasks(LoadContext *win)
{
    for (Task *t = g_tasks; t; t = t->next)
        if (t->window == win) Task_Unblock(t);
}

void Task_BlockOnEvent(Task *task)
{
    if (task) task->eventWait = 1;
}

int Task_EventArrived(Task *task)
{
    if (!task || !task->eventWait) return 0;
    task->eventWait = 0;
    return 1;
}

Task *Task_FromId(uint32_t id)
{
    if (id == 0) return nullptr;
    for (Task *t = g_tasks; t; t = t->next)
        if (t->id == id) return t;
    return nullptr;
}

int Task_Exists(uint32_t id)
{
    return Task_FromId(id) != nullptr;
}

int Task_Any(void)
{
    return g_tasks != nullptr;
}

int Task_WindowHasTasks(LoadContext *win)
{
    for (Task *t = g_tasks; t; t = t->next)
        if (t->window == win) return 1;
    return 0;
}

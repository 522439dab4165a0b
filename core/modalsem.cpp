/*
 * Guards one resource with a lock flag and a linked queue of heap entries, one for each waiting
 * task. A wait step either locks at once or queues itself and blocks its window's tasks. A release
 * with waiters unlinks the head, notes its task in passedTo and leaves locked set, so no
 * ModalSem_TryLock can get in before the woken step runs. That step clears passedTo; an abort
 * undoes whichever stage it finds, queued or passed.
 */
#include "core/modalsem.h"

#include "core/mem.h"
#include "core/task.h"

ModalSem g_ModalSem;

enum { WAIT_QUEUED = 1 };

void ModalSem_Init(ModalSem *sem)
{
    if (!sem) return;
    sem->locked = 0;
    sem->first = nullptr;
    sem->last = nullptr;
    sem->passedTo = 0;
}

int ModalSem_TryLock(ModalSem *sem)
{
    if (!sem || sem->locked) return 0;
    sem->locked = 1;
    return 1;
}

void ModalSem_Release(ModalSem *sem)
{
    if (!sem || !sem->locked) return;
    while (ModalSemWaiter *w = sem->first) {
        sem->first = w->next;
        if (!sem->first) sem->last = nullptr;
        // Id and window are copied out because the entry is freed before they are used. With tasks
        // 7 (ended) and 9 (alive) queued, 7's entry is dropped, passedTo becomes 9 and locked
        // stays 1.
        uint32_t taskId = w->taskId;
        LoadContext *win = w->window;
        Mem_Free(w);
        // A wait that ended without taking its entry along is passed over.
        if (!Task_Exists(taskId)) continue;
        sem->passedTo = taskId;
        Task_UnblockWindowTasks(win);
        return;
    }
    sem->locked = 0;
    sem->passedTo = 0;
}

static int ModalSem_IsQueued(const ModalSem *sem, uint32_t taskId)
{
    for (const ModalSemWaiter *w = sem->first; w; w = w->next)
        if (w->taskId == taskId) return 1;
    return 0;
}

static void ModalSem_Dequeue(ModalSem *sem, uint32_t taskId)
{
    ModalSemWaiter *prev = nullptr;
    for (ModalSemWaiter *w = sem->first; w; prev = w, w = w->next) {
        if (w->taskId != taskId) continue;
        if (prev) prev->next = w->next;
        else sem->first = w->next;
        // When the tail goes, last moves back to the previous entry, or to null if the queue is
        // now empty. Otherwise the next wait would link its entry onto freed memory.
        if (sem->last == w) sem->last = prev;
        Mem_Free(w);
        return;
    }
}

int32_t ModalSem_WaitStep(LoadContext *win, int32_t state, void **params)
{
    ModalSemWaitArgs *args = (ModalSemWaitArgs *)*params;
    if (!args || !args->result) return TASK_DONE;
    Task *task = Task_Current();
    uint32_t taskId = task ? task->id : 0;
    ModalSem *sem = args->sem;

    switch (state) {
    case TASK_START: {
        // The start call that ending a task gives a step that never ran: a
        // dying task must not take the semaphore.
        if (task && task->dying) {
            *args->result = 0;
            return TASK_DONE;
        }
        if (ModalSem_TryLock(sem)) {
            *args->result = 1;
            return TASK_DONE;
        }
        // Without a semaphore ModalSem_TryLock gives 0 and no entry is made, so the wait ends here
        // with result 0.
        ModalSemWaiter *w = sem ? (ModalSemWaiter *)Mem_Calloc(1, sizeof *w) : nullptr;
        if (!w) {
            *args->result = 0;
            return TASK_DONE;
        }
        w->window = win;
        w->taskId = taskId;
        if (sem->last) sem->last->next = w;
        else sem->first = w;
        sem->last = w;
        Task_BlockWindowTasks(win);
        return WAIT_QUEUED;
    }
    case WAIT_QUEUED:
        // Woken while still in the queue (something else unblocked the
        // window): the semaphore is not ours yet.
        if (ModalSem_IsQueued(sem, taskId)) {
            Task_Block(task);
            return WAIT_QUEUED;
        }
        if (sem->passedTo == taskId) sem->passedTo = 0;
        *args->result = 1;
        return TASK_DONE;
    case TASK_ABORT:
        if (sem) {
            if (ModalSem_IsQueued(sem, taskId)) {
                ModalSem_Dequeue(sem, taskId);
            } else if (taskId && sem->passedTo == taskId) {
                // Passed to us, never taken: hand it on.
                sem->passedTo = 0;
                // The semaphore is still locked at this point; without this release the later
                // waiters would stay queued behind a task that is gone.
                ModalSem_Release(sem);
            }
        }
        *args->result = 0;
        return TASK_DONE;
    default:
        return TASK_DONE;
    }
}

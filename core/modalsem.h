// Modal-dialog semaphore: serialises the modal states of the user interface
// on the one thread. Dialogs take it with ModalSem_TryLock before they
// disable the windows and give it back with ModalSem_Release; a task step
// that needs user-interface code of its own waits for it with
// ModalSem_WaitStep. It is not a thread lock.
//
// Waiters form a FIFO. A release while windows wait passes the semaphore to
// the first one (it stays locked) and unblocks that window's tasks; tasks
// waiting for their own event stay asleep (see core/task.h).
//
// A waiter never outlives its wait: an aborted ModalSem_WaitStep takes its
// entry out of the queue, and when the semaphore had already been passed to
// it (its window stopped before the step saw it) the abort releases it on to
// the next waiter.
//
// The program's one semaphore is g_ModalSem.
#ifndef CORVEX_CORE_MODALSEM_H
#define CORVEX_CORE_MODALSEM_H

#include <stdint.h>

struct LoadContext;

struct ModalSemWaiter {
    LoadContext *window;
    ModalSemWaiter *next;
    uint32_t taskId;     // the task whose wait step queued it
};

struct ModalSem {
    int32_t locked;
    ModalSemWaiter *first;
    ModalSemWaiter *last;
    uint32_t passedTo;   // task handed the semaphore by a release and not yet
                         // woken to take it; 0 = none
};

extern ModalSem g_ModalSem;

// Parameter block of ModalSem_WaitStep (heap, Mem_Calloc; freed with its
// frame). *result becomes 1 when the semaphore was obtained, else 0.
struct ModalSemWaitArgs {
    int32_t *result;
    ModalSem *sem;
};

// Free, no waiters. Once at start-up.
void ModalSem_Init(ModalSem *sem);
// 1 when it was free and is now locked; 0 when held (or for none). Never
// waits and never queues.
int ModalSem_TryLock(ModalSem *sem);
// Passes the semaphore to the first waiter, or frees it when nobody waits;
// nothing when it is not locked.
void ModalSem_Release(ModalSem *sem);
// Task step that obtains the semaphore for the task's window, waiting in the
// queue with every task of the window blocked while it is held elsewhere.
int32_t ModalSem_WaitStep(LoadContext *win, int32_t state, void **params);

#endif

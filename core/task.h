// Cooperative task scheduler.
//
// Everything runs on the GUI thread. A task is a stack of frames; each frame
// is a resumable state function with its state and a parameter block that the
// frame owns. The message loop runs one step of one task (Task_RunOnce) when
// its queue is empty; a step must return quickly and never run a message
// loop of its own.
//
// A step is called with (window, state, &params) and returns its next state:
// TASK_START (0) is the first call, TASK_ABORT (-1) asks it to release what it
// holds (its result is ignored), TASK_DONE (32767) finishes the frame. A step
// starts a sub-step with Task_PushCall and returns the state it wants to resume
// at; pushing and returning TASK_DONE in the same call is a tail call (the
// pushed frame takes the finished frame's place). A step may replace *params,
// or set it to none to hand the block on to a frame it pushed.
//
// Parameter blocks are heap blocks from Mem_Alloc/Mem_Calloc; a frame frees
// its block with Mem_Free when it ends.
//
// Ending tasks: every frame still on an ended task's stack gets its abort call
// (a frame that never ran is given its start call first). The task whose step
// is executing is never freed under it: ending it is deferred to the end of
// its step. Abort calls may start and end other tasks.
//
// Waiting. A task is runnable when it is neither blocked nor waiting for an
// event; the two conditions are independent:
//  - The block (blocked flag plus wait key) is the shared, window-wide
//    condition. Task_Block / Task_Unblock hold and release it; a task blocked
//    on a key (Task_BlockOnKey) wakes only through Task_UnblockOnKey with that
//    key, until Task_BlockWindowTasks turns it into a plain block (clearing the
//    key) so that Task_UnblockWindowTasks and the modal-dialog semaphore's
//    release wake it.
//  - The event wait is the task's own: a step that waits for something only
//    it can receive (a socket notice, a finished host lookup, a time-out, a
//    dialog's answer) calls Task_BlockOnEvent on its task, and the receiver
//    calls Task_EventArrived. Nothing else clears it: window-wide blocks and
//    unblocks, Task_Unblock and the semaphore's release leave it alone, so a
//    woken window never runs such a step before its event came. An event that
//    arrives while the task is also blocked is kept; the task runs once the
//    block is lifted.
//
// Task pointers go stale when a task ends and the memory may be reused by a
// newer task. Code that keeps a task across steps (wait tables, dialogs)
// keeps its identifier and looks it up with Task_FromId / Task_Exists.
#ifndef CORVEX_CORE_TASK_H
#define CORVEX_CORE_TASK_H

#include <stdint.h>

struct LoadContext;

enum {
    TASK_ABORT = -1,
    TASK_START = 0,
    TASK_DONE = 32767
};

typedef int32_t (*TaskStateFn)(LoadContext *win, int32_t state, void **params);

struct TaskFrame {
    TaskFrame *caller;   // frame below; none for the bottom frame
    TaskStateFn fn;
    int32_t state;       // 0 before the first call
    void *params;        // owned by the frame
};

struct Task {
    uint32_t id;         // unique for the whole run, never 0
    LoadContext *window;
    TaskFrame *top;
    Task *next;          // list is newest first
    int32_t blocked;
    int32_t waitKey;     // 0 = none
    int32_t eventWait;   // waiting for its own event (Task_BlockOnEvent)
    int32_t dying;       // its frames are being unwound by Task_Kill
};

// Empties the task list and resets the scheduler; once at start-up.
void Task_Init(void);

// Starts a task with one frame (state 0) that owns params. On failure returns
// none and params stays with the caller.
Task *Task_Start(TaskStateFn fn, void *params, LoadContext *win);

// Pushes a frame on the running task; it runs before the caller's next call
// and owns params. Returns 1 when pushed. Returns 0 outside a step, or after
// reporting message 20055 when memory runs out; then nothing is pushed,
// params stays with the caller and the caller is called again at the state
// it returns.
int Task_PushCall(TaskStateFn fn, void *params);

// One scheduler pass: 1 when a step ran, 0 when no task could run (also when
// called from inside a step or an abort call).
int Task_RunOnce(void);

// The task whose step or abort calls are running; none outside.
Task *Task_Current(void);
LoadContext *Task_Window(Task *task);

// Ends every task of the window (none: every task without a window). The
// task whose step is executing is ended when its step returns.
void Task_KillWindowTasks(LoadContext *win);
// Ends the task now, or at the end of its step when its step is executing.
void Task_KillDeferred(Task *task);
// Internal form used by the scheduler; behaves as Task_KillDeferred.
void Task_Kill(Task *task);

void Task_Block(Task *task);
// 1 when the block is lifted; a task blocked on a key stays blocked and 0 is
// returned. An event wait is not touched.
int Task_Unblock(Task *task);
void Task_BlockOnKey(Task *task, int32_t key);
// 1 (and unblocked, key cleared) when the task is blocked on this non-zero
// key, else 0.
int Task_UnblockOnKey(Task *task, int32_t key);
void Task_BlockWindowTasks(LoadContext *win);
void Task_UnblockWindowTasks(LoadContext *win);

// Event wait; see the header comment.
void Task_BlockOnEvent(Task *task);
// 1 when the task was waiting for its event (the wait ends), else 0.
int Task_EventArrived(Task *task);

// The live task with that identifier, or none.
Task *Task_FromId(uint32_t id);
int Task_Exists(uint32_t id);
int Task_Any(void);
int Task_WindowHasTasks(LoadContext *win);

#endif

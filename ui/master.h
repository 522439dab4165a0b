// The hidden master window: it receives the socket library's notices
// (socket events and finished host lookups), owns the connect timers and the
// DDE registration waits, and runs the user-interface callbacks of tasks.
#ifndef CORVEX_UI_MASTER_H
#define CORVEX_UI_MASTER_H

#include <stdint.h>
#include <windows.h>

struct LoadContext;
struct WindowRecord;

// The socket notices (MASTER_MSG_SOCKET, MASTER_MSG_LOOKUP) and the connect
// timers' range are core/sock.h's: the master window is the socket layer's
// notice window.
enum {
    MASTER_MSG_MODAL_CALLBACK = WM_USER + 301 // run a task's user-interface callback
};

// Timer identifiers on the master window come from separate ranges, so that
// a socket value and a DDE transaction number can never name the same timer
// (a second SetTimer with a taken identifier would silently replace it): the
// connect timers' range is below this one.
enum {
    MASTER_TIMER_DDE_FIRST = 0x10000 // + the DDE transaction number
};

int Master_RegisterClass(void);
int Master_Create(void);
void Master_Destroy(void);
LRESULT CALLBACK Master_Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The master window, or none before it is created.
HWND Master_Window(void);

// The timer identifier for a DDE registration wait, and back (0 when the
// identifier is not one of those).
UINT_PTR Master_DdeTimerId(uint32_t transaction);
uint32_t Master_DdeTransaction(UINT_PTR timerId);

// The procedure's handling, one function per message.
LRESULT Master_OnSocketMessage(WPARAM wParam, LPARAM lParam);
LRESULT Master_OnLookupMessage(WPARAM wParam, LPARAM lParam);
LRESULT Master_OnTimer(HWND window, UINT_PTR timerId);

// The modal callback request, the parameter block of ModalSem_RunStep. The
// pusher makes it zeroed with its own data after these fields and points
// the callback argument into that data.
struct ModalRequest {
    WindowRecord *window;   // set by the step
    int32_t *result;        // 1 the callback ran, -1 the semaphore was not obtained
    int32_t semaphoreResult;
    void (*callback)(void *argument);
    void *argument;
    const char *statusText; // shown while the callback runs
};

// Task step that runs a request's callback as user-interface code of a
// task under the modal-dialog semaphore, through the master window.
int32_t ModalSem_RunStep(LoadContext *context, int32_t state, void **params);

// Enables or disables every top-level window of the program. Disabling with
// the semaphore flag takes the modal-dialog semaphore first: when it is held
// the system beeps and 0 is the result with nothing changed. Enabling with
// the flag releases it. Otherwise 1.
int Win_EnableAll(int enable, int semaphore);
// Message 1351 to the document window of every browser window.
void Win_BroadcastColorChange(void);

// The button-face brush.
int Brush_Init(void);
void Brush_Create(void);
void Brush_Delete(void);

#endif

// Picture push buttons: up, down and disabled faces, help text on the status
// bar while the pointer rests on one, a command to the frame on release.
#ifndef CORVEX_UI_PUSHBTN_H
#define CORVEX_UI_PUSHBTN_H

#include <stdint.h>
#include <windows.h>

struct WindowRecord;

#define PUSHBTN_CLASS_NAME "Corvex_PUSHBTN"

enum {
    PUSHBTN_MSG_ENABLE = WM_USER + 331,
    PUSHBTN_HELP_TIMER = 0xABC2,
    PUSHBTN_HELP_DELAY = 150,
};

// Kept in window word 0 of the button.
struct PushButton {
    HWND window;
    int32_t enabled;
    int32_t command; // also the child id
    HBITMAP up;
    HBITMAP down;
    HBITMAP disabled;
    int32_t faceWidth;
    int32_t faceHeight;
    WindowRecord *owner;
};

int PushBtn_RegisterClass(void);
// A disabled id of 0 takes the shared disabled face. None after message 146.
HWND PushBtn_Create(WindowRecord *owner, HWND parent, int32_t x, int32_t command, int32_t upId,
                    int32_t downId, int32_t disabledId, int32_t faceWidth, int32_t faceHeight);
void PushBtn_SetEnabled(HWND button, int enabled);
LRESULT CALLBACK PushBtn_WndProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam);

#endif

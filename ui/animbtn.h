// The animated button: sixteen pictures shown in turn while the window is
// busy, the first one while it is idle.
#ifndef CORVEX_UI_ANIMBTN_H
#define CORVEX_UI_ANIMBTN_H

#include <stdint.h>
#include <windows.h>

#define ANIMBTN_CLASS_NAME "Corvex_ANIMBTN"

enum {
    ANIMBTN_FRAMES = 16,
    ANIMBTN_SIZE = 32,
    ANIMBTN_TIMER = 1,
    ANIMBTN_TICK = 100
};

// Kept in window word 0 of the button.
struct AnimButton {
    HWND window;
    int32_t enabled;
    int32_t firstBitmap;
    int32_t frame; // 0..15
    HBITMAP frames[ANIMBTN_FRAMES];
    int32_t timer; // 1 while the animation runs
    int32_t built;
};

int AnimBtn_RegisterClass(void);
HWND AnimBtn_Create(HWND parent, int32_t x, int32_t firstBitmap);
// -> 1 when it already ran, else 0.
int AnimBtn_Start(HWND button);
// -> 1 when it ran, else 0; frame 0 is shown.
int AnimBtn_Stop(HWND button);
// The next paint builds the pictures again on the current face colour.
void AnimBtn_Reload(HWND button);
LRESULT CALLBACK AnimBtn_WndProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam);

#endif

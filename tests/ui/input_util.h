// Real input for the window tests: keys, buttons and pointer moves through
// SendInput, as a user's would arrive.
#ifndef CORVEX_TESTS_UI_INPUT_UTIL_H
#define CORVEX_TESTS_UI_INPUT_UTIL_H

#include <windows.h>

#include <stdlib.h>

namespace inputtest {

inline void SendKey(WORD vk, bool up)
{
    INPUT in = {};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    SendInput(1, &in, sizeof in);
}

inline void MouseButton(bool up)
{
    INPUT in = {};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = up ? MOUSEEVENTF_LEFTUP : MOUSEEVENTF_LEFTDOWN;
    SendInput(1, &in, sizeof in);
}

// Moves the pointer to a point of the window's client area -> that point on
// the screen. Under Wine the move goes out to X and comes back later: wait
// for PointerAt before pressing a button, or it lands where the pointer was.
inline POINT MouseTo(HWND window, int x, int y)
{
    POINT at = {x, y};
    ClientToScreen(window, &at);
    INPUT in = {};
    in.type = INPUT_MOUSE;
    int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
    in.mi.dx = (at.x * 65535 + cx / 2) / (cx - 1);
    in.mi.dy = (at.y * 65535 + cy / 2) / (cy - 1);
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &in, sizeof in);
    return at;
}

inline bool PointerAt(POINT screen)
{
    POINT now;
    return GetCursorPos(&now) && abs(now.x - screen.x) <= 1 && abs(now.y - screen.y) <= 1;
}

} // namespace inputtest

#endif

// Helpers of the dialog tests: a loop that offers messages to the current
// modeless dialog as the program's loop does, finding a dialog by its
// caption, acting inside a modal dialog's own loop, and pictures of windows
// for people to look at.
#ifndef CORVEX_TESTS_UI_DIALOG_UTIL_H
#define CORVEX_TESTS_UI_DIALOG_UTIL_H

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/task.h"
#include "ui/app.h"

#include "pump_util.h"

namespace dlgtest {

using testpump::PumpFor;
using testpump::PumpUntil;
using testpump::Turn;

inline std::string Text(HWND window)
{
    char text[4096] = "";
    if (window) GetWindowTextA(window, text, sizeof text);
    return text;
}

inline std::string ItemText(HWND dialog, int id)
{
    return Text(GetDlgItem(dialog, id));
}

struct CaptionSearch {
    const std::string *caption;
    HWND found;
};

inline BOOL CALLBACK CaptionSearchProc(HWND w, LPARAM p)
{
    CaptionSearch *s = (CaptionSearch *)p;
    if (IsWindowVisible(w) && Text(w) == *s->caption) {
        s->found = w;
        return FALSE;
    }
    return TRUE;
}

// A visible top-level window of this thread with the caption; none when
// there is no such window.
inline HWND FindByCaption(const std::string &caption)
{
    CaptionSearch search = {&caption, nullptr};
    EnumThreadWindows(GetCurrentThreadId(), CaptionSearchProc, (LPARAM)&search);
    return search.found;
}

inline HWND WaitForCaption(const std::string &caption, DWORD ms = 10000)
{
    HWND found = nullptr;
    PumpUntil([&] { return (found = FindByCaption(caption)) != nullptr; }, ms);
    return found;
}

// Runs action once a window with the caption is up, from a timer, so that it
// also runs inside a modal dialog's own loop. Gives up after ms. Several may
// wait at once.
class WhenUp {
public:
    WhenUp(const std::string &caption, std::function<void(HWND)> action, DWORD ms = 15000)
        : caption_(caption), action_(std::move(action)), deadline_(GetTickCount() + ms)
    {
        timer_ = SetTimer(nullptr, 0, 50, OnTimer);
        Waiting().push_back(this);
    }
    ~WhenUp()
    {
        Stop();
        auto &all = Waiting();
        for (size_t i = 0; i < all.size(); i++)
            if (all[i] == this) all.erase(all.begin() + (long)i);
    }
    bool ran() const { return ran_; }

private:
    static std::vector<WhenUp *> &Waiting()
    {
        static std::vector<WhenUp *> all;
        return all;
    }
    void Stop()
    {
        if (timer_) KillTimer(nullptr, timer_);
        timer_ = 0;
    }
    static void CALLBACK OnTimer(HWND, UINT, UINT_PTR id, DWORD)
    {
        for (WhenUp *self : Waiting()) {
            if (self->timer_ != id || self->ran_) continue;
            HWND w = FindByCaption(self->caption_);
            if (!w) {
                if ((LONG)(GetTickCount() - self->deadline_) > 0) self->Stop();
                return;
            }
            self->Stop();
            self->ran_ = true;
            self->action_(w);
            return;
        }
    }
    std::string caption_;
    std::function<void(HWND)> action_;
    DWORD deadline_;
    UINT_PTR timer_ = 0;
    bool ran_ = false;
};

// Real keys: each character of text typed as a user would.
inline void TypeText(const std::string &text)
{
    for (char c : text) {
        INPUT in[2] = {};
        for (int i = 0; i < 2; i++) {
            in[i].type = INPUT_KEYBOARD;
            in[i].ki.wScan = (WORD)(unsigned char)c;
            in[i].ki.dwFlags = KEYEVENTF_UNICODE | (i ? KEYEVENTF_KEYUP : 0);
        }
        SendInput(2, in, sizeof in[0]);
    }
}

inline void PressKey(WORD vk)
{
    INPUT in[2] = {};
    for (int i = 0; i < 2; i++) {
        in[i].type = INPUT_KEYBOARD;
        in[i].ki.wVk = vk;
        in[i].ki.dwFlags = i ? KEYEVENTF_KEYUP : 0;
    }
    SendInput(2, in, sizeof in[0]);
}

// A real click in the middle of a control, once the pointer is there.
inline void ClickControl(HWND control)
{
    RECT r;
    GetWindowRect(control, &r);
    POINT at = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
    INPUT move = {};
    move.type = INPUT_MOUSE;
    move.mi.dx = (at.x * 65535 + cx / 2) / (cx - 1);
    move.mi.dy = (at.y * 65535 + cy / 2) / (cy - 1);
    move.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &move, sizeof move);
    DWORD start = GetTickCount();
    POINT now = {-1, -1};
    while (GetTickCount() - start < 3000) {
        GetCursorPos(&now);
        if (abs(now.x - at.x) <= 1 && abs(now.y - at.y) <= 1) break;
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    INPUT click[2] = {};
    click[0].type = click[1].type = INPUT_MOUSE;
    click[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    click[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, click, sizeof click[0]);
}

// From another thread: the visible dialog of that caption once the item
// of that id is on it (its set-up has run), or null after ms.
inline HWND WaitForDialogItem(const std::string &caption, int id, DWORD ms = 10000)
{
    DWORD start = GetTickCount();
    for (;;) {
        HWND dialog = FindWindowA("#32770", caption.c_str());
        if (dialog && IsWindowVisible(dialog) && GetDlgItem(dialog, id)) return dialog;
        if (GetTickCount() - start >= ms) return nullptr;
        Sleep(20);
    }
}

// The name box of a common file dialog: explorer-style or old-style.
inline HWND FileDialogNameBox(HWND dialog)
{
    HWND field = GetDlgItem(dialog, 0x47c); // cmb13
    return field ? field : GetDlgItem(dialog, 0x480); // edt1
}

// From another thread: the file dialog of that caption once its name box
// and its type list are there, or null after ms.
inline HWND WaitForFileDialog(const std::string &caption, DWORD ms = 10000)
{
    DWORD start = GetTickCount();
    for (;;) {
        HWND dialog = FindWindowA("#32770", caption.c_str());
        if (dialog && IsWindowVisible(dialog) && FileDialogNameBox(dialog)) return dialog;
        if (GetTickCount() - start >= ms) return nullptr;
        Sleep(20);
    }
}

// From another thread: waits for the common file dialog of that caption
// until its name box is there, picks the filter (0-based, -1 leaves it),
// types the name and confirms. False when no such dialog came up.
inline bool AnswerFileDialog(std::string caption, std::string name, int filter)
{
    HWND dialog = WaitForFileDialog(caption);
    if (!dialog) return false;
    HWND types = GetDlgItem(dialog, 0x470); // cmb1
    if (types && filter >= 0) {
        SendMessageA(types, CB_SETCURSEL, filter, 0);
        // The dialog takes the choice when the list closes on it.
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(0x470, CBN_SELCHANGE), (LPARAM)types);
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(0x470, CBN_SELENDOK), (LPARAM)types);
    }
    SendMessageA(FileDialogNameBox(dialog), WM_SETTEXT, 0, (LPARAM)name.c_str());
    SendMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    return true;
}

// The same for the plain "Save As" caption.
inline void AnswerSaveAs(std::string name, int filter)
{
    AnswerFileDialog("Save As", std::move(name), filter);
}

struct PrinterMessageSearch {
    std::string text;
    HWND found = nullptr;
};

inline BOOL CALLBACK FindPrinterMessageText(HWND child, LPARAM p)
{
    PrinterMessageSearch *s = (PrinterMessageSearch *)p;
    char text[512] = "";
    GetWindowTextA(child, text, sizeof text);
    if (strstr(text, "printer")) s->text = text;
    return TRUE;
}

inline BOOL CALLBACK FindPrinterMessageBox(HWND top, LPARAM p)
{
    PrinterMessageSearch *s = (PrinterMessageSearch *)p;
    char name[32] = "";
    GetClassNameA(top, name, sizeof name);
    if (strcmp(name, "#32770") || !IsWindowVisible(top)) return TRUE;
    EnumChildWindows(top, FindPrinterMessageText, p);
    if (s->text.empty()) return TRUE;
    s->found = top;
    return FALSE;
}

// From another thread: the system's message about printers (a box of that
// thread whose text speaks of a printer), its text noted, whether the
// window was enabled meanwhile, and the box closed.
inline void AnswerPrinterMessage(DWORD thread, HWND window, std::string *text, bool *enabled)
{
    for (int i = 0; i < 500; i++) {
        PrinterMessageSearch s;
        EnumThreadWindows(thread, FindPrinterMessageBox, (LPARAM)&s);
        if (s.found) {
            *text = s.text;
            *enabled = IsWindowEnabled(window) != 0;
            PostMessageA(s.found, WM_COMMAND, IDOK, 0);
            return;
        }
        Sleep(20);
    }
}

// Types a path into a file dialog and confirms it.
inline void ChooseFile(HWND fileDialog, const std::string &path)
{
    SetWindowTextA(FileDialogNameBox(fileDialog), path.c_str());
    PostMessageA(fileDialog, WM_COMMAND, IDOK, 0);
}

// The window as the screen shows it now, saved as a BMP file in the folder
// that CORVEX_SHOT_DIR names (nothing without it). Pumps nothing, so any
// thread may call it.
inline void Grab(HWND window, const std::string &name)
{
    const char *folder = getenv("CORVEX_SHOT_DIR");
    if (!folder || !*folder || !window) return;
    RECT r;
    GetWindowRect(window, &r);
    int w = r.right - r.left, h = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    void *bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    GdiFlush();
    SelectObject(memory, old);
    DWORD stride = ((DWORD)w * 3 + 3) & ~3u, size = stride * (DWORD)h;
    BITMAPFILEHEADER fh = {};
    fh.bfType = 0x4D42;
    fh.bfOffBits = sizeof fh + sizeof bi.bmiHeader;
    fh.bfSize = fh.bfOffBits + size;
    std::string path = std::string(folder) + "\\" + name + ".bmp";
    FILE *f = fopen(path.c_str(), "wb");
    if (f) {
        fwrite(&fh, sizeof fh, 1, f);
        fwrite(&bi.bmiHeader, sizeof bi.bmiHeader, 1, f);
        fwrite(bits, 1, size, f);
        fclose(f);
    }
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

// The window redrawn and grabbed. For people to look at.
inline void Shot(HWND window, const std::string &name)
{
    const char *folder = getenv("CORVEX_SHOT_DIR");
    if (!folder || !*folder || !window) return;
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    PumpFor(300);
    Grab(window, name);
}

} // namespace dlgtest

#endif

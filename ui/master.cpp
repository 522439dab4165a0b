// The hidden master window: the socket library's notices, the DDE
// registration waits, the modal callbacks of tasks, the exit question, and
// the application's icon with a small system menu.
#include "ui/master.h"

#include <winsock2.h>
#include <stdio.h>
#include <string.h>

#include "core/err.h"
#include "core/mem.h"
#include "core/modalsem.h"
#include "core/prefs.h"
#include "core/progress.h"
#include "core/res.h"
#include "core/sock.h"
#include "core/task.h"
#include "media/dib.h"
#include "media/palette.h"
#include "media/sound.h"
#include "media/viewer.h"
#include "resources/cmdids.h"
#include "resources/strings.h"
#include "ui/about.h"
#include "ui/app.h"
#include "ui/frame.h"
#include "ui/hotlistwnd.h"
#include "ui/openlocal.h"
#include "ui/prompt.h"
#include "ui/tbar.h"
#include "ui/view.h"
#include "ui/winlist.h"
#include "ui/winrec.h"

// Creates the hidden window and handles its messages, passing them on to the socket waits, tasks,
// menus, palettes and colours. Master_Create registers the class and stores the window in
// g_App.master, which other code reaches through Master_Window. A task that needs a dialog goes
// through ModalSem_RunStep: it obtains the modal semaphore, posts its request here and stays
// blocked until Master_RunModalRequest has run the callback. Two request pointers, one for posted
// and one for running, let an abort withdraw the request at either stage. The button-face brush
// and the enabling of the program's windows are also kept here.
static ATOM g_class;
static char g_className[64];
// Made in Master_OnCreate and destroyed on WM_DESTROY; the Window popup stays empty until it is
// first opened.
static HMENU g_popups[4]; // File, Navigate, Window, Help
// 1 until the fixed Tile and Cascade entries have been added to the Window popup.
static int g_windowMenuFirst = 1;
// The owned brush; g_App.buttonFaceBrush is a copy of this handle and has to change along with it.
static HBRUSH g_brush;

static const char *Master_ClassName(void)
{
    if (!g_className[0]) snprintf(g_className, sizeof g_className, "%s_Hidden", APP_PRODUCT);
    return g_className;
}

static HINSTANCE Master_Instance(void)
{
    return g_App.instance ? g_App.instance : GetModuleHandleA(nullptr);
}

HWND Master_Window(void)
{
    return g_App.master;
}

UINT_PTR Master_DdeTimerId(uint32_t transaction)
{
    // Transaction 5 gets identifier 0x10005, which Master_DdeTransaction turns back into 5.
    return (UINT_PTR)MASTER_TIMER_DDE_FIRST + transaction;
}

uint32_t Master_DdeTransaction(UINT_PTR timerId)
{
    // The base itself also gives 0, so a wait needs a nonzero transaction. Without the test a
    // smaller identifier would wrap round to a huge number.
    if (timerId <= (UINT_PTR)MASTER_TIMER_DDE_FIRST) return 0;
    return (uint32_t)(timerId - MASTER_TIMER_DDE_FIRST);
}

int Master_RegisterClass(void)
{
    // The atom doubles as the "already registered" mark, so repeated calls do nothing.
    if (g_class) return 1;
    WNDCLASSA wc = {};
    wc.lpfnWndProc = Master_Proc;
    wc.hInstance = Master_Instance();
    wc.hIcon = LoadIconA(Master_Instance(), MAKEINTRESOURCEA(IDI_PROGRAM));
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = Master_ClassName();
    g_class = RegisterClassA(&wc);
    if (!g_class) Err_ReportWithLastError(nullptr, MSG_NO_CLASS, Master_ClassName(), nullptr);
    return g_class != 0;
}

int Master_Create(void)
{
    if (g_App.master) return 1;
    if (!Master_RegisterClass()) return 0;
    HWND master = CreateWindowA(Master_ClassName(), APP_TITLE, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                Master_Instance(), nullptr);
    if (!master) {
        Err_ReportWithLastError(nullptr, MSG_NO_DIALOG, Master_ClassName(), nullptr);
        return 0;
    }
    // Set only after CreateWindowA returns, so g_App.master is still null during WM_CREATE and
    // Master_OnCreate has to use the handle it is given.
    g_App.master = master;
    // Minimised; visible only as the application's icon when asked for.
    if (g_Prefs.showMasterWindow) ShowWindow(master, SW_SHOWMINNOACTIVE);
    return 1;
}

void Master_Destroy(void)
{
    if (!g_App.master) return;
    HWND master = g_App.master;
    // WM_DESTROY runs inside this call; it clears g_App.master itself and posts the quit message.
    DestroyWindow(master);
    g_App.master = nullptr;
}

LRESULT Master_OnSocketMessage(WPARAM wParam, LPARAM lParam)
{
    // wParam is the socket; lParam packs the event and the error code.
    return SockWait_OnSelectMessage((SOCKET)wParam, (uint32_t)lParam);
}

LRESULT Master_OnLookupMessage(WPARAM wParam, LPARAM lParam)
{
    // wParam is the handle of the lookup request that has finished.
    return SockWait_OnLookupMessage((HANDLE)wParam, (uint32_t)lParam);
}

LRESULT Master_OnTimer(HWND window, UINT_PTR timerId)
{
    // A Windows timer repeats until killed; this one marks a single timeout.
    KillTimer(window, timerId);
    uint32_t transaction = Master_DdeTransaction(timerId);
    if (!transaction) return 0;
    for (WindowRecord *w = g_WindowList; w; w = w->next) {
        if (w->ddePendingTransaction == transaction) {
            // The registration was not answered in time, so the waiting window's tasks are ended.
            // The walk stops here and does not use w again.
            Task_KillWindowTasks(w);
            break;
        }
    }
    return 0;
}

// Brush.

void Brush_Delete(void)
{
    if (g_brush) DeleteObject(g_brush);
    g_brush = nullptr;
    g_App.buttonFaceBrush = nullptr;
}

void Brush_Create(void)
{
    // Also called when the system colours change, so the previous brush has to go first. Code that
    // needs the brush should read it from g_App again and not keep the old handle.
    if (g_brush) DeleteObject(g_brush);
    g_brush = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    g_App.buttonFaceBrush = g_brush;
}

int Brush_Init(void)
{
    Brush_Create();
    // The hook frees the brush at exit.
    App_AddExitHook(Brush_Delete);
    return 1;
}

// Enabling and disabling every top-level window.

static char g_frameClass[] = FRAME_CLASS_NAME;

static BOOL CALLBACK Win_EnableProc(HWND top, LPARAM enable)
{
    char name[64];
    if (!GetClassNameA(top, name, sizeof name)) return TRUE;
    // Other top-level windows, such as message boxes, are left as they are; TRUE keeps the
    // enumeration going.
    if (strcmp(name, g_frameClass) == 0 || ImageViewer_IsViewerWindow(top) ||
        Sound_IsPlayerWindow(top))
        EnableWindow(top, enable ? TRUE : FALSE);
    return TRUE;
}

int Win_EnableAll(int enable, int semaphore)
{
    // The lock is tried only when disabling with the flag, and before any window is touched, so a
    // refusal leaves nothing to undo.
    if (!enable && semaphore && !ModalSem_TryLock(&g_ModalSem)) {
        MessageBeep(MB_ICONHAND);
        return 0;
    }
    // Covers the calling thread's windows only, so this has to run on the thread that owns them.
    EnumThreadWindows(GetCurrentThreadId(), Win_EnableProc, (LPARAM)enable);
    HotlistWnd_EnableAll(enable);
    if (g_App.master) EnableWindow(g_App.master, enable ? TRUE : FALSE);
    // Released last, when the windows are usable again. A call that took the semaphore needs one
    // matching call with the flag.
    if (enable && semaphore) ModalSem_Release(&g_ModalSem);
    return 1;
}

void Win_BroadcastColorChange(void)
{
    for (WindowRecord *w = g_WindowList; w; w = w->next)
        if (w->docWindow) SendMessageA(w->docWindow, ZDOC_MSG_COLORS_CHANGED, 0, 0);
}

// Modal callbacks. The request that was posted and not yet run; an abort
// clears it so that the master window never touches a freed request.
static ModalRequest *g_postedRequest;
// The request whose callback is running now; an abort clears it so that nothing reads the request
// after the callback returns.
static ModalRequest *g_runningRequest;

// Runs in three states: the start waits for the semaphore, state 1 posts the request to the master
// window, and state 2 cleans up after the callback. An early failure sets the result to -1 and
// ends the step.
int32_t ModalSem_RunStep(LoadContext *context, int32_t state, void **params)
{
    WindowRecord *window = Win_FromContext(context);
    ModalRequest *request = (ModalRequest *)*params;
    switch (state) {
    case TASK_START: {
        ModalSemWaitArgs *wait = (ModalSemWaitArgs *)Mem_Calloc(1, sizeof *wait);
        if (!wait) {
            if (request->result) *request->result = -1;
            return TASK_DONE;
        }
        // The wait writes its outcome into the request, where a nonzero value from then on means
        // that this request holds the semaphore.
        wait->result = &request->semaphoreResult;
        wait->sem = &g_ModalSem;
        Progress_Push(window, -1, Res_GetString(MSG_WAITING_SEMAPHORE));
        // If the push fails, the block is still owned here and the progress text just pushed must
        // come off again.
        if (!Task_PushCall(ModalSem_WaitStep, wait)) {
            Mem_Free(wait);
            Progress_Pop(window);
            if (request->result) *request->result = -1;
            return TASK_DONE;
        }
        return 1;
    }
    case 1:
        if (!request->semaphoreResult) {
            if (request->result) *request->result = -1;
            Progress_Pop(window);
            return TASK_DONE;
        }
        Progress_SetText(window, -1, request->statusText ? request->statusText : "");
        // Keeps the task from reaching state 2 before Master_RunModalRequest unblocks the window's
        // tasks.
        Task_BlockWindowTasks(window);
        request->window = window;
        // Must be set before the message arrives, because Master_RunModalRequest ignores a request
        // that is not recorded here.
        g_postedRequest = request;
        if (!g_App.master ||
            !PostMessageA(g_App.master, MASTER_MSG_MODAL_CALLBACK, 0, (LPARAM)request)) {
            // Nobody would run it: give everything back.
            g_postedRequest = nullptr;
            Task_UnblockWindowTasks(window);
            Progress_Pop(window);
            ModalSem_Release(&g_ModalSem);
            request->semaphoreResult = 0;
            if (request->result) *request->result = -1;
            return TASK_DONE;
        }
        return 2;
    case 2:
        Progress_Pop(window);
        ModalSem_Release(&g_ModalSem);
        // Marks the semaphore as given back, so that a later abort cannot release it a second
        // time.
        request->semaphoreResult = 0;
        if (request->result) *request->result = 1;
        return TASK_DONE;
    case TASK_ABORT:
        // Zero means the semaphore is not held, so there is nothing to release.
        if (request && request->semaphoreResult) {
            // Posted (or running) and not yet finished.
            if (g_postedRequest == request) g_postedRequest = nullptr;
            if (g_runningRequest == request) g_runningRequest = nullptr;
            Progress_Pop(window);
            ModalSem_Release(&g_ModalSem);
            request->semaphoreResult = 0;
        }
        return TASK_DONE;
    default:
        return TASK_DONE;
    }
}

static void Master_RunModalRequest(ModalRequest *request)
{
    // Only the address is compared, so a message left over from an aborted task never reads its
    // freed request.
    if (!request || request != g_postedRequest) return; // its task ended meanwhile
    g_postedRequest = nullptr;
    g_runningRequest = request;
    // Read before the callback, since the request may be gone afterwards.
    WindowRecord *window = request->window;
    int busy = TBar_NotifyBusy(window, 0);
    // No semaphore flag: the request already holds the semaphore, and trying to lock it again
    // would fail.
    Win_EnableAll(0, 0);
    if (request->callback) request->callback(request->argument);
    Win_EnableAll(1, 0);
    // After an abort, neither the request nor its window is touched again; the program's windows
    // have already been enabled.
    if (g_runningRequest != request) return; // aborted while the callback ran
    g_runningRequest = nullptr;
    if (busy) TBar_NotifyBusy(window, 1);
    // Lets the task go on to state 2, which releases the semaphore and reports success.
    Task_UnblockWindowTasks(window);
}

// Browser frames.

static HWND Master_TopFrame(void)
{
    // Finding the frame also brings it to the foreground, so callers use this both to get an owner
    // for a dialog and to show the browser.
    WindowRecord *window = Win_FindFirstBrowser();
    if (!window || !window->frame) return nullptr;
    SetForegroundWindow(window->frame);
    return window->frame;
}

// 1 when there are no tasks or the user agrees to stop them.
static LRESULT Master_MayEndSession(void)
{
    if (!Task_Any()) return 1;
    // The message box has no owner window to disable, so the program's windows are disabled by
    // hand while it is up.
    Win_EnableAll(0, 0);
    int answer = MessageBoxA(nullptr, Res_GetString(MSG_CONFIRM_EXIT), APP_TITLE,
                             MB_YESNO | MB_ICONQUESTION);
    Win_EnableAll(1, 0);
    return answer == IDYES;
}

static LRESULT Master_OnClose(HWND)
{
    // After a refusal WM_CLOSE goes no further, and the window stays.
    if (!Master_MayEndSession()) return 0;
    App_Exit();
    return 1;
}

static void Master_OnCreate(HWND master)
{
    // FALSE asks for this window's own copy of the system menu, so the changes affect no other
    // window.
    HMENU system = GetSystemMenu(master, FALSE);
    if (!system) return;
    DeleteMenu(system, SC_RESTORE, MF_BYCOMMAND);
    DeleteMenu(system, SC_SIZE, MF_BYCOMMAND);
    DeleteMenu(system, SC_MAXIMIZE, MF_BYCOMMAND);
    DeleteMenu(system, SC_MINIMIZE, MF_BYCOMMAND);
    AppendMenuA(system, MF_SEPARATOR, 0, nullptr);
    for (int i = 0; i < 4; i++) g_popups[i] = CreatePopupMenu();
    AppendMenuA(g_popups[0], MF_STRING, CMD_NEW_WINDOW, "&New Window\tCtrl+N");
    AppendMenuA(g_popups[0], MF_STRING, CMD_OPEN_URL, "Open &URL...\tCtrl+U");
    AppendMenuA(g_popups[0], MF_STRING, CMD_OPEN_LOCAL, "&Open Local...\tCtrl+O");
    AppendMenuA(g_popups[1], MF_STRING, CMD_HISTORY, "H&istory...\tCtrl+Y");
    AppendMenuA(g_popups[1], MF_STRING, CMD_HOTLIST, "&Hotlist...\tCtrl+H");
    AppendMenuA(g_popups[3], MF_STRING, CMD_HELP, "Corvex &Help Page\tF1");
    AppendMenuA(g_popups[3], MF_STRING, CMD_ABOUT, "&About Corvex...");
    static const char *const names[4] = {"&File", "&Navigate", "&Window", "&Help"};
    for (int i = 0; i < 4; i++)
        AppendMenuA(system, MF_POPUP | MF_STRING, (UINT_PTR)g_popups[i], names[i]);
    // A master window created again has a new, empty Window popup, which needs its fixed entries
    // once more.
    g_windowMenuFirst = 1;
}

static void Master_OnInitMenuPopup(HWND master, HMENU popup)
{
    if (popup != g_popups[2]) return;
    // Drops the window entries of the last opening before WinMenu_Fill adds the current ones;
    // identifiers that are not in the menu are simply not found. Tile, Cascade and the separator
    // stay.
    for (UINT id = CMD_MORE_WINDOWS; id <= CMD_WINDOW_LAST; id++)
        DeleteMenu(popup, id, MF_BYCOMMAND);
    if (g_windowMenuFirst) {
        g_windowMenuFirst = 0;
        AppendMenuA(popup, MF_STRING, CMD_TILE, "&Tile");
        AppendMenuA(popup, MF_STRING, CMD_CASCADE, "&Cascade");
        AppendMenuA(popup, MF_SEPARATOR, 0, nullptr);
    }
    WinMenu_Fill(master, popup, nullptr);
}

static LRESULT Master_OnSysCommand(HWND master, WPARAM wParam, LPARAM lParam)
{
    // Entries added to a system menu arrive as WM_SYSCOMMAND, not WM_COMMAND. Those that need a
    // browser frame do nothing when there is none.
    int command = (int)wParam;
    HWND frame;
    switch (command) {
    case CMD_NEW_WINDOW:
        Win_NewWindow(nullptr, nullptr, 0, 0, 0, nullptr, 0, nullptr);
        return 0;
    case CMD_OPEN_URL:
        if ((frame = Master_TopFrame()))
            Prompt_Show(frame, "Open URL", Res_GetString(MSG_ENTER_URL), g_TypedURL, g_TypedURL,
                        FRAME_TYPED_URL_SIZE, Cmd_OpenURLDone);
        return 0;
    case CMD_OPEN_LOCAL:
        if ((frame = Master_TopFrame())) OpenLocal_Show(frame);
        return 0;
    case CMD_HISTORY: HotlistWnd_Open(1); return 0;
    case CMD_HOTLIST: HotlistWnd_Open(0); return 0;
    case CMD_TILE: Win_Tile(); return 1;
    case CMD_CASCADE: Win_Cascade(); return 1;
    case CMD_HELP:
        if ((frame = Master_TopFrame())) App_ShowHelp(frame);
        return 0;
    case CMD_ABOUT:
        if ((frame = Master_TopFrame())) About_Show(frame);
        return 0;
    case CMD_MORE_WINDOWS:
        if ((frame = Master_TopFrame())) SelectWinDlg_Show(frame);
        return 0;
    default:
        // The window entries take up a range of identifiers, so they are tested here and not as
        // single cases.
        if (command >= CMD_WINDOW_FIRST && command <= CMD_WINDOW_LAST) {
            WinMenu_Activate(command, -1, nullptr);
            return 0;
        }
        // The remaining system commands, such as Move and Close, work only if the default
        // procedure gets them.
        return DefWindowProcA(master, WM_SYSCOMMAND, wParam, lParam);
    }
}

static BOOL CALLBACK Master_InvalidateProc(HWND top, LPARAM)
{
    if (ImageViewer_IsViewerWindow(top)) InvalidateRect(top, nullptr, TRUE);
    return TRUE;
}

static LRESULT Master_OnPalette(void)
{
    // Only 256-colour displays share a palette; at other depths there is nothing to redo.
    if (Palette_DisplayDepth() != 8) return 0;
    WindowRecord *newest = g_WindowList;
    if (newest && newest->docWindow) {
        HDC dc = GetDC(newest->docWindow);
        Palette_Select(dc);
        ReleaseDC(newest->docWindow, dc);
    }
    // Pixels drawn under the old palette may now show wrong colours, so the documents and image
    // viewers are repainted.
    for (WindowRecord *w = g_WindowList; w; w = w->next)
        if (w->docWindow) InvalidateRect(w->docWindow, nullptr, TRUE);
    EnumThreadWindows(GetCurrentThreadId(), Master_InvalidateProc, 0);
    return 1;
}

LRESULT CALLBACK Master_Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        Master_OnCreate(window);
        return 0;
    case WM_DESTROY:
        for (int i = 0; i < 4; i++) {
            if (g_popups[i]) DestroyMenu(g_popups[i]);
            g_popups[i] = nullptr;
        }
        // Clears the handle also when the window is destroyed by something other than
        // Master_Destroy.
        if (window == g_App.master) g_App.master = nullptr;
        PostQuitMessage(0);
        return 0;
    case WM_CLOSE:
        return Master_OnClose(window);
    case WM_QUERYENDSESSION:
        // Only asks; the session may still go on when another program refuses.
        return Master_MayEndSession();
    case WM_ENDSESSION:
        // wParam is nonzero only when the session really ends.
        if (wParam) App_Exit();
        return 0;
    case WM_QUERYOPEN:
        // Returning 0 keeps the icon from opening into a window; a browser frame comes forward
        // instead.
        Master_TopFrame();
        return 0;
    case WM_SYSCOMMAND:
        return Master_OnSysCommand(window, wParam, lParam);
    case WM_INITMENUPOPUP:
        Master_OnInitMenuPopup(window, (HMENU)wParam);
        return DefWindowProcA(window, message, wParam, lParam);
    case WM_TIMER:
        // Connect timers have their own procedure and never come here.
        return Master_OnTimer(window, (UINT_PTR)wParam);
    case WM_SYSCOLORCHANGE:
        // Renewed before the broadcast, so that windows reacting to it find the new brush in
        // g_App.
        Brush_Create();
        Win_BroadcastColorChange();
        if (Palette_DisplayDepth() == 8)
            Palette_UpdateColors();
        else
            DIB_RebuildPalettes();
        SoundPlayer_RefreshButtons();
        return 0;
    case WM_PALETTECHANGED:
        // A palette change made by this window itself needs no answer.
        if ((HWND)wParam == window) return 0;
        return Master_OnPalette();
    case WM_QUERYNEWPALETTE:
        return Master_OnPalette();
    // A modal dialog or menu owned by this window sends this when its message queue is empty.
    case WM_ENTERIDLE:
        App_PumpWhileModal(window);
        return 0;
    case MASTER_MSG_MODAL_CALLBACK:
        Master_RunModalRequest((ModalRequest *)lParam);
        return 0;
    case MASTER_MSG_SOCKET:
        return Master_OnSocketMessage(wParam, lParam);
    case MASTER_MSG_LOOKUP:
        return Master_OnLookupMessage(wParam, lParam);
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

// The button bar in the toolbar container of every frame. Its rows come
// from the settings record.
#include "ui/buttonbar.h"

#include "core/err.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "document/doc.h"
#include "resources/strings.h"
#include "ui/app.h"
#include "ui/frame.h"
#include "ui/progress.h"
#include "ui/pushbtn.h"
#include "ui/sesshist.h"
#include "ui/winrec.h"
#include "ui/zwc.h"

// Builds the bar as one child window of a frame's toolbar container, with one push button per
// settings row. ButtonBar_ComputeMetrics must have set the x of the rows and the bar height before
// ButtonBar_Create runs, since creation only reads them. ButtonBar_Create allocates the handle
// array, and the window procedure fills it in WM_CREATE and frees it in WM_DESTROY. Slot i of that
// array belongs to row i of the settings, so the rows must stay in step with the array while a bar
// exists. Frame messages later move the bar and refresh which buttons are enabled.
enum {
    // Accepted and ignored.
    BUTTONBAR_MSG_IGNORED_1 = WM_USER + 313,
    BUTTONBAR_MSG_IGNORED_2 = WM_USER + 314
};

void ButtonBar_ComputeMetrics(void)
{
    int32_t b = g_App.borderUnit;
    int32_t size = g_Prefs.toolbarButtonSize;
    ToolbarButton *rows = g_Prefs.toolbarButtons;
    // Each x builds on the one before it, so the rows go left to right. With a border unit of 1
    // and 24-pixel buttons, a first row with gapAfter 6 sits at 8 and the second at 8 + 24 + 6 =
    // 38.
    for (int32_t i = 0; rows && i < g_Prefs.toolbarButtonCount; i++)
        rows[i].x = i == 0 ? 8 * b : rows[i - 1].x + size + rows[i - 1].gapAfter * b;
    int32_t height = 8 * b + size;
    // Rounds up to an even height before the 2 extra pixels: size 25 with unit 1 gives 33, then
    // 34, then 36.
    if (height & 1) height++;
    g_App.buttonBarHeight = height + 2;
}

int ButtonBar_InitMetrics(void)
{
    ButtonBar_ComputeMetrics();
    return 1;
}

static int32_t ButtonBar_PlaceY(WindowRecord *window, int32_t height)
{
    // Puts about a third of the free height above the bar, less one pixel. A container 100 high
    // with a 34-high bar gives 66 / 3 - 1 = 21; a visible URL bar of 30 leaves 36 and gives 11.
    if (window->showURLBar)
        return (height - g_App.buttonBarHeight - g_App.urlBarHeight) / 3 - 1;
    return (height - g_App.buttonBarHeight) / 3 - 1;
}

int ButtonBar_Create(HWND toolbar)
{
    WindowRecord *window = Win_FromHwnd(toolbar);
    if (!window) return 0;
    int32_t count = g_Prefs.toolbarButtonCount;
    // At least one slot even with no rows, because ButtonBar_Layout takes a null array as failure.
    // The zeroed slots let the other loops skip buttons that were not made.
    HWND *buttons = (HWND *)Mem_Calloc(count > 0 ? (size_t)count : 1, sizeof *buttons);
    if (!buttons) return 0;
    // Must be set before CreateWindowA, which runs WM_CREATE, and so ButtonBar_Layout, before it
    // returns.
    window->buttons = buttons;
    RECT client;
    GetClientRect(toolbar, &client);
    HWND bar = CreateWindowA(ZWC_CLASS_NAME, "", WS_CHILD | WS_VISIBLE, client.left,
                             ButtonBar_PlaceY(window, client.bottom), client.right,
                             g_App.buttonBarHeight, toolbar, (HMENU)(INT_PTR)BUTTONBAR_CHILD_ID,
                             g_App.instance, (LPVOID)ButtonBar_WndProc);
    if (!bar) {
        Err_ReportWithLastError(window, MSG_NO_WINDOW, ZWC_CLASS_NAME, nullptr);
        // A bar that failed in WM_CREATE has freed the array on its way out.
        if (window->buttons == buttons) {
            window->buttons = nullptr;
            Mem_Free(buttons);
        }
        return 0;
    }
    window->buttonBar = bar;
    return 1;
}

// WM_CREATE: one push button per row.
static LRESULT ButtonBar_Layout(HWND bar)
{
    WindowRecord *window = Win_FromHwnd(GetParent(bar));
    if (!window || !window->buttons) return -1;
    int32_t size = g_Prefs.toolbarButtonSize;
    for (int32_t i = 0; i < g_Prefs.toolbarButtonCount; i++) {
        const ToolbarButton *row = &g_Prefs.toolbarButtons[i];
        HWND button = PushBtn_Create(window, bar, row->x, row->command, row->upBitmap,
                                     row->downBitmap, row->disabledBitmap, size, size);
        // A -1 from WM_CREATE makes Windows destroy the bar, so ButtonBar_OnDestroy cleans up a
        // half-filled array.
        if (!button) return -1;
        window->buttons[i] = button;
        if (row->command == CMD_STOP) Progress_SetStopButton(window, button);
    }
    return 0;
}

static void ButtonBar_OnDestroy(HWND bar)
{
    WindowRecord *window = Win_FromHwnd(GetParent(bar));
    if (!window) return;
    if (window->buttonBar == bar) window->buttonBar = nullptr;
    HWND *buttons = window->buttons;
    if (!buttons) return;
    // The Stop button goes with the bar; the progress stack must not keep it.
    for (int32_t i = 0; i < g_Prefs.toolbarButtonCount; i++)
        if (buttons[i] && buttons[i] == window->stopButton) Progress_SetStopButton(window, nullptr);
    window->buttons = nullptr;
    Mem_Free(buttons);
}

// The level comes from Progress_GetLevel. At level 2 Back, Home and Reload can still be enabled,
// while Print, Find and Load Images are off; Stop ignores the level and looks only at
// window->progress. Commands not listed stay enabled.
static int ButtonBar_IsEnabled(WindowRecord *window, int32_t command, int32_t level)
{
    FormattedDoc *doc = window->currentDoc;
    switch (command) {
    case CMD_SAVE_AS:
    case CMD_PRINT:
    case CMD_FIND:
    case CMD_FIND_FIRST_HIGHLIGHT:
    case CMD_FIND_NEXT_HIGHLIGHT:
    case CMD_FIND_PREV_HIGHLIGHT:
        return doc && level <= 1;
    case CMD_FIND_AGAIN:
        return doc && level <= 1 && window->findText[0];
    case CMD_BACK:
        return SessHist_CanGoBack(window) && level < 3;
    case CMD_HOME:
    case CMD_ADD_TO_HOTLIST:
        return doc && level < 3;
    case CMD_LOAD_IMAGES:
        return doc && doc->missingImages && level < 2;
    case CMD_RELOAD:
        return doc && !(doc->flags & DOC_VIEW_SOURCE) && level < 3;
    case CMD_STOP:
        return window->progress != nullptr;
    default:
        return 1;
    }
}

void ButtonBar_UpdateEnabled(WindowRecord *window)
{
    if (!window || !window->buttons) return;
    int32_t level = Progress_GetLevel(window);
    for (int32_t i = 0; i < g_Prefs.toolbarButtonCount; i++) {
        HWND button = window->buttons[i];
        if (!button) continue;
        int32_t command = g_Prefs.toolbarButtons[i].command;
        PushBtn_SetEnabled(button, ButtonBar_IsEnabled(window, command, level) ? 1 : 0);
    }
}

static void ButtonBar_OnPaint(HWND bar)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(bar, &ps);
    RECT client;
    GetClientRect(bar, &client);
    RECT line = {0, client.bottom - 1, client.right, client.bottom};
    FillRect(dc, &line, (HBRUSH)GetStockObject(BLACK_BRUSH));
    EndPaint(bar, &ps);
}

LRESULT CALLBACK ButtonBar_WndProc(HWND bar, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        return ButtonBar_Layout(bar);
    case WM_DESTROY:
        ButtonBar_OnDestroy(bar);
        return 0;
    case WM_PAINT:
        ButtonBar_OnPaint(bar);
        return 0;
    case WM_CTLCOLORBTN:
        SetBkColor((HDC)wParam, GetSysColor(COLOR_BTNFACE));
        return (LRESULT)(g_App.buttonFaceBrush ? g_App.buttonFaceBrush
                                               : GetSysColorBrush(COLOR_BTNFACE));
    case FRAME_MSG_LAYOUT: {
        WindowRecord *window = (WindowRecord *)lParam;
        if (!window) return 0;
        RECT client;
        GetClientRect(GetParent(bar), &client);
        MoveWindow(bar, client.left, ButtonBar_PlaceY(window, client.bottom), client.right,
                   g_App.buttonBarHeight, TRUE);
        return 0;
    }
    case FRAME_MSG_ATTACHED:
    case FRAME_MSG_STATE:
        ButtonBar_UpdateEnabled((WindowRecord *)lParam);
        // The buttons get their state before the bar is shown.
        if (message == FRAME_MSG_ATTACHED) ShowWindow(bar, SW_SHOW);
        return 0;
    case FRAME_MSG_MENU_INIT:
    case BUTTONBAR_MSG_IGNORED_1:
    case BUTTONBAR_MSG_IGNORED_2:
        return 0;
    }
    return DefWindowProcA(bar, message, wParam, lParam);
}

// The status bar: message, security and meter fields along the bottom of a
// frame.
#include <stdio.h>
#include <string.h>

#include "core/err.h"
#include "core/progress.h"
#include "core/str.h"
#include "dde/dde.h"
#include "document/doc.h"
#include "resources/strings.h"
#include "ui/app.h"
#include "ui/bhbar.h"
#include "ui/frame.h"
#include "ui/winrec.h"

// Draws a frame's status bar and keeps its state in the frame's WindowRecord, which the bar window
// finds through its extra bytes. The font must be created before a bar, because the bar height
// comes from its metrics, and the class must be registered before BHBar_Create. WM_CREATE sets the
// top and bottom edges of the fields and WM_SIZE the left and right ones; painting and direct
// updates both draw from these. While a DDE progress client is set, text and meter updates go to
// that client instead of the bar.
UIFont g_UIFont;

static char g_className[64];
static int32_t g_textDraws;

int32_t BHBar_TextDraws(void)
{
    return g_textDraws;
}

static const char *BHBar_ClassName(void)
{
    // Built on the first call and kept in a static buffer, so registering and creating use the
    // same name and the pointer stays valid.
    if (!g_className[0]) snprintf(g_className, sizeof g_className, "%s_BHBar", APP_PRODUCT);
    return g_className;
}

void BHBar_DeleteFont(void)
{
    if (g_UIFont.font) DeleteObject(g_UIFont.font);
    // Cleared so that a second call does nothing and BHBar_DrawText3D falls back to the font
    // already in the device context.
    g_UIFont.font = nullptr;
}

int BHBar_CreateFont(void)
{
    HDC dc = GetDC(nullptr);
    int points = g_App.smallScreen ? 6 : 8;
    // A negative height asks for the height of the characters rather than of the cell. At 96 dots
    // per inch, 8 points give 8 * 96 / 72 = 10, so -10; 6 points give -8.
    int height = -(points * GetDeviceCaps(dc, LOGPIXELSY) / 72);
    g_UIFont.font = CreateFontA(height, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0,
                                DRAFT_QUALITY, VARIABLE_PITCH | FF_SWISS, "MS Sans Serif");
    if (!g_UIFont.font) {
        ReleaseDC(nullptr, dc);
        char size[16];
        snprintf(size, sizeof size, "%d", height);
        Err_ReportWithLastError(nullptr, MSG_NO_FONT, size, "MS Sans Serif");
        return 0;
    }
    // Text metrics describe the font selected at the moment, so the new one goes in first. The old
    // one goes back before the context is released.
    HGDIOBJ old = SelectObject(dc, g_UIFont.font);
    TEXTMETRICA metrics;
    GetTextMetricsA(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    g_UIFont.height = metrics.tmHeight + metrics.tmExternalLeading;
    g_UIFont.charWidth = metrics.tmAveCharWidth;
    // The nine border units are what BHBar_ComputeFields takes away again: 4 above the field, 3
    // below it and 1 for each frame edge. With a unit of 1 and a text height of 13 the bar is 22
    // high and the inside of a field runs from 5 to 18, just the text height.
    g_App.statusBarHeight = g_UIFont.height + 9 * g_App.borderUnit;
    App_AddExitHook(BHBar_DeleteFont);
    return 1;
}

int BHBar_RegisterClass(void)
{
    WNDCLASSA wc = {};
    wc.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = BHBar_WndProc;
    // Room for one pointer, the window record that WM_CREATE stores at offset 0.
    wc.cbWndExtra = sizeof(LONG_PTR);
    wc.hInstance = g_App.instance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
    wc.lpszClassName = BHBar_ClassName();
    // A class that is already registered counts as success, so calling this twice does no harm.
    if (RegisterClassA(&wc) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS) return 1;
    Err_ReportWithLastError(nullptr, MSG_NO_CLASS, BHBar_ClassName(), nullptr);
    return 0;
}

int BHBar_Create(HWND frame)
{
    WindowRecord *window = Win_FromHwnd(frame);
    if (!window) return 0;
    RECT client;
    GetClientRect(frame, &client);
    int height = g_App.statusBarHeight;
    // The record keeps its own copy of the height, which BHBar_Move uses to place the bar.
    window->statusBarHeight = height;
    // The record goes along as the creation parameter; WM_CREATE stores it and computes the fields
    // before this call returns. The statusBar handle is set only afterwards, so until then
    // BHBar_SetText and BHBar_SetMeter do nothing.
    HWND bar = CreateWindowA(BHBar_ClassName(), "", WS_CHILD | WS_VISIBLE, 0,
                             client.bottom - height, client.right, height, frame,
                             (HMENU)(INT_PTR)BHBAR_CHILD_ID, g_App.instance, window);
    if (!bar) {
        Err_ReportWithLastError(nullptr, MSG_NO_WINDOW, BHBar_ClassName(), nullptr);
        return 0;
    }
    window->statusBar = bar;
    return 1;
}

void BHBar_Move(HWND frame)
{
    WindowRecord *window = Win_FromHwnd(frame);
    if (!window || !window->statusBar) return;
    RECT client;
    GetClientRect(frame, &client);
    MoveWindow(window->statusBar, 0, client.bottom - window->statusBarHeight, client.right,
               window->statusBarHeight, TRUE);
}

void BHBar_Show(WindowRecord *window, int show)
{
    if (!window || !window->frame) return;
    window->showStatusBar = show ? 1 : 0;
    if (show && !window->statusBar) {
        BHBar_Create(window->frame);
        BHBar_Move(window->frame);
    } else if (!show && window->statusBar) {
        HWND bar = window->statusBar;
        // Cleared before the window is destroyed, so that code running during the destruction
        // finds no bar to draw on.
        window->statusBar = nullptr;
        DestroyWindow(bar);
        // A bar shown again later starts without the old override text and with an empty meter.
        window->statusOverride[0] = '\0';
        window->statusMeter = 0;
    }
    Frame_LayoutDoc(window->frame);
    Frame_LayoutDoc(window->frame);
}

// Sets only the top and bottom edges, once for each bar. BHBar_Move keeps the height fixed, so a
// change of width does not need this again.
void BHBar_ComputeFields(WindowRecord *window, int32_t height)
{
    int32_t b = g_App.borderUnit;
    for (int i = 0; i < 3; i++) {
        StatusField *field = &window->statusFields[i];
        field->border = b;
        field->outer.top = 4 * b;
        field->outer.bottom = height - 3 * b;
        field->inner.top = field->outer.top + b;
        field->inner.bottom = field->outer.bottom - b;
        field->insetX = field->insetY = 0;
    }
    window->statusMeter = 0;
}

// Lays the fields out from the right edge; the message field gets what is left. For a width of
// 640, a border unit of 1 and a normal screen, the meter spans 534 to 636, security 503 to 530 and
// the message 4 to 499.
static void BHBar_OnSize(WindowRecord *window, int32_t width)
{
    int32_t b = g_App.borderUnit;
    StatusField *meter = &window->statusFields[BHBAR_FIELD_METER];
    StatusField *security = &window->statusFields[BHBAR_FIELD_SECURITY];
    StatusField *message = &window->statusFields[BHBAR_FIELD_MESSAGE];
    int32_t meterWidth = g_App.smallScreen ? 50 : 100;
    meter->outer.right = width - 4 * b;
    meter->outer.left = meter->outer.right - meterWidth - 2 * b;
    security->outer.right = meter->outer.left - 4 * b;
    security->outer.left = security->outer.right - 25 - 2 * b;
    message->outer.right = security->outer.left - 4 * b;
    message->outer.left = 4 * b;
    // In a very narrow bar the message field would turn inside out, so its left edge is moved past
    // the bar's own. At a width of 145, with a unit of 1, the right edge is 4 and the field
    // becomes -36 to 4, nearly all of it out of sight.
    if (message->outer.left >= message->outer.right - 2 * b)
        message->outer.left = message->outer.right - 40 * b;
    for (int i = 0; i < 3; i++) {
        StatusField *field = &window->statusFields[i];
        field->inner.left = field->outer.left + field->border;
        field->inner.right = field->outer.right - field->border;
    }
}

const char *BHBar_CurrentText(WindowRecord *window)
{
    if (!window) return "";
    // The override set by BHBar_SetText wins over the text of the running progress. Clearing it
    // therefore brings the progress text back.
    if (window->statusOverride[0]) return window->statusOverride;
    if (window->progress && window->progress->text) return window->progress->text;
    return "";
}

void BHBar_DrawText3D(HDC dc, const StatusField *field, const char *text)
{
    HGDIOBJ old = g_UIFont.font ? SelectObject(dc, g_UIFont.font) : nullptr;
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    // The opaque flag fills the whole inside of the field with the background colour, so older,
    // longer text vanishes without a separate erase, and empty text clears the field. Clipping
    // keeps long text off the frame.
    ExtTextOutA(dc, field->inner.left + field->insetX, field->inner.top + field->insetY,
                ETO_OPAQUE | ETO_CLIPPED, &field->inner, text, (UINT)strlen(text), nullptr);
    if (old) SelectObject(dc, old);
}

static void BHBar_FillRect(HDC dc, int left, int top, int right, int bottom, int color)
{
    RECT r = {left, top, right, bottom};
    HBRUSH brush = CreateSolidBrush(GetSysColor(color));
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

void BHBar_DrawFieldFrame(HDC dc, const StatusField *field)
{
    const RECT &o = field->outer;
    int b = field->border;
    // Shadow on the top and left and highlight on the bottom and right make the field look sunken.
    // The highlight is drawn last and so takes the corners where the two meet.
    BHBar_FillRect(dc, o.left, o.top, o.right, o.top + b, COLOR_BTNSHADOW);
    BHBar_FillRect(dc, o.left, o.top, o.left + b, o.bottom, COLOR_BTNSHADOW);
    BHBar_FillRect(dc, o.left, o.bottom - b, o.right, o.bottom, COLOR_BTNHIGHLIGHT);
    BHBar_FillRect(dc, o.right - b, o.top, o.right, o.bottom, COLOR_BTNHIGHLIGHT);
}

void BHBar_ShowText(WindowRecord *window)
{
    if (!window || !window->statusBar) return;
    const char *text = BHBar_CurrentText(window);
    // With a DDE client set, the text is reported there and the bar is left as it is; g_textDraws
    // does not count it either.
    if (window->ddeProgressClient[0]) {
        if (window->progress)
            DDE_NotifyMakingProgress(window, window->ddeProgressClient,
                                     window->ddePendingTransaction, text,
                                     Progress_MapPosition(window->progress,
                                                          window->progress->position),
                                     0);
        return;
    }
    HDC dc = GetDC(window->statusBar);
    BHBar_DrawText3D(dc, &window->statusFields[BHBAR_FIELD_MESSAGE], text);
    ReleaseDC(window->statusBar, dc);
    g_textDraws++;
}

void BHBar_SetText(WindowRecord *window, const char *text)
{
    if (!window || !window->statusBar) return;
    if (text && text[0]) {
        // Text that is already showing as the override is not drawn again, which avoids flicker
        // when the same message is set repeatedly.
        if (strcmp(text, window->statusOverride) == 0) return;
        Str_Copy(window->statusOverride, text, WIN_STATUS_TEXT_SIZE - 1);
    } else {
        window->statusOverride[0] = '\0';
    }
    BHBar_ShowText(window);
}

void BHBar_DrawMeter(WindowRecord *window, HDC dc, int32_t percent)
{
    // This comes before the limits below, so the client receives the percentage just as the caller
    // passed it.
    if (window->ddeProgressClient[0]) {
        if (window->progress)
            DDE_NotifyMakingProgress(window, window->ddeProgressClient,
                                     window->ddePendingTransaction, window->progress->text,
                                     percent, 0);
        return;
    }
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    const RECT &r = window->statusFields[BHBAR_FIELD_METER].inner;
    // For an inside running from 535 to 635, 40 percent gives 535 + 100 * 40 / 100 = 575.
    int filled = r.left + (int)((r.right - r.left) * percent / 100);
    if (percent > 0) BHBar_FillRect(dc, r.left, r.top, filled, r.bottom, COLOR_WINDOWTEXT);
    // The part to the right is cleared only when the meter goes back. A growing meter just paints
    // over itself. BHBar_OnPaint relies on this comparison.
    if (window->statusMeter > percent)
        BHBar_FillRect(dc, percent > 0 ? filled + 1 : r.left, r.top, r.right, r.bottom,
                       COLOR_BTNFACE);
    window->statusMeter = percent;
}

void BHBar_SetMeter(WindowRecord *window, int32_t percent)
{
    if (!window || !window->statusBar) return;
    HDC dc = GetDC(window->statusBar);
    BHBar_DrawMeter(window, dc, percent);
    ReleaseDC(window->statusBar, dc);
}

void BHBar_DrawSecurity(WindowRecord *window, const char *text, HDC dc)
{
    if (!window || !window->statusBar) return;
    // During painting the caller passes its own context, which must not be released here. Only one
    // fetched here is given back.
    HDC own = dc ? dc : GetDC(window->statusBar);
    BHBar_DrawText3D(own, &window->statusFields[BHBAR_FIELD_SECURITY], text);
    if (!dc) ReleaseDC(window->statusBar, own);
}

void BHBar_DrawSecurityState(WindowRecord *window, HDC dc)
{
    // Only the value 1 counts as secure. Without a window or a document the text is empty, and
    // drawing it wipes an earlier "SSL".
    int secure = window && window->currentDoc && window->currentDoc->secure == 1;
    BHBar_DrawSecurity(window, secure ? "SSL" : "", dc);
}

void BHBar_ShowSecurity(WindowRecord *window)
{
    BHBar_DrawSecurityState(window, nullptr);
}

static void BHBar_OnPaint(HWND bar, WindowRecord *window)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(bar, &paint);
    RECT client;
    GetClientRect(bar, &client);
    int b = g_App.borderUnit;
    BHBar_FillRect(dc, 0, 0, client.right, b, COLOR_WINDOWTEXT);
    BHBar_FillRect(dc, 0, b, client.right, 2 * b, COLOR_BTNHIGHLIGHT);
    BHBar_FillRect(dc, 0, client.bottom - b, client.right, client.bottom, COLOR_BTNSHADOW);
    // Without a record only the edges of the bar are drawn, since the fields live in the record.
    if (window) {
        BHBar_DrawText3D(dc, &window->statusFields[BHBAR_FIELD_MESSAGE], BHBar_CurrentText(window));
        BHBar_DrawFieldFrame(dc, &window->statusFields[BHBAR_FIELD_MESSAGE]);
        BHBar_DrawFieldFrame(dc, &window->statusFields[BHBAR_FIELD_METER]);
        int32_t last = window->statusMeter;
        // BHBar_DrawMeter clears to the right only when the stored value is above the new one.
        // With 40 stored, pretending 100 makes it fill up to 40 and clear the rest.
        window->statusMeter = 100; // clear what the last percent leaves
        if (!window->ddeProgressClient[0]) BHBar_DrawMeter(window, dc, last);
        // Needed when a DDE client is set: the meter is then not drawn, and the pretended 100
        // would stay in the record.
        window->statusMeter = last;
        BHBar_DrawFieldFrame(dc, &window->statusFields[BHBAR_FIELD_SECURITY]);
        BHBar_DrawSecurityState(window, dc);
    }
    EndPaint(bar, &paint);
}

LRESULT CALLBACK BHBar_WndProc(HWND bar, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Null until WM_CREATE has stored the record, so the cases below test it before use.
    WindowRecord *window = (WindowRecord *)GetWindowLongPtrA(bar, 0);
    switch (message) {
    case WM_CREATE: {
        const CREATESTRUCTA *create = (const CREATESTRUCTA *)lParam;
        window = (WindowRecord *)create->lpCreateParams;
        SetWindowLongPtrA(bar, 0, (LONG_PTR)window);
        if (window) BHBar_ComputeFields(window, create->cy);
        return 0;
    }
    case WM_SIZE:
        if (window) BHBar_OnSize(window, LOWORD(lParam));
        // Only the width matters here; the vertical edges stay as they were set at creation.
        return 0;
    case WM_PAINT:
        BHBar_OnPaint(bar, window);
        return 0;
    default:
        return DefWindowProcA(bar, message, wParam, lParam);
    }
}

// Pictures of the form controls for printing: on the screen the controls
// are child windows, so a printed page draws what each window shows.
#include <windows.h>

#include "core/mem.h"
#include "document/element.h"
#include "document/form.h"
#include "document/paint.h"

// The window's text in a heap buffer (with a terminator), or none when it
// cannot be had.
static char *PaintForm_WindowText(HWND control)
{
    // The length leaves out the terminator, so the buffer takes one byte more. A negative result
    // counts as 0 and still yields a valid empty string. The caller owns the buffer and gives it
    // back with Mem_Free.
    int length = GetWindowTextLengthA(control);
    if (length < 0) length = 0;
    char *text = (char *)Mem_Alloc((size_t)length + 1);
    if (!text) return nullptr;
    // Set before the read, so a read that fails leaves an empty string instead of uninitialised
    // bytes.
    text[0] = '\0';
    GetWindowTextA(control, text, length + 1);
    return text;
}

// The rectangle comes by value, so nothing done here reaches the caller's copy. DT_VCENTER takes
// effect only together with DT_SINGLELINE, and DT_NOPREFIX keeps an ampersand as an ordinary
// character.
static void PaintForm_Line(HDC dc, const char *text, RECT r, UINT extra)
{
    DrawTextA(dc, text, -1, &r, DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER | extra);
}

// The control's own window tells how many rows it shows; that number of rows is then fitted to the
// target height. A window 64 pixels high with 16-pixel items has 4 rows, and a target height of
// 403 gives rows of 100 pixels.
static void PaintForm_ListBox(HDC dc, HWND control, RECT r)
{
    int32_t h = r.bottom - r.top;
    RECT outer;
    GetWindowRect(control, &outer);
    int32_t itemHeight = (int32_t)SendMessageA(control, LB_GETITEMHEIGHT, 0, 0);
    // An item height of zero or an error gives one row, and the lower limit of 1 keeps the
    // division of h by rows valid.
    int32_t rows = itemHeight > 0 ? (outer.bottom - outer.top) / itemHeight : 1;
    if (rows < 1) rows = 1;
    int32_t rowHeight = h / rows;
    // The box ends after the last whole row: with h 403 and 4 rows it is 400 pixels high, and the
    // remaining 3 stay unpainted.
    RECT box = {r.left, r.top, r.right, r.top + rows * rowHeight};
    Paint_Rectangle(dc, &box);
    // A second, narrower frame sets off a strip one row height wide at the right, which the item
    // text is clipped out of.
    RECT column = {box.left, box.top, box.right - rowHeight, box.bottom};
    Paint_Rectangle(dc, &column);

    int32_t count = (int32_t)SendMessageA(control, LB_GETCOUNT, 0, 0);
    // Starting at the top index makes the picture show the same scroll position as the control.
    int32_t item = (int32_t)SendMessageA(control, LB_GETTOPINDEX, 0, 0);
    if (item < 0) item = 0;
    // With TA_BOTTOM the y passed to ExtTextOutA is the lower edge of the text, so it is computed
    // from the bottom of the row.
    UINT oldAlign = SetTextAlign(dc, TA_LEFT | TA_BOTTOM);
    for (int32_t row = 0; row < rows && item < count; row++, item++) {
        int32_t length = (int32_t)SendMessageA(control, LB_GETTEXTLEN, (WPARAM)item, 0);
        // An item whose length or buffer cannot be had leaves its row blank: the loop still
        // advances row and item together, so later items keep their places.
        if (length < 0) continue;
        char *text = (char *)Mem_Alloc((size_t)length + 1);
        if (!text) continue;
        text[0] = '\0';
        SendMessageA(control, LB_GETTEXT, (WPARAM)item, (LPARAM)text);
        int32_t top = box.top + row * rowHeight;
        // One pixel is left free at each side so that neither the text nor the opaque highlight
        // covers the vertical frame lines.
        RECT clip = {box.left + 1, top, box.right - rowHeight - 1, top + rowHeight};
        int32_t x = clip.left + rowHeight / 8, y = top + rowHeight - 1;
        // LB_GETSEL answers a positive value for a selected item and a negative one for an error,
        // so an error is drawn as unselected.
        if (SendMessageA(control, LB_GETSEL, (WPARAM)item, 0) > 0) {
            COLORREF oldText = SetTextColor(dc, RGB(255, 255, 255));
            COLORREF oldBack = SetBkColor(dc, RGB(0, 0, 0));
            int oldMode = SetBkMode(dc, OPAQUE);
            ExtTextOutA(dc, x, y, ETO_OPAQUE | ETO_CLIPPED, &clip, text, (UINT)length, nullptr);
            SetBkMode(dc, oldMode);
            SetBkColor(dc, oldBack);
            SetTextColor(dc, oldText);
        } else {
            ExtTextOutA(dc, x, y, ETO_CLIPPED, &clip, text, (UINT)length, nullptr);
        }
        Mem_Free(text);
    }
    SetTextAlign(dc, oldAlign);
}

void Paint_FormControl(LoadContext *window, DocElement *element, const RECT *rect)
{
    if (!window || !element || !rect || !element->control) return;
    HWND control = (HWND)element->control->window;
    if (!control) return;
    PaintView view;
    Paint_GetView(window, &view);
    HDC dc = view.dc;
    RECT r = *rect;
    // The height sets the proportions of the pictures, so they scale with the output: at 160
    // pixels the text indent h / 8 is 20.
    int32_t h = r.bottom - r.top;

    switch (element->type) {
    case DOC_EL_TEXT_FIELD: {
        // The text is fetched before anything is drawn, so a failed allocation leaves no empty
        // frame behind.
        char *text = PaintForm_WindowText(control);
        if (!text) return;
        Paint_Rectangle(dc, &r);
        r.left += h / 8;
        if (element->control->multiLine)
            DrawTextA(dc, text, -1, &r, DT_NOPREFIX | DT_WORDBREAK);
        else
            PaintForm_Line(dc, text, r, DT_WORDBREAK);
        Mem_Free(text);
        break;
    }
    case DOC_EL_PASSWORD: {
        char *text = PaintForm_WindowText(control);
        if (!text) return;
        // Never the password itself.
        for (char *p = text; *p; p++) *p = '*';
        r.left += h / 8;
        Paint_Rectangle(dc, &r);
        PaintForm_Line(dc, text, r, 0);
        Mem_Free(text);
        break;
    }
    case DOC_EL_CHECKBOX: {
        // A square as high as the element, at its left edge; any further width stays unpainted.
        RECT box = {r.left, r.top, r.left + h, r.top + h};
        Paint_Rectangle(dc, &box);
        if (SendMessageA(control, BM_GETCHECK, 0, 0) == BST_CHECKED) {
            MoveToEx(dc, box.left, box.top, nullptr);
            LineTo(dc, box.right, box.bottom);
            MoveToEx(dc, box.right, box.top, nullptr);
            LineTo(dc, box.left, box.bottom);
        }
        break;
    }
    case DOC_EL_RADIO: {
        RECT box = {r.left, r.top, r.left + h, r.top + h};
        // Equal start and end points make Arc draw the complete ellipse, and only its outline, so
        // the inside is not filled.
        Arc(dc, box.left, box.top, box.right, box.bottom, box.left, box.top, box.left, box.top);
        if (SendMessageA(control, BM_GETCHECK, 0, 0) == BST_CHECKED) {
            // The dot is inset by a fifth on each side: a height of 50 gives an inset of 10 and a
            // dot 30 across.
            int32_t dx = h / 5, dy = h / 5;
            HGDIOBJ old = SelectObject(dc, GetStockObject(BLACK_BRUSH));
            Ellipse(dc, box.left + dx, box.top + dy, box.right - dx, box.bottom - dy);
            SelectObject(dc, old);
        }
        break;
    }
    case DOC_EL_SUBMIT:
    case DOC_EL_RESET: {
        char *text = PaintForm_WindowText(control);
        if (!text) return;
        RoundRect(dc, r.left, r.top, r.right, r.bottom, h / 3, h / 3);
        PaintForm_Line(dc, text, r, DT_CENTER);
        Mem_Free(text);
        break;
    }
    case DOC_EL_DROPDOWN: {
        // CB_GETCURSEL is negative when nothing is selected; the element then gets no picture at
        // all, not even a frame.
        int32_t selected = (int32_t)SendMessageA(control, CB_GETCURSEL, 0, 0);
        if (selected < 0) return;
        int32_t length = (int32_t)SendMessageA(control, CB_GETLBTEXTLEN, (WPARAM)selected, 0);
        if (length < 0) return;
        char *text = (char *)Mem_Alloc((size_t)length + 1);
        if (!text) return;
        text[0] = '\0';
        SendMessageA(control, CB_GETLBTEXT, (WPARAM)selected, (LPARAM)text);
        Paint_Rectangle(dc, &r);
        // The second frame stops h short of the right edge, which leaves a square cell there.
        RECT field = {r.left, r.top, r.right - h, r.bottom};
        Paint_Rectangle(dc, &field);
        r.left += h / 8;
        PaintForm_Line(dc, text, r, 0);
        Mem_Free(text);
        break;
    }
    case DOC_EL_LISTBOX:
    case DOC_EL_MULTI_LISTBOX:
        PaintForm_ListBox(dc, control, r);
        break;
    case DOC_EL_TEXTAREA: {
        char *text = PaintForm_WindowText(control);
        if (!text) return;
        Paint_Rectangle(dc, &r);
        DrawTextA(dc, text, -1, &r, DT_NOPREFIX | DT_WORDBREAK);
        Mem_Free(text);
        break;
    }
    default:
        break;
    }
}

// The Windows side of form fields: the control windows, their keyboard
// handling (Tab between the fields of a form, Enter to submit), showing and
// moving them with the document, and the loads that submissions start.
#include <windows.h>

#include <string.h>

#include "core/mem.h"
#include "core/request.h"
#include "core/str.h"
#include "document/doc.h"
#include "document/element.h"
#include "document/form.h"
#include "ui/dochost.h"
#include "ui/form_controls.h"
#include "ui/nav.h"
#include "ui/winrec.h"

namespace {

// Makes standard Windows controls for form fields, sizes them from font metrics and offers them to
// the document code through a table of functions. A control is a child of the document window and
// keeps its element index in GWLP_USERDATA, so a bare window handle leads back to both its browser
// window and its field. Replacement window procedures take out Tab, Enter, Esc and some scroll
// keys and pass the rest to the class procedures saved here. Submissions are built from the
// document and go on to the navigation layer, and scrolling to a field moves the view and the
// controls together.
WNDPROC g_EditProc, g_ButtonProc, g_ListProc, g_ComboProc;
// Shared by all form controls: Shift is down.
int g_ShiftDown;

enum { CHECK_BITMAP = 32759 }; // the system's check-box bitmap

struct Metrics {
    int32_t average;
    int32_t height;
};

// Average character width and height of the font in the control's device context. If the context
// or its metrics cannot be had, 7 by 16 stands in, so the sizes computed from it do not collapse
// to zero.
Metrics ControlMetrics(HWND control)
{
    Metrics m = {7, 16};
    HDC dc = GetDC(control);
    if (!dc) return m;
    TEXTMETRICA tm;
    if (GetTextMetricsA(dc, &tm)) {
        m.average = tm.tmAveCharWidth;
        m.height = tm.tmHeight;
    }
    ReleaseDC(control, dc);
    return m;
}

// Takes 64 bits so that a product of rows and pixels is limited before it is narrowed: 5000 rows
// of 16 pixels plus 10 make 80010, which becomes 32000. Negative sizes become 0.
int32_t Clamp(int64_t pixels)
{
    if (pixels < 0) return 0;
    return pixels > 32000 ? 32000 : (int32_t)pixels;
}

// Leaves both results untouched when the rectangle cannot be read, so callers store a usable size
// first.
void OuterSize(HWND control, int32_t *width, int32_t *height)
{
    RECT r;
    if (!GetWindowRect(control, &r)) return;
    *width = r.right - r.left;
    *height = r.bottom - r.top;
}

// Finds the browser window by comparing the control's parent with each record's document window;
// null when none matches. Records without a document window are passed over.
WindowRecord *RecordOf(HWND control)
{
    HWND parent = GetParent(control);
    for (WindowRecord *w = g_WindowList; w; w = w->next)
        if (w->docWindow && w->docWindow == parent) return w;
    return nullptr;
}

// Falls back to the topmost ancestor when the control belongs to no known record.
HWND FrameOf(WindowRecord *window, HWND control)
{
    if (window && window->frame) return window->frame;
    return GetAncestor(control, GA_ROOT);
}

int32_t ElementOf(HWND control)
{
    return (int32_t)GetWindowLongPtrA(control, GWLP_USERDATA);
}

// A saved procedure has to go through CallWindowProcA, since Windows may hand out a special handle
// in place of a real function address.
LRESULT CallPrevious(WNDPROC previous, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return previous ? CallWindowProcA(previous, hwnd, message, wParam, lParam)
                    : DefWindowProcA(hwnd, message, wParam, lParam);
}

// Shared key handling of all controls -> 1 when the message was handled.
int CommonKey(HWND hwnd, UINT message, WPARAM key)
{
    WindowRecord *window = RecordOf(hwnd);
    if (message == WM_KEYDOWN) {
        switch (key) {
        case VK_TAB: Form_TabNext(hwnd); return 1;
        // Only noted, not consumed: the control still needs to see Shift, for instance to extend a
        // selection.
        case VK_SHIFT: g_ShiftDown = 1; return 0;
        case VK_ESCAPE:
            // With Shift down the key is swallowed but the focus stays where it is.
            if (!g_ShiftDown) SetFocus(FrameOf(window, hwnd));
            return 1;
        default: return 0;
        }
    }
    if (message == WM_KEYUP || message == WM_CHAR) {
        if (key == VK_SHIFT) g_ShiftDown = 0;
        // The key-down already did the work. Letting the matching character or key-up through
        // would make an edit control insert a tab or beep.
        return key == VK_TAB || key == VK_ESCAPE;
    }
    return 0;
}

int IsScrollKey(WPARAM key)
{
    return key == VK_PRIOR || key == VK_NEXT || key == VK_UP || key == VK_DOWN;
}

// Enter in a field or on a button: a text field named "isindex..." makes a
// search query, anything else submits its form.
void SubmitFrom(HWND hwnd, bool textField)
{
    WindowRecord *window = RecordOf(hwnd);
    // A control whose window or document is gone submits nothing.
    if (!window || !window->currentDoc) return;
    SetFocus(FrameOf(window, hwnd));
    int32_t element = ElementOf(hwnd);
    const DocElement *e = DocElements_At(&window->currentDoc->elements, element);
    if (!e) return;
    FormattedDoc *doc = window->currentDoc;
    // Names lie in the shared text block with a separate length, so the length test must come
    // before the comparison of seven bytes. This is a prefix match: a field named "isindex2" also
    // counts.
    if (textField && e->nameLength >= 7 && e->nameOffset != DOC_NO_OFFSET &&
        memcmp(doc->text.data + e->nameOffset, "isindex", 7) == 0)
        Form_SubmitIsIndex(window, element);
    else
        Form_Submit(window, element, nullptr);
}

LRESULT CALLBACK Form_TextProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Read from the style on each message, so one procedure serves both single-line and multi-line
    // fields.
    int multiLine = (GetWindowLongA(hwnd, GWL_STYLE) & ES_MULTILINE) != 0;
    switch (message) {
    case WM_SETCURSOR: {
        HWND frame = FrameOf(RecordOf(hwnd), hwnd);
        // Returning TRUE ends the cursor handling, so the pointer keeps its shape over a field
        // while another window is in the foreground.
        if (frame && GetForegroundWindow() != frame) return TRUE;
        break;
    }
    case WM_KEYDOWN:
        if (wParam == VK_RETURN) {
            // Shift+Enter neither submits nor reaches the edit control on key-down.
            if (g_ShiftDown) return 0;
            if (multiLine) break; // the newline comes with the character
            SubmitFrom(hwnd, true);
            return 0;
        }
        // A single-line field has no use for these keys, so the frame gets them and scrolls the
        // document. A multi-line field keeps them for its caret.
        if (!multiLine && IsScrollKey(wParam)) {
            SendMessageA(FrameOf(RecordOf(hwnd), hwnd), WM_KEYDOWN, wParam, lParam);
            return 0;
        }
        if (CommonKey(hwnd, message, wParam)) return 0;
        break;
    case WM_KEYUP:
    case WM_CHAR:
        // The character that belongs to an Enter already handled on key-down; a single-line edit
        // control would answer it with a beep.
        if (wParam == VK_RETURN && !multiLine) return 0;
        if (CommonKey(hwnd, message, wParam)) return 0;
        break;
    case WM_COMMAND:
        // A high word of 1 marks a command from a keyboard accelerator. The editing commands act
        // on this field; any other goes to the frame as if it had been sent there.
        if (HIWORD(wParam) == 1) {
            switch (LOWORD(wParam)) {
            case 11: SendMessageA(hwnd, WM_CUT, 0, 0); return 0;
            case 12: SendMessageA(hwnd, WM_COPY, 0, 0); return 0;
            case 13: SendMessageA(hwnd, WM_PASTE, 0, 0); return 0;
            case 14: SendMessageA(hwnd, EM_SETSEL, 0, 32767); return 0;
            case 153: SendMessageA(hwnd, WM_UNDO, 0, 0); return 0;
            default:
                return SendMessageA(FrameOf(RecordOf(hwnd), hwnd), WM_COMMAND, wParam, lParam);
            }
        }
        break;
    default: break;
    }
    return CallPrevious(g_EditProc, hwnd, message, wParam, lParam);
}

// Serves check boxes and radio buttons as well as push buttons, so Enter on any of them submits
// the form. Up, Down and the page keys scroll the document instead of moving between buttons.
LRESULT CALLBACK Form_ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_KEYDOWN) {
        if (wParam == VK_RETURN && !g_ShiftDown) {
            SubmitFrom(hwnd, false);
            return 0;
        }
        if (IsScrollKey(wParam)) {
            SendMessageA(FrameOf(RecordOf(hwnd), hwnd), WM_KEYDOWN, wParam, lParam);
            return 0;
        }
    }
    if ((message == WM_KEYDOWN || message == WM_KEYUP || message == WM_CHAR) &&
        CommonKey(hwnd, message, wParam))
        return 0;
    return CallPrevious(g_ButtonProc, hwnd, message, wParam, lParam);
}

// Arrow and page keys are not redirected here, because the list needs them to move its selection;
// Enter is left to the class procedure too.
LRESULT CALLBACK Form_ListProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if ((message == WM_KEYDOWN || message == WM_KEYUP || message == WM_CHAR) &&
        CommonKey(hwnd, message, wParam))
        return 0;
    return CallPrevious(g_ListProc, hwnd, message, wParam, lParam);
}

// Like the list procedure, but with its own saved class procedure, since a combo box must not be
// handled by that of a list box.
LRESULT CALLBACK Form_ComboProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if ((message == WM_KEYDOWN || message == WM_KEYUP || message == WM_CHAR) &&
        CommonKey(hwnd, message, wParam))
        return 0;
    return CallPrevious(g_ComboProc, hwnd, message, wParam, lParam);
}

// Installs the procedure and remembers the class's own, to which every
// message not handled here goes.
void Subclass(HWND control, WNDPROC proc, WNDPROC *previous)
{
    WNDPROC old = (WNDPROC)SetWindowLongPtrA(control, GWLP_WNDPROC, (LONG_PTR)proc);
    // Only the first control's procedure is kept, as all controls of a class share it. Subclassing
    // a control twice returns the replacement itself; storing that would make it call itself
    // without end.
    if (!*previous) *previous = old;
}

} // namespace

void Form_SubclassText(void *control)
{
    Subclass((HWND)control, Form_TextProc, &g_EditProc);
}

void Form_SubclassButton(void *control)
{
    Subclass((HWND)control, Form_ButtonProc, &g_ButtonProc);
}

void Form_SubclassList(void *control)
{
    Subclass((HWND)control, Form_ListProc, &g_ListProc);
}

void Form_SubclassCombo(void *control)
{
    Subclass((HWND)control, Form_ComboProc, &g_ComboProc);
}

namespace {

// Works in a fixed order: choose class and style, create the window, measure it, resize it, fill
// it, subclass it. Returns null for an unknown type, or when the window has no document window to
// hold the control.
void *Create(LoadContext *context, int32_t element, const FormCreate *args, int32_t *width,
             int32_t *height)
{
    WindowRecord *window = Win_FromContext(context);
    HWND parent = window ? window->docWindow : nullptr;
    if (!parent) return nullptr;
    const char *cls = "EDIT";
    DWORD style = WS_CHILD;
    const char *caption = "";
    switch (args->type) {
    case DOC_EL_TEXT_FIELD:
        style |= WS_BORDER | ES_AUTOHSCROLL;
        // A text field of two or more rows turns into a multi-line edit control, which also
        // changes how its keys are treated in Form_TextProc.
        if (args->rows >= 2) style |= ES_MULTILINE | ES_WANTRETURN;
        break;
    case DOC_EL_PASSWORD: style |= WS_BORDER | ES_AUTOHSCROLL | ES_PASSWORD; break;
    case DOC_EL_CHECKBOX: cls = "BUTTON"; style |= BS_AUTOCHECKBOX; break;
    // Not the automatic kind: Windows does not check the clicked button or clear its neighbours,
    // so the check marks have to be set from outside through SetCheck.
    case DOC_EL_RADIO: cls = "BUTTON"; style |= BS_RADIOBUTTON; break;
    case DOC_EL_SUBMIT:
    case DOC_EL_RESET:
        cls = "BUTTON";
        style |= BS_PUSHBUTTON;
        caption = args->label ? args->label : "";
        break;
    case DOC_EL_DROPDOWN: cls = "COMBOBOX"; style |= WS_VSCROLL | CBS_DROPDOWNLIST; break;
    case DOC_EL_LISTBOX: cls = "LISTBOX"; style |= WS_VSCROLL | WS_BORDER; break;
    case DOC_EL_MULTI_LISTBOX:
        cls = "LISTBOX";
        style |= WS_VSCROLL | WS_BORDER | LBS_EXTENDEDSEL;
        break;
    case DOC_EL_TEXTAREA:
        style |= WS_BORDER | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN;
        if (!args->noVScroll) style |= WS_VSCROLL;
        if (!args->noHScroll) style |= WS_HSCROLL;
        // With ES_AUTOHSCROLL a multi-line edit control scrolls sideways; without it, lines wrap
        // at the edge.
        if (!args->wrap) style |= ES_AUTOHSCROLL;
        break;
    default: return nullptr;
    }
    // Created without WS_VISIBLE at a provisional 10 by 10, so nothing shows until it has its size
    // and place. For a child window the menu argument carries the control id.
    HWND control = CreateWindowExA(0, cls, caption, style, 0, 0, 10, 10, parent,
                                   (HMENU)(INT_PTR)args->id, GetModuleHandleA(nullptr), nullptr);
    if (!control) return nullptr;
    // ElementOf reads this index back when a key is pressed in the control.
    SetWindowLongPtrA(control, GWLP_USERDATA, (LONG_PTR)element);
    Metrics m = ControlMetrics(control);
    int64_t w = 0, h = 0;
    switch (args->type) {
    case DOC_EL_TEXT_FIELD:
        // Two characters wider than asked: 20 columns at an average of 7 pixels give (20 + 2) * 7
        // = 154, and one row of 16 gives 16 + 10 = 26.
        w = (int64_t)(args->columns + 2) * m.average;
        h = (int64_t)args->rows * m.height + 10;
        break;
    case DOC_EL_PASSWORD:
        w = (int64_t)(args->columns + 2) * m.average;
        h = m.height + 10;
        break;
    case DOC_EL_CHECKBOX:
    case DOC_EL_RADIO: {
        w = h = 13;
        HBITMAP bitmap = LoadBitmapA(nullptr, MAKEINTRESOURCEA(CHECK_BITMAP));
        BITMAP info;
        if (bitmap && GetObjectA(bitmap, sizeof info, &info)) {
            // The bitmap is a grid of four columns and three rows of marks, and one cell is the
            // size wanted: 52 by 39 pixels give 13 by 13. Without the bitmap the 13 set above
            // stands.
            w = info.bmWidth / 4;
            h = info.bmHeight / 3;
        }
        if (bitmap) DeleteObject(bitmap);
        if (args->checked) SendMessageA(control, BM_SETCHECK, BST_CHECKED, 0);
        break;
    }
    case DOC_EL_SUBMIT:
    case DOC_EL_RESET: {
        SIZE size = {0, m.height};
        HDC dc = GetDC(control);
        if (dc) {
            GetTextExtentPoint32A(dc, caption, (int)strlen(caption), &size);
            ReleaseDC(control, dc);
        }
        // The button follows its caption: a caption 40 by 16 pixels gives a button of 50 by 23.
        // Without a device context the caption counts as 0 wide.
        w = size.cx + 10;
        h = size.cy + 7;
        break;
    }
    case DOC_EL_DROPDOWN: w = 10 * m.average; h = 2 * m.height; break;
    case DOC_EL_LISTBOX:
    case DOC_EL_MULTI_LISTBOX: {
        // Room for SIZE whole rows inside the border: the list box shrinks
        // to whole rows, which would otherwise leave one row out.
        w = 10 * m.average;
        LRESULT item = SendMessageA(control, LB_GETITEMHEIGHT, 0, 0);
        int64_t row = item > 0 ? item : m.height;
        RECT outer, inner;
        GetWindowRect(control, &outer);
        GetClientRect(control, &inner);
        // A client rectangle starts at 0, so its bottom is its height and the difference is what
        // the border takes. Four rows of 16 with a border of 2 in all give 66.
        int64_t frame = (outer.bottom - outer.top) - inner.bottom;
        h = (int64_t)args->rows * row + (frame > 0 ? frame : 0);
        break;
    }
    case DOC_EL_TEXTAREA:
        w = (int64_t)args->columns * m.average;
        h = (int64_t)args->rows * m.height + 26;
        break;
    default: break;
    }
    SetWindowPos(control, nullptr, 0, 0, Clamp(w), Clamp(h),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
    if (args->type == DOC_EL_TEXT_FIELD || args->type == DOC_EL_PASSWORD) {
        // Limits typing only: text set by the program, such as the initial value below, may be
        // longer.
        if (args->maxLength > 0) SendMessageA(control, EM_LIMITTEXT, (WPARAM)args->maxLength, 0);
    }
    if (args->text && args->textLength > 0 &&
        (args->type == DOC_EL_TEXT_FIELD || args->type == DOC_EL_PASSWORD ||
         args->type == DOC_EL_TEXTAREA))
        SetWindowTextA(control, args->text);
    // Done last, so that the messages sent during the setup above go straight to the class
    // procedure.
    switch (args->type) {
    case DOC_EL_DROPDOWN: Form_SubclassCombo(control); break;
    case DOC_EL_LISTBOX:
    case DOC_EL_MULTI_LISTBOX: Form_SubclassList(control); break;
    case DOC_EL_CHECKBOX:
    case DOC_EL_RADIO:
    case DOC_EL_SUBMIT:
    case DOC_EL_RESET: Form_SubclassButton(control); break;
    default: Form_SubclassText(control); break;
    }
    *width = Clamp(w);
    *height = Clamp(h);
    // The system may not grant the size asked for: a list box shrinks to whole rows and a
    // drop-down list reports its closed height. The layout gets the real outer size, or the
    // clamped one if it cannot be read.
    OuterSize(control, width, height);
    return control;
}

void Destroy(void *control)
{
    // The control may already be gone, since destroying the document window destroys its children.
    if (IsWindow((HWND)control)) DestroyWindow((HWND)control);
}

// Returns a NUL-terminated block that the caller must free, an empty string for an empty control,
// or null without memory, in which case the length is not set.
char *GetText(void *control, int32_t *length)
{
    int n = GetWindowTextLengthA((HWND)control);
    if (n < 0) n = 0;
    char *text = (char *)Mem_Alloc((size_t)n + 1);
    if (!text) return nullptr;
    // The announced length may be larger than the text really copied, so the count returned here
    // decides where the text ends.
    int got = n ? GetWindowTextA((HWND)control, text, n + 1) : 0;
    if (got < 0) got = 0;
    text[got] = 0;
    *length = got;
    return text;
}

// The text comes with a length and need not end in a NUL, which SetWindowTextA requires, hence the
// copy. Without memory the control keeps its old text.
void SetText(void *control, const char *text, int32_t length)
{
    char *copy = (char *)Mem_Alloc((size_t)length + 1);
    if (!copy) return;
    memcpy(copy, text, (size_t)length);
    copy[length] = 0;
    SetWindowTextA((HWND)control, copy);
    Mem_Free(copy);
}

int GetCheck(void *control)
{
    return SendMessageA((HWND)control, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void SetCheck(void *control, int checked)
{
    SendMessageA((HWND)control, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void AddItem(void *control, int32_t type, const char *text)
{
    SendMessageA((HWND)control, type == DOC_EL_DROPDOWN ? CB_ADDSTRING : LB_ADDSTRING, 0,
                 (LPARAM)text);
}

// The selected flag matters only for lists with multiple selection. For the other two kinds the
// item is selected whatever the flag says, and an item of -1 clears the selection.
void SelectItem(void *control, int32_t type, int32_t item, int selected)
{
    HWND h = (HWND)control;
    if (type == DOC_EL_DROPDOWN) SendMessageA(h, CB_SETCURSEL, (WPARAM)item, 0);
    else if (type == DOC_EL_LISTBOX) SendMessageA(h, LB_SETCURSEL, (WPARAM)item, 0);
    else SendMessageA(h, LB_SETSEL, (WPARAM)(selected ? TRUE : FALSE), (LPARAM)item);
}

// Returns how many items are selected and stores their indexes. For a multiple list, a call with
// no array or a max of 0 only counts, so a caller can size its array first.
int32_t GetSelection(void *control, int32_t type, int32_t *items, int32_t max)
{
    HWND h = (HWND)control;
    if (type == DOC_EL_DROPDOWN || type == DOC_EL_LISTBOX) {
        LRESULT item = SendMessageA(h, type == DOC_EL_DROPDOWN ? CB_GETCURSEL : LB_GETCURSEL, 0, 0);
        if (item < 0) return 0;
        if (items && max > 0) items[0] = (int32_t)item;
        return 1;
    }
    LRESULT count = SendMessageA(h, LB_GETSELCOUNT, 0, 0);
    if (count <= 0) return 0;
    if (!items || max <= 0) return (int32_t)count;
    // The list box writes plain ints, so they are collected in a block of their own and copied
    // over one by one. Without memory the result is the same as no selection.
    int *got = (int *)Mem_Alloc((size_t)max * sizeof(int));
    if (!got) return 0;
    LRESULT n = SendMessageA(h, LB_GETSELITEMS, (WPARAM)max, (LPARAM)got);
    if (n < 0) n = 0;
    for (LRESULT i = 0; i < n; i++) items[i] = got[i];
    Mem_Free(got);
    return (int32_t)n;
}

void SizeSelect(void *control, int32_t type, int32_t widthChars, int32_t visible, int32_t *width,
                int32_t *height)
{
    HWND h = (HWND)control;
    Metrics m = ControlMetrics(h);
    int32_t w = Clamp((int64_t)(widthChars + 5) * m.average);
    RECT r;
    GetWindowRect(h, &r);
    int32_t tall = r.bottom - r.top;
    // The height given to a drop-down list includes its opened part: 4 visible items of 16 pixels
    // give (4 + 2) * 16 = 96. A list box keeps the height it got from its rows and changes only in
    // width.
    if (type == DOC_EL_DROPDOWN) tall = Clamp((int64_t)(visible + 2) * m.height);
    SetWindowPos(h, nullptr, 0, 0, w, tall, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    *width = w;
    *height = tall;
    // Replaces the requested size with the real one; for a drop-down list that is the closed
    // height.
    OuterSize(h, width, height);
}

// The system keeps window positions within 16 bits: a control farther from
// the view than that waits at the limit, and compared with its wanted place
// it would be moved again after every block of a long page.
int32_t WindowCoordinate(int64_t offset)
{
    if (offset < FORM_WINDOW_COORD_MIN) return FORM_WINDOW_COORD_MIN;
    return offset > FORM_WINDOW_COORD_MAX ? FORM_WINDOW_COORD_MAX : (int32_t)offset;
}

bool HasMovableWindow(const DocElement *e)
{
    if (!e->control || !e->control->window) return false;
    return DocElement_IsFormControl(e->type);
}

} // namespace

// Window handles cross this table as void pointers, so the document code needs no Windows types.
void Form_InstallWindowsHost(void)
{
    FormHost host = {};
    host.create = Create;
    host.destroy = Destroy;
    host.getText = GetText;
    host.setText = SetText;
    host.getCheck = GetCheck;
    host.setCheck = SetCheck;
    host.addItem = AddItem;
    host.selectItem = SelectItem;
    host.getSelection = GetSelection;
    host.sizeSelect = SizeSelect;
    Form_SetHost(&host);
}

void Form_ShowControls(LoadContext *, FormattedDoc *doc, int show)
{
    if (!doc || doc->elements.count <= 0) return;
    int32_t guard = doc->elements.count;
    // Elements are chained by index, and a negative index ends the chain. The guard allows no more
    // steps than there are elements, so a chain that loops back still ends.
    for (int32_t i = 0; i >= 0 && i < doc->elements.count && guard-- > 0;
         i = doc->elements.data[i].next) {
        const DocElement *e = &doc->elements.data[i];
        if (e->control && e->control->window)
            ShowWindow((HWND)e->control->window, show ? SW_SHOWNA : SW_HIDE);
    }
}

void Form_PositionControls(LoadContext *context)
{
    WindowRecord *window = Win_FromContext(context);
    FormattedDoc *doc = window ? window->currentDoc : nullptr;
    if (!doc || doc->elements.count <= 0) return;
    for (int32_t k = 0; k < doc->controlElements.count; k++) {
        int32_t i = doc->controlElements.data[k];
        // The list holds indexes into the element array; one outside it is skipped.
        if (i < 0 || i >= doc->elements.count) continue;
        const DocElement *e = &doc->elements.data[i];
        if (!HasMovableWindow(e)) continue;
        HWND h = (HWND)e->control->window;
        // Widened before the subtraction so that it cannot overflow, then limited to what a window
        // position can hold.
        int32_t x = WindowCoordinate((int64_t)e->rect.left - window->scrollX);
        int32_t y = WindowCoordinate((int64_t)e->rect.top - window->scrollY);
        // Every reformat of a page arriving in blocks asks again, and moving
        // a window to where it already is still costs a trip to the display.
        RECT r;
        HWND parent = GetParent(h);
        if (parent && GetWindowRect(h, &r)) {
            // The window rectangle is in screen coordinates, while a child is placed in those of
            // its parent's client area.
            MapWindowPoints(HWND_DESKTOP, parent, (POINT *)&r, 2);
            if (r.left == x && r.top == y) continue;
        }
        SetWindowPos(h, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

// Scrolls only as far as needed, and not at all when the field is fully visible or the document
// has no vertical scroll range.
void Form_ScrollIntoView(LoadContext *context, int32_t element)
{
    WindowRecord *window = Win_FromContext(context);
    FormattedDoc *doc = window ? window->currentDoc : nullptr;
    const DocElement *e = doc ? DocElements_At(&doc->elements, element) : nullptr;
    if (!e || !window->docWindow || doc->maxScrollY <= 0) return;
    RECT client;
    GetClientRect(window->docWindow, &client);
    int32_t top = e->rect.top - window->scrollY, bottom = e->rect.bottom - window->scrollY;
    if (top >= 0 && bottom <= client.bottom) return;
    // Leaves 2 pixels of room. In a view 400 high at scroll 0, a field from 900 to 920 gives 920 -
    // 400 + 2 = 522; a field above the view is put 2 pixels below its top edge. If both edges are
    // outside, the top one wins.
    int32_t target = top < 0 ? e->rect.top - 2 : e->rect.bottom - client.bottom + 2;
    if (target < 0) target = 0;
    if (target > doc->maxScrollY) target = doc->maxScrollY;
    int32_t old = window->scrollY;
    if (target == old) return;
    // Has to be stored before the controls are positioned, as their places are computed from it.
    window->scrollY = target;
    // The scroll bar counts in units, not pixels; at least 1 avoids a division by zero.
    int32_t unit = doc->scrollUnit > 0 ? doc->scrollUnit : 1;
    SetScrollPos(window->docWindow, SB_VERT, target / unit, TRUE);
    // Moves the picture and the child windows with it: going from 0 to 522 shifts them by -522.
    // Positioning the controls afterwards corrects those that had been held at the coordinate
    // limit.
    ScrollWindow(window->docWindow, 0, old - target, nullptr, nullptr);
    Form_PositionControls(window);
    UpdateWindow(window->docWindow);
}

void Form_TabNext(void *controlWindow)
{
    HWND control = (HWND)controlWindow;
    WindowRecord *window = RecordOf(control);
    FormattedDoc *doc = window ? window->currentDoc : nullptr;
    if (!doc) return;
    int32_t target = Form_TabTarget(doc, ElementOf(control), g_ShiftDown);
    const DocElement *e = DocElements_At(&doc->elements, target);
    // The focus stays where it is when there is no target or the target has no window.
    if (!e || !e->control || !e->control->window) return;
    SetFocus((HWND)e->control->window);
    Form_ScrollIntoView(window, target);
}

void Form_Submit(LoadContext *context, int32_t element, const FormPoint *point)
{
    WindowRecord *window = Win_FromContext(context);
    FormattedDoc *doc = window ? window->currentDoc : nullptr;
    if (!doc) return;
    FormSubmission s;
    if (Form_BuildSubmission(doc, element, point, &s) < 0) return;
    // Copied because the load may replace the document that owns the address. The copy is freed
    // here after the call.
    char *referer = doc->url ? Str_Dup(doc->url) : nullptr;
    char *post = s.postData;
    s.postData = nullptr; // the navigation layer takes it over
    Nav_LoadURL(window, s.url, 1, s.post, 1, 0, post, s.postLength, referer);
    Mem_Free(referer);
    // Frees what is left of the submission; the post data was taken out above, so it is not freed
    // here as well.
    Form_FreeSubmission(&s);
}

void Form_SubmitIsIndex(LoadContext *context, int32_t element)
{
    WindowRecord *window = Win_FromContext(context);
    FormattedDoc *doc = window ? window->currentDoc : nullptr;
    if (!doc) return;
    char *url = Form_BuildIsIndex(doc, element);
    if (!url) return;
    // Unlike Form_Submit, this sends the referer recorded with the window's own request, not the
    // address of the current document.
    const char *recorded = window->docRequest ? window->docRequest->referer : nullptr;
    char *referer = recorded ? Str_Dup(recorded) : nullptr;
    Nav_LoadURL(window, url, 1, 0, 1, 0, nullptr, 0, referer);
    Mem_Free(referer);
    Mem_Free(url);
}

void Form_Reset(LoadContext *context, int32_t element)
{
    WindowRecord *window = Win_FromContext(context);
    if (window) Form_ResetFields(window->currentDoc, element);
}

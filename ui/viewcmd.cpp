// The document window's commands: save, print, edit, find, navigation,
// hotlist, images, the context menu's link and image commands, form button
// clicks, and the enabling of the frame's menu items.
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <initializer_list>

#include "core/buf.h"
#include "core/err.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/progress.h"
#include "core/request.h"
#include "core/res.h"
#include "core/str.h"
#include "core/task.h"
#include "document/doc.h"
#include "document/element.h"
#include "document/find.h"
#include "document/form.h"
#include "document/select.h"
#include "document/textexport.h"
#include "media/dib.h"
#include "media/image.h"
#include "resources/cmdids.h"
#include "resources/strings.h"
#include "ui/finddlg.h"
#include "ui/form_controls.h"
#include "ui/frame.h"
#include "ui/hotlist.h"
#include "ui/nav.h"
#include "ui/print.h"
#include "ui/saveas.h"
#include "ui/sesshist.h"
#include "ui/tbar.h"
#include "ui/view.h"
#include "ui/viewcmd.h"
#include "ui/viewmouse.h"
#include "ui/viewmouse_url.h"
#include "ui/winrec.h"

enum {
    FORM_CONTROL_FIRST = 0x2000,
    LEVEL_EDIT = 1,
    LEVEL_BROWSE = 2
};

namespace {

struct ExportProgress {
    WindowRecord *window;
    int32_t position;
};

void ExportStep(void *context)
{
    ExportProgress *p = (ExportProgress *)context;
    Progress_SetPosition(p->window, ++p->position);
}

// The focused window when it is an edit control (the URL bar's field, a
// form's text field), else none.
HWND FocusedEdit(void)
{
    HWND focus = GetFocus();
    char name[16];
    if (!focus || !GetClassNameA(focus, name, sizeof name)) return nullptr;
    return lstrcmpiA(name, "EDIT") == 0 ? focus : nullptr;
}

FormattedDoc *Doc(WindowRecord *window)
{
    return window ? window->currentDoc : nullptr;
}

void SetReferrer(WindowRecord *window, const char *url)
{
    if (window->docRequest) window->docRequest->referer = (char *)url;
}

const char *TemplateReferrer(WindowRecord *window)
{
    return window->docRequest ? window->docRequest->referer : nullptr;
}

// Writes count bytes to a new file -> 1, or 0 after reporting 20074.
int WriteFileBytes(WindowRecord *window, const char *name, const char *bytes, uint32_t count)
{
    HANDLE file = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        Err_Report(window, MSG_DISK_FULL, name, nullptr);
        return 0;
    }
    DWORD written = 0;
    BOOL ok = count == 0 || (WriteFile(file, bytes, count, &written, nullptr) && written == count);
    if (!CloseHandle(file)) ok = FALSE;
    if (!ok) Err_Report(window, MSG_DISK_FULL, name, nullptr);
    return ok ? 1 : 0;
}

void SaveAs(WindowRecord *window, FormattedDoc *doc)
{
    int kind = doc->source ? SAVEAS_HTML_OR_TEXT : SAVEAS_TEXT;
    char name[SAVEAS_NAME_SIZE] = "";
    int choice = Dlg_SaveAs(window->frame, nullptr, name, kind, Res_GetString(MSG_SAVE_AS));
    if (choice < 0) return;
    bool html = kind == SAVEAS_HTML_OR_TEXT && choice == 1;
    if (html) {
        if (!doc->source || Buf_Length(doc->source) == 0) {
            Err_Report(window, MSG_NO_HTML_SOURCE, nullptr, nullptr);
            return;
        }
        WriteFileBytes(window, name, Buf_Data(doc->source), Buf_Length(doc->source));
        return;
    }
    Buf *text = TextExport_Document(window);
    if (!text) return;
    WriteFileBytes(window, name, Buf_Data(text), Buf_Length(text));
    Buf_Free(text);
}

void SelectAll(WindowRecord *window, FormattedDoc *doc)
{
    if (doc->elements.count <= 0) return;
    DocPos start = {0, 0}, end;
    Select_DocumentEnd(doc, &end);
    ZDOC_SetSelection(window, &start, &end, 0, 0);
}

void FindAgain(WindowRecord *window, FormattedDoc *doc)
{
    DocPos s = doc->selStart, e = doc->selEnd;
    int32_t anchor = doc->selAnchorAtStart;
    if (!Find_Text(window) && window->currentDoc == doc) {
        doc->selStart = s;
        doc->selEnd = e;
        doc->selAnchorAtStart = anchor;
    }
}

void Home(WindowRecord *window)
{
    char home[NAV_URL_SIZE], initial[NAV_URL_SIZE];
    Pref_HomePageURL(home, sizeof home);
    const char *referrer = TemplateReferrer(window);
    if (Nav_LoadURL(window, home, 1, 0, 0, 0, nullptr, 0, referrer) >= 0) return;
    Pref_InitialPageURL(initial, sizeof initial);
    if (lstrcmpiA(home, initial) != 0) Nav_LoadURL(window, initial, 1, 0, 0, 0, nullptr, 0, referrer);
}

void AddToHotlist(WindowRecord *window, FormattedDoc *doc)
{
    if (!doc->url || !doc->url[0]) return;
    const char *title = doc->title && doc->title[0] ? doc->title : doc->url;
    if (Hotlist_Add(title, doc->url) == HOTLIST_ADD_EXISTS)
        Err_Report(window, MSG_HOTLIST_EXISTS, nullptr, nullptr);
}

void StartImageTask(WindowRecord *window, TaskStateFn fn, int32_t element)
{
    ImageLoadJob *job = (ImageLoadJob *)Mem_Calloc(1, sizeof *job);
    if (!job) return;
    job->window = window;
    job->autoLoad = 1;
    job->reload = 0;
    job->element = element;
    if (!Task_Start(fn, job, window)) Mem_Free(job);
}

// Writes the image to a new file of the Windows directory and makes it the
// desktop wallpaper.
void Wallpaper(WindowRecord *, ImageRecord *image)
{
    char dir[MAX_PATH + 2];
    UINT n = GetWindowsDirectoryA(dir, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) {
        GetModuleFileNameA(nullptr, dir, MAX_PATH);
        char *slash = strrchr(dir, '\\');
        if (slash) slash[0] = 0;
    }
    size_t length = strlen(dir);
    if (length && dir[length - 1] != '\\') Str_Append(dir, "\\", 1);
    char file[MAX_PATH + 16];
    if (!GetTempFileNameA(dir, "zelwall", 0, file)) return;
    // A failed write was reported already.
    if (!ZDOC_WriteImageBMP(file, image)) return;
    SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, file, SPIF_UPDATEINIFILE);
}

ImageRecord *ContextImage(WindowRecord *window, FormattedDoc *doc)
{
    DocElement *e = DocElements_At(&doc->elements, window->contextElement);
    if (!e || (e->type != DOC_EL_IMAGE && e->type != DOC_EL_IMAGE_INPUT)) return nullptr;
    return e->detail2.image;
}

void ImageCommand(WindowRecord *window, FormattedDoc *doc, int command)
{
    ImageRecord *image = ContextImage(window, doc);
    if (!image) return;
    switch (command) {
    case CMD_LOAD_IMAGE:
        StartImageTask(window, Image_LoadOneImageTask, window->contextElement);
        break;
    case CMD_VIEW_IMAGE: Nav_LoadURL(window, image->url, 1, 0, 1, 1, nullptr, 0, nullptr); break;
    case CMD_COPY_IMAGE: ZDOC_CopyImage(window->docWindow, image); break;
    case CMD_IMAGE_WALLPAPER: Wallpaper(window, image); break;
    case CMD_SAVE_IMAGE:
        SetReferrer(window, doc->url);
        Nav_DownloadToDisk(window, image->url, doc->url);
        SetReferrer(window, nullptr);
        break;
    default: break;
    }
}

void LinkCommand(WindowRecord *window, FormattedDoc *doc, int command)
{
    if (doc->elements.count <= 0) return;
    DocElement *e = DocElements_At(&doc->elements, window->contextElement);
    if (!e) return;
    if (window->frame) SetFocus(window->frame);
    char link[VIEW_LINK_MAX + 1];
    ZDOC_CopyLink(doc, e, link, sizeof link);
    const char *referrer = doc->url;
    SetReferrer(window, referrer);
    switch (command) {
    case CMD_OPEN_LINK: Nav_LoadURL(window, link, 1, 0, 1, 1, nullptr, 0, referrer); break;
    case CMD_OPEN_LINK_NEW_WINDOW: {
        char target[VIEW_LINK_MAX * 2 + 2];
        ViewMouse_AnchorURL(doc->url, link, target, sizeof target);
        Win_NewWindow(target, referrer, 0, 1, 1, nullptr, 0, nullptr);
        break;
    }
    case CMD_DOWNLOAD_LINK: Nav_DownloadToDisk(window, link, referrer); break;
    case CMD_ADD_LINK_TO_HOTLIST: {
        char title[VIEW_LINK_MAX + 1] = "";
        int32_t length = e->textLength > (int32_t)VIEW_LINK_MAX ? (int32_t)VIEW_LINK_MAX : e->textLength;
        if (e->textOffset != DOC_NO_OFFSET && (int64_t)e->textOffset + length <= doc->text.used) {
            memcpy(title, doc->text.data + e->textOffset, (size_t)length);
            title[length] = 0;
        }
        Hotlist_Add(title, link);
        break;
    }
    default: break;
    }
    SetReferrer(window, nullptr);
}

void FormNotification(WindowRecord *window, FormattedDoc *doc, HWND control, int code)
{
    if (doc->elements.count <= 0 || !control) return;
    int32_t guard = doc->elements.count;
    for (int32_t i = 0; i >= 0 && guard-- >= 0;) {
        DocElement &e = doc->elements.data[i];
        if (e.control && (HWND)e.control->window == control) {
            if (code != BN_CLICKED) return;
            if (e.type == DOC_EL_RADIO) {
                Form_RadioGroupClick(doc, i);
            } else if (e.type == DOC_EL_SUBMIT) {
                if (window->frame) SetFocus(window->frame);
                Form_Submit(window, i, nullptr);
            } else if (e.type == DOC_EL_RESET) {
                Form_Reset(window, i);
            }
            return;
        }
        int32_t next = e.next;
        i = DocElements_At(&doc->elements, next) ? next : -1;
    }
}

} // namespace

Buf *TextExport_Document(WindowRecord *window)
{
    FormattedDoc *doc = Doc(window);
    if (!doc) return nullptr;
    Progress_Push(window, 3, Res_GetString(MSG_FORMATTING_TEXT));
    Progress_SetRange(window, 0, 100, doc->elements.count > 0 ? doc->elements.count : 1);
    ExportProgress progress = {window, 0};
    Buf *text = TextExport_DocumentText(doc, ExportStep, &progress);
    Progress_Pop(window);
    return text;
}

Buf *TextExport_Selection(WindowRecord *window)
{
    FormattedDoc *doc = Doc(window);
    if (!doc || !ZDOC_HasSelection(window)) return nullptr;
    Progress_Push(window, 3, Res_GetString(MSG_CONVERTING_SELECTION));
    ExportProgress progress = {window, 0};
    Buf *text = TextExport_SelectionText(doc, &doc->selStart, &doc->selEnd, nullptr, &progress);
    Progress_Pop(window);
    return text;
}

int ZDOC_HasSelection(WindowRecord *window)
{
    FormattedDoc *doc = Doc(window);
    return doc && doc->selStart.element >= 0 && doc->selEnd.element >= 0;
}

int ZDOC_FocusInToolbar(WindowRecord *window)
{
    if (!window || !window->toolbar) return 0;
    for (HWND w = GetFocus(); w; w = GetParent(w))
        if (w == window->toolbar) return 1;
    return 0;
}

int ZDOC_CopySelection(WindowRecord *window)
{
    Buf *text = TextExport_Selection(window);
    bool done = false;
    // The clipboard is opened for the document window: emptying a clipboard
    // opened without an owner leaves SetClipboardData nothing to set.
    HWND owner = window->docWindow ? window->docWindow : window->frame;
    if (text && OpenClipboard(owner)) {
        if (EmptyClipboard()) {
            HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, Buf_Length(text) + 1);
            char *bytes = block ? (char *)GlobalLock(block) : nullptr;
            if (bytes) {
                memcpy(bytes, Buf_Data(text), Buf_Length(text));
                bytes[Buf_Length(text)] = 0;
                GlobalUnlock(block);
                done = SetClipboardData(CF_TEXT, block) != nullptr;
            }
            if (block && !done) GlobalFree(block);
        }
        CloseClipboard();
    }
    if (!done) Err_Report(window, MSG_CLIPBOARD_FAILED, nullptr, nullptr);
    Buf_Free(text);
    return done ? 1 : 0;
}

void ZDOC_OnCommand(WindowRecord *window, HWND hwnd, int command, HWND control, int code)
{
    if (!window) return;
    FormattedDoc *doc = Doc(window);
    HWND edit = FocusedEdit();
    switch (command) {
    case CMD_SAVE_AS: if (doc) SaveAs(window, doc); return;
    case CMD_PRINT: if (doc) Print_Document(window, Print_Pages); return;
    case CMD_CUT: if (edit) SendMessageA(edit, WM_CUT, 0, 0); return;
    case CMD_COPY:
        if (edit) SendMessageA(edit, WM_COPY, 0, 0);
        else ZDOC_CopySelection(window);
        return;
    case CMD_PASTE: if (edit) SendMessageA(edit, WM_PASTE, 0, 0); return;
    case CMD_UNDO: if (edit) SendMessageA(edit, WM_UNDO, 0, 0); return;
    case CMD_SELECT_ALL:
        if (edit) SendMessageA(edit, EM_SETSEL, 0, -1);
        else if (doc) SelectAll(window, doc);
        return;
    case CMD_FIND: if (doc) FindDlg_Show(window); return;
    case CMD_FIND_AGAIN: if (doc) FindAgain(window, doc); return;
    case CMD_VIEW_SOURCE: if (doc) Nav_ViewSource(window); return;
    case CMD_BACK: SessHist_Back(window); return;
    case CMD_FORWARD: SessHist_Forward(window); return;
    case CMD_HOME: Home(window); return;
    case CMD_ADD_TO_HOTLIST: if (doc) AddToHotlist(window, doc); return;
    case CMD_LOAD_IMAGES: if (doc) StartImageTask(window, Nav_LoadImagesTask, 0); return;
    case CMD_RELOAD: if (doc) SessHist_Reload(window); return;
    case CMD_LOAD_IMAGE: case CMD_VIEW_IMAGE: case CMD_COPY_IMAGE: case CMD_IMAGE_WALLPAPER:
    case CMD_SAVE_IMAGE:
        if (doc) ImageCommand(window, doc, command);
        return;
    case CMD_OPEN_LINK: case CMD_OPEN_LINK_NEW_WINDOW: case CMD_DOWNLOAD_LINK:
    case CMD_ADD_LINK_TO_HOTLIST:
        if (doc) LinkCommand(window, doc, command);
        return;
    case CMD_CLONE_WINDOW:
        if (doc) Win_NewWindow(doc->url, nullptr, 0, 0, 0, nullptr, 0, nullptr);
        return;
    case CMD_SET_HOME_PAGE: if (doc) SessHist_SetHomePage(window); return;
    case CMD_FIND_NEXT_HIGHLIGHT: if (doc) Find_Highlight(window, 0); return;
    case CMD_FIND_PREV_HIGHLIGHT: if (doc) Find_Highlight(window, 1); return;
    case CMD_VIEW_BACKGROUND:
        if (doc && doc->backgroundImage)
            Nav_LoadURL(window, doc->backgroundImage->url, 1, 0, 1, 1, nullptr, 0, nullptr);
        return;
    case CMD_BACKGROUND_WALLPAPER:
        if (doc && doc->backgroundImage) Wallpaper(window, doc->backgroundImage);
        return;
    default:
        break;
    }
    if (command >= FORM_CONTROL_FIRST) {
        if (doc) FormNotification(window, doc, control, code);
        return;
    }
    char text[256];
    snprintf(text, sizeof text, Res_GetString(MSG_NOT_IMPLEMENTED), "ZDOC_OnCommand", command);
    Err_ReportWithLastError(window, MSG_TEXT, text, "");
    (void)hwnd;
}

namespace {

void Enable(HMENU menu, UINT id, bool enabled)
{
    EnableMenuItem(menu, id, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

} // namespace

void ZDOC_OnInitMenu(WindowRecord *window, HWND hwnd, HMENU menu)
{
    (void)hwnd;
    if (!window || !menu) return;
    int32_t level = Progress_GetLevel(window);
    if (window->frame) TBar_NotifyMenuInit(window->frame, menu);
    FormattedDoc *doc = Doc(window);
    HWND edit = FocusedEdit();
    if (edit) {
        bool ready = level <= LEVEL_EDIT;
        DWORD from = 0, to = 0;
        SendMessageA(edit, EM_GETSEL, (WPARAM)&from, (LPARAM)&to);
        Enable(menu, CMD_PASTE, ready && IsClipboardFormatAvailable(CF_TEXT));
        Enable(menu, CMD_CUT, ready && to > from);
        Enable(menu, CMD_COPY, ready && to > from);
        Enable(menu, CMD_UNDO, ready && SendMessageA(edit, EM_CANUNDO, 0, 0));
    } else {
        bool toolbar = ZDOC_FocusInToolbar(window) && level <= LEVEL_BROWSE;
        Enable(menu, CMD_PASTE, toolbar);
        Enable(menu, CMD_CUT, toolbar);
        Enable(menu, CMD_UNDO, toolbar);
        Enable(menu, CMD_COPY, (ZDOC_HasSelection(window) && level <= LEVEL_EDIT) || toolbar);
    }
    Enable(menu, CMD_BACK, SessHist_CanGoBack(window) && level <= LEVEL_BROWSE);
    Enable(menu, CMD_FORWARD, SessHist_CanGoForward(window) && level <= LEVEL_BROWSE);
    Enable(menu, CMD_LOAD_IMAGES, doc && Doc_HasMissingImages(doc) && level <= LEVEL_EDIT);
    for (UINT id : {CMD_SELECT_ALL, CMD_PRINT, CMD_FIND, CMD_FIND_PREV_HIGHLIGHT,
                    CMD_FIND_NEXT_HIGHLIGHT})
        Enable(menu, id, doc && level <= LEVEL_EDIT);
    Enable(menu, CMD_FIND_AGAIN, doc && level <= LEVEL_EDIT && window->findText[0]);
    Enable(menu, CMD_HOME, doc && level <= LEVEL_BROWSE);
    Enable(menu, CMD_ADD_TO_HOTLIST, doc && level <= LEVEL_BROWSE);
    Enable(menu, CMD_RELOAD, doc && !(doc->flags & DOC_VIEW_SOURCE) && level <= LEVEL_BROWSE);
    Enable(menu, CMD_SAVE_AS, doc && level <= LEVEL_EDIT);
    Enable(menu, CMD_VIEW_SOURCE, doc && doc->source && level <= LEVEL_EDIT);
    for (UINT id : {CMD_CLOSE, CMD_NEW_WINDOW, CMD_EXIT}) Enable(menu, id, true);
    for (UINT id : {CMD_OPEN_URL, CMD_OPEN_LOCAL, CMD_HELP}) Enable(menu, id, level <= LEVEL_EDIT);
}

// Image clipboard and files.

HBITMAP ZDOC_ImageToDDB(HWND window, ImageRecord *image)
{
    if (!image || !image->header || !image->rows) return nullptr;
    HDC dc = GetDC(window);
    if (!dc) return nullptr;
    HBITMAP bitmap = CreateDIBitmap(dc, &image->header->bmiHeader, CBM_INIT, image->rows,
                                    image->header, DIB_RGB_COLORS);
    ReleaseDC(window, dc);
    return bitmap;
}

namespace {

int32_t ColourEntries(const BITMAPINFOHEADER &h)
{
    switch (h.biBitCount) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
    }
}

uint32_t RowBytes(const BITMAPINFOHEADER &h)
{
    return (uint32_t)(((int64_t)h.biWidth * h.biBitCount + 31) / 32 * 4);
}

} // namespace

void ZDOC_CopyImage(HWND docWindow, ImageRecord *image)
{
    if (!image || !image->header || !image->rows) return;
    if (!OpenClipboard(docWindow)) return;
    EmptyClipboard();
    HDC screen = GetDC(nullptr);
    int bits = screen ? GetDeviceCaps(screen, BITSPIXEL) : 24;
    if (screen) ReleaseDC(nullptr, screen);
    if (bits == 8) {
        HBITMAP bitmap = ZDOC_ImageToDDB(docWindow, image);
        if (bitmap && !SetClipboardData(CF_BITMAP, bitmap)) DeleteObject(bitmap);
    } else {
        const BITMAPINFOHEADER &h = image->header->bmiHeader;
        uint32_t table = (uint32_t)ColourEntries(h) * sizeof(RGBQUAD);
        uint32_t height = (uint32_t)(h.biHeight < 0 ? -h.biHeight : h.biHeight);
        uint32_t rows = RowBytes(h) * height;
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof h + table + rows);
        char *bytes = block ? (char *)GlobalLock(block) : nullptr;
        if (bytes) {
            memcpy(bytes, image->header, sizeof h + table);
            memcpy(bytes + sizeof h + table, image->rows, rows);
            GlobalUnlock(block);
            if (!SetClipboardData(CF_DIB, block)) GlobalFree(block);
        } else if (block) {
            GlobalFree(block);
        }
    }
    CloseClipboard();
}

int ZDOC_WriteImageBMP(const char *fileName, ImageRecord *image)
{
    if (!fileName || !image || !image->header || !image->rows) return 0;
    return DIB_WriteBMP(fileName, image->header, image->rows, image->width);
}

// The Helpers and Configure File Type dialogs.
#include "ui/helpersdlg.h"

#include <commdlg.h>
#include <stdio.h>
#include <string.h>

#include "core/atom.h"
#include "core/err.h"
#include "core/filetypes.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/res.h"
#include "core/str.h"
#include "protocols/mime.h"
#include "resources/dlgids.h"
#include "resources/strings.h"
#include "ui/app.h"
#include "ui/master.h"
#include "ui/saveas.h"
#include "ui/winlist.h"

// Runs two modeless dialogs as if they were modal, to edit the MIME type registry in
// g_Prefs.mimeTypes. Helpers lists the registry and, for Edit or Add, passes a static record to
// Configure File Type, which disables Helpers and works on a second copy in g_fileType. OK gathers
// the controls into that copy; closing posts DLG_MSG_ANSWER to Helpers, which registers the result
// and refills its list. The state sits in file statics, so one dialog of each kind can be open at
// a time. Delete clears ini entries at once, while Pref_SaveFileTypes runs when Helpers is
// destroyed.
#define TYPE_PRESENT "www/present"
#define TYPE_OCTET_STREAM "application/octet-stream"

static HWND g_helpers;
static MimeType g_helpersRecord; // the copy Configure File Type edits for Helpers
// The control that had the focus when a command came in, so that Helpers_OnAnswer can give the
// focus back after Configure File Type has closed.
static HWND g_helpersFocus;

HWND HelpersDlg_Window(void)
{
    return g_helpers;
}

// ------------------------------------------------------ Configure File Type

struct FileTypeState {
    // The caller's record, written in WM_CLOSE after an OK with a type; Cancel leaves it as it
    // was.
    MimeType *record;
    // The answer message carries the address of this copy and is handled after the dialog is gone,
    // so it must stay in static storage. The next FileTypeDlg_Show overwrites it.
    MimeType work;
    int add;
    // Zero from the memset in FileTypeDlg_Show until OK sets it, so closing from the title bar
    // counts as Cancel.
    int ok;
    HWND owner;
};

static FileTypeState g_fileType;
static HWND g_fileTypeDialog;
static char g_browseDirectory[MAX_PATH];
static int g_browseFilter = 1;

int FileTypeDlg_HelperCommand(char *buffer, size_t size, const char *program)
{
    int quote = strchr(program, ' ') != nullptr && program[0] != '"';
    int n = snprintf(buffer, size, quote ? "\"%s\" %%s" : "%s %%s", program);
    // snprintf returns the length the whole text needs, so n >= size means it was cut. The buffer
    // is then emptied, because half a command must not be used.
    if (n < 0 || (size_t)n >= size) {
        if (size) buffer[0] = '\0';
        return 0;
    }
    return 1;
}

static void FileType_Browse(HWND dialog)
{
    char file[MAX_PATH];
    if (!Dlg_OpenFile(dialog, MSG_FILTER_PROGRAMS, MSG_SELECT_HELPER, g_browseDirectory,
                      &g_browseFilter, file))
        return;
    char command[MIME_COMMAND_SIZE];
    // A command too long for the record leaves the helper field as it was.
    if (FileTypeDlg_HelperCommand(command, sizeof command, file))
        SetDlgItemTextA(dialog, IDC_FILETYPE_HELPER, command);
}

// Reads the controls into the working copy and asks the dialog to close; the caller's record is
// not touched until WM_CLOSE.
static void FileType_OnOK(HWND dialog)
{
    FileTypeState *s = &g_fileType;
    MimeType *w = &s->work;
    char text[MIME_SUFFIXES_SIZE];
    GetDlgItemTextA(dialog, IDC_FILETYPE_DESCRIPTION, w->description, MIME_DESCRIPTION_SIZE);
    if (s->add) {
        GetDlgItemTextA(dialog, IDC_FILETYPE_TYPE, text, sizeof text);
        Str_TrimRight(text);
        const char *start = text + strspn(text, " \t");
        // Atom 0 stands for no type. A field holding just blanks enables OK but ends here, and
        // WM_CLOSE then answers as for Cancel.
        w->type = *start ? Atom_Intern(start) : 0;
    }
    GetDlgItemTextA(dialog, IDC_FILETYPE_SUFFIXES, text, sizeof text);
    // Emptied first, so that suffixes the user removed from the field do not survive beside the
    // ones read from it.
    w->suffixes[0] = '\0';
    w->suffixCount = 0;
    MIME_AddSuffixes(w, text);
    GetDlgItemTextA(dialog, IDC_FILETYPE_HELPER, w->command, 260);
    GetDlgItemTextA(dialog, IDC_FILETYPE_SERVICE, w->qviService, MIME_SERVICE_SIZE);
    const char *type = Atom_Name(w->type);
    // Must come before the presentMode choice below: with its command cleared, this type cannot
    // end up as MIME_PRESENT_HELPER.
    if (type && strcmp(type, TYPE_OCTET_STREAM) == 0) w->command[0] = '\0';
    w->encoding = Atom_Intern(IsDlgButtonChecked(dialog, IDC_FILETYPE_BINARY) ? "binary" : "8bit");
    // A helper command wins over a built-in presenter. For example, "v.exe %s" gives HELPER even
    // with a presenter set; an empty command gives BUILTIN with a presenter and ASK without one.
    w->presentMode = w->command[0] ? MIME_PRESENT_HELPER
                     : w->presenter ? MIME_PRESENT_BUILTIN
                                    : MIME_PRESENT_ASK;
    s->ok = 1;
    PostMessageA(dialog, WM_CLOSE, 0, 0);
}

// Edit mode has a fixed type, so OK is left alone there; in add mode it follows whether the type
// field holds any text.
static void FileType_UpdateOK(HWND dialog)
{
    if (g_fileType.add)
        EnableWindow(GetDlgItem(dialog, IDOK),
                     GetWindowTextLengthA(GetDlgItem(dialog, IDC_FILETYPE_TYPE)) > 0);
}

static BOOL FileType_OnInitDialog(HWND dialog)
{
    FileTypeState *s = &g_fileType;
    MimeType *w = &s->work;
    g_fileTypeDialog = dialog;
    App_ActiveDialog = dialog;
    // Disabling the owner is what makes this modeless dialog act as a modal one; WM_CLOSE must
    // enable it again.
    if (s->owner) EnableWindow(s->owner, FALSE);
    SetDlgItemTextA(dialog, IDC_FILETYPE_DESCRIPTION, w->description);
    if (s->add) {
        SetDlgItemTextA(dialog, IDC_FILETYPE_TYPE, "");
    } else {
        ShowWindow(GetDlgItem(dialog, IDC_FILETYPE_TYPE), SW_HIDE);
        HWND fixed = GetDlgItem(dialog, IDC_FILETYPE_TYPE_FIXED);
        SetWindowTextA(fixed, Atom_Name(w->type) ? Atom_Name(w->type) : "");
        ShowWindow(fixed, SW_SHOW);
    }
    SetDlgItemTextA(dialog, IDC_FILETYPE_SUFFIXES, w->suffixes);
    const char *encoding = Atom_Name(w->encoding);
    // New types and records without an encoding start as binary. An encoding other than "binary"
    // selects Text, which OK stores as "8bit".
    int binary = s->add || !encoding || strcmp(encoding, "binary") == 0;
    CheckRadioButton(dialog, IDC_FILETYPE_BINARY, IDC_FILETYPE_TEXT,
                     binary ? IDC_FILETYPE_BINARY : IDC_FILETYPE_TEXT);
    SetDlgItemTextA(dialog, IDC_FILETYPE_HELPER, w->command);
    SetDlgItemTextA(dialog, IDC_FILETYPE_SERVICE, w->qviService);
    SetDlgItemTextA(dialog, IDC_FILETYPE_NOTE,
                    w->presenter ? "Support for this file type is built in" : "");
    FileType_UpdateOK(dialog);
    return TRUE;
}

static INT_PTR CALLBACK FileType_DlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    FileTypeState *s = &g_fileType;
    switch (message) {
    case WM_INITDIALOG: return FileType_OnInitDialog(dialog);
    case WM_ACTIVATE:
        App_TrackActiveDialog(dialog, wParam);
        return FALSE;
    case WM_ENTERIDLE: App_PumpWhileModal(dialog); return FALSE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_FILETYPE_TYPE:
            if (HIWORD(wParam) == EN_CHANGE) FileType_UpdateOK(dialog);
            break;
        case IDC_FILETYPE_BROWSE: FileType_Browse(dialog); break;
        case IDOK:
            // An IDOK command is ignored while the button is disabled, which keeps add mode from
            // finishing with an empty type field.
            if (IsWindowEnabled(GetDlgItem(dialog, IDOK))) FileType_OnOK(dialog);
            break;
        case IDCANCEL:
            s->ok = 0;
            PostMessageA(dialog, WM_CLOSE, 0, 0);
            break;
        }
        return TRUE;
    case WM_CLOSE: {
        EnableWindow(dialog, FALSE);
        // The owner is enabled before this dialog is destroyed. Windows does not activate a
        // disabled window, so in the other order the activation could pass to another program.
        if (s->owner) EnableWindow(s->owner, TRUE);
        if (s->ok && s->work.type && s->record) *s->record = s->work;
        // Posted rather than sent, so the owner handles the answer after this dialog has been
        // destroyed. An OK without a type is answered with 0.
        if (s->owner)
            PostMessageA(s->owner, DLG_MSG_ANSWER, s->ok && s->work.type ? 1 : 0,
                         (LPARAM)&s->work);
        DestroyWindow(dialog);
        return TRUE;
    }
    case WM_NCDESTROY:
        // Another dialog may have become the active one by now, and its handle must be kept.
        if (App_ActiveDialog == dialog) App_ActiveDialog = nullptr;
        g_fileTypeDialog = nullptr;
        return FALSE;
    default: return FALSE;
    }
}

// Returns as soon as the dialog is created; the result comes later as a message. When a dialog is
// already open or the record is null, it beeps and the owner gets no answer.
void FileTypeDlg_Show(HWND owner, MimeType *record, int add)
{
    if (g_fileTypeDialog || !record) {
        MessageBeep(MB_ICONHAND);
        return;
    }
    FileTypeState *s = &g_fileType;
    // The state must be complete before CreateDialogParamA, which runs WM_INITDIALOG before it
    // returns.
    memset(s, 0, sizeof *s);
    s->record = record;
    s->work = *record;
    s->add = add;
    s->owner = owner;
    HWND dialog = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_FILETYPE),
                                     owner, FileType_DlgProc, 0);
    if (!dialog) Err_Report(nullptr, MSG_NO_DIALOG, "Configure File Type", nullptr);
}

// ------------------------------------------------------------------ Helpers

static MimeType *Helpers_EntryAt(int index)
{
    StrTabData data = 0;
    if (!g_Prefs.mimeTypes || StrTab_GetAt(g_Prefs.mimeTypes, index, nullptr, nullptr, &data) != 0)
        return nullptr;
    return (MimeType *)data;
}

// The first registry entry with the selected line's description.
static MimeType *Helpers_Selected(HWND dialog)
{
    HWND list = GetDlgItem(dialog, IDC_HELPERS_LIST);
    int line = (int)SendMessageA(list, LB_GETCURSEL, 0, 0);
    if (line < 0) return nullptr;
    char text[MIME_DESCRIPTION_SIZE + 1] = "";
    // LB_GETTEXT takes no buffer size, so the length is checked beforehand; it excludes the
    // terminator, hence >=.
    if (SendMessageA(list, LB_GETTEXTLEN, (WPARAM)line, 0) >= (LRESULT)sizeof text) return nullptr;
    SendMessageA(list, LB_GETTEXT, (WPARAM)line, (LPARAM)text);
    int count = g_Prefs.mimeTypes ? StrTab_Count(g_Prefs.mimeTypes) : 0;
    // The line number cannot serve as a registry index, because hidden entries are left out of the
    // list box.
    for (int i = 0; i < count; i++) {
        MimeType *m = Helpers_EntryAt(i);
        if (m && !m->hidden && strcmp(m->description, text) == 0) return m;
    }
    return nullptr;
}

static int Helpers_IsPresent(const MimeType *m)
{
    const char *type = m ? Atom_Name(m->type) : nullptr;
    return type && strcmp(type, TYPE_PRESENT) == 0;
}

// Must run after each change of selection or content, since the note and both buttons depend on
// the selected entry. Without a selection the note is empty and both buttons are disabled.
static void Helpers_Update(HWND dialog)
{
    MimeType *m = Helpers_Selected(dialog);
    const char *note = "";
    if (m) {
        if (Helpers_IsPresent(m)) note = "You may not configure a viewer for this file type";
        else if (m->command[0]) note = m->command;
        else if (m->presenter) note = "Support for this file type is built in";
        else note = m->command;
    }
    SetDlgItemTextA(dialog, IDC_HELPERS_NOTE, note);
    EnableWindow(GetDlgItem(dialog, IDC_HELPERS_EDIT), m && !Helpers_IsPresent(m));
    EnableWindow(GetDlgItem(dialog, IDC_HELPERS_DELETE), m && !m->presenter);
}

static void Helpers_Fill(HWND dialog, const char *select)
{
    HWND list = GetDlgItem(dialog, IDC_HELPERS_LIST);
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    int count = g_Prefs.mimeTypes ? StrTab_Count(g_Prefs.mimeTypes) : 0;
    for (int i = 0; i < count; i++) {
        MimeType *m = Helpers_EntryAt(i);
        if (m && !m->hidden) SendMessageA(list, LB_ADDSTRING, 0, (LPARAM)m->description);
    }
    if (select)
        SendMessageA(list, LB_SETCURSEL,
                     (WPARAM)SendMessageA(list, LB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM)select), 0);
    // LB_SETCURSEL sends no LBN_SELCHANGE, so the update has to be called here.
    Helpers_Update(dialog);
}

static void Helpers_Delete(HWND dialog)
{
    MimeType *selected = Helpers_Selected(dialog);
    if (!selected || selected->presenter) return;
    char description[MIME_DESCRIPTION_SIZE];
    // A copy is needed because the loop frees the selected entry and still compares later ones
    // with its description.
    Str_Copy(description, selected->description, sizeof description - 1);
    const char *ini = Pref_IniPath();
    // Runs from the end because a deletion moves the later entries down. With matches at 2 and 3,
    // index 3 goes first and 2 keeps its place; counting up, the second match would slip into
    // index 2 and be skipped.
    for (int i = g_Prefs.mimeTypes ? StrTab_Count(g_Prefs.mimeTypes) - 1 : -1; i >= 0; i--) {
        MimeType *m = Helpers_EntryAt(i);
        if (!m || m->hidden || strcmp(m->description, description) != 0) continue;
        const char *type = Atom_Name(m->type);
        if (type && ini) {
            // A null value makes WritePrivateProfileStringA delete the key.
            WritePrivateProfileStringA("Suffixes", type, nullptr, ini);
            WritePrivateProfileStringA("Encodings", type, nullptr, ini);
            WritePrivateProfileStringA("MIME Descriptions", type, nullptr, ini);
            WritePrivateProfileStringA("HowToPresent", type, nullptr, ini);
        }
        // The table entry goes before the record is freed, so the registry holds no dangling
        // pointer.
        StrTab_DeleteAt(g_Prefs.mimeTypes, i);
        Mem_Free(m);
    }
    Helpers_Fill(dialog, nullptr);
}

static void Helpers_OnAnswer(HWND dialog, WPARAM ok, const MimeType *w)
{
    if (ok && w && w->type) {
        const char *type = Atom_Name(w->type);
        MimeType *existing = MIME_FindByType(type);
        // Add may name a type that is already registered, so both modes clear the old suffixes
        // before registering the edited ones.
        if (existing) {
            existing->suffixes[0] = '\0';
            existing->suffixCount = 0;
        }
        const char *encoding = Atom_Name(w->encoding);
        MimeType *m = MIME_Register(type, w->description, w->suffixes, encoding ? encoding : "",
                                    w->command, w->presenter, w->qviService);
        // MIME_Register is not given the mode, so it is set on the entry it returns.
        if (m) m->presentMode = w->presentMode;
        Helpers_Fill(dialog, m ? m->description : nullptr);
    }
    if (g_helpersFocus && IsWindow(g_helpersFocus)) SetFocus(g_helpersFocus);
}

static INT_PTR CALLBACK Helpers_DlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        g_helpers = dialog;
        App_ActiveDialog = dialog;
        Helpers_Fill(dialog, nullptr);
        return TRUE;
    case WM_ACTIVATE:
        App_TrackActiveDialog(dialog, wParam);
        return FALSE;
    case WM_ENTERIDLE: App_PumpWhileModal(dialog); return FALSE;
    case WM_COMMAND: {
        int id = LOWORD(wParam), code = HIWORD(wParam);
        // Plain list notifications such as a selection change are left out; a double click counts,
        // as it leads to Edit.
        if (id != IDC_HELPERS_LIST || code == LBN_DBLCLK) g_helpersFocus = GetFocus();
        switch (id) {
        case IDC_HELPERS_LIST:
            if (code == LBN_SELCHANGE) Helpers_Update(dialog);
            else if (code == LBN_DBLCLK) PostMessageA(dialog, WM_COMMAND, IDC_HELPERS_EDIT, 0);
            break;
        case IDC_HELPERS_EDIT: {
            MimeType *m = Helpers_Selected(dialog);
            // A double click gets here without the Edit button, so its disabled state does not
            // protect this path.
            if (!m || Helpers_IsPresent(m)) break;
            // FileTypeDlg_Show keeps the pointer after it returns, so the record must be static;
            // the registry entry itself stays unchanged until the answer.
            g_helpersRecord = *m;
            FileTypeDlg_Show(dialog, &g_helpersRecord, 0);
            break;
        }
        case IDC_HELPERS_ADD:
            memset(&g_helpersRecord, 0, sizeof g_helpersRecord);
            FileTypeDlg_Show(dialog, &g_helpersRecord, 1);
            break;
        case IDC_HELPERS_DELETE: Helpers_Delete(dialog); break;
        case IDC_HELPERS_CLOSE:
        case IDOK:
        case IDCANCEL: PostMessageA(dialog, WM_CLOSE, 0, 0); break;
        }
        return TRUE;
    }
    case DLG_MSG_ANSWER: Helpers_OnAnswer(dialog, wParam, (const MimeType *)lParam); return TRUE;
    case WM_CLOSE:
        EnableWindow(dialog, FALSE);
        // The other windows are enabled before the dialog goes, so that one of them can take the
        // activation.
        Win_EnableAll(1, 1);
        DestroyWindow(dialog);
        return TRUE;
    case WM_NCDESTROY:
        if (App_ActiveDialog == dialog) App_ActiveDialog = nullptr;
        g_helpers = nullptr;
        // Saving here rather than in WM_CLOSE also covers a dialog destroyed without being closed
        // first.
        Pref_SaveFileTypes();
        return FALSE;
    default: return FALSE;
    }
}

void HelpersDlg_Show(HWND frame)
{
    if (g_helpers) {
        // A disabled Helpers is waiting for Configure File Type, so that dialog is the one to
        // bring forward.
        HWND front = IsWindowEnabled(g_helpers) ? g_helpers : g_fileTypeDialog;
        Win_Activate(front ? front : g_helpers);
        return;
    }
    if (!Win_EnableAll(0, 1)) return;
    HWND dialog = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_HELPERS),
                                     frame, Helpers_DlgProc, 0);
    if (!dialog) {
        // Give back what was taken for it.
        Win_EnableAll(1, 1);
        Err_Report(nullptr, MSG_NO_DIALOG, "Helpers", nullptr);
    }
}

// The Unhandled File Type dialog.
#include "ui/unknowntypedlg.h"

#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "core/atom.h"
#include "core/err.h"
#include "core/mem.h"
#include "core/res.h"
#include "core/str.h"
#include "core/task.h"
#include "protocols/filewriter.h"
#include "protocols/mime.h"
#include "resources/dlgids.h"
#include "resources/strings.h"
#include "ui/app.h"
#include "ui/helpersdlg.h"
#include "ui/saveas.h"
#include "ui/winrec.h"

enum { TIMER_TASK_GONE = 1, TASK_POLL_MS = 250 };

// One dialog's state. UnknownTypeDlg_Show allocates it, and once the dialog is up it belongs to
// the dialog, which frees it in WM_NCDESTROY.
struct UnknownTypeState {
    HWND dialog;
    HWND text;
    HWND owner;
    // Belongs to the download and may be gone at any time; reach it through UnknownType_Context.
    FileWriterDownload *context;
    char typeName[256];
    int32_t expectedLength;
    // An id instead of a pointer, so a task that has ended can be noticed.
    uint32_t task;
};

// Picks the unit by size: 1234 passes 1 and 234 to the thousands message, 20000 gives "19 KB", and
// 1572864 passes 1 and 5 to the megabytes message. Divisions cut off rather than round. The KB
// range ends below 999 * 1024, so its largest value is 998. Zero and negative lengths count as
// unknown.
void UnknownTypeDlg_FormatSize(char *buffer, size_t size, int32_t n)
{
    if (n <= 0) Str_Copy(buffer, Res_GetString(MSG_UNKNOWN_SIZE), size - 1);
    else if (n < 1000) snprintf(buffer, size, Res_GetString(MSG_SIZE_BYTES), (long)n);
    else if (n < 9999)
        snprintf(buffer, size, Res_GetString(MSG_SIZE_THOUSANDS), (long)(n / 1000),
                 (long)(n % 1000));
    else if (n < 1022976) snprintf(buffer, size, "%ld KB", (long)(n / 1024));
    else
        snprintf(buffer, size, Res_GetString(MSG_SIZE_MEGABYTES), (long)(n / 1048576),
                 (long)((n % 1048576) * 10LL / 1048576));
}

// The context while its download still waits; none once the task is gone.
static FileWriterDownload *UnknownType_Context(UnknownTypeState *s)
{
    return s && Task_FromId(s->task) ? s->context : nullptr;
}

// Does nothing once the task is gone, since the download's memory may have gone with it.
static void UnknownType_SetAnswer(UnknownTypeState *s, int32_t answer)
{
    FileWriterDownload *d = UnknownType_Context(s);
    if (d) d->answer = answer;
}

static BOOL UnknownType_OnInitDialog(HWND dialog, UnknownTypeState *s)
{
    SetWindowLongPtrA(dialog, DWLP_USER, (LONG_PTR)s);
    s->dialog = dialog;
    s->text = GetDlgItem(dialog, IDC_UNKNOWN_TYPE_TEXT);
    App_ActiveDialog = dialog;
    // Makes the modeless dialog act as modal; WM_CLOSE enables the owner again.
    if (s->owner) EnableWindow(s->owner, FALSE);
    char sizeText[64];
    UnknownTypeDlg_FormatSize(sizeText, sizeof sizeText, s->expectedLength);
    const MimeType *mime = MIME_FindByType(s->typeName);
    char text[RES_STRING_SIZE + 2 * MIME_DESCRIPTION_SIZE + 512];
    Res_LoadString(MSG_CHOOSE_HOW, text, sizeof text);
    // The type and size are written after the loaded message, within what is left of the buffer.
    size_t at = strlen(text);
    if (mime)
        snprintf(text + at, sizeof text - at, "%s (%s) -- %s", s->typeName, mime->description,
                 sizeText);
    else
        snprintf(text + at, sizeof text - at, "%s -- %s", s->typeName, sizeText);
    SetWindowTextA(s->text, text);
    // This type says only that the data is binary, so setting up a handler for it is not offered.
    if (strcmp(s->typeName, "application/octet-stream") == 0)
        EnableWindow(GetDlgItem(dialog, IDC_UNKNOWN_TYPE_CONFIGURE), FALSE);
    // Polls four times a second whether the task still exists; see WM_TIMER.
    SetTimer(dialog, TIMER_TASK_GONE, TASK_POLL_MS, nullptr);
    return TRUE;
}

static void UnknownType_SaveAs(UnknownTypeState *s)
{
    FileWriterDownload *d = UnknownType_Context(s);
    if (!d) return;
    // The file dialog edits this copy, so the download's own name changes only on confirmation and
    // is not touched if the download ends meanwhile.
    char name[SAVEAS_NAME_SIZE];
    Str_Copy(name, d->fileName, sizeof name - 1);
    char title[RES_STRING_SIZE];
    Res_LoadString(MSG_SAVE_AS, title, sizeof title);
    int chosen = Dlg_SaveAs(s->dialog, nullptr, name, SAVEAS_ALL_FILES, title);
    // The download may have been stopped while the file dialog was up.
    d = UnknownType_Context(s);
    if (d) {
        if (chosen > 0) {
            Str_Copy(d->fileName, name, sizeof d->fileName - 1);
            d->answer = FILEWRITER_ANSWER_SAVE;
        } else {
            d->answer = FILEWRITER_ANSWER_CANCEL;
        }
    }
    // Posted even when the download has gone, as the dialog has no further use then.
    PostMessageA(s->dialog, WM_CLOSE, 0, 0);
}

static void UnknownType_Configure(UnknownTypeState *s)
{
    MimeType *mime = MIME_FindByType(s->typeName);
    // An unknown type is registered first, with its name as the description too, because the
    // dialog below edits an existing entry.
    if (!mime) mime = MIME_Register(s->typeName, s->typeName, "", "binary", "", nullptr, "");
    if (!mime) {
        Err_Report(nullptr, MSG_NO_MEMORY, nullptr, nullptr);
        return;
    }
    // Leaves this dialog open. The result comes back as DLG_MSG_ANSWER, and only wParam 1 settles
    // the download; otherwise the user can still choose.
    FileTypeDlg_Show(s->dialog, mime, 0);
}

static INT_PTR CALLBACK UnknownType_DlgProc(HWND dialog, UINT message, WPARAM wParam,
                                            LPARAM lParam)
{
    // Null before WM_INITDIALOG, hence the checks on it below.
    UnknownTypeState *s = (UnknownTypeState *)GetWindowLongPtrA(dialog, DWLP_USER);
    switch (message) {
    case WM_INITDIALOG: return UnknownType_OnInitDialog(dialog, (UnknownTypeState *)lParam);
    case WM_ACTIVATE:
        App_TrackActiveDialog(dialog, wParam);
        return FALSE;
    case WM_ENTERIDLE: App_PumpWhileModal(dialog); return FALSE;
    case WM_TIMER:
        // A stopped download needs no answer.
        if (wParam == TIMER_TASK_GONE && s && !Task_FromId(s->task))
            PostMessageA(dialog, WM_CLOSE, 0, 0);
        return TRUE;
    case WM_COMMAND:
        if (!s) return TRUE;
        switch (LOWORD(wParam)) {
        case IDOK: UnknownType_SaveAs(s); break;
        case IDC_UNKNOWN_TYPE_CONFIGURE: UnknownType_Configure(s); break;
        case IDCANCEL:
            // The answer is stored before the close is posted, because WM_NCDESTROY wakes the task
            // that is waiting for it.
            UnknownType_SetAnswer(s, FILEWRITER_ANSWER_CANCEL);
            PostMessageA(dialog, WM_CLOSE, 0, 0);
            break;
        }
        return TRUE;
    case DLG_MSG_ANSWER:
        // Configure File Type has written its answer into the registry entry.
        if (wParam == 1 && s) {
            UnknownType_SetAnswer(s, FILEWRITER_ANSWER_CONFIGURED);
            PostMessageA(dialog, WM_CLOSE, 0, 0);
        }
        return TRUE;
    case WM_CLOSE:
        KillTimer(dialog, TIMER_TASK_GONE);
        // Enabled before the dialog goes, so that the owner can take the activation.
        if (s && s->owner) EnableWindow(s->owner, TRUE);
        DestroyWindow(dialog);
        return TRUE;
    case WM_NCDESTROY:
        if (App_ActiveDialog == dialog) App_ActiveDialog = nullptr;
        if (s) {
            // Cleared before the state is freed, so a later message finds null and not a stale
            // pointer.
            SetWindowLongPtrA(dialog, DWLP_USER, 0);
            Task *task = Task_FromId(s->task);
            // Wakes the waiting task however the dialog was closed. If no button set an answer, it
            // finds the cancel stored by UnknownTypeDlg_Show.
            if (task) Task_EventArrived(task);
            Mem_Free(s);
        }
        return FALSE;
    default: return FALSE;
    }
}

// Returns at once: 1 means the dialog is up and the task will be woken when it closes, 0 that no
// dialog appeared and no wake-up will come from it.
int UnknownTypeDlg_Show(WindowRecord *window, FileWriterDownload *context, Task *task)
{
    // Set first, so a failure below or a plain close reads as cancel.
    if (context) context->answer = FILEWRITER_ANSWER_CANCEL;
    UnknownTypeState *s = context && task ? (UnknownTypeState *)Mem_Calloc(1, sizeof *s) : nullptr;
    if (s) {
        s->context = context;
        s->task = task->id;
        s->expectedLength = context->expectedLength;
        s->owner = window ? window->docWindow : nullptr;
        const char *name = Atom_Name(context->type);
        Str_Copy(s->typeName, name ? name : "", sizeof s->typeName - 1);
    }
    HWND dialog = s ? CreateDialogParamA(GetModuleHandleA(nullptr),
                                         MAKEINTRESOURCEA(IDD_UNKNOWN_TYPE), s->owner,
                                         UnknownType_DlgProc, (LPARAM)s)
                    : nullptr;
    if (!dialog) {
        // Never initialised: nothing was disabled and the state is still ours.
        Mem_Free(s);
        Err_Report(window, MSG_NO_DIALOG, "Unhandled File Type", nullptr);
        return 0;
    }
    return 1;
}

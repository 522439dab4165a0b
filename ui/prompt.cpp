// The Prompt dialog.
#include "ui/prompt.h"

#include <string.h>

#include "core/err.h"
#include "core/mem.h"
#include "core/str.h"
#include "resources/dlgids.h"
#include "resources/strings.h"
#include "ui/app.h"

// Runs a modeless text prompt whose state lives in one heap record. Prompt_Show copies the strings
// into the record and hands it to the dialog, which keeps it in DWLP_USER from WM_INITDIALOG on.
// OK writes the caller's buffer and marks the record, and both buttons then post WM_CLOSE. The
// parent stays disabled until that close, and WM_NCDESTROY calls the completion and frees the
// record, so the caller's buffer must outlive the dialog.
static char *Prompt_Dup(const char *text)
{
    return text ? Str_Dup(text) : nullptr;
}

// Takes null and half-filled records, so a failed Prompt_Show can use it too. The result buffer
// belongs to the caller and is not freed.
static void Prompt_Free(PromptRequest *request)
{
    if (!request) return;
    Mem_Free(request->prompt);
    Mem_Free(request->initial);
    Mem_Free(request->title);
    Mem_Free(request);
}

void Prompt_Show(HWND parent, const char *title, const char *prompt, const char *initial,
                 char *result, int size, PromptDoneFn done)
{
    PromptRequest *request = (PromptRequest *)Mem_Calloc(1, sizeof *request);
    if (!request || !result || size < 1) {
        Mem_Free(request);
        Err_Report(nullptr, MSG_NO_MEMORY, nullptr, nullptr);
        return;
    }
    request->prompt = Prompt_Dup(prompt ? prompt : "");
    request->initial = Prompt_Dup(initial ? initial : "");
    request->title = Prompt_Dup(title);
    request->result = result;
    request->size = size;
    request->done = done;
    request->parent = parent;
    // A null title is allowed and later becomes the product name, so a missing copy counts as a
    // failure only when a title was given.
    if (!request->prompt || !request->initial || (title && !request->title)) {
        Prompt_Free(request);
        Err_Report(nullptr, MSG_NO_MEMORY, nullptr, nullptr);
        return;
    }
    HWND dialog = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_PROMPT),
                                     parent, Prompt_DlgProc, (LPARAM)request);
    if (!dialog) {
        Prompt_Free(request);
        Err_Report(nullptr, MSG_NO_DIALOG, "Prompt Dialog", nullptr);
    }
}

BOOL Prompt_OnInitDialog(HWND dialog, PromptRequest *request)
{
    SetWindowLongPtrA(dialog, DWLP_USER, (LONG_PTR)request);
    App_ActiveDialog = dialog;
    if (request->parent) EnableWindow(request->parent, FALSE);
    SetDlgItemTextA(dialog, IDC_PROMPT_TEXT, request->prompt);
    if (!request->prompt[0]) EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
    // The limit leaves room for the NUL: a size of 10 lets the user type 9 characters.
    SendDlgItemMessageA(dialog, IDC_PROMPT_EDIT, EM_LIMITTEXT, (WPARAM)(request->size - 1), 0);
    // Filling the field is no typing: OK keeps the state the prompt gave it.
    request->filling = 1;
    SetDlgItemTextA(dialog, IDC_PROMPT_EDIT, request->initial);
    request->filling = 0;
    SetWindowTextA(dialog, request->title ? request->title : APP_PRODUCT);
    return TRUE;
}

void Prompt_OnCommand(HWND dialog, int id, int code)
{
    PromptRequest *request = (PromptRequest *)GetWindowLongPtrA(dialog, DWLP_USER);
    if (!request) return;
    switch (id) {
    case IDC_PROMPT_EDIT:
        if (code == EN_CHANGE && !request->filling)
            EnableWindow(GetDlgItem(dialog, IDOK),
                         GetWindowTextLengthA(GetDlgItem(dialog, IDC_PROMPT_EDIT)) > 0);
        break;
    case IDOK: {
        // Enter reaches here even while the button is disabled.
        if (!IsWindowEnabled(GetDlgItem(dialog, IDOK))) break;
        GetDlgItemTextA(dialog, IDC_PROMPT_EDIT, request->result, request->size);
        // Only blanks at the end go: "a b  " becomes "a b", and a text of blanks alone becomes
        // empty but still counts as confirmed.
        size_t n = strlen(request->result);
        while (n > 0 && request->result[n - 1] == ' ') request->result[--n] = '\0';
        request->ok = 1;
        // Posted rather than destroyed here, so the record is not freed while this handler is
        // still using it.
        PostMessageA(dialog, WM_CLOSE, 0, 0);
        break;
    }
    case IDCANCEL:
        request->ok = 0;
        PostMessageA(dialog, WM_CLOSE, 0, 0);
        break;
    }
}

INT_PTR CALLBACK Prompt_DlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: return Prompt_OnInitDialog(dialog, (PromptRequest *)lParam);
    case WM_ACTIVATE:
        App_TrackActiveDialog(dialog, wParam);
        return FALSE;
    case WM_COMMAND:
        Prompt_OnCommand(dialog, LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    case WM_CLOSE: {
        PromptRequest *request = (PromptRequest *)GetWindowLongPtrA(dialog, DWLP_USER);
        EnableWindow(dialog, FALSE);
        // The parent must be enabled before the dialog is destroyed, or Windows would pass the
        // activation to some other window.
        if (request && request->parent) EnableWindow(request->parent, TRUE);
        DestroyWindow(dialog);
        return TRUE;
    }
    case WM_NCDESTROY: {
        PromptRequest *request = (PromptRequest *)GetWindowLongPtrA(dialog, DWLP_USER);
        SetWindowLongPtrA(dialog, DWLP_USER, 0);
        if (App_ActiveDialog == dialog) App_ActiveDialog = nullptr;
        // Runs after the dialog has let go of the record but before the record is freed, since the
        // call reads the parent from it. Closing without OK leaves ok at 0 and skips it.
        if (request && request->ok && request->done) request->done(request->parent);
        Prompt_Free(request);
        return FALSE;
    }
    default: return FALSE;
    }
}

// The Prompt dialog: one line of text asked for, with a completion called
// when the user confirms.
#ifndef CORVEX_UI_PROMPT_H
#define CORVEX_UI_PROMPT_H

#include <windows.h>

typedef void (*PromptDoneFn)(HWND parent);

// One per open Prompt dialog; freed when the dialog is destroyed.
struct PromptRequest {
    char *prompt;
    char *initial;
    char *result;   // the caller's buffer, size bytes
    int size;
    char *title;    // none: the product name
    int ok;
    PromptDoneFn done;
    HWND parent;
    int filling;    // the initial text is going in
};

// Opens the modeless dialog owned by parent; the edited text goes into
// result (at most size bytes with the NUL, trailing blanks removed) and done
// is called with parent when the user confirms. Message 149 when the dialog
// cannot be made.
void Prompt_Show(HWND parent, const char *title, const char *prompt, const char *initial,
                 char *result, int size, PromptDoneFn done);
INT_PTR CALLBACK Prompt_DlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
BOOL Prompt_OnInitDialog(HWND dialog, PromptRequest *request);
void Prompt_OnCommand(HWND dialog, int id, int code);

#endif

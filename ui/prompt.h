// The Prompt dialog: asks for one line of text.
#ifndef CORVEX_UI_PROMPT_H
#define CORVEX_UI_PROMPT_H

#include <windows.h>

// Shows the prompt with the initial text; the answer goes into result (size
// bytes) and done is called with the parent when the dialog closes.
typedef void (*PromptDoneFn)(HWND parent);
void Prompt_Show(HWND parent, const char *title, const char *prompt, const char *initial,
                 char *result, int size, PromptDoneFn done);

#endif

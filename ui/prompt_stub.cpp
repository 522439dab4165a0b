// Stand-in until the dialog exists: it does not open.
#include "ui/prompt.h"

void Prompt_Show(HWND, const char *, const char *, const char *, char *, int, PromptDoneFn) {}

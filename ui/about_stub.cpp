// Stand-in until the dialog exists: it does not open.
#include "ui/about.h"

void About_Show(HWND) {}

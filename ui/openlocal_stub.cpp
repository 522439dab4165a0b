// Stand-in until the dialog exists: it does not open.
#include "ui/openlocal.h"

void OpenLocal_Show(HWND) {}

// Stand-in until the hotlist and history windows exist: none ever opens.
#include "ui/hotlistwnd.h"

void HotlistWnd_Open(int) {}

HWND HotlistWnd_Hotlist(void)
{
    return nullptr;
}

HWND HotlistWnd_History(void)
{
    return nullptr;
}

int HotlistWnd_IsHistoryOpen(void)
{
    return 0;
}

void HotlistWnd_RefreshHistory(void) {}
void HotlistWnd_EnableAll(int) {}

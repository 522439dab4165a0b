// Stand-ins for the operations of ui/shell_stub.h whose code is not built
// yet. Each fails or does nothing the way the real one does when its
// service is absent: no frame, no images, no DDE
// clients, no history window, no open connections.
#include "ui/shell_stub.h"

#include <string.h>

#include "core/mem.h"
#include "core/sock.h"
#include "core/str.h"
#include "ui/winrec.h"

int Image_RemoveUser(ImageRecord *, FormattedDoc *, int32_t)
{
    return -1;
}
void Image_Release(ImageRecord *) {}
uint32_t Image_GetFlags(const ImageRecord *)
{
    return 0;
}
void Map_Release(ImageMap *) {}
void ImageViewer_EnumWindows(TopWindowFn, void *) {}
int ImageViewer_IsViewerWindow(HWND)
{
    return 0;
}
void Sound_EnumPlayerWindows(TopWindowFn, void *) {}
int Sound_IsPlayerWindow(HWND)
{
    return 0;
}

void DDE_SendWindowClose(WindowRecord *) {}
void DDE_SendAppClose(void) {}

// Without the history file the calls are only remembered, for the tests.
static struct {
    char url[256];
    char title[128];
} s_GHistLog[16];
static int32_t s_GHistCalls;

void GHist_Add(const char *url, const char *title, uint32_t)
{
    int32_t slot = s_GHistCalls++ % 16;
    Str_Copy(s_GHistLog[slot].url, url, sizeof s_GHistLog[slot].url - 1);
    Str_Copy(s_GHistLog[slot].title, title, sizeof s_GHistLog[slot].title - 1);
}
int32_t GHist_StubCalls(void)
{
    return s_GHistCalls;
}
const char *GHist_StubTitleOf(const char *url)
{
    for (int32_t n = 0; n < 16 && n < s_GHistCalls; n++) {
        int32_t slot = (s_GHistCalls - 1 - n) % 16;
        if (url && strcmp(s_GHistLog[slot].url, url) == 0) return s_GHistLog[slot].title;
    }
    return nullptr;
}
int GHist_Save(void)
{
    return 0;
}
StrTab *GHist_Table(void)
{
    return nullptr;
}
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

// Without the protocol clients a slot can only hold a bare socket.
static void Shell_ResetSlot(KeepAliveSlot *slot)
{
    if (slot->socket != INVALID_SOCKET && slot->socket != 0) Sock_Close(slot->socket);
    slot->socket = INVALID_SOCKET;
    slot->kind = KEEP_FREE;
    slot->idle = slot->inUse = 0;
    slot->address = 0;
    slot->port = 0;
}
void FTP_ResetConnSlot(KeepAliveSlot *slot) { Shell_ResetSlot(slot); }
void News_ResetConnSlot(KeepAliveSlot *slot) { Shell_ResetSlot(slot); }
void SMTP_ResetConnSlot(KeepAliveSlot *slot) { Shell_ResetSlot(slot); }

// Stand-ins for the operations of ui/shell_stub.h whose code is not built
// yet. Each fails or does nothing the way the real one does when its
// service is absent: no frame, no form controls, no images, no DDE
// clients, no history window, no open connections.
#include "ui/shell_stub.h"

#include "core/mem.h"
#include "core/sock.h"
#include "ui/winrec.h"

void View_RefreshChrome(WindowRecord *) {}

int32_t Nav_LoadURL(WindowRecord *, const char *, int, int, int, int, char *postData, int32_t,
                    const char *)
{
    Mem_Free(postData);
    return -1;
}

void Layout_ReformatAll(WindowRecord *) {}

void Form_ShowControls(WindowRecord *, FormattedDoc *, int) {}
void Form_FreeControl(FormControl *, int) {}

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

void GHist_Add(const char *, const char *, uint32_t) {}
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
void HTTP_ResetConnSlot(KeepAliveSlot *slot) { Shell_ResetSlot(slot); }

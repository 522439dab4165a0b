// The DDE automation interface as the rest of the program sees it.
#ifndef CORVEX_DDE_DDE_H
#define CORVEX_DDE_DDE_H

#include <stdint.h>

#include "core/atom.h"

#ifdef _WIN32
#include <windows.h>
#include <ddeml.h>
#endif

struct WindowRecord;

// The load step of the "qsr" record (a LoadArgs block): hands the URL to the
// companion search application; 29999, or -1 when it cannot be started.
int32_t Search_Load(WindowRecord *window, int32_t state, void **params);

#ifdef _WIN32
// The server: registered at start-up (1, or 0 when the DDE library could
// not be started), unregistered at exit. Its instance also reads the string
// handle that a second start of the program hands over (0 before DDE_Init).
int DDE_Init(void);
void DDE_Shutdown(void);
DWORD DDE_GetInstance(void);
HDDEDATA CALLBACK DDE_Callback(UINT type, UINT format, HCONV conversation, HSZ topic, HSZ item,
                               HDDEDATA data, ULONG_PTR data1, ULONG_PTR data2);
#endif

// The end of a request's load, download or file display (success 1 or 0),
// and of its HEAD request (status 1 when it ended normally, the response
// header or none): the requester is told, its records end, and a windowless
// load context is closed.
void DDE_SendOpenResult(uint32_t transaction, int32_t windowId, int success);
void DDE_SendHeadResult(uint32_t transaction, int32_t windowId, int32_t status,
                        const char *header);

// The URL of the window's finished load to every program registered for
// URL echoes.
void DDE_SendURLEcho(WindowRecord *window);

// Progress notices to the program that watches a window's progress.
void DDE_NotifyBeginProgress(const char *client, uint32_t transaction, const char *text,
                             int flag);
void DDE_NotifySetProgressRange(const char *client, uint32_t transaction, int32_t range,
                                int flag);
void DDE_NotifyMakingProgress(WindowRecord *window, const char *client, uint32_t transaction,
                              const char *text, int32_t amount, int flag);
void DDE_NotifyEndProgress(const char *client, uint32_t transaction, int flag);

// Viewers registered over DDE, for the file writer. The viewer for the type
// takes the document by its URL (non-zero) or not; names the file it wants
// the data in (non-zero, the path in buffer of size bytes); is asked to
// register now (1 when it answered; its registration unblocks the window's
// tasks); is told that the document is in the file.
int DDE_ViewDocCache(WindowRecord *window, uint32_t type);
int DDE_QueryViewer(WindowRecord *window, uint32_t type, char *buffer, int size);
int DDE_RegisterNow(WindowRecord *window, const char *server);
void DDE_ViewDocFile(const char *path, const char *url, const char *type, int32_t serial);

// Notices to registered programs that a window / the program closes.
void DDE_SendWindowClose(WindowRecord *window);
void DDE_SendAppClose(void);

// 1 when a viewer registered over DDE for the type still answers; a dead
// registration is dropped.
int DDE_CheckViewer(Atom type);
int DDE_IsServerAlive(const char *service);
// 1 when the command line was started.
int DDE_LaunchApplication(const char *command);

// Placeholder until the interface is built: no viewer answers and nothing
// starts, unless a test says otherwise.
struct DDEStubState {
    int viewerAlive;     // DDE_CheckViewer answers
    int serverAlive;     // DDE_IsServerAlive answers
    int launchWorks;     // DDE_LaunchApplication answers
    int launches;        // DDE_LaunchApplication calls
};
DDEStubState *DDE_StubState(void);
void DDE_StubReset(void);

#endif

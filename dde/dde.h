// The DDE automation interface as the rest of the program sees it.
#ifndef CORVEX_DDE_DDE_H
#define CORVEX_DDE_DDE_H

#include <stdint.h>

#include "core/atom.h"

#ifdef _WIN32
#include <windows.h>
#include <ddeml.h>
#endif

struct Request;
struct LoadContext;
struct WindowRecord;

// The load step of the "qsr" record (a LoadArgs block): hands the URL to the
// companion search application; 29999, or -1 when it cannot be started.
int32_t Search_Load(LoadContext *context, int32_t state, void **params);
// How long the hand-off waits for the companion to register; for tests. 0
// or less restores the default.
void Search_SetCompanionWait(int32_t milliseconds);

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
// registration is dropped (a type it made leaves the registry).
int DDE_CheckViewer(Atom type);
// 1 when a program of that service name answers a connection.
int DDE_IsServerAlive(const char *service);
// 1 when the command line was started (its failure is reported).
int DDE_LaunchApplication(const char *command);

// The direct handler of every scheme a DDE client registered: the request's
// URL goes to that program as "WWW_OpenURL". 29999 when it took it, 0 when
// it did not, -1 when the scheme is no longer registered.
int32_t DDE_ProtocolHandler(Request *request, LoadContext *context);

// Blocks the running task until the named program registers (its DDE
// service, or with this program) or the milliseconds pass, whichever comes
// first; the step is then called again at the state it returned. 0 when the
// task could not be made to wait (the step is then called again at once).
// A step that ends while it waits ends the wait with DDE_EndWait.
int DDE_WaitForService(const char *service, uint32_t milliseconds);
void DDE_EndWait(void);

#endif

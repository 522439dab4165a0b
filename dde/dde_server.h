// Inside the DDE interface: the server instance, the partner records, the
// verb handlers and the client calls that every verb module shares.
#ifndef CORVEX_DDE_DDE_SERVER_H
#define CORVEX_DDE_DDE_SERVER_H

#include <stdint.h>
#include <windows.h>
#include <ddeml.h>

#include "core/atom.h"
#include "dde/dde_args.h"

struct ProtocolRecord;
struct WindowRecord;

#define DDE_SERVICE_NAME "CORVEX"
#define DDE_RETURN_ITEM "Return"

enum {
    DDE_TIMEOUT_MS = 120000, // every synchronous client transaction
    DDE_VERB_SIZE = 30,
    DDE_REGISTER_WAIT_MAX_S = 600
};

// One partner registration; which fields it uses depends on its verb.
struct DDERegistration {
    char server[DDE_NAME_SIZE];
    char verb[DDE_VERB_SIZE];
    uint32_t transaction;
    int32_t windowId;
    int32_t closeOnFailure;
    char *url;
    char *scheme;
    Atom mimeType;
    ProtocolRecord *savedRecord;
    DDERegistration *next;
    DDERegistration *prev;
};

// A request of a client that named a result server.
struct DDEPending {
    uint32_t partnerTransaction; // 0 while the request is not forwarded
    uint32_t ownTransaction;
    char partner[DDE_NAME_SIZE];
    char progressServer[DDE_NAME_SIZE];
    DDEPending *next;
};

// What a client said in "WWW_QueryVersion".
struct DDEClientVersion {
    char name[DDE_NAME_SIZE];
    int32_t major;
    int32_t minor;
    DDEClientVersion *next;
};

// A verb handler: the argument string in, an answer for "Return" or 0.
typedef HDDEDATA (*DDEVerbFn)(const char *args);

// Module state.
struct DDEServer {
    DWORD instance;
    HSZ service;
    HSZ returnItem;
    int ready;                      // between DDE_Init and DDE_Shutdown
    uint32_t nextTransaction;       // from 1
    uint16_t nextProtocol;          // from 1
    DDERegistration *registrations; // newest first
    DDEPending *pending;            // newest first
    DDEClientVersion *versions;     // newest first
    char **knownServers;            // services announced as registered
    int knownCount;
    int knownCapacity;
    char *argFileText;              // the last "^" file read
    int callbackDepth;              // callbacks running (they nest in client calls)
};
extern DDEServer g_DDE;

// The handler of a verb of the table.
DDEVerbFn DDE_VerbHandler(int verb);

// Answers: a 4-byte number or a NUL-terminated text under "Return".
HDDEDATA DDE_AnswerNumber(int32_t value);
HDDEDATA DDE_AnswerText(const char *text);
HDDEDATA DDE_AnswerBytes(const void *bytes, DWORD length);

// Registrations, pending requests and client versions.
DDERegistration *DDE_NewRegistration(const char *server, const char *verb, uint32_t transaction);
void DDE_AddRegistration(DDERegistration *registration);
void DDE_FreeRegistration(DDERegistration *registration);
DDERegistration *DDE_FindRegistration(const char *verb, uint32_t transaction);
// A registration made by a result verb, by its transaction id.
DDERegistration *DDE_FindResultRegistration(uint32_t transaction);
DDEPending *DDE_NewPending(uint32_t ownTransaction, const char *progressServer);
DDEPending *DDE_FindPending(uint32_t partnerTransaction);
DDEPending *DDE_FindPendingOwn(uint32_t ownTransaction);
int DDE_FreePending(DDEPending *record);
DDEClientVersion *DDE_FindClientVersion(const char *name, int exact);

// Lookups of windows.
WindowRecord *DDE_WindowByTransaction(uint32_t transaction);
WindowRecord *DDE_WindowById(int32_t id);
int DDE_IsRegisteredType(const char *type);
// 1 when the name is this program's own service.
int DDE_IsOwnService(const char *name);
int DDE_IsKnownServer(const char *name);

// Long arguments: read from a "^" file (module buffer, NULL when refused),
// and the item to send to a partner (free it with DdeFreeStringHandle).
const char *DDE_ReadArgFile(const char *name);
HSZ DDE_MakeItem(const char *partner, const char *text);

// Client transactions: one conversation with the partner on the verb as
// topic. A poke of the item (with data, or none), sent without waiting for
// the partner (1 when it went out); a request whose answer is a 4-byte
// number (1 when one came) or a text (1, the text in buffer), waited for
// with the windows painted and verbs answered, up to the time-out or until
// the partner is found dead.
int DDE_ClientPoke(const char *partner, const char *verb, const char *itemText,
                   const void *data, DWORD length);
int DDE_ClientRequestNumber(const char *partner, const char *verb, const char *itemText,
                            int32_t *answer);
int DDE_ClientRequestText(const char *partner, const char *verb, const char *itemText,
                          char *buffer, int size);
// The end of a call's transaction (from the callback), and the end of every
// call under way (at shut-down).
void DDE_CallCompleted(HCONV conversation, DWORD id, HDDEDATA data);
void DDE_EndCalls(void);
// A partner found dead: every registration it made goes (a viewer's type as
// when it unregisters), with its queued notices and the known-server entry.
void DDE_ForgetPartner(const char *name);
// A viewer registration goes; a type it made leaves the registry.
void DDE_DropViewer(DDERegistration *registration);
// The span of one of this program's client calls (they nest): while one is
// under way its wait also takes sent messages. The helper that does so is
// started with the server (1, or 0 when it could not be) and ended with it.
int DDE_WakeStart(void);
void DDE_WakeStop(void);
void DDE_CallBegin(void);
void DDE_CallEnd(void);
// 1 when a conversation with the partner on the topic could be opened (it
// is closed at once).
int DDE_CanConnect(const char *partner, const char *topic);
// Drops a name from the known-server table (a program that ended without
// unregistering).
void DDE_ForgetServer(const char *name);

// The queued result pokes: sent now (also from their timer), or dropped at
// shut-down; those to one partner dropped (its progress notices of one
// transaction only, when that is not 0).
void DDE_FlushOutgoing(void);
void DDE_DropOutgoing(void);
void DDE_DropQueued(const char *server, uint32_t transaction);
// Progress notices go out from the same queue: a poke, and the request
// whose nonzero answer ends the progress and stops the window's load.
void DDE_QueueNotice(const char *server, const char *verb, const char *item);
void DDE_QueueProgress(const char *server, const char *verb, const char *item,
                       uint32_t transaction);
// Work that calls other programs, run from the same queue: no synchronous
// call may go out from inside a DDE callback. The context is one heap block,
// which run frees (and which is freed when the queue is dropped).
typedef void (*DDEDeferredFn)(void *context);
void DDE_Defer(DDEDeferredFn run, void *context);
void DDE_QueueProgressRequest(const char *server, const char *item, WindowRecord *window,
                              uint32_t transaction);

// Viewer and protocol registrations, by type and by scheme (with regard
// to case).
DDERegistration *DDE_FindViewerRegistration(Atom type);
DDERegistration *DDE_FindProtocolRegistration(const char *scheme);

// "WWW_OpenURL" to the program registered for the URL's scheme, or to the
// named partner: the partner's answer through windowId; 29999 when it
// answered a nonzero transaction id, else 0 (also when no program holds the
// scheme).
int32_t DDE_SendOpenURL(const char *url, const char *file, int32_t *windowId, int32_t flags,
                        const char *formData, const char *formType, const char *progress,
                        const char *result);
int32_t DDE_SendOpenURLTo(const char *partner, const char *url, const char *file,
                          int32_t *windowId, int32_t flags, const char *formData,
                          const char *formType, const char *progress, const char *result);

// Wakes the tasks that wait for the program (service names without regard
// to case).
void DDE_WakeService(const char *service);

// The search hand-off: the companion that takes "qsr" URLs, the start of
// the search application (1, or -1 when it did not start), the hand-over
// (32767), and whether the companion has registered (1 or 0).
#define DDE_COMPANION_NAME "Quillmark"
int Search_StartApp(const char *url);
int32_t Search_SendURL(const char *url, const char *formData, int32_t windowId);
int DDE_HasCompanionListener(void);

// Verbs of registrations, progress, viewers and protocol handlers.
HDDEDATA DDE_OnRegisterURLEcho(const char *args);
HDDEDATA DDE_OnUnRegisterURLEcho(const char *args);
HDDEDATA DDE_OnRegisterWindowClose(const char *args);
HDDEDATA DDE_OnUnRegisterWindowClose(const char *args);
HDDEDATA DDE_OnRegisterProtocol(const char *args);
HDDEDATA DDE_OnUnRegisterProtocol(const char *args);
HDDEDATA DDE_OnRegisterViewer(const char *args);
HDDEDATA DDE_OnUnRegisterViewer(const char *args);
HDDEDATA DDE_OnRegisterAppClose(const char *args);
HDDEDATA DDE_OnUnRegisterAppClose(const char *args);
HDDEDATA DDE_OnBeginProgress(const char *args);
HDDEDATA DDE_OnSetProgressRange(const char *args);
HDDEDATA DDE_OnMakingProgress(const char *args);
HDDEDATA DDE_OnEndProgress(const char *args);

#endif

// Registrations of other programs for URL echoes, window closing and the
// program's end; progress from and to partners; the close notices.
#include <stdio.h>
#include <string.h>

#include "core/mem.h"
#include "core/progress.h"
#include "core/str.h"
#include "core/task.h"
#include "dde/dde.h"
#include "dde/dde_server.h"
#include "ui/bhbar.h"
#include "ui/winlist.h"
#include "ui/winrec.h"

// Adds and removes entries in the shared list g_DDE.registrations, then reads that list to tell
// partners about closing windows and the program's end. Close notices are poked at once, to names
// copied from the list beforehand. Progress notices go into the outgoing queue instead, and only
// while a pending record names the receiver as its progress server. Progress arriving from a
// partner is matched to a pending record by the partner's transaction number, then either passed
// on to the requester under this program's own number or shown in a window.
static DDERegistration *DDE_FindServerRegistration(const char *verb, const char *server,
                                                   int byWindow, int32_t windowId)
{
    for (DDERegistration *r = g_DDE.registrations; r; r = r->next) {
        if (strcmp(r->verb, verb) != 0 || Str_NCaseCmp(r->server, server, DDE_NAME_SIZE - 1) != 0)
            continue;
        if (!byWindow || r->windowId == windowId) return r;
    }
    return nullptr;
}

// Register: one record per verb and server (and window); a second asks for
// nothing and gets no answer.
static HDDEDATA DDE_Register(const char *args, const char *verb, int byWindow)
{
    // The first call hands over args and the later ones pass nullptr to go on from there, so the
    // calls must stand in the order of the fields: server, then window id.
    const char *server = DDE_ParseArg(args, nullptr, 1);
    int32_t id = 0;
    if (!server || !server[0]) return nullptr;
    // The window must exist now; an id that names none is refused before anything is allocated.
    if (byWindow && (!DDE_ParseArg(nullptr, &id, 0) || !DDE_WindowById(id))) return nullptr;
    // The program's own name would have its notices come back to it.
    if (DDE_IsOwnService(server)) return nullptr;
    char name[DDE_NAME_SIZE];
    Str_Copy(name, server, DDE_NAME_SIZE - 1);
    // The lookup compares at most DDE_NAME_SIZE - 1 characters without regard to case, the same
    // length the name was cut to, so an overlong name still matches its own earlier record.
    if (DDE_FindServerRegistration(verb, name, byWindow, id)) return nullptr;
    DDERegistration *r = DDE_NewRegistration(name, verb, 0);
    if (!r) return nullptr;
    r->windowId = id;
    DDE_AddRegistration(r);
    // A task may be waiting for this program to come up.
    DDE_WakeService(name);
    // A window registration is answered with its window id, the others with 1; nullptr means
    // nothing was registered.
    return DDE_AnswerNumber(byWindow ? id : 1);
}

// Finds the record by the same key as DDE_Register. The window id is parsed but not looked up, so
// a registration can still be withdrawn after its window has gone. The answer is nullptr whether
// or not a record was found.
static HDDEDATA DDE_Unregister(const char *args, const char *verb, int byWindow)
{
    const char *server = DDE_ParseArg(args, nullptr, 1);
    int32_t id = 0;
    if (!server || (byWindow && !DDE_ParseArg(nullptr, &id, 0))) return nullptr;
    char name[DDE_NAME_SIZE];
    Str_Copy(name, server, DDE_NAME_SIZE - 1);
    DDE_FreeRegistration(DDE_FindServerRegistration(verb, name, byWindow, id));
    return nullptr;
}

HDDEDATA DDE_OnRegisterURLEcho(const char *args)
{
    return DDE_Register(args, "WWW_URLEcho", 0);
}

HDDEDATA DDE_OnUnRegisterURLEcho(const char *args)
{
    return DDE_Unregister(args, "WWW_URLEcho", 0);
}

HDDEDATA DDE_OnRegisterWindowClose(const char *args)
{
    return DDE_Register(args, "WWW_WindowClose", 1);
}

HDDEDATA DDE_OnUnRegisterWindowClose(const char *args)
{
    return DDE_Unregister(args, "WWW_WindowClose", 1);
}

HDDEDATA DDE_OnRegisterAppClose(const char *args)
{
    return DDE_Register(args, "WWW_AppClose", 0);
}

HDDEDATA DDE_OnUnRegisterAppClose(const char *args)
{
    return DDE_Unregister(args, "WWW_AppClose", 0);
}

// The servers of every registration of the verb (and window), newest first,
// copied: partners may unregister while they are told.
struct DDEServerList {
    // One block of fixed-size rows, freed by whoever took the snapshot; only the first count rows
    // are filled.
    char (*names)[DDE_NAME_SIZE];
    int count;
};

// Counts all registrations first as an upper bound, then copies the matching ones: with five
// registrations and two matches, five rows are allocated and count is 2. With no registrations or
// no memory, names is null and count 0, so the callers' loops do nothing.
static DDEServerList DDE_Snapshot(const char *verb, int byWindow, int32_t windowId)
{
    DDEServerList list = {nullptr, 0};
    int total = 0;
    for (DDERegistration *r = g_DDE.registrations; r; r = r->next) total++;
    if (!total) return list;
    list.names = (char (*)[DDE_NAME_SIZE])Mem_Calloc((size_t)total, DDE_NAME_SIZE);
    if (!list.names) return list;
    for (DDERegistration *r = g_DDE.registrations; r; r = r->next) {
        if (strcmp(r->verb, verb) != 0 || (byWindow && r->windowId != windowId)) continue;
        memcpy(list.names[list.count++], r->server, DDE_NAME_SIZE);
    }
    return list;
}

void DDE_SendWindowClose(WindowRecord *window)
{
    if (!window || !g_DDE.ready) return;
    DDEServerList list = DDE_Snapshot("WWW_WindowClose", 1, window->serial);
    char item[32];
    // The second field tells a single closing from the program's end: window 7 gives "7,0"
    // normally and "7,1" while the program is exiting.
    snprintf(item, sizeof item, "%ld,%d", (long)window->serial, g_AppExiting ? 1 : 0);
    for (int i = 0; i < list.count; i++)
        DDE_ClientPoke(list.names[i], "WWW_WindowClose", item, nullptr, 0);
    Mem_Free(list.names);
}

// Pokes directly rather than through the queue, so the notices do not depend on a timer firing
// later. The item is this program's service name.
void DDE_SendAppClose(void)
{
    if (!g_DDE.ready) return;
    DDEServerList list = DDE_Snapshot("WWW_AppClose", 0, 0);
    for (int i = 0; i < list.count; i++)
        DDE_ClientPoke(list.names[i], "WWW_AppClose", DDE_SERVICE_NAME, nullptr, 0);
    Mem_Free(list.names);
}

// Progress to the requester that watches a window: queued like the
// results, so that no call goes out from inside drawing or a task step.

// The request's record with that progress server, anywhere in the list.
static DDEPending *DDE_WatchingRecord(const char *client, uint32_t transaction)
{
    // An empty name or a zero transaction must not match, since records without a progress server
    // hold an empty name.
    if (!client || !client[0] || !transaction) return nullptr;
    for (DDEPending *p = g_DDE.pending; p; p = p->next)
        if (p->ownTransaction == transaction && strcmp(p->progressServer, client) == 0) return p;
    return nullptr;
}

// Builds "transaction,text" or "transaction,text,amount" with the text quoted. The caller frees
// the result, which is null when memory runs out.
static char *DDE_QuotedItem(uint32_t transaction, const char *text, int withAmount, int32_t amount)
{
    char *quoted = DDE_QuoteString(text);
    if (!quoted) return nullptr;
    // 48 bytes hold both numbers (at most 11 characters each with a 32-bit long), the two commas
    // and the terminator.
    size_t size = strlen(quoted) + 48;
    char *item = (char *)Mem_Alloc(size);
    if (item) {
        if (withAmount)
            snprintf(item, size, "%ld,%s,%ld", (long)transaction, quoted, (long)amount);
        else
            snprintf(item, size, "%ld,%s", (long)transaction, quoted);
    }
    Mem_Free(quoted);
    return item;
}

// Does nothing unless the request is still pending and client is its progress server. A null text
// is sent as an empty one.
void DDE_NotifyBeginProgress(const char *client, uint32_t transaction, const char *text, int)
{
    if (!DDE_WatchingRecord(client, transaction)) return;
    char server[DDE_NAME_SIZE];
    Str_Copy(server, client, DDE_NAME_SIZE - 1);
    char *item = DDE_QuotedItem(transaction, text ? text : "", 0, 0);
    if (item) DDE_QueueProgress(server, "WWW_BeginProgress", item, transaction);
    Mem_Free(item);
}

void DDE_NotifySetProgressRange(const char *client, uint32_t transaction, int32_t range, int)
{
    if (!DDE_WatchingRecord(client, transaction)) return;
    char server[DDE_NAME_SIZE], item[32];
    Str_Copy(server, client, DDE_NAME_SIZE - 1);
    snprintf(item, sizeof item, "%ld,%ld", (long)transaction, (long)range);
    DDE_QueueProgress(server, "WWW_SetProgressRange", item, transaction);
}

void DDE_NotifyEndProgress(const char *client, uint32_t transaction, int)
{
    if (!DDE_WatchingRecord(client, transaction)) return;
    char server[DDE_NAME_SIZE], item[16];
    Str_Copy(server, client, DDE_NAME_SIZE - 1);
    snprintf(item, sizeof item, "%ld", (long)transaction);
    DDE_QueueProgress(server, "WWW_EndProgress", item, transaction);
}

// Text and amount of the last report that passed the repeat check. Relayed reports come without a
// window and with suppressRepeats 0, so they neither consult nor change them.
static char g_lastProgressText[1024];
static int32_t g_lastProgressAmount = -1;

// With a window, repeats are dropped even if suppressRepeats is 0: the same text at amount 40
// twice in a row goes out once, and 41 goes out again. The window travels with the queued request
// so that a stop answer can find the load to end.
void DDE_NotifyMakingProgress(WindowRecord *window, const char *client, uint32_t transaction,
                              const char *text, int32_t amount, int suppressRepeats)
{
    if (!text) text = "";
    if (suppressRepeats || window) {
        // Compares just as many characters as the stored copy can hold; otherwise a longer text
        // would never equal its cut copy.
        if (amount == g_lastProgressAmount && strncmp(text, g_lastProgressText,
                                                      sizeof g_lastProgressText - 1) == 0)
            return;
        Str_Copy(g_lastProgressText, text, sizeof g_lastProgressText - 1);
        g_lastProgressAmount = amount;
    }
    if (!DDE_WatchingRecord(client, transaction)) return;
    char server[DDE_NAME_SIZE];
    Str_Copy(server, client, DDE_NAME_SIZE - 1);
    char *item = DDE_QuotedItem(transaction, text, 1, amount);
    // Sent after the step that reported it; a nonzero answer ends the
    // progress and stops the load then.
    if (item) DDE_QueueProgressRequest(server, item, window, transaction);
    Mem_Free(item);
}

// Progress from a partner that took a forwarded request.

static DDEPending *DDE_RelayTarget(uint32_t partnerTransaction)
{
    DDEPending *p = DDE_FindPending(partnerTransaction);
    // A partner that is itself the progress server is no relay target, or its own notices would
    // come back to it.
    if (p && partnerTransaction && Str_CaseCmp(p->partner, p->progressServer) != 0 &&
        p->progressServer[0])
        return p;
    return nullptr;
}

static WindowRecord *DDE_ProgressWindow(uint32_t partnerTransaction)
{
    DDEPending *p = partnerTransaction ? DDE_FindPending(partnerTransaction) : nullptr;
    // Windows carry this program's transaction number, not the partner's, so the pending record
    // translates between them.
    if (p) return DDE_WindowByTransaction(p->ownTransaction);
    return DDE_WindowById(-1);
}

HDDEDATA DDE_OnBeginProgress(const char *args)
{
    int32_t id = 0;
    if (!DDE_ParseArg(args, &id, 0)) return nullptr;
    const char *text = DDE_ParseArg(nullptr, nullptr, 1);
    if (!text) return nullptr;
    DDEPending *relay = DDE_RelayTarget((uint32_t)id);
    if (relay) {
        // The number changes on the way: if the partner reports on 31 and the requester's
        // transaction is 12, the notice carries 12.
        DDE_NotifyBeginProgress(relay->progressServer, relay->ownTransaction, text, 0);
    } else if (WindowRecord *window = DDE_ProgressWindow((uint32_t)id)) {
        Progress_Push(window, 3, text);
        // Amounts count out of 100 until the partner sets another range.
        Progress_SetRange(window, 0, 100, 100);
    }
    return DDE_AnswerNumber(1);
}

HDDEDATA DDE_OnSetProgressRange(const char *args)
{
    int32_t id = 0, range = 0;
    if (!DDE_ParseArg(args, &id, 0) || !DDE_ParseArg(nullptr, &range, 0)) return nullptr;
    DDEPending *relay = DDE_RelayTarget((uint32_t)id);
    if (relay) {
        DDE_NotifySetProgressRange(relay->progressServer, relay->ownTransaction, range, 0);
    } else if (WindowRecord *window = DDE_ProgressWindow((uint32_t)id)) {
        // A zero or negative range is ignored here, as is one that arrives before any progress has
        // begun in the window.
        if (window->progress && range > 0) Progress_SetRange(window, 0, 100, range);
    }
    return DDE_AnswerNumber(1);
}

HDDEDATA DDE_OnMakingProgress(const char *args)
{
    int32_t id = 0, amount = 0;
    if (!DDE_ParseArg(args, &id, 0)) return nullptr;
    const char *text = DDE_ParseArg(nullptr, nullptr, 1);
    if (!text || !DDE_ParseArg(nullptr, &amount, 0)) return nullptr;
    char copy[1024];
    Str_Copy(copy, text, sizeof copy - 1);
    DDEPending *relay = DDE_RelayTarget((uint32_t)id);
    if (relay) {
        char server[DDE_NAME_SIZE];
        Str_Copy(server, relay->progressServer, DDE_NAME_SIZE - 1);
        DDE_NotifyMakingProgress(nullptr, server, relay->ownTransaction, copy, amount, 0);
    } else if (WindowRecord *window = DDE_ProgressWindow((uint32_t)id)) {
        if (window->progress) {
            // A scale that is not positive falls back to 100, which also keeps the division below
            // from dividing by zero.
            int32_t scale = window->progress->scale > 0 ? window->progress->scale : 100;
            BHBar_SetText(window, copy);
            // Turns the amount into a percentage: 30 on a scale of 120 gives 30 * 100 / 120 = 25.
            // The 64-bit product keeps amounts above about 21 million from overflowing.
            BHBar_SetMeter(window, (int32_t)((int64_t)amount * 100 / scale));
        }
    }
    // Zero lets the partner go on, as a nonzero answer to this verb means stop. A relayed report
    // gets it too, because the requester's own answer comes only when the queue is flushed.
    return DDE_AnswerNumber(0);
}

HDDEDATA DDE_OnEndProgress(const char *args)
{
    int32_t id = 0;
    if (!DDE_ParseArg(args, &id, 0)) return nullptr;
    DDEPending *relay = DDE_RelayTarget((uint32_t)id);
    if (relay) {
        DDE_NotifyEndProgress(relay->progressServer, relay->ownTransaction, 0);
    } else if (WindowRecord *window = DDE_ProgressWindow((uint32_t)id)) {
        // An end without a begun progress must not pop anything or clear the window's text.
        if (window->progress) {
            Progress_Pop(window);
            BHBar_SetText(window, "");
        }
    }
    return DDE_AnswerNumber(1);
}

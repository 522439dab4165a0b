// The DDE server: one DDEML instance for the service "CORVEX", its callback,
// the partner lists, long arguments in files and the client calls.
#include "dde/dde_server.h"

#include <stdio.h>
#include <string.h>

#include "core/mem.h"
#include "core/prefs.h"
#include "core/proto.h"
#include "core/str.h"
#include "dde/dde.h"
#include "protocols/mime.h"
#include "ui/winlist.h"
#include "ui/winrec.h"

// Incoming transactions enter at DDE_Callback, which takes the verb from the topic and the
// arguments from the item or the execute data, then passes the handler's answer back as a data
// handle or reduces it to an acknowledgement. The state is this one global: partner lists with the
// newest record first, the table of announced services, and the last argument file's text.
// DDE_Init must succeed before verbs are served, because the callback turns them away until ready
// is set. DDE_Shutdown ends outgoing work first, then the instance, and then frees the lists. The
// lists have no lock here.
DDEServer g_DDE;

// Answers.

HDDEDATA DDE_AnswerBytes(const void *bytes, DWORD length)
{
    // DdeCreateDataHandle copies the bytes, so callers may pass the address of a local. The handle
    // is filed under the "Return" item. Whoever receives it must either hand it to DDEML as a
    // request's answer or free it, as the poke and execute cases do.
    if (!g_DDE.instance) return nullptr;
    return DdeCreateDataHandle(g_DDE.instance, (LPBYTE)bytes, length, 0, g_DDE.returnItem,
                               CF_TEXT, 0);
}

HDDEDATA DDE_AnswerNumber(int32_t value)
{
    // The answer is the integer's four raw bytes in machine order, not digits: -1 goes out as FF
    // FF FF FF.
    return DDE_AnswerBytes(&value, sizeof value);
}

HDDEDATA DDE_AnswerText(const char *text)
{
    if (!text) return nullptr;
    // The terminating NUL is counted, so "abc" is sent as 4 bytes and an empty text as 1. A null
    // text gives no answer at all, which a partner can tell from an empty one.
    return DDE_AnswerBytes(text, (DWORD)strlen(text) + 1);
}

// Partner records.

DDERegistration *DDE_NewRegistration(const char *server, const char *verb, uint32_t transaction)
{
    // The zeroed block leaves the links, url, scheme, type and savedRecord empty. The record is on
    // no list until DDE_AddRegistration, so the lookups can't find it while its maker fills in the
    // rest.
    DDERegistration *r = (DDERegistration *)Mem_Calloc(1, sizeof *r);
    if (!r) return nullptr;
    Str_Copy(r->server, server ? server : "", DDE_NAME_SIZE - 1);
    Str_Copy(r->verb, verb ? verb : "", DDE_VERB_SIZE - 1);
    r->transaction = transaction;
    return r;
}

void DDE_AddRegistration(DDERegistration *registration)
{
    if (!registration) return;
    registration->prev = nullptr;
    // Inserting at the head makes the newest registration win: the lookups stop at the first
    // match, so a later one for the same scheme or type hides an earlier one until it is freed.
    registration->next = g_DDE.registrations;
    if (g_DDE.registrations) g_DDE.registrations->prev = registration;
    g_DDE.registrations = registration;
}

// Unlinks the record if it is on the list, then frees it with the strings and scheme record it
// owns. The links are touched only after the walk has found it, so a record that was never added
// can be freed here too.
void DDE_FreeRegistration(DDERegistration *registration)
{
    if (!registration) return;
    for (DDERegistration *r = g_DDE.registrations; r; r = r->next) {
        if (r != registration) continue;
        if (r->prev) r->prev->next = r->next;
        else g_DDE.registrations = r->next;
        if (r->next) r->next->prev = r->prev;
        break;
    }
    // A scheme's record goes with its registration, so the registry never
    // holds a record that is freed (the built-in one shows through again).
    if (registration->savedRecord) Proto_Unregister(registration->savedRecord);
    Mem_Free(registration->url);
    Mem_Free(registration->scheme);
    Mem_Free(registration->savedRecord);
    Mem_Free(registration);
}

DDERegistration *DDE_FindViewerRegistration(Atom type)
{
    if (!type) return nullptr;
    // An empty verb is the mark of a viewer registration; DDE_ForgetPartner relies on the same
    // test.
    for (DDERegistration *r = g_DDE.registrations; r; r = r->next)
        if (!r->verb[0] && r->mimeType == type) return r;
    return nullptr;
}

DDERegistration *DDE_FindProtocolRegistration(const char *scheme)
{
    if (!scheme) return nullptr;
    // The scheme is tested first because registrations of other kinds leave it null. Comparison is
    // by case, so "News" does not find a record held as "news".
    for (DDERegistration *r = g_DDE.registrations; r; r = r->next)
        if (r->scheme && strcmp(r->verb, "WWW_OpenURL") == 0 && strcmp(r->scheme, scheme) == 0)
            return r;
    return nullptr;
}

DDERegistration *DDE_FindRegistration(const char *verb, uint32_t transaction)
{
    for (DDERegistration *r = g_DDE.registrations; r; r = r->next)
        if (r->transaction == transaction && strcmp(r->verb, verb) == 0) return r;
    return nullptr;
}

static int DDE_IsResultVerb(const char *verb)
{
    return strcmp(verb, "WWW_OpenURLResult") == 0 || strcmp(verb, "WWW_ShowFileResult") == 0 ||
           strcmp(verb, "WWW_GetHTTPHeadResult") == 0;
}

DDERegistration *DDE_FindResultRegistration(uint32_t transaction)
{
    // Zero stands for no transaction, and registrations may carry it, so it must not match one of
    // them.
    if (!transaction) return nullptr;
    for (DDERegistration *r = g_DDE.registrations; r; r = r->next)
        if (r->transaction == transaction && DDE_IsResultVerb(r->verb)) return r;
    return nullptr;
}

static int DDE_IsServer(const DDERegistration *registration, const char *name)
{
    return Str_NCaseCmp(registration->server, name, DDE_NAME_SIZE - 1) == 0;
}

// Removes what one partner left behind: registrations, the pending requests tied to its result
// registrations, queued notices and the known-server entry. The same partner may hold several
// registrations, so the walk goes on to the end of the list.
void DDE_ForgetPartner(const char *name)
{
    if (!name || !name[0]) return;
    // A private copy is needed because the caller's name may be the server field of a registration
    // that the loop frees, and the name is used again after the loop.
    char server[DDE_NAME_SIZE];
    Str_Copy(server, name, DDE_NAME_SIZE - 1);
    for (DDERegistration *r = g_DDE.registrations, *next; r; r = next) {
        // The successor is read first, since both branches below give up the current record.
        next = r->next;
        if (!DDE_IsServer(r, server)) continue;
        // Viewers take their own way out, which also deals with the type they made; freeing the
        // record directly would skip that.
        if (!r->verb[0]) {
            DDE_DropViewer(r);
            continue;
        }
        // A result it waited for is sent to no one; its request's records go.
        if (DDE_FindResultRegistration(r->transaction) == r)
            DDE_FreePending(DDE_FindPendingOwn(r->transaction));
        DDE_FreeRegistration(r);
    }
    DDE_DropQueued(server, 0);
    DDE_ForgetServer(server);
}

DDEPending *DDE_NewPending(uint32_t ownTransaction, const char *progressServer)
{
    DDEPending *p = (DDEPending *)Mem_Calloc(1, sizeof *p);
    if (!p) return nullptr;
    p->ownTransaction = ownTransaction;
    Str_Copy(p->progressServer, progressServer ? progressServer : "", DDE_NAME_SIZE - 1);
    p->next = g_DDE.pending;
    g_DDE.pending = p;
    return p;
}

DDEPending *DDE_FindPending(uint32_t partnerTransaction)
{
    for (DDEPending *p = g_DDE.pending; p; p = p->next)
        if (p->partnerTransaction == partnerTransaction) return p;
    return nullptr;
}

DDEPending *DDE_FindPendingOwn(uint32_t ownTransaction)
{
    for (DDEPending *p = g_DDE.pending; p; p = p->next)
        if (p->ownTransaction == ownTransaction) return p;
    return nullptr;
}

// Returns 1 when the record is gone or was null, and 0 when it is not on the list, in which case
// it is left unfreed. Walking the links rather than the records lets the head be removed like any
// other.
int DDE_FreePending(DDEPending *record)
{
    if (!record) return 1;
    for (DDEPending **link = &g_DDE.pending; *link; link = &(*link)->next) {
        if (*link != record) continue;
        *link = record->next;
        Mem_Free(record);
        return 1;
    }
    return 0;
}

DDEClientVersion *DDE_FindClientVersion(const char *name, int exact)
{
    if (!name) return nullptr;
    for (DDEClientVersion *v = g_DDE.versions; v; v = v->next) {
        // An exact search regards case and compares at most DDE_NAME_SIZE - 1 characters, so a
        // name too long for the field can still match its stored form. The other search ignores
        // case and compares whole names.
        if (exact ? strncmp(v->name, name, DDE_NAME_SIZE - 1) == 0
                  : Str_CaseCmp(v->name, name) == 0)
            return v;
    }
    return nullptr;
}

// Lookups.

WindowRecord *DDE_WindowByTransaction(uint32_t transaction)
{
    if (!transaction) return nullptr;
    for (WindowRecord *w = g_WindowList; w; w = w->next)
        if (w->ddePendingTransaction == transaction) return w;
    return nullptr;
}

WindowRecord *DDE_WindowById(int32_t id)
{
    // -1 asks for whichever browser window is found first. Any other id must belong to a browser
    // window; a window of another kind with that serial is passed over.
    if (id == -1) return Win_FindFirstBrowser();
    for (WindowRecord *w = g_WindowList; w; w = w->next)
        if (w->kind == WIN_KIND_BROWSER && w->serial == id) return w;
    return nullptr;
}

int DDE_IsRegisteredType(const char *type)
{
    if (!type) return 0;
    StrTab *table = g_Prefs.mimeTypes;
    if (!table) return 0;
    int count = StrTab_Count(table);
    for (int i = 0; i < count; i++) {
        StrTabData data = 0;
        // Entries that can't be read or carry no type record are skipped, as the data is
        // dereferenced just below.
        if (StrTab_GetAt(table, i, nullptr, nullptr, &data) < 0 || !data) continue;
        const char *name = Atom_Name(((MimeType *)data)->type);
        if (name && Str_CaseCmp(name, type) == 0) return 1;
    }
    return 0;
}

int DDE_IsOwnService(const char *name)
{
    return name && Str_CaseCmp(name, DDE_SERVICE_NAME) == 0;
}

// The known-server table.

static int DDE_KnownIndex(const char *name)
{
    for (int i = 0; i < g_DDE.knownCount; i++)
        if (Str_CaseCmp(g_DDE.knownServers[i], name) == 0) return i;
    return -1;
}

int DDE_IsKnownServer(const char *name)
{
    return name && DDE_KnownIndex(name) >= 0;
}

static void DDE_KnownAdd(const char *name)
{
    if (DDE_KnownIndex(name) >= 0) return;
    if (g_DDE.knownCount == g_DDE.knownCapacity) {
        int capacity = g_DDE.knownCapacity ? g_DDE.knownCapacity * 2 : 16;
        // Capacity runs 16, 32, 64 and so on. The result goes to a separate pointer so that a
        // failed growth keeps the old table; the new name is then simply not recorded.
        char **grown = (char **)Mem_Realloc(g_DDE.knownServers, capacity * sizeof *grown);
        if (!grown) return;
        g_DDE.knownServers = grown;
        g_DDE.knownCapacity = capacity;
    }
    char *copy = Str_Dup(name);
    if (copy) g_DDE.knownServers[g_DDE.knownCount++] = copy;
}

static void DDE_KnownRemove(const char *name)
{
    int i = DDE_KnownIndex(name);
    if (i < 0) return;
    Mem_Free(g_DDE.knownServers[i]);
    // The last entry fills the gap, so removal moves one pointer and the order is not kept:
    // removing A from A, B, C leaves C, B.
    g_DDE.knownServers[i] = g_DDE.knownServers[--g_DDE.knownCount];
}

void DDE_ForgetServer(const char *name)
{
    if (name) DDE_KnownRemove(name);
}

static void DDE_KnownFree(void)
{
    for (int i = 0; i < g_DDE.knownCount; i++) Mem_Free(g_DDE.knownServers[i]);
    Mem_Free(g_DDE.knownServers);
    g_DDE.knownServers = nullptr;
    g_DDE.knownCount = g_DDE.knownCapacity = 0;
}

// Long arguments.

const char *DDE_ReadArgFile(const char *name)
{
    // A client names the file and the program deletes it: only files that
    // a partner can have made for the purpose are taken.
    char tempDir[MAX_PATH];
    if (!name || !Path_GetTempDir(sizeof tempDir, tempDir)) return nullptr;
    if (!DDE_IsArgFilePath(name, tempDir)) return nullptr;
    DWORD attributes = GetFileAttributesA(name);
    // A name that passes the path test must also be an existing plain file. Directories, devices
    // and reparse points, which can lead elsewhere, are refused before anything is opened.
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                       FILE_ATTRIBUTE_DEVICE)))
        return nullptr;
    HANDLE file = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    LARGE_INTEGER size = {};
    char *text = nullptr;
    // The size is checked before memory is taken for it, with one byte more for the NUL. An empty
    // file is accepted and yields an empty text; a failure here leaves text null, which ok then
    // catches.
    if (GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &size) &&
        size.QuadPart <= DDE_ARG_FILE_MAX)
        text = (char *)Mem_Alloc((size_t)size.QuadPart + 1);
    DWORD got = 0;
    int ok = text && ReadFile(file, text, (DWORD)size.QuadPart, &got, nullptr) &&
             got == (DWORD)size.QuadPart;
    CloseHandle(file);
    if (!ok) {
        Mem_Free(text);
        return nullptr;
    }
    text[got] = '\0';
    // Deletion has to follow CloseHandle, because the file was opened without delete sharing. It
    // is reached only after a complete read, so a file that failed to read stays on disk.
    DeleteFileA(name);
    // A NUL inside ends the text, as it would in an item.
    size_t length = DDE_StripLineEnds(text, strlen(text));
    text[length] = '\0';
    // The module owns the returned text, and it lasts until the next file is read successfully or
    // the server shuts down. A caller that needs it longer must copy it.
    Mem_Free(g_DDE.argFileText);
    g_DDE.argFileText = text;
    return text;
}

// Writes the text into a new temporary file; its name in path, or 0 (no
// file is left behind then).
static int DDE_WriteArgFile(const char *text, char *path)
{
    char tempDir[MAX_PATH];
    if (!Path_GetTempDir(sizeof tempDir, tempDir)) return 0;
    // With 0 as its number this call creates the file as well as naming it, so each failure below
    // has to delete it.
    if (!GetTempFileNameA(tempDir, "A", 0, path)) return 0;
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DeleteFileA(path);
        return 0;
    }
    DWORD length = (DWORD)strlen(text), written = 0;
    int ok = WriteFile(file, text, length, &written, nullptr) && written == length;
    // CloseHandle stands first so that it runs even when the write failed; the other order would
    // skip it and leave the file open for the deletion.
    ok = CloseHandle(file) && ok;
    if (!ok) DeleteFileA(path);
    return ok;
}

// Returns a string handle the caller frees, or null when nothing can be sent. DDEML string handles
// hold at most 255 characters, so 255 still travel in the item while 256 go into a file, and that
// only for a partner that has reported major version 1 or higher. After success the file stays for
// the partner to read.
HSZ DDE_MakeItem(const char *partner, const char *text)
{
    if (!text) text = "";
    DDEClientVersion *version = DDE_FindClientVersion(partner, 0);
    if (version && version->major >= 1 && strlen(text) >= 256) {
        char path[MAX_PATH], item[MAX_PATH + 2];
        // Without the file the text would be cut: nothing is sent then.
        if (!DDE_WriteArgFile(text, path)) return nullptr;
        snprintf(item, sizeof item, "^%s", path);
        HSZ handle = DdeCreateStringHandleA(g_DDE.instance, item, CP_WINANSI);
        if (!handle) DeleteFileA(path);
        return handle;
    }
    return DdeCreateStringHandleA(g_DDE.instance, text, CP_WINANSI);
}

// The callback.

static int DDE_QueryString(HSZ handle, char *buffer, DWORD size)
{
    buffer[0] = '\0';
    if (!handle || !g_DDE.instance) return 0;
    DdeQueryStringA(g_DDE.instance, handle, buffer, size, CP_WINANSI);
    // Text longer than the buffer is cut to size - 1 characters. The result only says that there
    // was a handle to ask about; a failed query leaves an empty string and still returns 1.
    buffer[size - 1] = '\0';
    return 1;
}

// Runs the verb the topic names on the argument text; whether it ran, and
// its answer.
static int DDE_RunVerb(HSZ topic, const char *args, HDDEDATA *answer)
{
    *answer = nullptr;
    char name[DDE_TOPIC_MAX + 1];
    DDE_QueryString(topic, name, sizeof name);
    int verb = DDE_VerbIndex(name);
    DDEVerbFn handler = DDE_VerbHandler(verb);
    // The arguments are null when a "^" file was refused. The verb is then not run, and the
    // partner sees the same refusal as for an unknown verb.
    if (!handler || !args) return 0;
    // The handler may call out, and other conversations then come in.
    DDEArgParser *saved = DDE_ParserSave();
    // A count rather than a flag, because a handler that calls out can be entered again: two
    // nested verbs bring it to 2, and the inner return must leave 1.
    g_DDE.callbackDepth++;
    *answer = handler(args);
    g_DDE.callbackDepth--;
    DDE_ParserRestore(saved);
    return 1;
}

// The argument text of an item: its own text, or a "^" file's.
static const char *DDE_ItemArgs(HSZ item, char *buffer, DWORD size)
{
    DDE_QueryString(item, buffer, size);
    // Otherwise the result points into the caller's buffer, which must therefore outlive the
    // verb's run.
    if (buffer[0] == '^') return DDE_ReadArgFile(buffer + 1);
    return buffer;
}

HDDEDATA CALLBACK DDE_Callback(UINT type, UINT, HCONV conversation, HSZ hsz1, HSZ hsz2,
                               HDDEDATA data, ULONG_PTR data1, ULONG_PTR)
{
    switch (type) {
    case XTYP_XACT_COMPLETE:
        DDE_CallCompleted(conversation, (DWORD)data1, data);
        return nullptr;
    case XTYP_CONNECT:
        // Only the service name is checked here. The topic is accepted unseen, so an unknown verb
        // fails at its first transaction, not at the connection.
        return (HDDEDATA)(UINT_PTR)(g_DDE.ready && g_DDE.service &&
                                    DdeCmpStringHandles(hsz2, g_DDE.service) == 0);
    case XTYP_REQUEST: {
        if (!g_DDE.ready) return nullptr;
        char item[DDE_ITEM_MAX + 1];
        HDDEDATA answer = nullptr;
        DDE_RunVerb(hsz1, DDE_ItemArgs(hsz2, item, sizeof item), &answer);
        return answer;
    }
    case XTYP_POKE: {
        if (!g_DDE.ready) return (HDDEDATA)DDE_FNOTPROCESSED;
        // The arguments travel in the item; the data is not read.
        char item[DDE_ITEM_MAX + 1];
        HDDEDATA answer = nullptr;
        int ran = DDE_RunVerb(hsz1, DDE_ItemArgs(hsz2, item, sizeof item), &answer);
        // A poke returns only a status to DDEML, so an answer the handler made has no taker and
        // would leak if not freed here.
        if (answer) DdeFreeDataHandle(answer);
        return (HDDEDATA)(UINT_PTR)(ran ? DDE_FACK : DDE_FNOTPROCESSED);
    }
    case XTYP_EXECUTE: {
        if (!g_DDE.ready || !data) return (HDDEDATA)DDE_FNOTPROCESSED;
        char text[DDE_EXECUTE_MAX];
        // One byte is held back for the terminator. A command that does not fit is cut at
        // DDE_EXECUTE_MAX - 1 bytes.
        DWORD got = DdeGetData(data, (LPBYTE)text, sizeof text - 1, 0);
        text[got < sizeof text ? got : sizeof text - 1] = '\0';
        HDDEDATA answer = nullptr;
        int ran = DDE_RunVerb(hsz1, text, &answer);
        if (answer) DdeFreeDataHandle(answer);
        return (HDDEDATA)(UINT_PTR)(ran ? DDE_FACK : DDE_FNOTPROCESSED);
    }
    case XTYP_REGISTER:
    case XTYP_UNREGISTER: {
        if (!g_DDE.ready) return nullptr;
        char name[DDE_ITEM_MAX + 1];
        DDE_QueryString(hsz1, name, sizeof name);
        if (!name[0]) return nullptr;
        if (type == XTYP_REGISTER) {
            // The name is entered before the waiting tasks are woken, so whatever runs on waking
            // already finds the server known.
            DDE_KnownAdd(name);
            DDE_WakeService(name);
        } else {
            DDE_KnownRemove(name);
        }
        return nullptr;
    }
    default:
        return nullptr;
    }
}

// Start-up and shut-down.

int DDE_Init(void)
{
    if (g_DDE.ready) return 1;
    memset(&g_DDE, 0, sizeof g_DDE);
    // Counting starts at 1 because 0 means no transaction throughout the lookups.
    g_DDE.nextTransaction = 1;
    g_DDE.nextProtocol = 1;
    // Own conversations would let a forwarded request come back to itself.
    if (DdeInitializeA(&g_DDE.instance, DDE_Callback, CBF_FAIL_SELFCONNECTIONS, 0) !=
        DMLERR_NO_ERROR) {
        g_DDE.instance = 0;
        return 0;
    }
    g_DDE.service = DdeCreateStringHandleA(g_DDE.instance, DDE_SERVICE_NAME, CP_WINANSI);
    g_DDE.returnItem = DdeCreateStringHandleA(g_DDE.instance, DDE_RETURN_ITEM, CP_WINANSI);
    if (!g_DDE.service || !g_DDE.returnItem) return 0;
    // Without the helper the calls still work; only a partner that connects
    // while one waits for it may hold it up.
    DDE_WakeStart();
    // Set before the service is announced, since partners may connect as soon as it is and the
    // callback refuses them while this is 0. A failed announcement takes it back.
    g_DDE.ready = 1;
    if (!DdeNameService(g_DDE.instance, g_DDE.service, nullptr, DNS_REGISTER)) {
        g_DDE.ready = 0;
        return 0;
    }
    return 1;
}

// Queued notices and running calls end while the instance still exists, because their
// conversations belong to it. Each handle is tested separately, so a start that got only part of
// the way can also be cleared. The registration and pending loops free the head until none is
// left, relying on the free functions to unlink it.
void DDE_Shutdown(void)
{
    DDE_DropOutgoing();
    DDE_EndCalls();
    if (g_DDE.instance) {
        if (g_DDE.service) DdeNameService(g_DDE.instance, g_DDE.service, nullptr, DNS_UNREGISTER);
        if (g_DDE.service) DdeFreeStringHandle(g_DDE.instance, g_DDE.service);
        if (g_DDE.returnItem) DdeFreeStringHandle(g_DDE.instance, g_DDE.returnItem);
        DdeUninitialize(g_DDE.instance);
    }
    DDE_WakeStop();
    g_DDE.ready = 0;
    DDE_KnownFree();
    DDE_ParserFree();
    while (g_DDE.registrations) DDE_FreeRegistration(g_DDE.registrations);
    while (g_DDE.pending) DDE_FreePending(g_DDE.pending);
    Mem_Free(g_DDE.argFileText);
    while (g_DDE.versions) {
        DDEClientVersion *next = g_DDE.versions->next;
        Mem_Free(g_DDE.versions);
        g_DDE.versions = next;
    }
    // Clears the pointers freed above, so nothing stale remains and a later DDE_Init begins from
    // an empty state.
    memset(&g_DDE, 0, sizeof g_DDE);
}

DWORD DDE_GetInstance(void)
{
    return g_DDE.instance;
}

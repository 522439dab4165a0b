// The protocol registry and load dispatch. Every load is a Request run by
// one of the load steps below inside a task; the step picks the protocol
// record for the request's URL when it runs (DDE clients may register and
// unregister records between steps).
#ifndef CORVEX_CORE_PROTO_H
#define CORVEX_CORE_PROTO_H

#include <stdint.h>

#include "core/task.h"

struct Request;
struct UrlRecord;
struct LoadContext;

// Result words of load steps and direct handlers.
enum {
    LOAD_OK = 29999,       // loaded, also when a failure was already reported
    LOAD_REDIRECT = 29998, // load again: the URL record names the new URL
    LOAD_FAILED = -1,
    LOAD_NO_URL = -2,
    LOAD_AUTH_NEEDED = -401,
    LOAD_PAYMENT_NEEDED = -402,
    LOAD_NOT_FOUND = -403,
    LOAD_REFUSED = -10     // a direct handler refused
};

// Redirections one load follows before it counts as failed; a chain longer
// than this is a loop or a broken server.
enum { REQ_MAX_REDIRECTS = 20 };

// A direct handler serves the request at once and gives a result word.
typedef int32_t (*ProtoHandlerFn)(Request *request, LoadContext *window);

// One scheme's entry: exactly one of handler and loadTask is set. Records
// are static and never freed; the registry only holds pointers.
struct ProtocolRecord {
    const char *scheme;
    ProtoHandlerFn handler;
    TaskStateFn loadTask; // takes a LoadArgs block
};

// What the program's start-up installs (ui/ fills it, Proto_SetBuiltins).
// Without it the registry starts empty and nothing is served from the cache.
struct ProtoBuiltins {
    // Registers the built-in records (Proto_Register, oldest first) into the
    // registry just made, so that anything registered later is newer than
    // them. Runs again whenever the registry is made anew (after
    // Proto_FreeAll), so it may choose by the state of that moment. None:
    // no built-ins.
    void (*registerAll)(void);
    // 1 when the disk cache should serve the request's URL; none: never.
    int (*cacheServes)(Request *request, const char *url);
    // The record that serves from the disk cache; never in the registry.
    const ProtocolRecord *cache;
    // 1 when the record hands the URL to another program ("qsr", schemes a
    // DDE client registered): such a record serves only documents a user
    // or partner asked to see, never images, maps, downloads or files
    // fetched on the side; for those an older record of the scheme, if any,
    // serves instead. None: no record hands off.
    int (*isHandOff)(const ProtocolRecord *record);
};

// The parameter block of the load steps (heap; owned by the running frame).
// A protocol's load task may replace it with its own block.
struct LoadArgs {
    Request *request;
    int32_t *result;       // the caller's result word
    Request *first;        // Req_LoadTask: the request it was started with
    int32_t redirects;     // Req_LoadTask: redirections followed so far
};

// Puts the record at the head of the registry, so that it overrides older
// records of its scheme; 1.
int Proto_Register(const ProtocolRecord *record);
// Removes the first entry holding this very record; 1.
int Proto_Unregister(const ProtocolRecord *record);
// Keeps the table (static, not copied) for every registry made from now on.
void Proto_SetBuiltins(const ProtoBuiltins *builtins);
// Makes the registry with the built-in records when it does not exist yet.
void Proto_RegisterAll(void);
// Frees the registry (not the records) at exit.
void Proto_FreeAll(void);

// The record that serves the request: "_viewsource_" for a request with a
// source buffer, "dcache" when the disk cache should serve it, else the
// record of the URL's scheme ("http" for every proxied URL). None for no URL
// or an unknown scheme.
const ProtocolRecord *Proto_Find(Request *request, UrlRecord *url);
// The newest record of exactly that scheme name, or none.
const ProtocolRecord *Proto_FindScheme(const char *scheme);

// The direct handler of "_viewsource_": the source buffer as "text/plain"
// through the request's stream stack. 29999, or -1 without a stack.
int32_t Proto_ViewSourceLoad(Request *request, LoadContext *window);

// Load steps (TaskStateFn with a LoadArgs block).
// Dispatches to the protocol; its result word reaches the caller unchanged.
int32_t Proto_LoadTask(LoadContext *window, int32_t state, void **params);
// For the navigation layer, which follows redirections itself: 0 for a
// request without URL, else the protocol's result word.
int32_t Req_LoadOnceTask(LoadContext *window, int32_t state, void **params);
// For every other loader: follows up to REQ_MAX_REDIRECTS redirections, each
// with a fresh request, and gives 1 when loaded, 0 otherwise.
int32_t Req_LoadTask(LoadContext *window, int32_t state, void **params);

#endif

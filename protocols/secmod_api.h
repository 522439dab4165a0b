/* The interface between the browser and a security protocol module: the
 * header a module's author builds against, in plain C.
 *
 * A module is a DLL named in the [SecurityProtocols] section of the ini
 * file by a line "name=EntryPoint,library.dll". A library named without a
 * directory is looked for in the browser's own directory only.
 *
 * Calling convention: every function below (the entry point, the module's
 * dispatch function and the host callback) is __cdecl. Export the entry
 * point undecorated (extern "C" from C++); a __stdcall export would be
 * named "_X@N" on 32-bit builds and not be found.
 *
 * Memory: every block the browser frees (a URL from "MenuCommand", a new
 * request message and each of its strings, ability texts) must come from
 * the host's memory services 0x1003 or 0x1004.
 *
 * All calls arrive on the browser's user-interface thread. An access
 * violation inside a module call is caught, reported and answered with
 * SECMOD_ACCESS_VIOLATION; a module must not rely on that for control flow.
 */
#ifndef CORVEX_PROTOCOLS_SECMOD_API_H
#define CORVEX_PROTOCOLS_SECMOD_API_H

#include <stdint.h>

#include "protocols/httpmsg_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef _WIN32
#define SECMOD_CALL __cdecl
#else
#define SECMOD_CALL
#endif

/* The interface version the browser speaks, written into the record before
 * the entry point is called. */
#define SECMOD_INTERFACE_VERSION 2

typedef struct SecModule SecModule;
typedef struct SecModHost SecModHost;

/* Operation codes sent to the dispatch function. */
enum {
    SECMOD_OP_UNLOAD = 0x3000,
    SECMOD_OP_MENU_COMMAND = 0x3001,
    SECMOD_OP_LIST_ABILITIES = 0x3002,
    SECMOD_OP_PROCESS_RESPONSE = 0x3003,
    SECMOD_OP_PROCESS_REQUEST = 0x3005,
    SECMOD_OP_CHECK_200 = 0x3006
};

/* Verdicts. Results with both 0x4000 and 0x0100 set are failures. */
enum {
    SECMOD_GO_ON = 0x4000,
    SECMOD_NEW_REQUEST = 0x4001,
    SECMOD_SAME_REQUEST = 0x4002,
    SECMOD_UNWRAP = 0x4004,
    SECMOD_OWN_INTERFACE = 0x4005,
    SECMOD_OPEN_URL = 0x4006,
    SECMOD_ENVELOPE = 0x4008,
    SECMOD_INCOMPLETE = 0x4100,          /* the browser's own */
    SECMOD_NO_DISPATCH = 0x4101,
    SECMOD_ACCESS_VIOLATION = 0x4102,    /* the browser's own */
    SECMOD_VERSION_MISMATCH = 0x4103
};

/* Host services (the second argument of the host callback) and results. */
enum {
    SECMOD_HOST_CLEAR_WORD = 0x1001,
    SECMOD_HOST_ALLOC = 0x1003,
    SECMOD_HOST_ALLOC_ZEROED = 0x1004,
    SECMOD_HOST_FREE = 0x1005,
    SECMOD_HOST_REPORT_ERROR = 0x1006,
    SECMOD_HOST_NOTHING = 0x1008,
    SECMOD_HOST_REGISTER_ABILITY = 0x1009,
    SECMOD_HOST_DIALOG_CONTEXT = 0x100A,
    SECMOD_HOST_PARSE_HEADER_VALUE = 0x100B,
    SECMOD_HOST_SET_URL = 0x100C,

    SECMOD_HOST_DONE = 0x2000,
    SECMOD_HOST_FAILED = 0x2100,
    SECMOD_HOST_UNRECOGNISED = 0x2101,
    SECMOD_HOST_BAD_ARGUMENT = 0x2103,
    SECMOD_HOST_NO_MEMORY = 0x2104
};

/* The call context of an operation: the browser window of the load (an
 * opaque pointer) and its request (opaque; none for menu commands). The
 * whole context is none for loading and unloading. */
typedef struct SecModCallContext {
    void *window;
    void *request;
} SecModCallContext;

/* The host callback: (host record, service, call context, argument,
 * result out) -> SECMOD_HOST_* result. Pass on the call context the
 * operation received. */
typedef int32_t(SECMOD_CALL *SecModHostFn)(SecModHost *host, int32_t service,
                                           SecModCallContext *context, void *argument,
                                           void *resultOut);

struct SecModHost {
    SecModHostFn callback;
};

/* The dispatch function: (operation, host, call context, the module's
 * record, the operation's argument block) -> verdict. */
typedef int32_t(SECMOD_CALL *SecModDispatchFn)(int32_t operation, SecModHost *host,
                                               SecModCallContext *context,
                                               SecModule *module, void *arguments);

/* The record a module fills (zeroed by the browser; 156 bytes on 32-bit
 * builds). */
struct SecModule {
    uint32_t interfaceVersion;   /* written by the browser */
    uint32_t moduleWord;         /* the module's own */
    SecModDispatchFn dispatch;
    char name[32];               /* from the ini line, written by the browser */
    char menuText[32];
    char helpText[80];
};

/* The entry point: (host, the browser's program instance, the record) ->
 * verdict; SECMOD_VERSION_MISMATCH when the module cannot speak the
 * record's interface version. */
typedef int32_t(SECMOD_CALL *SecModEntryFn)(SecModHost *host, void *argument,
                                            SecModule *module);

/* Argument blocks of the operations. */
typedef struct SecModMenuArgs {
    char **url;                  /* receives a URL, or none */
} SecModMenuArgs;

typedef struct SecModListArgs {
    HTTPMsg *request;
} SecModListArgs;

typedef struct SecModResponseArgs {
    HTTPHeader *matched;
    HTTPMsg *request;
    HTTPMsg *response;
    HTTPMsg **newRequest;
    int32_t firstPass;           /* 0 inside the interactive phase */
} SecModResponseArgs;

typedef struct SecModRequestArgs {
    HTTPMsg *request;
    HTTPMsg **newRequest;
    int32_t firstPass;
} SecModRequestArgs;

typedef struct SecModCheckArgs {
    HTTPHeader *matched;
    HTTPMsg *request;
    HTTPMsg *response;
} SecModCheckArgs;

/* Service 0x1009's argument: the browser copies both texts. */
typedef struct SecModAbilityArgs {
    SecModule *module;
    const char *headerName;
    const char *valuePrefix;     /* or none */
} SecModAbilityArgs;

/* Service 0x100A's context: the parent for a module's dialogs. */
typedef struct SecModDialogContext {
    void *instance;              /* HINSTANCE */
    void *frame;                 /* HWND of the call's browser window */
} SecModDialogContext;

#ifdef __cplusplus
}
#endif

#endif

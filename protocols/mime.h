// The MIME type registry: for every known content type its description,
// file suffixes, transfer encoding and how it is presented. The registry is
// one StrTab held by the settings record (g_Prefs.mimeTypes): key the type
// text, data word the MimeType, in the order of first registration. The
// registry owns its entries.
#ifndef CORVEX_PROTOCOLS_MIME_H
#define CORVEX_PROTOCOLS_MIME_H

#include <stdint.h>

#include "core/atom.h"
#include "core/convert.h"

// A built-in presenter is a converter constructor.
typedef ConverterFn MIME_PresenterFn;

enum {
    MIME_DESCRIPTION_SIZE = 64,
    MIME_SUFFIXES_SIZE = 256,
    MIME_COMMAND_SIZE = 264,
    MIME_SERVICE_SIZE = 256
};

// How a type was last presented.
enum {
    MIME_PRESENT_BUILTIN = 0,
    MIME_PRESENT_HELPER = 1,
    MIME_PRESENT_VIEWER = 2,
    MIME_PRESENT_ASK = 3
};

// One registry entry (zeroed when created).
struct MimeType {
    char description[MIME_DESCRIPTION_SIZE]; // never empty: the type text when none given
    Atom type;
    char suffixes[MIME_SUFFIXES_SIZE];       // ".htm .html ": dot, lower-case suffix, blank
    int32_t suffixCount;
    Atom encoding;                           // "7bit" and "8bit" are text; 0 for none
    char command[MIME_COMMAND_SIZE];         // helper command line, "%s" the file
    int32_t presentMode;                     // MIME_PRESENT_*
    MIME_PresenterFn presenter;              // built-in presenter or none
    char qviService[MIME_SERVICE_SIZE];      // viewer service that registers itself once running
    char viewerName[MIME_SERVICE_SIZE];      // viewer presenting the type now
    int32_t viewerFlags;
    int32_t hidden;                          // made by a DDE viewer registration; never saved
};

// Creates the registry with the built-in types.
void MIME_RegisterDefaults(void);
// Finds or creates the type's entry and updates it from the given values;
// every argument after the type may be none. None when memory runs out.
MimeType *MIME_Register(const char *type, const char *description, const char *suffixes,
                        const char *encoding, const char *command,
                        MIME_PresenterFn presenter, const char *service);
// Frees every entry and the registry.
void MIME_FreeAll(void);

// The "www/present" converter: the stream that shows the received type.
Stream *MIME_Present(WindowRecord *window, Request *request, intptr_t param, Atom inType,
                     Atom outType, Stream *sink);

// Placeholder until the registry is built: MIME_Register records its calls
// here and creates nothing, as when no entry can be allocated.
enum {
    MIME_STUB_MAX_CALLS = 64,
    // Bits of MimeStubCall.given: which arguments were not none.
    MIME_STUB_DESCRIPTION = 1,
    MIME_STUB_SUFFIXES = 2,
    MIME_STUB_ENCODING = 4,
    MIME_STUB_COMMAND = 8,
    MIME_STUB_SERVICE = 16
};

struct MimeStubCall {
    char type[MIME_DESCRIPTION_SIZE];
    char description[MIME_SUFFIXES_SIZE];
    char suffixes[MIME_SUFFIXES_SIZE];
    char encoding[MIME_DESCRIPTION_SIZE];
    char command[MIME_COMMAND_SIZE];
    char service[MIME_SERVICE_SIZE];
    int32_t given;
    MIME_PresenterFn presenter;
};

// Number of MIME_Register calls since the last reset (the first
// MIME_STUB_MAX_CALLS are kept).
int MIME_StubCallCount(void);
// The index-th call, or none.
const MimeStubCall *MIME_StubCallAt(int index);
void MIME_StubReset(void);

#endif

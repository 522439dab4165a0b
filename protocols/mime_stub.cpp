// Stand-in for the MIME type registry until it is built. Registration
// creates nothing (callers see the out-of-memory answer and skip the type);
// the calls are recorded so that callers can be checked.
#include "protocols/mime.h"

#include <string.h>

#include "core/mem.h"
#include "core/prefs.h"
#include "core/str.h"
#include "core/strtab.h"

// Answers each MIME type registration with none and keeps the arguments of the first
// MIME_STUB_MAX_CALLS calls in a fixed array. The counter runs on past the array's end, so it
// gives the calls made, not the entries held. Freeing does not touch this record: it empties the
// type table held in the preferences.
static MimeStubCall g_calls[MIME_STUB_MAX_CALLS];
static int g_callCount;

// The field must be an array: for a pointer, sizeof would give the pointer's own size.
#define STUB_COPY(field, text) Str_Copy((field), (text), sizeof(field) - 1)

void MIME_RegisterDefaults(void)
{
    // No registry without the real module.
}

MimeType *MIME_Register(const char *type, const char *description, const char *suffixes,
                        const char *encoding, const char *command,
                        MIME_PresenterFn presenter, const char *service)
{
    if (g_callCount < MIME_STUB_MAX_CALLS) {
        MimeStubCall *c = &g_calls[g_callCount];
        memset(c, 0, sizeof *c);
        STUB_COPY(c->type, type);
        STUB_COPY(c->description, description);
        STUB_COPY(c->suffixes, suffixes);
        STUB_COPY(c->encoding, encoding);
        STUB_COPY(c->command, command);
        STUB_COPY(c->service, service);
        // Tells an argument left out from one given as an empty text.
        c->given = (description ? MIME_STUB_DESCRIPTION : 0) | (suffixes ? MIME_STUB_SUFFIXES : 0) |
                   (encoding ? MIME_STUB_ENCODING : 0) | (command ? MIME_STUB_COMMAND : 0) |
                   (service ? MIME_STUB_SERVICE : 0);
        c->presenter = presenter;
    }
    g_callCount++;
    return nullptr;
}

void MIME_FreeAll(void)
{
    StrTab *registry = g_Prefs.mimeTypes;
    if (!registry) return;
    int count = StrTab_Count(registry);
    // The blocks go first, while the table can still hand them out.
    for (int i = 0; i < count; i++) {
        StrTabData data = 0;
        if (StrTab_GetAt(registry, i, nullptr, nullptr, &data) == 0)
            Mem_Free((void *)data);
    }
    StrTab_Destroy(registry);
    g_Prefs.mimeTypes = nullptr;
}

int MIME_StubCallCount(void)
{
    return g_callCount;
}

const MimeStubCall *MIME_StubCallAt(int index)
{
    // The count can exceed the array, so both limits are tested.
    if (index < 0 || index >= g_callCount || index >= MIME_STUB_MAX_CALLS) return nullptr;
    return &g_calls[index];
}

void MIME_StubReset(void)
{
    // Old entries stay in place but out of reach; each is zeroed before it is used again.
    g_callCount = 0;
}

/*
 * Makes and frees request records and translates between method names and numbers.
 * Req_NewForFormat builds on Req_New, and both hand a half-built request to Req_Free when a step
 * fails.
 */
#include "core/request.h"

#include <string.h>

#include "core/convert.h"
#include "core/list.h"
#include "core/mem.h"

Request *Req_New(void)
{
    Request *request = (Request *)Mem_Calloc(1, sizeof(Request));
    if (!request) return nullptr;
    request->conversions = List_New();
    request->outputFormat = Atom_Intern("www/present");
    // An atom of 0 means the format name could not be interned.
    if (!request->conversions || !request->outputFormat) {
        Req_Free(request);
        return nullptr;
    }
    return request;
}

Request *Req_NewForFormat(Atom format)
{
    Request *request = Req_New();
    if (!request) return nullptr;
    if (Conv_RegisterDefaults(request->conversions) < 0) {
        Req_Free(request);
        return nullptr;
    }
    request->outputFormat = format;
    return request;
}

void Req_Free(Request *request)
{
    if (!request) return;
    Mem_Free(request->localFile);
    Conv_FreeList(request->conversions);
    Mem_Free(request);
}

// In the order of REQ_METHOD_*, number = index + 1: "POST" at index 1 is 2. A new name also needs
// the loop bound and the range check below.
static const char *const g_methodNames[] = {"GET", "POST", "HEAD"};

int32_t Req_MethodNumber(const char *name)
{
    if (!name) return 0;
    for (int32_t i = 0; i < 3; i++)
        if (strcmp(name, g_methodNames[i]) == 0) return i + 1;
    return 0;
}

const char *Req_MethodName(int32_t method)
{
    if (method >= REQ_METHOD_GET && method <= REQ_METHOD_HEAD) return g_methodNames[method - 1];
    return "INVALID-METHOD";
}

#include "core/convert.h"

#include <string.h>

#include "core/list.h"
#include "core/mem.h"
#include "core/request.h"
#include "core/str.h"

// Searched after a request's own list. Nothing adds to it: every conversion
// lives in a request's own list.
static List *g_globalConversions;

int Conv_Add(List *list, const char *inType, const char *outType, ConverterFn converter,
             float quality)
{
    if (!list) return -1;
    Atom in = Atom_Intern(inType);
    Atom out = Atom_Intern(outType);
    if (!in || !out) return -1;
    Conversion *c = (Conversion *)Mem_Calloc(1, sizeof(Conversion));
    if (!c) return -1;
    c->inType = in;
    c->outType = out;
    c->converter = converter;
    c->param = 0;
    c->quality = quality;
    ListNode *before = list->next;
    List_AddObject(list, c);
    if (list->next == before) { // no node for it
        Mem_Free(c);
        return -1;
    }
    return 0;
}

void Conv_FreeList(List *list)
{
    if (!list) return;
    for (ListNode *node = list->next; node; node = node->next) Mem_Free(node->object);
    List_Free(list);
}

void Conv_FreeGlobal(void)
{
    Conv_FreeList(g_globalConversions);
    g_globalConversions = nullptr;
}

// Patterns: "*" matches everything; "*/*" any type with a '/'; a major type
// ending in '*' with a named subtype ("*/gif") that subtype under any major
// type; a subtype beginning with '*' ("image/*") any subtype of that major
// type. Names compare without regard to case here; the atom names are only
// read, never cut.
int Conv_TypeMatches(Atom pattern, Atom type)
{
    if (!pattern || !type) return 0;
    const char *p = Atom_Name(pattern);
    const char *t = Atom_Name(type);
    if (!p || !t) return 0;
    if (strcmp(p, "*") == 0) return 1;
    if (!strchr(p, '*')) return 0;
    const char *pSlash = strchr(p, '/');
    const char *tSlash = strchr(t, '/');
    if (!pSlash || !tSlash) return 0;
    size_t pMajor = (size_t)(pSlash - p);
    size_t tMajor = (size_t)(tSlash - t);
    if (pMajor > 0 && p[pMajor - 1] == '*') {
        if (pSlash[1] == '*') return 1;
        return Str_CaseCmp(pSlash + 1, tSlash + 1) == 0;
    }
    if (pSlash[1] == '*') return pMajor == tMajor && Str_NCaseCmp(p, t, pMajor) == 0;
    return 0;
}

static int Conv_Qualifies(const Conversion *c, Atom inType, Atom outType)
{
    return (c->inType == inType || Conv_TypeMatches(c->inType, inType)) &&
           (c->outType == outType || Conv_TypeMatches(c->outType, outType));
}

// Only a strictly better quality replaces the best so far, so the entry met
// first wins a tie.
static void Conv_SearchList(const List *list, Atom inType, Atom outType, float *best,
                            const Conversion **chosen)
{
    if (!list) return;
    for (const ListNode *node = list->next; node; node = node->next) {
        const Conversion *c = (const Conversion *)node->object;
        if (c && c->quality > *best && Conv_Qualifies(c, inType, outType)) {
            *best = c->quality;
            *chosen = c;
        }
    }
}

const Conversion *Conv_FindBest(Request *request, Atom inType)
{
    if (!request) return nullptr;
    float best = -1e10f;
    const Conversion *chosen = nullptr;
    Conv_SearchList(request->conversions, inType, request->outputFormat, &best, &chosen);
    Conv_SearchList(g_globalConversions, inType, request->outputFormat, &best, &chosen);
    return chosen;
}

Stream *Conv_StreamStack(LoadContext *window, Atom inType, Request *request)
{
    if (!request) return nullptr;
    Atom out = request->outputFormat;
    Atom any = Atom_Intern("*/*");
    if ((any && out == any) || (out && out == inType)) return request->sink;
    const Conversion *c = Conv_FindBest(request, inType);
    if (!c || !c->converter) return nullptr;
    return c->converter(window, request, c->param, inType, out, request->sink);
}

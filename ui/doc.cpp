// Formatted documents: creation, showing and releasing, the per-window
// document cache with its eviction, and freeing what a document holds.
#include "ui/doc.h"

#include <stdio.h>
#include <string.h>
#include <time.h>
#include <windows.h>

#include "core/buf.h"
#include "core/list.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/request.h"
#include "core/str.h"
#include "core/strtab.h"
#include "core/url.h"
#include "document/form.h"
#include "document/layout.h"
#include "document/style.h"
#include "media/image.h"
#include "media/map.h"
#include "ui/form_controls.h"
#include "ui/frame.h"
#include "ui/hotlist.h"
#include "ui/sesshist.h"
#include "ui/view.h"
#include "ui/winrec.h"

// Creates formatted documents, shows them in windows and decides when their memory goes. Each
// window has a cache table that maps a key of URL, method and post data to a document, and
// useCount tells how many showings hold it. Doc_New caches a document, releases the window's
// current one and shows the new one; Doc_Release then keeps a completed document while the cache
// still lists it and gives up one that did not complete. Doc_Free empties a record without freeing
// it, so its callers follow it with Mem_Free. The Hist_ functions at the end decide whether a link
// counts as visited.
void Doc_CacheKey(char *key, const char *url, int32_t post, const char *postData)
{
    int32_t count = 0;
    int8_t sum = 0;
    // The length and XOR alone match reordered fields ("a=1&b=2", "b=2&a=1"):
    // a 64-bit FNV-1a hash of the whole data tells them apart.
    uint64_t hash = 14695981039346656037ull;
    if (postData) {
        for (const char *p = postData; *p; p++) {
            sum = (int8_t)(sum ^ (int8_t)*p);
            hash = (hash ^ (uint8_t)*p) * 1099511628211ull;
            count++;
        }
    }
    // Keep room for the method and numbers after a cut URL.
    char head[DOC_CACHE_KEY_SIZE - 60];
    Str_Copy(head, url ? url : "", sizeof head - 1);
    // The part after the URL takes at most 44 characters, so it fits the 60 kept back and the hash
    // is not cut. A GET without data ends in :GET:0:0x0:cbf29ce484222325, the hash's start value.
    // A negative XOR byte widens, so 0x80 prints as 0xffffff80.
    snprintf(key, DOC_CACHE_KEY_SIZE, "%s:%s:%d:0x%x:%08lx%08lx", head, post ? "POST" : "GET",
             (int)count, (unsigned)(int32_t)sum, (unsigned long)(uint32_t)(hash >> 32),
             (unsigned long)(uint32_t)hash);
}

static int Doc_CacheIndex(WindowRecord *window, const FormattedDoc *doc)
{
    if (!window->docCache.entries) return -1;
    for (int i = 0; i < StrTab_Count(&window->docCache); i++) {
        StrTabData data = 0;
        StrTab_GetAt(&window->docCache, i, nullptr, nullptr, &data);
        if ((const FormattedDoc *)data == doc) return i;
    }
    return -1;
}

// The URL, method and data must be the ones given to Doc_AddToWindowCache, as both build the key
// from them. The cache keeps its entry, and the use count is not raised for the caller.
FormattedDoc *Doc_FindInCache(WindowRecord *window, const char *url, int32_t post,
                              const char *postData)
{
    if (!window || !window->docCache.entries) return nullptr;
    char key[DOC_CACHE_KEY_SIZE];
    Doc_CacheKey(key, url, post, postData);
    StrTabData data = 0;
    if (StrTab_Find(&window->docCache, key, nullptr, &data) < 0) return nullptr;
    return (FormattedDoc *)data;
}

// Returns the entry's index when this document already sits under the key, otherwise what
// StrTab_Add gives, or -1 without a window, document or table.
int Doc_AddToWindowCache(WindowRecord *window, const char *url, int32_t post,
                         const char *postData, int32_t postLength, FormattedDoc *doc)
{
    (void)postLength; // the key counts the characters before the first NUL
    if (!window || !doc || !window->docCache.entries) return -1;
    int32_t limit = g_Prefs.docCacheNumber;
    // Removes at most one document, the first in table order with a use count of 0. When all are
    // in use nothing goes and the table grows past the limit.
    if (StrTab_Count(&window->docCache) >= limit) {
        for (int i = 0; i < StrTab_Count(&window->docCache); i++) {
            StrTabData data = 0;
            StrTab_GetAt(&window->docCache, i, nullptr, nullptr, &data);
            FormattedDoc *old = (FormattedDoc *)data;
            if (old && old->useCount == 0) {
                StrTab_DeleteAt(&window->docCache, i);
                Doc_Free(window, old);
                Mem_Free(old);
                break;
            }
        }
    }
    char key[DOC_CACHE_KEY_SIZE];
    Doc_CacheKey(key, url, post, postData);
    // A page loaded again under the same key replaces the old one; the old
    // one is freed unless a window still shows it.
    StrTabData data = 0;
    int index = StrTab_Find(&window->docCache, key, nullptr, &data);
    if (index >= 0) {
        FormattedDoc *old = (FormattedDoc *)data;
        if (old == doc) return index;
        StrTab_DeleteAt(&window->docCache, index);
        // A replaced document still on screen only loses its entry here; Doc_Release frees it
        // later, when it finds it unused and unlisted.
        if (old && old->useCount == 0 && old != window->currentDoc) {
            Doc_Free(window, old);
            Mem_Free(old);
        }
    }
    return StrTab_Add(&window->docCache, key, nullptr, (StrTabData)doc);
}

// On failure returns none and leaves source with the caller; on success the document owns it and
// Doc_Free frees it. Without a window the document is neither cached nor shown.
FormattedDoc *Doc_New(LoadContext *context, Request *request, Buf *source)
{
    WindowRecord *window = Win_FromContext(context);
    FormattedDoc *doc = (FormattedDoc *)Mem_Calloc(1, sizeof *doc);
    if (!doc) return nullptr;
    const char *requestURL = request && request->url ? request->url->currentURL : nullptr;
    if (window && window->loadingURL) {
        // Ownership of the string moves to the document, so the window's pointer is cleared to
        // keep it from being freed twice.
        doc->url = window->loadingURL;
        window->loadingURL = nullptr;
    } else {
        doc->url = Str_Dup(requestURL ? requestURL : "");
    }
    doc->source = source;
    if (TextPool_Init(&doc->text) < 0) {
        Mem_Free(doc->url);
        Mem_Free(doc);
        return nullptr;
    }
    if (DocElements_Init(&doc->elements, DOC_ELEMENTS_INITIAL) < 0) {
        TextPool_Free(&doc->text);
        Mem_Free(doc->url);
        Mem_Free(doc);
        return nullptr;
    }
    doc->elements.data[0].next = -1;
    doc->scrollUnit = 1;
    doc->lastValidLine = -1;
    doc->hoverElement = -1;
    doc->style = Style_Get();
    doc->fontSize = (uint8_t)Style_FontSizeForPref(g_Prefs.displayTextSize);
    doc->charset = Doc_CharsetAtom();
    doc->selStart.element = doc->selStart.offset = -1;
    doc->selEnd.element = doc->selEnd.offset = -1;
    doc->selAnchorAtStart = -1;
    doc->visitedColor = g_Prefs.visitedAnchorColor;
    doc->activeColor = g_Prefs.activeAnchorColor;
    doc->linkColor = g_Prefs.anchorColor;
    doc->textColor = Pref_GetTextColor();
    doc->backgroundColor = Pref_GetBackgroundColor();
    HDC screen = GetDC(nullptr);
    doc->resolution = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen) ReleaseDC(nullptr, screen);

    uint32_t flags = request ? request->flags : 0;
    int32_t post = request && request->method == REQ_METHOD_POST;
    const char *postData = request ? request->postData : nullptr;
    int32_t postLength = request ? request->postLength : 0;
    const char *key = requestURL ? requestURL : doc->url;
    if (window) {
        if (!(flags & REQ_FLAG_VIEW_SOURCE))
            Doc_AddToWindowCache(window, key, post, postData, postLength, doc);
        // Release has to come before show: it saves the window's scroll position into the old
        // document, and Doc_Show overwrites both that position and currentDoc.
        Doc_Release(window->currentDoc, window);
        Doc_Show(doc, window);
        if (flags & REQ_FLAG_HISTORY) {
            SessHist_Add(window, key, post, postData, postLength);
            GHist_Add(key, nullptr, (uint32_t)time(nullptr));
        }
    }
    // Copies these bits straight from the request's flags, so they must have the same values in
    // both sets.
    doc->flags |= flags & (DOC_FROM_DISK_CACHE | DOC_VIEW_SOURCE);
    if (window) View_RefreshChrome(window);
    return doc;
}

void Doc_Show(FormattedDoc *doc, LoadContext *context)
{
    WindowRecord *window = Win_FromContext(context);
    if (!doc || !window) return;
    // Counts only a change of document, so showing the current one again needs no second release.
    // The caller releases the previous document first, as nothing here lowers its count.
    if (window->currentDoc != doc) doc->useCount++;
    window->currentDoc = doc;
    window->scrollX = doc->savedScrollX;
    window->scrollY = doc->savedScrollY;
    Win_UpdateTitle(window);
    Form_ShowControls(window, doc, 1);
}

// May free the document, so callers must not use the pointer afterwards.
void Doc_Release(FormattedDoc *doc, LoadContext *context)
{
    WindowRecord *window = Win_FromContext(context);
    if (!doc || !window) return;
    if (window->docWindow) Form_ShowControls(window, doc, 0);
    doc->savedScrollX = window->scrollX;
    doc->savedScrollY = window->scrollY;
    if (doc->useCount > 0) doc->useCount--;
    if (window->currentDoc == doc) window->currentDoc = nullptr;
    if (!doc->complete) {
        // An aborted or failed load leaves no page behind, in the cache or
        // on the heap.
        int index = Doc_CacheIndex(window, doc);
        if (index >= 0) StrTab_DeleteAt(&window->docCache, index);
        // A builder still holds the pointer, so the record stays and is only marked. Its cache
        // entry is already gone, so no lookup can find it.
        if (doc->flags & DOC_BUILDING) {
            doc->flags |= DOC_DROPPED;
            return;
        }
        Doc_Free(window, doc);
        Mem_Free(doc);
        return;
    }
    // A page whose cache entry a newer load of the same key replaced belongs
    // to nobody once no window shows it.
    if (doc->useCount == 0 && !(doc->flags & DOC_VIEW_SOURCE) &&
        Doc_CacheIndex(window, doc) < 0 && window->docCache.entries) {
        // The test for a table matters because Doc_CacheIndex gives -1 for every document when
        // there is none.
        Doc_Free(window, doc);
        Mem_Free(doc);
    }
}

void Doc_Free(WindowRecord *window, FormattedDoc *doc)
{
    if (!doc) return;
    int hasView = window && window->docWindow;
    Mem_Free(doc->url);
    TextPool_Free(&doc->text);
    Mem_Free(doc->lines);
    doc->lines = nullptr;
    doc->lineCount = doc->lineCapacity = 0;
    Mem_Free(doc->savedLine);
    if (doc->backgroundImage) Image_Release(doc->backgroundImage);
    if (doc->elements.data && doc->elements.count > 0) {
        // The walk follows the next links rather than the array order. The guard allows at most as
        // many steps as there are elements, so a chain that loops back still ends.
        int32_t guard = doc->elements.count;
        for (int32_t i = 0; i >= 0 && i < doc->elements.count && guard-- > 0;) {
            DocElement *e = &doc->elements.data[i];
            if (e->type == DOC_EL_IMAGE || e->type == DOC_EL_IMAGE_INPUT) {
                if (e->detail2.image) Image_RemoveUser(e->detail2.image, doc, i);
                if ((e->flags & DOC_FLAG_USEMAP) && e->detail3.map) Map_RemoveReference(e->detail3.map);
            }
            if (e->control) Form_FreeControl(e->control, hasView);
            i = e->next;
        }
    }
    DocElements_Free(&doc->elements);
    IntArray_Free(&doc->controlElements);
    Mem_Free(doc->title);
    if (doc->source) Buf_Free(doc->source);
    DocTables_Free(doc);
    if (doc->floatingImages) {
        while (List_RemoveLastObject(doc->floatingImages)) {}
        List_Free(doc->floatingImages);
    }
    memset(doc, 0, sizeof *doc);
}

// Checks neither the cache, the use count nor currentDoc, so the document must no longer be listed
// or shown when this is called.
void Doc_Drop(LoadContext *context, FormattedDoc *doc)
{
    WindowRecord *window = Win_FromContext(context);
    if (!doc) return;
    Doc_Free(window, doc);
    Mem_Free(doc);
}

// Frees documents whatever their use count and clears currentDoc when it is one of them. Entries
// stay in the table during the loop, so the indexes hold still until StrTab_Free.
void Doc_FreeAll(WindowRecord *window)
{
    if (!window || !window->docCache.entries) return;
    for (int i = 0; i < StrTab_Count(&window->docCache); i++) {
        StrTabData data = 0;
        StrTab_GetAt(&window->docCache, i, nullptr, nullptr, &data);
        FormattedDoc *doc = (FormattedDoc *)data;
        if (!doc) continue;
        if (window->currentDoc == doc) window->currentDoc = nullptr;
        Doc_Free(window, doc);
        Mem_Free(doc);
    }
    StrTab_Free(&window->docCache);
}

enum { VISIT_LINK_MAX = 1027 };

// Works on a copy because the link is bounded by its length and its fragment must be cut for the
// lookup: page#part is searched as page. A link that starts with # counts as visited without a
// lookup, and one longer than VISIT_LINK_MAX does not count.
int Hist_IsVisitedAt(const char *link, int32_t length, uint32_t now)
{
    int32_t horizon = g_Prefs.visitationHorizonDays;
    if (horizon < 1 || !link || length <= 0 || length > VISIT_LINK_MAX) return 0;
    if (link[0] == '#') return 1;
    char text[VISIT_LINK_MAX + 1];
    memcpy(text, link, (size_t)length);
    text[length] = '\0';
    char *anchor = strchr(text, '#');
    if (anchor) *anchor = '\0';
    StrTab *history = GHist_Table();
    StrTabData visited = 0;
    if (!history || StrTab_Find(history, text, nullptr, &visited) < 0) return 0;
    // Whole days, rounded down: a visit 100000 seconds ago is 1 day, which passes a horizon of 2
    // but not of 1. A visit time one second after now wraps round to 49710 days.
    uint32_t days = (now - (uint32_t)visited) / 86400u;
    return days <= (uint32_t)(horizon - 1);
}

// Seconds since 1970 (UTC), as time() gives them. time() of the C library
// reads the time-zone data on every call, which a page of many links would
// pay once per link.
static uint32_t Hist_Now(void)
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    uint64_t ticks = ((uint64_t)now.dwHighDateTime << 32) | now.dwLowDateTime;
    const uint64_t epoch = 116444736000000000ull; // 1970 in 100 ns steps since 1601
    // A clock before 1970 gives 0 instead of wrapping. A count of 116444736010000000 is 10000000
    // ticks past the epoch, which is 1 second.
    return ticks > epoch ? (uint32_t)((ticks - epoch) / 10000000ull) : 0;
}

int Hist_IsRecentlyVisited(const FormattedDoc *doc, const DocElement *element)
{
    if (!doc || !element) return 0;
    if (element->flags & (DOC_FLAG_ISMAP | DOC_FLAG_USEMAP)) return 0;
    if (element->linkLength == 0 || element->linkLength > VISIT_LINK_MAX) return 0;
    return Hist_IsVisitedAt(TextPool_Ptr(&doc->text, element->linkOffset), element->linkLength,
                            Hist_Now());
}

// The global history table, its file reader and its file text.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/buf.h"
#include "core/mem.h"
#include "core/request.h"
#include "core/str.h"
#include "core/url.h"
#include "document/sgml.h"
#include "ui/hotlist.h"

// Holds the global history as one table shared by the whole program, with the URL as key, the
// title as value and the visit time as data. GHist_Replace records visits, and GHist_Format sorts
// the table and writes the unexpired entries as links. Going the other way, the
// HTMLToGlobalHistory reader receives parsed HTML events, gathers address, time and title from
// each anchor, and stores them through GHist_Replace. Sorting swaps in a new table, so a pointer
// from GHist_Table must be fetched again afterwards.
static StrTab *g_History;

// Creates the table on first use, and again after GHist_Free. The result is null if it cannot be
// created.
StrTab *GHist_Table(void)
{
    if (!g_History) g_History = StrTab_New();
    return g_History;
}

void GHist_Free(void)
{
    if (g_History) StrTab_Destroy(g_History);
    g_History = nullptr;
}

// Records a visit so that a URL has one entry, deleting the old one before adding the new. Leading
// blanks are cut from the title, and a missing or blank title becomes the URL itself. Returns -1
// for an empty URL or when memory runs out.
int GHist_Replace(const char *url, const char *title, uint32_t time)
{
    StrTab *table = GHist_Table();
    if (!table || !url || !*url) return -1;
    if (title)
        while (*title == ' ' || *title == '\t' || *title == '\r' || *title == '\n') title++;
    if (!title || !*title) title = url;
    int old = StrTab_Find(table, url, nullptr, nullptr);
    if (old >= 0) {
        // The URL or title may point into the table's own pool, which the
        // deletion keeps but a later addition may move: copy them first.
        size_t urlLength = strlen(url), titleLength = strlen(title);
        // One block holds both strings and their two terminators: for "ab" and "c" that is 5
        // bytes, with the title starting at offset 3.
        char *copy = (char *)Mem_Alloc(urlLength + titleLength + 2);
        if (!copy) return -1;
        memcpy(copy, url, urlLength + 1);
        memcpy(copy + urlLength + 1, title, titleLength + 1);
        StrTab_DeleteAt(table, old);
        int result = StrTab_Add(table, copy, copy + urlLength + 1, (StrTabData)time);
        Mem_Free(copy);
        return result;
    }
    return StrTab_Add(table, url, title, (StrTabData)time);
}

int GHist_DeleteAt(int index)
{
    return StrTab_DeleteAt(g_History, index);
}

// Newest first; of two visits in the same second the one recorded later
// (further down the table) first.
static int GHist_CompareNewest(const void *a, const void *b)
{
    // qsort passes the addresses of array slots, and each slot is itself a pointer to an entry.
    const StrTabEntry *const *x = (const StrTabEntry *const *)a;
    const StrTabEntry *const *y = (const StrTabEntry *const *)b;
    if ((*x)->data != (*y)->data) return (*x)->data > (*y)->data ? -1 : 1;
    // The pointers lead into one entries array, so their address order is the table order.
    return *x > *y ? -1 : (*x < *y ? 1 : 0);
}

// Sorts by building a second table and swapping it in only once it is complete, so a failure
// returns -1 with the old table untouched. Times 100, 300, 200 fail the order check at the first
// pair and are rebuilt as 300, 200, 100.
int GHist_SortByTime(void)
{
    StrTab *table = GHist_Table();
    if (!table) return -1;
    int32_t count = table->count;
    int sorted = 1;
    for (int32_t i = 1; i < count && sorted; i++)
        if (table->entries[i - 1].data < table->entries[i].data) sorted = 0;
    // Tables of no or one entry also leave here, so at least two entries are left to sort below.
    if (sorted) return 0;

    const StrTabEntry **order =
        (const StrTabEntry **)Mem_Alloc((size_t)count * sizeof *order);
    StrTab *rebuilt = order ? StrTab_New() : nullptr;
    if (!rebuilt) {
        Mem_Free(order);
        return -1;
    }
    for (int32_t i = 0; i < count; i++) order[i] = &table->entries[i];
    qsort(order, (size_t)count, sizeof *order, GHist_CompareNewest);
    for (int32_t i = 0; i < count; i++) {
        const StrTabEntry *e = order[i];
        // A negative offset marks an entry without a value, which must stay null and not become a
        // pool address.
        const char *value = e->valueOffset < 0 ? nullptr : table->pool + e->valueOffset;
        if (StrTab_Add(rebuilt, table->pool + e->keyOffset, value, e->data) < 0) {
            Mem_Free(order);
            StrTab_Destroy(rebuilt);
            return -1;
        }
    }
    Mem_Free(order);
    // The old pool had to live until now, because every StrTab_Add above read its strings from it.
    StrTab_Destroy(table);
    g_History = rebuilt;
    return 0;
}

// A negative limit keeps everything and zero keeps nothing. Otherwise age counts in whole days and
// the limit itself still passes: with a limit of 9, an age of 863999 seconds is 9 days and stays,
// while 864000 is 10 and goes.
int GHist_PassesExpiry(uint32_t visitTime, int32_t expiryDays, uint32_t now)
{
    if (expiryDays < 0) return 1;
    if (expiryDays == 0) return 0;
    // A visit stamped later than now (a clock set back) is of age 0.
    uint32_t age = now > visitTime ? (now - visitTime) / 86400u : 0;
    return age <= (uint32_t)expiryDays;
}

// Appends title, heading and one link per unexpired entry, newest times first. On failure it
// returns -1, and out may already hold part of the text.
int GHist_Format(Buf *out, int32_t expiryDays, uint32_t now, const char *title,
                 const char *heading)
{
    if (!out) return -1;
    if (Hotlist_AppendLines(out, title) < 0 || Hotlist_AppendLines(out, heading) < 0) return -1;
    if (GHist_SortByTime() < 0) return -1;
    // Must come after the sort, which may have destroyed the earlier table.
    StrTab *table = GHist_Table();
    for (int i = 0; i < StrTab_Count(table); i++) {
        const char *key = nullptr;
        const char *value = nullptr;
        StrTabData data = 0;
        StrTab_GetAt(table, i, &key, &value, &data);
        // Expired entries are left out of the text but stay in the table.
        if (!GHist_PassesExpiry((uint32_t)data, expiryDays, now)) continue;
        char stamp[16];
        // Written in decimal because GHistRd_StartElement reads the time back in base 10. The
        // largest value, 4294967295, needs 11 bytes with its terminator.
        snprintf(stamp, sizeof stamp, "%lu", (unsigned long)(uint32_t)data);
        // No password goes into the file, nor into a title made of the URL.
        char *url = Url_WithoutPassword(key);
        if (!url) return -1;
        // The comparison is with key, not url, because a title defaulted by GHist_Replace equals
        // the full stored URL.
        const char *title = value && strcmp(value, key) != 0 ? value : url;
        int written = Hotlist_AppendLink(out, url, stamp, title, "</a><p>\r\n");
        Mem_Free(url);
        if (written < 0) return -1;
    }
    return 0;
}

// ---- Reader ----

static void GHistRd_Char(HTMLToGlobalHistory *r, int c)
{
    // Text before the first anchor and text beyond the limit is dropped. The title buffer needs
    // one byte more than HOTLIST_TEXT_MAX for the terminator.
    if (!r->collecting || r->titleLength >= HOTLIST_TEXT_MAX) return;
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    r->title[r->titleLength++] = (char)c;
    r->title[r->titleLength] = '\0';
}

static int32_t GHistRd_PutChar(StructuredStream *target, int c)
{
    GHistRd_Char((HTMLToGlobalHistory *)target, (unsigned char)c);
    return 1;
}

static void GHistRd_PutEntity(StructuredStream *target, int32_t entity)
{
    HTMLToGlobalHistory *r = (HTMLToGlobalHistory *)target;
    // The entity number indexes the DTD's text table, so values outside it are ignored.
    if (entity < 0 || entity >= r->dtd->entityCount) return;
    for (const char *t = r->dtd->entityTexts[entity]; *t; t++) GHistRd_Char(r, (unsigned char)*t);
}

static void GHistRd_StartElement(StructuredStream *target, int32_t element,
                                 const uint8_t *present, const char *const *values,
                                 const char *const *, const char *const *, int32_t)
{
    HTMLToGlobalHistory *r = (HTMLToGlobalHistory *)target;
    if (element != HTML_A) return;
    Hotlist_ReaderHref(r->url, present, values);
    // An anchor without a NAME, or with one that does not start with a number, keeps time 0.
    r->visitTime = 0;
    if (present && values && present[HTML_A_NAME] && values[HTML_A_NAME])
        r->visitTime = (uint32_t)strtoul(values[HTML_A_NAME], nullptr, 10);
    // This also discards text gathered after the previous anchor, since GHistRd_EndElement leaves
    // collecting set.
    r->titleLength = 0;
    r->title[0] = '\0';
    r->collecting = 1;
}

// Stores the finished anchor, with its address resolved against the file's own URL. Anchors
// without an address are skipped, and a URL that appears twice keeps the later title and time.
static void GHistRd_EndElement(StructuredStream *target, int32_t element)
{
    HTMLToGlobalHistory *r = (HTMLToGlobalHistory *)target;
    if (element != HTML_A) return;
    char *url = Str_Strip(r->url);
    if (!*url) return;
    char *resolved = Url_Parse(url, r->fileURL, URL_PART_ALL);
    if (resolved && *resolved) GHist_Replace(resolved, r->title, r->visitTime);
    Mem_Free(resolved);
}

static void GHistRd_Free(StructuredStream *target)
{
    Mem_Free(target);
}

// Entries stored before the abort remain in the history; only the reader goes away.
static void GHistRd_Abort(StructuredStream *target, int32_t)
{
    Mem_Free(target);
}

// The handlers are matched to the StructuredClass members by position, so their order here must
// follow that declaration.
static const StructuredClass kGHistReaderClass = {
    "HTMLToGlobalHistory", GHistRd_Free,         GHistRd_Abort,
    GHistRd_PutChar,       Hotlist_ReaderIgnoreText, Hotlist_ReaderIgnoreBytes,
    GHistRd_StartElement,  GHistRd_EndElement,   GHistRd_PutEntity,
    nullptr,               nullptr,              nullptr,
};

const StructuredClass *GHist_ReaderClass(void)
{
    return &kGHistReaderClass;
}

// The zeroed allocation starts the reader with collecting off and an empty title. GHistRd_Free or
// GHistRd_Abort releases it.
HTMLToGlobalHistory *GHist_NewReader(const char *fileURL)
{
    HTMLToGlobalHistory *r = (HTMLToGlobalHistory *)Mem_Calloc(1, sizeof *r);
    if (!r) return nullptr;
    r->cls = &kGHistReaderClass;
    r->dtd = &HTML_Dtd;
    Str_Copy(r->fileURL, fileURL, HOTLIST_URL_MAX);
    return r;
}

Stream *GHist_NewStream(LoadContext *window, Request *request)
{
    const char *fileURL = request && request->url ? request->url->currentURL : nullptr;
    return Hotlist_ParseInto(window, request, GHist_NewReader(fileURL));
}

// Image records and the process-wide image cache.
#include "media/image.h"

#include <string.h>

#include "core/list.h"
#include "core/mem.h"
#include "core/request.h"
#include "core/str.h"
#include "core/strtab.h"

// Keeps image records in a string table keyed by URL, so that documents showing the same picture
// share one record. Users and plain holders are counted in the record, and an add to a full cache
// may evict a record whose count is 0. A separate list ties the URL record of a running fetch to
// its image, which is how a stream finds where to store its result. Both containers are made at
// first use and dropped together by Image_FreeCache.
static StrTab *s_Cache;

// Without the bitmap code the display data is only memory.
static void Image_FreeMemory(ImageRecord *image)
{
    // The pointers are cleared because the record can live on without its display data.
    Mem_Free(image->rows);
    image->rows = nullptr;
    Mem_Free(image->header);
    image->header = nullptr;
}
static int32_t Image_DefaultLimit(void)
{
    return 50;
}
static ImageCacheHooks s_Hooks = {Image_FreeMemory, Image_DefaultLimit};

void Image_SetCacheHooks(const ImageCacheHooks *hooks)
{
    // Null hooks, or a null member, bring back the built-in default, so both pointers can be
    // called without a check.
    s_Hooks.freeDisplay = hooks && hooks->freeDisplay ? hooks->freeDisplay : Image_FreeMemory;
    s_Hooks.limit = hooks && hooks->limit ? hooks->limit : Image_DefaultLimit;
}

// The fetches under way: the URL record of each leads to its image, also
// after a redirection (the load keeps the URL record).
struct ImageFetchLink {
    UrlRecord *url;
    ImageRecord *image;
};
static List *s_Fetches;

int32_t Image_CacheLimit(void)
{
    return s_Hooks.limit();
}

int Image_InitCache(void)
{
    if (!s_Cache) s_Cache = StrTab_New();
    return s_Cache != nullptr;
}

int32_t Image_CacheCount(void)
{
    return s_Cache ? StrTab_Count(s_Cache) : 0;
}

ImageRecord *Image_CacheAt(int32_t index)
{
    StrTabData data = 0;
    if (!s_Cache || StrTab_GetAt(s_Cache, index, nullptr, nullptr, &data) != 0) return nullptr;
    return (ImageRecord *)data;
}

// Does not take the record out of the table: the caller deletes the entry first or destroys the
// whole table afterwards. Display data goes before the record, since the hook reads its pointers
// from there.
void Image_FreeRecord(ImageRecord *image)
{
    if (!image) return;
    if (image->users) {
        for (ListNode *n = image->users->next; n; n = n->next) Mem_Free(n->object);
        List_Free(image->users);
    }
    s_Hooks.freeDisplay(image);
    Mem_Free(image);
}

int Image_CacheAdd(ImageRecord *image)
{
    if (!Image_InitCache()) return -1;
    int32_t limit = s_Hooks.limit();
    // At most one record is evicted per add. If all 50 records of a 50-record cache are in use,
    // nothing is freed and the cache grows to 51.
    if (StrTab_Count(s_Cache) >= limit) {
        for (int32_t i = 0; i < StrTab_Count(s_Cache); i++) {
            ImageRecord *old = Image_CacheAt(i);
            // Rows a decoder is still writing into are never freed.
            if (old && old->refCount == 0 && !(old->flags & (IMAGE_FETCHING | IMAGE_PERMANENT))) {
                // The entry goes before the record it points to. The loop must stop here, as the
                // indexes have shifted.
                StrTab_DeleteAt(s_Cache, i);
                Image_FreeRecord(old);
                break;
            }
        }
    }
    return StrTab_Add(s_Cache, image->url, nullptr, (StrTabData)image);
}

ImageRecord *Image_FindOrCreate(const char *url, int32_t widthHint, int32_t heightHint,
                                FormattedDoc *doc, int32_t element)
{
    if (!url || !Image_InitCache()) return nullptr;
    char key[IMAGE_URL_MAX + 1];
    // The URL is cut before the lookup, so a long one finds the record that was stored under its
    // cut form.
    Str_Copy(key, url, IMAGE_URL_MAX);
    StrTabData data = 0;
    ImageRecord *image = nullptr;
    if (StrTab_Find(s_Cache, key, nullptr, &data) >= 0) image = (ImageRecord *)data;
    if (!image) {
        image = (ImageRecord *)Mem_Calloc(1, sizeof *image);
        if (!image) return nullptr;
        image->flags = IMAGE_NOT_LOADED;
        Str_Copy(image->url, key, IMAGE_URL_MAX);
        image->width = widthHint;
        image->height = heightHint;
        image->transparent = -1;
        // The new record still has a count of 0, but it is not in the table yet, so its own add
        // cannot evict it.
        if (Image_CacheAdd(image) < 0) {
            Mem_Free(image);
            return nullptr;
        }
    } else if (image->width == 0 && widthHint && heightHint && !(image->flags & IMAGE_FAILED)) {
        // A page's WIDTH and HEIGHT size a picture still to come; a record
        // that failed keeps no size, so every page shows its placeholder.
        image->width = widthHint;
        image->height = heightHint;
    }
    // If this fails the record stays cached with its count unchanged, so an unused one can still
    // be evicted.
    if (element >= 0 && Image_AddUser(image, doc, element) != 0) return nullptr;
    image->refCount++;
    return image;
}

// Leaves the reference count alone; Image_FindOrCreate raises it after this succeeds. Equal pairs
// are not merged, so each needs its own removal.
int Image_AddUser(ImageRecord *image, FormattedDoc *doc, int32_t element)
{
    if (!image) return -1;
    if (!image->users) image->users = List_New();
    ImageUser *pair = (ImageUser *)Mem_Alloc(sizeof *pair);
    if (!image->users || !pair) {
        Mem_Free(pair);
        return -1;
    }
    pair->doc = doc;
    pair->element = element;
    List_AddObject(image->users, pair);
    return 0;
}

int Image_RemoveUser(ImageRecord *image, FormattedDoc *doc, int32_t element)
{
    if (!image || !image->users) return -1;
    for (ListNode *n = image->users->next; n; n = n->next) {
        ImageUser *pair = (ImageUser *)n->object;
        if (pair && pair->doc == doc && pair->element == element) {
            // The walk ends with this removal, because the node it stands on is gone.
            List_RemoveObject(image->users, pair);
            Mem_Free(pair);
            image->refCount--;
            return 0;
        }
    }
    return -1;
}

void Image_Release(ImageRecord *image)
{
    // The count stops at 0, so a surplus release cannot make it negative, which would keep the
    // record from eviction.
    if (image && image->refCount > 0) image->refCount--;
}

uint32_t Image_GetFlags(const ImageRecord *image)
{
    return image ? image->flags : 0;
}

int Image_BindFetch(UrlRecord *url, ImageRecord *image)
{
    if (!s_Fetches) s_Fetches = List_New();
    ImageFetchLink *link = (ImageFetchLink *)Mem_Alloc(sizeof *link);
    if (!s_Fetches || !link) {
        Mem_Free(link);
        return 0;
    }
    link->url = url;
    link->image = image;
    List_AddObject(s_Fetches, link);
    return 1;
}

// Links are matched by the address of the URL record, so this has to run before that record is
// freed.
void Image_UnbindFetch(UrlRecord *url)
{
    if (!s_Fetches) return;
    for (ListNode *n = s_Fetches->next; n; n = n->next) {
        ImageFetchLink *link = (ImageFetchLink *)n->object;
        if (link && link->url == url) {
            List_RemoveObject(s_Fetches, link);
            Mem_Free(link);
            return;
        }
    }
}

ImageRecord *Image_ForRequest(const Request *request)
{
    if (!request || !request->url || !s_Fetches) return nullptr;
    for (ListNode *n = s_Fetches->next; n; n = n->next) {
        ImageFetchLink *link = (ImageFetchLink *)n->object;
        if (link && link->url == request->url) return link->image;
    }
    return nullptr;
}

int Image_IsFetchScheme(const char *url)
{
    static const char *const schemes[] = {"http:", "https:", "ftp:", "gopher:", "file:"};
    if (!url) return 0;
    for (const char *scheme : schemes)
        if (Str_NCaseCmp(url, scheme, strlen(scheme)) == 0) return 1;
    return 0;
}

void Image_FreeCache(void)
{
    if (s_Cache) {
        // Reference counts are ignored here, so no holder may use its record afterwards. Freeing
        // records leaves the table entries in place, which keeps the index walk valid.
        for (int32_t i = 0; i < StrTab_Count(s_Cache); i++) Image_FreeRecord(Image_CacheAt(i));
        StrTab_Destroy(s_Cache);
        s_Cache = nullptr;
    }
    if (s_Fetches) {
        for (ListNode *n = s_Fetches->next; n; n = n->next) Mem_Free(n->object);
        List_Free(s_Fetches);
        s_Fetches = nullptr;
    }
}

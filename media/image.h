// Image records, the image cache and inline-image loading.
#ifndef CORVEX_MEDIA_IMAGE_H
#define CORVEX_MEDIA_IMAGE_H

#include <stdint.h>

struct DocElement;
struct FormattedDoc;
struct ImageRecord;
struct Request;
struct Task;
struct UrlRecord;
struct LoadContext;
struct List;
struct HPALETTE__;
struct tagBITMAPINFO;

// ImageRecord.flags
enum : uint32_t {
    IMAGE_FAILED = 0x1,
    IMAGE_UNUSED_2 = 0x2,       // tested with 1 and 4 by the layout, never set
    IMAGE_NOT_LOADED = 0x4,
    IMAGE_PALETTE_INDICES = 0x8,
    IMAGE_ONE_BIT = 0x10,
    IMAGE_JPEG_ROWS = 0x20,
    IMAGE_FETCHING = 0x100,
    IMAGE_PARTIAL = 0x200,
    IMAGE_PERMANENT = 0x400,
    IMAGE_WANTS_LOAD = 0x204
};

enum { IMAGE_URL_MAX = 1024 };

// One cached image, shared by every document and window that shows its URL.
struct ImageRecord {
    int32_t refCount;
    int32_t width;            // 0 until known
    int32_t height;
    uint32_t flags;           // IMAGE_*
    char url[IMAGE_URL_MAX + 1];
    int32_t rowsReady;        // progressive display
    int32_t rowsPainted;
    int32_t pass;
    int32_t passPainted;
    int32_t firstPass;
    List *users;              // ImageUser pairs
    HPALETTE__ *palette;      // GIF images only
    tagBITMAPINFO *header;    // display header, or none
    uint8_t *rows;            // bottom-up, rows padded to 4 bytes
    int32_t transparent;      // -1 none
};

struct ImageUser {
    FormattedDoc *doc;
    int32_t element;
};

// The cached record of an image URL (cut to 1024 characters), made when new
// (not loaded, wanted, with the size hints); a record without a size takes
// the hints when both are non-zero. With an element index of 0 or more the
// (document, element) pair becomes one of its users. The reference count is
// raised by one. None when memory fails.
ImageRecord *Image_FindOrCreate(const char *url, int32_t widthHint, int32_t heightHint,
                                FormattedDoc *doc, int32_t element);

// Adds the pair at the front of the users -> 0, or -1 when memory fails.
int Image_AddUser(ImageRecord *image, FormattedDoc *doc, int32_t element);
// Removes the first equal pair and gives back its reference -> 0, or -1
// when the record has no such pair (the count is then left alone).
int Image_RemoveUser(ImageRecord *image, FormattedDoc *doc, int32_t element);
// Gives back a reference held without a user pair (a background image).
void Image_Release(ImageRecord *image);
// The flags word; 0 for none.
uint32_t Image_GetFlags(const ImageRecord *image);

// The one way an image stream stores its outcome, in the record of the
// request's fetch. A non-zero width: the record takes rows, size, palette,
// transparent index and flags (the fetch mark stays), its progressive words
// start at 0. Width 0: a failure, height carrying the flags to set (1 when
// 0); size, rows and palette are dropped. The record, or none when the
// request is not an image fetch.
ImageRecord *Image_SetResult(Request *request, uint8_t *rows, int32_t width, int32_t height,
                             HPALETTE__ *palette, int32_t transparent, uint32_t flags);
// The progressive update's repaint, asked of the user interface
// (imageChanged of core/frontend.h): each window showing the image
// reformats when the image's size changed its layout, and paints the
// element when it has the image's size; a user without a document ends the
// walk, or with passOverDocless set is passed over. The rows and pass ready
// then count as painted.
void Image_PaintShown(ImageRecord *image, int passOverDocless);
// The record an image request fetches, or none.
ImageRecord *Image_ForRequest(const Request *request);
// While a fetch runs its URL record leads to its image record.
int Image_BindFetch(UrlRecord *url, ImageRecord *image);
void Image_UnbindFetch(UrlRecord *url);
// Marks every image of the document not loaded (records being fetched or
// never reset are left alone) and frees their display data; with release
// set their client-side maps are released too. 1 when one was reset.
int Image_ResetDocImages(FormattedDoc *doc, int release);
// 1 for the URL schemes an inline image may be fetched with.
int Image_IsFetchScheme(const char *url);

// The process-wide cache. Its record memory is the pure code's; the
// Windows side hands in how display data is freed and the size limit.
struct ImageCacheHooks {
    void (*freeDisplay)(ImageRecord *image);
    int32_t (*limit)(void);
};
void Image_SetCacheHooks(const ImageCacheHooks *hooks);
int Image_InitCache(void);
// "Number" of "Image Caching": the limit of the image and map caches.
int32_t Image_CacheLimit(void);
// Evicts the oldest unreferenced record when the cache is full, then adds.
int Image_CacheAdd(ImageRecord *image);
int32_t Image_CacheCount(void);
ImageRecord *Image_CacheAt(int32_t index);
void Image_FreeRecord(ImageRecord *image);
void Image_FreeCache(void);

// The image-loading tasks and their parameter blocks.
struct ImageLoadJob {
    LoadContext *window;
    int32_t autoLoad; // 0: the background image only
    int32_t reload;
    int32_t element;  // cursor; the element of the one-image task
};

enum { IMAGE_FETCH_INLINE = 0, IMAGE_FETCH_ONE = 1, IMAGE_FETCH_BACKGROUND = 2 };

struct ImageFetch {
    ImageRecord *image;
    Request *request;
    LoadContext *window;
    int32_t waitKey;
    int32_t kind; // IMAGE_FETCH_*
    int32_t element;
    int32_t loaded; // Req_LoadTask's result word
    int32_t progress; // a progress frame was pushed
};

struct ImageParallelArgs {
    ImageFetch *fetch;
    LoadContext *window;
    uint32_t loadingTask; // its identifier
    int32_t waitKey;
};

int Image_CanFetchInParallel(LoadContext *window);
int32_t Image_LoadDocImagesTask(LoadContext *window, int32_t state, void **params);
int32_t Image_LoadOneImageTask(LoadContext *window, int32_t state, void **params);
int32_t Image_FetchTask(LoadContext *window, int32_t state, void **params);
int32_t Image_StartParallelFetch(LoadContext *window, int32_t state, void **params);
int32_t Image_ParallelFetchTask(LoadContext *window, int32_t state, void **params);
// The key a window's loading task waits on.
int32_t Image_WindowKey(const LoadContext *window);

#endif

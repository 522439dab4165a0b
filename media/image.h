// Image records, the image cache and inline-image loading.
#ifndef CORVEX_MEDIA_IMAGE_H
#define CORVEX_MEDIA_IMAGE_H

#include <stdint.h>

struct FormattedDoc;
struct ImageRecord;
struct WindowRecord;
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

// Removes the (document, element) pair from the record's users and lowers
// its reference count: 0, or -1 when the pair is not among them.
int Image_RemoveUser(ImageRecord *image, FormattedDoc *doc, int32_t element);
void Image_Release(ImageRecord *image); // a reference without a user pair
uint32_t Image_GetFlags(const ImageRecord *image);

// The parameter block of the image-loading steps.
struct ImageLoadJob {
    WindowRecord *window;
    int32_t autoLoad;
    int32_t reload;
    int32_t element;
};

// Loads the image of the job's element.
int32_t Image_LoadOneImageTask(WindowRecord *window, int32_t state, void **params);

// At exit: every image record and the image cache.
void Image_FreeCache(void);

#endif

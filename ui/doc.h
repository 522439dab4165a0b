// A window's cache of formatted documents and its session history.
#ifndef CORVEX_UI_DOC_H
#define CORVEX_UI_DOC_H

#include <stdint.h>

#include "document/doc.h"

struct Buf;
struct Request;
struct LoadContext;
struct WindowRecord;

// One entry of a window's session history.
struct SessHistItem {
    char *url;          // heap
    int32_t post;       // 1 for a POST
    char *postData;     // heap copy, or none
    int32_t postLength;
};

enum { DOC_CACHE_KEY_SIZE = 1024 + 64 };

// A new document for the request's page: cached (unless view source), made
// current and, with the history flag, added to both histories. None when
// the text pool or the element array cannot be had.
FormattedDoc *Doc_New(LoadContext *context, Request *request, Buf *source);
// Makes the document the window's current one and restores its scroll.
void Doc_Show(FormattedDoc *doc, LoadContext *context);
// Gives up the window's hold on the document; one that never completed is
// dropped from the cache and freed, record and all (or, while a builder
// still fills it, by the builder when it ends).
void Doc_Release(FormattedDoc *doc, LoadContext *context);
// Frees what the document holds and zeroes the record (not the record).
void Doc_Free(WindowRecord *window, FormattedDoc *doc);
// Frees the document and its record.
void Doc_Drop(LoadContext *context, FormattedDoc *doc);
// Adds the document under its key, first freeing the oldest unused one when
// the cache is full -> 0, or -1 when the key is already there.
int Doc_AddToWindowCache(WindowRecord *window, const char *url, int32_t post,
                         const char *postData, int32_t postLength, FormattedDoc *doc);
// "%s:%s:%d:0x%x" of URL, method, post characters before the first NUL
// and their XOR; key must hold DOC_CACHE_KEY_SIZE bytes (a longer URL is
// cut).
void Doc_CacheKey(char *key, const char *url, int32_t post, const char *postData);
// The cached document for the URL and post data, or none.
FormattedDoc *Doc_FindInCache(WindowRecord *window, const char *url, int32_t post,
                              const char *postData);
// Frees every cached document and the cache.
void Doc_FreeAll(WindowRecord *window);
// 1 when the element's link counts as visited within the horizon.
int Hist_IsRecentlyVisited(const FormattedDoc *doc, const DocElement *element);
// The same for a link text at the given time (seconds); for the tests.
int Hist_IsVisitedAt(const char *link, int32_t length, uint32_t now);

#endif

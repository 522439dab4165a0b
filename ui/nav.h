// Navigation: every document load of a window starts here. The URL is
// completed and normalised, the window's tasks are ended, and the page is
// either shown from the window's document cache or loaded by a load task
// through the protocol dispatch. Downloads, HEAD requests and source views
// are the other kinds of load.
#ifndef CORVEX_UI_NAV_H
#define CORVEX_UI_NAV_H

#include <stdint.h>

struct FormattedDoc;
struct UrlRecord;
struct LoadContext;
struct WindowRecord;

enum {
    NAV_URL_MAX = 1024,            // characters of a URL buffer
    NAV_URL_SIZE = NAV_URL_MAX + 1,
};

// Nav_StartLoad results.
enum {
    NAV_STARTED = 0,  // a load task was started, or nothing was to be done
    NAV_ANCHOR = 1,   // an anchor of the current document was shown
    NAV_CACHED = 2    // the page came from the document cache
};

// Loads the URL into the window; post data is heap and always taken over.
// -1 when nothing could be started, else the Nav_StartLoad result.
int32_t Nav_LoadURL(WindowRecord *window, const char *url, int history, int post, int reload,
                    int reloadImages, char *postData, int32_t postLength, const char *referer);
// The record is taken over; so is the post data.
int32_t Nav_StartLoad(WindowRecord *window, UrlRecord *url, int history, int post, int reload,
                      int reloadImages, char *postData, int32_t postLength,
                      const char *referer);
// In place; the buffer holds NAV_URL_SIZE bytes.
void Nav_GuessScheme(char *url);
void Nav_NormalizeURL(char *url);
// Element index of the named anchor, negative when none carries the name,
// 0 for a document without elements.
int32_t Nav_FindAnchor(FormattedDoc *doc, const char *name);
void Nav_ShowAnchor(WindowRecord *window, UrlRecord *url);
void Nav_ShowCachedDoc(WindowRecord *window, UrlRecord *url, int32_t cacheIndex,
                       int reloadImages, int history, int post, const char *postData,
                       int32_t postLength);

// Task steps.
int32_t Nav_LoadTask(LoadContext *context, int32_t state, void **params);
int32_t Nav_LoadImagesTask(LoadContext *context, int32_t state, void **params);
int32_t Nav_DownloadTask(LoadContext *context, int32_t state, void **params);
int32_t Nav_HeadTask(LoadContext *context, int32_t state, void **params);
int32_t Nav_ViewSourceTask(LoadContext *context, int32_t state, void **params);

// Saving a URL to a file: without a file name the file writer asks.
void Nav_DownloadToDisk(WindowRecord *window, const char *url, const char *referer);
void Nav_DownloadURL(WindowRecord *window, const char *url, const char *referer,
                     const char *fileName, int32_t mode);
void Nav_DownloadToFile(WindowRecord *window, const char *url, const char *referer,
                        const char *fileName, int32_t mode);
// The HEAD information of the URL (for a DDE client).
void Nav_HeadInfo(WindowRecord *window, const char *url);
// Opens the current page's source in a new browser window.
void Nav_ViewSource(WindowRecord *window);

// In the window with history and no post data; without a window, in a new
// one.
void Win_LoadURL(WindowRecord *window, const char *url, const char *referer);

#endif

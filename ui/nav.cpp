// Navigation and the load tasks of a window.
#include "resources/strings.h"
#include "ui/bhbar.h"
#include "ui/form_controls.h"
#include "ui/nav.h"

#include <ctype.h>
#include <string.h>

#include "core/atom.h"
#include "core/err.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/progress.h"
#include "core/proto.h"
#include "core/request.h"
#include "core/res.h"
#include "core/str.h"
#include "core/task.h"
#include "core/url.h"
#include "dde/dde.h"
#include "document/form.h"
#include "document/layout.h"
#include "media/image.h"
#include "media/sound.h"
#include "media/viewer.h"
#include "protocols/dcache.h"
#include "ui/doc.h"
#include "ui/frame.h"
#include "ui/hotlist.h"
#include "ui/sesshist.h"
#include "ui/urlbar.h"
#include "ui/view.h"
#include "ui/winlist.h"
#include "ui/winrec.h"

#include <time.h>

// Turns a URL into a shown page, a saved file, a HEAD answer for DDE or a source view, as
// resumable tasks. A page load runs from Nav_LoadURL, which completes the text, through
// Nav_StartLoad, which tries the window's document cache, to Nav_LoadTask. The task functions
// share one shape: TASK_START fills a request and pushes the transfer as a nested call, a later
// state reads the result that call stored in the argument block, and an abort state does the
// cleanup. The argument block owns the strings and the URL record meanwhile. They work on the
// window's loadingURL, loading flag, progress frames and pending DDE transaction, so each end path
// must reset these.
struct NavLoadArgs {
    UrlRecord *url;
    int32_t history;
    int32_t post;
    int32_t reload;
    int32_t reloadImages;
    char *postData;
    int32_t postLength;
    char *referer;
    // One of the window's two reusable requests, chosen by post. It is borrowed, so it is detached
    // at the end and not freed.
    Request *request;
    // The window's document when the load began. It is only compared with the current one
    // afterwards, to see whether the load produced a new page.
    FormattedDoc *previousDoc;
    int32_t result;
    int32_t redirects;  // followed before this load
    int32_t progress;   // our progress frame is pushed
};

// Unlike a page load, a download creates its own request and frees it with the rest of this block
// in Nav_FreeDownload.
struct NavDownloadArgs {
    char *url;
    char *referer;
    char *fileName;
    // Handed on unchanged as the request's saveToFile.
    int32_t mode;
    Request *request;
    UrlRecord *record;
    int32_t result;
    int32_t progress;
};

struct NavHeadArgs {
    char *url;
    Request *request;
    UrlRecord *record;
    int32_t result;
    int32_t progress;
};

struct NavSourceArgs {
    char *url;
    Request *request;
    UrlRecord *record;
    int32_t result;
    Buf *source;
};

static int32_t Nav_StartLoadCounted(WindowRecord *window, UrlRecord *url, int history, int post,
                                    int reload, int reloadImages, char *postData,
                                    int32_t postLength, const char *referer, int32_t redirects);

static uint32_t Nav_Now(void)
{
    return (uint32_t)time(nullptr);
}

// Local paths typed or dropped in: "C:\dir\x", "\dir\x", "\\server\share\x".
static int Nav_IsLocalPath(const char *text)
{
    // A slash must follow the colon, so "C:\x" matches and "C:x" does not. The tests run left to
    // right and stop at the terminator, so a text of one or two characters is not read past its
    // end.
    if (isalpha((unsigned char)text[0]) && text[1] == ':' && (text[2] == '\\' || text[2] == '/'))
        return 1;
    // One leading backslash is enough to test, since it covers both "\dir\x" and
    // "\\server\share\x".
    return text[0] == '\\';
}

// Decides in a fixed order: local path, text that already has a scheme, text the disk cache knows
// as it stands, and last a guessed scheme. The first match ends it, and empty text is left empty.
void Nav_GuessScheme(char *url)
{
    if (!url) return;
    char *text = Str_Strip(url);
    // The stripped text lies inside the same buffer, so the ranges can overlap and memcpy would
    // not do. The + 1 moves the terminator too.
    if (text != url) memmove(url, text, strlen(text) + 1);
    if (!url[0]) return;

    // The 16 spare bytes take the scheme put in front of a text of full length; the copy back cuts
    // the result to NAV_URL_MAX.
    char result[NAV_URL_SIZE + 16];
    if (Nav_IsLocalPath(url)) {
        char local[NAV_URL_SIZE];
        Str_Copy(local, url, NAV_URL_MAX);
        Url_FromLocalPath(local, sizeof local);
        // A UNC path keeps its host: "//server/share" follows "file:".
        Str_Copy(result, local[0] == '/' && local[1] == '/' ? "file:" : "file://", 16);
        if (local[0] != '/') Str_AppendLimit(result, "/", sizeof result);
        Str_AppendLimit(result, local, sizeof result);
        Str_Copy(url, result, NAV_URL_MAX);
        return;
    }

    const char *colon = strchr(url, ':');
    const char *dot = strchr(url, '.');
    if (colon && !(dot && dot < colon)) return;

    // The disk cache may know the text under a name of its own.
    char *file = nullptr;
    if (Cache_Lookup(url, nullptr, nullptr, nullptr)) return;
    char *mapped = Cache_LookupMapped(url, nullptr, nullptr, &file);
    // Just the existence of a mapping matters here, so both returned strings are freed unused and
    // the URL text stays as it was.
    Mem_Free(file);
    if (mapped) {
        Mem_Free(mapped);
        return;
    }

    const char *scheme = "http://";
    if (strstr(url, "ftp"))
        scheme = "ftp://";
    else if (strstr(url, "gopher"))
        scheme = "gopher://";
    Str_Copy(result, scheme, 16);
    Str_AppendLimit(result, url, sizeof result);
    Str_Copy(url, result, NAV_URL_MAX);
}

void Nav_NormalizeURL(char *url)
{
    if (!url) return;
    char *colon = strchr(url, ':');
    if (!colon) return;
    for (char *p = url; p < colon; p++) *p = (char)tolower((unsigned char)*p);
    if (strncmp(url, "http://", 7) == 0 && !strchr(url + 7, '/')) {
        size_t length = strlen(url);
        // Two bytes are written from index length on. With length at most 1023 the new terminator
        // lands at index 1024 at the latest, the last byte of a NAV_URL_SIZE buffer.
        if (length < NAV_URL_MAX) {
            url[length] = '/';
            url[length + 1] = 0;
        }
    }
}

int32_t Nav_FindAnchor(FormattedDoc *doc, const char *name)
{
    if (!doc || !name) return -1;
    if (doc->elements.count <= 0 || !doc->elements.data) return 0;
    int32_t length = (int32_t)strlen(name);
    int32_t steps = 0;
    // Elements are followed through their next links, not in array order, and a negative link ends
    // the walk. The step count stops it even if the links form a loop.
    for (int32_t i = 0; i >= 0 && i < doc->elements.count && steps <= doc->elements.count;
         i = doc->elements.data[i].next, steps++) {
        const DocElement *e = &doc->elements.data[i];
        if (!(e->flags & DOC_FLAG_NAMED) || e->nameOffset == DOC_NO_OFFSET) continue;
        // Comparing lengths first keeps a name from matching the mere beginning of a longer one:
        // "top" does not match "topics".
        if (e->nameLength != length) continue;
        if (TextPool_Compare(&doc->text, name, e->nameOffset, length) == 0) return i;
    }
    return -1;
}

static void Nav_ScrollToAnchor(WindowRecord *window, FormattedDoc *doc, UrlRecord *url)
{
    if (!doc) return;
    const char *anchor = url ? url->currentAnchor : nullptr;
    if (anchor && anchor[0]) {
        int32_t element = Nav_FindAnchor(doc, anchor);
        // An anchor the page does not carry leads to element 0 instead of leaving the view where
        // it was.
        View_ScrollTo(window, element < 0 ? 0 : element);
    } else {
        // Without an anchor the page returns to the position stored in the document itself.
        View_ScrollTo(window, doc->firstShown);
    }
}

void Nav_ShowAnchor(WindowRecord *window, UrlRecord *url)
{
    if (!window) return;
    // Links followed since the page was laid out count as visited now.
    if (window->currentDoc) Layout_MarkVisitedLinks(window->currentDoc);
    Nav_ScrollToAnchor(window, window->currentDoc, url);
    if (window->ddePendingTransaction)
        DDE_SendOpenResult(window->ddePendingTransaction, window->serial, 1);
}

// Makes a page from the cache the current one without any transfer. The URL record and the post
// data are only read here; the caller frees them afterwards.
void Nav_ShowCachedDoc(WindowRecord *window, UrlRecord *url, int32_t cacheIndex,
                       int reloadImages, int history, int post, const char *postData,
                       int32_t postLength)
{
    if (!window) return;
    const char *key = nullptr;
    StrTabData data = 0;
    // An index outside the table or an entry without a document leaves the window untouched.
    if (StrTab_GetAt(&window->docCache, cacheIndex, &key, nullptr, &data) < 0 || !data) return;
    FormattedDoc *doc = (FormattedDoc *)data;

    // Newest end of the cache: the least recently shown page goes first.
    char copy[DOC_CACHE_KEY_SIZE];
    // The key was handed out by the table entry that is deleted next, so it is copied before the
    // deletion.
    Str_Copy(copy, key, sizeof copy - 1);
    // Deleting and adding again moves the entry to the end. The document is not freed in between;
    // the same pointer goes back in.
    StrTab_DeleteAt(&window->docCache, cacheIndex);
    StrTab_Add(&window->docCache, copy, nullptr, (StrTabData)doc);

    // The window gives up its old page before it takes the new one, so that currentDoc is not
    // overwritten while still held.
    Doc_Release(window->currentDoc, window);
    Doc_Show(doc, window);
    Layout_MarkVisitedLinks(doc);
    if (!reloadImages && window->ddePendingTransaction)
        DDE_SendOpenResult(window->ddePendingTransaction, window->serial, 1);
    if (window->docWindow) {
        Win_UpdateTitle(window);
        Layout_ReformatWindow(window);
    }
    // Comes after the reformat, so the scroll position is worked out on the new layout.
    Nav_ScrollToAnchor(window, doc, url);
    // The session entry keeps the post data as well, while the global history gets just the URL,
    // the title and the time.
    if (history && url) {
        SessHist_Add(window, url->currentURL, post, postData, postLength);
        GHist_Add(url->currentURL, doc->title, Nav_Now());
    }
    BHBar_ShowSecurity(window);
}

// A load asked for from outside starts with no redirects behind it. Nav_LoadTask calls the counted
// form directly to carry its count on.
int32_t Nav_StartLoad(WindowRecord *window, UrlRecord *url, int history, int post, int reload,
                      int reloadImages, char *postData, int32_t postLength, const char *referer)
{
    return Nav_StartLoadCounted(window, url, history, post, reload, reloadImages, postData,
                                postLength, referer, 0);
}

// Takes over url and postData on every path: they are freed on bad arguments, after a cache hit
// and on a failed start, and otherwise pass to the task's arguments. Callers must not touch them
// after the call. The referer is copied and stays the caller's.
static int32_t Nav_StartLoadCounted(WindowRecord *window, UrlRecord *url, int history, int post,
                                    int reload, int reloadImages, char *postData,
                                    int32_t postLength, const char *referer, int32_t redirects)
{
    if (!window || !url) {
        Mem_Free(postData);
        UrlRec_Free(url);
        return NAV_STARTED;
    }
    Mem_Free(window->loadingURL);
    // The page is named after where it came from, not where it was asked.
    window->loadingURL = Str_Dup(url->currentURL);
    window->loadType = 0;

    char key[DOC_CACHE_KEY_SIZE];
    // The post flag and data go into the key along with the URL, so the lookup depends on what was
    // posted too.
    Doc_CacheKey(key, url->currentURL, post, postData);
    StrTabData data = 0;
    // A window whose cache table has no entries array yet counts as a miss.
    int index = window->docCache.entries ? StrTab_Find(&window->docCache, key, nullptr, &data)
                                         : -1;
    FormattedDoc *cached = index >= 0 ? (FormattedDoc *)data : nullptr;
    // A reload, or a page that was never completely loaded, must not be served from the cache. The
    // old copy is removed here so the new one can take its key.
    if (cached && (reload || !cached->complete)) {
        if (cached == window->currentDoc) {
            // Read before the release, because releasing an incomplete page frees it and the flag
            // with it.
            int complete = cached->complete;
            Doc_Release(cached, window);
            if (!complete) cached = nullptr; // already dropped and freed
        }
        if (cached) {
            // The release may have changed the table, so the index found earlier is not trusted
            // for the deletion.
            index = window->docCache.entries ? StrTab_Find(&window->docCache, key, nullptr, &data)
                                             : -1;
            if (index >= 0) StrTab_DeleteAt(&window->docCache, index);
            // Doc_Free clears out the contents; the record itself is a separate block, freed next.
            Doc_Free(window, cached);
            Mem_Free(cached);
        }
        cached = nullptr;
    }
    if (cached) {
        int32_t result;
        // The wanted page is already on screen, so moving to the anchor is enough. The document
        // must not be released and shown again.
        if (cached == window->currentDoc) {
            Nav_ShowAnchor(window, url);
            result = NAV_ANCHOR;
        } else {
            Nav_ShowCachedDoc(window, url, index, reloadImages, history, post, postData,
                              postLength);
            result = NAV_CACHED;
        }
        // Freed only now, since the cached path above hands the post data and the record's URL to
        // the session history.
        Mem_Free(postData);
        Mem_Free(window->loadingURL);
        window->loadingURL = nullptr;
        UrlRec_Free(url);
        return result;
    }

    // Zeroed memory matters: a null request and a zero progress flag tell the cleanup code that
    // nothing has been set up yet.
    NavLoadArgs *args = (NavLoadArgs *)Mem_Calloc(1, sizeof *args);
    if (!args) {
        Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
        Mem_Free(postData);
        UrlRec_Free(url);
        return NAV_STARTED;
    }
    args->url = url;
    args->history = history;
    args->post = post;
    args->reload = reload;
    args->reloadImages = reloadImages;
    args->postData = postData;
    args->postLength = postLength;
    // The task outlives this call, so it needs a copy of its own.
    args->referer = referer ? Str_Dup(referer) : nullptr;
    args->redirects = redirects;
    // Without a started task nobody else will free the block or what it holds, so the whole set is
    // released here.
    if (!Task_Start(Nav_LoadTask, args, window)) {
        Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
        Mem_Free(args->referer);
        Mem_Free(args);
        Mem_Free(postData);
        UrlRec_Free(url);
    }
    return NAV_STARTED;
}

int32_t Nav_LoadURL(WindowRecord *window, const char *url, int history, int post, int reload,
                    int reloadImages, char *postData, int32_t postLength, const char *referer)
{
    // The post data is taken over on this path too, so it is freed even though nothing is loaded.
    if (!url || !url[0]) {
        Err_Report(window, MSG_NO_URL, nullptr, nullptr);
        Mem_Free(postData);
        View_RefreshChrome(window);
        return -1;
    }
    URLBar_AddRecent(window, url);
    URLBar_Restore(window, 0);
    char text[NAV_URL_SIZE + 16];
    if (url[0] == '#') {
        if (!window || !window->currentDoc || !window->currentDoc->url) {
            Err_Report(window, MSG_NO_URL, nullptr, nullptr);
            Mem_Free(postData);
            return -1;
        }
        Str_Copy(text, window->currentDoc->url, NAV_URL_MAX);
        Str_AppendLimit(text, url, NAV_URL_SIZE);
    } else {
        Str_Copy(text, url, NAV_URL_MAX);
    }
    Nav_GuessScheme(text);
    Nav_NormalizeURL(text);
    // A sound or an image already open in its own window is shown, not
    // fetched again.
    if (!post && (Sound_ShowIfLoaded(text) || ImageViewer_Activate(text))) {
        // This returns before the window's tasks are ended, so a load already running there goes
        // on.
        Mem_Free(postData);
        return NAV_STARTED;
    }
    // A new load always stops the previous one first.
    if (window && Task_WindowHasTasks(window)) Task_KillWindowTasks(window);
    UrlRecord *record = UrlRec_New(text);
    if (!record) {
        Mem_Free(postData);
        return -1;
    }
    return Nav_StartLoad(window, record, history, post, reload, reloadImages, postData,
                         postLength, referer);
}

void Win_LoadURL(WindowRecord *window, const char *url, const char *referer)
{
    if (window)
        Nav_LoadURL(window, url, 1, 0, 0, 0, nullptr, 0, referer);
    else
        Win_NewWindow(url, referer, 0, 0, 0, nullptr, 0, nullptr);
}

// What the previous load left in the document template.
static void Nav_ClearTemplate(Request *request)
{
    // The window's docRequest is used again for each plain load, so leftovers would otherwise be
    // taken for facts about the new page.
    request->contentLength = 0;
    request->contentType = 0;
    request->encoding = 0;
    request->charset = 0;
    request->lastModified = 0;
    request->expires = 0;
    request->flags = 0;
    request->sink = nullptr;
    // localFile belongs to the request and is freed; saveFileName below is merely dropped, as its
    // string is owned elsewhere.
    Mem_Free(request->localFile);
    request->localFile = nullptr;
    request->saveFileName = nullptr;
    request->secure = 0;
    request->transport = nullptr;
}

// Queues fn as a nested call of the running task and returns 1, or 0 after cleaning up. The call
// writes its outcome through result, so that variable must live until the task is resumed; callers
// point it into their argument block.
static int Nav_PushLoad(TaskStateFn fn, Request *request, int32_t *result)
{
    LoadArgs *load = (LoadArgs *)Mem_Calloc(1, sizeof *load);
    if (!load) {
        Err_Report(nullptr, MSG_NO_MEMORY, nullptr, nullptr);
        return 0;
    }
    load->request = request;
    load->result = result;
    if (!Task_PushCall(fn, load)) { // reported there
        Mem_Free(load);
        return 0;
    }
    return 1;
}

static void Nav_PushProgress(WindowRecord *window, int id, const char *url)
{
    char text[NAV_URL_SIZE + 128];
    Str_Copy(text, Res_GetString(id), 127);
    // The message takes at most 127 characters, so the limit is at most 127 + 1024 + 1 = 1152,
    // within the 1153 bytes of text.
    Str_AppendLimit(text, url ? url : "", strlen(text) + NAV_URL_MAX + 1);
    Progress_Push(window, PROGRESS_LEVEL_BLOCK, text);
}

// Leaves the template with nothing that points into this load's blocks.
static void Nav_DetachRequest(NavLoadArgs *args)
{
    Request *request = args->request;
    if (!request) return;
    // Pointers are cleared only while they still equal this load's own. Anything else in the
    // reused request was put there by other code and stays.
    if (request->postData == args->postData) request->postData = nullptr;
    if (request->referer == args->referer) request->referer = nullptr;
    if (request->url == args->url) request->url = nullptr;
}

// Lets go of the post data as soon as the transfer is over, not after the images. The detach also
// clears the request's URL and referer, so code after this call must use args->url instead of
// request->url.
static void Nav_FreePost(NavLoadArgs *args)
{
    Nav_DetachRequest(args);
    Mem_Free(args->postData);
    args->postData = nullptr;
}

static void Nav_PopProgress(WindowRecord *window, int32_t *pushed)
{
    // The flag is cleared along with the pop, so a second call does nothing and frames pushed by
    // others stay on the stack.
    if (*pushed) Progress_Pop(window);
    *pushed = 0;
}

// How a load ended, for the DDE client that asked for it.
enum { NAV_END_CONTINUES = -1, NAV_END_FAILED = 0, NAV_END_OK = 1 };

// Common end of page loads and downloads. With NAV_END_CONTINUES the DDE client hears nothing yet,
// because the redirected load will answer it.
static void Nav_EndLoad(WindowRecord *window, int freeLoadingURL, int outcome)
{
    View_RefreshChrome(window);
    if (window && outcome != NAV_END_CONTINUES) DDE_SendURLEcho(window);
    // After a redirect the caller passes 0, since loadingURL then already belongs to the next
    // load. The echo above goes out while the URL is still set.
    if (freeLoadingURL && window) {
        Mem_Free(window->loadingURL);
        window->loadingURL = nullptr;
    }
    if (window && window->ddePendingTransaction && outcome != NAV_END_CONTINUES)
        DDE_SendOpenResult(window->ddePendingTransaction, window->serial, outcome);
}

// Detaches before freeing, so the window's request never holds a pointer to freed memory. The
// fields are nulled, but the argument block itself is not freed here.
static void Nav_FreeLoadArgs(NavLoadArgs *args)
{
    Nav_DetachRequest(args);
    Mem_Free(args->postData);
    args->postData = nullptr;
    Mem_Free(args->referer);
    args->referer = nullptr;
    UrlRec_Free(args->url);
    args->url = nullptr;
}

// Lays the page out and shows its controls once its images are in.
static void Nav_FinishPage(WindowRecord *window)
{
    // Only idle ones: a slot a load still uses is that load's to close.
    for (KeepAliveSlot *slot = &window->keepAlive; slot; slot = slot->next)
        if (slot->kind == KEEP_HTTP && !slot->inUse) KeepAlive_Close(slot);
    FormattedDoc *doc = window->currentDoc;
    if (!doc) return;
    // Images whose size differs from their place, or no layout during the load.
    if (Layout_DirtyFromImages(doc) || g_Prefs.reformatHandling == 0) Layout_ReformatWindow(window);
    // In this mode Nav_LoadTask leaves the controls hidden during the load, so they first appear
    // here, after the layout that places them.
    if (g_Prefs.reformatHandling == 0) Form_ShowControls(window, doc, 1);
}

// Pushes the loading of the current document's images; 1 when pushed.
static int Nav_PushImages(WindowRecord *window, int autoLoad, int reload)
{
    ImageLoadJob *job = (ImageLoadJob *)Mem_Calloc(1, sizeof *job);
    if (!job) {
        Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
        return 0;
    }
    job->window = window;
    job->autoLoad = autoLoad;
    job->reload = reload;
    // Once pushed, the job belongs to the image task; it is freed here only if the push fails.
    if (Task_PushCall(Image_LoadDocImagesTask, job)) return 1;
    Mem_Free(job);
    return 0;
}

// The return value names the state to resume in. TASK_START returns 1 with the transfer pushed,
// state 1 returns 2 with the images pushed, and the abort branch also takes unknown states. Each
// path returning TASK_DONE has released the strings, the URL record and the progress frame.
int32_t Nav_LoadTask(LoadContext *context, int32_t state, void **params)
{
    WindowRecord *window = Win_FromContext(context);
    NavLoadArgs *args = (NavLoadArgs *)*params;
    if (!args) return TASK_DONE;
    switch (state) {
    case TASK_START: {
        Nav_PushProgress(window, MSG_ACCESSING_URL, args->url->askedURL);
        // Recorded right after the push, so that every exit knows there is a frame to pop.
        args->progress = 1;
        window->loading = 1;
        Request *request = args->post ? window->postRequest : window->docRequest;
        args->request = request;
        // The abort branch copes with a null request, so nothing has to be undone here.
        if (!request) return TASK_ABORT;
        // For a post just these fields are set and the rest of the request stays as prepared. The
        // plain request is wiped first.
        if (args->post) {
            request->postData = args->postData;
            request->postLength = args->postLength;
            request->lastModified = 0;
            request->expires = 0;
            // A reload asked once must not stick to every later post.
            request->flags &= ~(uint32_t)REQ_FLAG_RELOAD;
        } else {
            // Has to come before the settings below, since it zeroes the flags among other fields.
            Nav_ClearTemplate(request);
            request->outputFormat = Atom_Intern("www/present");
        }
        request->url = args->url;
        request->referer = args->referer;
        args->previousDoc = window->currentDoc;
        if (args->history)
            request->flags |= REQ_FLAG_HISTORY;
        else
            request->flags &= ~(uint32_t)REQ_FLAG_HISTORY;
        if (args->reload) request->flags |= REQ_FLAG_RELOAD;
        // Preset to failure, so a transfer that ends without storing a result is not taken for a
        // success.
        args->result = LOAD_FAILED;
        return Nav_PushLoad(Req_LoadOnceTask, request, &args->result) ? 1 : TASK_ABORT;
    }
    case 1: {
        Request *request = args->request;
        Mem_Free(request->localFile);
        request->localFile = nullptr;
        // Detached before the string is freed, because the request lives on in the window.
        if (request->referer == args->referer) request->referer = nullptr;
        Mem_Free(args->referer);
        args->referer = nullptr;
        request->flags &= ~(uint32_t)REQ_FLAG_HISTORY;
        Progress_SetText(window, -1, "");
        // No message box appears while a DDE client waits for the outcome or when the request is
        // marked silent.
        int quiet = window->ddePendingTransaction != 0 || (request->flags & REQ_FLAG_SILENT);
        int32_t result = args->result;
        // The count starts at 0 and grows by one per hop, so exactly REQ_MAX_REDIRECTS hops are
        // followed and the next one fails.
        if (result == LOAD_REDIRECT && args->redirects >= REQ_MAX_REDIRECTS) {
            // A loop or a broken server: say so before the failure itself.
            if (!quiet) Err_Report(window, MSG_TOO_MANY_REDIRECTS, args->url->askedURL, nullptr);
            result = LOAD_FAILED;
        }
        // The new address is expected in currentURL; without one there is nowhere to go, so it
        // counts as a failure.
        if (result == LOAD_REDIRECT && !(args->url && args->url->currentURL))
            result = LOAD_FAILED;

        if (result == LOAD_REDIRECT) {
            Nav_FreePost(args);
            // The address asked for enters the global history under the "moved" title. This has to
            // happen while args still holds the record.
            GHist_Add(args->url->askedURL, Res_GetString(MSG_DOCUMENT_MOVED), Nav_Now());
            UrlRecord *url = args->url;
            // The record passes to the next load, which frees it. Keeping the pointer here would
            // risk a second free.
            args->url = nullptr;
            if (request->url == url) request->url = nullptr;
            // The flag and the progress frame are given back before the next load starts, because
            // that load sets up its own.
            window->loading = 0;
            Nav_PopProgress(window, &args->progress);
            // A redirected post becomes a plain load.
            Nav_StartLoadCounted(window, url, args->history, 0, args->reload,
                                 args->reloadImages, nullptr, 0, nullptr, args->redirects + 1);
            Nav_EndLoad(window, 0, NAV_END_CONTINUES);
            return TASK_DONE;
        }
        if (result != LOAD_OK) {
            Nav_FreePost(args);
            // Must precede Nav_FreeLoadArgs, which frees the record holding askedURL.
            if (!quiet) Err_Report(window, MSG_LOAD_FAILED, args->url->askedURL, nullptr);
            window->loading = 0;
            if (window->docWindow) InvalidateRect(window->docWindow, nullptr, TRUE);
            Nav_PopProgress(window, &args->progress);
            Nav_FreeLoadArgs(args);
            Nav_EndLoad(window, 1, NAV_END_FAILED);
            return TASK_DONE;
        }
        FormattedDoc *doc = window->currentDoc;
        // A new document pointer is the sign that the transfer delivered a page to this window.
        int fresh = doc && doc != args->previousDoc;
        // The page is secure when its own load was, whatever its parts came over.
        if (fresh) {
            doc->secure = request->secure == 1;
            BHBar_ShowSecurity(window);
        }
        if (fresh && args->reloadImages) Image_ResetDocImages(doc, 0);
        if (fresh && g_Prefs.reformatHandling != 0) Form_ShowControls(window, doc, 1);
        Nav_FreePost(args);
        window->loading = 0;
        if (!fresh) {
            // The data went to a file, a helper program or a viewer.
            Nav_PopProgress(window, &args->progress);
            Nav_FreeLoadArgs(args);
            Nav_EndLoad(window, 1, NAV_END_OK);
            return TASK_DONE;
        }
        if (window->docWindow) {
            Win_UpdateTitle(window);
            if (g_Prefs.reformatHandling != 0) Layout_ReformatWindow(window);
            // When the images are pushed, the arguments and the progress frame stay alive until
            // state 2. If the push fails, the page is finished at once without them.
            if (Nav_PushImages(window, g_Prefs.displayInlineImages, args->reloadImages)) return 2;
        }
        Nav_FinishPage(window);
        Nav_PopProgress(window, &args->progress);
        Nav_FreeLoadArgs(args);
        Nav_EndLoad(window, 1, NAV_END_OK);
        return TASK_DONE;
    }
    case 2:
        // After the images.
        Nav_FinishPage(window);
        Nav_PopProgress(window, &args->progress);
        Nav_FreeLoadArgs(args);
        Nav_EndLoad(window, 1, NAV_END_OK);
        return TASK_DONE;
    case TASK_ABORT:
    default: {
        // Whatever arrived before the abort stays usable: it is laid out if images changed the
        // sizes, and its controls are shown.
        if (window->currentDoc && Layout_DirtyFromImages(window->currentDoc))
            Layout_ReformatWindow(window);
        if (window->currentDoc) Form_ShowControls(window, window->currentDoc, 1);
        window->loading = 0;
        Nav_PopProgress(window, &args->progress);
        if (args->request && args->request->referer == args->referer)
            args->request->referer = nullptr;
        Nav_FreeLoadArgs(args);
        Nav_EndLoad(window, 1, NAV_END_FAILED);
        return TASK_DONE;
    }
    }
}

// Loads the images of the page already on screen, without fetching the page. Any state other than
// TASK_START is treated as the end.
int32_t Nav_LoadImagesTask(LoadContext *context, int32_t state, void **params)
{
    WindowRecord *window = Win_FromContext(context);
    ImageLoadJob *job = (ImageLoadJob *)*params;
    if (state == TASK_START) {
        // Without a job the inline image preference decides, and nothing is fetched afresh. The
        // job is just read here; Nav_PushImages builds a new one for the nested call.
        int autoLoad = job ? job->autoLoad : g_Prefs.displayInlineImages;
        int reload = job ? job->reload : 0;
        if (Nav_PushImages(window, autoLoad, reload)) return 1;
        return TASK_ABORT;
    }
    if (window->currentDoc && Layout_DirtyFromImages(window->currentDoc))
        Layout_ReformatWindow(window);
    View_RefreshChrome(window);
    if (window->ddePendingTransaction)
        DDE_SendOpenResult(window->ddePendingTransaction, window->serial, 1);
    DDE_SendURLEcho(window);
    return TASK_DONE;
}

// Starts a download as its own task. It neither ends the window's running tasks nor guesses a
// scheme, so the URL should arrive complete.
void Nav_DownloadURL(WindowRecord *window, const char *url, const char *referer,
                     const char *fileName, int32_t mode)
{
    if (!url || !url[0]) {
        Err_Report(window, MSG_NO_URL, nullptr, nullptr);
        View_RefreshChrome(window);
        return;
    }
    char text[NAV_URL_SIZE];
    Str_Copy(text, url, NAV_URL_MAX);
    Nav_NormalizeURL(text);
    NavDownloadArgs *args = (NavDownloadArgs *)Mem_Calloc(1, sizeof *args);
    if (args) {
        args->url = Str_Dup(text);
        args->referer = referer ? Str_Dup(referer) : nullptr;
        args->fileName = fileName ? Str_Dup(fileName) : nullptr;
        args->mode = mode;
    }
    // One test covers a failed allocation, a failed URL copy and a failed start. The block was
    // zeroed, so freeing fields that were never set is harmless.
    if (!args || !args->url || !Task_Start(Nav_DownloadTask, args, window)) {
        Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
        if (args) {
            Mem_Free(args->url);
            Mem_Free(args->referer);
            Mem_Free(args->fileName);
            Mem_Free(args);
        }
    }
}

void Nav_DownloadToDisk(WindowRecord *window, const char *url, const char *referer)
{
    Nav_DownloadURL(window, url, referer, nullptr, 0);
}

void Nav_DownloadToFile(WindowRecord *window, const char *url, const char *referer,
                        const char *fileName, int32_t mode)
{
    Nav_DownloadURL(window, url, referer, fileName, mode);
}

// The request was only given pointers to the record, the referer and the file name; the argument
// block owns them, and each is released here.
static void Nav_FreeDownload(NavDownloadArgs *args)
{
    UrlRec_Free(args->record);
    args->record = nullptr;
    Req_Free(args->request);
    args->request = nullptr;
    Mem_Free(args->url);
    args->url = nullptr;
    Mem_Free(args->referer);
    args->referer = nullptr;
    Mem_Free(args->fileName);
    args->fileName = nullptr;
}

int32_t Nav_DownloadTask(LoadContext *context, int32_t state, void **params)
{
    WindowRecord *window = Win_FromContext(context);
    NavDownloadArgs *args = (NavDownloadArgs *)*params;
    if (!args) return TASK_DONE;
    if (state == TASK_START) {
        args->record = UrlRec_New(args->url);
        // The request is created only once the record exists, so the single null test below
        // catches both failures.
        if (args->record) args->request = Req_NewForFormat(Atom_Intern("www/unknown"));
        if (!args->request) {
            Nav_FreeDownload(args);
            Nav_EndLoad(window, 1, NAV_END_FAILED);
            return TASK_DONE;
        }
        Request *request = args->request;
        request->url = args->record;
        request->referer = args->referer;
        request->flags |= REQ_FLAG_RAW;
        request->saveToFile = args->mode;
        request->saveFileName = args->fileName;
        if (window) {
            // The download takes over the window's loadingURL; Nav_EndLoad frees it again on both
            // the success and the failure path.
            Mem_Free(window->loadingURL);
            window->loadingURL = Str_Dup(args->url);
        }
        Nav_PushProgress(window, MSG_DOWNLOADING, args->url);
        args->progress = 1;
        // The result is still 0 from the zeroed allocation, and 0 is what the final step reads as
        // failure.
        return Nav_PushLoad(Req_LoadTask, request, &args->result) ? 1 : TASK_ABORT;
    }
    Nav_PopProgress(window, &args->progress);
    // Reported only when the transfer ran to its end and failed. After an abort the state is not
    // 1, so no message appears.
    if (state == 1 && args->result == 0)
        Err_Report(window, MSG_LOAD_FAILED, args->url, nullptr);
    Nav_FreeDownload(args);
    Nav_EndLoad(window, 1, state == 1 && args->result != 0 ? NAV_END_OK : NAV_END_FAILED);
    return TASK_DONE;
}

// Starts a HEAD request whose outcome goes to a waiting DDE client. As with downloads, the URL is
// normalised but gets no scheme.
void Nav_HeadInfo(WindowRecord *window, const char *url)
{
    if (!url || !url[0]) {
        Err_Report(window, MSG_NO_URL, nullptr, nullptr);
        return;
    }
    char text[NAV_URL_SIZE];
    Str_Copy(text, url, NAV_URL_MAX);
    Nav_NormalizeURL(text);
    NavHeadArgs *args = (NavHeadArgs *)Mem_Calloc(1, sizeof *args);
    if (args) args->url = Str_Dup(text);
    if (!args || !args->url || !Task_Start(Nav_HeadTask, args, window)) {
        Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
        if (args) Mem_Free(args->url);
        Mem_Free(args);
    }
}

// The head and view-source loads own the same three things.
static void Nav_FreeLoadParts(UrlRecord **record, Request **request, char **url)
{
    // Takes the addresses of the fields so that it can null them, which makes a second call
    // harmless.
    UrlRec_Free(*record);
    *record = nullptr;
    Req_Free(*request);
    *request = nullptr;
    Mem_Free(*url);
    *url = nullptr;
}

static void Nav_FreeHead(NavHeadArgs *args)
{
    Nav_FreeLoadParts(&args->record, &args->request, &args->url);
}

int32_t Nav_HeadTask(LoadContext *context, int32_t state, void **params)
{
    WindowRecord *window = Win_FromContext(context);
    NavHeadArgs *args = (NavHeadArgs *)*params;
    if (!args) return TASK_DONE;
    if (state == TASK_START) {
        args->record = UrlRec_New(args->url);
        if (args->record) args->request = Req_NewForFormat(Atom_Intern("www/unknown"));
        if (!args->request) {
            Nav_FreeHead(args);
            View_RefreshChrome(window);
            // The client is waiting for an answer, so an early failure has to send one too, with
            // no header text.
            if (window && window->ddePendingTransaction)
                DDE_SendHeadResult(window->ddePendingTransaction, window->serial, 0, nullptr);
            return TASK_DONE;
        }
        args->request->url = args->record;
        args->request->flags |= REQ_FLAG_RAW;
        args->request->method = REQ_METHOD_HEAD;
        Nav_PushProgress(window, MSG_RETRIEVING_HEAD, args->url);
        args->progress = 1;
        return Nav_PushLoad(Req_LoadTask, args->request, &args->result) ? 1 : TASK_ABORT;
    }
    Nav_PopProgress(window, &args->progress);
    if (state == 1 && args->result == 0)
        Err_Report(window, MSG_LOAD_FAILED, args->url, nullptr);
    char *header = args->request ? args->request->headerText : nullptr;
    // Takes the header text out of the request, so that freeing the request does not free it as
    // well. It is released below once the answer is sent.
    if (args->request) args->request->headerText = nullptr;
    if (window && window->ddePendingTransaction)
        DDE_SendHeadResult(window->ddePendingTransaction, window->serial,
                           state == 1 && args->result != 0, header);
    Mem_Free(header);
    Nav_FreeHead(args);
    View_RefreshChrome(window);
    return TASK_DONE;
}

// Opens a second window and runs the load there, so the page in the first one stays in place.
// Start errors are reported on the original window.
void Nav_ViewSource(WindowRecord *window)
{
    if (!window || !window->currentDoc) return;
    FormattedDoc *doc = window->currentDoc;
    WindowRecord *viewer = Win_New(WIN_KIND_BROWSER);
    if (!viewer) return; // reported by Win_New
    if (!Win_CreateFrameAndDoc(viewer)) {
        // The new window is closed again if its frame or document window could not be created.
        Plan_close(viewer);
        return;
    }
    char text[NAV_URL_SIZE];
    Str_Copy(text, doc->url, NAV_URL_MAX);
    Nav_NormalizeURL(text);
    NavSourceArgs *args = (NavSourceArgs *)Mem_Calloc(1, sizeof *args);
    if (args) {
        args->url = Str_Dup(text);
        args->source = doc->source;
    }
    if (!args || !args->url || !Task_Start(Nav_ViewSourceTask, args, viewer)) {
        Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
        if (args) Mem_Free(args->url);
        Mem_Free(args);
    }
}

static void Nav_FreeSource(NavSourceArgs *args)
{
    Nav_FreeLoadParts(&args->record, &args->request, &args->url);
}

int32_t Nav_ViewSourceTask(LoadContext *context, int32_t state, void **params)
{
    WindowRecord *window = Win_FromContext(context);
    NavSourceArgs *args = (NavSourceArgs *)*params;
    if (!args) return TASK_DONE;
    if (state == TASK_START) {
        args->record = UrlRec_New(args->url);
        if (args->record) args->request = Req_NewForFormat(Atom_Intern("www/present"));
        if (!args->request) {
            Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
            Nav_FreeSource(args);
            View_RefreshChrome(window);
            return TASK_DONE;
        }
        args->request->url = args->record;
        // Hands the text of the page on screen to the request along with the view-source flag.
        args->request->source = args->source;
        args->request->flags |= REQ_FLAG_VIEW_SOURCE;
        return Nav_PushLoad(Req_LoadTask, args->request, &args->result) ? 1 : TASK_ABORT;
    }
    // Needs args->url, so it comes before the cleanup. An aborted load shows no message.
    if (state == 1 && args->result == 0)
        Err_Report(window, MSG_LOAD_FAILED, args->url, nullptr);
    Nav_FreeSource(args);
    View_RefreshChrome(window);
    return TASK_DONE;
}

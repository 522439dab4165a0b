// The window's image-loading tasks: the background image first, then every
// image element that still wants loading, inside the loading task or each
// in a task of its own up to the connection limit.
#include <stdio.h>
#include <string.h>

#include "core/atom.h"
#include "core/err.h"
#include "core/frontend.h"
#include "core/list.h"
#include "core/loadctx.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/progress.h"
#include "core/proto.h"
#include "core/request.h"
#include "core/res.h"
#include "core/str.h"
#include "core/task.h"
#include "core/url.h"
#include "document/doc.h"
#include "document/element.h"
#include "document/layout.h"
#include "media/dib.h"
#include "media/image.h"
#include "media/map.h"
#include "media/mediahost.h"
#include "resources/strings.h"

namespace {

// Runs image loading as resumable tasks: a step returns the state to continue with, after a pushed
// call has ended or a block is lifted. The document task fetches the background, redraws, then
// walks the elements and fetches wanted images in its own frame or in parallel tasks, and finally
// waits until the window's fetch count is 0. Image_FetchTask does the work for both paths and for
// the one-image task. A fetch block belongs to its creator until a push succeeds, then to the
// pushed frame. The fetching mark on the record keeps two tasks from loading one image at once.
enum { LOAD_BACKGROUND = 3, LOAD_REDRAW = 4, LOAD_NEXT = 1, LOAD_WAIT = 5 };

// Either bit of 0x204 is enough: not loaded (0x4) or partial (0x200). A record with just the
// failed bit (0x1) is not tried again.
inline int WantsLoading(const ImageRecord *image)
{
    return image && (image->flags & IMAGE_WANTS_LOAD);
}

int32_t MaxConnections(void)
{
    // A setting of 0 or less counts as 5.
    return g_Prefs.maxConnections > 0 ? g_Prefs.maxConnections : 5;
}

void PushProgress(LoadContext *window, const char *text)
{
    Progress_Push(window, 2, text);
}

int HasView(LoadContext *window)
{
    return window && g_MediaHost.hasView && g_MediaHost.hasView(window);
}

void Invalidate(LoadContext *window, const RECT *rect)
{
    if (g_MediaHost.invalidate) g_MediaHost.invalidate(window, rect);
}

// The element's rectangle inside its border, in window coordinates.
RECT Inner(LoadContext *window, const DocElement *e)
{
    int32_t x = 0, y = 0;
    if (g_MediaHost.scrollPos) g_MediaHost.scrollPos(window, &x, &y);
    // With left 10, right 114, border 2 and a horizontal scroll of 5 this gives 7 to 107, so the
    // inner width of 100 does not depend on scrolling.
    RECT r = {e->rect.left + e->border - x, e->rect.top + e->border - y,
              e->rect.right - e->border - x, e->rect.bottom - e->border - y};
    return r;
}

// Every window that shows a document using the image draws the element
// again (the placeholder after a failure).
void InvalidateUsers(ImageRecord *image)
{
    if (g_Frontend.imageChanged) g_Frontend.imageChanged(image, FrontendTable::IMAGE_REDRAW);
}

void SetMissing(LoadContext *window)
{
    if (window && window->currentDoc)
        window->currentDoc->missingImages = Doc_HasMissingImages(window->currentDoc);
}

// Gives null after reporting the error, with nothing left to free. The image is merely pointed to;
// no reference is taken for the fetch.
ImageFetch *NewFetch(LoadContext *window, ImageRecord *image, int32_t kind, int32_t element,
                     int reload)
{
    ImageFetch *fetch = (ImageFetch *)Mem_Calloc(1, sizeof *fetch);
    Request *request = fetch ? Req_NewForFormat(Atom_Intern("www/inline_image")) : nullptr;
    if (!request) {
        Mem_Free(fetch);
        Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
        return nullptr;
    }
    if (reload) request->flags |= REQ_FLAG_RELOAD;
    fetch->image = image;
    fetch->request = request;
    fetch->window = window;
    fetch->kind = kind;
    fetch->element = element;
    return fetch;
}

// Can be called again, since the request pointer is cleared at the end. The link is removed while
// the URL record still exists, and both URL pointers are cleared before Req_Free because one
// record is already freed and the referer belongs to the document.
void FreeRequest(ImageFetch *fetch)
{
    if (!fetch->request) return;
    UrlRecord *url = fetch->request->url;
    if (url) {
        Image_UnbindFetch(url);
        UrlRec_Free(url);
    }
    fetch->request->url = nullptr;
    fetch->request->referer = nullptr;
    Req_Free(fetch->request);
    fetch->request = nullptr;
}

// Repaints or reformats after a fetch (state 2 of the fetch).
void BringViewUpToDate(LoadContext *window, ImageFetch *fetch)
{
    FormattedDoc *doc = window ? window->currentDoc : nullptr;
    if (!doc || !HasView(window)) return;
    ImageRecord *image = fetch->image;
    // An inline fetch with reformatHandling below 2 repaints without asking the layout. In the
    // other cases the window is reformatted if the layout reports that images made it dirty.
    bool repaint = (fetch->kind == IMAGE_FETCH_INLINE && g_Prefs.reformatHandling < 2) ||
                   !Layout_DirtyFromImages(doc);
    if (!repaint) {
        Layout_ReformatWindow(window);
        return;
    }
    if (g_Prefs.progressiveImages) return; // the rows were painted as they came
    int32_t guard = 0;
    for (int32_t i = fetch->element; i >= 0 && i < doc->elements.count;
         i = doc->elements.data[i].next) {
        // The chain is followed by index, so a loop in it would never end by itself; with 3
        // elements the fourth step breaks out.
        if (++guard > doc->elements.count) break;
        DocElement *e = &doc->elements.data[i];
        if ((e->type != DOC_EL_IMAGE && e->type != DOC_EL_IMAGE_INPUT) || e->detail2.image != image)
            continue;
        RECT r = Inner(window, e);
        // Just the boxes that already have the image's size are painted. A 100 by 50 image is
        // painted in a 100 by 50 box but not in a 30 by 30 placeholder.
        if (r.right - r.left == image->width && r.bottom - r.top == image->height)
            Invalidate(window, &r);
    }
}

} // namespace

// A window at 0x12345680 gives 0x234568 after the shift and mask, and 0x49234569 with the fixed
// bits added. Waiter and waker both compute the key here, so they agree without storing it in the
// window.
int32_t Image_WindowKey(const LoadContext *window)
{
    // Non-zero and distinct per window for the window's lifetime.
    return (int32_t)(0x49000000u | ((uint32_t)(uintptr_t)window >> 4 & 0x00FFFFFFu)) | 1;
}

int Image_CanFetchInParallel(LoadContext *window)
{
    int32_t busy = 0;
    for (KeepAliveSlot *slot = &window->keepAlive; slot; slot = slot->next) {
        // One slot that is idle or not HTTP settles the answer. With all slots busy their number
        // decides: 2 against a limit of 5 allows another fetch, 5 does not.
        if (slot->kind != KEEP_HTTP || !slot->inUse) return 1;
        busy++;
    }
    return busy < MaxConnections();
}

int32_t Image_FetchTask(LoadContext *window, int32_t state, void **params)
{
    ImageFetch *fetch = (ImageFetch *)*params;
    if (!fetch) return TASK_DONE;
    ImageRecord *image = fetch->image;
    switch (state) {
    case TASK_START: {
        // The record may have been loaded, or taken up by another task, since this fetch was
        // queued. Ending here also means that a reload does nothing for an image that was not
        // first marked not loaded.
        if (!image || !WantsLoading(image) || (image->flags & IMAGE_FETCHING)) {
            FreeRequest(fetch);
            return TASK_DONE;
        }
        // Only the fetching schemes: an image URL must never start a
        // telnet session, a mail window or another program.
        UrlRecord *url = Image_IsFetchScheme(image->url) ? UrlRec_New(image->url) : nullptr;
        // A refused scheme, a missing URL record and a failed link all end the same way: the image
        // is marked failed and its users draw the placeholder.
        if (!url || !Image_BindFetch(url, image)) {
            if (url) UrlRec_Free(url);
            image->flags = IMAGE_FAILED;
            InvalidateUsers(image);
            FreeRequest(fetch);
            return TASK_DONE;
        }
        // Set once the link exists. Until it is cleared, the cache will not evict the record and
        // Image_ResetDocImages leaves its rows alone.
        image->flags |= IMAGE_FETCHING;
        // The request now holds the URL record, and FreeRequest unlinks and frees it.
        fetch->request->url = url;
        char text[IMAGE_URL_MAX + 128];
        snprintf(text, sizeof text, Res_GetString(MSG_FETCHING_IMAGE), image->url);
        PushProgress(window, text);
        // Remembers that a progress frame is open, so that the normal path and the abort path pop
        // it once between them.
        fetch->progress = 1;
        FormattedDoc *doc = window ? window->currentDoc : nullptr;
        fetch->request->referer = doc ? doc->url : nullptr;
        LoadArgs *args = (LoadArgs *)Mem_Calloc(1, sizeof *args);
        if (!args) {
            Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
            // The abort case masks 0x100 off again, which leaves 0x1, the failed mark.
            image->flags = IMAGE_FAILED | IMAGE_FETCHING;
            return TASK_ABORT;
        }
        args->request = fetch->request;
        // The result is written into the fetch block, which stays in place because this frame
        // waits beneath the load.
        args->result = &fetch->loaded;
        if (!Task_PushCall(Req_LoadTask, args)) {
            Mem_Free(args);
            image->flags = IMAGE_FAILED | IMAGE_FETCHING;
            return TASK_ABORT;
        }
        return 1;
    }
    case 1: {
        if (fetch->progress) Progress_Pop(window);
        fetch->progress = 0;
        if (fetch->request) fetch->request->referer = nullptr;
        uint32_t flags = image->flags & ~(uint32_t)IMAGE_FETCHING;
        if (!fetch->loaded || image->width <= 0 || image->height <= 0) {
            // Nothing was recorded about the outcome, so failure is noted here: 0x104 becomes
            // 0x101. Other flags, such as partial, already tell what happened and are kept.
            if (flags == 0 || flags == IMAGE_NOT_LOADED)
                image->flags = IMAGE_FAILED | (image->flags & IMAGE_FETCHING);
            InvalidateUsers(image);
        } else {
            DIB_PrepareImage(window, image);
        }
        // The request and its link go before any painting; what follows needs just the record.
        FreeRequest(fetch);
        // A background has no element to repaint. The loading task redraws the window when it
        // resumes in LOAD_REDRAW.
        if (fetch->kind == IMAGE_FETCH_BACKGROUND) {
            image->flags &= ~(uint32_t)IMAGE_FETCHING;
            return TASK_DONE;
        }
        return 2;
    }
    case 2: {
        // A record still marked not loaded has no picture to show, so neither the view nor a map
        // is dealt with.
        if (image->flags & IMAGE_NOT_LOADED) {
            image->flags &= ~(uint32_t)IMAGE_FETCHING;
            return TASK_DONE;
        }
        BringViewUpToDate(window, fetch);
        // Cleared after the view is updated, so that an image reset during a reformat skips this
        // record.
        image->flags &= ~(uint32_t)IMAGE_FETCHING;
        // A map the page did not define is fetched from its file next, in
        // this task.
        FormattedDoc *doc = window ? window->currentDoc : nullptr;
        // The index is looked up in the window's document as it is now, and may find nothing.
        DocElement *e = doc ? DocElements_At(&doc->elements, fetch->element) : nullptr;
        if (e && (e->flags & DOC_FLAG_USEMAP) && e->detail3.map &&
            e->detail3.map->state == MAP_STATE_NOT_LOADED) {
            MapFetch *mf = (MapFetch *)Mem_Calloc(1, sizeof *mf);
            if (mf) {
                mf->map = e->detail3.map;
                // A failed push frees the block and leaves the map not loaded; the image itself is
                // still done.
                if (!Task_PushCall(Map_FetchTask, mf)) Mem_Free(mf);
            }
        }
        return TASK_DONE;
    }
    case TASK_ABORT:
    default:
        // Works from any state: FreeRequest does nothing the second time, and the progress field
        // tells whether a frame is left to pop.
        FreeRequest(fetch);
        if (image) image->flags &= ~(uint32_t)IMAGE_FETCHING;
        if (fetch->progress) Progress_Pop(window);
        fetch->progress = 0;
        return TASK_DONE;
    }
}

// Runs in the loading task's frame and repeats the same body after a wait, as every state but
// TASK_ABORT is handled alike.
int32_t Image_StartParallelFetch(LoadContext *window, int32_t state, void **params)
{
    ImageFetch *fetch = (ImageFetch *)*params;
    if (!fetch) return TASK_DONE;
    if (state == TASK_ABORT) {
        FreeRequest(fetch);
        return TASK_DONE;
    }
    if (fetch->waitKey == 0) fetch->waitKey = Image_WindowKey(window);
    // With a limit of 5 and 5 fetches running this blocks; a fetch that ends lowers the count and
    // wakes the task, which then tests again.
    if (window->imageFetches >= MaxConnections()) {
        Task_BlockOnKey(Task_Current(), fetch->waitKey);
        return 1;
    }
    ImageFetch *copy = (ImageFetch *)Mem_Alloc(sizeof *copy);
    ImageParallelArgs *args = copy ? (ImageParallelArgs *)Mem_Calloc(1, sizeof *args) : nullptr;
    if (!args) {
        Mem_Free(copy);
        // A failure here gives up this one image and returns TASK_DONE, so the loading task goes
        // on to the next.
        FreeRequest(fetch);
        return TASK_DONE;
    }
    *copy = *fetch;
    // The new task needs a block of its own, because this frame's block does not last beyond the
    // frame.
    args->fetch = copy;
    args->window = window;
    Task *current = Task_Current();
    // The identifier is kept instead of the pointer, since the loading task may be gone when the
    // fetch ends.
    args->loadingTask = current ? current->id : 0;
    args->waitKey = fetch->waitKey;
    if (!Task_Start(Image_ParallelFetchTask, args, window)) {
        Mem_Free(args);
        Mem_Free(copy);
        FreeRequest(fetch);
        return TASK_DONE;
    }
    // Both blocks named the same request until now. Clearing this one leaves a single owner to
    // free it.
    fetch->request = nullptr; // the copy's now
    return TASK_DONE;
}

int32_t Image_ParallelFetchTask(LoadContext *window, int32_t state, void **params)
{
    ImageParallelArgs *args = (ImageParallelArgs *)*params;
    if (!args) return TASK_DONE;
    switch (state) {
    case TASK_START:
        window->imageFetches++;
        if (!Task_PushCall(Image_FetchTask, args->fetch)) {
            // Takes back the count just added, as no later state will run to do it.
            window->imageFetches--;
            FreeRequest(args->fetch);
            Mem_Free(args->fetch);
            args->fetch = nullptr;
            return TASK_DONE;
        }
        // The cleared pointer also records that the window's count was raised, which the abort
        // case relies on.
        args->fetch = nullptr; // the fetch frame owns it
        return 1;
    case 1: {
        // Lowered before the wake-up, so the waiting task sees the free place when it tests the
        // count.
        window->imageFetches--;
        Task *loading = Task_FromId(args->loadingTask);
        if (loading) Task_UnblockOnKey(loading, args->waitKey);
        return TASK_DONE;
    }
    case TASK_ABORT:
    default:
        // Killed before the fetch frame ran its start call: nothing counted.
        if (args->fetch) {
            FreeRequest(args->fetch);
            Mem_Free(args->fetch);
            args->fetch = nullptr;
        } else {
            window->imageFetches--;
        }
        return TASK_DONE;
    }
}

int32_t Image_LoadDocImagesTask(LoadContext *window, int32_t state, void **params)
{
    ImageLoadJob *job = (ImageLoadJob *)*params;
    if (!job) return TASK_DONE;
    FormattedDoc *doc = window ? window->currentDoc : nullptr;
    // States that need no wait continue the loop directly; those that pushed a call or must block
    // return to the scheduler. The document is read again at each entry, since the window may show
    // another by then.
    for (;;) {
        switch (state) {
        case TASK_START:
            job->element = 0;
            PushProgress(window, Res_GetString(MSG_LOADING_IMAGES));
            state = LOAD_BACKGROUND;
            continue;
        case LOAD_BACKGROUND: {
            ImageRecord *background = doc ? doc->backgroundImage : nullptr;
            if (!background) {
                state = LOAD_NEXT;
                continue;
            }
            if (!WantsLoading(background)) return LOAD_REDRAW;
            ImageFetch *fetch =
                NewFetch(window, background, IMAGE_FETCH_BACKGROUND, 0, job->reload);
            if (!fetch) return TASK_ABORT;
            // The background is fetched in this task, never in parallel, so the redraw comes after
            // its load has ended.
            if (!Task_PushCall(Image_FetchTask, fetch)) {
                FreeRequest(fetch);
                Mem_Free(fetch);
                return TASK_ABORT;
            }
            return LOAD_REDRAW;
        }
        case LOAD_REDRAW:
            if (HasView(window) && g_MediaHost.redraw) g_MediaHost.redraw(window);
            state = LOAD_NEXT;
            continue;
        case LOAD_NEXT: {
            int32_t found = -1, guard = 0;
            // Without autoLoad no element is searched and the task goes straight to waiting.
            if (job->autoLoad && doc)
                for (int32_t i = job->element; i >= 0 && i < doc->elements.count;
                     i = doc->elements.data[i].next) {
                    if (++guard > doc->elements.count) break;
                    const DocElement *e = &doc->elements.data[i];
                    if ((e->type == DOC_EL_IMAGE || e->type == DOC_EL_IMAGE_INPUT) &&
                        WantsLoading(e->detail2.image)) {
                        found = i;
                        break;
                    }
                }
            if (found < 0) {
                state = LOAD_WAIT;
                continue;
            }
            const DocElement *e = &doc->elements.data[found];
            // The cursor moves on before the fetch is pushed, so an image that fails is not picked
            // again from the same element. A later element with the same image, still being
            // fetched, is picked, but Image_FetchTask ends that fetch at once.
            job->element = e->next;
            ImageFetch *fetch =
                NewFetch(window, e->detail2.image, IMAGE_FETCH_INLINE, found, job->reload);
            if (!fetch) return TASK_ABORT;
            // Decided anew for each image. With a limit of 1, or no connection free, the fetch
            // runs in this task and the next image waits for it.
            TaskStateFn fn = MaxConnections() >= 2 && Image_CanFetchInParallel(window)
                                 ? Image_StartParallelFetch
                                 : Image_FetchTask;
            if (!Task_PushCall(fn, fetch)) {
                FreeRequest(fetch);
                Mem_Free(fetch);
                return TASK_ABORT;
            }
            // The chain ended: nothing further after this one.
            if (job->element < 0) job->element = doc->elements.count;
            return LOAD_NEXT;
        }
        case LOAD_WAIT:
            // Tested again after each wake-up, because one finished fetch may leave others
            // running. The missing-images flag is computed after the last, when the records have
            // settled.
            if (window->imageFetches > 0) {
                Task_BlockOnKey(Task_Current(), Image_WindowKey(window));
                return LOAD_WAIT;
            }
            SetMissing(window);
            Progress_Pop(window);
            return TASK_DONE;
        case TASK_ABORT:
        default:
            SetMissing(window);
            Progress_Pop(window);
            return TASK_DONE;
        }
    }
}

int32_t Image_LoadOneImageTask(LoadContext *window, int32_t state, void **params)
{
    ImageLoadJob *job = (ImageLoadJob *)*params;
    if (!job) return TASK_DONE;
    FormattedDoc *doc = window ? window->currentDoc : nullptr;
    switch (state) {
    case TASK_START: {
        PushProgress(window, Res_GetString(MSG_LOADING_IMAGES));
        DocElement *e = doc ? DocElements_At(&doc->elements, job->element) : nullptr;
        ImageRecord *image =
            e && (e->type == DOC_EL_IMAGE || e->type == DOC_EL_IMAGE_INPUT) ? e->detail2.image
                                                                              : nullptr;
        // With no image to fetch, state 1 still runs to pop the progress frame pushed above.
        if (!image) return 1;
        // This kind makes BringViewUpToDate ask the layout whatever reformatHandling says, so a
        // picture of a new size can reformat the page.
        ImageFetch *fetch = NewFetch(window, image, IMAGE_FETCH_ONE, job->element, job->reload);
        if (!fetch) return TASK_ABORT;
        if (!Task_PushCall(Image_FetchTask, fetch)) {
            FreeRequest(fetch);
            Mem_Free(fetch);
            return TASK_ABORT;
        }
        return 1;
    }
    case 1:
        SetMissing(window);
        Progress_Pop(window);
        // The window's chrome is refreshed once no image of the document is missing any more.
        if (doc && !doc->missingImages && window && g_MediaHost.refreshChrome)
            g_MediaHost.refreshChrome(window);
        return TASK_DONE;
    case TASK_ABORT:
    default:
        SetMissing(window);
        Progress_Pop(window);
        return TASK_DONE;
    }
}

/*
 * Keeps the pages a window has visited and moves through them by index. Adding a page first cuts
 * off the entries newer than the current one; Back and Forward move the index, Reload leaves it,
 * and all three pass the entry on to Nav_LoadURL. The list and the index both live in the window
 * record and must change together. Entry 0 is the newest, so going back raises the index. Entries
 * own copies of their URL and post data.
 */
#include "ui/sesshist.h"

#include <string.h>

#include "core/list.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/request.h"
#include "core/str.h"
#include "ui/doc.h"
#include "ui/nav.h"
#include "ui/winrec.h"

static void SessHist_FreeItem(SessHistItem *item)
{
    if (!item) return;
    Mem_Free(item->url);
    Mem_Free(item->postData);
    Mem_Free(item);
}

static int SessHist_Same(const SessHistItem *item, const char *url, int32_t post,
                         const char *postData, int32_t postLength)
{
    if (strcmp(item->url, url) != 0 || item->post != post) return 0;
    if (!postData) return 1;
    if (!item->postData || item->postLength < postLength) return 0;
    return memcmp(item->postData, postData, (size_t)postLength) == 0;
}

void SessHist_Add(WindowRecord *window, const char *url, int32_t post, const char *postData,
                  int32_t postLength)
{
    if (!window || !window->history || !url) return;
    // Drops as many entries as the index counts, which leaves the current page as the newest. With
    // C, B, A and index 2 (at A), C and B go and A becomes entry 0.
    for (int32_t i = window->historyIndex; i > 0; i--)
        SessHist_FreeItem((SessHistItem *)List_RemoveLastObject(window->history));
    window->historyIndex = 0;

    SessHistItem *newest = (SessHistItem *)List_ObjectAt(window->history, 0);
    if (newest && SessHist_Same(newest, url, post, postData, postLength)) return;

    SessHistItem *item = (SessHistItem *)Mem_Calloc(1, sizeof *item);
    if (!item) return;
    item->url = Str_Dup(url);
    item->post = post;
    if (postData && postLength > 0) {
        // The extra byte holds a terminator that postLength does not count. The length is set only
        // once the copy exists.
        item->postData = (char *)Mem_Alloc((size_t)postLength + 1);
        if (item->postData) {
            memcpy(item->postData, postData, (size_t)postLength);
            item->postData[postLength] = '\0';
            item->postLength = postLength;
        }
    }
    // An entry is kept whole or not at all: without its post data it would later load as a
    // different request.
    if (!item->url || (postData && postLength > 0 && !item->postData)) {
        SessHist_FreeItem(item);
        return;
    }
    List_AddObject(window->history, item);
}

static int SessHist_Load(WindowRecord *window, SessHistItem *item, int reload)
{
    // Nav_LoadURL gets a separate copy, which is not freed here; the entry keeps its own data and
    // can be loaded again.
    char *postData = nullptr;
    if (item->postData && item->postLength > 0) {
        postData = (char *)Mem_Alloc((size_t)item->postLength + 1);
        if (postData) {
            memcpy(postData, item->postData, (size_t)item->postLength);
            postData[item->postLength] = '\0';
        }
    }
    const char *referer = window->docRequest ? window->docRequest->referer : nullptr;
    Nav_LoadURL(window, item->url, 0, item->post, reload, reload, postData,
                postData ? item->postLength : 0, referer);
    return 1;
}

int SessHist_LoadItem(WindowRecord *window, SessHistItem *item)
{
    return SessHist_Load(window, item, 0);
}

void SessHist_Back(WindowRecord *window)
{
    if (!SessHist_CanGoBack(window)) return;
    window->historyIndex++;
    SessHist_LoadItem(window, SessHist_At(window, window->historyIndex));
}

void SessHist_Forward(WindowRecord *window)
{
    if (!SessHist_CanGoForward(window)) return;
    window->historyIndex--;
    SessHist_LoadItem(window, SessHist_At(window, window->historyIndex));
}

void SessHist_Reload(WindowRecord *window)
{
    // A null window may pass through here, because SessHist_At checks it and gives no entry.
    SessHistItem *item = SessHist_At(window, window ? window->historyIndex : 0);
    if (item) SessHist_Load(window, item, 1);
}

void SessHist_SetHomePage(WindowRecord *window)
{
    if (!window) return;
    const char *url = nullptr;
    // The document on show comes first; the history entry serves only when there is no document or
    // it has no URL.
    if (window->currentDoc && window->currentDoc->url) {
        url = window->currentDoc->url;
    } else {
        SessHistItem *item = SessHist_At(window, window->historyIndex);
        if (item) url = item->url;
    }
    if (!url) return;
    Str_Copy(g_Prefs.homePage, url, sizeof g_Prefs.homePage - 1);
    Pref_Save();
}

int SessHist_CanGoBack(WindowRecord *window)
{
    // With 3 entries, indexes 0 and 1 can go back; index 2 is the oldest and cannot.
    return window && SessHist_Count(window) > window->historyIndex + 1;
}

int SessHist_CanGoForward(WindowRecord *window)
{
    return window && window->historyIndex >= 1;
}

int32_t SessHist_Count(WindowRecord *window)
{
    return window && window->history ? List_Count(window->history) : 0;
}

SessHistItem *SessHist_At(WindowRecord *window, int32_t index)
{
    if (!window || !window->history || index < 0) return nullptr;
    return (SessHistItem *)List_ObjectAt(window->history, index);
}

void SessHist_Free(WindowRecord *window)
{
    if (!window || !window->history) return;
    SessHistItem *item;
    while ((item = (SessHistItem *)List_RemoveLastObject(window->history)) != nullptr)
        SessHist_FreeItem(item);
    List_Free(window->history);
    window->history = nullptr;
    window->historyIndex = 0;
}

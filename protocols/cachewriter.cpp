// The cache writer, a stream in front of a response's stack that copies the
// raw bytes into the cache file, and the "dcache" load, which reads a cached
// copy through the file protocol's states.
#include "protocols/dcache.h"

#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "core/err.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/proto.h"
#include "core/request.h"
#include "core/str.h"
#include "core/stream.h"
#include "core/task.h"
#include "protocols/file.h"
#include "protocols/mime.h"
#include "resources/strings.h"
#include "ssl/ssl.h"

// Copies a response into a cache file while passing it on to the next stream, and answers later
// requests from such copies. Data goes to the file first and then down the stack; a file error
// ends only the copy, while a refusal from below marks the copy as cut. The end of the stream
// decides whether the copy is committed or deleted, an abort drops it, and both then end the
// stream below. The load half finds the stored file with its type and size and leaves the reading
// to the file protocol.
static const StreamClass kCacheWriterClass = {
    "CacheWriter", "", "", CacheWriter_Init, CacheWriter_Free, CacheWriter_Abort,
    CacheWriter_PutChar, CacheWriter_PutString, CacheWriter_Write,
};

// On success the writer owns the entry and the stream below. When null comes back, neither was
// taken over and the caller still has both.
Stream *CacheWriter_New(Stream *down, CacheEntry *entry, const char *url)
{
    if (!down || !entry || !url) return nullptr;
    CacheWriter *w = (CacheWriter *)Mem_Calloc(1, sizeof *w);
    if (!w) return nullptr;
    w->url = Str_Dup(url);
    w->file = w->url ? fopen(entry->file, "wb") : nullptr;
    if (!w->file) {
        Mem_Free(w->url);
        Mem_Free(w);
        return nullptr;
    }
    w->cls = &kCacheWriterClass;
    w->entry = entry;
    w->down = down;
    return (Stream *)w;
}

// Closes and deletes the file: the copy is dropped, the transfer goes on.
static void CacheWriter_DropFile(CacheWriter *w)
{
    if (!w->file) return;
    // Closing comes first because Windows does not delete a file that is still open through fopen.
    // The null pointer then tells later writes and the end that there is no copy.
    fclose(w->file);
    w->file = nullptr;
    DeleteFileA(w->entry->file);
}

static void CacheWriter_Store(CacheWriter *w, const char *bytes, int32_t length)
{
    if (!w->file || length <= 0) return;
    if (fwrite(bytes, 1, (size_t)length, w->file) != (size_t)length)
        CacheWriter_DropFile(w);
    else
        w->written += (uint32_t)length;
}

static int32_t CacheWriter_Passed(CacheWriter *w, int32_t go)
{
    // The mark is never cleared, so one refusal is enough to keep the copy from being committed.
    if (!go) w->cut = 1;
    return go;
}

int32_t CacheWriter_Write(Stream *s, const char *bytes, int32_t length)
{
    CacheWriter *w = (CacheWriter *)s;
    CacheWriter_Store(w, bytes, length);
    return CacheWriter_Passed(w, w->down->cls->write(w->down, bytes, length));
}

int32_t CacheWriter_PutChar(Stream *s, int c)
{
    CacheWriter *w = (CacheWriter *)s;
    char byte = (char)c;
    CacheWriter_Store(w, &byte, 1);
    return CacheWriter_Passed(w, w->down->cls->putChar(w->down, c));
}

int32_t CacheWriter_PutString(Stream *s, const char *text)
{
    CacheWriter *w = (CacheWriter *)s;
    CacheWriter_Store(w, text, (int32_t)strlen(text));
    return CacheWriter_Passed(w, w->down->cls->putString(w->down, text));
}

// Passes initialisation on to the stream below. The pushed call gets the same result pointer, so
// this function sets the result itself only when there is nothing to call (1) or the call cannot
// be made (-1).
int32_t CacheWriter_Init(LoadContext *, int32_t state, void **params)
{
    StreamInitArgs *args = (StreamInitArgs *)*params;
    if (state != TASK_START) return TASK_DONE;
    CacheWriter *w = (CacheWriter *)args->stream;
    if (!w->down->cls->init) {
        if (args->result) *args->result = 1;
        return TASK_DONE;
    }
    StreamInitArgs *next = (StreamInitArgs *)Mem_Alloc(sizeof *next);
    if (!next) {
        if (args->result) *args->result = -1;
        return TASK_DONE;
    }
    next->stream = w->down;
    next->request = args->request;
    next->result = args->result;
    if (!Task_PushCall(w->down->cls->init, next)) {
        Mem_Free(next);
        if (args->result) *args->result = -1;
        return TASK_DONE;
    }
    return 1;
}

void CacheWriter_Free(Stream *s)
{
    CacheWriter *w = (CacheWriter *)s;
    if (w->file) {
        // fclose writes out what is still buffered, so its failure also means an incomplete copy.
        // With 5000 bytes announced and 4999 written the file is deleted; an entry size of 0
        // leaves nothing to compare.
        int closed = fclose(w->file) == 0;
        w->file = nullptr;
        // Only a whole body is a copy: one the stack cut short, or shorter
        // than the length the server announced, is not kept.
        if (closed && !w->cut && (w->entry->size == 0 || w->written == w->entry->size)) {
            Cache_CommitEntry(w->entry, w->url);
        } else {
            DeleteFileA(w->entry->file);
            CacheEntry_Free(w->entry);
        }
    } else {
        CacheEntry_Free(w->entry);
    }
    // Kept aside because w is freed before the stream below is ended.
    Stream *down = w->down;
    Mem_Free(w->url);
    Mem_Free(w);
    down->cls->free(down);
}

void CacheWriter_Abort(Stream *s, int32_t code)
{
    CacheWriter *w = (CacheWriter *)s;
    CacheWriter_DropFile(w);
    CacheEntry_Free(w->entry);
    Stream *down = w->down;
    Mem_Free(w->url);
    Mem_Free(w);
    down->cls->abort(down, code);
}

// --------------------------------------------------------- the load

int32_t DCache_Load(LoadContext *window, int32_t state, void **params)
{
    // Only the first state differs from a plain file load: the request is flagged as coming from
    // the cache before the file is opened.
    if (state == TASK_START) {
        LoadArgs *args = params ? (LoadArgs *)*params : nullptr;
        if (args && args->request) args->request->flags |= REQ_FLAG_FROM_CACHE;
        return File_Open(window, params, 1);
    }
    return File_Load(window, state, params);
}

// Returns 0 with a heap path that the caller must free. On failure it reports the error, sets the
// load's result and returns TASK_DONE, leaving the path null.
int32_t Cache_OpenLocalCopy(LoadContext *window, FileLoadContext *c, const char *url, char **path)
{
    *path = nullptr;
    Request *req = c->request;
    Atom type = 0;
    uint32_t size = 0;
    char *local = nullptr;
    char *fileURL = Cache_GetFileURL(url, &type, &size, &local);
    Mem_Free(fileURL);
    // A size that does not fit the signed length becomes 0 instead of turning negative.
    req->contentLength = size <= INT32_MAX ? (int32_t)size : 0;
    if (!local || File_IsRefusedPath(local)) {
        Mem_Free(local);
        Err_Report(window, MSG_NOT_FOUND, url, nullptr);
        if (c->result) *c->result = LOAD_NOT_FOUND;
        return TASK_DONE;
    }
    if (type) {
        // The encoding goes with the type, so text still gets its line ends
        // made one.
        req->contentType = type;
        req->encoding = MIME_EncodingForType(type);
    } else {
        Atom encoding = 0;
        req->contentType = MIME_TypeFromFileName(local, &encoding, nullptr);
        req->encoding = encoding;
    }
    *path = local;
    return 0;
}

int DCache_Serves(Request *request, const char *url)
{
    if (!g_Prefs.diskCacheEnabled || (request->flags & REQ_FLAG_RELOAD)) return 0;
    CacheEntry *entry = nullptr;
    // While SSL is not initialized, the entry of an https URL is not even looked up, which leaves
    // only the mapped copies below.
    if (strncmp(url, "https:", 6) != 0 || SSL_IsInitialized())
        entry = Cache_Lookup(url, nullptr, nullptr, nullptr);
    if (entry) {
        // An entry outside the main cache is served as it is. One inside needs policy 0, policy 1
        // with a verified entry, or a request flagged as unchecked. If none holds the answer is
        // no, and the mapped copies are not tried.
        return !entry->mainCache || g_Prefs.verifyPolicy == 0 ||
               (request->flags & REQ_FLAG_UNCHECKED) ||
               (g_Prefs.verifyPolicy == 1 && entry->verified);
    }
    char *mapped = Cache_LookupMapped(url, nullptr, nullptr, nullptr);
    if (!mapped) return 0;
    Mem_Free(mapped);
    return 1;
}

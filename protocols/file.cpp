// The "file" protocol: a local file read into the request's stream stack,
// one block per scheduler step, or a local directory written as a page. A
// file URL that names another machine is loaded again over FTP. The disk
// cache serves its copies through the same states.
#include "protocols/file.h"

#include <stdio.h>
#include <string.h>

#include "core/btree.h"
#include "core/convert.h"
#include "core/err.h"
#include "core/file.h"
#include "core/loadctx.h"
#include "core/loadprof.h"
#include "core/mem.h"
#include "core/netbuf.h"
#include "core/progress.h"
#include "core/proto.h"
#include "core/request.h"
#include "core/sock.h"
#include "core/str.h"
#include "core/stream.h"
#include "core/task.h"
#include "core/url.h"
#include "document/htmldtd.h"
#include "document/htmlstream.h"
#include "document/sgml.h"
#include "protocols/dcache.h"
#include "protocols/dirlist.h"
#include "protocols/filewriter.h"
#include "protocols/mime.h"
#include "resources/strings.h"

// Runs a load as a small state machine: File_Open resolves the path and builds the stream, an
// optional init step of that stream decides whether a body is wanted, and File_ReadBlock feeds it
// until the file ends. The FileLoadContext made by File_Open carries file, stream and result word
// between the steps. Directories skip these states and are written whole within File_Open. Each
// stream is ended once, by free on success or by abort on failure, and its pointer is then
// cleared.
enum {
    LOAD_NO_MEMORY = -12,
    LOAD_NO_CONVERSION = -501,
};

// The block behind params changes type: a LoadArgs at TASK_START, a FileLoadContext in the later
// states. File_Open therefore gets params itself, so that it can swap the pointer.
int32_t File_Load(LoadContext *window, int32_t state, void **params)
{
    FileLoadContext *c = params ? (FileLoadContext *)*params : nullptr;
    switch (state) {
    case TASK_ABORT: return c ? File_Abort(window, c) : TASK_DONE;
    case TASK_START: return File_Open(window, params, 0);
    case FILE_STATE_AFTER_INIT: return c ? File_AfterInit(window, c) : TASK_DONE;
    case FILE_STATE_READ: return c ? File_ReadBlock(window, c) : TASK_DONE;
    default: return TASK_DONE;
    }
}

static int File_IsLocalHost(const char *host)
{
    if (!host || !*host) return 1;
    const char *local = Net_LocalHostName();
    return Str_CompareNoCase(host, "localhost") == 0 ||
           (local && *local && Str_CompareNoCase(host, local) == 0);
}

// Turns "/c|/dir/" into "c:\dir". Unescaping comes first, so an escaped colon, bar or slash is
// treated like a plain one in the steps below. The caller frees the result.
char *File_URLToPath(const char *url)
{
    char *host = Url_Parse(url, "", URL_PART_HOST);
    if (!host) return nullptr;
    int local = File_IsLocalHost(host);
    Mem_Free(host);
    if (!local) return nullptr;

    char *path = Url_Parse(url, "", URL_PART_PATH | URL_PART_PUNCT);
    if (!path) return nullptr;
    Url_Unescape(path);
    // "/c|/dir" and "/c:/dir": the slash in front of the drive goes.
    if ((strchr(path, ':') || strchr(path, '|')) && (path[0] == '/' || path[0] == '\\'))
        memmove(path, path + 1, strlen(path));
    int separators = 0;
    for (char *p = path; *p; p++) {
        if (*p == '|') *p = ':';
        if (*p == '/') *p = '\\';
        if (*p == '\\') separators++;
    }
    size_t length = strlen(path);
    // A final separator is dropped only when another one exists: "c:\dir\" loses it, while "c:\"
    // and "\" keep theirs, since there it names the root.
    if (separators >= 2 && length > 0 && path[length - 1] == '\\') path[--length] = '\0';
    // "c:" alone names the drive's current directory; a URL means its root.
    if (length == 2 && path[1] == ':') {
        // Four bytes hold "c:\" and the terminator.
        char *root = (char *)Mem_Realloc(path, 4);
        if (!root) {
            Mem_Free(path);
            return nullptr;
        }
        path = root;
        strcpy(path + 2, "\\");
    }
    return path;
}

// Checks each component, not just the last, because a device name may stand anywhere in the path.
// A null path is refused as well.
int File_IsRefusedPath(const char *path)
{
    if (!path) return 1;
    auto sep = [](char c) { return c == '\\' || c == '/'; };
    // \\host\share, \\.\device, \\?\path: never a plain local file.
    if (sep(path[0]) && sep(path[1])) return 1;
    const char *p = path;
    // The drive is skipped so that "c:con" is judged by "con".
    if (p[0] && p[1] == ':') p += 2;
    while (*p) {
        while (sep(*p)) p++;
        size_t n = 0;
        while (p[n] && !sep(p[n])) n++;
        if (n && FileWriter_IsDeviceName(p, n)) return 1;
        p += n;
    }
    return 0;
}

int32_t File_RedirectToFTP(LoadContext *window, FileLoadContext *c, const char *url)
{
    size_t length = strlen(url);
    char *ftp = (char *)Mem_Alloc(length + 4);
    if (ftp) {
        strcpy(ftp, "ftp:");
        strcat(ftp, length > 5 ? url + 5 : "");
    }
    if (!ftp || UrlRec_Set(c->request->url, ftp) < 0) {
        Mem_Free(ftp);
        Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
        return TASK_ABORT;
    }
    Mem_Free(ftp);
    *c->result = LOAD_REDIRECT;
    return TASK_DONE;
}

// A return of 0 hands the path to the caller; otherwise *path stays null and the step is over. The
// host is tested before the path is built, since File_URLToPath gives null both for a foreign host
// and for lack of memory.
int32_t File_ResolveURL(LoadContext *window, FileLoadContext *c, const char *url, char **path)
{
    *path = nullptr;
    char *host = Url_Parse(url, "", URL_PART_HOST);
    if (!host) {
        Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
        *c->result = LOAD_FAILED;
        return TASK_DONE;
    }
    int local = File_IsLocalHost(host);
    Mem_Free(host);
    if (!local) return File_RedirectToFTP(window, c, url);

    char *found = File_URLToPath(url);
    if (!found) {
        *c->result = LOAD_NOT_FOUND;
        Err_Report(window, MSG_NOT_FOUND, url, nullptr);
        return TASK_DONE;
    }
    // A share or a device would make the program reach out of the machine
    // or open something that is not a file.
    if (File_IsRefusedPath(found)) {
        Mem_Free(found);
        *c->result = LOAD_NOT_FOUND;
        Err_Report(window, MSG_NOT_LOCAL, url, nullptr);
        return TASK_DONE;
    }
    // The type comes from the URL's path, not from the converted local one, and is set before
    // File_Open picks a stream by it.
    char *urlPath = Url_Parse(url, "", URL_PART_PATH);
    Atom encoding = 0;
    c->request->contentType = MIME_TypeFromFileName(urlPath ? urlPath : "", &encoding, nullptr);
    c->request->encoding = encoding;
    Mem_Free(urlPath);
    *path = found;
    return 0;
}

static void File_CloseFile(FileLoadContext *c)
{
    if (c->file) fclose(c->file);
    c->file = nullptr;
}

// Closes the file and sets the result, but leaves the stream alone: callers must have ended it
// first.
static int32_t File_Finish(FileLoadContext *c, int32_t result)
{
    File_CloseFile(c);
    if (c->result) *c->result = result;
    return TASK_DONE;
}

// A directory is loaded without its final slash, so that the relative links
// of its listing resolve inside it. 1 when the URL was changed.
static int File_DropFinalSlash(Request *request, int32_t *result)
{
    const char *url = request->url->currentURL;
    char *path = Url_Parse(url, "", URL_PART_PATH | URL_PART_PUNCT);
    size_t n = path ? strlen(path) : 0;
    // A path of just "/" keeps its slash. "/c:/" is shortened to "/c:", which File_URLToPath turns
    // back into the root "c:\".
    int slash = n > 1 && path[n - 1] == '/';
    Mem_Free(path);
    if (!slash) return 0;
    char shorter[URL_MAX];
    Str_Copy(shorter, url, URL_MAX - 1);
    char *last = strrchr(shorter, '/');
    if (last) *last = '\0';
    *result = UrlRec_Set(request->url, shorter) < 0 ? (int32_t)LOAD_NO_MEMORY : (int32_t)LOAD_REDIRECT;
    return 1;
}

// The order matters: the request must have its type, local file and length before the stream is
// built, because a stream such as FileWriter reads them when it is made.
int32_t File_Open(LoadContext *window, void **params, int fromCache)
{
    LoadArgs *args = (LoadArgs *)*params;
    if (!args) return TASK_DONE;
    Request *request = args->request;
    int32_t *result = args->result;
    // A load from the cache skips the URL checks and the slash redirect.
    if (!fromCache) {
        if (!request || !request->url || !request->url->currentURL ||
            !*request->url->currentURL) {
            if (result) *result = LOAD_NO_MEMORY;
            return TASK_DONE;
        }
        // This leaves before a context exists, so *params still holds the LoadArgs.
        if (File_DropFinalSlash(request, result)) return TASK_DONE;
    }

    FileLoadContext *c = (FileLoadContext *)Mem_Calloc(1, sizeof *c);
    if (!c) {
        Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
        if (result) *result = LOAD_FAILED;
        return TASK_DONE;
    }
    c->request = request;
    c->result = result;
    // Request and result were copied out above; from here on the context takes the place of args
    // in the task frame.
    Mem_Free(args);
    *params = c;
    request->contentLength = 0;

    const char *url = request->url ? request->url->currentURL : "";
    char *path = nullptr;
    int32_t got = fromCache ? Cache_OpenLocalCopy(window, c, url, &path)
                            : File_ResolveURL(window, c, url, &path);
    // Either value means the resolver has already dealt with the result, so it must not be
    // overwritten here.
    if (got == TASK_DONE || got == TASK_ABORT) return got;
    if (!path) return File_Finish(c, LOAD_FAILED);

    if (window) window->loadType = 0;
    // The listing builds and ends its own stream, so c->stream stays null and only the result is
    // left to record.
    if (File_IsDirectory(path)) {
        int32_t listed = File_ListDirectory(window, request, path);
        Mem_Free(path);
        return File_Finish(c, listed);
    }

    c->file = fopen(path, "rb");
    // The old name goes before the open is checked, so a failed open does not leave the request
    // naming an earlier file.
    Mem_Free(request->localFile);
    request->localFile = nullptr;
    if (!c->file) {
        Mem_Free(path);
        Err_Report(window, MSG_NOT_FOUND, url, nullptr);
        return File_Finish(c, LOAD_NOT_FOUND);
    }
    // The request owns path from here on; the later failure exits must not free it.
    request->localFile = path;
    if (_fseeki64(c->file, 0, SEEK_END) == 0) {
        // A length of 0 stands for unknown: a 3 GB file gets 0, and File_ReadBlock then reports no
        // progress.
        int64_t size = _ftelli64(c->file);
        // Past 2 GB the length is not told; the file is still read whole.
        request->contentLength = size > 0 && size <= INT32_MAX ? (int32_t)size : 0;
        rewind(c->file);
    }

    c->stream = Conv_StreamStack(window, request->contentType, request);
    if (!c->stream) return File_Finish(c, LOAD_NO_CONVERSION);
    Atom enc = request->encoding;
    // Bodies marked 7bit or 8bit pass through a text converter unless the request asks for raw
    // bytes. The wrapper replaces c->stream, so writes and the final free or abort go through it.
    if (!(request->flags & REQ_FLAG_RAW) &&
        (enc == Atom_Intern("7bit") || enc == Atom_Intern("8bit"))) {
        Stream *text = NetToText_New(c->stream);
        if (!text) {
            c->stream->cls->abort(c->stream, STREAM_ABORT_FAILED);
            c->stream = nullptr;
            Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
            return File_Finish(c, LOAD_FAILED);
        }
        c->stream = text;
    }
    Net_ShowTransferStatus(window, c->stream, request);

    // A stream with an init step may have to wait, for example for the user's answer, so it runs
    // as a pushed call and reading starts only after it.
    if (c->stream->cls->init) {
        StreamInitArgs *init = (StreamInitArgs *)Mem_Calloc(1, sizeof *init);
        if (init) {
            init->stream = c->stream;
            init->request = request;
            // Init writes its answer into the load's own result word, where File_AfterInit picks
            // it up.
            init->result = c->result;
        }
        // The block is freed here only when the push failed; after a successful push the called
        // step uses it.
        if (!init || !Task_PushCall(c->stream->cls->init, init)) {
            Mem_Free(init);
            c->stream->cls->abort(c->stream, STREAM_ABORT_FAILED);
            c->stream = nullptr;
            return File_Finish(c, LOAD_FAILED);
        }
        return FILE_STATE_AFTER_INIT;
    }
    return FILE_STATE_READ;
}

// Acts on the init step's answer: negative gives up, 0 means that no body need be copied, and a
// positive value starts reading. A missing result word counts as negative.
int32_t File_AfterInit(LoadContext *window, FileLoadContext *c)
{
    int32_t answer = c->result ? *c->result : -1;
    if (answer < 0) {
        if (c->stream) c->stream->cls->abort(c->stream, STREAM_ABORT_FAILED);
        c->stream = nullptr;
        // Only the file is closed here, so the negative answer stays in place as the load's
        // result.
        File_CloseFile(c);
        return TASK_DONE;
    }
    if (answer == 0) {
        // Free, not abort: the stream ends as a success without any bytes. A FileWriter that uses
        // the local file hands it to the helper or viewer at this point.
        if (c->stream) c->stream->cls->free(c->stream);
        c->stream = nullptr;
        return File_Finish(c, LOAD_OK);
    }
    return File_ReadBlock(window, c);
}

// Handles one block per call and returns FILE_STATE_READ to be called again. A file of 10000 bytes
// takes blocks of 4096, 4096 and 1808, then a fourth call that reads nothing and ends the load.
int32_t File_ReadBlock(LoadContext *window, FileLoadContext *c)
{
    if (!c->stream || !c->file) return File_Finish(c, LOAD_FAILED);
    char block[FILE_BLOCK_SIZE];
    size_t n = fread(block, 1, sizeof block, c->file);
    int failed = 0;
    if (n > 0) {
        c->bytesRead += (uint32_t)n;
        LoadProf_Block((int32_t)n);
        if (c->request->contentLength > 0) Progress_SetPosition(window, (int32_t)c->bytesRead);
        LoadProf_Enter(LOADPROF_WRITE);
        if (!c->stream->cls->write(c->stream, block, (int32_t)n)) failed = 1;
        LoadProf_Leave();
        if (!failed) return FILE_STATE_READ;
    } else if (ferror(c->file)) {
        failed = 1;
    }
    Stream *s = c->stream;
    // Cleared before the stream is ended, so a later File_Abort cannot end it a second time.
    c->stream = nullptr;
    if (failed) {
        s->cls->abort(s, STREAM_ABORT_FAILED);
        return File_Finish(c, LOAD_FAILED);
    }
    s->cls->free(s);
    return File_Finish(c, LOAD_OK);
}

// Works at any stage once the context exists, since stream and file may each be absent. The stream
// is told that it was stopped, as opposed to failed.
int32_t File_Abort(LoadContext *, FileLoadContext *c)
{
    if (c->stream) c->stream->cls->abort(c->stream, STREAM_ABORT_STOPPED);
    c->stream = nullptr;
    return File_Finish(c, LOAD_FAILED);
}

// ------------------------------------------------------------ listings

static int File_CompareNames(const void *a, const void *b)
{
    return Str_CompareNoCase((const char *)a, (const char *)b);
}

// Names are gathered in a sorted tree first and written afterwards, so the page is in order
// whatever order the directory gives. Every failure after the document is made aborts its stream.
int32_t File_ListDirectory(LoadContext *window, Request *request, const char *path)
{
    HTMLDoc *doc = HTMLDoc_New(window, request, 0, Atom_Intern("text/html"),
                               request->outputFormat, request->sink);
    if (!doc) {
        Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
        return LOAD_FAILED;
    }
    StructuredStream *s = (StructuredStream *)doc;
    char copy[FILE_PATH_MAX + 1];
    Str_Copy(copy, path, FILE_PATH_MAX);
    size_t n = strlen(copy);
    if (n > 0 && copy[n - 1] == '/') copy[n - 1] = '\0';
    // The header goes out before the directory is opened, so a directory that cannot be read ends
    // as an aborted page.
    DirList_Header(s, copy, 1);

    DirHandle *dir = Dir_Open(copy);
    BTree *names = dir ? BTree_New(File_CompareNames) : nullptr;
    if (!names) {
        if (dir) Dir_Close(dir);
        s->cls->abort(s, STREAM_ABORT_FAILED);
        return LOAD_FAILED;
    }
    DirEntry entry;
    int ok = 1;
    while (ok && Dir_Next(dir, &entry)) {
        // The header already links to the parent, so the two dot entries are left out.
        if (!entry.name[0] || strcmp(entry.name, ".") == 0 || strcmp(entry.name, "..") == 0)
            continue;
        char *name = Str_Dup(entry.name);
        if (!name || BTree_Add(names, name) < 0) {
            // A name that was not added still belongs to this loop; the added ones are released
            // with the tree.
            Mem_Free(name);
            ok = 0;
        }
    }
    Dir_Close(dir);
    if (!ok) {
        BTree_FreeAll(names);
        s->cls->abort(s, STREAM_ABORT_FAILED);
        Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
        return LOAD_FAILED;
    }

    uint8_t present[SGML_MAX_ATTRIBUTES] = {0};
    const char *values[SGML_MAX_ATTRIBUTES] = {nullptr};
    s->cls->startElement(s, HTML_HR, present, values, nullptr, nullptr, 0);
    s->cls->startElement(s, HTML_DIR, present, values, nullptr, nullptr, 0);
    // Entry links are absolute, built on the current URL.
    const char *base = request->url && request->url->currentURL ? request->url->currentURL : "";
    for (BTreeNode *node = BTree_Next(names, nullptr); node; node = BTree_Next(names, node)) {
        s->cls->startElement(s, HTML_LI, present, values, nullptr, nullptr, 0);
        DirList_AddEntry(s, base, (const char *)node->object);
    }
    s->cls->endElement(s, HTML_DIR);
    // Freeing the stream completes the page.
    s->cls->free(s);
    BTree_FreeAll(names);
    return LOAD_OK;
}

// The "FileWriter" stream: a body saved to a file, then handed to the
// type's helper, to a viewer over DDE, to a presenter's callback, or kept
// where the user wanted it. When nothing is known about the type the init
// step asks the user and waits; other tasks go on meanwhile.
#include "protocols/filewriter.h"

#include <windows.h>

#include <string.h>
#include <time.h>

#include "core/err.h"
#include "core/filetypes.h"
#include "core/frontend.h"
#include "core/loadctx.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/progress.h"
#include "core/request.h"
#include "core/str.h"
#include "core/stream.h"
#include "core/task.h"
#include "core/tempfiles.h"
#include "core/url.h"
#include "protocols/mime.h"
#include "resources/strings.h"

enum {
    FW_STATE_ANSWERED = 2,
    FW_STATE_REGISTERED = 3,
    FW_STATE_WAIT_VIEWER = 4,
    FW_STATE_REGISTER = 5,

    FW_VIEWER_WAIT_DEFAULT = 60000, // ms for a started viewer service to answer
    FW_VIEWER_RECHECK = 1000,       // ms between looks while it has not registered
    FILEWRITER_FILE_BUFFER = 65536,
};

static const StreamClass g_FileWriterClass = {
    "FileWriter",
    "Transferring file (unknown length?): %s",
    "Transferring file (%s): %s",
    FileWriter_Init,
    FileWriter_Free,
    FileWriter_Abort,
    FileWriter_PutChar,
    FileWriter_PutString,
    FileWriter_Write,
};

// The init step's scratch space: the dialog's context first, then the
// start of the wait for a viewer service.
struct FileWriterScratch {
    FileWriterDownload download;
    uint32_t waitStart;
};
static_assert(sizeof(FileWriterScratch) <= STREAM_INIT_SCRATCH, "init scratch too small");

static uint32_t g_NameCounter;
static int32_t g_ViewerWait = FW_VIEWER_WAIT_DEFAULT;

void FileWriter_SetViewerWait(int32_t milliseconds)
{
    g_ViewerWait = milliseconds > 0 ? milliseconds : FW_VIEWER_WAIT_DEFAULT;
}

// Windows NT and version 4 or later keep long file names.
static int FileWriter_LongNames(void)
{
    DWORD version = GetVersion();
    return !(version & 0x80000000u) || LOBYTE(LOWORD(version)) >= 4;
}

static const char *FileWriter_URL(const FileWriter *w)
{
    const Request *r = w->request;
    return r && r->url && r->url->currentURL ? r->url->currentURL : "";
}

void FileWriter_NameForURL(char *buffer, const char *url, Atom type)
{
    FileWriter_BuildName(buffer, FILEWRITER_NAME_SIZE, FILEWRITER_PATH_MAX, url,
                         MIME_SuffixForType(type), FileWriter_LongNames(), &g_NameCounter);
}

// The temporary directory and the URL's file name, within the longest path
// the system opens; 0 when they do not fit.
static int FileWriter_TempPath(char *path, const char *url, Atom type)
{
    int length = Path_GetTempDir(FILEWRITER_NAME_SIZE, path);
    if (length <= 0 || length > FILEWRITER_PATH_MAX - 13) return 0;
    FileWriter_BuildName(path + length, (size_t)(FILEWRITER_NAME_SIZE - length),
                         (size_t)(FILEWRITER_PATH_MAX - length), url,
                         MIME_SuffixForType(type), FileWriter_LongNames(), &g_NameCounter);
    return path[length] != '\0';
}

static FileWriter *FileWriter_Make(LoadContext *window, Request *request, Atom type)
{
    if (!request) return nullptr;
    FileWriter *w = (FileWriter *)Mem_Calloc(1, sizeof *w);
    if (!w) {
        Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
        return nullptr;
    }
    w->cls = &g_FileWriterClass;
    w->expectedLength = request->contentLength;
    w->request = request;
    w->type = type;
    w->window = window;
    if (w->expectedLength > 0) Progress_SetRange(window, 0, 100, w->expectedLength);
    if (!request->encoding) request->encoding = MIME_EncodingForType(type);
    return w;
}

static void FileWriter_Discard(FileWriter *w)
{
    if (!w) return;
    if (w->file) fclose(w->file);
    Mem_Free(w->fileName);
    Mem_Free(w);
}

// Opens the file for the body; text bodies that are not raw are written as
// text.
// 1, or 0 (after 20074 when report is set).
static int FileWriter_OpenFile(FileWriter *w, const char *path, int report)
{
    Request *r = w->request;
    Atom encoding = r->encoding;
    int text = !(r->flags & REQ_FLAG_RAW) &&
               (encoding == Atom_Intern("7bit") || encoding == Atom_Intern("8bit"));
    // Text files get CR LF line ends written here: the C library's text
    // mode would leave the lone CRs of the line-end normaliser as they are.
    FILE *f = path && *path ? fopen(path, "wb") : nullptr;
    char *copy = f ? Str_Dup(path) : nullptr;
    if (!f || !copy) {
        if (f) fclose(f);
        if (report) Err_Report(w->window, MSG_DISK_FULL, path ? path : "", nullptr);
        return 0;
    }
    // Bodies arrive in blocks of a few kilobytes: a larger buffer saves a
    // system call for most of them.
    setvbuf(f, nullptr, _IOFBF, FILEWRITER_FILE_BUFFER);
    Mem_Free(w->fileName);
    w->fileName = copy;
    w->file = f;
    w->ownsFile = 1;
    w->textFile = text;
    w->afterCR = 0;
    return 1;
}

// The body goes to a temporary file named after the URL, listed for
// deletion at exit. 1, or 0 after 20074.
static int FileWriter_OpenTemp(FileWriter *w)
{
    char path[FILEWRITER_NAME_SIZE];
    if (!FileWriter_TempPath(path, FileWriter_URL(w), w->type)) {
        Err_Report(w->window, MSG_DISK_FULL, FileWriter_URL(w), nullptr);
        return 0;
    }
    if (!FileWriter_OpenFile(w, path, 1)) return 0;
    TempFiles_Add(path);
    return 1;
}

// The body stays in the request's local file: the writer only names it.
static int FileWriter_UseLocal(FileWriter *w)
{
    char *copy = Str_Dup(w->request->localFile);
    if (!copy) return 0;
    Mem_Free(w->fileName);
    w->fileName = copy;
    w->ownsFile = 0;
    return 1;
}

Stream *FileWriter_New(LoadContext *window, Request *request, intptr_t, Atom type)
{
    FileWriter *w = FileWriter_Make(window, request, type);
    if (!w) return nullptr;
    w->mime = MIME_FindByAtom(type);
    int ok = request->localFile ? FileWriter_UseLocal(w) : FileWriter_OpenTemp(w);
    if (!ok) {
        FileWriter_Discard(w);
        return nullptr;
    }
    return (Stream *)w;
}

Stream *FileWriter_NewUnknown(LoadContext *window, Request *request, intptr_t, Atom type)
{
    FileWriter *w = FileWriter_Make(window, request, type);
    if (!w) return nullptr;
    if (request->saveFileName && *request->saveFileName) {
        if (!FileWriter_OpenFile(w, request->saveFileName, 1)) {
            FileWriter_Discard(w);
            return nullptr;
        }
    } else {
        w->ask = 1;
    }
    return (Stream *)w;
}

Stream *FileWriter_NewDownload(LoadContext *window, Request *request, void *context, Atom type,
                               FileWriterDoneFn callback)
{
    FileWriter *w = FileWriter_Make(window, request, type);
    if (!w) return nullptr;
    w->done = callback;
    w->doneContext = context;
    // The presenter's type: a local body then has nothing to copy or ask.
    w->mime = MIME_FindByAtom(type);
    int ok = request->localFile ? FileWriter_UseLocal(w)
                                : FileWriter_OpenFile(w, request->saveFileName, 1);
    if (!ok) {
        FileWriter_Discard(w);
        return nullptr;
    }
    return (Stream *)w;
}

// The hand-off to a viewer registered over DDE: -1 when the viewer took the
// URL itself or no file could be opened, 0 when the body stays in the local
// file, 1 with a file opened.
static int FileWriter_ViewerHandOff(FileWriter *w)
{
    Request *r = w->request;
    if (g_Frontend.viewDocCache && g_Frontend.viewDocCache(w->window, w->type)) return -1;

    char dir[FILEWRITER_NAME_SIZE], path[FILEWRITER_NAME_SIZE];
    path[0] = '\0';
    int ours = 0;
    if (Path_GetTempDir(sizeof dir, dir) > 0 && GetTempFileNameA(dir, "A", 0, path)) {
        DeleteFileA(path);
        ours = 1;
    }
    char wanted[FILEWRITER_NAME_SIZE];
    wanted[0] = '\0';
    if (g_Frontend.queryViewer &&
        g_Frontend.queryViewer(w->window, w->type, wanted, (int)sizeof wanted) && wanted[0]) {
        wanted[sizeof wanted - 1] = '\0';
        Mem_Free(r->localFile);
        r->localFile = nullptr;
        Str_Copy(path, wanted, sizeof path - 1);
        ours = 0;
    } else if (r->localFile) {
        return FileWriter_UseLocal(w) ? 0 : -1;
    }
    if (!path[0] || !FileWriter_OpenFile(w, path, 0)) return -1;
    if (ours) {
        TempFiles_Add(path);
    } else {
        w->ownsFile = 0; // the viewer's own file
    }
    return 1;
}

Stream *FileWriter_NewDDEViewer(LoadContext *window, Request *request, intptr_t, Atom type)
{
    FileWriter *w = FileWriter_Make(window, request, type);
    if (!w) return nullptr;
    w->mime = MIME_FindByAtom(type);
    if (FileWriter_ViewerHandOff(w) < 0) {
        FileWriter_Discard(w);
        return nullptr;
    }
    return (Stream *)w;
}

Stream *FileWriter_NewQVIViewer(LoadContext *window, Request *request, intptr_t, Atom type)
{
    FileWriter *w = FileWriter_Make(window, request, type);
    if (!w) return nullptr;
    w->mime = MIME_FindByAtom(type);
    w->qvi = 1;
    return (Stream *)w;
}

// ------------------------------------------------------------ init step

static void FileWriter_EndWait(void)
{
    if (g_Frontend.endWait) g_Frontend.endWait();
}

static int32_t FileWriter_InitDone(StreamInitArgs *a, int32_t result)
{
    if (a->result) *a->result = result;
    return TASK_DONE;
}

static int32_t FileWriter_InitStart(LoadContext *window, StreamInitArgs *a, FileWriter *w,
                                    FileWriterScratch *s)
{
    if (w->file) return FileWriter_InitDone(a, 1);
    if (w->qvi) {
        if (!w->mime) return FileWriter_InitDone(a, -1);
        s->waitStart = GetTickCount();
        return FW_STATE_WAIT_VIEWER;
    }
    Request *r = w->request;
    if (r->localFile) {
        if (w->type == Atom_Intern("application/octet-stream")) {
            // Asked and copied: the user wants the file somewhere else.
            Mem_Free(r->localFile);
            r->localFile = nullptr;
            Mem_Free(w->fileName);
            w->fileName = nullptr;
        } else if (!w->ask && w->mime && w->mime->presentMode >= MIME_PRESENT_BUILTIN &&
                   w->mime->presentMode <= MIME_PRESENT_VIEWER) {
            return FileWriter_InitDone(a, 0); // nothing to copy
        }
    }
    FileWriterDownload *d = &s->download;
    memset(d, 0, sizeof *d);
    FileWriter_NameForURL(d->fileName, FileWriter_URL(w), w->type);
    d->type = w->type;
    d->expectedLength = w->expectedLength;
    d->answer = FILEWRITER_ANSWER_CANCEL;
    Task *task = Task_Current();
    // A dialog that cannot open reports itself; the load ends as if
    // cancelled, without waiting for an answer that never comes.
    if (!task || !g_Frontend.askUnknownType || !g_Frontend.askUnknownType(window, d, task)) {
        w->request->flags |= REQ_FLAG_SILENT;
        return FileWriter_InitDone(a, -1);
    }
    Task_BlockOnEvent(task);
    return FW_STATE_ANSWERED;
}

static int32_t FileWriter_InitAnswered(StreamInitArgs *a, FileWriter *w, FileWriterDownload *d)
{
    switch (d->answer) {
    case FILEWRITER_ANSWER_SAVE:
        d->fileName[sizeof d->fileName - 1] = '\0';
        return FileWriter_InitDone(a, FileWriter_OpenFile(w, d->fileName, 1) ? 1 : -1);
    case FILEWRITER_ANSWER_CANCEL:
        w->request->flags |= REQ_FLAG_SILENT;
        return FileWriter_InitDone(a, -1);
    case FILEWRITER_ANSWER_CONFIGURED:
        w->mime = MIME_FindByAtom(w->type);
        Pref_SaveFileTypes();
        return FileWriter_InitDone(a, FileWriter_OpenTemp(w) ? 1 : -1);
    default:
        return FileWriter_InitDone(a, -1);
    }
}

int32_t FileWriter_Init(LoadContext *window, int32_t state, void **params)
{
    StreamInitArgs *a = params ? (StreamInitArgs *)*params : nullptr;
    if (!a) return TASK_DONE;
    FileWriter *w = (FileWriter *)a->stream;
    FileWriterScratch *s = (FileWriterScratch *)a->scratch.bytes;
    if (!w) return FileWriter_InitDone(a, -1);
    switch (state) {
    case TASK_START:
        return FileWriter_InitStart(window, a, w, s);
    case FW_STATE_ANSWERED:
        return FileWriter_InitAnswered(a, w, &s->download);
    case FW_STATE_REGISTERED: {
        int got = FileWriter_ViewerHandOff(w);
        return FileWriter_InitDone(a, got < 0 ? -1 : got);
    }
    case FW_STATE_WAIT_VIEWER: {
        if (w->mime && g_Frontend.isServerAlive && g_Frontend.isServerAlive(w->mime->viewerName)) {
            FileWriter_EndWait();
            return FW_STATE_REGISTER;
        }
        // A viewer that never comes up must not hold the load for ever.
        int32_t waited = (int32_t)(GetTickCount() - s->waitStart);
        if (waited >= g_ViewerWait) {
            FileWriter_EndWait();
            Err_Report(window, MSG_VIEWER_NO_ANSWER, w->mime ? w->mime->viewerName : "", nullptr);
            return FileWriter_InitDone(a, -1);
        }
        // Woken when the service registers; looked at again now and then
        // for a program that answers without registering its name.
        int32_t left = g_ViewerWait - waited;
        uint32_t wait = (uint32_t)(left < FW_VIEWER_RECHECK ? left : FW_VIEWER_RECHECK);
        if (g_Frontend.waitForService)
            g_Frontend.waitForService(w->mime ? w->mime->viewerName : "", wait);
        return FW_STATE_WAIT_VIEWER;
    }
    case TASK_ABORT:
        FileWriter_EndWait();
        return FileWriter_InitDone(a, -1);
    case FW_STATE_REGISTER:
        if (w->mime && g_Frontend.registerNow &&
            g_Frontend.registerNow(window, w->mime->viewerName)) {
            Task_Block(Task_Current());
            return FW_STATE_REGISTERED;
        }
        return FileWriter_InitDone(a, -1);
    default:
        return FileWriter_InitDone(a, -1);
    }
}

// ------------------------------------------------------------ writing

// Writes text with every line end (CR LF, a lone CR, a lone LF, also when a
// CR LF pair is split between two writes) as CR LF. 1, or 0 when a write
// failed.
static int FileWriter_PutText(FileWriter *w, const char *bytes, int32_t length)
{
    char block[2 * 1024];
    size_t n = 0;
    for (int32_t i = 0; i < length; i++) {
        char c = bytes[i];
        if (c == '\n' && w->afterCR) {
            w->afterCR = 0;
            continue;
        }
        w->afterCR = c == '\r';
        if (c == '\r' || c == '\n') {
            block[n++] = '\r';
            c = '\n';
        }
        block[n++] = c;
        if (n >= sizeof block - 2) {
            if (fwrite(block, 1, n, w->file) != n) return 0;
            n = 0;
        }
    }
    return n == 0 || fwrite(block, 1, n, w->file) == n;
}

int32_t FileWriter_Write(Stream *stream, const char *bytes, int32_t length)
{
    FileWriter *w = (FileWriter *)stream;
    if (!w->file || w->error) {
        w->error = 1;
        return 0;
    }
    if (length > 0) {
        if (!(w->textFile ? FileWriter_PutText(w, bytes, length)
                          : fwrite(bytes, 1, (size_t)length, w->file) == (size_t)length)) {
            w->error = 1;
            return 0;
        }
        w->written += (uint32_t)length;
        if (w->expectedLength > 0) Progress_SetPosition(w->window, (int32_t)w->written);
    }
    return 1;
}

int32_t FileWriter_PutChar(Stream *stream, int c)
{
    char byte = (char)c;
    return FileWriter_Write(stream, &byte, 1);
}

int32_t FileWriter_PutString(Stream *stream, const char *text)
{
    return FileWriter_Write(stream, text ? text : "", text ? (int32_t)strlen(text) : 0);
}

// Closes the file; a failed close (the last buffered block) is a failed
// write.
static void FileWriter_Close(FileWriter *w)
{
    if (!w->file) return;
    if (fclose(w->file) != 0) w->error = 1;
    w->file = nullptr;
}

static void FileWriter_RunHelper(FileWriter *w)
{
    const char *path = w->fileName;
    const char *command = w->mime->command;
    if (!path || !command[0]) return;
    // Each "%s" becomes the quoted path, so that blanks in it cannot split
    // the argument; nothing else of the command is read as a format.
    size_t size = strlen(command) + 3 * (strlen(path) + 2) + 1;
    char *line = (char *)Mem_Alloc(size);
    if (!line) {
        Err_Report(w->window, MSG_NO_MEMORY, nullptr, nullptr);
        return;
    }
    const char *values[3] = {path, path, path};
    if (FileWriter_BuildCommand(line, size, command, values, 3, 1) > 0 && g_Frontend.launchProgram)
        g_Frontend.launchProgram(line);
    Mem_Free(line);
}

static void FileWriter_TellViewer(FileWriter *w)
{
    Request *r = w->request;
    const char *asked = r->url && r->url->askedURL ? r->url->askedURL : "";
    const char *anchor = r->url ? r->url->askedAnchor : nullptr;
    size_t size = strlen(asked) + (anchor ? strlen(anchor) + 1 : 0) + 1;
    char *url = (char *)Mem_Alloc(size);
    if (!url) {
        Err_Report(w->window, MSG_NO_MEMORY, nullptr, nullptr);
        return;
    }
    strcpy(url, asked);
    if (anchor) {
        strcat(url, "#");
        strcat(url, anchor);
    }
    const char *type = Atom_Name(w->type);
    if (g_Frontend.viewDocFile)
        g_Frontend.viewDocFile(w->fileName ? w->fileName : "", url, type ? type : "",
                               w->window ? w->window->serial : 0);
    Mem_Free(url);
}

static void FileWriter_HandOn(FileWriter *w)
{
    int mode = w->mime ? w->mime->presentMode : -1;
    if (mode == MIME_PRESENT_HELPER) {
        FileWriter_RunHelper(w);
    } else if (mode == MIME_PRESENT_VIEWER) {
        FileWriter_TellViewer(w);
    } else if (w->done) {
        w->done(w->doneContext, FileWriter_URL(w), 0);
    }
}

static void FileWriter_Fail(FileWriter *w)
{
    if (w->done) w->done(w->doneContext, FileWriter_URL(w), 1);
    if (w->ownsFile && w->fileName) DeleteFileA(w->fileName);
}

void FileWriter_Free(Stream *stream)
{
    FileWriter *w = (FileWriter *)stream;
    if (!w) return;
    FileWriter_Close(w);
    if (!w->error) {
        if (g_Frontend.addHistory)
            g_Frontend.addHistory(FileWriter_URL(w), nullptr, (uint32_t)time(nullptr));
        FileWriter_HandOn(w);
    } else {
        Err_Report(w->window, MSG_DISK_FULL, w->fileName ? w->fileName : FileWriter_URL(w),
                   nullptr);
        FileWriter_Fail(w);
    }
    Mem_Free(w->fileName);
    Mem_Free(w);
}

void FileWriter_Abort(Stream *stream, int32_t)
{
    FileWriter *w = (FileWriter *)stream;
    if (!w) return;
    FileWriter_Close(w);
    FileWriter_Fail(w);
    Mem_Free(w->fileName);
    Mem_Free(w);
}

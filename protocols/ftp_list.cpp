// The FTP directory page: the NLST names, sorted without regard to case,
// written as links through the listing writer.
#include <string.h>

#include "core/btree.h"
#include "core/chunk.h"
#include "core/err.h"
#include "core/mem.h"
#include "core/netbuf.h"
#include "core/request.h"
#include "core/str.h"
#include "core/stream.h"
#include "core/task.h"
#include "core/url.h"
#include "document/htmldtd.h"
#include "document/htmlstream.h"
#include "document/sgml.h"
#include "protocols/dirlist.h"
#include "protocols/ftp.h"
#include "resources/strings.h"

// Reads directory names from a data socket, collects them in a sorted tree and writes them as
// links in an HTML page. The task opens the page and asks for the first read, then takes in one
// buffer per step until the data ends. The names are written only as the page closes, because
// their order isn't known before. FTPListArgs carries the stream, tree, partial line and buffer
// between steps, and FTPList_End releases them on normal ends, failures and aborts.
static int FTPList_Compare(const void *a, const void *b)
{
    return Str_CompareNoCase((const char *)a, (const char *)b);
}

// Starts an element without attributes: the zeroed present array marks none as given.
static void FTPList_Element(StructuredStream *s, int32_t element)
{
    uint8_t present[SGML_MAX_ATTRIBUTES] = {0};
    const char *values[SGML_MAX_ATTRIBUTES] = {nullptr};
    s->cls->startElement(s, element, present, values, nullptr, nullptr, 0);
}

// Ends the page: the names (unless stopped), the end of the list, and
// everything the writer holds.
static int32_t FTPList_End(FTPListArgs *a, int writeNames)
{
    StructuredStream *s = a->stream;
    if (s) {
        if (writeNames && a->names) {
            // Passing null asks for the first node, so the walk follows the order set by
            // FTPList_Compare.
            for (BTreeNode *n = BTree_Next(a->names, nullptr); n; n = BTree_Next(a->names, n)) {
                FTPList_Element(s, HTML_LI);
                DirList_AddEntry(s, a->base, (const char *)n->object);
            }
        }
        // Closes the HTML_DIR element opened in FTPList_Start, which every path that keeps a
        // stream has already written.
        s->cls->endElement(s, HTML_DIR);
        s->cls->free(s);
        a->stream = nullptr;
    }
    Chunk_Free(a->line);
    a->line = nullptr;
    if (a->names) BTree_FreeAll(a->names);
    a->names = nullptr;
    NetBuf_Free(a->data);
    a->data = nullptr;
    return TASK_DONE;
}

static int32_t FTPList_PushRead(FTPListArgs *a)
{
    return Net_PushRead(a->data, &a->ioStatus, a->request) ? 1 : -1;
}

static int32_t FTPList_Start(LoadContext *window, FTPListArgs *a)
{
    Request *req = a->request;
    const char *url = req->url ? req->url->currentURL : "";
    char *path = Url_Parse(url, "", URL_PART_PATH | URL_PART_PUNCT);
    const char *slash = path ? strrchr(path, '/') : nullptr;
    // The base is what follows the last slash: "/pub/docs" gives "docs", and "/pub/" gives an
    // empty base.
    Str_Copy(a->base, slash ? slash + 1 : "/", FTP_LIST_BASE_MAX);
    Mem_Free(path);

    HTMLDoc *doc = HTMLDoc_New(window, req, 0, Atom_Intern("text/html"), req->outputFormat,
                               req->sink);
    a->names = BTree_New(FTPList_Compare);
    a->line = Chunk_New(FTP_LIST_LINE_STEP);
    a->data = NetBuf_New(a->dataSocket);
    if (!doc || !a->names || !a->line || !a->data) {
        // The document isn't in a->stream yet, so FTPList_End can't reach it and it has to be
        // aborted here.
        if (doc) ((StructuredStream *)doc)->cls->abort((StructuredStream *)doc, STREAM_ABORT_FAILED);
        FTPList_End(a, 0);
        Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
        if (a->status) *a->status = -1;
        return TASK_DONE;
    }
    a->stream = (StructuredStream *)doc;
    DirList_Header(a->stream, url, 0);
    FTPList_Element(a->stream, HTML_DIR);
    if (FTPList_PushRead(a) < 0) {
        if (a->status) *a->status = -1;
        return FTPList_End(a, 0);
    }
    return FTP_LIST_STATE_DATA;
}

// Adds the collected line to the names; 0, or -1 when memory runs out.
static int FTPList_TakeLine(FTPListArgs *a)
{
    // Empty lines are dropped. In "a\r\nb\r\n" the CR stores "a" and the LF then finds nothing
    // collected, so either line end works alone or paired.
    if (a->line->length == 0) return 0;
    if (Chunk_Terminate(a->line) < 0) return -1;
    char *name = Str_Dup(a->line->data);
    Chunk_Clear(a->line);
    if (!name || BTree_Add(a->names, name) < 0) {
        // A name that didn't get into the tree still belongs to this function.
        Mem_Free(name);
        return -1;
    }
    return 0;
}

static int32_t FTPList_Data(LoadContext *window, FTPListArgs *a)
{
    if (a->ioStatus <= 0) return FTPList_End(a, 1); // the end of the data
    NetBuf *b = a->data;
    for (const char *p = b->read; p < b->end; p++) {
        unsigned char ch = (unsigned char)*p;
        if (ch == 0xFF) return FTPList_End(a, 1);
        // The line buffer lives in the arguments, so a name split between two reads is joined:
        // "rea" and then "dme\r" gives "readme".
        int ok = ch == '\r' || ch == '\n' ? FTPList_TakeLine(a) : Chunk_PutChar(a->line, ch);
        if (ok < 0) {
            Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
            if (a->status) *a->status = -1;
            return FTPList_End(a, 1);
        }
    }
    // Marks the whole buffer as consumed before the next read is requested.
    b->read = b->end;
    a->stream->cls->progress(a->stream);
    if (FTPList_PushRead(a) < 0) return FTPList_End(a, 1);
    return FTP_LIST_STATE_DATA;
}

int32_t FTP_ListingToHTML(LoadContext *window, int32_t state, void **params)
{
    FTPListArgs *a = (FTPListArgs *)*params;
    switch (state) {
    case TASK_START: return FTPList_Start(window, a);
    case FTP_LIST_STATE_DATA: return FTPList_Data(window, a);
    // An abort closes the page without the names gathered so far.
    case TASK_ABORT: return FTPList_End(a, 0);
    default: return TASK_DONE;
    }
}

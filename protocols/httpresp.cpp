// Reading an HTTP reply: the header block, the status, the headers into the
// request, the output stream and the body.
#include "protocols/http.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "core/convert.h"
#include "core/err.h"
#include "core/loadctx.h"
#include "core/loadprof.h"
#include "core/mem.h"
#include "core/netbuf.h"
#include "core/prefs.h"
#include "core/progress.h"
#include "core/proto.h"
#include "core/request.h"
#include "core/res.h"
#include "core/str.h"
#include "core/stream.h"
#include "core/task.h"
#include "core/url.h"
#include "document/doc.h"
#include "protocols/cookie.h"
#include "protocols/dcache.h"
#include "protocols/mime.h"
#include "protocols/secmod.h"
#include "resources/strings.h"

// --------------------------------------------------------- header block

int Net_FindHeaderEnd(NetHeaderArgs *a)
{
    static const char kCRLF[] = "\r\n\r\n";
    NetBuf *b = a->current;
    if (!b) return 0;
    // The match counts live in the arguments, not here, so an end mark split over two buffers is
    // still found: "\r\n" at the end of one and "\r\n" at the start of the next bring crlfMatch
    // from 2 to 4. Each buffer must therefore be scanned once, in order.
    for (const char *p = b->read; p < b->end; p++) {
        char c = *p;
        if (c == kCRLF[a->crlfMatch])
            a->crlfMatch++;
        else
            a->crlfMatch = c == '\r' ? 1 : 0;
        // A bare "\n\n" ends the block too. Any other byte, "\r" included, sets this count back to
        // 0, so CRLF line ends do not count as two line feeds.
        a->lflfMatch = c == '\n' ? a->lflfMatch + 1 : 0;
        if (a->crlfMatch == 4 || a->lflfMatch == 2) return 1;
    }
    return 0;
}

// Queues one network read into the current buffer. The read's outcome lands in *result, which
// Net_ReadHeaderStep looks at when the task comes back in the state given here. The arguments are
// freed here only when the push fails.
static int32_t NetHeader_PushRead(NetHeaderArgs *a)
{
    NetReadArgs *read = (NetReadArgs *)Mem_Calloc(1, sizeof *read);
    if (!read) return NET_HEADER_NO_MEMORY;
    read->buf = a->current;
    read->result = a->result;
    read->request = a->request;
    if (!Task_PushCall(Net_ReadTask, read)) {
        Mem_Free(read);
        return NET_HEADER_NO_MEMORY;
    }
    return NET_HEADER_STEP;
}

int32_t Net_ReadHeaderStart(LoadContext *, NetHeaderArgs *a)
{
    if (!a->first) {
        if (a->result) *a->result = -1;
        return TASK_DONE;
    }
    if (!a->current) a->current = a->first;
    return NetHeader_PushRead(a);
}

// Runs after each read: it decides whether the block is complete, the connection is finished, the
// block is too long, or another buffer must be chained on and read. The data stays in the chain
// from first, unconsumed, for the line readers.
int32_t Net_ReadHeaderStep(LoadContext *, NetHeaderArgs *a)
{
    int32_t n = a->result ? *a->result : -1;
    NetBuf *b = a->current;
    // Only the first buffer can show this. Eight-bit bytes near its start without "HTTP/1.0"
    // anywhere in it mean that waiting for a blank line would be pointless.
    if (b == a->first && NetBuf_LooksBinary(b) && !NetBuf_HasHTTP10(b))
        return TASK_DONE; // a reply without headers
    if (n <= 0) {
        // The read brought nothing into a buffer that was added for it, so that buffer is unlinked
        // and current moves back to the one before it. The first buffer stays even when empty,
        // because the caller holds it.
        if (b != a->first && b->end == b->read) {
            NetBuf *prev = a->first;
            while (prev->next != b) prev = prev->next;
            prev->next = nullptr;
            NetBuf_Free(b);
            a->current = prev;
        }
        return TASK_DONE;
    }
    a->total += n;
    if (Net_FindHeaderEnd(a)) return TASK_DONE;
    // The total counts the bytes of all reads, and the end mark is looked for first, so a block
    // that ends within the read that reaches the limit is still accepted. The result is certainly
    // there, since n came from it and was positive.
    if (a->total >= HTTP_HEADER_BLOCK_MAX) {
        *a->result = NET_HEADER_TOO_LONG;
        return TASK_DONE;
    }
    NetBuf *fresh = NetBuf_New(b->socket);
    if (!fresh) return NET_HEADER_NO_MEMORY;
    b->next = fresh;
    a->current = fresh;
    return NetHeader_PushRead(a);
}

// Puts the chain back to one empty buffer with a result of -1, for an abort or a lack of memory.
// The first buffer is kept, so the caller's pointer to it stays good.
static void NetHeader_Reset(NetHeaderArgs *a)
{
    if (a->first) {
        NetBuf_FreeChain(a->first->next);
        a->first->next = nullptr;
        a->first->read = a->first->end = a->first->data;
    }
    a->current = a->first;
    if (a->result) *a->result = -1;
}

int32_t Net_ReadHeaderTask(LoadContext *window, int32_t state, void **params)
{
    NetHeaderArgs *a = (NetHeaderArgs *)*params;
    switch (state) {
    case TASK_START: return Net_ReadHeaderStart(window, a);
    case NET_HEADER_STEP: return Net_ReadHeaderStep(window, a);
    case NET_HEADER_NO_MEMORY:
        Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
        NetHeader_Reset(a);
        return TASK_DONE;
    case TASK_ABORT: NetHeader_Reset(a); return TASK_DONE;
    default: return TASK_DONE;
    }
}

// ------------------------------------------------------------ line reading

char *NetBuf_ReadHeaderLine(NetBuf *buf)
{
    return NetBuf_ReadLine(buf, NETBUF_JOIN, nullptr);
}

// Copies up to size - 1 bytes from the chain's read position.
static int32_t NetBuf_Peek(const NetBuf *buf, char *out, int32_t size)
{
    int32_t n = 0;
    // Walks the chain, so a status line split over small buffers is still seen whole. Nothing is
    // consumed: the read positions stay as they were.
    for (const NetBuf *b = buf; b && n < size - 1; b = b->next)
        for (const char *p = b->read; p < b->end && n < size - 1; p++) out[n++] = *p;
    out[n] = '\0';
    return n;
}

char *NetBuf_ReadStatusLine(NetBuf *buf)
{
    if (!buf) return nullptr;
    char head[21];
    NetBuf_Peek(buf, head, sizeof head);
    char word[21];
    int code = 0;
    // Both the "HTTP/" start and a number after the first word are required. "HTTP/1.0 200 OK"
    // passes; a page that merely begins with other text gives none and keeps all its bytes for the
    // body.
    if (Str_CompareNoCaseN(head, "HTTP/", 5) != 0 || sscanf(head, "%20s%d", word, &code) != 2)
        return nullptr;
    // The header task has ended, so the whole status line is in the chain.
    return NetBuf_ReadLine(buf, NETBUF_AT_END, nullptr);
}

int NetBuf_LooksBinary(const NetBuf *buf)
{
    if (!buf) return 0;
    // Looks at no more than the first 20 unread bytes of this one buffer; an empty buffer counts
    // as not binary.
    const char *end = buf->end - buf->read > 20 ? buf->read + 20 : buf->end;
    for (const char *p = buf->read; p < end; p++)
        if ((unsigned char)*p & 0x80) return 1;
    return 0;
}

int NetBuf_HasHTTP10(const NetBuf *buf)
{
    if (!buf) return 0;
    const size_t n = 8;
    for (const char *p = buf->read; p + n <= buf->end; p++)
        if (Str_NCaseCmp(p, "HTTP/1.0", n) == 0) return 1;
    return 0;
}

HTTPMsg *HTTPMsg_ReadHeaders(NetBuf *buf)
{
    HTTPMsg *m = (HTTPMsg *)Mem_Calloc(1, sizeof *m);
    if (!m) {
        HTTPMsg_ReportNoMemory();
        return nullptr;
    }
    for (;;) {
        char *line = NetBuf_ReadHeaderLine(buf);
        // The blank line that closes the block is consumed here, so the buffer's read position is
        // then at the body's first byte.
        if (!line || !*line) {
            Mem_Free(line);
            return m;
        }
        // Without this test a line lacking a colon would be split anyway and give its first field
        // as a name. Such lines, and headers with an empty name or value, are skipped.
        if (strchr(line, ':')) {
            char *value = line;
            // The name and value point into the line's own memory, so the line may be freed only
            // after the header has been appended.
            char *name = HTTPMsg_ParseHeaderLine(&value, ':');
            if (name && *name && value && *value && !HTTPMsg_AppendHeader(m, name, value)) {
                Mem_Free(line);
                HTTPMsg_Free(m);
                return nullptr;
            }
        }
        Mem_Free(line);
    }
}

// ---------------------------------------------------------- status, headers

int32_t HTTP_StatusMessage(LoadContext *window, int32_t status, HTTPTaskContext *c)
{
    int message = 0, redirect = 0;
    int32_t outcome = HTTP_StatusOutcome(status, g_Prefs.showServerErrors, &message, &redirect);
    // The flag is only raised here. For a redirect outcome HTTP_ProcessHeaders later overwrites it
    // with whether the Location could be followed.
    if (redirect) c->redirect = 1;
    if (message) Err_Report(window, message, c->url, nullptr);
    return outcome;
}

// The received type goes into the request, except for a post: there the
// field names the body that the window's post template sends again with
// the next form.
static void HTTP_NoteType(Request *req, Atom type)
{
    if (req->method != REQ_METHOD_POST) req->contentType = type;
}

static int HTTP_IsType(Atom type, const char *name)
{
    const char *t = Atom_Name(type);
    return t && strcmp(t, name) == 0;
}

// A server may send the browser on only to the network schemes: anything
// else (a file, a terminal session, mail, a search) would run without a click.
static int HTTP_IsFollowableScheme(const char *url)
{
    static const char *const kSchemes[] = {"http", "https", "ftp", "gopher"};
    char *scheme = Url_Parse(url, "", URL_PART_ACCESS);
    int ok = 0;
    for (size_t i = 0; scheme && i < sizeof kSchemes / sizeof kSchemes[0]; i++)
        if (Str_CompareNoCase(scheme, kSchemes[i]) == 0) ok = 1;
    Mem_Free(scheme);
    return ok;
}

// The Location as an absolute URL (heap), or none (nothing to go to, or out
// of memory, which is reported).
static char *HTTP_LocationTarget(const Request *req, const char *location)
{
    if (!req->url || !location || !*location) return nullptr;
    // A location with a scheme is taken as it stands. One without, such as "/new", is resolved
    // against the request's current URL, so this must run before that URL is changed.
    char *scheme = Url_Parse(location, "", URL_PART_ACCESS);
    char *target = nullptr;
    if (scheme && *scheme)
        target = Str_Dup(location);
    else if (scheme)
        target = Url_Parse(location, req->url->currentURL, URL_PART_ALL);
    Mem_Free(scheme);
    if (!target) {
        HTTPMsg_ReportNoMemory();
        return nullptr;
    }
    if (!*target) {
        Mem_Free(target);
        return nullptr;
    }
    return target;
}

// Moves the URL record to the Location; 0 when there is none to follow.
static int HTTP_FollowLocation(HTTPTaskContext *c, const char *location)
{
    Request *req = c->request;
    char *target = HTTP_LocationTarget(req, location);
    // The scheme is tested on the resolved target, not on the header's text, because a relative
    // location takes its scheme from the current URL.
    if (!target || !HTTP_IsFollowableScheme(target)) {
        Mem_Free(target);
        return 0;
    }
    UrlRec_Set(req->url, target);
    Mem_Free(target);
    // The context's url points into the record, so it is taken again after the record has been
    // set; the old pointer must not be used past this step.
    c->url = req->url->currentURL;
    return 1;
}

// A redirection that was not followed because of where it points is told,
// so that the server's own page does not stand there without a word.
static void HTTP_ReportRefusedLocation(LoadContext *window, HTTPTaskContext *c)
{
    // The target is worked out a second time. This gives the same result because a refused
    // Location leaves the URL record as it was.
    const HTTPHeader *h = HTTPMsg_FindHeader(c->responseMsg, "Location");
    char *target = h ? HTTP_LocationTarget(c->request, h->value) : nullptr;
    if (target && !HTTP_IsFollowableScheme(target))
        Err_Report(window, MSG_HTTP_REDIRECT_REFUSED, c->url, target);
    Mem_Free(target);
}

// Moves what the reply's headers say into the request and gives the content type. It may also move
// the URL record to the Location, so whatever needs the URL that was asked for, such as the
// cookies, has to be handled before.
Atom HTTP_ProcessHeaders(HTTPTaskContext *c)
{
    Request *req = c->request;
    HTTPMsg *resp = c->responseMsg;

    const HTTPHeader *conn = HTTPMsg_FindHeader(resp, "Connection");
    req->keepConnection = conn && Str_CompareNoCase(conn->value, "Keep-Alive") == 0;

    Atom type = 0;
    const HTTPHeader *ct = HTTPMsg_FindHeader(resp, "Content-Type");
    if (ct) {
        HTTPHeader *parsed = HTTPMsg_ParseHeaderValue(ct);
        if (parsed) {
            // The value is lowered first, so that "Text/HTML" and "text/html" become the same atom
            // and the exact comparisons in HTTP_IsType hold.
            if (parsed->value) type = Atom_Intern(Str_ToLower(parsed->value));
            const HTTPParam *charset = HTTPMsg_FindParam(parsed, "charset");
            req->charset = charset && charset->value ? Atom_Intern(charset->value) : Doc_CharsetAtom();
            const HTTPParam *boundary = HTTPMsg_FindParam(parsed, "boundary");
            if (boundary && boundary->value) req->boundary = Atom_Intern(boundary->value);
            HTTPMsg_FreeHeaders(parsed);
        }
    }

    const HTTPHeader *h;
    c->lengthKnown = 0;
    if ((h = HTTPMsg_FindHeader(resp, "Content-Length")) && h->value) {
        char *end = nullptr;
        // The end pointer tells a real "0" from text without digits: "abc" leaves it at the start
        // and the length unknown. A negative number is unknown as well, and the body then runs
        // until the connection closes.
        long n = strtol(h->value, &end, 10);
        // "0" is a length too: the body is empty and ends at once.
        c->lengthKnown = end != h->value && n >= 0 && n <= INT32_MAX;
        req->contentLength = c->lengthKnown ? (int32_t)n : 0;
    }
    // Dates of this reply only: none is taken over from an earlier one.
    req->lastModified = (h = HTTPMsg_FindHeader(resp, "Last-Modified")) ? HTTP_ParseDate(h->value) : 0;
    req->expires = (h = HTTPMsg_FindHeader(resp, "Expires")) ? HTTP_ParseDate(h->value) : 0;
    if ((h = HTTPMsg_FindHeader(resp, "Content-Transfer-Encoding")) && h->value)
        req->encoding = Atom_Intern(h->value);
    // The Location is handled before the suffix test below, which therefore looks at the new URL
    // when one was followed.
    int followed = (h = HTTPMsg_FindHeader(resp, "Location")) && HTTP_FollowLocation(c, h->value);
    // A redirection without a usable Location is shown as the reply it is.
    if (c->outcome == HTTP_OUTCOME_REDIRECT) c->redirect = followed;

    // Proxies often label everything plain or binary: the suffix knows better.
    if (req->url && req->url->proxyKind != PROXY_DIRECT &&
        (HTTP_IsType(type, "text/plain") || HTTP_IsType(type, "application/octet-stream"))) {
        // The lookup writes the encoding straight into the request. The old one is kept, so that
        // it can be put back when the suffix gives no better type and the reply's own label
        // stands.
        Atom encoding = req->encoding;
        Atom guess = MIME_TypeFromFileName(req->url->currentURL, &req->encoding, nullptr);
        if (HTTP_IsType(guess, "text/plain") || HTTP_IsType(guess, "application/octet-stream"))
            req->encoding = encoding;
        else
            type = guess;
    }
    // No Content-Type at all means HTML. This comes after the suffix test, which had no type to
    // match in that case.
    if (!ct) type = Atom_Intern("text/html");
    HTTP_NoteType(req, type);
    return type;
}

Atom HTTP_GuessHeaderlessType(const char *url, Request *request, const NetBuf *buf)
{
    Atom encoding = 0;
    Atom type = MIME_TypeFromFileName(url, &encoding, nullptr);
    if (request) request->encoding = encoding;
    // An unknown suffix usually gives the binary type. If the first bytes hold no eight-bit
    // characters, the reply is taken for HTML instead.
    if (HTTP_IsType(type, "application/octet-stream") && !NetBuf_LooksBinary(buf))
        type = Atom_Intern("text/html");
    return type;
}

// ------------------------------------------------------------ the stream

static int32_t HTTP_Fail(HTTPTaskContext *c)
{
    if (c->result) *c->result = -1;
    return HTTP_Cleanup(c);
}

static int32_t HTTP_Done(HTTPTaskContext *c, int32_t result)
{
    if (c->result) *c->result = result;
    return HTTP_Cleanup(c);
}

static void HTTP_AbortStream(HTTPTaskContext *c, int32_t code)
{
    // The pointer is cleared after the abort, so a later cleanup or finish cannot reach the stream
    // a second time.
    if (c->stream) c->stream->cls->abort(c->stream, code);
    c->stream = nullptr;
}

static int HTTP_IsTextEncoding(Atom encoding)
{
    return HTTP_IsType(encoding, "7bit") || HTTP_IsType(encoding, "8bit");
}

// The status of the reply being read; 0 for one without a status line.
static int32_t HTTP_ReplyStatus(const HTTPTaskContext *c)
{
    return c->statusLine ? HTTP_ParseStatusCode(c->statusLine) : 0;
}

// A cached copy that the reply says is current is shown instead: the
// connection is dropped and the "dcache" load runs in this load's place.
// 1 when that load was pushed.
static int HTTP_ServeCachedCopy(LoadContext *window, HTTPTaskContext *c)
{
    Request *req = c->request;
    int32_t status = HTTP_ReplyStatus(c);
    if (!g_Prefs.diskCacheEnabled || (req->flags & REQ_FLAG_RELOAD) || !c->url ||
        (req->method != REQ_METHOD_GET && req->method != 0))
        return 0;
    // Only a full reply or "not modified" speaks for the copy; an error page
    // with a date says nothing about it.
    if (status != 200 && status != 304) return 0;
    // A full reply needs a date to compare with the copy's. A 304 needs none, since the server has
    // made the comparison itself.
    if (status == 200 && !req->lastModified) return 0;
    CacheEntry *entry = Cache_Lookup(c->url, nullptr, nullptr, nullptr);
    if (!entry) return 0;
    // A newer date on the server makes the copy stale, so it is removed and the reply is read as
    // usual. With equal or older dates the copy is shown.
    if (status == 200 && (uint32_t)req->lastModified > entry->lastModified) {
        Cache_Remove(c->url);
        return 0;
    }
    LoadArgs *args = (LoadArgs *)Mem_Calloc(1, sizeof *args);
    if (!args) return 0;
    // The cache load takes over the request and this load's result pointer, so its outcome reaches
    // whoever waits for this load.
    args->request = req;
    args->result = c->result;
    entry->verified = 1;
    CacheEntry_Touch(entry);
    HTTP_Cleanup(c);
    // From the cleanup on there is no way back to reading the reply. A failed push therefore also
    // gives 1, with a failed result, to keep the caller from building a stream on a finished
    // context.
    if (!Task_PushCall(DCache_Load, args)) {
        Mem_Free(args);
        if (c->result) *c->result = LOAD_FAILED;
        return 1;
    }
    (void)window;
    return 1;
}

// With the cache on, a whole 200 reply to a GET that carries a date and has
// not expired gets a cache writer in front of its stack; any other reply
// removes the URL's copy.
static void HTTP_AddCacheWriter(HTTPTaskContext *c, Atom type)
{
    Request *req = c->request;
    if (!g_Prefs.diskCacheEnabled || !c->url) return;
    int get = req->method == REQ_METHOD_GET || req->method == 0;
    int32_t now = (int32_t)time(nullptr);
    // A reply without a status line has status 0 and so is never stored. An expiry equal to the
    // present second already counts as expired.
    if (!get || HTTP_ReplyStatus(c) != 200 || !req->lastModified ||
        (req->expires && req->expires <= now)) {
        Cache_Remove(c->url);
        return;
    }
    // The expected size is 0 when the length is unknown, which covers a Content-Length that could
    // not be used.
    uint32_t expected = c->lengthKnown && req->contentLength > 0 ? (uint32_t)req->contentLength : 0;
    CacheEntry *entry = Cache_NewEntry(c->url, type, expected);
    if (!entry) return;
    Stream *writer = CacheWriter_New(c->stream, entry, c->url);
    // Nothing owns the entry yet when the writer fails, so its file and record are removed here.
    // The load goes on uncached with the stack it has.
    if (!writer) {
        remove(entry->file);
        CacheEntry_Free(entry);
        return;
    }
    CacheEntry_Touch(entry);
    entry->lastModified = (uint32_t)req->lastModified;
    entry->expires = (uint32_t)req->expires;
    c->stream = writer;
}

// Builds the stack from the inside out: the converter for the type, the text stage before it, then
// the cache writer in front. HTTP_ReadBody writes to the front, so the cache stores the bytes as
// they came, before any text conversion. It gives the state that reads the body, or that of a
// cached copy.
int32_t HTTP_SetupStream(LoadContext *window, HTTPTaskContext *c, Atom type, Atom encoding)
{
    Request *req = c->request;
    if (window && !window->loadType) window->loadType = type;
    HTTP_NoteType(req, type);

    // Asked before any stream exists, so that nothing has to be aborted when the copy takes over.
    if (HTTP_ServeCachedCopy(window, c)) return HTTP_STATE_FROM_CACHE;

    c->stream = Conv_StreamStack(window, type, req);
    if (!c->stream) return HTTP_Fail(c);

    static Atom s_textAny;
    if (!s_textAny) s_textAny = Atom_Intern("text/*");
    // The text stage is left out for raw loads. Otherwise a text type or a 7bit or 8bit encoding
    // is enough to add it.
    if (!(req->flags & REQ_FLAG_RAW) &&
        (Conv_TypeMatches(s_textAny, type) || HTTP_IsTextEncoding(encoding))) {
        Stream *text = NetToText_New(c->stream);
        if (!text) {
            Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
            HTTP_AbortStream(c, STREAM_ABORT_FAILED);
            return HTTP_Fail(c);
        }
        c->stream = text;
    }
    Net_ShowTransferStatus(window, c->stream, req);
    HTTP_AddCacheWriter(c, type);

    // A positive status lets HTTP_ReadBody start with the bytes already buffered behind the
    // headers instead of waiting for a read. It is set before the init call is pushed, because
    // that call reports into the same field.
    c->ioStatus = 1;
    c->received = 0;

    KeepAliveSlot *slot = c->slot;
    // The connection is entered in its slot only if the reply agreed to keep it. A slot that
    // already holds an HTTP connection is left as it is.
    if (req->keepConnection && slot && slot->kind != KEEP_HTTP) {
        slot->address = c->connectedAddress;
        slot->socket = (SOCKET)c->socket;
        slot->kind = KEEP_HTTP;
        slot->input = c->input;
        slot->port = c->port;
        slot->ssl = req->ssl;
        slot->idle = 1;
        slot->inUse = 1;
    }

    if (c->stream->cls->init) {
        StreamInitArgs *init = (StreamInitArgs *)Mem_Alloc(sizeof *init);
        if (!init) {
            Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
            HTTP_AbortStream(c, STREAM_ABORT_FAILED);
            return HTTP_Fail(c);
        }
        init->stream = c->stream;
        init->request = req;
        // A stream whose init fails leaves a negative status here, and HTTP_ReadBody then aborts
        // the stream before writing to it.
        init->result = &c->ioStatus;
        if (!Task_PushCall(c->stream->cls->init, init)) {
            Mem_Free(init);
            HTTP_AbortStream(c, STREAM_ABORT_FAILED);
            return HTTP_Fail(c);
        }
    }
    return HTTP_STATE_READ_BODY;
}

int32_t HTTP_Finish(HTTPTaskContext *c)
{
    if (c->stream) c->stream->cls->free(c->stream);
    c->stream = nullptr;
    return HTTP_Done(c, c->redirect ? LOAD_REDIRECT : LOAD_OK);
}

// Entered once after the stream is set up and again after each network read. Each round writes out
// what is buffered, then either finishes or pushes one more read and returns to the same state.
// The status tells a failure (negative), a closed connection (0) or new data (positive).
int32_t HTTP_ReadBody(LoadContext *window, HTTPTaskContext *c)
{
    if (c->ioStatus < 0) {
        HTTP_AbortStream(c, STREAM_ABORT_FAILED);
        return HTTP_Fail(c);
    }
    Request *req = c->request;
    if (c->ioStatus == 0) {
        // The server closed before the length it announced: what arrived is
        // shown, but the load is no success and the page stays incomplete.
        if (c->lengthKnown && c->received < req->contentLength) {
            Net_ReportCutShort(window, req);
            HTTP_AbortStream(c, STREAM_ABORT_FAILED);
            return HTTP_Fail(c);
        }
        return HTTP_Finish(c);
    }

    while (c->input) {
        NetBuf *b = c->input;
        int32_t length = (int32_t)(b->end - b->read);
        // The body is the announced length; what follows it is not this
        // reply's (and keeps the connection from being reused).
        if (c->lengthKnown && length > req->contentLength - c->received)
            length = req->contentLength - c->received;
        if (length > 0) {
            LoadProf_Enter(LOADPROF_WRITE);
            int32_t go = c->stream->cls->write(c->stream, b->read, length);
            LoadProf_Leave();
            b->read += length;
            c->received += length;
            LoadProf_Block(length);
            if (req->contentLength > 0) Progress_SetPosition(window, c->received);
            // A stream that wants no more data ends the load as a normal finish, not as a failure.
            if (!go) return HTTP_Finish(c);
        }
        // An announced length of 0 stops here in the first round with nothing written.
        if (c->lengthKnown && c->received >= req->contentLength) break;
        // The last buffer is kept, because the next read needs one to fill.
        if (!b->next) break;
        c->input = b->next;
        // The slot may hold this same chain for the next load, so its pointer moves on before the
        // buffer is freed.
        if (c->slot && c->slot->input == b) c->slot->input = c->input;
        NetBuf_Free(b);
    }
    if (c->lengthKnown && c->received >= req->contentLength) return HTTP_Finish(c);

    NetReadArgs *read = (NetReadArgs *)Mem_Calloc(1, sizeof *read);
    if (!read) {
        Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
        HTTP_AbortStream(c, STREAM_ABORT_FAILED);
        return HTTP_Fail(c);
    }
    read->buf = c->input;
    read->result = &c->ioStatus;
    read->request = req;
    if (!Task_PushCall(Net_ReadTask, read)) {
        Mem_Free(read);
        HTTP_AbortStream(c, STREAM_ABORT_FAILED);
        return HTTP_Fail(c);
    }
    return HTTP_STATE_READ_BODY;
}

// ---------------------------------------------------------- the response

static int HTTP_TakeHeaders(HTTPTaskContext *c)
{
    // A retry after a challenge comes through here again, so an earlier reply's headers are freed
    // first. The status line must have been read already, as this takes lines up to the blank one.
    HTTPMsg_Free(c->responseMsg);
    c->responseMsg = HTTPMsg_ReadHeaders(c->input);
    if (!c->responseMsg) return 0;
    // Cookies are taken while the request still carries the URL that sent them;
    // HTTP_ProcessHeaders may move it to the Location afterwards.
    Cookie_ProcessResponse(c->responseMsg->firstHeader, c->request);
    return 1;
}

// The reply's own body is the page.
static int32_t HTTP_ShowReply(LoadContext *window, HTTPTaskContext *c)
{
    Atom type = HTTP_ProcessHeaders(c);
    return HTTP_SetupStream(window, c, type, c->request->encoding);
}

// A module may have pointed the request at a new URL (service 0x100C).
static void HTTP_FollowRequestURL(HTTPTaskContext *c)
{
    if (c->request && c->request->url) c->url = c->request->url->currentURL;
}

// Points the request at a new URL and rewrites the message's request line and host to match. The
// message's headers and body are left alone. It gives 0 when an argument is missing or the URL
// cannot be set.
int HTTP_RebuildRequestForURL(void *, Request *request, HTTPUrlChange *change)
{
    if (!request || !request->url || !change || !change->url || !change->message) return 0;
    // Copied first: the URL may be the record's own.
    char *url = Str_Dup(change->url);
    if (!url) return 0;
    int32_t proxyKind = UrlRec_Set(request->url, url);
    Mem_Free(url);
    if (proxyKind < 0 || !request->url->currentURL) return 0;
    int32_t method = Req_MethodNumber(change->message->method ? change->message->method : "GET");
    return HTTPReq_SetURL(request->url->currentURL, change->message, method, proxyKind);
}

void HTTP_ResponsePhaseStep(void *argument)
{
    HTTPTaskContext *c = (HTTPTaskContext *)argument;
    // The same call as in HTTP_HandleAuthChallenge, but with 0 as its last argument, made from the
    // modal phase after the module answered SECMOD_OWN_INTERFACE.
    c->verdict = SecMod_ProcessResponse(&c->modules.call, c->module, c->matchedHeader,
                                        c->requestMsg, c->responseMsg, &c->moduleMsg, 0);
}

int32_t HTTP_RunResponsePhase(LoadContext *window, HTTPTaskContext *c)
{
    if (!HTTP_PushModalPhase(c, HTTP_ResponsePhaseStep, "Processing Server Response")) {
        // If the phase cannot be started there is no verdict to wait for. An incomplete one leads
        // straight to showing the server's page.
        c->verdict = SECMOD_INCOMPLETE;
        return HTTP_AfterResponsePhase(window, c);
    }
    return HTTP_STATE_AFTER_RESPONSE;
}

int32_t HTTP_AfterResponseState(LoadContext *window, HTTPTaskContext *c)
{
    // A phase that did not run to its end may have left an old verdict behind, so that one is not
    // used.
    if (c->modalDone != 1) c->verdict = SECMOD_INCOMPLETE;
    return HTTP_AfterResponsePhase(window, c);
}

int32_t HTTP_AfterResponsePhase(LoadContext *window, HTTPTaskContext *c)
{
    // The module may have replaced the URL record's string, so the pointer is renewed before
    // anything below uses it.
    HTTP_FollowRequestURL(c);
    if (c->verdict != SECMOD_NEW_REQUEST && c->verdict != SECMOD_SAME_REQUEST)
        return HTTP_ShowReply(window, c);
    // For SECMOD_SAME_REQUEST, or a new request without a message, the old request is sent again.
    // Otherwise the module's message moves into the context, and clearing moduleMsg leaves it with
    // one owner.
    if (c->verdict == SECMOD_NEW_REQUEST && c->moduleMsg) {
        HTTPMsg_Free(c->requestMsg);
        c->requestMsg = c->moduleMsg;
        c->moduleMsg = nullptr;
    }
    // The challenge's body is not read: its connection cannot carry the
    // next request.
    HTTP_DropConnection(c);
    HTTPMsg_Free(c->responseMsg);
    c->responseMsg = nullptr;
    // The matched header was found in the reply just freed, so it is dropped along with it.
    c->matchedHeader = nullptr;
    // The request still carries the cookies of the first try, and the challenge may have set new
    // ones. All old Cookie headers go first, so that the retry does not send two sets.
    for (HTTPHeader *old; (old = HTTPMsg_FindHeader(c->requestMsg, "Cookie"));) {
        HTTPMsg_RemoveHeader(c->requestMsg, old);
        HTTPMsg_FreeHeaders(old);
    }
    Cookie_AddRequestHeader(c->requestMsg, c->request);
    c->verdict = SECMOD_GO_ON;
    return HTTP_PrepareConnection(window, c);
}

int32_t HTTP_HandleAuthChallenge(LoadContext *window, HTTPTaskContext *c)
{
    // Three challenges are handled in one load; the fourth shows the server's page, which ends a
    // loop of refused credentials.
    if (++c->authAttempts > 3) {
        Err_Report(window, MSG_AUTH_TOO_MANY, nullptr, nullptr);
        return HTTP_ShowReply(window, c);
    }
    HTTPHeader *matched = nullptr;
    c->module = SecMod_FindAuthModule(c->outcome, c->responseMsg, &matched);
    c->matchedHeader = matched;
    // Without a module that speaks the challenge the server's page is shown.
    if (!c->module) return HTTP_ShowReply(window, c);
    HTTPMsg_Free(c->moduleMsg);
    c->moduleMsg = nullptr;
    // The module is first asked with 1 as the last argument. Unless it wants its own interface,
    // its verdict is acted on at once, without a modal phase.
    c->verdict = SecMod_ProcessResponse(&c->modules.call, c->module, matched, c->requestMsg,
                                        c->responseMsg, &c->moduleMsg, 1);
    if (c->verdict == SECMOD_OWN_INTERFACE) return HTTP_RunResponsePhase(window, c);
    return HTTP_AfterResponsePhase(window, c);
}

// Takes over when the header task has ended: reads the status line, settles the outcome and picks
// the next state. A retry after a challenge passes through here again, so what is left of the
// reply before is replaced rather than assumed empty.
int32_t HTTP_ReadResponse(LoadContext *window, HTTPTaskContext *c)
{
    Request *req = c->request;
    if (c->ioStatus == NET_HEADER_TOO_LONG) {
        Err_Report(window, MSG_HTTP_UNEXPECTED, c->url, nullptr);
        return HTTP_Fail(c);
    }
    // A closed or failed read is fatal only when nothing is buffered. A short reply whose
    // connection closed before a blank line still goes on and is shown.
    if (c->ioStatus <= 0 && NetBuf_Pending(c->input) == 0) return HTTP_Fail(c);

    Mem_Free(c->statusLine);
    c->statusLine = NetBuf_ReadStatusLine(c->input);
    // No status line means the bytes are the body itself. Nothing has been consumed, so the stream
    // gets them from the first one on.
    if (!c->statusLine) {
        Atom type = HTTP_GuessHeaderlessType(c->url, req, c->input);
        return HTTP_SetupStream(window, c, type, req->encoding);
    }

    // A HEAD request asks for the header whatever the status: an error's
    // header is a header too.
    if (req->method == REQ_METHOD_HEAD) {
        NetBuf *b = c->input;
        size_t n = (size_t)(b->end - b->read);
        char *text = (char *)Mem_Alloc(n + 1);
        if (!text) {
            Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
            return HTTP_Fail(c);
        }
        // The header text is copied before any header line is read, since reading moves the
        // buffer's position. The status line is already gone and is not part of the text.
        memcpy(text, b->read, n);
        text[n] = '\0';
        Mem_Free(req->headerText);
        req->headerText = text;
    }
    c->outcome = HTTP_StatusMessage(window, HTTP_ParseStatusCode(c->statusLine), c);
    switch (c->outcome) {
    case HTTP_OUTCOME_BODY: {
        // The header text is all that was asked for, so the headers are not parsed and no stream
        // is built.
        if (req->method == REQ_METHOD_HEAD) return HTTP_Done(c, LOAD_OK);
        if (!HTTP_TakeHeaders(c)) return HTTP_Fail(c);
        HTTPHeader *matched = nullptr;
        SecModule *module = SecMod_FindAuthModule(0, c->responseMsg, &matched);
        if (module &&
            SecMod_Check200(&c->modules.call, module, matched, c->requestMsg, c->responseMsg) ==
                SECMOD_UNWRAP)
            HTTP_ReportModuleTexts(window, MSG_UNWRAP_1, module->name);
        // The module's check may have changed the request's URL, and a relative Location must be
        // resolved against the new one.
        HTTP_FollowRequestURL(c);
        Atom type = HTTP_ProcessHeaders(c);
        return HTTP_SetupStream(window, c, type, req->encoding);
    }
    case HTTP_OUTCOME_AUTH:
    case HTTP_OUTCOME_PAYMENT:
        if (!HTTP_TakeHeaders(c)) return HTTP_Fail(c);
        return HTTP_HandleAuthChallenge(window, c);
    case HTTP_OUTCOME_REDIRECT: {
        if (!HTTP_TakeHeaders(c)) return HTTP_Fail(c);
        Atom type = HTTP_ProcessHeaders(c);
        if (!c->redirect) {
            // Nowhere to go: the reply's own body is the page.
            HTTP_ReportRefusedLocation(window, c);
            if (req->method == REQ_METHOD_HEAD) return HTTP_Done(c, LOAD_OK);
            return HTTP_SetupStream(window, c, type, req->encoding);
        }
        // HTTP_SetupStream, which otherwise records the window's type, is not run for a followed
        // redirect, so it is done here. The body stays unread, and the result tells the waiting
        // load to go to the new URL.
        if (window && !window->loadType) window->loadType = type;
        return HTTP_Done(c, LOAD_REDIRECT);
    }
    default: return HTTP_Done(c, LOAD_OK);
    }
}

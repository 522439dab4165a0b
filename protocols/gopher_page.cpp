// Gopher pages: menus, CSO results and the two search pages, written as
// elements into an HTML document stream.
#include <string.h>

#include "core/err.h"
#include "core/mem.h"
#include "core/netbuf.h"
#include "core/stream.h"
#include "core/task.h"
#include "document/htmldtd.h"
#include "protocols/gopher.h"
#include "protocols/htmlpage.h"
#include "resources/strings.h"

// The reason handed to the stream's abort when a page task is stopped before its end.
enum { GOPHER_STOPPED = -10000 };

// Writes the words "<url> index" twice, once as the title and once as the heading, then the search
// field and the message. The stream is freed at the end, so a caller must not touch it afterwards.
static void Gopher_WriteSearchPage(StructuredStream *s, const char *url, int message)
{
    static const int32_t kHeads[] = {HTML_TITLE, HTML_H1};
    for (int32_t element : kHeads) {
        HTMLPage_Start(s, element);
        s->cls->putString(s, url);
        s->cls->putString(s, " index");
        s->cls->endElement(s, element);
    }
    HTMLPage_Start(s, HTML_ISINDEX);
    HTMLPage_PutMessage(s, message);
    s->cls->free(s);
}

void Gopher_WriteIndexPage(StructuredStream *s, const char *url)
{
    Gopher_WriteSearchPage(s, url, MSG_GOPHER_INDEX);
}

void Gopher_WriteCSOPage(StructuredStream *s, const char *url)
{
    Gopher_WriteSearchPage(s, url, MSG_GOPHER_CSO_INDEX);
}

// ------------------------------------------------------------ reading lines

static int32_t Page_PushRead(GopherMenuArgs *a)
{
    // The byte count or failure of the read lands in ioStatus, which Page_Data looks at first when
    // the task comes back in the data state. A read that could not be pushed gives -1, and no
    // further step may then be awaited.
    return Net_PushRead(a->buf, &a->ioStatus, nullptr) ? GOPHER_PAGE_STATE_DATA : -1;
}

// Makes the receive buffer before anything is written. On failure the stream is aborted and
// cleared here and buf stays null, which is how the callers tell that there is nothing left to
// end.
static int32_t Page_Begin(LoadContext *window, GopherMenuArgs *a)
{
    a->buf = NetBuf_New(a->socket);
    if (!a->buf) {
        a->stream->cls->abort(a->stream, STREAM_ABORT_FAILED);
        a->stream = nullptr;
        Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
        if (a->status) *a->status = -1;
        return TASK_DONE;
    }
    return 0;
}

// Line handlers say whether the rest of the block is to be ignored.
typedef int (*PageLineFn)(GopherMenuArgs *a);

// Feeds the block's lines to the handler. 1 when the page ended (0xFF).
static int Page_Scan(GopherMenuArgs *a, PageLineFn onLine)
{
    // A handler that returns nonzero drops only the rest of this block: the result is still 0, so
    // Page_Data goes on to read the next one. A line cut off by the end of the block stays in line
    // and length and is completed by the next block.
    for (;;) {
        int got = HTMLPage_NextLine(a->buf, a->line, &a->length, GOPHER_LINE_MAX);
        if (got == HTMLPAGE_LINE_END) return 1;
        if (got == HTMLPAGE_LINE_MORE || onLine(a)) break;
    }
    // Marks the whole block as used, also when the handler stopped with lines still unread.
    a->buf->read = a->buf->end;
    return 0;
}

// One received block: its lines, the document reformatted, the next read.
static int32_t Page_Data(GopherMenuArgs *a, PageLineFn onLine, int32_t (*end)(GopherMenuArgs *),
                         const int32_t *done)
{
    // Zero means the connection was closed and a negative value a failed read; both end the page
    // normally with what has been written so far.
    if (a->ioStatus <= 0) return end(a);
    // The end function frees the stream, so it must be the last thing done with the block. The
    // done flag is needed for CSO pages because a handler's stop alone does not end the page.
    if (Page_Scan(a, onLine) || (done && *done)) return end(a);
    a->stream->cls->progress(a->stream);
    if (Page_PushRead(a) < 0) return end(a);
    return GOPHER_PAGE_STATE_DATA;
}

static int32_t Page_Abort(GopherMenuArgs *a)
{
    // The stream is already gone when Page_Begin failed, hence the test. Clearing both pointers
    // keeps a later step from releasing them twice.
    if (a->stream) a->stream->cls->abort(a->stream, GOPHER_STOPPED);
    a->stream = nullptr;
    NetBuf_Free(a->buf);
    a->buf = nullptr;
    return TASK_DONE;
}

// ------------------------------------------------------------ menu

static int Menu_Line(GopherMenuArgs *a)
{
    StructuredStream *s = a->stream;
    char *text = nullptr, *target = nullptr;
    // The parser hands over heap strings, and this function must free them on every path that gets
    // past the end marker.
    int kind = Gopher_ParseMenuLine(a->line, &text, &target);
    if (kind == GOPHER_MENU_END) return 1;
    if (kind != GOPHER_MENU_SKIP) {
        HTMLPage_Start(s, HTML_LI);
        if (kind == GOPHER_MENU_TEXT) {
            s->cls->putString(s, text);
        } else if (kind == GOPHER_MENU_WEB) {
            // The text serves as the link's title too.
            HTMLPage_WriteLink(s, text, target, text);
        } else {
            s->cls->putString(s, "        ");
            HTMLPage_WriteLink(s, text, target, text);
            s->cls->putString(s, "\n");
        }
    }
    // Reached for skipped lines as well: a web line that ran out of memory may have left one of
    // the two strings allocated.
    Mem_Free(text);
    Mem_Free(target);
    return 0;
}

// Closes the list opened at the start and gives up both the stream and the buffer; it also serves
// when the very first read cannot be pushed.
static int32_t Menu_End(GopherMenuArgs *a)
{
    a->stream->cls->endElement(a->stream, HTML_MENU);
    a->stream->cls->free(a->stream);
    a->stream = nullptr;
    NetBuf_Free(a->buf);
    a->buf = nullptr;
    return TASK_DONE;
}

int32_t Gopher_MenuToHTML(LoadContext *window, int32_t state, void **params)
{
    GopherMenuArgs *a = (GopherMenuArgs *)*params;
    switch (state) {
    case TASK_START:
        // The buffer test catches the failed start whatever sign TASK_DONE has.
        if (Page_Begin(window, a) < 0 || !a->buf) return TASK_DONE;
        HTMLPage_PutMessage(a->stream, MSG_GOPHER_MENU);
        HTMLPage_Start(a->stream, HTML_MENU);
        return Page_PushRead(a) < 0 ? Menu_End(a) : GOPHER_PAGE_STATE_DATA;
    case GOPHER_PAGE_STATE_DATA: return Page_Data(a, Menu_Line, Menu_End, nullptr);
    case TASK_ABORT: return Page_Abort(a);
    default: return TASK_DONE;
    }
}

// ------------------------------------------------------------ CSO

static int CSO_Line(GopherMenuArgs *page)
{
    // This cast holds because page is the first member of CSOResultArgs, so both have the same
    // address. The handler must therefore be used only with a block of that type.
    CSOResultArgs *a = (CSOResultArgs *)page;
    StructuredStream *s = page->stream;
    const char *line = page->line;
    if (line[0] == '2') {
        // The final status: the server has said all it will.
        a->done = 1;
        return 1;
    }
    if (line[0] == '5') {
        // Skips a three-digit code and the character after it: "501:No match" becomes the heading
        // "No match". A line of four characters or fewer gives an empty heading.
        HTMLPage_WriteElement(s, HTML_H2, strlen(line) > 4 ? line + 4 : "");
        a->done = 1;
        return 1;
    }
    char digit = 0;
    const char *field = Gopher_CSOField(line, &digit);
    if (!field) return 0;
    // A changed digit starts a new entry, whose first field becomes a heading between two
    // preformatted parts. With "-200:1:name: x" and then "-200:1:phone: 5", the first line is a
    // heading and the second plain text. Going from entry 9 to 10 still shows as a change, from
    // '9' to '0'.
    if (digit != a->entryDigit) {
        s->cls->endElement(s, HTML_PRE);
        HTMLPage_Start(s, HTML_H2);
        s->cls->putString(s, field);
        s->cls->putString(s, "\n");
        s->cls->endElement(s, HTML_H2);
        HTMLPage_Start(s, HTML_PRE);
    } else {
        s->cls->putString(s, field);
        s->cls->putString(s, "\n");
    }
    a->entryDigit = digit;
    return 0;
}

// Closes the preformatted part that is open at this point, whether it came from the start or from
// the last entry's heading.
static int32_t CSO_End(GopherMenuArgs *a)
{
    StructuredStream *s = a->stream;
    s->cls->putString(s, "\n");
    s->cls->endElement(s, HTML_PRE);
    s->cls->putString(s, "\n");
    s->cls->free(s);
    a->stream = nullptr;
    NetBuf_Free(a->buf);
    a->buf = nullptr;
    return TASK_DONE;
}

int32_t Gopher_CSOToHTML(LoadContext *window, int32_t state, void **params)
{
    CSOResultArgs *a = (CSOResultArgs *)*params;
    switch (state) {
    case TASK_START:
        if (Page_Begin(window, &a->page) < 0 || !a->page.buf) return TASK_DONE;
        HTMLPage_Start(a->page.stream, HTML_H1);
        HTMLPage_PutMessage(a->page.stream, MSG_GOPHER_CSO_RESULTS);
        a->page.stream->cls->endElement(a->page.stream, HTML_H1);
        HTMLPage_Start(a->page.stream, HTML_PRE);
        // No entry seen yet: zero differs from any digit character, so the first field is written
        // as a heading.
        a->entryDigit = 0;
        return Page_PushRead(&a->page) < 0 ? CSO_End(&a->page) : GOPHER_PAGE_STATE_DATA;
    case GOPHER_PAGE_STATE_DATA: return Page_Data(&a->page, CSO_Line, CSO_End, &a->done);
    case TASK_ABORT: return Page_Abort(&a->page);
    default: return TASK_DONE;
    }
}

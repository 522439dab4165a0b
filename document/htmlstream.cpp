// The "text/html" structured stream.
#include "document/htmlstream.h"

#include <string.h>

#include "core/buf.h"
#include "core/chunk.h"
#include "core/mem.h"
#include "core/request.h"
#include "core/str.h"
#include "core/url.h"
#include "document/builder.h"
#include "document/sgml.h"
#include "document/style.h"
#include "media/map.h"
#include "resources/strings.h"

// The initialisers are positional, so their order must follow the fields of StructuredClass. The
// parser and HTMLDoc_StartAnchor reach the document through this table.
static const StructuredClass kHTMLDocClass = {
    "text/html",        HTMLDoc_Free,         HTMLDoc_Abort,      HTMLDoc_PutChar,
    HTMLDoc_PutString,  HTMLDoc_Write,        HTMLDoc_StartElement, HTMLDoc_EndElement,
    HTMLDoc_PutEntity,  HTMLDoc_AppendSource, HTMLDoc_Progress,   HTMLDoc_GetSource,
};

const StructuredClass *HTMLDoc_Class(void)
{
    return &kHTMLDocClass;
}

static int HTMLDoc_IsWhite(int c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Frees only the title, the URL copy and the record itself; callers deal with the builder, source
// and sink first. The title can be none when HTMLDoc_New fails part way.
static void HTMLDoc_Destroy(HTMLDoc *d)
{
    if (d->title) Chunk_Free(d->title);
    Mem_Free(d->url);
    Mem_Free(d);
}

// The zeroed allocation matters: it starts the style stack at its bottom entry, with no pending
// style, no open map and no unrecorded tags.
HTMLDoc *HTMLDoc_New(LoadContext *window, Request *request, intptr_t, Atom, Atom, Stream *sink)
{
    HTMLDoc *d = (HTMLDoc *)Mem_Calloc(1, sizeof(HTMLDoc));
    if (!d) return nullptr;
    d->cls = &kHTMLDocClass;
    d->request = request;
    d->dtd = &HTML_Dtd;
    const char *url = request && request->url ? request->url->currentURL : nullptr;
    d->url = Str_Dup(url ? url : "");
    d->title = Chunk_New(HTMLDOC_TITLE_STEP);
    d->source = Buf_New();
    if (!d->url || !d->title || !d->source) {
        if (d->source) Buf_Free(d->source);
        HTMLDoc_Destroy(d);
        return nullptr;
    }
    Str_Copy(d->base, d->url, sizeof d->base - 1);
    // This entry is never popped, so HTMLDoc_RestoreStyle has a style to read even outside all
    // elements.
    d->stack[0].style = STYLE_BODY;
    d->stack[0].tag = -1;
    d->builder = DocBuilder_New(window, request, sink, d->source);
    // Until the builder exists the source buffer still belongs to this function, and
    // HTMLDoc_Destroy does not free it, so both failure paths free it themselves.
    if (!d->builder) {
        Buf_Free(d->source);
        HTMLDoc_Destroy(d);
        return nullptr;
    }
    // The source buffer now belongs to the document.
    if (sink) {
        // The sink's class is copied by value; HTMLDoc_Free and HTMLDoc_Abort call the sink
        // through this copy.
        d->sink = sink;
        d->sinkClass = *sink->cls;
    }
    DocBuilder_OnStart(d->builder);
    DocBuilder_SetStyle(d->builder, STYLE_BODY);
    return d;
}

Stream *HTMLDoc_Present(LoadContext *window, Request *request, intptr_t param, Atom inType,
                        Atom outType, Stream *sink)
{
    HTMLDoc *d = HTMLDoc_New(window, request, param, inType, outType, sink);
    if (!d) {
        const DocBuilderHost *host = DocBuilder_Host();
        if (host->report) host->report(window, MSG_NO_MEMORY, nullptr, nullptr);
        return nullptr;
    }
    // The parser reports its own failure and leaves the target to us.
    SGMLParser *parser = SGML_New(window, &HTML_Dtd, (StructuredStream *)d, request);
    // By now the document is live and has its builder and sink, so it is torn down through the
    // abort path rather than just freed.
    if (!parser) {
        HTMLDoc_Abort((StructuredStream *)d, STREAM_ABORT_FAILED);
        return nullptr;
    }
    return (Stream *)parser;
}

// Builds the arrays a parser would pass and calls through the class table. A none argument leaves
// its present flag at 0, so the start handler sees that attribute as absent.
void HTMLDoc_StartAnchor(StructuredStream *stream, const char *name, const char *href)
{
    uint8_t present[SGML_MAX_ATTRIBUTES] = {0};
    const char *values[SGML_MAX_ATTRIBUTES] = {nullptr};
    if (name) {
        present[HTML_A_NAME] = 1;
        values[HTML_A_NAME] = name;
    }
    if (href) {
        present[HTML_A_HREF] = 1;
        values[HTML_A_HREF] = href;
    }
    stream->cls->startElement(stream, HTML_A, present, values, nullptr, nullptr, 0);
}

char *HTMLDoc_ResolveURL(const char *value, const char *base)
{
    char *copy = Str_Dup(value ? value : "");
    if (!copy) return nullptr;
    // The stripped text may point inside the copy, so the copy is freed only after the result has
    // been made from it.
    char *stripped = Str_Strip(copy);
    char *result = base ? Url_Parse(stripped, base, URL_PART_ALL) : Str_Dup(stripped);
    Mem_Free(copy);
    return result;
}

// Only records the style; the builder hears of it at HTMLDoc_FlushStyle. When an H2 directly
// follows the end of an H1, the restored outer style is replaced by the H2 style before anything
// is flushed, so the builder sees one change.
void HTMLDoc_SetPendingStyle(HTMLDoc *d, int32_t style)
{
    if (style == d->requestedStyle) return;
    d->requestedStyle = (uint8_t)style;
    d->stylePending = 1;
}

void HTMLDoc_FlushStyle(HTMLDoc *d)
{
    if (!d->stylePending) return;
    DocBuilder_SetStyle(d->builder, d->requestedStyle);
    d->stylePending = 0;
}

static int32_t HTMLDoc_TopTag(const HTMLDoc *d)
{
    return d->stack[d->top].tag;
}

static int HTMLDoc_IsLiteralTag(int32_t tag)
{
    return tag == HTML_LISTING || tag == HTML_PLAINTEXT || tag == HTML_PRE ||
           tag == HTML_TEXTAREA || tag == HTML_XMP;
}

// Whether text here keeps its line ends: inside a preformatted element,
// however many elements (A, CODE, KBD ...) are open within it.
static int HTMLDoc_InPreformatted(const HTMLDoc *d)
{
    // Stops above entry 0, which belongs to no element. With PRE, A and CODE in entries 1 to 3,
    // the search starts at 3 and succeeds at 1.
    for (int32_t i = d->top; i > 0; i--)
        if (HTMLDoc_IsLiteralTag(d->stack[i].tag)) return 1;
    return 0;
}

int32_t HTMLDoc_PutChar(StructuredStream *stream, int c)
{
    HTMLDoc *d = (HTMLDoc *)stream;
    int32_t tag = HTMLDoc_TopTag(d);
    if (tag == HTML_COMMENT) return 1;
    if (tag == HTML_TITLE) {
        Chunk_PutChar(d->title, HTMLDoc_IsWhite(c) ? ' ' : c);
        return 1;
    }
    // White space after a style change is dropped and leaves the change pending, so blanks between
    // blocks do not start a line in the new style. The first other character applies it.
    if (d->stylePending) {
        if (HTMLDoc_IsWhite(c)) return 1;
        HTMLDoc_FlushStyle(d);
    }
    if (c == '\r' && !HTMLDoc_InPreformatted(d)) c = ' ';
    DocBuilder_PutChar(d->builder, c);
    return 1;
}

int32_t HTMLDoc_PutString(StructuredStream *stream, const char *text)
{
    HTMLDoc *d = (HTMLDoc *)stream;
    if (!text) return 1;
    int32_t tag = HTMLDoc_TopTag(d);
    if (tag == HTML_COMMENT) return 1;
    if (tag == HTML_TITLE) {
        Chunk_PutString(d->title, text);
        return 1;
    }
    // Preformatted text goes out whole, white space and line ends included, with no check for a
    // pending style; the start tags of literal elements flush it beforehand.
    if (HTMLDoc_InPreformatted(d)) {
        DocBuilder_PutString(d->builder, text);
        return 1;
    }
    if (d->stylePending) {
        while (*text && HTMLDoc_IsWhite((unsigned char)*text)) text++;
        // Text that is all white space leaves the style pending for the next call, as in
        // HTMLDoc_PutChar.
        if (!*text) return 1;
        HTMLDoc_FlushStyle(d);
    }
    // The cast keeps bytes above 127 from turning negative where char is signed.
    for (; *text; text++) DocBuilder_PutChar(d->builder, *text == '\r' ? ' ' : (unsigned char)*text);
    return 1;
}

int32_t HTMLDoc_Write(StructuredStream *stream, const char *bytes, int32_t length)
{
    for (int32_t i = 0; i < length; i++) HTMLDoc_PutChar(stream, (unsigned char)bytes[i]);
    return 1;
}

void HTMLDoc_PutEntity(StructuredStream *stream, int32_t entity)
{
    HTMLDoc *d = (HTMLDoc *)stream;
    // Numbers outside the DTD's table are ignored. The entity's text takes the same path as
    // ordinary text, so it lands in the title or is dropped inside a comment.
    if (entity < 0 || entity >= d->dtd->entityCount) return;
    HTMLDoc_PutString(stream, d->dtd->entityTexts[entity]);
}

void HTMLDoc_AppendSource(StructuredStream *stream, const char *bytes, int32_t length)
{
    HTMLDoc *d = (HTMLDoc *)stream;
    // The check comes before the cast, which would turn a negative length into a huge one.
    if (length > 0) Buf_Append(d->source, bytes, (uint32_t)length);
}

void HTMLDoc_Progress(StructuredStream *stream)
{
    DocBuilder_Progress(((HTMLDoc *)stream)->builder);
}

Buf *HTMLDoc_GetSource(StructuredStream *stream)
{
    return ((HTMLDoc *)stream)->source;
}

void HTMLDoc_Free(StructuredStream *stream)
{
    HTMLDoc *d = (HTMLDoc *)stream;
    // The flush needs a live builder, so it comes before the finish. A map still open at the end
    // of the page is closed here, and the record goes last because the steps before it read its
    // fields.
    HTMLDoc_FlushStyle(d);
    DocBuilder_Finish(d->builder);
    if (d->map) Map_EndMap(d->map);
    if (d->sink && d->sinkClass.free) d->sinkClass.free(d->sink);
    HTMLDoc_Destroy(d);
}

void HTMLDoc_Abort(StructuredStream *stream, int32_t code)
{
    HTMLDoc *d = (HTMLDoc *)stream;
    HTMLDoc_FlushStyle(d);
    DocBuilder_Abort(d->builder);
    // Same order as HTMLDoc_Free, but an open map is aborted instead of ended, and the code is
    // passed on to the sink alone.
    if (d->map) Map_AbortMap(d->map);
    if (d->sink && d->sinkClass.abort) d->sinkClass.abort(d->sink, code);
    HTMLDoc_Destroy(d);
}

// Element start and end handling is in htmlstream_tags.cpp.

// The "PlainText" stream.
#include "document/textstream.h"

#include <string.h>

#include "core/mem.h"
#include "core/request.h"
#include "document/builder.h"
#include "document/style.h"

// Feeds incoming plain text into a document builder in the preformatted style. The class table
// routes generic stream calls to the functions below. PlainText_New makes the state and starts the
// builder before any text can arrive; each writer then adds to the received count, passes the
// characters on and reports the position. A stream ends through either PlainText_Free or
// PlainText_Abort, and both release the state, so the pointer must not be used afterwards.
static const StreamClass kPlainTextClass = {
    "PlainText",
    "Receiving text file: %s",
    "Receiving text file (%s): %s",
    nullptr,
    PlainText_Free,
    PlainText_Abort,
    PlainText_PutChar,
    PlainText_PutString,
    PlainText_Write,
};

const StreamClass *PlainText_Class(void)
{
    return &kPlainTextClass;
}

Stream *PlainText_New(LoadContext *window, Request *request, intptr_t, Atom, Atom, Stream *)
{
    PlainText *t = (PlainText *)Mem_Calloc(1, sizeof(PlainText));
    if (!t) return nullptr;
    t->cls = &kPlainTextClass;
    t->window = window;
    t->builder = DocBuilder_New(window, request, nullptr, nullptr);
    if (!t->builder) {
        Mem_Free(t);
        return nullptr;
    }
    // A missing request or a length of zero or less becomes 0, which switches off both the
    // progress range and the later position reports.
    t->contentLength = request && request->contentLength > 0 ? request->contentLength : 0;
    const DocBuilderHost *host = DocBuilder_Host();
    if (t->contentLength > 0 && host->setRange) host->setRange(window, 0, 100, t->contentLength);
    DocBuilder_OnStart(t->builder);
    DocBuilder_SetStyle(t->builder, STYLE_PRE);
    return (Stream *)t;
}

static void PlainText_Report(PlainText *t)
{
    const DocBuilderHost *host = DocBuilder_Host();
    if (t->contentLength > 0 && host->setPosition) host->setPosition(t->window, t->received);
}

int32_t PlainText_PutChar(Stream *stream, int c)
{
    PlainText *t = (PlainText *)stream;
    t->received++;
    DocBuilder_PutChar(t->builder, c);
    PlainText_Report(t);
    return 1;
}

int32_t PlainText_PutString(Stream *stream, const char *text)
{
    PlainText *t = (PlainText *)stream;
    // Null text counts as success and leaves the received count alone.
    if (!text) return 1;
    t->received += (int32_t)strlen(text);
    DocBuilder_PutString(t->builder, text);
    PlainText_Report(t);
    return 1;
}

int32_t PlainText_Write(Stream *stream, const char *bytes, int32_t length)
{
    PlainText *t = (PlainText *)stream;
    if (length <= 0) return 1;
    t->received += length;
    // The cast keeps bytes above 127 positive: 0xE9 reaches the builder as 233, not -23.
    for (int32_t i = 0; i < length; i++) DocBuilder_PutChar(t->builder, (unsigned char)bytes[i]);
    DocBuilder_Progress(t->builder);
    PlainText_Report(t);
    return 1;
}

void PlainText_Free(Stream *stream)
{
    PlainText *t = (PlainText *)stream;
    DocBuilder_Finish(t->builder);
    Mem_Free(t);
}

void PlainText_Abort(Stream *stream, int32_t)
{
    PlainText *t = (PlainText *)stream;
    DocBuilder_Abort(t->builder);
    Mem_Free(t);
}

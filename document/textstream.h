// The "PlainText" stream: received plain text goes straight into a
// document in the preformatted style.
#ifndef CORVEX_DOCUMENT_TEXTSTREAM_H
#define CORVEX_DOCUMENT_TEXTSTREAM_H

#include <stdint.h>

#include "core/atom.h"
#include "core/stream.h"

struct DocBuilder;

struct PlainText {
    const StreamClass *cls;
    int32_t contentLength; // 0 when not given
    int32_t received;
    DocBuilder *builder;
    LoadContext *window;
};

// The built-in presenter of "text/plain": a new stream whose document is
// made and shown at once, or none when memory fails (no message).
Stream *PlainText_New(LoadContext *window, Request *request, intptr_t param, Atom inType,
                      Atom outType, Stream *sink);

void PlainText_Free(Stream *stream);
void PlainText_Abort(Stream *stream, int32_t code);
int32_t PlainText_PutChar(Stream *stream, int c);
int32_t PlainText_PutString(Stream *stream, const char *text);
int32_t PlainText_Write(Stream *stream, const char *bytes, int32_t length);

const StreamClass *PlainText_Class(void);

#endif

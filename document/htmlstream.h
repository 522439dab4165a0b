// The "text/html" structured stream: receives characters, entities and
// elements from the SGML parser (or from protocol code that writes pages of
// its own) and drives the document builder.
#ifndef CORVEX_DOCUMENT_HTMLSTREAM_H
#define CORVEX_DOCUMENT_HTMLSTREAM_H

#include <stdint.h>

#include "core/atom.h"
#include "core/stream.h"
#include "document/htmldtd.h"

struct Buf;
struct Chunk;
struct DocBuilder;
struct MapBuilder;
struct Request;
struct LoadContext;

enum {
    HTMLDOC_BASE_MAX = 1024,
    HTMLDOC_STYLE_STACK = 64, // entries, the bottom one included
    HTMLDOC_TITLE_STEP = 128
};

struct HTMLDocStyleEntry {
    uint8_t style; // paragraph style in force inside the element
    int32_t tag;   // -1 for the bottom entry
};

struct HTMLDoc {
    const StructuredClass *cls;
    char *url; // heap: the document URL as loaded
    char base[HTMLDOC_BASE_MAX + 1];
    DocBuilder *builder;
    Stream *sink; // or none
    StreamClass sinkClass;
    Chunk *title;
    const SGML_Dtd *dtd;
    uint8_t stylePending;
    uint8_t requestedStyle;
    HTMLDocStyleEntry stack[HTMLDOC_STYLE_STACK];
    int32_t top;        // index of the innermost recorded entry
    int32_t unrecorded; // start tags nested deeper than the stack, not recorded
    MapBuilder *map;
    Buf *source;
    Request *request;
};

// A new stream for the request's page; the document is made and shown at
// once. None when memory fails.
HTMLDoc *HTMLDoc_New(LoadContext *window, Request *request, intptr_t param, Atom inType,
                     Atom outType, Stream *sink);
// The built-in presenter of "text/html": an SGML parser feeding a new
// HTMLDoc, or none after reporting message 20055.
Stream *HTMLDoc_Present(LoadContext *window, Request *request, intptr_t param, Atom inType,
                        Atom outType, Stream *sink);

// Starts an A element with just NAME and HREF (either may be none).
void HTMLDoc_StartAnchor(StructuredStream *stream, const char *name, const char *href);
// The value without surrounding blanks, tabs, CR and LF, resolved against
// the base (a plain copy without one) -> heap string, or none.
char *HTMLDoc_ResolveURL(const char *value, const char *base);
void HTMLDoc_SetPendingStyle(HTMLDoc *doc, int32_t style);
void HTMLDoc_FlushStyle(HTMLDoc *doc);

// The class operations.
void HTMLDoc_Free(StructuredStream *stream);
void HTMLDoc_Abort(StructuredStream *stream, int32_t code);
int32_t HTMLDoc_PutChar(StructuredStream *stream, int c);
int32_t HTMLDoc_PutString(StructuredStream *stream, const char *text);
int32_t HTMLDoc_Write(StructuredStream *stream, const char *bytes, int32_t length);
void HTMLDoc_StartElement(StructuredStream *stream, int32_t element, const uint8_t *present,
                          const char *const *values, const char *const *extraNames,
                          const char *const *extraValues, int32_t extraCount);
void HTMLDoc_EndElement(StructuredStream *stream, int32_t element);
void HTMLDoc_PutEntity(StructuredStream *stream, int32_t entity);
void HTMLDoc_AppendSource(StructuredStream *stream, const char *bytes, int32_t length);
void HTMLDoc_Progress(StructuredStream *stream);
Buf *HTMLDoc_GetSource(StructuredStream *stream);

const StructuredClass *HTMLDoc_Class(void);

#endif

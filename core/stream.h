// Stream objects. Received data flows through a stack of streams: the
// protocol writes bytes into the top stream and each stream hands what it
// makes to the one below it.
//
// A stream object begins with a pointer to its class, a table of function
// pointers that is static in data (NetToText keeps its own copy). A stream
// owns the stream below it. Every stream is ended exactly once, by its free
// operation (normal end) or its abort operation, and either one also ends
// every stream below it; nothing may touch the stream afterwards.
//
// The writing operations answer non-zero to go on and 0 to ask the writer to
// stop sending, after which the writer ends the stream with free. They never
// change the caller's bytes.
#ifndef CORVEX_CORE_STREAM_H
#define CORVEX_CORE_STREAM_H

#include <stdint.h>

#include "core/task.h"

struct Buf;
struct Request;
struct Stream;
struct StructuredStream;
struct LoadContext;

// Abort codes.
enum {
    STREAM_ABORT_FAILED = 0,      // a read error or any other failure
    STREAM_ABORT_STOPPED = -10000 // the load was stopped (its task ended)
};

struct StreamClass {
    const char *name;               // "NetToText", "FileWriter", "SGMLParser", ...
    const char *statusFormat;       // "%s" the URL; "" for none
    const char *statusFormatLength; // "%s" the size text, then "%s" the URL; "" for none
    TaskStateFn init;               // run once before the first data, or none
    void (*free)(Stream *stream);
    void (*abort)(Stream *stream, int32_t code);
    int32_t (*putChar)(Stream *stream, int c);
    int32_t (*putString)(Stream *stream, const char *text);
    int32_t (*write)(Stream *stream, const char *bytes, int32_t length);
};

struct Stream {
    const StreamClass *cls;
};

// The parameter block of a stream's init step. The step stores a positive
// result to go on, 0 to stop (the writer frees the stream) or a negative one
// to abort (the writer aborts the stream with code 0). It may wait (dialogs,
// DDE answers) before it stores anything. Callers do not clear the scratch
// space; the step uses it for its own state.
enum { STREAM_INIT_SCRATCH = 284 };

struct StreamInitArgs {
    Stream *stream;
    Request *request;
    int32_t *result;
    union {
        char bytes[STREAM_INIT_SCRATCH];
        intptr_t align;
    } scratch;
};

// A structured stream receives parsed elements instead of bytes; the SGML
// parser feeds it. Element and entity numbers index the document type's
// tables. appendSource, progress and getSource may be none; the parser
// calls them only when present.
struct StructuredClass {
    const char *name;
    void (*free)(StructuredStream *target);
    void (*abort)(StructuredStream *target, int32_t code);
    int32_t (*putChar)(StructuredStream *target, int c);
    int32_t (*putString)(StructuredStream *target, const char *text);
    int32_t (*write)(StructuredStream *target, const char *bytes, int32_t length);
    void (*startElement)(StructuredStream *target, int32_t element, const uint8_t *present,
                         const char *const *values, const char *const *extraNames,
                         const char *const *extraValues, int32_t extraCount);
    void (*endElement)(StructuredStream *target, int32_t element);
    void (*putEntity)(StructuredStream *target, int32_t entity);
    void (*appendSource)(StructuredStream *target, const char *bytes, int32_t length);
    void (*progress)(StructuredStream *target); // after each written block
    Buf *(*getSource)(StructuredStream *target);
};

struct StructuredStream {
    const StructuredClass *cls;
};

// Line-end normalisation in front of text bodies: CR LF, a lone CR and a
// lone LF each become one CR, also across writes.

// A new NetToText stream writing to next, or none when memory runs out (the
// caller then still owns next). Its status formats are those of next's
// class, so the status line names what next receives.
Stream *NetToText_New(Stream *next);

// Rewrites the block in place and gives its new length. *pending says that
// the byte before the block was a CR; it is updated for the next block.
int32_t NetToText_ConvertBlock(char *bytes, int32_t length, int32_t *pending);

// The operations of the "NetToText" class.
int32_t NetToText_InitTask(LoadContext *window, int32_t state, void **params);
void NetToText_Free(Stream *stream);
void NetToText_Abort(Stream *stream, int32_t code);
int32_t NetToText_PutChar(Stream *stream, int c);
int32_t NetToText_PutString(Stream *stream, const char *text);
int32_t NetToText_Write(Stream *stream, const char *bytes, int32_t length);

#endif

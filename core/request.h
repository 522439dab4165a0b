// One load: what to fetch, how, and what the reply turned out to be. A
// request is made by its starter (navigation, the image loader, the hotlist
// and history, DDE) and freed by it after the load; protocol dispatch and the
// load steps are in core/proto.h.
#ifndef CORVEX_CORE_REQUEST_H
#define CORVEX_CORE_REQUEST_H

#include <stdint.h>

#include "core/atom.h"

struct Buf;
struct List;
struct NetTransport;
struct SSL_Connection;
struct Stream;
struct UrlRecord;

enum {
    REQ_METHOD_GET = 1,
    REQ_METHOD_POST = 2,
    REQ_METHOD_HEAD = 3
};

// Request flags.
enum {
    REQ_FLAG_HISTORY = 1,     // add the document to the session and global history
    REQ_FLAG_RELOAD = 2,      // bypass the disk cache; "Pragma: no-cache" through a proxy
    REQ_FLAG_RAW = 4,         // no line-end conversion (downloads)
    REQ_FLAG_SILENT = 8,      // no failure message
    REQ_FLAG_UNCHECKED = 16,  // take a cached copy without verifying it
    REQ_FLAG_FROM_CACHE = 32, // the data came from the disk cache
    REQ_FLAG_VIEW_SOURCE = 64
};

struct Request {
    int32_t method;             // REQ_METHOD_*; 0 is taken as GET
    List *conversions;          // own list of Conversion records; owned
    Stream *sink;               // gets the data unchanged for "*/*" or the received type
    Atom outputFormat;          // "www/present" by default
    UrlRecord *url;             // not owned
    char *referer;              // owned by the starter
    uint32_t flags;             // REQ_FLAG_*
    int32_t contentLength;      // bytes; 0 when not given
    int32_t lastModified;       // seconds; 0 when absent
    int32_t expires;            // seconds; 0 when absent
    Atom contentType;           // received type; for a POST the body's type
    Atom encoding;              // transfer encoding; "7bit" and "8bit" mark text
    Atom charset;
    Atom boundary;
    const char *postData;       // not owned
    int32_t postLength;
    int32_t keepConnection;     // the server answered "Connection: Keep-Alive"
    int32_t saveToFile;         // download mode word
    char *saveFileName;         // file to save into; not owned
    char *localFile;            // file that already holds the data; owned
    char *headerText;           // raw response header of a HEAD request; not owned
    Buf *source;                // document text for view source; not owned
    uint8_t secure;             // 1 for an "https" load
    SSL_Connection *ssl;        // session of a secure load
    const NetTransport *transport; // how its bytes travel (core/netbuf.h); none: plain socket
};

// A zeroed request with an empty conversion list and the output format
// "www/present"; none when memory runs out.
Request *Req_New(void);
// A request holding its own copy of the built-in conversions, with the given
// output format; none when memory runs out.
Request *Req_NewForFormat(Atom format);
// Frees the local-file string, the conversion list and the record; the URL
// record, sink, post data and buffers stay with their owners. None is
// ignored.
void Req_Free(Request *request);

// 1 "GET", 2 "POST", 3 "HEAD", 0 for anything else (case-sensitive).
int32_t Req_MethodNumber(const char *name);
// "GET", "POST", "HEAD", or "INVALID-METHOD".
const char *Req_MethodName(int32_t method);

#endif

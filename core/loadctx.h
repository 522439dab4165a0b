// What the loads of one window share, as tasks, protocols, media and DDE
// see it: its kind and serial, its request templates, its current document,
// its progress stack, its kept-alive connections and what a DDE client
// waits to hear. The browser's window record contains one; a windowless
// load made for a DDE client is one too. Window handles stay with the
// window record, which only the user interface sees.
#ifndef CORVEX_CORE_LOADCTX_H
#define CORVEX_CORE_LOADCTX_H

#include <stdint.h>

#include "core/atom.h"
#include "core/keepalive.h"

struct FormattedDoc;
struct ProgressFrame;
struct Request;

enum {
    WIN_KIND_BROWSER = 1,
    WIN_KIND_DDE_CONTEXT = 4 // windowless load context made for a DDE request
};

enum : uint32_t {
    WIN_SIGNATURE_LIVE = 0x818dd520u,
    WIN_SIGNATURE_CLOSED = 0x001ad7cau
};

enum { WIN_DDE_CLIENT_NAME_SIZE = 32 };

struct LoadContext {
    int16_t kind;       // WIN_KIND_*
    uint32_t signature; // WIN_SIGNATURE_*

    Request *docRequest;   // "www/present"
    Request *imageRequest; // "www/inline_image"
    Request *postRequest;  // POST "application/x-www-form-urlencoded"

    int32_t loading;
    FormattedDoc *currentDoc;

    // DDE clients know a window by its serial number (from 1; kind 4 keeps 0).
    int32_t serial;
    int32_t ddeProgressDepth;
    uint32_t ddePendingTransaction; // 0 = none
    int32_t ddeLoadResult;          // -1 pending, or the code an error report stored
    char ddeProgressClient[WIN_DDE_CLIENT_NAME_SIZE];

    Atom loadType;           // content type of the current load
    char *loadingURL;        // heap; the new document takes it over
    int32_t openedBy;        // 1 when opened by a link or a DDE client

    ProgressFrame *progress; // top of the progress stack
    int32_t imageFetches;    // parallel image fetches running

    KeepAliveSlot keepAlive; // first kept-alive connection
};

#endif

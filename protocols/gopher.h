// The Gopher and CSO client: one item per request. Menus and CSO results
// become HTML pages, search items without words a search page, every other
// item a body of the type its item type names.
#ifndef CORVEX_PROTOCOLS_GOPHER_H
#define CORVEX_PROTOCOLS_GOPHER_H

#include <stdint.h>
#include <winsock2.h>

#include "core/host.h"
#include "protocols/gophertext.h"

struct NetBuf;
struct Request;
struct StructuredStream;
struct LoadContext;

enum {
    GOPHER_PORT = 70,
    GOPHER_STATE_CONNECT = 1,
    GOPHER_STATE_SEND = 2,
    GOPHER_STATE_RECEIVE = 3,
    GOPHER_STATE_FINISH = 5,
    GOPHER_PAGE_STATE_DATA = 1,
};

// Parameter block of Gopher_Load from state 0 on (it replaces the LoadArgs).
struct GopherContext {
    Request *request;
    int32_t *result;
    int32_t progressPushed;
    const char *url;   // the request's current URL; not owned
    char *selector;    // the line to send, with its CR LF
    char type;         // the item type
    int32_t status;    // of the last socket step; negative is failure
    HostAddr host;
    uint16_t port;     // network order
    SOCKET socket;
    char *hostText;
};

// Parameter block of the menu writer.
struct GopherMenuArgs {
    StructuredStream *stream;
    SOCKET socket;
    const char *url;
    int32_t *status;
    char line[GOPHER_LINE_MAX + 1];
    NetBuf *buf;
    int32_t length;    // characters in line
    int32_t ioStatus;
};

// Parameter block of the CSO writer: the menu writer's fields, then the
// last digit of the entry number seen last.
struct CSOResultArgs {
    GopherMenuArgs page;
    char entryDigit;
    int32_t done;      // the final status line came: the page ends there
};

// Load step of the "gopher" record (a LoadArgs block).
int32_t Gopher_Load(LoadContext *window, int32_t state, void **params);
// Sub-steps writing a menu and a CSO results page from the connection.
int32_t Gopher_MenuToHTML(LoadContext *window, int32_t state, void **params);
int32_t Gopher_CSOToHTML(LoadContext *window, int32_t state, void **params);
// Search pages; they free the stream.
void Gopher_WriteIndexPage(StructuredStream *stream, const char *url);
void Gopher_WriteCSOPage(StructuredStream *stream, const char *url);
// Closes the socket and frees the selector line.
void Gopher_Cleanup(GopherContext *context);

#endif

// The HTTP and HTTPS client: request composition, the reading of replies
// and the body pump. The connection states of the load task use the same
// context.
#ifndef CORVEX_PROTOCOLS_HTTP_H
#define CORVEX_PROTOCOLS_HTTP_H

#include <stdint.h>

#include "core/atom.h"
#include "protocols/httpmsg.h"
#include "protocols/httptext.h"
#include "protocols/secmod.h"

struct HostAddr;
struct KeepAliveSlot;
struct List;
struct NetBuf;
struct Request;
struct SecModule;
struct Stream;
struct LoadContext;

// The identification sent as the User-Agent.
#define HTTP_USER_AGENT "Tarnwell_Corvex/2.11 Win32 Dunly/3"

enum {
    // States of HTTP_Load handled by the response code.
    HTTP_STATE_READ_RESPONSE = 4,
    HTTP_STATE_READ_BODY = 6,
    HTTP_STATE_AFTER_RESPONSE = 8,
    HTTP_STATE_AFTER_PREPROCESS = 12,
    // The cached copy's load ran in this load's place: nothing is left.
    HTTP_STATE_FROM_CACHE = 13,

    // Net_ReadHeaderTask states besides TASK_START and TASK_ABORT.
    NET_HEADER_NO_MEMORY = 1,
    NET_HEADER_STEP = 3,

    // A header block longer than this is refused: nothing legitimate comes
    // near it, and the chain must not grow without end.
    HTTP_HEADER_BLOCK_MAX = 64 * 1024,
    // Result of Net_ReadHeaderTask for a block over that size.
    NET_HEADER_TOO_LONG = -2,
};

// The parameter block of one HTTP load.
struct HTTPTaskContext {
    Request *request;
    int32_t *result;
    int32_t framesHeld;        // progress frames pushed
    NetBuf *input;             // the connection's buffer chain
    const char *url;           // current URL; not owned
    uintptr_t socket;          // SOCKET; INVALID_SOCKET for none
    int32_t ioStatus;          // result word of the pushed steps
    int32_t received;          // body bytes so far
    char *statusLine;
    Stream *stream;            // top of the output stack
    int32_t redirect;
    char *requestText;
    int32_t requestLength;
    KeepAliveSlot *slot;
    uint32_t connectedAddress;
    HostAddr *host;            // held in place by the lookup
    uint16_t port;             // network byte order
    char *hostText;
    HTTPMsg *requestMsg;
    HTTPMsg *responseMsg;
    HTTPHeader *matchedHeader;
    SecModule *module;
    int32_t outcome;           // HTTP_OUTCOME_*
    int32_t authAttempts;
    HTTPMsg *moduleMsg;
    int32_t verdict;
    int32_t modalDone;
    SecModLoadContext modules; // the call context given to the modules
    int32_t connectAttempts;
    int32_t lengthKnown;       // the reply gave a Content-Length (0 too)
    int32_t connectError;      // socket error of the last failed connect
};

// Parameter block of Net_ReadHeaderTask (zeroed).
struct NetHeaderArgs {
    NetBuf *first;
    NetBuf *current;
    int32_t *result;
    int32_t crlfMatch;   // bytes of CR LF CR LF matched so far
    int32_t lflfMatch;   // bytes of LF LF matched so far
    Request *request;
    int32_t total;       // bytes read into the chain
};

// Load steps of the "http" and "https" records (a LoadArgs block).
// The program's report that memory ran out in the HTTP message code
// (message 20072, no window), installed with HTTPMsg_SetNoMemoryReport.
void HTTP_ReportNoMemory(void);
int32_t HTTP_Load(LoadContext *window, int32_t state, void **params);
int32_t HTTPS_Load(LoadContext *window, int32_t state, void **params);

// ------------------------------------------------------ request composition

HTTPMsg *HTTP_BuildRequest(Request *request);
int HTTPReq_SetURL(const char *url, HTTPMsg *message, int32_t method, int32_t proxyKind);
int HTTPReq_RequestLine(HTTPMsg *message, const char *url, int32_t method, int32_t proxyKind);
int HTTPReq_SetHost(HTTPMsg *message, const char *url, int32_t proxyKind);
int HTTPReq_AddAccept(HTTPMsg *message, Atom outputFormat, const List *conversions);
int HTTPReq_AddUserAgent(HTTPMsg *message);
int HTTPReq_AddAcceptLanguage(HTTPMsg *message);
int HTTPReq_AddKeepAlive(HTTPMsg *message, int32_t proxyKind);
int HTTPReq_AddReferer(HTTPMsg *message, const char *url);
int HTTPReq_AddNoCache(HTTPMsg *message);
int HTTPReq_AddContentHeaders(HTTPMsg *message, const char *type, int32_t length);

// --------------------------------------------------------- reply reading

// Reads the reply into the chain until its header block has ended. Result:
// the last read's count, 0 or -1; NET_HEADER_TOO_LONG for a block over
// HTTP_HEADER_BLOCK_MAX.
int32_t Net_ReadHeaderTask(LoadContext *window, int32_t state, void **params);
int32_t Net_ReadHeaderStart(LoadContext *window, NetHeaderArgs *args);
int32_t Net_ReadHeaderStep(LoadContext *window, NetHeaderArgs *args);
// 1 when the end of the header block lies in the current buffer (from its
// read position); the match positions carry over between buffers.
int Net_FindHeaderEnd(NetHeaderArgs *args);

// A header line with its continuation lines joined, or none.
char *NetBuf_ReadHeaderLine(NetBuf *buf);
// The status line (heap) when the chain begins with one; else none and
// nothing is consumed.
char *NetBuf_ReadStatusLine(NetBuf *buf);
int NetBuf_LooksBinary(const NetBuf *buf);
int NetBuf_HasHTTP10(const NetBuf *buf);
// The headers of the chain up to the empty line; none when memory runs out.
HTTPMsg *HTTPMsg_ReadHeaders(NetBuf *buf);

int32_t HTTP_StatusMessage(LoadContext *window, int32_t status, HTTPTaskContext *context);
Atom HTTP_ProcessHeaders(HTTPTaskContext *context);
Atom HTTP_GuessHeaderlessType(const char *url, Request *request, const NetBuf *buf);
int32_t HTTP_SetupStream(LoadContext *window, HTTPTaskContext *context, Atom type,
                         Atom encoding);
int32_t HTTP_ReadResponse(LoadContext *window, HTTPTaskContext *context);
int32_t HTTP_ReadBody(LoadContext *window, HTTPTaskContext *context);
int32_t HTTP_Finish(HTTPTaskContext *context);
// Handles a 401 or 402 reply; gives the next state.
int32_t HTTP_HandleAuthChallenge(LoadContext *window, HTTPTaskContext *context);

// The security modules' part of a load. HTTP_PrepareConnection applies the
// request verdict and starts over from the host lookup (also after a
// module answered a challenge). HTTP_PushModalPhase pushes a module's
// interactive step under the modal-dialog semaphore; 0 when memory ran out.
int32_t HTTP_PrepareConnection(LoadContext *window, HTTPTaskContext *context);
int32_t HTTP_PushModalPhase(HTTPTaskContext *context, void (*step)(void *), const char *status);
int32_t HTTP_RunResponsePhase(LoadContext *window, HTTPTaskContext *context);
void HTTP_ResponsePhaseStep(void *context);
int32_t HTTP_AfterResponseState(LoadContext *window, HTTPTaskContext *context);
int32_t HTTP_AfterResponsePhase(LoadContext *window, HTTPTaskContext *context);
// Messages first..first+2 joined, with the module's and the product's names.
void HTTP_ReportModuleTexts(LoadContext *window, int first, const char *module);
// Closes the load's connection (a challenge's reply is not read on) and
// frees what the reply left, keeping the request message.
void HTTP_DropConnection(HTTPTaskContext *context);

// The new URL and the request message it goes into.
struct HTTPUrlChange {
    const char *url;
    HTTPMsg *message;
};
// Points the request's URL record and the message's request line and host
// at the new URL, keeping the message's method. 1, or 0 on failure.
int HTTP_RebuildRequestForURL(void *ignored, Request *request, HTTPUrlChange *change);

// Connection clean-up at every end of a load; TASK_DONE.
int32_t HTTP_Cleanup(HTTPTaskContext *context);

#endif

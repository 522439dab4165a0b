// The NNTP news client: one command per "news:" URL to the server the
// settings name, the answer written as a page. The connection stays in the
// window's embedded slot (kind 2) for the next news load to the same server.
#ifndef CORVEX_PROTOCOLS_NEWS_H
#define CORVEX_PROTOCOLS_NEWS_H

#include <stdint.h>
#include <winsock2.h>

#include "core/host.h"
#include "protocols/newstext.h"

struct KeepAliveSlot;
struct NetBuf;
struct Request;
struct StrTab;
struct StructuredStream;
struct LoadContext;

enum {
    NEWS_STATE_CONNECT = 1,
    NEWS_STATE_GREETING = 2,
    NEWS_STATE_CHECK_GREETING = 3,
    NEWS_STATE_COMMAND = 4,
    NEWS_STATE_REPLY = 5,
    NEWS_STATE_FINISH = 6,
};

// Parameter block of News_Load from state 0 on (it replaces the LoadArgs).
struct NewsContext {
    Request *request;
    int32_t *result;
    int32_t replyCode;
    HostAddr host;
    uint16_t port;             // network order
    uint32_t connectedAddress;
    int32_t status;            // of the last socket step or page writer
    SOCKET socket;             // cleared once the slot owns it
    KeepAliveSlot *slot;       // the window's slot while this load holds it; none:
                               // a connection of its own, closed at the end
    int32_t kind;              // NEWS_KIND_*
    int32_t first, last;       // wanted articles; 0 when the URL gives none
    char *groupReply;          // the GROUP reply line
    NetBuf *buf;
    int32_t progressPushed;
    StructuredStream *page;
    char server[NEWS_GROUP_NAME_MAX + 2]; // the host part of the setting
};

// Parameter block of the one-line reply reader (news and mail).
struct ReplyLineArgs {
    NetBuf *buf;
    char *command;             // sent first, or none; owned
    int32_t *code;
    char **lineOut;            // none when the line is not wanted
    int32_t ioStatus;
    char line[NEWS_LINE_MAX + 2];
    int32_t length;
};

// Parameter blocks of the page writers.
struct GroupListArgs {
    NetBuf *buf;
    int32_t *status;
    StructuredStream *stream;
    char line[NEWS_LINE_MAX + 1];
    int32_t length;
    int32_t ioStatus;
};

struct ArticleListArgs {
    NetBuf *buf;
    int32_t *status;
    StructuredStream *stream;
    int32_t first, last;             // shown
    int32_t serverFirst, serverLast;
    int32_t count;
    char group[NEWS_GROUP_NAME_MAX + 1];
    char line[NEWS_LINE_MAX + 1];
    int32_t length;
    StrTab *articles;                // message id -> subject, data the number
    int32_t ioStatus;
};

struct ArticleArgs {
    NetBuf *buf;
    int32_t *status;
    StructuredStream *stream;
    char line[NEWS_LINE_MAX + 2];    // with the line feed added
    int32_t length;
    int32_t inHeaders;
    char *newsgroups;
    char *references;
    char *subject;
    int32_t ioStatus;
    char *header;                    // the header being unfolded, or none
    size_t headerLength;
};

// Load step of the "news" record (a LoadArgs block).
int32_t News_Load(LoadContext *window, int32_t state, void **params);
// Sends the command (if any) and reads exactly one reply line.
int32_t News_ReadReplyTask(LoadContext *window, int32_t state, void **params);
void News_FreeContext(LoadContext *window, NewsContext *context);

// Page writers, sub-steps of the load on its connection and buffer.
int32_t News_GroupListToHTML(LoadContext *window, int32_t state, void **params);
int32_t News_ArticleListToHTML(LoadContext *window, int32_t state, void **params);
int32_t News_ArticleToHTML(LoadContext *window, int32_t state, void **params);
// Links: a "news:" link to the specification up to its first '>', ',' or
// control character; a list of them, each followed by a BR element.
void News_WriteLink(StructuredStream *stream, const char *text, const char *specification);
void News_WriteLinkList(StructuredStream *stream, const char *text);

#endif

// The FTP client: login (anonymous unless the URL names a user), a passive
// data connection, RETR of a file or, when the path is no file, CWD and NLST
// written as a listing page. The control connection stays in the window's
// embedded slot (kind 1) for the next load from the same server and login.
#ifndef CORVEX_PROTOCOLS_FTP_H
#define CORVEX_PROTOCOLS_FTP_H

#include <stdint.h>
#include <winsock2.h>

#include "core/atom.h"
#include "core/host.h"

struct BTree;
struct Chunk;
struct KeepAliveSlot;
struct NetBuf;
struct Request;
struct StructuredStream;
struct LoadContext;

enum {
    FTP_PORT = 21,
    FTP_REPLY_LINE_MAX = 256,
    FTP_LIST_BASE_MAX = 255,
    FTP_LIST_STATE_DATA = 1,
    FTP_LIST_LINE_STEP = 128,
};

// Parameter block of FTP_Load from state 0 on (it replaces the LoadArgs).
struct FTPContext {
    Request *request;
    int32_t *result;
    int32_t progressPushed;
    const char *url;            // the request's current URL; not owned
    char *hostText;             // "host" or "host:port"
    char *user;                 // from the URL as it stands, or none
    char *password;             // from the URL as it stands, or none
    KeepAliveSlot *slot;        // the window's embedded slot
    HostAddr host;
    uint16_t controlPort;       // network order
    sockaddr_in dataAddress;
    uint32_t connectedAddress;  // the control connection's peer
    SOCKET controlSocket;
    SOCKET dataSocket;
    int32_t replyClass;         // 1-5; 0 no number; -1 failed I/O or 421
    char *replyText;
    NetBuf *control;
    char *path;                 // unescaped
    Atom contentType;
    int32_t status;             // of the last socket step; negative is failure
    int32_t listing;            // the path is a directory: NLST on a new data connection
};

// Parameter block of FTP_ReadReplyTask.
struct FTPReplyArgs {
    NetBuf *buf;
    char *command;              // sent first, or none; owned
    int32_t *replyClass;
    char **replyText;           // none when the text is not wanted
    int32_t pending;            // code of an open multi-line reply, or -1
    int32_t ioStatus;
    char line[FTP_REPLY_LINE_MAX + 1];
    int32_t lineLength;
};

// Parameter block of FTP_ListingToHTML.
struct FTPListArgs {
    Request *request;
    int32_t *status;
    SOCKET dataSocket;
    StructuredStream *stream;
    char base[FTP_LIST_BASE_MAX + 1];
    BTree *names;
    Chunk *line;
    NetBuf *data;
    int32_t ioStatus;
};

// Load step of the "ftp" record (a LoadArgs block).
int32_t FTP_Load(LoadContext *window, int32_t state, void **params);
// Sub-steps: one whole reply (after sending the command, if any), and the
// NLST data written as a listing page.
int32_t FTP_ReadReplyTask(LoadContext *window, int32_t state, void **params);
int32_t FTP_ListingToHTML(LoadContext *window, int32_t state, void **params);
// Releases what the context holds (not the context).
void FTP_Cleanup(LoadContext *window, FTPContext *context);

// Pure helpers, for the states and the tests.
// The code at the start of a reply line, 0 when it has none.
int32_t FTP_ReplyCode(const char *line);
// The data port of a PASV reply text ("227 ... (h1,h2,h3,h4,p1,p2)"): 0 and
// *port in host order when the code and six numbers are there, else -1.
int FTP_ParsePassive(const char *text, uint16_t *port);
// The number after the last '(' of a 150 reply ("(1234 bytes)"), or 0.
int32_t FTP_ReplyLength(const char *text);

#endif

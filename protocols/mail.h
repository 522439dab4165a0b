// SMTP mail sending for mailto links: the direct handler (a mail program or
// the Send Mail window), the recipient parser, and the mail task that holds
// the SMTP dialogue for a job of the Send Mail window.
#ifndef CORVEX_PROTOCOLS_MAIL_H
#define CORVEX_PROTOCOLS_MAIL_H

#include <stdint.h>
#include <stdio.h>
#include <winsock2.h>

#include "core/host.h"
#include "protocols/mailtext.h"

struct KeepAliveSlot;
struct NetBuf;
struct Request;
struct LoadContext;

enum {
    SMTP_PORT = 25,
    SMTP_CHUNK_SIZE = 30000,
    SMTP_STATE_END = 15,
    MAIL_COMMAND_MAX = 1023,
};

struct MailRecipient {
    char *address;
    MailRecipient *next;
};

// Parameter block of SMTP_Task. The Send Mail window hands over result,
// sender, server, text, recipients, fileName and dialog; the rest is zero.
struct MailJob {
    void *spare1;
    int32_t *result;            // a heap word the job owns
    int32_t replyCode;
    HostAddr host;
    uint16_t port;              // network order
    uint32_t connectedAddress;
    int32_t lookupStatus;
    SOCKET socket;
    void *spare2;
    NetBuf *buf;
    int32_t connecting;
    char *sender;
    char *server;
    char *text;                 // sent once, then freed
    MailRecipient *recipients;  // the current one first
    char *fileName;             // "" when there is none
    FILE *file;
    void *dialog;               // the Send Mail window (HWND)
    char *replyLine;            // the last reply line, for multi-line replies
    MailWire wire;              // the line of the data not yet sent
};

// Parameter block of SMTP_SendTask.
struct SMTPSendArgs {
    NetBuf *buf;
    char *bytes;                // owned
    int32_t length;
    int32_t *replyCode;         // -1 when the send fails
    int32_t ioStatus;
};

// Direct handler of "mailto": 29999.
int32_t Mail_HandleMailto(Request *request, LoadContext *window);

// The mail task (no window) and its pieces.
int32_t SMTP_Task(LoadContext *window, int32_t state, void **params);
int32_t SMTP_SendTask(LoadContext *window, int32_t state, void **params);
int32_t SMTP_ReadReplyTask(LoadContext *window, int32_t state, void **params);
int SMTP_PushReadReply(LoadContext *window, MailJob *job, const char *command);
int SMTP_PushSend(LoadContext *window, MailJob *job, char *bytes, int32_t length);
char *SMTP_CopyChunk(const char *bytes, int32_t length);
void SMTP_Cleanup(LoadContext *window, MailJob *job);
void SMTP_FreeJobFields(LoadContext *window, MailJob *job);

// Recipients: a list from "To,Cc" text (the last address first), 0 when the
// text holds none, or -1 after reporting an invalid item.
MailRecipient *Mail_ParseRecipients(const char *text, int32_t *status);
void Mail_FreeRecipients(MailRecipient *list);

#endif

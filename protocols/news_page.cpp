// News pages: the group list, a group's article list (from three XHDR
// answers) and one article, written from the server's lines.
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/err.h"
#include "core/mem.h"
#include "core/netbuf.h"
#include "core/res.h"
#include "core/str.h"
#include "core/stream.h"
#include "core/strtab.h"
#include "core/task.h"
#include "core/url.h"
#include "document/htmldtd.h"
#include "protocols/htmlpage.h"
#include "protocols/news.h"
#include "resources/strings.h"

// Turns the server's answers into HTML elements on a structured stream, with one task for each
// kind of page. Each task takes lines from the load's buffer until it is used up, pushes a read
// and resumes in its reading state, while a half-read line waits in the args block. The group list
// and the article are written as their lines arrive. The article list needs three XHDR answers in
// a fixed order, joined by article number in a string table. The outcome goes to *status, where a
// negative value makes the load fail.
enum {
    PAGE_STATE_READ = 1,
    // Article list states: after each XHDR reply (odd), reading its lines (even).
    LIST_MESSAGE_IDS = 1,
    LIST_SUBJECTS = 3,
    LIST_AUTHORS = 5,
    LIST_ENTRY_MAX = 515,

    LINE_MORE = HTMLPAGE_LINE_MORE, // the block is used up: read on
    LINE_END = HTMLPAGE_LINE_END    // the end of the answer (or 0xFF)
};

void News_WriteLink(StructuredStream *s, const char *text, const char *specification)
{
    size_t n = 0;
    // The cast keeps bytes above 127 from counting as negative, which would end the specification
    // early.
    while (specification[n] && specification[n] != '>' && specification[n] != ',' &&
           (unsigned char)specification[n] >= 33)
        n++;
    // Six more bytes hold "news:" and the NUL: "abc>" gives n = 3 and the nine bytes of
    // "news:abc".
    char *target = (char *)Mem_Alloc(n + 6);
    if (!target) return;
    snprintf(target, n + 6, "news:%.*s", (int)n, specification);
    HTMLPage_WriteLink(s, text, target, nullptr);
    Mem_Free(target);
}

// Splits the text at blanks and commas and writes each item as a link. "a.b, c.d" gives the link
// texts "a.b," and "c.d"; the comma shows in the text, but News_WriteLink stops before it when it
// builds the target.
void News_WriteLinkList(StructuredStream *s, const char *text)
{
    const char *p = text;
    while (*p) {
        while (*p && (unsigned char)*p <= 32) p++;
        if (!*p) break;
        size_t n = 0;
        while (p[n] && p[n] != ' ' && p[n] != ',') n++;
        // This also moves the loop on when an item is nothing but a separator.
        if (p[n]) n++; // the separator goes with the item's text
        char *item = (char *)Mem_Alloc(n + 1);
        if (!item) return;
        memcpy(item, p, n);
        item[n] = '\0';
        News_WriteLink(s, item, item);
        HTMLPage_Start(s, HTML_BR);
        Mem_Free(item);
        p += n;
    }
}

// Takes the next line out of the buffer. LINE_END for the answer's last
// line ("." alone) or a 0xFF byte, 2 for a whole line in line, LINE_MORE
// when the buffer ran out first (the part collected so far stays).
static int Page_NextLine(NetBuf *b, char *line, int32_t *length, int32_t max)
{
    int got = HTMLPage_NextLine(b, line, length, max);
    if (got != HTMLPAGE_LINE) return got;
    // The end is tested before the dot is taken off. "." alone ends the answer, while a text line
    // "." arrives as ".." and becomes "." below.
    if (line[0] == '.' && (unsigned char)line[1] < 32) return LINE_END;
    // The server doubled a line's leading dot: the line is one dot shorter.
    if (line[0] == '.') memmove(line, line + 1, strlen(line));
    return got;
}

// Empties the buffer and asks for more, so it may be called only when all bytes are used up. The
// states are positive, which leaves -1 free to mean that no read was started.
static int32_t Page_PushRead(NetBuf *b, int32_t *ioStatus, int32_t next)
{
    b->read = b->end = b->data;
    return Net_PushRead(b, ioStatus, nullptr) ? next : -1;
}

// ------------------------------------------------------------ group list

static int32_t Groups_End(GroupListArgs *a)
{
    // Closes the list opened at the start of the task; each way out of it but an abort passes
    // here.
    a->stream->cls->endElement(a->stream, HTML_DL);
    *a->status = 1; // what came is shown
    return TASK_DONE;
}

// Writes one entry for each line: "misc.test  Test group" becomes the name "misc.test" and the
// description "Test group". Both point into a->line, so they hold only until the next line is
// taken.
static int32_t Groups_Parse(GroupListArgs *a)
{
    StructuredStream *s = a->stream;
    for (;;) {
        int got = Page_NextLine(a->buf, a->line, &a->length, NEWS_LINE_MAX);
        if (got == LINE_END) return Groups_End(a);
        if (got == LINE_MORE) break;
        char *name = a->line;
        char *p = name;
        while (*p && !isspace((unsigned char)*p)) p++;
        char *description = nullptr;
        if (*p) {
            *p++ = '\0';
            while (*p && isspace((unsigned char)*p)) p++;
            if (*p) description = p;
        }
        // An empty line, or one that begins with a blank, has no name and is skipped.
        if (!*name) continue;
        HTMLPage_Start(s, HTML_DT);
        // The target is the bare group name, without the "news:" that News_WriteLink puts in
        // front.
        HTMLPage_WriteLink(s, name, name, nullptr);
        // A description that begins with '?' is treated as none.
        if (description && description[0] != '?') {
            HTMLPage_Start(s, HTML_DD);
            s->cls->putString(s, description);
        }
    }
    s->cls->progress(s);
    int32_t next = Page_PushRead(a->buf, &a->ioStatus, PAGE_STATE_READ);
    return next < 0 ? Groups_End(a) : next;
}

int32_t News_GroupListToHTML(LoadContext *, int32_t state, void **params)
{
    GroupListArgs *a = (GroupListArgs *)*params;
    switch (state) {
    case TASK_START:
        HTMLPage_Start(a->stream, HTML_TITLE);
        HTMLPage_PutMessage(a->stream, MSG_NEWS_GROUPS_TITLE);
        a->stream->cls->endElement(a->stream, HTML_TITLE);
        HTMLPage_Start(a->stream, HTML_DL);
        // Parsing starts without a read, because the buffer may already hold lines that came in
        // with the reply.
        return Groups_Parse(a);
    case PAGE_STATE_READ:
        if (a->ioStatus <= 0) return Groups_End(a);
        return Groups_Parse(a);
    // The args own no heap blocks, so there is nothing to release.
    case TASK_ABORT: *a->status = -1; return TASK_DONE;
    default: return TASK_DONE;
    }
}

// ------------------------------------------------------------ article list

static void List_Free(ArticleListArgs *a)
{
    if (a->articles) StrTab_Destroy(a->articles);
    a->articles = nullptr;
}

// Gives up the list. The UL element is left open; the negative status makes the load fail and
// close the kept connection, so later XHDR lines cannot reach another load.
static int32_t List_Fail(ArticleListArgs *a)
{
    List_Free(a);
    *a->status = -1;
    return TASK_DONE;
}

// Writes " (" and a link to another range of the same group, such as "misc.test/1-50". The caller
// adds the text that closes the bracket.
static void List_Range(ArticleListArgs *a, int32_t from, int32_t to, int message)
{
    StructuredStream *s = a->stream;
    char target[NEWS_GROUP_NAME_MAX + 32];
    snprintf(target, sizeof target, "%s/%ld-%ld", a->group, (long)from, (long)to);
    s->cls->putString(s, " (");
    HTMLPage_StartLink(s, target, nullptr);
    HTMLPage_PutMessage(s, message);
    s->cls->endElement(s, HTML_A);
}

// Sends "XHDR field first-last" and resumes at the state after the reply.
static int32_t List_SendXhdr(LoadContext *window, ArticleListArgs *a, const char *field,
                             int32_t next)
{
    char command[NEWS_COMMAND_SIZE];
    // All three commands ask for the same range, so their lines can be matched by number.
    snprintf(command, sizeof command, "XHDR %s %ld-%ld\r\n", field, (long)a->first, (long)a->last);
    ReplyLineArgs *r = (ReplyLineArgs *)Mem_Calloc(1, sizeof *r);
    char *copy = Str_Dup(command);
    if (!r || !copy) {
        Mem_Free(r);
        Mem_Free(copy);
        Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
        return List_Fail(a);
    }
    r->buf = a->buf;
    r->command = copy;
    // The reply code goes into the load's status, so until the state after the reply has checked
    // it, that field holds a code such as 221.
    r->code = a->status;
    if (!Task_PushCall(News_ReadReplyTask, r)) {
        // The reader never ran, so neither the command nor its block has been released.
        Mem_Free(copy);
        Mem_Free(r);
        return List_Fail(a);
    }
    return next;
}

// Writes the head of the page, meaning the title, the count and links to the neighbouring ranges,
// then opens the list and sends the first XHDR. The list stays empty until the third answer
// arrives.
static int32_t List_Start(LoadContext *window, ArticleListArgs *a)
{
    StructuredStream *s = a->stream;
    char format[RES_STRING_SIZE], text[RES_STRING_SIZE + NEWS_GROUP_NAME_MAX + 64];
    Res_LoadString(MSG_NEWS_GROUP_TITLE, format, (int)sizeof format);
    // The loaded string is the format itself: it must take the group, first and last in this
    // order. The count string below takes the count before them.
    snprintf(text, sizeof text, format, a->group, (int)a->first, (int)a->last);
    HTMLPage_WriteElement(s, HTML_TITLE, text);
    Res_LoadString(MSG_NEWS_GROUP_COUNT, format, (int)sizeof format);
    snprintf(text, sizeof text, format, (int)a->count, a->group, (int)a->first, (int)a->last);
    s->cls->putString(s, text);
    HTMLPage_Start(s, HTML_BR);
    int links = 0;
    int32_t from = 0, to = 0;
    // The limits are those of the server, so a link is written only when there are articles beyond
    // the shown range.
    if (News_EarlierRange(a->first, a->serverFirst, &from, &to)) {
        List_Range(a, from, to, MSG_NEWS_EARLIER);
        s->cls->putString(s, "...) ");
        links = 1;
    }
    if (News_LaterRange(a->last, a->serverLast, &from, &to)) {
        List_Range(a, from, to, MSG_NEWS_LATER);
        s->cls->putString(s, "...)");
        links = 1;
    }
    if (links) HTMLPage_Start(s, HTML_BR);
    HTMLPage_Start(s, HTML_UL);
    // Must exist before the first answer is read, since List_Line adds to it without a test.
    a->articles = StrTab_New();
    if (!a->articles) {
        Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
        return List_Fail(a);
    }
    return List_SendXhdr(window, a, "Message-ID", LIST_MESSAGE_IDS);
}

// The article number at the start of an XHDR line, and the text after its
// first blank (none without one).
static int32_t List_Number(char *line, char **rest)
{
    char *blank = strchr(line, ' ');
    *rest = blank ? blank + 1 : nullptr;
    // "12 Hello" gives 12, with the rest "Hello". A line without a positive number gives 0, and
    // List_Line passes over it.
    long n = strtol(line, nullptr, 10);
    return n > 0 && n <= INT32_MAX ? (int32_t)n : 0;
}

// Handles one XHDR line according to the pass that is being read. The first pass stores the
// message id under its number, the second adds the subject, and the third has all three parts and
// writes the entry.
static void List_Line(ArticleListArgs *a, int32_t state)
{
    char *rest = nullptr;
    int32_t number = List_Number(a->line, &rest);
    if (!number) return;
    if (state == LIST_MESSAGE_IDS + 1) {
        // "12 <abc>" leaves "abc" as the key. Cutting at '>' first ends the id, and also means
        // that a '<' standing only after the '>' is not found.
        char *gt = strchr(a->line, '>');
        if (gt) *gt = '\0';
        char *lt = strchr(a->line, '<');
        if (lt) StrTab_Add(a->articles, lt + 1, nullptr, (StrTabData)number);
        return;
    }
    if (!rest) return;
    const char *id = nullptr, *subject = nullptr;
    int index = StrTab_FindByData(a->articles, &id, &subject, (StrTabData)number);
    // An article without a message id from the first pass has no link target, so it does not
    // appear.
    if (index < 0) return;
    if (state == LIST_SUBJECTS + 1) {
        StrTab_SetValue(a->articles, index, rest);
        return;
    }
    StructuredStream *s = a->stream;
    char none[RES_STRING_SIZE];
    // No subject was stored if the second answer had no usable line for this number.
    if (!subject) subject = Res_LoadString(MSG_NEWS_NO_SUBJECT, none, (int)sizeof none);
    char text[LIST_ENTRY_MAX + 1];
    // Gives an entry such as #12 "Hello" - Editor. A longer one is cut at LIST_ENTRY_MAX
    // characters.
    snprintf(text, sizeof text, "#%ld \"%s\" - %s", (long)number, subject, News_AuthorName(rest));
    HTMLPage_Start(s, HTML_LI);
    HTMLPage_WriteLink(s, text, id, nullptr);
}

// Reads one XHDR answer. Here state is one of the even reading states, and it is passed back to
// the read so that the task resumes in the same pass.
static int32_t List_Read(LoadContext *window, ArticleListArgs *a, int32_t state)
{
    for (;;) {
        int got = Page_NextLine(a->buf, a->line, &a->length, NEWS_LINE_MAX);
        if (got == LINE_MORE) break;
        if (got == LINE_END) {
            // The next command goes out only when the answer before it has been read to its end,
            // so the buffer never mixes two answers.
            if (state == LIST_MESSAGE_IDS + 1) return List_SendXhdr(window, a, "Subject", LIST_SUBJECTS);
            if (state == LIST_SUBJECTS + 1) return List_SendXhdr(window, a, "From", LIST_AUTHORS);
            a->stream->cls->endElement(a->stream, HTML_UL);
            // The table has served its purpose once the authors are written.
            List_Free(a);
            *a->status = 1;
            return TASK_DONE;
        }
        List_Line(a, state);
    }
    int32_t next = Page_PushRead(a->buf, &a->ioStatus, state);
    return next < 0 ? List_Fail(a) : next;
}

// Alternates between two kinds of state: the odd ones check the reply code of an XHDR, the even
// ones read its lines.
int32_t News_ArticleListToHTML(LoadContext *window, int32_t state, void **params)
{
    ArticleListArgs *a = (ArticleListArgs *)*params;
    switch (state) {
    case TASK_START: return List_Start(window, a);
    case LIST_MESSAGE_IDS:
    case LIST_SUBJECTS:
    case LIST_AUTHORS:
        if (*a->status < 0) return List_Fail(a);
        // The server answered but refused the command, so the user is told; a reply that never
        // came fails without this message.
        if (*a->status < 200 || *a->status > 299) {
            Err_Report(window, MSG_NEWS_NO_XHDR, nullptr, nullptr);
            return List_Fail(a);
        }
        a->ioStatus = 1;
        // Moves to the even state at once, since lines may have arrived together with the reply.
        return List_Read(window, a, state + 1);
    case LIST_MESSAGE_IDS + 1:
    case LIST_SUBJECTS + 1:
    case LIST_AUTHORS + 1:
        if (a->ioStatus <= 0) return List_Fail(a);
        return List_Read(window, a, state);
    case TASK_ABORT: return List_Fail(a);
    default: return TASK_DONE;
    }
}

// ------------------------------------------------------------ article

static void Article_FreeSaved(ArticleArgs *a)
{
    Mem_Free(a->newsgroups);
    Mem_Free(a->references);
    Mem_Free(a->subject);
    Mem_Free(a->header);
    // Cleared so that a later call, for example on an abort, does not free the same blocks again.
    a->newsgroups = a->references = a->subject = a->header = nullptr;
    a->headerLength = 0;
}

// Closes the header part and opens the body. Newsgroups and references are held back until here,
// so they appear in this order wherever they stood among the headers.
static void Article_EndHeaders(ArticleArgs *a)
{
    StructuredStream *s = a->stream;
    // From now on lines go to Article_Body, and the end of the answer closes PRE instead of
    // ADDRESS.
    a->inHeaders = 0;
    s->cls->endElement(s, HTML_ADDRESS);
    if (a->newsgroups || a->references) {
        HTMLPage_Start(s, HTML_DL);
        if (a->newsgroups) {
            HTMLPage_Start(s, HTML_DT);
            HTMLPage_PutMessage(s, MSG_NEWS_NEWSGROUPS);
            HTMLPage_Start(s, HTML_DD);
            News_WriteLinkList(s, a->newsgroups);
        }
        if (a->references) {
            HTMLPage_Start(s, HTML_DT);
            HTMLPage_PutMessage(s, MSG_NEWS_REFERENCES);
            HTMLPage_Start(s, HTML_DD);
            News_WriteLinkList(s, a->references);
        }
        s->cls->endElement(s, HTML_DL);
    }
    HTMLPage_Start(s, HTML_HR);
    if (a->subject) {
        HTMLPage_WriteElement(s, HTML_H2, a->subject);
    }
    HTMLPage_Start(s, HTML_PRE);
    // The saved texts have all been written and are not needed for the body.
    Article_FreeSaved(a);
}

// The text after the colon, less up to skip characters, or none without a colon. With skip 1
// "DATE: x" gives "x", with skip 0 it gives " x"; the count stops at the end of the line.
static char *Article_AfterColon(char *line, int skip)
{
    char *colon = strchr(line, ':');
    if (!colon) return nullptr;
    char *p = colon + 1;
    for (int i = 0; i < skip && *p; i++) p++;
    return p;
}

// Looks at one complete, unfolded header. Date, organization and sender are written at once, in
// the order they come; subject, newsgroups and references are saved for Article_EndHeaders, and
// other headers are passed over. The line may be changed, and what is saved must be a copy,
// because the caller frees the line afterwards.
static void Article_Header(ArticleArgs *a, char *line)
{
    StructuredStream *s = a->stream;
    if (News_HeaderIs(line, "SUBJECT:")) {
        // "SUBJECT:" and one blank make nine characters, so "SUBJECT: Hi" gives "Hi". A header
        // with nothing after them gives an empty text.
        char *text = strlen(line) > 9 ? line + 9 : line + strlen(line);
        // The line feed added to the line is no part of the title.
        char *copy = Str_Dup(text);
        if (copy) copy[strcspn(copy, "\n")] = '\0';
        HTMLPage_WriteElement(s, HTML_TITLE, copy ? copy : "");
        // A repeated header replaces the one saved before.
        Mem_Free(a->subject);
        a->subject = copy;
    } else if (News_HeaderIs(line, "DATE:") || News_HeaderIs(line, "ORGANIZATION:") ||
               News_HeaderIs(line, "FROM:")) {
        char *text = Article_AfterColon(line, 1);
        if (text) s->cls->putString(s, text);
        HTMLPage_Start(s, HTML_BR);
    } else if (News_HeaderIs(line, "NEWSGROUPS:")) {
        char *text = Article_AfterColon(line, 0);
        Mem_Free(a->newsgroups);
        a->newsgroups = text ? Str_Dup(Str_Strip(text)) : nullptr;
    } else if (News_HeaderIs(line, "REFERENCES:")) {
        // Without the brackets the ids are plain words for News_WriteLinkList: "<a1> <b2>" becomes
        // the two links a1 and b2.
        for (char *p = line; *p; p++)
            if (*p == '<' || *p == '>') *p = ' ';
        char *text = Article_AfterColon(line, 0);
        Mem_Free(a->references);
        a->references = text ? Str_Dup(Str_Strip(text)) : nullptr;
    }
}

// A body line, with every <id@host> in it made a link.
static void Article_Body(ArticleArgs *a)
{
    StructuredStream *s = a->stream;
    char *p = a->line;
    for (;;) {
        // The three characters are looked for in this order, each from the one before; if one is
        // missing, the rest of the line is plain text.
        char *lt = strchr(p, '<');
        char *at = lt ? strchr(lt, '@') : nullptr;
        char *gt = at ? strchr(at, '>') : nullptr;
        if (!gt) break;
        // A '>' before the '@' means this '<' opens no message id.
        char *early = strchr(lt, '>');
        if (early && early < at) break;
        *lt = '\0';
        // The line is cut in place: NULs over the brackets make the text before them and the id
        // strings of their own. The brackets are therefore written separately below. For "see
        // <x@y> ok" this writes "see ", then the link, and goes on at " ok".
        s->cls->putString(s, p);
        *gt = '\0';
        HTMLPage_StartLink(s, lt + 1, nullptr);
        s->cls->putString(s, "<");
        s->cls->putString(s, lt + 1);
        s->cls->putString(s, ">");
        s->cls->endElement(s, HTML_A);
        p = gt + 1;
    }
    s->cls->putString(s, p);
}

// The header held for unfolding is complete: it is looked at.
static void Article_FlushHeader(ArticleArgs *a)
{
    if (!a->header) return;
    char *header = a->header;
    // Taken out of the state before it is used, so the block has one owner and is freed just once
    // below.
    a->header = nullptr;
    a->headerLength = 0;
    Article_Header(a, header);
    Mem_Free(header);
}

// A header line: one that begins with a blank or a TAB continues the header
// before it (its line end is dropped), any other starts a header of its own.
static void Article_HeaderLine(ArticleArgs *a)
{
    const char *line = a->line;
    size_t n = strlen(line);
    if (line[0] == ' ' || line[0] == '\t') {
        if (!a->header) return; // nothing to continue
        // A continuation that would pass the limit is left out whole; the header keeps what it
        // has.
        if (a->headerLength + n > NEWS_HEADER_MAX) return;
        char *longer = (char *)Mem_Realloc(a->header, a->headerLength + n + 1);
        if (!longer) return;
        // Stored only when the block could be enlarged; otherwise the header stays as it was.
        a->header = longer;
        // The line feed of the held part gives way to the continuation: "SUBJECT: a" and " b",
        // each with its line feed, become "SUBJECT: a b" with one at the end, 11 - 1 + 3 = 13
        // characters.
        if (a->headerLength > 0 && a->header[a->headerLength - 1] == '\n') a->headerLength--;
        memcpy(a->header + a->headerLength, line, n + 1);
        a->headerLength += n;
        return;
    }
    // A new header shows that the one before it is complete, which could not be known until this
    // line came.
    Article_FlushHeader(a);
    a->header = Str_Dup(line);
    // If the copy fails, no header is held, and the lines that continue this one are dropped too.
    a->headerLength = a->header ? n : 0;
}

// Sends each line to the header or the body handling until the buffer is used up. A header is held
// across reads, since its continuation may come in the next block.
static int32_t Article_Parse(ArticleArgs *a)
{
    for (;;) {
        int got = Page_NextLine(a->buf, a->line, &a->length, NEWS_LINE_MAX);
        if (got == LINE_MORE) break;
        if (got == LINE_END) {
            // The answer can end without an empty line. The last header is still waiting then, and
            // ADDRESS rather than PRE is the open element.
            if (a->inHeaders) Article_FlushHeader(a);
            a->stream->cls->endElement(a->stream, a->inHeaders ? HTML_ADDRESS : HTML_PRE);
            Article_FreeSaved(a);
            // The status is not set here; it keeps the 0 that the load gave it.
            return TASK_DONE;
        }
        // The array has one place more than the other writers' lines for this line feed.
        strcat(a->line, "\n");
        // Only the empty line ends the headers.
        if (a->inHeaders && a->line[0] == '\n') {
            Article_FlushHeader(a);
            Article_EndHeaders(a);
            continue;
        }
        if (a->inHeaders)
            Article_HeaderLine(a);
        else
            Article_Body(a);
    }
    a->stream->cls->progress(a->stream);
    int32_t next = Page_PushRead(a->buf, &a->ioStatus, PAGE_STATE_READ);
    if (next < 0) {
        Article_FreeSaved(a);
        *a->status = -1;
        return TASK_DONE;
    }
    return next;
}

// Writes one article: headers inside ADDRESS first, then the body inside PRE. Each way out of the
// task frees the saved header texts, because the args block is their only owner.
int32_t News_ArticleToHTML(LoadContext *, int32_t state, void **params)
{
    ArticleArgs *a = (ArticleArgs *)*params;
    switch (state) {
    case TASK_START:
        a->inHeaders = 1;
        HTMLPage_Start(a->stream, HTML_ADDRESS);
        return Article_Parse(a);
    case PAGE_STATE_READ:
        if (a->ioStatus <= 0) {
            // The page shows what came; a failed read fails the load.
            *a->status = a->ioStatus;
            Article_FreeSaved(a);
            return TASK_DONE;
        }
        return Article_Parse(a);
    case TASK_ABORT:
        Article_FreeSaved(a);
        *a->status = -1;
        return TASK_DONE;
    default: return TASK_DONE;
    }
}

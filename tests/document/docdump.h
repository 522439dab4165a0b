// Test harness for the document builder: a window-side host that makes
// plain documents, a driver that feeds HTML or plain text through the
// streams, and a dump of the element chain that golden files compare.
#ifndef CORVEX_TESTS_DOCUMENT_DOCDUMP_H
#define CORVEX_TESTS_DOCUMENT_DOCDUMP_H

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/buf.h"
#include "core/list.h"
#include "core/mem.h"
#include "core/request.h"
#include "core/str.h"
#include "core/url.h"
#include "document/builder.h"
#include "document/element.h"
#include "document/form.h"
#include "document/htmlstream.h"
#include "document/sgml.h"
#include "document/style.h"
#include "document/textpool.h"
#include "document/textstream.h"
#include "ui/doc.h"

// What the host saw; reset by DocDump_InstallHost.
struct DocDumpHostLog {
    // Set by showDoc and read back by currentDoc. The build functions take their result from here
    // once the stream exists. The log does not own the document: whoever built it passes it to
    // DocDump_FreeDoc.
    FormattedDoc *current;
    int32_t docsMade;
    int32_t shows;
    int32_t releases;
    int32_t titleUpdates;
    std::vector<std::string> history; // "url|title|time"
    std::vector<int> reports;
    int32_t reformatHandling;         // what the setting reads
    int32_t level;                    // wait level of the window
    // The scale of the latest setRange call, the number of setPosition calls, and the position
    // that the latest of them gave.
    int32_t rangeScale, positions, lastPosition;
    // Nonzero makes DocDump_NewDoc return null. Set it after DocDump_InstallHost, which clears the
    // whole log.
    int failNewDoc;
};

// The host's callbacks are lambdas without captures, so they have no place for state and reach it
// through this function. As a static inside an inline function, the log is one object for all
// source files that include the header.
inline DocDumpHostLog &DocDump_Log()
{
    static DocDumpHostLog log;
    return log;
}

// Makes a zeroed document, then its URL, text pool and element array. A failure at any of these
// steps frees what the earlier ones made. The source buffer is attached only after the last step
// that can fail, so on a null return it has not been taken over; afterwards DocDump_FreeDoc frees
// it.
inline FormattedDoc *DocDump_NewDoc(LoadContext *, Request *request, Buf *source)
{
    DocDumpHostLog &log = DocDump_Log();
    if (log.failNewDoc) return nullptr;
    FormattedDoc *doc = (FormattedDoc *)Mem_Calloc(1, sizeof(FormattedDoc));
    if (!doc) return nullptr;
    const char *url = request && request->url ? request->url->currentURL : "";
    // The document keeps its own copy, so it can outlive the DocDumpLoad whose text the request
    // points at. A missing request, URL record or address becomes an empty string, not null.
    doc->url = Str_Dup(url ? url : "");
    // The pool is set up only if the URL copy succeeded, so in either case of failure there is no
    // pool storage to give back here.
    if (!doc->url || TextPool_Init(&doc->text) < 0) {
        Mem_Free(doc->url);
        Mem_Free(doc);
        return nullptr;
    }
    if (DocElements_Init(&doc->elements, DOC_ELEMENTS_INITIAL) < 0) {
        TextPool_Free(&doc->text);
        Mem_Free(doc->url);
        Mem_Free(doc);
        return nullptr;
    }
    doc->lastValidLine = -1;
    doc->source = source;
    Style_CreateDefaultUnmeasured();
    doc->style = Style_Get();
    log.docsMade++;
    return doc;
}

// Takes null. The controls hang on the elements, so they go before the element array. That loop
// runs by array index and not along the chain, so a control is found however its element is
// linked. The style came from Style_Get and is left alone.
inline void DocDump_FreeDoc(FormattedDoc *doc)
{
    if (!doc) return;
    for (int32_t i = 0; i < doc->elements.count; i++)
        Form_FreeControl(doc->elements.data[i].control, 1);
    TextPool_Free(&doc->text);
    DocElements_Free(&doc->elements);
    DocTables_Free(doc);
    Mem_Free(doc->url);
    Mem_Free(doc->title);
    if (doc->source) Buf_Free(doc->source);
    // The entries are element numbers stored as pointers, as DocDump_Format prints them, so the
    // list alone is freed.
    if (doc->floatingImages) List_Free(doc->floatingImages);
    Mem_Free(doc);
}

// Call this before a build: the streams reach their document through these callbacks. It replaces
// the whole log, so a document still noted as current is forgotten, not freed.
inline void DocDump_InstallHost(int32_t reformatHandling = 2)
{
    DocDumpHostLog &log = DocDump_Log();
    log = DocDumpHostLog();
    log.reformatHandling = reformatHandling;
    DocBuilderHost host = {};
    host.newDoc = DocDump_NewDoc;
    host.showDoc = [](FormattedDoc *doc, LoadContext *) {
        DocDump_Log().current = doc;
        DocDump_Log().shows++;
    };
    // Counts the release and leaves the document whole, because the test still wants to dump it
    // and then frees it itself.
    host.releaseDoc = [](FormattedDoc *doc, LoadContext *) {
        if (doc) DocDump_Log().releases++;
    };
    host.currentDoc = [](LoadContext *) { return DocDump_Log().current; };
    // Fixed texts keep the dumps independent of the program's resources. The golden files hold
    // what these strings produce, so a change to one, even in its spacing, can change the expected
    // output.
    host.getString = [](int id) -> const char * {
        switch (id) {
        case 20048: return "(Image)";
        case 20049: return "This is a searchable index.  Enter keyword(s): ";
        default: return "";
        }
    };
    host.report = [](LoadContext *, int id, const char *, const char *) {
        DocDump_Log().reports.push_back(id);
    };
    host.reformatHandling = []() { return DocDump_Log().reformatHandling; };
    host.updateTitle = [](LoadContext *) { DocDump_Log().titleUpdates++; };
    host.addGlobalHistory = [](const char *url, const char *title, uint32_t time) {
        DocDump_Log().history.push_back(std::string(url ? url : "") + "|" +
                                        (title ? title : "(none)") + "|" +
                                        std::to_string(time));
    };
    host.now = []() -> uint32_t { return 1000; };
    // Walks the chain to the first named element whose name matches and returns its index. The
    // lengths are compared before the bytes, so "top" (3) does not match an element named "topic"
    // (5) by its beginning.
    host.findAnchor = [](FormattedDoc *doc, const char *name) -> int32_t {
        size_t length = strlen(name);
        for (int32_t i = 0; i >= 0 && i < doc->elements.count; i = doc->elements.data[i].next) {
            const DocElement &e = doc->elements.data[i];
            if ((e.flags & DOC_FLAG_NAMED) && e.nameLength == length &&
                doc->text.ops->compare(&doc->text, name, e.nameOffset, (int32_t)length) == 0)
                return i;
        }
        // With elements present and no match the answer is -1. A document that is still empty
        // gives 0 instead, so a caller can't take 0 alone as proof that the name was found.
        return doc->elements.count ? -1 : 0;
    };
    host.getLevel = [](LoadContext *) { return DocDump_Log().level; };
    host.setLevel = [](LoadContext *, int32_t level, int32_t) { DocDump_Log().level = level; };
    host.setRange = [](LoadContext *, int32_t, int32_t, int32_t scale) {
        DocDump_Log().rangeScale = scale;
    };
    host.setPosition = [](LoadContext *, int32_t position) {
        DocDump_Log().positions++;
        DocDump_Log().lastPosition = position;
    };
    DocBuilder_SetHost(&host);
}

// Line ends as the text reader hands them on: CR LF, CR and LF each one CR.
inline std::string DocDump_NetToText(const std::string &in)
{
    // For example "a", CR, LF, "b", LF, CR, "c" becomes "a", CR, "b", CR, CR, "c": the first pair
    // joins into one, while LF followed by CR counts as two line ends.
    std::string out;
    for (size_t i = 0; i < in.size(); i++) {
        if (in[i] == '\r') {
            out += '\r';
            // Skips the LF of a pair. The bound is tested first, so a CR as the last byte is kept
            // without looking past the end.
            if (i + 1 < in.size() && in[i + 1] == '\n') i++;
        } else if (in[i] == '\n') {
            out += '\r';
        } else {
            out += in[i];
        }
    }
    return out;
}

// A load of one page: the URL record and request the streams are made for.
struct DocDumpLoad {
    // The request points at this url, and the url at the two arrays below. A copied object would
    // still point into the original, so pass it by reference and keep it alive until the build is
    // done.
    UrlRecord url;
    Request request;
    char urlText[1100];
    char anchorText[600];

    explicit DocDumpLoad(const char *address = "http://host/dir/page.html",
                         const char *anchor = nullptr, uint32_t flags = 0)
    {
        // Both records are cleared before any pointer is set. Fields that are not filled in below,
        // among them the two anchor pointers when no anchor is given, stay null or zero.
        memset(&url, 0, sizeof url);
        memset(&request, 0, sizeof request);
        Str_Copy(urlText, address, sizeof urlText - 1);
        url.askedURL = url.currentURL = urlText;
        if (anchor) {
            Str_Copy(anchorText, anchor, sizeof anchorText - 1);
            url.askedAnchor = url.currentAnchor = anchorText;
        }
        request.url = &url;
        request.flags = flags;
    }
};

// Parses the HTML (line ends converted first) in blocks of the given sizes
// (none: one block) -> the finished document, or none.
inline FormattedDoc *DocDump_BuildHTML(const std::string &html, DocDumpLoad &load,
                                       const std::vector<size_t> &blocks = {})
{
    // Converting before the split matters: a CR LF pair cut by a block boundary would otherwise
    // have to be recognised across two writes.
    std::string body = DocDump_NetToText(html);
    HTMLDoc *d = HTMLDoc_New(nullptr, &load.request, 0, 0, 0, nullptr);
    if (!d) return nullptr;
    // Making the stream has already shown the document, so the pointer is taken now and returned
    // at the end, whatever the log holds by then. The host must be installed for this to work.
    FormattedDoc *doc = DocDump_Log().current;
    SGMLParser *p = SGML_NewWithLength(nullptr, &HTML_Dtd, (StructuredStream *)d, 0);
    if (!p) {
        // Without a parser nothing would end the document stream, so it is aborted here. The
        // document still goes back to the caller, who has to free it.
        HTMLDoc_Abort((StructuredStream *)d, 0);
        return doc;
    }
    size_t at = 0, k = 0;
    while (at < body.size()) {
        // The sizes are used in turn and start again: with {1, 3, 7} a body of 12 bytes is written
        // as 1, 3, 7 and 1. At least one size must be above zero, or the loop makes no progress.
        size_t n = blocks.empty() ? body.size() : blocks[k++ % blocks.size()];
        // Trims the last block to what is left. The loop condition keeps at below the size, so the
        // unsigned subtraction can't wrap.
        if (n > body.size() - at) n = body.size() - at;
        SGML_Write((Stream *)p, body.data() + at, (int32_t)n);
        at += n;
    }
    SGML_Free((Stream *)p);
    return doc;
}

// The load ends with this call, yet the document stays usable because its URL is a copy.
inline FormattedDoc *DocDump_BuildHTML(const std::string &html)
{
    DocDumpLoad load;
    return DocDump_BuildHTML(html, load);
}

inline FormattedDoc *DocDump_BuildText(const std::string &text, DocDumpLoad &load)
{
    // Here the stream takes the text directly, with no parser between, and the whole body goes in
    // one write. As with HTML, the document is picked up from the log as soon as the stream
    // exists.
    Stream *s = PlainText_New(nullptr, &load.request, 0, 0, 0, nullptr);
    if (!s) return nullptr;
    FormattedDoc *doc = DocDump_Log().current;
    std::string body = DocDump_NetToText(text);
    s->cls->write(s, body.data(), (int32_t)body.size());
    s->cls->free(s);
    return doc;
}

// These words appear in the golden files, so renaming one changes the expected dumps. A leading
// slash marks the element that closes a pair. A type without a case prints as "?" and so shows up
// in a comparison.
inline const char *DocDump_TypeName(int type)
{
    switch (type) {
    case DOC_EL_TEXT: return "TEXT";
    case DOC_EL_IMAGE: return "IMAGE";
    case DOC_EL_SPACE: return "SPACE";
    case DOC_EL_RULE: return "RULE";
    case DOC_EL_BREAK: return "BREAK";
    case DOC_EL_LIST_BEGIN: return "LIST";
    case DOC_EL_LIST_END: return "/LIST";
    case DOC_EL_INDENT_IN: return "INDENT";
    case DOC_EL_INDENT_OUT: return "/INDENT";
    case DOC_EL_TEXT_FIELD: return "TEXTFIELD";
    case DOC_EL_PASSWORD: return "PASSWORD";
    case DOC_EL_CHECKBOX: return "CHECKBOX";
    case DOC_EL_RADIO: return "RADIO";
    case DOC_EL_SUBMIT: return "SUBMIT";
    case DOC_EL_RESET: return "RESET";
    case DOC_EL_DROPDOWN: return "DROPDOWN";
    case DOC_EL_LISTBOX: return "LISTBOX";
    case DOC_EL_TEXTAREA: return "TEXTAREA";
    case DOC_EL_MULTI_LISTBOX: return "MULTILIST";
    case DOC_EL_HIDDEN: return "HIDDEN";
    case DOC_EL_IMAGE_INPUT: return "IMAGEINPUT";
    case DOC_EL_FORM_BEGIN: return "FORM";
    case DOC_EL_FORM_END: return "/FORM";
    case DOC_EL_TAB: return "TAB";
    case DOC_EL_ITEM_BODY: return "ITEM";
    case DOC_EL_ITEM_END: return "/ITEM";
    case DOC_EL_CENTER_BEGIN: return "CENTER";
    case DOC_EL_CENTER_END: return "/CENTER";
    case DOC_EL_CLEAR_LEFT: return "CLEAR-LEFT";
    case DOC_EL_CLEAR_RIGHT: return "CLEAR-RIGHT";
    case DOC_EL_CLEAR_BOTH: return "CLEAR-ALL";
    case DOC_EL_RIGHT_BEGIN: return "RIGHT";
    case DOC_EL_RIGHT_END: return "/RIGHT";
    case DOC_EL_TABLE: return "TABLE";
    case DOC_EL_TABLE_END: return "/TABLE";
    case DOC_EL_CELL: return "CELL";
    case DOC_EL_CELL_END: return "/CELL";
    case DOC_EL_TABLE_COMPLETE: return "TABLE-DONE";
    case DOC_EL_END: return "END";
    default: return "?";
    }
}

// Pool text quoted, bytes outside printable ASCII as \xNN.
inline std::string DocDump_Quote(const FormattedDoc *doc, uint32_t offset, uint32_t length)
{
    std::string out = "\"";
    for (uint32_t i = 0; i < length; i++) {
        // Without the unsigned cast a byte such as 0xe9 could be negative, pass the first test as
        // below 0x20 and print as ffffffe9. As it is, it prints as \xe9.
        unsigned char c = (unsigned char)doc->text.data[offset + i];
        // The quote and the backslash are escaped too, so the closing quote is unambiguous: a,
        // quote, CR comes out as "a\x22\x0d".
        if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += (char)c;
        }
    }
    return out + "\"";
}

// The element chain, one line per element, with the document's title,
// colours and floating images first.
inline std::string DocDump_Format(const FormattedDoc *doc)
{
    std::string out;
    // Holds only numbers and the short type names. Text from the page is appended to out directly,
    // so a long run or address is not cut at 256 bytes.
    char line[256];
    out += "title: ";
    out += doc->title ? doc->title : "(none)";
    out += "\n";
    // All five colours are printed when at least one of the low five flag bits is set, and set=
    // tells which bits those are. With none set, the line is left out.
    if (doc->flags & 31) {
        snprintf(line, sizeof line,
                 "colors: set=0x%x bg=%08x text=%08x link=%08x vlink=%08x alink=%08x\n",
                 (unsigned)(doc->flags & 31), (unsigned)doc->backgroundColor,
                 (unsigned)doc->textColor, (unsigned)doc->linkColor,
                 (unsigned)doc->visitedColor, (unsigned)doc->activeColor);
        out += line;
    }
    if (doc->floatingImages && List_Count(doc->floatingImages)) {
        out += "floating:";
        for (int i = 0; i < List_Count(doc->floatingImages); i++)
            out += " " + std::to_string((intptr_t)List_ObjectAt(doc->floatingImages, i));
        out += "\n";
    }
    // A sound chain ends by itself at -1 after at most count elements. If links formed a ring, the
    // guard stops the walk after count + 1 lines, so the dump shows a mismatch and does not hang.
    int32_t guard = 0;
    for (int32_t i = doc->elements.count ? 0 : -1; i >= 0 && guard <= doc->elements.count;
         i = doc->elements.data[i].next, guard++) {
        const DocElement &e = doc->elements.data[i];
        snprintf(line, sizeof line, "%4ld %-11s s%d", (long)i, DocDump_TypeName(e.type), e.style);
        out += line;
        // The three rule bits are masked out for other types and put back for rules just below. A
        // bit left over on another element therefore does not reach its dump.
        uint32_t flags = e.flags & ~(uint32_t)(DOC_FLAG_RULE_PERCENT | DOC_FLAG_RULE_PIXELS |
                                               DOC_FLAG_RULE_NOSHADE);
        if (e.type == DOC_EL_RULE) flags = e.flags;
        if (flags) {
            snprintf(line, sizeof line, " f=0x%x", (unsigned)flags);
            out += line;
        }
        switch (e.type) {
        case DOC_EL_TEXT:
            snprintf(line, sizeof line, " size=%d font=0x%x", e.detail2.font.sizeLevel,
                     e.detail2.font.fontFlags);
            out += line;
            // The colour is printed only under its flag, so a run without a colour of its own
            // doesn't show whatever the field holds.
            if (e.flags & DOC_FLAG_COLOR) {
                snprintf(line, sizeof line, " color=%08x", (unsigned)e.detail1.color);
                out += line;
            }
            out += " " + DocDump_Quote(doc, e.textOffset, e.textLength);
            break;
        case DOC_EL_IMAGE:
            snprintf(line, sizeof line, " align=%d border=%d hspace=%d vspace=%d", e.align,
                     e.border, e.detail1.space.horizontal, e.detail1.space.vertical);
            out += line;
            out += " alt=" + DocDump_Quote(doc, e.textOffset, e.textLength);
            break;
        case DOC_EL_SPACE:
            snprintf(line, sizeof line, " lines=%d", e.count);
            out += line;
            break;
        case DOC_EL_RULE:
            snprintf(line, sizeof line, " align=%d thickness=%d width=%d", e.align,
                     e.detail1.rule.thickness, e.detail1.rule.width);
            out += line;
            break;
        case DOC_EL_TABLE: {
            // For a table, detail1 is the index of its record, detail2 its end element and detail3
            // its caption. An index outside the record array gives null, and then only the part
            // already printed appears.
            const TableRecord *t = DocTables_At(&doc->tables, e.detail1.index);
            snprintf(line, sizeof line, " border=%d end=%ld caption=%ld", e.border,
                     (long)e.detail2.index, (long)e.detail3.index);
            out += line;
            if (t) {
                snprintf(line, sizeof line,
                         " grid=%ldx%ld edges=%d,%d,%d,%d pad=%d space=%d 3d=%d rules=%d"
                         " width=%ld:%ld",
                         (long)t->columnCount, (long)t->rowCount, t->outerBorderBefore,
                         t->outerBorderAfter, t->cellBorderBefore, t->cellBorderAfter,
                         t->padding, t->spacing, t->threeD, t->ruleStyle,
                         (long)t->widthKind, (long)t->widthValue);
                out += line;
                if (t->hasBackground) {
                    snprintf(line, sizeof line, " bg=%08x", (unsigned)t->background);
                    out += line;
                }
            }
            break;
        }
        case DOC_EL_CELL:
            // A cell has no record of its own: its grid position is in the element, and the index
            // of its end is in detail1, where a table keeps its record number.
            snprintf(line, sizeof line, " cols=%d-%d rows=%d-%d align=%d,%d border=%d end=%ld",
                     e.firstColumn, e.endColumn, e.firstRow, e.endRow, e.cellHAlign,
                     e.cellVAlign, e.border, (long)e.detail1.index);
            out += line;
            if (e.hasBackground) {
                snprintf(line, sizeof line, " bg=%08x", (unsigned)e.background);
                out += line;
            }
            break;
        case DOC_EL_FORM_BEGIN:
            snprintf(line, sizeof line, " method=%d", e.formMethod);
            out += line;
            // A form keeps its action in the link fields. That is why the general link output
            // after the switch leaves forms out; the address would otherwise be printed twice.
            out += " action=" + DocDump_Quote(doc, e.linkOffset, e.linkLength);
            break;
        default:
            break;
        }
        if ((e.flags & DOC_FLAG_LINK) && e.type != DOC_EL_FORM_BEGIN)
            out += " link=" + DocDump_Quote(doc, e.linkOffset, e.linkLength);
        if (e.flags & DOC_FLAG_NAMED) out += " name=" + DocDump_Quote(doc, e.nameOffset, e.nameLength);
        out += "\n";
    }
    // Tells whether the builder finished the document, so a load that ended early differs from the
    // golden file even when its elements agree.
    out += doc->complete ? "complete\n" : "incomplete\n";
    return out;
}

#endif

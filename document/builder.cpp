// Document builder: life cycle, element stamping, text, blocks and styles.
// Lists, anchors, images, rules, title and fonts are in builder_items.cpp.
#include "document/builder.h"

#include <string.h>

#include "core/buf.h"
#include "core/mem.h"
#include "core/request.h"
#include "core/str.h"
#include "core/url.h"
#include "document/doc.h"
#include "document/element.h"
#include "document/form.h"
#include "document/layout.h"
#include "document/style.h"
#include "document/textpool.h"
#include "resources/strings.h"

// Builds a FormattedDoc one call at a time: text goes into the document's pool and elements into
// its array, each stamped with the link, font and style state the builder holds at that moment.
// Characters enter through DocBuilder_PutChar, which applies the white-space rules and extends the
// open run; block and style calls add marker elements instead, and both paths meet in
// DocBuilder_AddElement. DocBuilder_New comes first, DocBuilder_Progress may lay out the partial
// page, and either DocBuilder_Finish or DocBuilder_Abort ends the builder and frees it. Window
// services are reached through the one host table, whose slots are tested before use.
static DocBuilderHost g_BuilderHost;

// The table is copied, so the caller's own need not outlive the call. Null empties all slots,
// after which DocBuilder_New returns null for want of newDoc.
void DocBuilder_SetHost(const DocBuilderHost *host)
{
    if (host) g_BuilderHost = *host;
    else memset(&g_BuilderHost, 0, sizeof g_BuilderHost);
}

// Never null, but its slots may be; callers test the slot they need.
const DocBuilderHost *DocBuilder_Host(void)
{
    return &g_BuilderHost;
}

int32_t DocBuilder_ParseNumber(const char *text, int32_t min, int32_t max, int *found)
{
    int64_t n = 0;
    int digits = 0, negative = 0;
    if (text) {
        while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n') text++;
        if (*text == '+' || *text == '-') negative = *text++ == '-';
        // Parsing stops at the first other character, so "50%" gives 50 and "+-5" gives 0 with no
        // digit found.
        for (; *text >= '0' && *text <= '9'; text++) {
            digits = 1;
            // Once n reaches 2^32 further digits are skipped, so the 64-bit value cannot overflow
            // however long the text is: "99999999999" stops at 9999999999, which is already beyond
            // any int32_t max and is clamped below.
            if (n < 0x100000000ll) n = n * 10 + (*text - '0');
        }
    }
    if (negative) n = -n;
    if (found) *found = digits;
    // Clamping also applies when no digit was seen: with min 1, an empty text gives 1 and *found
    // 0. A caller that must tell this from a real 1 has to look at *found.
    if (n < min) return min;
    if (n > max) return max;
    return (int32_t)n;
}

// Returns the length added, or 0 without a document or text. Callers in this file pass length 0
// for terminated strings and take a result above 0 as the stored length.
int32_t DocBuilder_AppendText(FormattedDoc *doc, const char *text, int32_t length)
{
    if (!doc || !text) return 0;
    return doc->text.ops->append(&doc->text, text, length);
}

// Never returns null: a missing sheet, an index out of range or an empty slot all give the
// fallback, so callers use the result unchecked.
static const ParagraphStyle *DocBuilder_StyleOf(const DocBuilder *b, int32_t index)
{
    static const ParagraphStyle kFallback = {1, 1, 0, 0, 0, FONT_LEVEL_BODY, 0};
    const StyleSheet *sheet = b->doc->style;
    if (!sheet || index < 0 || index >= STYLE_COUNT || !sheet->styles[index]) return &kFallback;
    return sheet->styles[index];
}

DocBuilder *DocBuilder_New(LoadContext *window, Request *request, void *sink, Buf *source)
{
    (void)sink;
    const DocBuilderHost *host = &g_BuilderHost;
    if (!host->newDoc) return nullptr;
    DocBuilder *b = (DocBuilder *)Mem_Calloc(1, sizeof(DocBuilder));
    if (!b) return nullptr;
    b->window = window;
    b->lineStart = 1;
    // Zero is a valid index, so "none" has to be set by hand after the zeroed allocation.
    b->currentSelect = -1;
    b->currentForm = -1;
    FontStack_Init(&b->fonts);
    b->addToHistory = request && (request->flags & REQ_FLAG_HISTORY) ? 1 : 0;
    const char *anchor = request && request->url ? request->url->currentAnchor : nullptr;
    if (anchor && *anchor) {
        // The anchor is copied before the window's present document is released, so running out of
        // memory here leaves that document in place. The builder owns the copy.
        b->scrollAnchor = Str_Dup(anchor);
        if (!b->scrollAnchor) {
            Mem_Free(b);
            return nullptr;
        }
    }
    // The old document goes before the new one is made; if newDoc then fails, the window has
    // already lost it.
    if (host->releaseDoc && host->currentDoc) host->releaseDoc(host->currentDoc(window), window);
    b->doc = host->newDoc(window, request, source);
    if (!b->doc) {
        Mem_Free(b->scrollAnchor);
        Mem_Free(b);
        return nullptr;
    }
    // Marks the document as still in use by a builder. DocBuilder_LetGo clears the mark and looks
    // whether the window dropped the document in the meantime.
    b->doc->flags |= DOC_BUILDING;
    const char *placeholder = host->getString ? host->getString(MSG_IMAGE) : "";
    // The offset is read before the append, since that is where the text will start. The image
    // placeholder is thus stored once, ahead of the page's own text, and is kept as offset and
    // length.
    b->placeholderOffset = (uint32_t)TextPool_Length(&b->doc->text);
    b->placeholderLength = (uint32_t)DocBuilder_AppendText(b->doc, placeholder ? placeholder : "", 0);
    if (host->showDoc) host->showDoc(b->doc, window);
    return b;
}

void DocBuilder_OnStart(DocBuilder *) {}

// Frees only what the builder owns. The document is left alone: it stays with the window, or
// DocBuilder_LetGo has already handed it to dropDoc.
static void DocBuilder_Free(DocBuilder *b)
{
    if (b->textArea) Buf_Free(b->textArea);
    Buf_Free(b->optionText);
    Buf_Free(b->optionValue);
    Mem_Free(b->scrollAnchor);
    Mem_Free(b);
}

// Lowers a blocking wait level so that input reaches the window again once
// something of the page can be seen.
static void DocBuilder_LowerWait(DocBuilder *b)
{
    const DocBuilderHost *host = &g_BuilderHost;
    if (!host->getLevel || !host->setLevel) return;
    if (host->getLevel(b->window) >= 3) host->setLevel(b->window, 2, 0x7fffffff);
}

static int32_t DocBuilder_FindScrollAnchor(DocBuilder *b)
{
    if (!g_BuilderHost.findAnchor) return -1;
    int32_t found = g_BuilderHost.findAnchor(b->doc, b->scrollAnchor);
    // An anchor on the last element counts as not found, as nothing follows it yet.
    // DocBuilder_Finish appends the end element before searching, so an anchor on the last real
    // element can be found then.
    if (found < 0 || found == b->doc->elements.last) return -1;
    return found;
}

// Without a view nothing can be scrolled to.
static int DocBuilder_ScrollTo(LoadContext *window, int32_t element)
{
    return g_BuilderHost.scrollTo ? g_BuilderHost.scrollTo(window, element) : 0;
}

static int32_t DocBuilder_ReformatHandling(void)
{
    return g_BuilderHost.reformatHandling ? g_BuilderHost.reformatHandling() : 0;
}

// Does nothing once the document is complete or when the setting is 0, which is also the value
// without a host slot. While a scroll anchor is pending, the page is not laid out here until that
// anchor has arrived.
void DocBuilder_Progress(DocBuilder *b)
{
    if (!b || b->doc->complete || DocBuilder_ReformatHandling() == 0) return;
    if (b->scrollAnchor) {
        int32_t anchor = DocBuilder_FindScrollAnchor(b);
        if (anchor < 0) return;
        Layout_ReformatWindow(b->window);
        if (DocBuilder_ScrollTo(b->window, anchor)) {
            DocBuilder_LowerWait(b);
            Mem_Free(b->scrollAnchor);
            // With the anchor gone, later calls take the plain path below and do not scroll the
            // reader back again.
            b->scrollAnchor = nullptr;
        } else {
            // The scroll failed, so the anchor is kept and the next call searches and lays out
            // again.
            b->doc->lastValidLine = -1;
        }
        return;
    }
    DocBuilder_LowerWait(b);
    if (b->current > 0) Layout_ReformatWindow(b->window);
}

// Lets go of the document; one that its window released unfinished
// meanwhile belongs to nobody else and is freed -> 1.
static int DocBuilder_LetGo(DocBuilder *b)
{
    FormattedDoc *doc = b->doc;
    doc->flags &= ~(uint32_t)DOC_BUILDING;
    if (!(doc->flags & DOC_DROPPED)) return 0;
    if (g_BuilderHost.dropDoc) g_BuilderHost.dropDoc(b->window, doc);
    b->doc = nullptr;
    return 1;
}

void DocBuilder_Finish(DocBuilder *b)
{
    if (!b) return;
    // Must come before anything touches b->doc: after a 1 the document is gone and only the
    // builder is left to free.
    if (DocBuilder_LetGo(b)) {
        DocBuilder_Free(b);
        return;
    }
    DocBuilder_AddElement(b, DOC_EL_END);
    b->doc->complete = 1;
    if (DocBuilder_ReformatHandling() != 0) {
        if (b->scrollAnchor) {
            int32_t anchor = DocBuilder_FindScrollAnchor(b);
            if (anchor >= 0) {
                DocBuilder_LowerWait(b);
                Layout_ReformatWindow(b->window);
                DocBuilder_ScrollTo(b->window, anchor);
            }
        } else {
            DocBuilder_LowerWait(b);
            Layout_ReformatWindow(b->window);
        }
    }
    DocBuilder_Free(b);
}

// Unlike DocBuilder_Finish it leaves the complete flag unset, does not scroll to the anchor, and
// lays out whatever the reformat setting says.
void DocBuilder_Abort(DocBuilder *b)
{
    if (!b) return;
    if (DocBuilder_LetGo(b)) {
        DocBuilder_Free(b);
        return;
    }
    DocBuilder_AddElement(b, DOC_EL_END);
    Layout_ReformatWindow(b->window);
    DocBuilder_Free(b);
}

int32_t DocBuilder_CurrentContainer(DocBuilder *b, int32_t *kind)
{
    return DocElements_CurrentContainer(&b->doc->elements, &b->doc->containerStack, kind);
}

int DocBuilder_NeedsCell(DocBuilder *b)
{
    return DocElements_NeedsCell(&b->doc->elements, &b->doc->containerStack);
}

int32_t DocBuilder_AddElement(DocBuilder *b, int type)
{
    if (b->rawMode) Form_EndTextArea(b);
    // Content placed directly in a row gets a plain data cell first, so that it has a container to
    // belong to.
    if (DocBuilder_NeedsCell(b) && DocElement_OpensCell(type))
        DocBuilder_DataCell(b, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    FormattedDoc *doc = b->doc;
    int32_t index = DocElements_Append(&doc->elements, type);
    if (index < 0) return -1;
    // Any new element ends the open run; DocBuilder_AppendToRun sets the flag again after adding a
    // text element.
    b->runOpen = 0;
    b->previous = b->current;
    b->current = index;

    if (b->inLink) {
        DocElement *e = &doc->elements.data[index];
        e->flags |= DOC_FLAG_LINK;
        DocElement_SetLink(e, b->linkOffset, b->linkLength);
        // Asked only after the link has been set, because the host judges the element by what it
        // holds.
        if (g_BuilderHost.isVisited && g_BuilderHost.isVisited(doc, &doc->elements.data[index]))
            doc->elements.data[index].flags |= DOC_FLAG_VISITED;
    }
    DocElement *e = &doc->elements.data[index];
    if (b->highlight) e->flags |= DOC_FLAG_HIGHLIGHT;
    // An anchor's name waits for the first text or image; breaks, spaces and markers in between do
    // not use it up. It is cleared even when the pool takes nothing, so it is tried once only.
    if (b->pendingName[0] && (type == DOC_EL_TEXT || type == DOC_EL_IMAGE)) {
        uint32_t offset = (uint32_t)TextPool_Length(&doc->text);
        int32_t n = DocBuilder_AppendText(doc, b->pendingName, 0);
        if (n > 0) {
            e->flags |= DOC_FLAG_NAMED;
            DocElement_SetName(e, offset, (uint32_t)n);
        }
        b->pendingName[0] = 0;
    }
    if (type == DOC_EL_TEXT) {
        e->detail2.font.sizeLevel = DocBuilder_StyleOf(b, b->style)->sizeLevel;
        // Read after the name was appended above. Taken earlier, the offset would point at the
        // name and the run would show it as text.
        e->textOffset = (uint32_t)TextPool_Length(&doc->text);
        e->textLength = 0;
        const FontStackEntry *top = FontStack_Top(&b->fonts);
        if (top) {
            // The top FONT entry overrides the style's size only if it carries a size itself; one
            // with just a colour leaves the style's level.
            if (top->flags & FONT_ENTRY_SIZE) e->detail2.font.sizeLevel = top->size;
            if (top->flags & FONT_ENTRY_COLOR) {
                e->flags |= DOC_FLAG_COLOR;
                e->detail1.color = top->color;
            }
        }
        e->detail2.font.fontFlags = b->fontFlags;
    }
    e->style = b->style;
    return index;
}

// Appends one character to the open run (opening one first when needed).
static void DocBuilder_AppendToRun(DocBuilder *b, char c)
{
    if (!b->runOpen) {
        if (DocBuilder_AddElement(b, DOC_EL_TEXT) < 0) return;
        b->runOpen = 1;
    }
    if (DocBuilder_AppendText(b->doc, &c, 1) != 1) return;
    int32_t run = DocElements_ExtendRun(&b->doc->elements, b->current, 1);
    // The run that took the character may be another element than before, so current follows the
    // returned index.
    if (run >= 0) b->current = run;
}

static void DocBuilder_RawChar(DocBuilder *b, int c)
{
    if (!b->textArea) return;
    if (c == '\r' || c == '\n') {
        // CR, LF and CR LF each become one CR LF: the LF of a pair is skipped because lastChar
        // still holds the CR.
        if (!(c == '\n' && b->lastChar == '\r')) Buf_Append(b->textArea, "\r\n", 2);
    } else {
        Buf_AppendChar(b->textArea, c);
    }
}

void DocBuilder_PutChar(DocBuilder *b, int c)
{
    c &= 0xff;
    // Collected characters leave lastChar untouched, so blank folding afterwards goes by the
    // character before the collection.
    if (b->collectMode) {
        Form_CollectChar(b, c);
        return;
    }
    if (b->rawMode) {
        DocBuilder_RawChar(b, c);
    } else if (!DocBuilder_StyleOf(b, b->style)->fill) {
        if (c == '\t') {
            DocBuilder_AddElement(b, DOC_EL_TAB);
        } else if (c == '\r' || c == '\n' || c == '\f') {
            if (!(c == '\n' && b->lastChar == '\r')) DocBuilder_LineBreak(b);
        } else {
            DocBuilder_AppendToRun(b, (char)c);
        }
    } else {
        // Turning each kind of white space into a blank first lets lastChar record it as one. "a",
        // blank, newline, "b" therefore gives "a b": the newline becomes a second blank and is
        // dropped.
        if (c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') c = ' ';
        if (c != ' ') {
            if (!b->runOpen && DocBuilder_NeedsCell(b))
                DocBuilder_DataCell(b, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr);
            b->lineStart = 0;
            b->suppressBreak = 0;
            // A blank is dropped at the start of a line or after another blank in the same run.
            // The open run is part of the test because lastChar is not reset by elements: after
            // "a", blank, image, it is still the blank before the image, and the one behind the
            // image must stay.
            DocBuilder_AppendToRun(b, (char)c);
        } else if (!b->lineStart && !(b->lastChar == ' ' && b->runOpen)) {
            DocBuilder_AppendToRun(b, ' ');
        }
    }
    b->lastChar = (uint8_t)c;
}

void DocBuilder_PutString(DocBuilder *b, const char *text)
{
    if (!text) return;
    // Looks ahead for something visible, so white space between table tags opens no cell here,
    // while " x" opens it before its leading blank is handled.
    if (DocBuilder_NeedsCell(b)) {
        for (const char *p = text; *p; p++) {
            if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n' && *p != '\f') {
                DocBuilder_DataCell(b, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr);
                break;
            }
        }
    }
    for (; *text; text++) DocBuilder_PutChar(b, (unsigned char)*text);
}

void DocBuilder_LineBreak(DocBuilder *b)
{
    DocBuilder_AddElement(b, DOC_EL_BREAK);
    b->lineStart = 1;
}

void DocBuilder_BreakClear(DocBuilder *b, const char *clear)
{
    DocBuilder_LineBreak(b);
    if (!clear) return;
    if (Str_CaseCmp(clear, "left") == 0) DocBuilder_AddElement(b, DOC_EL_CLEAR_LEFT);
    else if (Str_CaseCmp(clear, "right") == 0) DocBuilder_AddElement(b, DOC_EL_CLEAR_RIGHT);
    else DocBuilder_AddElement(b, DOC_EL_CLEAR_BOTH);
}

void DocBuilder_AddSpace(DocBuilder *b, int32_t lines)
{
    if (lines <= 0) return;
    if (DocBuilder_AddElement(b, DOC_EL_SPACE) < 0) return;
    // The count field has 8 bits, so 300 lines are stored as 255 instead of wrapping to 44.
    b->doc->elements.data[b->current].count = (uint8_t)(lines > 255 ? 255 : lines);
}

void DocBuilder_SetStyle(DocBuilder *b, int32_t style)
{
    if (style < 0 || style > BUILDER_STYLE_MAX) style = 0;
    // Right after a list marker the new style starts on the marker's own line: no break, spacing
    // or indent change, and the flag is used up.
    if (b->suppressBreak) {
        b->suppressBreak = 0;
    } else {
        const ParagraphStyle *old = DocBuilder_StyleOf(b, b->style);
        const ParagraphStyle *next = DocBuilder_StyleOf(b, style);
        DocBuilder_LineBreak(b);
        DocBuilder_AddSpace(b, old->spaceAfter);
        // All old indents are closed before the new ones open, so going from indent 2 to 1 adds
        // two outs and one in. b->style changes only afterwards, so these elements still carry the
        // old style.
        for (int32_t i = 0; i < old->indent; i++) DocBuilder_AddElement(b, DOC_EL_INDENT_OUT);
        for (int32_t i = 0; i < next->indent; i++) DocBuilder_AddElement(b, DOC_EL_INDENT_IN);
        DocBuilder_AddSpace(b, next->spaceBefore);
    }
    b->style = (uint8_t)style;
    // Replaces the flags outright; bold or italic left on from the previous style does not carry
    // over.
    b->fontFlags = DocBuilder_StyleOf(b, style)->fontFlags;
    b->runOpen = 0;
}

// Resetting blockAlign makes a second close harmless, so an end tag without an open block adds no
// end marker.
static void DocBuilder_CloseBlock(DocBuilder *b)
{
    if (b->blockAlign == BUILDER_BLOCK_CENTER) DocBuilder_EndCenter(b);
    else if (b->blockAlign == BUILDER_BLOCK_RIGHT) DocBuilder_EndRight(b);
    b->blockAlign = BUILDER_BLOCK_NONE;
}

// Other values, such as "left", open nothing and leave blockAlign as it was.
static void DocBuilder_OpenBlock(DocBuilder *b, const char *align)
{
    if (!align) return;
    if (Str_CaseCmp(align, "center") == 0) {
        DocBuilder_BeginCenter(b);
        b->blockAlign = BUILDER_BLOCK_CENTER;
    } else if (Str_CaseCmp(align, "right") == 0) {
        DocBuilder_BeginRight(b);
        b->blockAlign = BUILDER_BLOCK_RIGHT;
    }
}

void DocBuilder_BeginParagraph(DocBuilder *b, const char *align)
{
    if (b->suppressBreak) b->suppressBreak = 0;
    else DocBuilder_AddSpace(b, 1);
    b->lineStart = 1;
    // Closes a paragraph whose end tag was left out, before the new alignment is opened; in the
    // other order the new block would be closed at once.
    DocBuilder_EndParagraph(b);
    DocBuilder_OpenBlock(b, align);
}

void DocBuilder_EndParagraph(DocBuilder *b)
{
    DocBuilder_CloseBlock(b);
    DocBuilder_AddSpace(b, 1);
    b->runOpen = 0;
    b->lineStart = 1;
}

void DocBuilder_BeginHeading(DocBuilder *b, const char *align)
{
    DocBuilder_OpenBlock(b, align);
}

void DocBuilder_EndHeading(DocBuilder *b)
{
    DocBuilder_CloseBlock(b);
}

void DocBuilder_BeginCenter(DocBuilder *b)
{
    DocBuilder_AddElement(b, DOC_EL_CENTER_BEGIN);
}

void DocBuilder_EndCenter(DocBuilder *b)
{
    DocBuilder_AddElement(b, DOC_EL_CENTER_END);
    // Blanks after the closing marker are dropped as at the start of a line. The opening marker
    // leaves lineStart as it is.
    b->lineStart = 1;
}

void DocBuilder_BeginRight(DocBuilder *b)
{
    DocBuilder_AddElement(b, DOC_EL_RIGHT_BEGIN);
}

void DocBuilder_EndRight(DocBuilder *b)
{
    DocBuilder_AddElement(b, DOC_EL_RIGHT_END);
    b->lineStart = 1;
}

// Flags are not counted: after two BoldOn calls a single BoldOff ends bold.
static void DocBuilder_SetFontFlag(DocBuilder *b, uint8_t flag, int on)
{
    // Ending </CODE> inside PRE or </B> inside a bold heading gives back the
    // paragraph style's own face, not one without the flag.
    uint8_t own = (uint8_t)(DocBuilder_StyleOf(b, b->style)->fontFlags & flag);
    if (on) b->fontFlags = (uint8_t)(b->fontFlags | flag);
    else b->fontFlags = (uint8_t)((b->fontFlags & ~flag) | own);
    // A run takes its flags when it is opened, so it has to end here for the next character to get
    // the new ones.
    b->runOpen = 0;
}

void DocBuilder_BoldOn(DocBuilder *b) { DocBuilder_SetFontFlag(b, FONT_BOLD, 1); }
void DocBuilder_BoldOff(DocBuilder *b) { DocBuilder_SetFontFlag(b, FONT_BOLD, 0); }
void DocBuilder_ItalicOn(DocBuilder *b) { DocBuilder_SetFontFlag(b, FONT_ITALIC, 1); }
void DocBuilder_ItalicOff(DocBuilder *b) { DocBuilder_SetFontFlag(b, FONT_ITALIC, 0); }
void DocBuilder_FixedOn(DocBuilder *b) { DocBuilder_SetFontFlag(b, FONT_FIXED, 1); }
void DocBuilder_FixedOff(DocBuilder *b) { DocBuilder_SetFontFlag(b, FONT_FIXED, 0); }
void DocBuilder_UnderlineOn(DocBuilder *b) { DocBuilder_SetFontFlag(b, FONT_UNDERLINE, 1); }
void DocBuilder_UnderlineOff(DocBuilder *b) { DocBuilder_SetFontFlag(b, FONT_UNDERLINE, 0); }
void DocBuilder_StrikeOn(DocBuilder *b) { DocBuilder_SetFontFlag(b, FONT_STRIKE, 1); }
void DocBuilder_StrikeOff(DocBuilder *b) { DocBuilder_SetFontFlag(b, FONT_STRIKE, 0); }

void DocBuilder_BeginHighlight(DocBuilder *b)
{
    b->highlight = 1;
    // Without this, text after the call would extend the old run and miss the highlight flag.
    b->runOpen = 0;
}

void DocBuilder_EndHighlight(DocBuilder *b)
{
    b->highlight = 0;
    b->runOpen = 0;
}

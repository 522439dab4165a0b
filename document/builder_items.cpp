// Document builder: lists, anchors, images, rules, the title, ISINDEX and
// the BODY, BASEFONT and FONT entry points.
#include <stdio.h>
#include <string.h>

#include "core/list.h"
#include "core/mem.h"
#include "core/str.h"
#include "document/builder.h"
#include "document/doc.h"
#include "document/element.h"
#include "document/form.h"
#include "document/htmldtd.h"
#include "document/textpool.h"
#include "media/image.h"
#include "media/map.h"
#include "resources/strings.h"

// DOC_EL_INDENT_OUT is added only while ddIndent is set, so each one pairs with an earlier
// DOC_EL_INDENT_IN. There is one flag for the whole builder, not one per list.
static void DocBuilder_CloseDDIndent(DocBuilder *b)
{
    if (!b->ddIndent) return;
    DocBuilder_AddElement(b, DOC_EL_INDENT_OUT);
    b->ddIndent = 0;
}

void DocBuilder_BeginList(DocBuilder *b, int32_t kind)
{
    // A list opened inside an indented definition ends that indent first, so the indent pair never
    // straddles the DOC_EL_LIST_BEGIN element.
    DocBuilder_CloseDDIndent(b);
    DocBuilder_LineBreak(b);
    DocBuilder_AddElement(b, DOC_EL_LIST_BEGIN);
    if (b->listDepth < BUILDER_LIST_MAX) {
        b->lists[b->listDepth].kind = kind;
        // A zero count tells DocBuilder_ListItem and DocBuilder_EndList that no item is open yet,
        // so neither adds a DOC_EL_ITEM_END.
        b->lists[b->listDepth].items = 0;
        b->listDepth++;
    } else {
        // Deeper lists are not recorded: their items go on in the innermost
        // recorded list, and their ends pop nothing that was recorded.
        b->listUnrecorded++;
    }
}

void DocBuilder_EndList(DocBuilder *b)
{
    // Unrecorded lists are the innermost ones, so they must end before a recorded one. No
    // DOC_EL_ITEM_END is added here, because their items were counted in the recorded list, whose
    // last item is still open.
    if (b->listUnrecorded > 0) {
        b->listUnrecorded--;
        DocBuilder_LineBreak(b);
        DocBuilder_AddElement(b, DOC_EL_LIST_END);
        return;
    }
    // A list end without a matching begin adds nothing.
    if (b->listDepth == 0) return;
    if (b->lists[b->listDepth - 1].items > 0) {
        DocBuilder_AddElement(b, DOC_EL_ITEM_END);
        // The item's marker may have left suppressBreak set, so it is cleared before the line
        // break below is asked for.
        b->suppressBreak = 0;
    }
    DocBuilder_LineBreak(b);
    DocBuilder_AddElement(b, DOC_EL_LIST_END);
    b->listDepth--;
}

void DocBuilder_ListItem(DocBuilder *b)
{
    // An item outside any list opens a bulleted list, which also guarantees that listDepth - 1 is
    // a valid index below. That list stays open until a DocBuilder_EndList.
    if (b->listDepth == 0) DocBuilder_BeginList(b, HTML_UL);
    DocBuilder_LineBreak(b);
    DocBuilderList *list = &b->lists[b->listDepth - 1];
    // Items have no end call of their own: the next item closes the previous one, and
    // DocBuilder_EndList closes the last.
    if (list->items > 0) DocBuilder_AddElement(b, DOC_EL_ITEM_END);
    list->items++;
    switch (list->kind) {
    case HTML_OL: {
        char number[16];
        // The count was raised above, so numbering starts at 1 and the third item prints "3".
        snprintf(number, sizeof number, "%ld", (long)list->items);
        DocBuilder_PutString(b, number);
        b->suppressBreak = 1;
        break;
    }
    case HTML_UL:
        DocBuilder_PutChar(b, 0x95);
        b->suppressBreak = 1;
        break;
    case HTML_DL:
        // Definition lists print no marker but still set suppressBreak, as the other two kinds do.
        b->suppressBreak = 1;
        break;
    default:
        break;
    }
    DocBuilder_AddElement(b, DOC_EL_ITEM_BODY);
    b->lineStart = 1;
}

void DocBuilder_BeginDefList(DocBuilder *b)
{
    DocBuilder_BeginList(b, HTML_DL);
    b->ddIndent = 0;
}

void DocBuilder_EndDefList(DocBuilder *b)
{
    // The indent closes before the list does, so DOC_EL_INDENT_OUT lands inside the list that
    // opened it.
    DocBuilder_CloseDDIndent(b);
    DocBuilder_EndList(b);
}

void DocBuilder_DefTerm(DocBuilder *b)
{
    DocBuilder_LineBreak(b);
    DocBuilder_CloseDDIndent(b);
}

void DocBuilder_DefData(DocBuilder *b)
{
    DocBuilder_LineBreak(b);
    // Consecutive definitions share one indent: a term, two definitions and another term give one
    // DOC_EL_INDENT_IN at the first definition and one DOC_EL_INDENT_OUT at the second term.
    if (b->ddIndent) return;
    DocBuilder_AddElement(b, DOC_EL_INDENT_IN);
    b->ddIndent = 1;
}

void DocBuilder_BeginAnchor(DocBuilder *b, const char *href, const char *name)
{
    if (href) {
        // The link is kept as an offset and length in the document's text, so the offset must be
        // read before the address is appended. A failed append leaves a link of length 0.
        uint32_t offset = (uint32_t)TextPool_Length(&b->doc->text);
        int32_t n = DocBuilder_AppendText(b->doc, href, 0);
        b->linkOffset = offset;
        b->linkLength = (uint32_t)(n > 0 ? n : 0);
        b->inLink = 1;
        // Closing the run makes the following text start a new one, so text before the anchor does
        // not become part of the link.
        b->runOpen = 0;
    }
    if (name) {
        Str_Copy(b->pendingName, name, sizeof b->pendingName - 1);
        b->runOpen = 0;
    }
}

void DocBuilder_EndAnchor(DocBuilder *b)
{
    // An anchor that only had a name never set inLink, so its end leaves the current run open.
    if (!b->inLink) return;
    b->inLink = 0;
    b->runOpen = 0;
}

// An attribute that is present but empty counts as absent, so the callers fall back to their
// defaults.
static int DocBuilder_Given(const char *value)
{
    return value && *value;
}

static uint8_t DocBuilder_ImageAlign(const char *align)
{
    if (!align) return DOC_ALIGN_BOTTOM;
    if (Str_CaseCmp(align, "top") == 0) return DOC_ALIGN_TOP;
    if (Str_CaseCmp(align, "middle") == 0) return DOC_ALIGN_MIDDLE;
    if (Str_CaseCmp(align, "left") == 0) return DOC_ALIGN_LEFT;
    if (Str_CaseCmp(align, "right") == 0) return DOC_ALIGN_RIGHT;
    return DOC_ALIGN_BOTTOM;
}

static void DocBuilder_AddFloating(DocBuilder *b, int32_t index)
{
    FormattedDoc *doc = b->doc;
    if (!doc->floatingImages) doc->floatingImages = List_New();
    int before = doc->floatingImages ? List_Count(doc->floatingImages) : 0;
    // The list slot holds the element index itself cast to a pointer, so there is nothing to free
    // per entry and index 0 is stored as a null pointer.
    if (doc->floatingImages) List_AddObject(doc->floatingImages, (void *)(intptr_t)index);
    // Failure is detected by the count not having grown. It is only reported: the image element
    // stays in the document with its alignment.
    if (!doc->floatingImages || List_Count(doc->floatingImages) == before) {
        if (DocBuilder_Host()->report) DocBuilder_Host()->report(nullptr, MSG_NO_MEMORY, nullptr, nullptr);
    }
}

void DocBuilder_AddImage(DocBuilder *b, const char *src, const char *width, const char *height,
                         const char *align, int ismap, const char *usemap, const char *alt,
                         const char *border, const char *hspace, const char *vspace,
                         const char *dock)
{
    // Without a source no element is made; the literal text stands in for the image.
    if (!src) {
        DocBuilder_PutString(b, "<IMAGE>");
        return;
    }
    int32_t index = DocBuilder_AddElement(b, DOC_EL_IMAGE);
    if (index < 0) return;
    FormattedDoc *doc = b->doc;
    DocElement *e = &doc->elements.data[index];
    if (DocBuilder_Given(border))
        e->border = (uint8_t)DocBuilder_ParseNumber(border, 0, BUILDER_BORDER_MAX, nullptr);
    else
        e->border = b->inLink ? 2 : 0;
    e->detail1.space.horizontal = DocBuilder_Given(hspace)
        ? (uint16_t)DocBuilder_ParseNumber(hspace, 0, BUILDER_SPACE_MAX, nullptr) : 2;
    e->detail1.space.vertical = DocBuilder_Given(vspace)
        ? (uint16_t)DocBuilder_ParseNumber(vspace, 0, BUILDER_SPACE_MAX, nullptr) : 2;
    if (DocBuilder_Given(alt)) {
        uint32_t offset = (uint32_t)TextPool_Length(&doc->text);
        int32_t n = DocBuilder_AppendText(doc, alt, 0);
        // The element address is taken again after calls that work on the document, since an
        // address into the array is good only while the array stays put.
        e = &doc->elements.data[index];
        DocElement_SetText(e, offset, (uint32_t)(n > 0 ? n : 0));
    } else {
        // Images without alternative text all refer to the same placeholder range, so no text is
        // added for them.
        DocElement_SetText(e, b->placeholderOffset, b->placeholderLength);
    }
    if (ismap) e->flags |= DOC_FLAG_ISMAP;
    e->align = DocBuilder_ImageAlign(align);
    if (e->align == DOC_ALIGN_LEFT || e->align == DOC_ALIGN_RIGHT) {
        DocBuilder_AddFloating(b, index);
        e = &doc->elements.data[index];
    }
    // A recognised DOCK value replaces the ALIGN result and any other value leaves it. This runs
    // after the floating test, so an image with ALIGN left and DOCK top is in the floating list
    // but ends with DOC_ALIGN_DOCK_TOP.
    if (dock) {
        if (Str_CaseCmp(dock, "left") == 0) e->align = DOC_ALIGN_DOCK_LEFT;
        else if (Str_CaseCmp(dock, "top") == 0) e->align = DOC_ALIGN_DOCK_TOP;
        else if (Str_CaseCmp(dock, "right") == 0) e->align = DOC_ALIGN_DOCK_RIGHT;
        else if (Str_CaseCmp(dock, "bottom") == 0) e->align = DOC_ALIGN_DOCK_BOTTOM;
    }
    if (DocBuilder_Given(usemap)) {
        // The flag records that a map was asked for even when Map_Find has none. A reference is
        // taken only for a map the element really points to.
        e->flags |= DOC_FLAG_USEMAP;
        e->detail3.map = Map_Find(usemap);
        if (e->detail3.map) Map_AddReference(e->detail3.map);
    }
    int wFound = 0, hFound = 0;
    int32_t w = DocBuilder_ParseNumber(width, 0, BUILDER_IMAGE_SIZE_MAX, &wFound);
    int32_t h = DocBuilder_ParseNumber(height, 0, BUILDER_IMAGE_SIZE_MAX, &hFound);
    // A size counts only when both dimensions are given and at least 1: width "100" without a
    // height passes 0 by 0.
    if (!DocBuilder_Given(width) || !DocBuilder_Given(height) || w < 1 || h < 1) w = h = 0;
    ImageRecord *image = Image_FindOrCreate(src, w, h, doc, index);
    doc->elements.data[index].detail2.image = image;
}

void DocBuilder_AddRule(DocBuilder *b, const char *size, const char *align, const char *width,
                        int noshade)
{
    int32_t index = DocBuilder_AddElement(b, DOC_EL_RULE);
    // Set before the failure test, so what follows starts a line even if the rule could not be
    // added.
    b->lineStart = 1;
    if (index < 0) return;
    DocElement *e = &b->doc->elements.data[index];
    e->detail1.rule.thickness = DocBuilder_Given(size)
        ? (uint16_t)DocBuilder_ParseNumber(size, 0, BUILDER_RULE_SIZE_MAX, nullptr) : 2;
    e->detail1.rule.width = 0;
    if (DocBuilder_Given(width)) {
        // A '%' anywhere in the value selects percent: "50%" stores 50 with DOC_FLAG_RULE_PERCENT,
        // "50" stores 50 with DOC_FLAG_RULE_PIXELS. With no width, the value is 0 and neither flag
        // is set.
        int percent = strchr(width, '%') != nullptr;
        e->detail1.rule.width = (uint16_t)DocBuilder_ParseNumber(
            width, 0, percent ? BUILDER_RULE_PERCENT_MAX : BUILDER_RULE_WIDTH_MAX, nullptr);
        e->flags |= percent ? DOC_FLAG_RULE_PERCENT : DOC_FLAG_RULE_PIXELS;
    }
    if (align && Str_CaseCmp(align, "left") == 0) e->align = DOC_ALIGN_LEFT;
    else if (align && Str_CaseCmp(align, "right") == 0) e->align = DOC_ALIGN_RIGHT;
    else e->align = DOC_ALIGN_CENTER;
    if (noshade) e->flags |= DOC_FLAG_RULE_NOSHADE;
}

void DocBuilder_EndTitle(DocBuilder *b, const char *title)
{
    const DocBuilderHost *host = DocBuilder_Host();
    FormattedDoc *doc = b->doc;
    // The new title is copied before the old one is freed, so when memory fails the document keeps
    // its previous title.
    char *copy = Str_Dup(title ? title : "");
    if (copy) {
        Mem_Free(doc->title);
        doc->title = copy;
    }
    if (host->updateTitle) host->updateTitle(b->window);
    if (b->addToHistory && !b->titleRecorded) {
        // A later title in the same document still replaces the text and updates the window, but
        // does not add a second history entry.
        b->titleRecorded = 1;
        if (host->addGlobalHistory)
            host->addGlobalHistory(doc->url, doc->title, host->now ? host->now() : 0);
    }
}

// Builds a prompt and a one-field GET form between two default rules. The prompt is put before
// Form_Begin, so it precedes the form.
void DocBuilder_IsIndex(DocBuilder *b, const char *action, const char *prompt)
{
    const DocBuilderHost *host = DocBuilder_Host();
    DocBuilder_AddRule(b, nullptr, nullptr, nullptr, 0);
    if (!prompt) prompt = host->getString ? host->getString(MSG_ISINDEX_PROMPT) : "";
    DocBuilder_PutString(b, prompt);
    Form_Begin(b, action, "GET");
    Form_AddInput(b, 0, 0, nullptr, nullptr, "isindex", nullptr, "text", nullptr, nullptr,
                  nullptr, nullptr);
    Form_End(b);
    DocBuilder_AddRule(b, nullptr, nullptr, nullptr, 0);
}

void DocBuilder_Body(DocBuilder *b, const char *alink, const char *background,
                     const char *bgcolor, const char *link, const char *text, const char *vlink)
{
    Color_ApplyBody(b->doc, alink, background, bgcolor, link, text, vlink);
}

void DocBuilder_BaseFont(DocBuilder *b, const char *size)
{
    if (!size) return;
    FontStack_SetBase(&b->fonts, size);
    b->runOpen = 0;
}

void DocBuilder_PushFont(DocBuilder *b, const char *color, const char *face, const char *size)
{
    (void)face;
    // A push refused because the stack is full changes no font, so the current run can go on.
    if (FontStack_Push(&b->fonts, color, size)) b->runOpen = 0;
}

void DocBuilder_PopFont(DocBuilder *b)
{
    FontStack_Pop(&b->fonts);
    b->runOpen = 0;
}

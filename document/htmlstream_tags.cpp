// The "text/html" stream: start and end elements.
#include <string.h>

#include "core/mem.h"
#include "core/str.h"
#include "core/url.h"
#include "document/builder.h"
#include "document/form.h"
#include "document/htmlstream.h"
#include "core/chunk.h"
#include "document/sgml.h"
#include "document/style.h"
#include "media/map.h"

namespace {

// Attribute access for one start tag: a value counts only with its present
// flag.
struct HTMLDocAttrs {
    const uint8_t *present;
    const char *const *values;
    // Number of attribute slots that may be read; HTMLDoc_StartElement caps it at
    // SGML_MAX_ATTRIBUTES.
    int32_t count;

    // The index is checked before the array is touched, and a null array means that no attribute
    // was given.
    int Has(int32_t i) const { return i < count && present && present[i]; }
    // The value, or none when absent or given without one.
    const char *Get(int32_t i) const { return Has(i) && values ? values[i] : nullptr; }
    // The value; the empty text when present without one; none when absent.
    const char *GetOrEmpty(int32_t i) const
    {
        if (!Has(i)) return nullptr;
        return values && values[i] ? values[i] : "";
    }
};

} // namespace

// Decides which elements get a stack entry. Start and end handling must use this same test, or
// pushes and pops would no longer pair up.
static int HTMLDoc_IsStacked(const HTMLDoc *d, int32_t tag)
{
    if (tag < 0 || tag >= d->dtd->tagCount) return 0;
    int32_t kind = d->dtd->tags[tag].kind;
    return kind == DTD_LITERAL || kind == DTD_NORMAL;
}

static void HTMLDoc_PushStyle(HTMLDoc *d, int32_t tag)
{
    // With 64 entries the last usable index is 63, so the bottom entry and 63 open elements fit;
    // the next start tag is only counted.
    if (d->top + 1 >= HTMLDOC_STYLE_STACK) {
        // Too deep to record; counting it keeps its end tag from popping a
        // recorded outer entry.
        d->unrecorded++;
        return;
    }
    d->top++;
    d->stack[d->top].style = d->requestedStyle;
    d->stack[d->top].tag = tag;
}

static void HTMLDoc_PopStyle(HTMLDoc *d)
{
    // Unrecorded tags are the innermost, so they are used up first. With 65 elements open, top is
    // 63 and unrecorded is 2: two end tags bring the count to 0 and the third lowers top to 62.
    // Tags are not compared, so end elements must arrive in nesting order.
    if (d->unrecorded > 0) d->unrecorded--;
    else if (d->top > 0) d->top--;
}

// Call after the pop, when the top entry is the enclosing element's. The style is only requested,
// and reaches the builder at the next flush.
static void HTMLDoc_RestoreStyle(HTMLDoc *d)
{
    HTMLDoc_SetPendingStyle(d, d->stack[d->top].style);
}

// A resolved copy against the base URL, or none.
static char *HTMLDoc_Resolve(HTMLDoc *d, const char *value)
{
    return HTMLDoc_ResolveURL(value, d->base);
}

static void HTMLDoc_StartA(HTMLDoc *d, const HTMLDocAttrs &a)
{
    HTMLDoc_FlushStyle(d);
    const char *href = a.Get(HTML_A_HREF);
    char *link = nullptr;
    // A value starting with # is kept as written, so a BASE element does not turn it into a link
    // to another document. The text is only lent to the builder and freed after the call.
    if (href) link = href[0] == '#' ? Str_Dup(href) : HTMLDoc_Resolve(d, href);
    DocBuilder_BeginAnchor(d->builder, link, a.Get(HTML_A_NAME));
    Mem_Free(link);
}

static void HTMLDoc_StartImage(HTMLDoc *d, const HTMLDocAttrs &a)
{
    // Tests presence, not value: SRC without a value still adds an image, its address resolved
    // from empty text.
    if (!a.Has(HTML_IMG_SRC)) return;
    char *src = HTMLDoc_Resolve(d, a.Get(HTML_IMG_SRC));
    char *usemap = nullptr;
    const char *map = a.Get(HTML_IMG_USEMAP);
    if (map) {
        while (*map == ' ' || *map == '\t' || *map == '\r' || *map == '\n') map++;
        // A value such as #nav means a map in this page, so it is resolved against the URL as
        // loaded, which BASE does not change. Other values use the base. Blanks are skipped first
        // so that the test sees the #.
        usemap = HTMLDoc_ResolveURL(map, map[0] == '#' ? d->url : d->base);
    }
    HTMLDoc_FlushStyle(d);
    DocBuilder_AddImage(d->builder, src, a.Get(HTML_IMG_WIDTH), a.Get(HTML_IMG_HEIGHT),
                        a.Get(HTML_IMG_ALIGN), a.Has(HTML_IMG_ISMAP), usemap,
                        a.Get(HTML_IMG_ALT), a.Get(HTML_IMG_BORDER), a.Get(HTML_IMG_HSPACE),
                        a.Get(HTML_IMG_VSPACE), a.Get(HTML_IMG_DOCK));
    Mem_Free(src);
    Mem_Free(usemap);
}

static void HTMLDoc_StartMap(HTMLDoc *d, const HTMLDocAttrs &a)
{
    // Maps do not nest: a new MAP ends the one still open. Without a NAME no map is begun, and the
    // AREA elements that follow are ignored.
    if (d->map) {
        Map_EndMap(d->map);
        d->map = nullptr;
    }
    const char *name = a.Get(HTML_MAP_NAME);
    if (name) d->map = Map_BeginMap(name, d->url, d->base);
}

// Runs the element's own action first and records it on the style stack last. Where a case flushes
// the pending style, it does so ahead of its builder call, so that the new content or text
// attribute falls under the right paragraph style.
void HTMLDoc_StartElement(StructuredStream *stream, int32_t element, const uint8_t *present,
                          const char *const *values, const char *const *, const char *const *,
                          int32_t)
{
    HTMLDoc *d = (HTMLDoc *)stream;
    if (element < 0 || element >= d->dtd->tagCount) return;
    HTMLDocAttrs a = {present, values, d->dtd->tags[element].attributeCount};
    // Callers such as HTMLDoc_StartAnchor pass arrays of exactly SGML_MAX_ATTRIBUTES entries, so a
    // larger count from the DTD must not be used as the bound.
    if (a.count > SGML_MAX_ATTRIBUTES) a.count = SGML_MAX_ATTRIBUTES;
    DocBuilder *b = d->builder;

    switch (element) {
    case HTML_A: HTMLDoc_StartA(d, a); break;
    // A style is all this element needs. Its end tag has no case of its own and is handled by the
    // default branch of HTMLDoc_EndElement.
    case HTML_ADDRESS: HTMLDoc_SetPendingStyle(d, STYLE_ADDRESS); break;
    case HTML_AREA:
        if (d->map)
            Map_AddArea(d->map, a.Get(HTML_AREA_COORDS), a.Get(HTML_AREA_HREF),
                        a.Has(HTML_AREA_NOHREF), a.Get(HTML_AREA_SHAPE));
        break;
    case HTML_B:
    case HTML_STRONG:
        HTMLDoc_FlushStyle(d);
        DocBuilder_BoldOn(b);
        break;
    case HTML_BASE:
        // The value is read-only, so it is stripped in a local copy. The new base affects only
        // URLs resolved after this point, and HREF without a value leaves the base empty.
        if (a.Has(HTML_BASE_HREF)) {
            char copy[HTMLDOC_BASE_MAX + 1];
            Str_Copy(copy, a.GetOrEmpty(HTML_BASE_HREF), sizeof copy - 1);
            Str_Copy(d->base, Str_Strip(copy), sizeof d->base - 1);
        }
        break;
    // Reads SIZE with FONT's index, so both elements must keep SIZE at the same place in their
    // attribute lists.
    case HTML_BASEFONT: DocBuilder_BaseFont(b, a.Get(HTML_FONT_SIZE)); break;
    case HTML_BLOCKQUOTE: HTMLDoc_SetPendingStyle(d, STYLE_BLOCKQUOTE); break;
    case HTML_BODY: {
        // Unlike SRC of an image, BACKGROUND without a value counts as no background.
        char *background = a.Get(HTML_BODY_BACKGROUND)
            ? HTMLDoc_Resolve(d, a.Get(HTML_BODY_BACKGROUND)) : nullptr;
        DocBuilder_Body(b, a.Get(HTML_BODY_ALINK), background, a.Get(HTML_BODY_BGCOLOR),
                        a.Get(HTML_BODY_LINK), a.Get(HTML_BODY_TEXT), a.Get(HTML_BODY_VLINK));
        Mem_Free(background);
        break;
    }
    case HTML_BR:
        HTMLDoc_FlushStyle(d);
        // Empty text lets the builder tell CLEAR without a value from a plain BR, which passes
        // none.
        DocBuilder_BreakClear(b, a.GetOrEmpty(HTML_BR_CLEAR));
        break;
    case HTML_CAPTION: DocBuilder_BeginCaption(b, a.Get(HTML_CAPTION_ALIGN)); break;
    case HTML_CENTER: DocBuilder_BeginCenter(b); break;
    case HTML_CITE:
    case HTML_DFN:
    case HTML_EM:
    case HTML_I:
        HTMLDoc_FlushStyle(d);
        DocBuilder_ItalicOn(b);
        break;
    case HTML_CODE:
    case HTML_SAMP:
    case HTML_TT:
    case HTML_VAR:
        HTMLDoc_FlushStyle(d);
        DocBuilder_FixedOn(b);
        break;
    case HTML_KBD:
        HTMLDoc_FlushStyle(d);
        DocBuilder_FixedOn(b);
        DocBuilder_BoldOn(b);
        break;
    case HTML_DD: DocBuilder_DefData(b); break;
    case HTML_DIR:
    case HTML_MENU:
    case HTML_OL:
    case HTML_UL:
        // The element number is passed on, as it is what tells the four list kinds apart.
        DocBuilder_BeginList(b, element);
        break;
    case HTML_DL: DocBuilder_BeginDefList(b); break;
    case HTML_DT: DocBuilder_DefTerm(b); break;
    case HTML_FONT:
        DocBuilder_PushFont(b, a.Get(HTML_FONT_COLOR), a.Get(HTML_FONT_FACE),
                            a.Get(HTML_FONT_SIZE));
        break;
    case HTML_FORM: {
        // Without ACTION the form gets the base URL itself. Both branches give a heap string, so
        // one free serves for either.
        char *action = a.Has(HTML_FORM_ACTION) ? HTMLDoc_Resolve(d, a.Get(HTML_FORM_ACTION))
                                               : Str_Dup(d->base);
        Form_Begin(b, action, a.Get(HTML_FORM_METHOD));
        Mem_Free(action);
        break;
    }
    case HTML_H1:
    case HTML_H2:
    case HTML_H3:
    case HTML_H4:
    case HTML_H5:
    case HTML_H6:
    case HTML_H7:
        DocBuilder_BeginHeading(b, a.Get(HTML_H_ALIGN));
        // Maps H1 to style 1 and H3 to 1 + 2 = 3. This relies on the heading element numbers being
        // consecutive and on the heading styles starting at 1.
        HTMLDoc_SetPendingStyle(d, 1 + element - HTML_H1);
        break;
    case HTML_HL: DocBuilder_BeginHighlight(b); break;
    case HTML_HR:
        HTMLDoc_FlushStyle(d);
        DocBuilder_AddRule(b, a.Get(HTML_HR_SIZE), a.Get(HTML_HR_ALIGN), a.Get(HTML_HR_WIDTH),
                           a.Has(HTML_HR_NOSHADE));
        break;
    case HTML_IMG:
    case HTML_IMAGE:
        HTMLDoc_StartImage(d, a);
        break;
    case HTML_INPUT: {
        char *src = a.Has(HTML_INPUT_SRC) ? HTMLDoc_Resolve(d, a.Get(HTML_INPUT_SRC)) : nullptr;
        HTMLDoc_FlushStyle(d);
        Form_AddInput(b, a.Has(HTML_INPUT_CHECKED), a.Has(HTML_INPUT_DISABLED),
                      a.Get(HTML_INPUT_MAX), a.Get(HTML_INPUT_MIN), a.Get(HTML_INPUT_NAME),
                      a.Get(HTML_INPUT_SIZE), a.Get(HTML_INPUT_TYPE), a.Get(HTML_INPUT_VALUE),
                      a.Get(HTML_INPUT_MAXLENGTH), a.Get(HTML_INPUT_ALIGN), src);
        Mem_Free(src);
        break;
    }
    case HTML_ISINDEX: {
        HTMLDoc_FlushStyle(d);
        const char *action = a.Get(HTML_ISINDEX_ACTION);
        // An empty ACTION counts as absent here and gives the base URL, while FORM resolves it.
        char *resolved = action && *action ? HTMLDoc_Resolve(d, action) : Str_Dup(d->base);
        DocBuilder_IsIndex(b, resolved, nullptr);
        Mem_Free(resolved);
        break;
    }
    case HTML_LI:
        HTMLDoc_FlushStyle(d);
        DocBuilder_ListItem(b);
        break;
    case HTML_LISTING:
    case HTML_PLAINTEXT:
    case HTML_PRE:
    case HTML_XMP:
        HTMLDoc_SetPendingStyle(d, element == HTML_LISTING ? STYLE_LISTING
                                   : element == HTML_PLAINTEXT ? STYLE_PLAINTEXT
                                   : element == HTML_PRE ? STYLE_PRE : STYLE_XMP);
        // Applied at once, unlike the other paragraph styles: while a style is pending,
        // HTMLDoc_PutChar drops white space, which would lose leading blanks and line ends of the
        // preformatted text.
        HTMLDoc_FlushStyle(d);
        break;
    case HTML_MAP: HTMLDoc_StartMap(d, a); break;
    case HTML_OPTION: Form_AddOption(b, a.Has(HTML_OPTION_SELECTED), a.Get(HTML_OPTION_VALUE)); break;
    case HTML_P:
        HTMLDoc_FlushStyle(d);
        DocBuilder_BeginParagraph(b, a.Get(HTML_P_ALIGN));
        break;
    case HTML_S:
    case HTML_STRIKE:
        HTMLDoc_FlushStyle(d);
        DocBuilder_StrikeOn(b);
        break;
    case HTML_SELECT:
        HTMLDoc_FlushStyle(d);
        Form_BeginSelect(b, a.Get(HTML_SELECT_NAME), a.Has(HTML_SELECT_MULTIPLE),
                         a.Get(HTML_SELECT_SIZE));
        break;
    case HTML_TABLE:
        HTMLDoc_FlushStyle(d);
        // BGCOLOR and BORDER go as empty text when given without a value, so a bare BORDER differs
        // from none.
        DocBuilder_BeginTable(b, a.Get(HTML_TABLE_ALIGN), a.GetOrEmpty(HTML_TABLE_BGCOLOR),
                              a.GetOrEmpty(HTML_TABLE_BORDER), a.Get(HTML_TABLE_BORDERSTYLE),
                              a.Get(HTML_TABLE_CELLPADDING), a.Get(HTML_TABLE_CELLSPACING),
                              a.Get(HTML_TABLE_NOWRAP), a.Get(HTML_TABLE_WIDTH));
        break;
    // Both cell kinds are read with the TD indices, so the attribute lists of TD and TH must keep
    // the same order.
    case HTML_TD:
    case HTML_TH:
        (element == HTML_TD ? DocBuilder_DataCell : DocBuilder_HeaderCell)(
            b, a.Get(HTML_TD_ALIGN), a.Get(HTML_TD_BGCOLOR), a.Get(HTML_TD_COLSPAN),
            a.Get(HTML_TD_NOWRAP), a.Get(HTML_TD_ROWSPAN), a.Get(HTML_TD_VALIGN),
            a.Get(HTML_TD_WIDTH));
        break;
    case HTML_TEXTAREA:
        HTMLDoc_FlushStyle(d);
        // The two scroll attributes are flags: their presence is passed as a fixed text and their
        // absence as none, whatever value they carry.
        Form_BeginTextArea(b, a.Get(HTML_TEXTAREA_COLS), a.Get(HTML_TEXTAREA_NAME),
                           a.Get(HTML_TEXTAREA_ROWS),
                           a.Has(HTML_TEXTAREA_NOHSCROLL) ? "nohscroll" : nullptr,
                           a.Has(HTML_TEXTAREA_NOVSCROLL) ? "novscroll" : nullptr,
                           a.Get(HTML_TEXTAREA_WRAP));
        break;
    // Empties the buffer so that a second TITLE does not add to the first. The text is then
    // collected by HTMLDoc_PutChar and HTMLDoc_PutString while TITLE is the top entry.
    case HTML_TITLE: Chunk_Clear(d->title); break;
    case HTML_TR:
        DocBuilder_BeginRow(b, a.Get(HTML_TR_ALIGN), a.Get(HTML_TR_NOWRAP),
                            a.Get(HTML_TR_VALIGN));
        break;
    case HTML_U:
        HTMLDoc_FlushStyle(d);
        DocBuilder_UnderlineOn(b);
        break;
    default: break;
    }

    // Pushed after the switch, so the entry holds the style this element has just requested; an
    // element that requests none records the style around it.
    if (HTMLDoc_IsStacked(d, element)) HTMLDoc_PushStyle(d, element);
}

void HTMLDoc_EndElement(StructuredStream *stream, int32_t element)
{
    HTMLDoc *d = (HTMLDoc *)stream;
    if (element < 0 || element >= d->dtd->tagCount) return;
    // Popped before the switch so that HTMLDoc_RestoreStyle finds the enclosing entry. When an H2
    // inside a BLOCKQUOTE ends, the top is the BLOCKQUOTE entry again and its style is requested.
    if (HTMLDoc_IsStacked(d, element)) HTMLDoc_PopStyle(d);
    DocBuilder *b = d->builder;

    switch (element) {
    case HTML_A:
        HTMLDoc_FlushStyle(d);
        DocBuilder_EndAnchor(b);
        break;
    case HTML_B:
    case HTML_STRONG:
        DocBuilder_BoldOff(b);
        break;
    case HTML_CAPTION:
        HTMLDoc_FlushStyle(d);
        DocBuilder_EndCaption(b);
        break;
    case HTML_CENTER:
        HTMLDoc_FlushStyle(d);
        DocBuilder_EndCenter(b);
        break;
    case HTML_CITE:
    case HTML_DFN:
    case HTML_EM:
    case HTML_I:
        DocBuilder_ItalicOff(b);
        break;
    case HTML_CODE:
    case HTML_SAMP:
    case HTML_TT:
    case HTML_VAR:
        DocBuilder_FixedOff(b);
        break;
    case HTML_KBD:
        // Undoes the two attributes in the reverse of the order in which the start tag set them.
        DocBuilder_BoldOff(b);
        DocBuilder_FixedOff(b);
        break;
    case HTML_DIR:
    case HTML_MENU:
    case HTML_OL:
    case HTML_UL:
        DocBuilder_EndList(b);
        break;
    case HTML_DL: DocBuilder_EndDefList(b); break;
    case HTML_FONT: DocBuilder_PopFont(b); break;
    case HTML_FORM: Form_End(b); break;
    case HTML_H1:
    case HTML_H2:
    case HTML_H3:
    case HTML_H4:
    case HTML_H5:
    case HTML_H6:
    case HTML_H7:
        DocBuilder_EndHeading(b);
        HTMLDoc_RestoreStyle(d);
        break;
    case HTML_HL:
        HTMLDoc_FlushStyle(d);
        DocBuilder_EndHighlight(b);
        break;
    case HTML_MAP:
        // No map is open here if the MAP had no NAME. Clearing the pointer keeps HTMLDoc_Free and
        // HTMLDoc_Abort from closing the map a second time.
        if (d->map) {
            Map_EndMap(d->map);
            d->map = nullptr;
        }
        break;
    case HTML_P: DocBuilder_EndParagraph(b); break;
    case HTML_S:
    case HTML_STRIKE:
        DocBuilder_StrikeOff(b);
        break;
    case HTML_SELECT: Form_EndSelect(b); break;
    case HTML_TABLE:
        HTMLDoc_FlushStyle(d);
        DocBuilder_EndTable(b);
        break;
    case HTML_TEXTAREA: Form_EndTextArea(b); break;
    case HTML_TITLE:
        // The title is collected without a terminator being relied on, so it is terminated before
        // being read as a C string. A title without storage is passed as empty text.
        Chunk_Terminate(d->title);
        DocBuilder_EndTitle(b, d->title->data ? d->title->data : "");
        break;
    case HTML_TR:
        HTMLDoc_FlushStyle(d);
        DocBuilder_EndRow(b);
        break;
    case HTML_U: DocBuilder_UnderlineOff(b); break;
    // Serves ADDRESS, BLOCKQUOTE, PRE and others without a case of their own. Where the element
    // had not changed the style, the request equals the current one and nothing becomes pending.
    default: HTMLDoc_RestoreStyle(d); break;
    }
}

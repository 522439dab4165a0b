// The painter: walks the elements of the lines that cross the rectangle and
// draws each by its type, then the floating images and the selection.
#include "document/paint.h"

#include "core/list.h"
#include "core/loadctx.h"
#include "core/prefs.h"
#include "document/color.h"
#include "document/doc.h"
#include "document/doctables.h"
#include "document/element.h"
#include "document/font.h"
#include "document/layout.h"
#include "document/select.h"
#include "document/style.h"
#include "document/textpool.h"
#include "media/dib.h"
#include "media/image.h"
#include "media/palette.h"

// The window's side.

static PaintHost g_Host;

// The structure is copied. Null leaves an empty host, and Paint_GetView then fills in no more than
// the document.
void Paint_SetHost(const PaintHost *host)
{
    g_Host = host ? *host : PaintHost{};
}

const PaintHost *Paint_Host(void)
{
    return &g_Host;
}

// The view is emptied first, so fields the host does not fill hold defaults and not leftovers. The
// callback runs last and may replace currentDoc too.
void Paint_GetView(LoadContext *window, PaintView *out)
{
    *out = PaintView{};
    if (!window) return;
    out->currentDoc = window->currentDoc;
    if (g_Host.view) g_Host.view(window, out);
}

namespace {

// A view together with the window it is of, for the helpers below.
struct Painter : PaintView {
    LoadContext *context;
};

// Takes the view once for a whole drawing call, so its helpers work with the same device context
// and scroll position throughout.
Painter Paint_Begin(LoadContext *window)
{
    Painter painter;
    Paint_GetView(window, &painter);
    painter.context = window;
    return painter;
}

} // namespace

// Colour rules.

// A colour the document gave applies only while document attributes are
// honoured.
static int Paint_DocColorApplies(const FormattedDoc *doc, uint32_t bit)
{
    // A null document counts as one that gave no colour, so callers may pass it on unchecked.
    return !g_Prefs.ignoreDocumentAttributes && doc && (doc->flags & bit);
}

// The document's own colour comes first, then the system's if the preferences ask for it, then the
// preferred one.
COLORREF Paint_PlainTextColor(const FormattedDoc *doc)
{
    if (Paint_DocColorApplies(doc, COLOR_SET_TEXT)) return doc->textColor;
    if (g_Prefs.useSystemColors) return GetSysColor(COLOR_WINDOWTEXT);
    return g_Prefs.textColor;
}

// The colour of a link, visited or not; links never take the system colours.
static COLORREF Paint_LinkColor(const DocElement *element, const FormattedDoc *doc)
{
    if (element->flags & DOC_FLAG_VISITED)
        return Paint_DocColorApplies(doc, COLOR_SET_VLINK) ? doc->visitedColor
                                                           : g_Prefs.visitedAnchorColor;
    return Paint_DocColorApplies(doc, COLOR_SET_LINK) ? doc->linkColor : g_Prefs.anchorColor;
}

// The first rule that fits wins: highlight, then a text run's own colour, even inside a link, then
// the link colours, then plain text. The type is tested before detail1.color is read because other
// elements keep something else in detail1, such as a table its record index.
COLORREF Paint_TextColor(const DocElement *element, const FormattedDoc *doc)
{
    if (element->flags & DOC_FLAG_HIGHLIGHT) return g_Prefs.highlightColor;
    if (element->type == DOC_EL_TEXT && (element->flags & DOC_FLAG_COLOR))
        return element->detail1.color;
    if (!(element->flags & DOC_FLAG_LINK)) return Paint_PlainTextColor(doc);
    return Paint_LinkColor(element, doc);
}

void Paint_SetTextColor(HDC dc, const DocElement *element, const FormattedDoc *doc)
{
    if (element) SetTextColor(dc, Paint_TextColor(element, doc));
}

// A background image whose header is present goes before any background colour, and the system's
// window colour then stands for it. Otherwise the order is as for plain text.
COLORREF Paint_EffectiveBackground(const FormattedDoc *doc)
{
    if (!g_Prefs.ignoreDocumentAttributes && doc && doc->backgroundImage &&
        doc->backgroundImage->header)
        return GetSysColor(COLOR_WINDOW);
    if (Paint_DocColorApplies(doc, COLOR_SET_BACKGROUND)) return doc->backgroundColor;
    if (g_Prefs.useSystemColors) return GetSysColor(COLOR_WINDOW);
    return g_Prefs.backgroundColor;
}

void Paint_3DColors(LoadContext *window, COLORREF *highlight, COLORREF *shadow)
{
    // The two edge colours are chosen against the background they will be seen on. On a white
    // background a white highlight gives way to the button face. Either result pointer may be
    // null.
    COLORREF background = Paint_EffectiveBackground(window ? window->currentDoc : nullptr);
    COLORREF face = GetSysColor(COLOR_BTNFACE);
    COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT);
    COLORREF dark = GetSysColor(COLOR_BTNSHADOW);
    // An edge the colour of the background would vanish.
    if ((light & 0xFFFFFF) == (background & 0xFFFFFF)) light = face;
    // The mask compares red, green and blue only, leaving out the top byte of a COLORREF.
    if ((dark & 0xFFFFFF) == (background & 0xFFFFFF)) dark = face;
    if (highlight) *highlight = light;
    if (shadow) *shadow = dark;
}

// Drawing primitives.

void Paint_Rectangle(HDC dc, const RECT *rect)
{
    if (rect) Rectangle(dc, rect->left, rect->top, rect->right, rect->bottom);
}

// FillRect leaves out the right and bottom edges, so a strip from left to left + 1 is one pixel
// wide. An empty or inverted area draws nothing, which lets callers pass computed edges unchecked.
static void Paint_Fill(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom,
                       COLORREF color)
{
    if (right <= left || bottom <= top) return;
    HBRUSH brush = CreateSolidBrush(color);
    if (!brush) return;
    RECT r = {left, top, right, bottom};
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

// A one-pixel frame with the current pen, corner to corner and back.
static void Paint_Outline(HDC dc, const RECT *r)
{
    // The lines run on r->right and r->bottom themselves, one pixel beyond what Paint_Fill covers
    // for the same rectangle.
    MoveToEx(dc, r->left, r->top, nullptr);
    LineTo(dc, r->right, r->top);
    LineTo(dc, r->right, r->bottom);
    LineTo(dc, r->left, r->bottom);
    LineTo(dc, r->left, r->top);
}

// A bevel of width b: the top-left polygon in one colour, the bottom-right
// one in the other, without outlines.
static void Paint_Bevel(HDC dc, const RECT *r, int32_t b, COLORREF topLeft, COLORREF bottomRight)
{
    // Without the null pen, Polygon would draw a border in the current pen around both shapes.
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    // Each polygon is an L with slanted ends. For a rectangle of 100 by 50 at the origin and b = 3
    // the inner edge runs from 3, 3 to 97, 47, and the two shapes meet along the diagonals at the
    // top right and bottom left.
    POINT upper[6] = {{r->left, r->top},          {r->right, r->top},
                      {r->right - b, r->top + b}, {r->left + b, r->top + b},
                      {r->left + b, r->bottom - b}, {r->left, r->bottom}};
    POINT lower[6] = {{r->right, r->bottom},        {r->right, r->top},
                      {r->right - b, r->top + b},   {r->right - b, r->bottom - b},
                      {r->left + b, r->bottom - b}, {r->left, r->bottom}};
    HBRUSH brush = CreateSolidBrush(topLeft);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    Polygon(dc, upper, 6);
    HBRUSH second = CreateSolidBrush(bottomRight);
    SelectObject(dc, second);
    Polygon(dc, lower, 6);
    // The old objects go back in before the deletes, because GDI does not delete a brush that is
    // still selected.
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(brush);
    DeleteObject(second);
}

// Without a style or a positive resolution 72 is assumed, the value at which borders keep their
// size.
static int32_t Paint_Resolution(const FormattedDoc *doc)
{
    return doc && doc->style && doc->style->resolution > 0 ? doc->style->resolution : 72;
}

// An element rectangle in window coordinates.
static RECT Paint_ToWindow(const Painter *window, const DocRect &r)
{
    RECT out = {r.left - window->scrollX, r.top - window->scrollY, r.right - window->scrollX,
                r.bottom - window->scrollY};
    return out;
}

// Both rectangles must be in the same coordinates. Touching is not crossing: an element ending at
// 100 is not drawn for an area that starts at 100.
static int Paint_Crosses(const DocRect &e, const RECT &r)
{
    return e.left < r.right && e.right > r.left && e.top < r.bottom && e.bottom > r.top;
}

// Element types.

static void Paint_Text(const Painter *window, FormattedDoc *doc, DocElement *e, FontRecord *font)
{
    // Only the colour is set here; the font has already been selected by the caller.
    Paint_SetTextColor(window->dc, e, doc);
    const TextOps *ops = doc->text.ops;
    if (!ops || !ops->draw) return;
    ops->draw(&doc->text, font, e->textOffset, e->textLength, window->dc,
              e->rect.left - window->scrollX, e->rect.top - window->scrollY, nullptr, 0);
}

// The bar comes from the layout, not from the element's rectangle. Without shading it is filled in
// the plain text colour; otherwise four one-pixel strips form a groove and the inside is left as
// it was.
static void Paint_Rule(const Painter *window, FormattedDoc *doc, DocElement *e)
{
    DocRect bar;
    Layout_RuleRect(&bar, e, Paint_Resolution(doc));
    RECT r = Paint_ToWindow(window, bar);
    HDC dc = window->dc;
    if (e->flags & DOC_FLAG_RULE_NOSHADE) {
        Paint_Fill(dc, r.left, r.top, r.right, r.bottom, Paint_PlainTextColor(doc));
        return;
    }
    COLORREF light, dark;
    Paint_3DColors(window->context, &light, &dark);
    // Engraved: dark above and left, light below and right.
    Paint_Fill(dc, r.left, r.top, r.right, r.top + 1, dark);
    Paint_Fill(dc, r.left, r.top, r.left + 1, r.bottom, dark);
    // Starts one pixel lower, and the bottom strip one pixel further right, so that the dark
    // strips keep the corners they have drawn.
    Paint_Fill(dc, r.right - 1, r.top + 1, r.right, r.bottom, light);
    Paint_Fill(dc, r.left + 1, r.bottom - 1, r.right, r.bottom, light);
}

// Whole-number arithmetic rounds down: a border of 3 at 96 gives 4, and a border of 1 at 96 stays
// 1.
static int32_t Paint_ScaleBorder(int32_t border, int32_t resolution)
{
    return resolution == 72 ? border : border * resolution / 72;
}

// The background is filled before the frame, which would otherwise be covered. A border of 0
// leaves out the frame but not the background.
static void Paint_Table(const Painter *window, FormattedDoc *doc, int32_t index, DocElement *e)
{
    const TableRecord *table = DocTables_At(&doc->tables, e->detail1.index);
    if (!table) return;
    DocRect frame;
    Layout_CellBorderRect(doc, index, &frame);
    RECT r = Paint_ToWindow(window, frame);
    HDC dc = window->dc;
    if (table->hasBackground) Paint_Fill(dc, r.left, r.top, r.right, r.bottom, table->background);
    if (e->border == 0) return;
    if (!table->threeD) {
        Paint_Outline(dc, &r);
        return;
    }
    COLORREF light, dark;
    Paint_3DColors(window->context, &light, &dark);
    Paint_Bevel(dc, &r, Paint_ScaleBorder(e->border, Paint_Resolution(doc)), light, dark);
}

static void Paint_Cell(const Painter *window, FormattedDoc *doc, DocElement *e)
{
    // A cell leads to its table element through detail2.index, and that to the table's record. The
    // type is checked on the way, because detail1.index is a record index only for a table.
    const DocElement *tableElement = DocElements_At(&doc->elements, e->detail2.index);
    if (!tableElement || tableElement->type != DOC_EL_TABLE) return;
    const TableRecord *table = DocTables_At(&doc->tables, tableElement->detail1.index);
    if (!table) return;
    RECT r = Paint_ToWindow(window, e->rect);
    HDC dc = window->dc;
    if (e->hasBackground) {
        // A flat table's outline runs along the cell's top and left edges.
        int32_t inset = table->threeD ? 0 : 1;
        Paint_Fill(dc, r.left + inset, r.top + inset, r.right, r.bottom, e->background);
    }
    if (e->border == 0) return;
    if (!table->threeD) {
        Paint_Outline(dc, &r);
        return;
    }
    COLORREF light, dark;
    Paint_3DColors(window->context, &light, &dark);
    // Sunken inside the raised table.
    Paint_Bevel(dc, &r, Paint_ScaleBorder(e->border, Paint_Resolution(doc)), dark, light);
}

// Images.

static int Paint_IsDocked(const DocElement *e)
{
    // The range test needs the dock alignments to stay next to each other in their enumeration,
    // with left first and bottom last.
    return e->align >= DOC_ALIGN_DOCK_LEFT && e->align <= DOC_ALIGN_DOCK_BOTTOM;
}

// The border scaled as the layout scaled the image's rectangle.
static int32_t Paint_ImageBorder(const DocElement *e, int32_t resolution)
{
    if (resolution == 72) return e->border;
    // Cut down to a whole number: a border of 2 at 96 gives 2.67 and so 2. A different rounding
    // from the layout's would make the size comparison in Paint_ImageIn fail.
    return (int32_t)((double)e->border * (double)resolution / 72.0);
}

static void Paint_ImageFrame(HDC dc, const RECT &r, int32_t b, const DocElement *e,
                             const FormattedDoc *doc)
{
    // A linked image's frame is the colour its link text would be, so the
    // document's colours count only while they are honoured.
    COLORREF color = (e->flags & (DOC_FLAG_LINK | DOC_FLAG_USEMAP)) ? Paint_LinkColor(e, doc)
                                                                    : Paint_PlainTextColor(doc);
    // The strips lie inside r, so the frame takes its width from the border area and not from the
    // neighbours. The corners are filled twice in the same colour.
    Paint_Fill(dc, r.left, r.top, r.left + b, r.bottom, color);
    Paint_Fill(dc, r.right - b, r.top, r.right, r.bottom, color);
    Paint_Fill(dc, r.left, r.top, r.right, r.top + b, color);
    Paint_Fill(dc, r.left, r.bottom - b, r.right, r.bottom, color);
}

static UINT Paint_ColorUse(void)
{
    // On an 8-bit display the colour table is read as indices into the palette selected in the
    // device context, so a drawing context needs Palette_Select first.
    return Palette_DisplayDepth() == 8 ? DIB_PAL_COLORS : DIB_RGB_COLORS;
}

// Draws either the pixels with their frame or a placeholder with the alternative text. A missing
// record or a docked image draws nothing.
static void Paint_ImageIn(const Painter *window, DocElement *e, int printing)
{
    if (!e || !window->currentDoc) return;
    FormattedDoc *doc = window->currentDoc;
    ImageRecord *image = e->detail2.image;
    if (!image || Paint_IsDocked(e)) return;
    HDC dc = window->dc;
    int32_t b = Paint_ImageBorder(e, Paint_Resolution(doc));
    RECT r = Paint_ToWindow(window, e->rect);
    int32_t w = r.right - r.left, h = r.bottom - r.top;

    int ready = !(image->flags & (IMAGE_FAILED | IMAGE_UNUSED_2 | IMAGE_NOT_LOADED));
    // On the screen a size the layout has not caught up with yet shows the
    // placeholder until the next reformat.
    if (ready && !printing && (image->width != w - 2 * b || image->height != h - 2 * b)) ready = 0;

    if (ready) {
        // An image that is ready but has no rows or header yet still gets its frame below.
        if (image->rows && image->header) {
            // On paper the picture is stretched to the space inside the borders, which the layout
            // has scaled to the printer's resolution.
            if (printing) {
                DIB_StretchImage(dc, r.left + b, r.top + b, w - 2 * b, h - 2 * b, 0, 0,
                                 image->width, image->height, image);
            } else if ((image->flags & (IMAGE_FETCHING | IMAGE_PARTIAL)) && image->firstPass) {
                // During the first pass only the finished rows are drawn. The target height is n
                // plus both borders, so with n = 30 and b = 2 it is 34, and the rows keep their
                // height.
                int32_t n = image->rowsReady;
                DIB_DrawImage(window->context, dc, e->rect.left, e->rect.top, e->rect.right,
                              e->rect.top + 2 * b + n, b, 0, 0, image->width, n, image->rows,
                              image->header, Paint_ColorUse(), SRCCOPY, image->transparent);
            } else {
                DIB_DrawImage(window->context, dc, e->rect.left, e->rect.top, e->rect.right,
                              e->rect.bottom, b, 0, 0, image->width, image->height, image->rows,
                              image->header, Paint_ColorUse(), SRCCOPY, image->transparent);
            }
        }
        if (b > 0) Paint_ImageFrame(dc, r, b, e, doc);
        return;
    }

    // Without alternative text nothing at all stands for the image.
    if (e->textLength == 0) return;
    if (b > 0) Paint_ImageFrame(dc, r, b, e, doc);
    FontRecord *font = Font_GetStandard(doc);
    if (font && font->font) SelectObject(dc, font->font);
    Paint_SetTextColor(dc, e, doc);
    const TextOps *ops = doc->text.ops;
    // The text starts one border width inside the frame and is clipped to the image's rectangle,
    // so long text cannot run over its neighbours.
    if (ops && ops->draw)
        ops->draw(&doc->text, font, e->textOffset, e->textLength, dc, r.left + 2 * b,
                  r.top + 2 * b, &r, ETO_CLIPPED);
    // A failed image gets a red cross, kept one pixel clear of the frame.
    if (image->flags & IMAGE_FAILED) {
        HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
        HGDIOBJ old = SelectObject(dc, pen);
        MoveToEx(dc, r.left + b + 1, r.top + b + 1, nullptr);
        LineTo(dc, r.right - b - 1, r.bottom - b - 1);
        MoveToEx(dc, r.right - b - 1, r.top + b + 1, nullptr);
        LineTo(dc, r.left + b + 1, r.bottom - b - 1);
        // The pen must be out of the device context before it is deleted.
        SelectObject(dc, old);
        DeleteObject(pen);
    }
}

void Paint_Image(LoadContext *window, DocElement *e, int printing)
{
    if (!window) return;
    Painter painter = Paint_Begin(window);
    Paint_ImageIn(&painter, e, printing);
}

// Draws what has been decoded since the last painting, without waiting for a repaint of the
// window. It reads rowsPainted and passPainted but does not advance them; that is left to its
// callers.
void Paint_ImageElement(LoadContext *context, int32_t index)
{
    if (!context || !context->currentDoc) return;
    Painter painter = Paint_Begin(context);
    const Painter *window = &painter;
    FormattedDoc *doc = window->currentDoc;
    DocElement *e = DocElements_At(&doc->elements, index);
    if (!e || e->type != DOC_EL_IMAGE || Paint_IsDocked(e)) return;
    ImageRecord *image = e->detail2.image;
    if (!image || !image->rows || !image->header) return;
    // The document window's context is its own; elsewhere the record's.
    int own = window->docWindow && !window->printing;
    HDC dc = own ? GetDC(window->docWindow) : window->dc;
    if (!dc) return;
    // A context just obtained has no palette of ours selected yet.
    if (own) Palette_Select(dc);
    int32_t b = Paint_ImageBorder(e, Paint_Resolution(doc));
    // Both counts are brought into range first, as they become source rows and target edges below.
    int32_t drawn = image->rowsPainted, decoded = image->rowsReady;
    if (drawn < 0) drawn = 0;
    if (decoded > image->height) decoded = image->height;
    // A new pass repaints what the previous one left below the new rows.
    if (!image->firstPass && image->pass > image->passPainted) {
        // With a height of 200 and 120 rows painted, rows 120 to 199 are drawn here. Painting then
        // starts again at row 0 for the new pass.
        if (image->height > drawn)
            DIB_DrawImage(window->context, dc, e->rect.left, e->rect.top + drawn, e->rect.right,
                          e->rect.bottom, b, 0, drawn, image->width, image->height - drawn,
                          image->rows, image->header, Paint_ColorUse(), SRCCOPY,
                          image->transparent);
        drawn = 0;
    }
    // The target height comes to the new rows plus both borders: from 40 to 60 rows with b = 2 it
    // is 24 for 20 rows, so nothing is stretched.
    if (decoded > drawn)
        DIB_DrawImage(window->context, dc, e->rect.left, e->rect.top + drawn, e->rect.right,
                      e->rect.top + 2 * b + decoded, b, 0, drawn, image->width, decoded - drawn,
                      image->rows, image->header, Paint_ColorUse(), SRCCOPY, image->transparent);
    // Only a context obtained here is given back; the view's own belongs to the host.
    if (own) ReleaseDC(window->docWindow, dc);
}

// The display list.

// The element that ends the walk (0: none), and the one where it starts.
static void Paint_LineRange(const FormattedDoc *doc, const RECT &r, int32_t *start, int32_t *end)
{
    // The caller must have made sure that there is a line table with at least one valid line;
    // lines after lastValidLine are not used.
    int32_t last = doc->lastValidLine;
    if (last >= doc->lineCount) last = doc->lineCount - 1;
    const LayoutLine *lines = doc->lines;
    // If no line reaches down to the rectangle, the walk starts at the last one.
    int32_t first = last;
    for (int32_t i = 0; i <= last; i++) {
        if (lines[i].bottom >= r.top) {
            first = i;
            break;
        }
    }
    *start = lines[first].first;
    *end = lines[last].last;
    for (int32_t i = 0; i <= last; i++) {
        if (lines[i].top >= r.bottom) {
            *end = i == 0 ? 0 : lines[i - 1].last;
            break;
        }
    }
}

// Hands an element to the painter for its type. Types that draw nothing, such as end elements,
// fall through the default.
static void Paint_Element(const Painter *window, FormattedDoc *doc, int32_t index, DocElement *e,
                          const RECT &windowRect, int drawControls, int printing)
{
    switch (e->type) {
    case DOC_EL_TEXT:
        break; // drawn by the caller, which has its font
    case DOC_EL_IMAGE:
    case DOC_EL_IMAGE_INPUT:
        Paint_ImageIn(window, e, printing);
        break;
    case DOC_EL_RULE:
        Paint_Rule(window, doc, e);
        break;
    case DOC_EL_TABLE:
        Paint_Table(window, doc, index, e);
        break;
    case DOC_EL_CELL:
        Paint_Cell(window, doc, e);
        break;
    default:
        // On the screen form controls are child windows of their own.
        if (drawControls && DocElement_IsFormControl(e->type))
            Paint_FormControl(window->context, e, &windowRect);
        break;
    }
}

// Does nothing without a valid line or a device context. The lines only narrow the walk; each
// element is still tested against the rectangle itself.
void Paint_DisplayList(LoadContext *context, const RECT *rect, int drawControls, int printing)
{
    if (!context || !rect) return;
    Painter painter = Paint_Begin(context);
    const Painter *window = &painter;
    FormattedDoc *doc = window->currentDoc;
    if (!doc || !doc->lines || doc->lineCount <= 0 || doc->lastValidLine < 0) return;
    HDC dc = window->dc;
    if (!dc) return;

    Palette_Select(dc);
    // The four old settings are kept because the device context is borrowed; they are restored
    // once the images are drawn.
    COLORREF oldText = SetTextColor(dc, doc->textColor);
    COLORREF oldBack = SetBkColor(dc, g_Prefs.backgroundColor);
    int oldMode = SetBkMode(dc, TRANSPARENT);
    UINT oldAlign = SetTextAlign(dc, TA_LEFT | TA_TOP);

    // The rectangle is moved into document coordinates, where elements and lines are kept: 0 to
    // 400 with scrollY 1000 becomes 1000 to 1400.
    RECT r = {rect->left + window->scrollX, rect->top + window->scrollY,
              rect->right + window->scrollX, rect->bottom + window->scrollY};
    int32_t start, end;
    Paint_LineRange(doc, r, &start, &end);

    // At the top the first element counts as shown without a search. Otherwise -1 stands until the
    // first crossing element, or failing that a floating image, puts its index in.
    doc->firstShown = window->scrollY == 0 ? 0 : -1;
    // The chain is followed by index; a broken one must not loop for ever.
    int32_t steps = doc->elements.count;
    for (int32_t index = start; index >= 0 && steps-- > 0;) {
        DocElement *e = DocElements_At(&doc->elements, index);
        if (!e) break;
        if (Paint_Crosses(e->rect, r)) {
            if (doc->firstShown == -1) doc->firstShown = index;
            FontRecord *font = Font_ForElement(doc, e);
            if (font && font->font) SelectObject(dc, font->font);
            RECT windowRect = Paint_ToWindow(window, e->rect);
            if (e->type == DOC_EL_TEXT)
                Paint_Text(window, doc, e, font);
            else
                Paint_Element(window, doc, index, e, windowRect, drawControls, printing);
        }
        // Tested after the drawing, so the end element is painted too. An end of 0 sets no limit,
        // and the walk goes on to the end of the chain.
        if (end > 0 && index == end) break;
        index = e->next;
    }

    // A floating image may lie outside the lines that hold it in the chain.
    if (doc->floatingImages) {
        // The list's head carries no image, so the walk begins at the node after it. A node's
        // object is the element's index stored in a pointer, not an address.
        for (ListNode *node = doc->floatingImages->next; node; node = node->next) {
            int32_t index = (int32_t)(intptr_t)node->object;
            DocElement *e = DocElements_At(&doc->elements, index);
            if (!e || !Paint_Crosses(e->rect, r)) continue;
            if (doc->firstShown == -1) doc->firstShown = index;
            FontRecord *font = Font_ForElement(doc, e);
            if (font && font->font) SelectObject(dc, font->font);
            // Coming after the chain, floating images lie over what the lines have drawn.
            if (e->type == DOC_EL_IMAGE || e->type == DOC_EL_IMAGE_INPUT)
                Paint_ImageIn(window, e, printing);
        }
    }

    SetTextAlign(dc, oldAlign);
    SetBkMode(dc, oldMode);
    SetBkColor(dc, oldBack);
    SetTextColor(dc, oldText);

    // While the button is held the mouse code draws the selection itself.
    if (!printing && !window->mouseButtonHeld && doc->selStart.element >= 0)
        Paint_Selection(context, &doc->selStart, &doc->selEnd, 1);
}

// Makes the same search as Paint_DisplayList without drawing or changing firstShown. Without a
// usable layout it returns the value stored last, and -1 when nothing crosses the rectangle.
int32_t Paint_FirstShown(LoadContext *context, const RECT *rect)
{
    FormattedDoc *doc = context ? context->currentDoc : nullptr;
    if (!doc || !rect) return -1;
    Painter painter = Paint_Begin(context);
    const Painter *window = &painter;
    if (!doc->lines || doc->lineCount <= 0 || doc->lastValidLine < 0) return doc->firstShown;
    if (window->scrollY == 0) return 0;
    RECT r = {rect->left + window->scrollX, rect->top + window->scrollY,
              rect->right + window->scrollX, rect->bottom + window->scrollY};
    int32_t start, end;
    Paint_LineRange(doc, r, &start, &end);
    int32_t steps = doc->elements.count;
    for (int32_t index = start; index >= 0 && steps-- > 0;) {
        const DocElement *e = DocElements_At(&doc->elements, index);
        if (!e) break;
        if (Paint_Crosses(e->rect, r)) return index;
        if (end > 0 && index == end) break;
        index = e->next;
    }
    // Looked at only when no element on the lines crosses, the order in which the painter sets
    // firstShown.
    if (doc->floatingImages) {
        for (ListNode *node = doc->floatingImages->next; node; node = node->next) {
            int32_t index = (int32_t)(intptr_t)node->object;
            const DocElement *e = DocElements_At(&doc->elements, index);
            if (e && Paint_Crosses(e->rect, r)) return index;
        }
    }
    return -1;
}

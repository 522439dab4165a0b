// The elements of a formatted document: one flat array of fixed-size
// records that refer to each other only by index, so the array may move
// when it grows. Text, links and names are (offset, length) pairs into the
// document's text pool.
#ifndef CORVEX_DOCUMENT_ELEMENT_H
#define CORVEX_DOCUMENT_ELEMENT_H

#include <stdint.h>

struct FormControl;
struct ImageRecord;
struct ImageMap;
struct IntArray;

// DocElement.type
enum {
    DOC_EL_TEXT = 1,
    DOC_EL_IMAGE = 2,
    DOC_EL_SPACE = 3,        // count = blank lines
    DOC_EL_RULE = 4,
    DOC_EL_BREAK = 5,
    DOC_EL_LIST_BEGIN = 6,
    DOC_EL_LIST_END = 7,
    DOC_EL_TEXT_FIELD = 9,
    DOC_EL_PASSWORD = 10,
    DOC_EL_CHECKBOX = 11,
    DOC_EL_RADIO = 12,
    DOC_EL_SUBMIT = 13,
    DOC_EL_RESET = 14,
    DOC_EL_DROPDOWN = 15,
    DOC_EL_LISTBOX = 16,
    DOC_EL_TEXTAREA = 17,
    DOC_EL_INDENT_IN = 18,
    DOC_EL_INDENT_OUT = 19,
    DOC_EL_FORM_BEGIN = 20,
    DOC_EL_FORM_END = 21,
    DOC_EL_MULTI_LISTBOX = 22,
    DOC_EL_HIDDEN = 23,
    DOC_EL_TAB = 24,
    DOC_EL_ITEM_BODY = 25,
    DOC_EL_ITEM_END = 26,
    DOC_EL_IMAGE_INPUT = 27,
    DOC_EL_CENTER_BEGIN = 29,
    DOC_EL_CENTER_END = 30,
    DOC_EL_CLEAR_LEFT = 31,
    DOC_EL_CLEAR_RIGHT = 32,
    DOC_EL_CLEAR_BOTH = 33,
    DOC_EL_TABLE = 34,
    DOC_EL_TABLE_END = 35,
    DOC_EL_CELL = 36,
    DOC_EL_CELL_END = 37,
    DOC_EL_TABLE_COMPLETE = 38,
    DOC_EL_RIGHT_BEGIN = 39,
    DOC_EL_RIGHT_END = 40,
    DOC_EL_END = 255
};

// Whether elements of the type are form controls shown as controls (a
// window of their own on the screen): not hidden fields or image inputs.
inline int DocElement_IsFormControl(int type)
{
    return (type >= DOC_EL_TEXT_FIELD && type <= DOC_EL_TEXTAREA) || type == DOC_EL_MULTI_LISTBOX;
}

// DocElement.flags
enum : uint32_t {
    DOC_FLAG_VISITED = 0x1,
    DOC_FLAG_LINK = 0x2,          // link offset and length hold the resolved URL
    DOC_FLAG_NAMED = 0x4,         // name offset and length hold the A NAME
    DOC_FLAG_ISMAP = 0x8,
    DOC_FLAG_USEMAP = 0x10,       // detail3.map holds the map
    DOC_FLAG_HIGHLIGHT = 0x20,
    DOC_FLAG_COLOR = 0x40,        // detail1.color holds the FONT colour
    DOC_FLAG_RULE_PERCENT = 0x100,
    DOC_FLAG_RULE_PIXELS = 0x200,
    DOC_FLAG_RULE_NOSHADE = 0x400,
    DOC_FLAG_CONTINUATION = 0x800 // no blank separates this run from the one before
};

// DocElement.align, and the cell alignment bytes
enum {
    DOC_ALIGN_NONE = 0,
    DOC_ALIGN_TOP = 1,
    DOC_ALIGN_MIDDLE = 2,
    DOC_ALIGN_BOTTOM = 3, // images' default
    DOC_ALIGN_LEFT = 4,   // images: float at the left margin
    DOC_ALIGN_RIGHT = 5,
    DOC_ALIGN_DOCK_LEFT = 6,
    DOC_ALIGN_DOCK_TOP = 7,
    DOC_ALIGN_DOCK_RIGHT = 8,
    DOC_ALIGN_DOCK_BOTTOM = 9,
    DOC_ALIGN_CENTER = 11, // rules' default
    DOC_ALIGN_UNSET = 255  // cell vertical alignment of a caption
};

enum : uint32_t {
    DOC_NO_OFFSET = 0xFFFFFFFFu // text or name offset of a form field without one
};

// Text, link and name lengths are 16-bit.
enum { DOC_LENGTH_MAX = 65535 };

enum {
    DOC_ELEMENTS_INITIAL = 1024,
    DOC_ELEMENTS_FALLBACK_STEP = 100 // growth when the array cannot grow by half
};

struct DocRect {
    int32_t left, top, right, bottom; // document pixels, right and bottom exclusive
};

struct DocSpacing {
    uint16_t horizontal;
    uint16_t vertical;
};

struct DocRuleSize {
    uint16_t width;
    uint16_t thickness;
};

struct DocRunFont {
    uint8_t sizeLevel;
    uint8_t fontFlags;
    int16_t fontIndex; // font cache index, -1 until the layout chose a font
};

struct DocElement {
    DocRect rect;            // set by the layout
    int32_t baseline;        // set by the layout
    uint8_t type;            // DOC_EL_*
    uint8_t style;           // paragraph style 0-13 in force when added
    uint8_t count;           // vertical space: blank lines
    uint8_t border;          // image, table or cell border in pixels
    uint32_t textOffset;     // DOC_NO_OFFSET for a form field without a value
    uint32_t linkOffset;     // form begin: the action URL
    uint16_t textLength;
    uint16_t linkLength;
    uint32_t nameOffset;     // anchor or form-field name; DOC_NO_OFFSET for none
    uint32_t flags;          // DOC_FLAG_*
    uint16_t nameLength;
    uint8_t formMethod;      // form begin: 1 GET, 2 POST
    uint8_t align;           // DOC_ALIGN_*
    FormControl *control;    // form fields; owned by the element
    int32_t next;            // -1 for the last element
    int32_t previous;        // 0 for the first element
    int16_t indentLevel;     // set by the layout
    union {
        uint32_t color;      // text run with DOC_FLAG_COLOR
        DocSpacing space;    // image, image input
        DocRuleSize rule;    // rule
        int32_t index;       // table: its record; table end: its table; cell: its cell end
    } detail1;
    union {
        ImageRecord *image;  // image, image input
        DocRunFont font;     // text run
        int32_t index;       // table: its table end; cell: its table
    } detail2;
    union {
        ImageMap *map;       // image with DOC_FLAG_USEMAP, or none
        int32_t index;       // table: its caption cell, 0 for none
        int32_t height;      // cell: content height (table layout)
    } detail3;
    uint16_t firstColumn;    // cell grid: first column, end column (exclusive),
    uint16_t endColumn;      // first row, end row (exclusive)
    uint16_t firstRow;
    uint16_t endRow;
    uint8_t cellHAlign;      // 4 left, 5 right, 11 centre
    uint8_t cellVAlign;      // 1 top, 2 middle, 3 bottom, 255 not set
    uint8_t savedFontFlags;  // builder font flags before the cell opened
    uint8_t hasBackground;
    uint32_t background;     // COLORREF
};

// The element storage of a document. Field order is that of the document
// record: count, capacity, last element, array.
struct DocElements {
    int32_t count;
    int32_t capacity;
    int32_t last;     // -1 while there is none
    DocElement *data;
};

// Room for capacity zeroed elements, none in use -> 0, or -1 when memory
// fails (the storage is then empty).
int DocElements_Init(DocElements *elements, int32_t capacity);
// Frees the array (not what elements own) and empties the storage.
void DocElements_Free(DocElements *elements);
// The element at the index, or none when the index is not in use.
DocElement *DocElements_At(const DocElements *elements, int32_t index);
// Makes room for one more element when the array is full: half again as
// many, else 100 more -> 0, or -1 when neither could be had. New slots are
// zero.
int DocElements_Grow(DocElements *elements);
// Appends a zeroed element of the type, linked after the last element ->
// its index, or -1 when the array cannot grow (nothing changes then). A text
// run's font index starts at -1. The storage part of adding an element; the
// builder stamps its own state on it afterwards.
int32_t DocElements_Append(DocElements *elements, int type);
// Adds a copy of the element linked directly after it -> the copy's index,
// or -1 when the array cannot grow. A copy of the last element becomes the
// last element. Used to split text runs.
int32_t DocElements_InsertCopy(DocElements *elements, int32_t index);

// Sets a run's text, an element's link or its name; a length that does not
// fit the 16-bit field is cut to DOC_LENGTH_MAX.
void DocElement_SetText(DocElement *element, uint32_t offset, uint32_t length);
void DocElement_SetLink(DocElement *element, uint32_t offset, uint32_t length);
void DocElement_SetName(DocElement *element, uint32_t offset, uint32_t length);

// Counts n characters that were appended to the text pool right after the
// run's text. When the run would pass DOC_LENGTH_MAX the rest continues in
// new runs (copies flagged DOC_FLAG_CONTINUATION, linked after it, without
// the anchor name) -> the index of the run that now ends the text, which
// the builder takes as its current element; -1 when a continuation could
// not be added (the run then holds what fits, the rest is not shown).
int32_t DocElements_ExtendRun(DocElements *elements, int32_t run, uint32_t n);

// Whether adding an element of the type to a table outside any cell opens
// a data cell first: images, rules, form fields, list item marks, tables.
int DocElement_OpensCell(int type);

// The element index on top of the container stack, with that element's
// type (DOC_EL_TABLE or DOC_EL_CELL) in kind -> the index, or -1 (kind then
// 0) when the stack is empty or its top is not an element after the first.
int32_t DocElements_CurrentContainer(const DocElements *elements, const IntArray *stack,
                                     int32_t *kind);
// 1 when content arrives in a table but outside any cell: the stack is not
// empty and its top is not a cell.
int DocElements_NeedsCell(const DocElements *elements, const IntArray *stack);

#endif

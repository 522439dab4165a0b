// Colours that documents set (BODY, FONT, tables and cells), the BODY
// attributes, and the FONT stack that the builder consults when it starts a
// text run.
//
// Colours taken from a document are palette-relative COLORREF values (0x02
// in the top byte, then blue, green, red with red lowest), so that painting
// on a palette display takes the nearest palette colour.
#ifndef CORVEX_DOCUMENT_COLOR_H
#define CORVEX_DOCUMENT_COLOR_H

#include <stdint.h>

struct FormattedDoc;

enum : uint32_t {
    COLOR_PALETTE_RELATIVE = 0x02000000u
};

// Bits of the document flags that BODY sets, one per colour it names.
enum : uint32_t {
    COLOR_SET_BACKGROUND = 1,
    COLOR_SET_ALINK = 2,
    COLOR_SET_LINK = 4,
    COLOR_SET_VLINK = 8,
    COLOR_SET_TEXT = 16
};

// Nonzero for 0-9, a-f and A-F.
int Color_IsHexDigit(int c);
// The colour text ("#rrggbb") of one of the sixteen colour names, compared
// without regard to case, or none.
const char *Color_LookupName(const char *name);
// A colour name or up to six hexadecimal digits read as one number, every
// other character skipped: "#ff0000", "ff 00 00" and "red" are red; "fff"
// fills from the blue end. No digits (or no value) give black.
uint32_t Color_Parse(const char *value);
// The palette-relative value of a colour: 0x02, blue, green, red.
uint32_t Color_PaletteRGB(uint8_t red, uint8_t green, uint8_t blue);

// BODY: every colour attribute that is given (not none) is parsed into the
// document and its COLOR_SET_* bit set; BACKGROUND (resolved URL) finds or
// creates the image record that becomes the document's background, holding
// one reference. A document that already has a background image keeps it,
// so it never holds more than one reference. Absent attributes change
// nothing.
void Color_ApplyBody(FormattedDoc *doc, const char *alink, const char *background,
                     const char *bgcolor, const char *link, const char *text, const char *vlink);

enum {
    FONT_STACK_MAX = 32,
    FONT_SIZE_MIN = 1,
    FONT_SIZE_MAX = 7,
    FONT_BASEFONT_DEFAULT = 3
};

// FontStackEntry.flags
enum {
    FONT_ENTRY_SIZE = 1,
    FONT_ENTRY_COLOR = 2
};

struct FontStackEntry {
    uint8_t flags; // FONT_ENTRY_*
    uint8_t size;  // 1-7 when FONT_ENTRY_SIZE
    uint32_t color; // palette-relative when FONT_ENTRY_COLOR
};

// The BASEFONT size and the open FONT elements, innermost last. The
// builder's BASEFONT and FONT handlers call the operations below and then
// close the open text run, so that the next run takes the top entry's size
// and colour.
struct FontStack {
    uint8_t baseSize; // 1-7
    FontStackEntry entries[FONT_STACK_MAX];
    int32_t depth;
};

// BASEFONT 3, no FONT open: the state at the start of every document.
void FontStack_Init(FontStack *stack);
// BASEFONT SIZE: when given, the base size := its number clamped to 1-7.
void FontStack_SetBase(FontStack *stack, const char *size);
// FONT: a new entry with COLOR parsed (else the outer entry's colour) and
// SIZE (relative to the base size when it holds '+' or '-', clamped to 1-7;
// else the outer entry's size) -> 1, or 0 when 32 are open already.
int FontStack_Push(FontStack *stack, const char *color, const char *size);
// End of FONT: drops the innermost entry -> 1, or 0 when none is open.
int FontStack_Pop(FontStack *stack);
// The innermost entry, or none when no FONT is open.
const FontStackEntry *FontStack_Top(const FontStack *stack);

#endif

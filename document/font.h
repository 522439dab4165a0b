// The font cache and the one text-measuring primitive of layout, selection
// and painting.
//
// Fonts are made on demand from a (size level, font flags) pair at a base
// size, character set and resolution, and kept for the whole run under a
// key of face, flags, points, resolution and character set. A font is known
// by its index in the cache; text runs keep that index.
#ifndef CORVEX_DOCUMENT_FONT_H
#define CORVEX_DOCUMENT_FONT_H

#include <windows.h>

#include <stdint.h>

#include "core/atom.h"

struct DocElement;
struct FormattedDoc;

struct FontRecord {
    LOGFONTA logFont;
    HFONT font;
    TEXTMETRICA metrics; // measured on the screen
};

enum {
    FONT_CHARSET_SHIFTJIS = 128 // the "x-sjis" character set
};

// The cache index of the font for the style, or -1 when its record cannot
// be made. A font the system cannot create is reported once and replaced
// by a stock font of the same pitch.
int Font_GetForStyle(uint8_t sizeLevel, uint8_t fontFlags, int32_t base, Atom charset,
                     int32_t resolution);
// Adds the record under the key, creating the cache on first use -> its
// index, or -1 (the record then stays the caller's).
int Font_CacheAdd(const char *key, FontRecord *record);
// The record at a cache index, or none.
FontRecord *Font_FromIndex(int index);
// Number of cached fonts (0 without a cache).
int Font_CacheCount(void);

// Plain body text (level 3, no flags) at the document's base size,
// character set and resolution; without a document at the Display_Text_Size
// base, the default character set and the screen's vertical resolution.
FontRecord *Font_GetStandard(const FormattedDoc *doc);
// The same in the fixed-pitch face.
FontRecord *Font_GetMonospace(const FormattedDoc *doc);
// A text run's font, through and into its cached index, underlined for a
// link while Anchor Underline is on; any other element gets the standard
// font. None when no record can be made.
FontRecord *Font_ForElement(const FormattedDoc *doc, DocElement *element);

// Measures the default sheet's tab width again, deletes every cached font
// and discards the cache. Cached indexes held by elements must be reset.
void Font_FreeAll(void);

// Width and height of a run -> 1. An empty run is 0 by 0. On Windows NT 4
// or later by GetTextExtentPointA, elsewhere by DrawTextA's measuring.
int Text_GetExtent(HDC dc, const char *text, int32_t length, SIZE *size);

// Test hooks. The extent path: -1 by the system (the default), 0 DrawTextA,
// 1 GetTextExtentPointA. The font maker: none restores CreateFontIndirectA.
enum {
    TEXT_EXTENT_AUTO = -1,
    TEXT_EXTENT_DRAWTEXT = 0,
    TEXT_EXTENT_POINT = 1
};
void Text_SetExtentPath(int path);
int Text_ExtentPath(void);
void Font_SetCreateFunction(HFONT(WINAPI *create)(const LOGFONTA *));

#endif

// The style sheet: page metrics and the fourteen paragraph styles that every
// document is formatted with, and the point sizes of the font size levels.
//
// Metrics are pixels at the sheet's resolution: 72 for the screen sheet,
// whose pixels are used as screen pixels as they stand; printing uses a copy
// scaled to the printer's resolution.
#ifndef CORVEX_DOCUMENT_STYLE_H
#define CORVEX_DOCUMENT_STYLE_H

#include <stdint.h>

enum {
    STYLE_COUNT = 14,
    STYLE_BODY = 0,
    STYLE_H1 = 1, // H1-H7 are 1-7
    STYLE_LISTING = 8,
    STYLE_XMP = 9,
    STYLE_PLAINTEXT = 10,
    STYLE_PRE = 11, // also plain-text documents
    STYLE_ADDRESS = 12,
    STYLE_BLOCKQUOTE = 13
};

// ParagraphStyle.fontFlags, also the font flags of text runs
enum {
    FONT_BOLD = 1,
    FONT_ITALIC = 2,
    FONT_UNDERLINE = 4,
    FONT_FIXED = 8,
    FONT_STRIKE = 16,
    FONT_HEADING = 32 // the Header face
};

// Size levels 1-7 are the FONT sizes, 8-13 the heading sizes.
enum {
    FONT_LEVEL_MIN = 1,
    FONT_LEVEL_BODY = 3,
    FONT_LEVEL_MAX = 13,
    FONT_BASE_DEFAULT = 9,      // the base size the point table is written for
    STYLE_TAB_WIDTH_DEFAULT = 20 // tab width when no fixed-pitch font can be had
};

struct ParagraphStyle {
    int32_t wrap;        // 1 runs may break at blanks to fit the line
    int32_t fill;        // 1 white space collapses, 0 preformatted
    int32_t spaceBefore; // lines
    int32_t spaceAfter;  // lines
    int32_t indent;      // indent levels
    uint8_t sizeLevel;
    uint8_t fontFlags;   // FONT_*
};

struct StyleSheet {
    int32_t leftMargin;
    int32_t topMargin;
    int32_t controlSpacing;  // extra space around form controls in a line
    int32_t blankLineHeight; // one line of vertical space; an empty line
    int32_t indentStep;      // one indent level
    int32_t resolution;      // dots per inch of the metrics
    int32_t tabWidth;        // "12345678" in the fixed-pitch font
    ParagraphStyle *styles[STYLE_COUNT];
};

// Makes the default sheet and measures its tab width -> 0, or -1 when
// memory fails (there is then no default sheet).
int Style_CreateDefault(void);
// The default sheet without measuring (tab width 20): the pure part of
// Style_CreateDefault -> 0 or -1. An existing default sheet is kept.
int Style_CreateDefaultUnmeasured(void);
// The default sheet, or none before Style_CreateDefault.
StyleSheet *Style_Get(void);
// Frees the default sheet.
void Style_Destroy(void);

// Fills the default metrics and styles, allocating any style the sheet does
// not have yet -> 0, or -1 when a style cannot be allocated (the styles
// that could be are filled; Style_FreeStyles frees them).
int Style_InitDefaults(StyleSheet *sheet);
// A zeroed style, or none.
ParagraphStyle *Style_NewParagraphStyle(void);
void Style_FreeParagraphStyle(ParagraphStyle *style);
// Frees the sheet's styles (not the sheet) and clears their pointers.
void Style_FreeStyles(StyleSheet *sheet);

// Tab width := "12345678" measured on the screen in the standard fixed-pitch
// font; 20 when there is no font or the width is 0.
void Style_MeasureDigits(StyleSheet *sheet);

// A new sheet with the same metrics and its own copies of the styles, or
// none when memory fails.
StyleSheet *Style_Copy(const StyleSheet *sheet);
// Frees a sheet made by Style_Copy or Style_ScaleForPrinter.
void Style_FreeCopy(StyleSheet *sheet);
// A copy of the default sheet whose pixel metrics are multiplied by
// resolution / 72 (single precision, truncated) and whose resolution is the
// printer's; style spacing counts lines and is kept. None when memory fails
// or there is no default sheet.
StyleSheet *Style_ScaleForPrinter(int32_t resolution);

// The base size for a Display_Text_Size or Print_Text_Size setting: 0 6,
// 1 8, 3 14, 4 18, anything else 9.
int32_t Style_FontSizeForPref(int32_t setting);

// Points of a size level at a base size: the table value times base / 9 in
// single precision, truncated. Levels below 1 count as 1, above 13 as 13.
int32_t Font_PointSize(int32_t level, int32_t base);

#endif

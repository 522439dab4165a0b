// One formatted document: the elements and text of a page with the style,
// colours and fonts it is shown with. Only the fields that the style, font
// and colour code use so far are here, in the record's order; the rest
// (URL, title, text pool, elements, layout, selection, source) joins with
// the document code.
#ifndef CORVEX_UI_DOC_H
#define CORVEX_UI_DOC_H

#include <stdint.h>

#include "core/atom.h"
#include "document/doctables.h"
#include "document/element.h"
#include "document/intarray.h"
#include "document/textpool.h"

struct Buf;
struct ImageRecord;
struct List;
struct StyleSheet;

// FormattedDoc.flags beyond the COLOR_SET_* bits of document/color.h
enum : uint32_t {
    DOC_FROM_DISK_CACHE = 32,
    DOC_VIEW_SOURCE = 64
};

struct FormattedDoc {
    char *url;   // heap
    char *title; // heap, or none
    TextPool pool;

    DocElements elements;
    IntArray containerStack; // open TABLE and cell elements, innermost last
    DocTables tables;
    int32_t lastValidLine;   // -1: everything must be laid out again

    Buf *source; // HTML source, or none
    StyleSheet *styleSheet;
    uint8_t complete; // the builder finished it

    // Colours: from the settings (plain RGB), replaced by the document's own
    // (palette-relative) where BODY names them.
    uint32_t visitedColor;
    uint32_t activeColor;
    uint32_t linkColor;
    uint32_t textColor;
    uint32_t flags; // COLOR_SET_*, DOC_FROM_DISK_CACHE, DOC_VIEW_SOURCE
    uint32_t backgroundColor;
    ImageRecord *backgroundImage; // one reference held, or none

    Atom charset;
    uint8_t fontSize;   // base point size (Style_FontSizeForPref)
    int32_t resolution; // dots per inch the document's fonts are made for
    List *floatingImages; // element indexes of left and right images, newest first; or none
};

// The atom of the Default_Character_Set setting, or of "iso-8859-1" when
// the setting is empty.
Atom Doc_CharsetAtom(void);

#endif

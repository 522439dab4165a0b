// One formatted document: the elements and text of a page with the style,
// colours and fonts it is shown with. The builder fills it, layout and
// painting read it; a window's document cache owns it.
#ifndef CORVEX_DOCUMENT_DOC_H
#define CORVEX_DOCUMENT_DOC_H

#include <stdint.h>

#include "core/atom.h"
#include "document/doctables.h"
#include "document/element.h"
#include "document/intarray.h"
#include "document/textpool.h"

struct Buf;
struct ImageRecord;
struct LayoutLine;
struct LineState;
struct List;
struct StyleSheet;

// FormattedDoc.flags beyond the COLOR_SET_* bits of document/color.h
enum : uint32_t {
    DOC_FROM_DISK_CACHE = 32,
    DOC_VIEW_SOURCE = 64,
    DOC_BUILDING = 128, // a builder still fills it
    DOC_DROPPED = 256   // released unfinished while building: the builder frees it
};

// A position in a document: element index and character offset.
struct DocPos {
    int32_t element;
    int32_t offset;
};

struct FormattedDoc {
    char *url;   // heap
    char *title; // heap, or none

    TextPool text;

    int32_t maxScrollX;
    int32_t maxScrollY;
    int32_t scrollUnit; // 1 at creation
    int32_t width;      // document extent
    int32_t height;

    DocElements elements;  // count, capacity (1024 at creation), last, array
    IntArray containerStack; // open tables and cells while building
    IntArray controlElements; // fields given a control window, in the order made
    DocTables tables;

    // Layout state.
    int32_t openTable;
    LayoutLine *lines;
    int32_t firstShown;     // index of the first element shown
    int32_t lineCount;
    int32_t lineCapacity;
    int32_t lastValidLine;  // -1: everything must be laid out again
    LineState *savedLine;   // saved line-formatting state (heap, or none)

    // Selection; all -1 when there is none.
    DocPos selStart;
    DocPos selEnd;
    int32_t selAnchorAtStart;

    int32_t useCount;       // windows that show it: 0 or 1

    Buf *source;            // HTML source, or none

    int32_t missingImages;
    DocRect viewRect;       // of the last layout
    int32_t hoverElement;   // element whose link the status bar shows, -1 none

    int32_t savedScrollX;   // restored when shown again
    int32_t savedScrollY;

    StyleSheet *style;
    int32_t complete;       // the builder finished it

    // Colours: from the settings (plain RGB), replaced by the document's own
    // (palette-relative) where BODY names them.
    uint32_t visitedColor;
    uint32_t activeColor;
    uint32_t linkColor;
    uint32_t textColor;
    uint32_t flags; // COLOR_SET_*, DOC_*
    uint32_t backgroundColor;
    ImageRecord *backgroundImage; // one reference held, or none

    Atom charset;
    uint8_t fontSize;   // base point size (Style_FontSizeForPref)
    int32_t resolution; // dots per inch the document's fonts are made for
    List *floatingImages; // element indexes, newest first
    uint8_t secure;     // received over SSL
};

// The atom of the Default_Character_Set setting, or of "iso-8859-1" when
// the setting is empty.
Atom Doc_CharsetAtom(void);
// 1 when an image element still waits for its image.
int Doc_HasMissingImages(const FormattedDoc *doc);
// A copy for printing with its own elements and tables, sharing the text,
// URL and title; none when memory runs out.
FormattedDoc *Doc_Clone(const FormattedDoc *doc);
void Doc_FreeClone(FormattedDoc *clone);

#endif

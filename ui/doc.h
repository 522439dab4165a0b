// One formatted document: the elements and text of a page with the style,
// colours and fonts it is shown with. The builder fills it, layout and
// painting read it; the window's document cache owns it.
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
struct LayoutLine;
struct LineState;
struct List;
struct Request;
struct StyleSheet;
struct WindowRecord;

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

// One entry of a window's session history.
struct SessHistItem {
    char *url;          // heap
    int32_t post;       // 1 for a POST
    char *postData;     // heap copy, or none
    int32_t postLength;
};

enum { DOC_CACHE_KEY_SIZE = 1024 + 64 };

// The atom of the Default_Character_Set setting, or of "iso-8859-1" when
// the setting is empty.
Atom Doc_CharsetAtom(void);

// A new document for the request's page: cached (unless view source), made
// current and, with the history flag, added to both histories. None when
// the text pool or the element array cannot be had.
FormattedDoc *Doc_New(WindowRecord *window, Request *request, Buf *source);
// Makes the document the window's current one and restores its scroll.
void Doc_Show(FormattedDoc *doc, WindowRecord *window);
// Gives up the window's hold on the document; one that never completed is
// dropped from the cache and freed, record and all (or, while a builder
// still fills it, by the builder when it ends).
void Doc_Release(FormattedDoc *doc, WindowRecord *window);
// Frees what the document holds and zeroes the record (not the record).
void Doc_Free(WindowRecord *window, FormattedDoc *doc);
// Frees the document and its record.
void Doc_Drop(WindowRecord *window, FormattedDoc *doc);
// Adds the document under its key, first freeing the oldest unused one when
// the cache is full -> 0, or -1 when the key is already there.
int Doc_AddToWindowCache(WindowRecord *window, const char *url, int32_t post,
                         const char *postData, int32_t postLength, FormattedDoc *doc);
// "%s:%s:%d:0x%x" of URL, method, post characters before the first NUL
// and their XOR; key must hold DOC_CACHE_KEY_SIZE bytes (a longer URL is
// cut).
void Doc_CacheKey(char *key, const char *url, int32_t post, const char *postData);
// The cached document for the URL and post data, or none.
FormattedDoc *Doc_FindInCache(WindowRecord *window, const char *url, int32_t post,
                              const char *postData);
// Frees every cached document and the cache.
void Doc_FreeAll(WindowRecord *window);
// 1 when an image element still waits for its image.
int Doc_HasMissingImages(const FormattedDoc *doc);
// A copy for printing with its own elements and tables, sharing the text,
// URL and title; none when memory runs out.
FormattedDoc *Doc_Clone(const FormattedDoc *doc);
void Doc_FreeClone(FormattedDoc *clone);
// 1 when the element's link counts as visited within the horizon.
int Hist_IsRecentlyVisited(const FormattedDoc *doc, const DocElement *element);
// The same for a link text at the given time (seconds); for the tests.
int Hist_IsVisitedAt(const char *link, int32_t length, uint32_t now);

#endif

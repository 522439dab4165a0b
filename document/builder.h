// The document builder: turns the calls of the HTML and plain-text streams
// into the elements of a formatted document. It owns the white-space rules,
// paragraph styles and their spacing, lists, anchors, images, rules, the
// title and the moments at which a partly received page is laid out. Tables
// and form fields are built by companion operations that share its record.
//
// The builder is pure; what it needs from the window side (making and
// showing the document, strings, reports, settings, titles, history,
// progress) comes through the DocBuilderHost table that start-up installs.
#ifndef CORVEX_DOCUMENT_BUILDER_H
#define CORVEX_DOCUMENT_BUILDER_H

#include <stdint.h>

#include "document/color.h"

struct Buf;
struct DocElement;
struct FormattedDoc;
struct Request;
struct LoadContext;

enum {
    BUILDER_NAME_MAX = 512,   // pending anchor name
    BUILDER_LIST_MAX = 32,    // open lists recorded
    BUILDER_STYLE_MAX = 13
};

// Block alignment of an open P or heading block.
enum {
    BUILDER_BLOCK_NONE = 0,
    BUILDER_BLOCK_RIGHT = 5,
    BUILDER_BLOCK_CENTER = 11
};

// Limits of numeric attributes. Values are read saturating and clamped to
// these, so that no value wraps in the element's field or asks for a huge
// image.
enum {
    BUILDER_BORDER_MAX = 255,
    BUILDER_SPACE_MAX = 1000,
    BUILDER_IMAGE_SIZE_MAX = 8192,
    BUILDER_RULE_SIZE_MAX = 1000,
    BUILDER_RULE_WIDTH_MAX = 10000,
    BUILDER_RULE_PERCENT_MAX = 100
};

struct DocBuilderList {
    int32_t kind;  // tag number: DIR, DL, MENU, OL or UL
    int32_t items;
};

struct DocBuilder {
    LoadContext *window;
    FormattedDoc *doc;
    uint8_t runOpen;   // the current element is a text run further characters extend
    uint8_t lineStart; // only white space since the last break: blanks are dropped
    int32_t current;
    int32_t previous;
    int32_t currentSelect; // -1 none
    uint8_t inLink;
    uint8_t highlight;
    char pendingName[BUILDER_NAME_MAX + 1]; // empty: none
    uint32_t linkOffset;
    uint32_t linkLength;
    uint8_t style;     // 0-13
    uint8_t fontFlags; // FONT_*
    DocBuilderList lists[BUILDER_LIST_MAX];
    int32_t listDepth;
    int32_t listUnrecorded; // lists opened beyond the recorded ones

    // OPTION collection (forms)
    Buf *optionText;  // heap, grown as needed, or none
    Buf *optionValue;
    uint8_t optionHasValue;
    int32_t optionLength;
    uint8_t inSelect;
    uint8_t collectMode;
    uint8_t singleListBox;
    uint8_t multipleChoice;
    uint8_t optionSelected;

    uint8_t ddIndent;
    uint8_t rawMode;       // TEXTAREA content goes to textArea
    uint8_t suppressBreak; // a list marker was just added
    uint8_t addToHistory;
    uint8_t titleRecorded;
    int32_t optionCount;
    int32_t widestOption;
    Buf *textArea;
    int32_t currentForm;
    int32_t formWindows; // control windows made for the document
    char *scrollAnchor; // heap, or none
    uint32_t placeholderOffset;
    uint32_t placeholderLength;
    FontStack fonts;
    uint8_t blockAlign; // BUILDER_BLOCK_*
    uint8_t lastChar;
};

// Window-side services. Any slot may be none: nothing is done, nothing is
// found, no text. Without newDoc no document can be made and no builder
// either.
struct DocBuilderHost {
    FormattedDoc *(*newDoc)(LoadContext *window, Request *request, Buf *source); // Doc_New
    void (*showDoc)(FormattedDoc *doc, LoadContext *window);                     // Doc_Show
    void (*releaseDoc)(FormattedDoc *doc, LoadContext *window);                  // Doc_Release
    void (*dropDoc)(LoadContext *window, FormattedDoc *doc);                     // Doc_Drop
    FormattedDoc *(*currentDoc)(LoadContext *window);
    const char *(*getString)(int id);                                             // Res_GetString
    void (*report)(LoadContext *window, int id, const char *first, const char *second);
    int32_t (*reformatHandling)(void); // the Reformat_Handling setting
    void (*updateTitle)(LoadContext *window);                                    // Win_UpdateTitle
    void (*addGlobalHistory)(const char *url, const char *title, uint32_t time);  // GHist_Add
    uint32_t (*now)(void);                                                        // seconds
    int (*isVisited)(const FormattedDoc *doc, const DocElement *element); // Hist_IsRecentlyVisited
    int32_t (*findAnchor)(FormattedDoc *doc, const char *name);        // Nav_FindAnchor
    int32_t (*getLevel)(LoadContext *window);                         // Progress_GetLevel
    void (*setLevel)(LoadContext *window, int32_t level, int32_t frames); // Progress_SetLevel
    void (*setRange)(LoadContext *window, int32_t start, int32_t end, int32_t scale);
    void (*setPosition)(LoadContext *window, int32_t position);
    int (*scrollTo)(LoadContext *window, int32_t element);            // View_ScrollTo
    int32_t (*tableStyle)(void); // the TableStyle setting (0 flat, 1 3-D)
};

// The program fills it at start-up (DocBuilder_InstallWindowsHost, ui/dochost.h).
void DocBuilder_SetHost(const DocBuilderHost *host);
const DocBuilderHost *DocBuilder_Host(void);

// Reads a decimal number: leading blanks, an optional sign, digits; growth
// saturates, the result is clamped to min..max. No digits give 0 (clamped).
// *found (may be none) says whether a digit was seen.
int32_t DocBuilder_ParseNumber(const char *text, int32_t min, int32_t max, int *found);

// Life cycle.
DocBuilder *DocBuilder_New(LoadContext *window, Request *request, void *sink, Buf *source);
void DocBuilder_OnStart(DocBuilder *b);
// End of the document: end element, complete flag, final layout; frees b.
void DocBuilder_Finish(DocBuilder *b);
// Stopped or failed: end element, layout; the document stays incomplete.
void DocBuilder_Abort(DocBuilder *b);
void DocBuilder_Progress(DocBuilder *b);
int32_t DocBuilder_AppendText(FormattedDoc *doc, const char *text, int32_t length);

// Appends an element of the type stamped with the builder's state -> its
// index, or -1 when the array cannot grow.
int32_t DocBuilder_AddElement(DocBuilder *b, int type);
int32_t DocBuilder_CurrentContainer(DocBuilder *b, int32_t *kind);
int DocBuilder_NeedsCell(DocBuilder *b);

// Content.
void DocBuilder_PutChar(DocBuilder *b, int c);
void DocBuilder_PutString(DocBuilder *b, const char *text);
void DocBuilder_LineBreak(DocBuilder *b);
void DocBuilder_BreakClear(DocBuilder *b, const char *clear);
void DocBuilder_AddSpace(DocBuilder *b, int32_t lines);
void DocBuilder_SetStyle(DocBuilder *b, int32_t style);
void DocBuilder_BeginParagraph(DocBuilder *b, const char *align);
void DocBuilder_EndParagraph(DocBuilder *b);
void DocBuilder_BeginHeading(DocBuilder *b, const char *align);
void DocBuilder_EndHeading(DocBuilder *b);
void DocBuilder_BeginCenter(DocBuilder *b);
void DocBuilder_EndCenter(DocBuilder *b);
void DocBuilder_BeginRight(DocBuilder *b);
void DocBuilder_EndRight(DocBuilder *b);
void DocBuilder_BoldOn(DocBuilder *b);
void DocBuilder_BoldOff(DocBuilder *b);
void DocBuilder_ItalicOn(DocBuilder *b);
void DocBuilder_ItalicOff(DocBuilder *b);
void DocBuilder_FixedOn(DocBuilder *b);
void DocBuilder_FixedOff(DocBuilder *b);
void DocBuilder_UnderlineOn(DocBuilder *b);
void DocBuilder_UnderlineOff(DocBuilder *b);
void DocBuilder_StrikeOn(DocBuilder *b);
void DocBuilder_StrikeOff(DocBuilder *b);
void DocBuilder_BeginHighlight(DocBuilder *b);
void DocBuilder_EndHighlight(DocBuilder *b);

// Lists; kind is the tag number.
void DocBuilder_BeginList(DocBuilder *b, int32_t kind);
void DocBuilder_EndList(DocBuilder *b);
void DocBuilder_ListItem(DocBuilder *b);
void DocBuilder_BeginDefList(DocBuilder *b);
void DocBuilder_EndDefList(DocBuilder *b);
void DocBuilder_DefTerm(DocBuilder *b);
void DocBuilder_DefData(DocBuilder *b);

// Anchors, images, rules, title, ISINDEX.
void DocBuilder_BeginAnchor(DocBuilder *b, const char *href, const char *name);
void DocBuilder_EndAnchor(DocBuilder *b);
void DocBuilder_AddImage(DocBuilder *b, const char *src, const char *width, const char *height,
                         const char *align, int ismap, const char *usemap, const char *alt,
                         const char *border, const char *hspace, const char *vspace,
                         const char *dock);
void DocBuilder_AddRule(DocBuilder *b, const char *size, const char *align, const char *width,
                        int noshade);
void DocBuilder_EndTitle(DocBuilder *b, const char *title);
void DocBuilder_IsIndex(DocBuilder *b, const char *action, const char *prompt);

// BODY, BASEFONT and FONT.
void DocBuilder_Body(DocBuilder *b, const char *alink, const char *background,
                     const char *bgcolor, const char *link, const char *text, const char *vlink);
void DocBuilder_BaseFont(DocBuilder *b, const char *size);
void DocBuilder_PushFont(DocBuilder *b, const char *color, const char *face, const char *size);
void DocBuilder_PopFont(DocBuilder *b);

// Tables, built by the table code.
void DocBuilder_BeginTable(DocBuilder *b, const char *align, const char *bgcolor,
                           const char *border, const char *borderStyle, const char *cellPadding,
                           const char *cellSpacing, const char *nowrap, const char *width);
void DocBuilder_EndTable(DocBuilder *b);
void DocBuilder_BeginRow(DocBuilder *b, const char *align, const char *nowrap,
                         const char *valign);
void DocBuilder_EndRow(DocBuilder *b);
void DocBuilder_DataCell(DocBuilder *b, const char *align, const char *bgcolor,
                         const char *colspan, const char *nowrap, const char *rowspan,
                         const char *valign, const char *width);
void DocBuilder_HeaderCell(DocBuilder *b, const char *align, const char *bgcolor,
                           const char *colspan, const char *nowrap, const char *rowspan,
                           const char *valign, const char *width);
void DocBuilder_BeginCaption(DocBuilder *b, const char *align);
void DocBuilder_EndCaption(DocBuilder *b);
// A cell element of the table, pushed as the current container (a row is
// begun first when none is open) -> its index, or -1.
int32_t DocBuilder_BeginCell(DocBuilder *b, int32_t table);
// Closes the cell on top of the container stack.
void DocBuilder_EndCell(DocBuilder *b, int32_t cell);
// VALIGN and ALIGN of cells and rows: the code of the value, else the
// inherited code when it is below 255, else the default.
int DocBuilder_VAlignCode(const char *valign, int inherited, int fallback);
int DocBuilder_HAlignCode(const char *align, int inherited, int fallback);
// 1 for a text run of exactly one blank, a line break or a vertical space.
int DocBuilder_IsBlankElement(const FormattedDoc *doc, int32_t element);
// Unlinks the blank elements after (and or before) the element from the
// chain; they stay in the array.
void DocBuilder_TrimBlanks(FormattedDoc *doc, int32_t element, int before, int after);

#endif

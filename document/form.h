// Form fields: the record each field element owns, the services through
// which the pure code reaches its control window, and the operations the
// builder, layout, painter and document window use.
#ifndef CORVEX_DOCUMENT_FORM_H
#define CORVEX_DOCUMENT_FORM_H

#include <stdint.h>

struct DocBuilder;
struct FormattedDoc;
struct LoadContext;

enum {
    FORM_CONTROL_ID_FIRST = 0x2000, // identifier of a document's first control window
    // Control windows one document may make; further fields are laid out
    // as placeholders of the same size, so that a huge page cannot use up
    // the system's window handles.
    FORM_CONTROL_WINDOWS_MAX = 4000,
    FORM_WINDOW_COORD_MIN = -32768, // the system's range of window positions
    FORM_WINDOW_COORD_MAX = 32767,
    FORM_NO_FORM = -1 // form begin of a field before the first FORM
};

// One OPTION of a SELECT.
struct FormOption {
    char *value;     // heap: VALUE, or the option's text
    int32_t length;
    uint8_t selected; // initially selected
};

// One per field element, owned by the element.
struct FormControl {
    int32_t formBegin;     // form-begin element, FORM_NO_FORM before the first FORM
    FormOption *options;   // SELECT only
    int32_t optionCount;
    int32_t optionCapacity;
    uint8_t initialCheck;  // check boxes and radio buttons
    void *window;          // HWND; none for hidden fields, image inputs and placeholders
    uint8_t multiLine;     // text fields of two or more rows, text areas
    int32_t width;         // outer size of the control window, or of the placeholder
    int32_t height;
};

// A click point in document coordinates.
struct FormPoint {
    int32_t x, y;
};

// What a control window is made from.
struct FormCreate {
    int32_t type;       // DOC_EL_*
    int32_t id;         // control identifier
    int32_t columns;    // text fields and text areas
    int32_t rows;       // text fields, text areas, list boxes (visible rows)
    int32_t maxLength;  // text fields: 0 for no limit
    const char *label;  // buttons
    const char *text;   // initial text (none: empty)
    int32_t textLength;
    uint8_t checked;
    uint8_t noHScroll;  // text areas
    uint8_t noVScroll;
    uint8_t wrap;
};

// The window side of the fields. Without create no control window is made
// and every field is a placeholder; the other slots are used only for
// fields that have a window.
struct FormHost {
    // A hidden child of the window's document window, its user data the
    // element index -> the window with its outer size, or none.
    void *(*create)(LoadContext *window, int32_t element, const FormCreate *args,
                    int32_t *width, int32_t *height);
    void (*destroy)(void *control);
    // The control's text (heap, NUL-terminated), or none when memory fails.
    char *(*getText)(void *control, int32_t *length);
    void (*setText)(void *control, const char *text, int32_t length);
    int (*getCheck)(void *control);
    void (*setCheck)(void *control, int checked);
    void (*addItem)(void *control, int32_t type, const char *text);
    // Selects (or for a multiple list deselects) one item.
    void (*selectItem)(void *control, int32_t type, int32_t item, int selected);
    // The selected items (up to max into items, which may be none) -> how
    // many there are; a single-choice control has 0 or 1.
    int32_t (*getSelection)(void *control, int32_t type, int32_t *items, int32_t max);
    // Width in characters and visible rows of a SELECT once its options are
    // known -> the new outer size.
    void (*sizeSelect)(void *control, int32_t type, int32_t widthChars, int32_t visible,
                       int32_t *width, int32_t *height);
};

// The program fills it at start-up (Form_InstallWindowsHost, ui/dochost.h).
void Form_SetHost(const FormHost *host);
const FormHost *Form_Host(void);

// Builder side (also declared in document/builder.h).
void Form_FinishOption(DocBuilder *b);
// One character of OPTION text while collecting.
void Form_CollectChar(DocBuilder *b, int c);

// Outer size of the field's control window or placeholder; 0 by 0 without.
void Form_ControlSize(const FormControl *control, int32_t *width, int32_t *height);
// Frees the option list and the record; the window is destroyed when
// destroyWindow is set.
void Form_FreeControl(FormControl *control, int destroyWindow);

// 1 when both are the same element, or radios of the same form whose names
// have the same length and characters.
int Form_IsSameRadioGroup(const FormattedDoc *doc, int32_t element, int32_t other);
// Checks the clicked radio and unchecks the rest of its group.
void Form_RadioGroupClick(FormattedDoc *doc, int32_t clicked);
// Next (or previous) field with a control window in the element's form,
// wrapping -> its index, or -1 when there is none.
int32_t Form_TabTarget(const FormattedDoc *doc, int32_t element, int backward);
// The field element whose control is the window, or -1.
int32_t Form_FindControl(const FormattedDoc *doc, const void *controlWindow);

// The load a submission asks for.
struct FormSubmission {
    char *url;        // heap
    int post;         // 1 for POST
    char *postData;   // heap, or none
    int32_t postLength;
};
// Form data of the submitting element's form (the click point, or none, for
// an image input) -> 0, or -1 when the element is no field or memory fails.
int Form_BuildSubmission(const FormattedDoc *doc, int32_t element, const FormPoint *point,
                         FormSubmission *out);
// The query URL of an ISINDEX field -> heap text, or none.
char *Form_BuildIsIndex(const FormattedDoc *doc, int32_t element);
void Form_FreeSubmission(FormSubmission *submission);
// Restores the fields of the element's form to their initial values.
void Form_ResetFields(FormattedDoc *doc, int32_t element);

// The builder's form elements.
void Form_Begin(DocBuilder *b, const char *action, const char *method);
void Form_End(DocBuilder *b);
void Form_AddInput(DocBuilder *b, int checked, int disabled, const char *max, const char *min,
                   const char *name, const char *size, const char *type, const char *value,
                   const char *maxLength, const char *align, const char *src);
void Form_BeginSelect(DocBuilder *b, const char *name, int multiple, const char *size);
void Form_AddOption(DocBuilder *b, int selected, const char *value);
void Form_EndSelect(DocBuilder *b);
void Form_BeginTextArea(DocBuilder *b, const char *cols, const char *name, const char *rows,
                        const char *nohscroll, const char *novscroll, const char *wrap);
void Form_EndTextArea(DocBuilder *b);

#endif

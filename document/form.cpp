// Form fields while the page is built: FORM, INPUT, SELECT with its
// OPTIONs, TEXTAREA; the field records and radio groups. Control windows
// are made through the host; without one (or past the per-document cap)
// a field is a placeholder that keeps its initial value.
#include "document/form.h"

#include <string.h>

#include "core/buf.h"
#include "core/mem.h"
#include "core/str.h"
#include "document/builder.h"
#include "document/doc.h"
#include "document/element.h"
#include "document/textpool.h"
#include "media/image.h"
#include "resources/strings.h"

// Turns form tags into document elements, each field with a FormControl record and, where the host
// makes one, a control window. The builder's tag calls land in the Begin, Add and End functions,
// and the windowed and windowless fields alike pass through Form_AddField, which sets name, owning
// form and size before the caller fills in text and initial state. SELECT and TEXTAREA are open
// states kept in the DocBuilder, so their Begin must come before the collected text and their End
// after it. Strings go into the document's text pool, and elements keep offsets. Later walks
// follow the elements' next links to find radio groups, tab targets and window owners. The one
// shared state is this host table, whose callbacks are tested before use.
static FormHost g_FormHost;

// Copies the callback table, so the caller's structure need not outlive the call. Null clears
// every callback, after which new fields become placeholders and existing windows get no further
// calls from here.
void Form_SetHost(const FormHost *host)
{
    if (host) g_FormHost = *host;
    else memset(&g_FormHost, 0, sizeof g_FormHost);
}

const FormHost *Form_Host(void)
{
    return &g_FormHost;
}

// Metrics of a placeholder: the system font's usual cell.
enum {
    FORM_PLACEHOLDER_CHAR_WIDTH = 7,
    FORM_PLACEHOLDER_CHAR_HEIGHT = 16,
    FORM_PLACEHOLDER_CHECK = 13,
    FORM_SIZE_MAX = 32000 // pixels; attribute values are clamped to keep sizes sane
};

// Takes 64 bits so that a product of character counts and cell sizes is clamped before it is
// narrowed, not after.
static int32_t Form_ClampSize(int64_t pixels)
{
    if (pixels < 0) return 0;
    if (pixels > FORM_SIZE_MAX) return FORM_SIZE_MAX;
    return (int32_t)pixels;
}

// Estimates a size from the character cell, and also supplies the starting width and height handed
// to the host. A default text field of 20 columns and 1 row gives (20 + 2) * 7 = 154 by 16 + 10 =
// 26; a button labelled "Submit" gives 6 * 7 + 10 = 52 by 23.
static void Form_PlaceholderSize(const FormCreate *args, int32_t *width, int32_t *height)
{
    const int64_t cw = FORM_PLACEHOLDER_CHAR_WIDTH, ch = FORM_PLACEHOLDER_CHAR_HEIGHT;
    int64_t w = 0, h = 0;
    switch (args->type) {
    case DOC_EL_TEXT_FIELD:
    case DOC_EL_PASSWORD:
        w = (args->columns + 2) * cw;
        h = args->rows * ch + 10;
        break;
    case DOC_EL_CHECKBOX:
    case DOC_EL_RADIO:
        w = h = FORM_PLACEHOLDER_CHECK;
        break;
    case DOC_EL_SUBMIT:
    case DOC_EL_RESET:
        w = (int64_t)strlen(args->label ? args->label : "") * cw + 10;
        h = ch + 7;
        break;
    // The width of a dropdown or list box stays 0 here, because it depends on options that have
    // not been read yet; Form_EndSelect sets it.
    case DOC_EL_DROPDOWN: h = ch + 8; break;
    case DOC_EL_LISTBOX:
    case DOC_EL_MULTI_LISTBOX: h = args->rows * ch; break;
    case DOC_EL_TEXTAREA:
        w = args->columns * cw;
        h = args->rows * ch + 26;
        break;
    default: break;
    }
    *width = Form_ClampSize(w);
    *height = Form_ClampSize(h);
}

void Form_ControlSize(const FormControl *control, int32_t *width, int32_t *height)
{
    if (width) *width = control ? control->width : 0;
    if (height) *height = control ? control->height : 0;
}

// Frees the record with the option values it owns. Pass 0 for destroyWindow to leave the window
// alone, for instance when it is already gone. An element that pointed at the record is not
// touched, so its control pointer must not be used afterwards.
void Form_FreeControl(FormControl *control, int destroyWindow)
{
    if (!control) return;
    if (control->window && destroyWindow && g_FormHost.destroy) g_FormHost.destroy(control->window);
    for (int32_t i = 0; i < control->optionCount; i++) Mem_Free(control->options[i].value);
    Mem_Free(control->options);
    Mem_Free(control);
}

// ---- Helpers ---------------------------------------------------------------

static DocElement *Form_Element(const FormattedDoc *doc, int32_t index)
{
    return doc ? DocElements_At(&doc->elements, index) : nullptr;
}

// The offset must be a real one: DOC_NO_OFFSET would point far outside the pool.
// Form_IsSameRadioGroup therefore settles empty names before it calls this.
static const char *Form_Pool(const FormattedDoc *doc, uint32_t offset)
{
    return doc->text.data + offset;
}

// Appends text to the pool -> its offset and length in *offset/*length, or
// DOC_NO_OFFSET and 0 for none or a failure.
static void Form_PoolText(FormattedDoc *doc, const char *text, int32_t n, uint32_t *offset,
                          uint32_t *length)
{
    *offset = DOC_NO_OFFSET;
    *length = 0;
    if (!text) return;
    // A negative length means the text is NUL-terminated. An empty string takes the same way out
    // as null, so both end up as DOC_NO_OFFSET.
    if (n < 0) n = (int32_t)strlen(text);
    if (n == 0) return;
    // The offset is the pool's length before the append, and has to be read first. The length
    // reported to the caller is what the pool says it added, which need not equal n.
    uint32_t at = (uint32_t)TextPool_Length(&doc->text);
    int32_t added = doc->text.ops->append(&doc->text, text, n);
    if (added <= 0) return;
    *offset = at;
    *length = (uint32_t)added;
}

// Appends a fresh copy and points the element at it; a second call for the same element does not
// overwrite the first copy in the pool. Null, empty or failed text leaves the element explicitly
// without text, not with its former one.
static void Form_SetElementText(FormattedDoc *doc, int32_t index, const char *text, int32_t n)
{
    uint32_t offset, length;
    Form_PoolText(doc, text, n, &offset, &length);
    DocElement *e = Form_Element(doc, index);
    if (!e) return;
    if (offset == DOC_NO_OFFSET) {
        e->textOffset = DOC_NO_OFFSET;
        e->textLength = 0;
    } else {
        DocElement_SetText(e, offset, length);
    }
}

// Hidden fields and image inputs count as fields although they never get a control window. Code
// that needs a window, such as Form_TabTarget, has to test for it separately.
static int Form_IsField(int type)
{
    return DocElement_IsFormControl(type) || type == DOC_EL_HIDDEN || type == DOC_EL_IMAGE_INPUT;
}

// A field element with its record, the record in *control.
static DocElement *Form_Field(const FormattedDoc *doc, int32_t index, FormControl **control)
{
    DocElement *e = Form_Element(doc, index);
    if (!e || !Form_IsField(e->type) || !e->control) return nullptr;
    if (control) *control = e->control;
    return e;
}

// Adds the field element with its record and (unless past the cap or
// without a host) its control window -> the element index, or -1.
static int32_t Form_AddField(DocBuilder *b, int type, const char *name, FormCreate *args)
{
    int32_t index = DocBuilder_AddElement(b, type);
    if (index < 0) return -1;
    FormattedDoc *doc = b->doc;
    uint32_t offset, length;
    Form_PoolText(doc, name, -1, &offset, &length);
    // The element is looked up by index after it was added, since adding elements can move the
    // array. Callers do the same and keep the index, not a pointer.
    DocElement *e = &doc->elements.data[index];
    if (offset == DOC_NO_OFFSET) {
        e->nameOffset = DOC_NO_OFFSET;
        e->nameLength = 0;
    } else {
        DocElement_SetName(e, offset, length);
    }
    e->textOffset = DOC_NO_OFFSET;
    e->textLength = 0;
    FormControl *control = (FormControl *)Mem_Calloc(1, sizeof(FormControl));
    e->control = control;
    // Without memory for the record the element still stays in the document and its index is
    // returned. Callers must test control for null before they use it, and Form_Field treats such
    // an element as no field.
    if (!control) return index;
    // A field belongs to the form that is current when it is added. The index of the form-begin
    // element serves as the form's identity in all later comparisons; FORM_NO_FORM groups the
    // fields that have none.
    control->formBegin = b->currentForm >= 0 ? b->currentForm : FORM_NO_FORM;
    if (!args) return index; // hidden fields and image inputs have no window
    Form_PlaceholderSize(args, &control->width, &control->height);
    // Only windows really made are counted, so a refused creation uses up neither a place under
    // the cap nor an id. The first window gets FORM_CONTROL_ID_FIRST, the second that value plus
    // 1.
    if (g_FormHost.create && b->formWindows < FORM_CONTROL_WINDOWS_MAX) {
        args->id = FORM_CONTROL_ID_FIRST + b->formWindows;
        // The host receives copies of the placeholder size and may change them. They are taken
        // over only when a window exists, so a failed creation cannot disturb the placeholder's
        // size.
        int32_t w = control->width, h = control->height;
        control->window = g_FormHost.create(b->window, index, args, &w, &h);
        if (control->window) {
            b->formWindows++;
            // Repositioning after every reformat visits only these.
            IntArray_Push(&b->doc->controlElements, index);
            control->width = w;
            control->height = h;
        }
    }
    return index;
}

// ---- FORM ------------------------------------------------------------------

void Form_Begin(DocBuilder *b, const char *action, const char *method)
{
    int32_t index = DocBuilder_AddElement(b, DOC_EL_FORM_BEGIN);
    if (index < 0) return;
    uint32_t offset = (uint32_t)TextPool_Length(&b->doc->text);
    int32_t n = DocBuilder_AppendText(b->doc, action ? action : "", 0);
    DocElement *e = &b->doc->elements.data[index];
    DocElement_SetLink(e, offset, (uint32_t)(n > 0 ? n : 0));
    e->formMethod = (uint8_t)(method && Str_CaseCmp(method, "post") == 0 ? 2 : 1);
    b->currentForm = index;
    b->currentSelect = -1;
    b->inSelect = 0;
    b->collectMode = 0;
}

void Form_End(DocBuilder *b)
{
    DocBuilder_AddElement(b, DOC_EL_FORM_END);
}

// ---- Radio groups ----------------------------------------------------------

int Form_IsSameRadioGroup(const FormattedDoc *doc, int32_t element, int32_t other)
{
    if (element == other) return 1;
    FormControl *a = nullptr, *c = nullptr;
    const DocElement *e = Form_Field(doc, element, &a);
    const DocElement *o = Form_Field(doc, other, &c);
    if (!e || !o || e->type != DOC_EL_RADIO || o->type != DOC_EL_RADIO) return 0;
    if (a->formBegin != c->formBegin) return 0;
    if (e->nameLength != o->nameLength) return 0;
    if (e->nameLength == 0) return 1;
    return memcmp(Form_Pool(doc, e->nameOffset), Form_Pool(doc, o->nameOffset), e->nameLength) == 0;
}

static void Form_SetCheck(FormControl *control, int checked)
{
    if (control->window && g_FormHost.setCheck) g_FormHost.setCheck(control->window, checked);
}

// The first element of the walk over a field's form: its form-begin
// element, or the document's first element for fields before any FORM.
static int32_t Form_WalkStart(const FormattedDoc *doc, const FormControl *control)
{
    if (control->formBegin >= 0) return control->formBegin;
    return doc->elements.count > 0 ? 0 : -1;
}

// Whether the walk over a form ends before this element.
static int Form_WalkEnds(const FormControl *control, const DocElement *e, int32_t index)
{
    // A nested form-begin does not end the walk of a field that has a form; fields of the inner
    // form are kept out by comparing formBegin instead.
    if (e->type == DOC_EL_FORM_END) return 1;
    // Fields before the first FORM form a group of their own.
    return control->formBegin < 0 && e->type == DOC_EL_FORM_BEGIN && index > 0;
}

// A new radio: CHECKED unchecks the earlier ones of its group; without it,
// the first of a group starts checked.
static void Form_GroupNewRadio(DocBuilder *b, int32_t index, int checked)
{
    FormattedDoc *doc = b->doc;
    FormControl *control = doc->elements.data[index].control;
    if (!control) return;
    int earlier = 0;
    // The guard allows at most as many steps as there are elements, so a next chain that loops
    // back on itself still ends. The other walks use the same limit.
    int32_t guard = doc->elements.count;
    for (int32_t i = Form_WalkStart(doc, control); i >= 0 && i != index && guard-- > 0;
         i = doc->elements.data[i].next) {
        DocElement *e = &doc->elements.data[i];
        if (e->type != DOC_EL_RADIO || !e->control || !Form_IsSameRadioGroup(doc, index, i))
            continue;
        earlier = 1;
        if (checked) {
            e->control->initialCheck = 0;
            Form_SetCheck(e->control, 0);
        }
    }
    control->initialCheck = (uint8_t)(checked || !earlier);
    Form_SetCheck(control, control->initialCheck);
}

// Checks the clicked radio's window and unchecks the rest of its group. The initialCheck values
// stay as the page gave them, so the initial state can still be told from the current one. The
// walk covers the whole document and leaves the form test to Form_IsSameRadioGroup.
void Form_RadioGroupClick(FormattedDoc *doc, int32_t clicked)
{
    const DocElement *c = Form_Field(doc, clicked, nullptr);
    if (!c || c->type != DOC_EL_RADIO) return;
    int32_t guard = doc->elements.count;
    for (int32_t i = 0; i >= 0 && i < doc->elements.count && guard-- > 0;
         i = doc->elements.data[i].next) {
        DocElement *e = &doc->elements.data[i];
        if (e->type != DOC_EL_RADIO || !e->control || !Form_IsSameRadioGroup(doc, clicked, i))
            continue;
        Form_SetCheck(e->control, i == clicked);
    }
}

// ---- INPUT -----------------------------------------------------------------

static int Form_InputType(const char *type)
{
    if (!type) return DOC_EL_TEXT_FIELD;
    static const struct {
        const char *name;
        int type;
    } kTypes[] = {
        {"password", DOC_EL_PASSWORD}, {"checkbox", DOC_EL_CHECKBOX}, {"radio", DOC_EL_RADIO},
        {"submit", DOC_EL_SUBMIT},     {"reset", DOC_EL_RESET},       {"hidden", DOC_EL_HIDDEN},
        {"image", DOC_EL_IMAGE_INPUT},
    };
    for (const auto &t : kTypes)
        if (Str_CaseCmp(type, t.name) == 0) return t.type;
    return DOC_EL_TEXT_FIELD;
}

// An empty string from the host counts as missing, so that a button is not left with a blank
// label.
static const char *Form_String(int id, const char *fallback)
{
    const DocBuilderHost *host = DocBuilder_Host();
    const char *s = host->getString ? host->getString(id) : nullptr;
    return s && *s ? s : fallback;
}

// Builds a field that is laid out as a linked image: it shows the builder's placeholder text,
// carries the link and ISMAP flags, and has "Submit form" as its link text. It passes no
// FormCreate, so it has a record but no window. An align other than "top" or "middle", or none,
// means bottom.
static void Form_AddImageInput(DocBuilder *b, const char *name, const char *align,
                               const char *src)
{
    int32_t index = Form_AddField(b, DOC_EL_IMAGE_INPUT, name, nullptr);
    if (index < 0) return;
    FormattedDoc *doc = b->doc;
    uint32_t linkOffset, linkLength;
    Form_PoolText(doc, "Submit form", -1, &linkOffset, &linkLength);
    DocElement *e = &doc->elements.data[index];
    if (align && Str_CaseCmp(align, "top") == 0) e->align = DOC_ALIGN_TOP;
    else if (align && Str_CaseCmp(align, "middle") == 0) e->align = DOC_ALIGN_MIDDLE;
    else e->align = DOC_ALIGN_BOTTOM;
    e->border = 0;
    e->detail1.space.vertical = 2;
    DocElement_SetText(e, b->placeholderOffset, b->placeholderLength);
    e->flags |= DOC_FLAG_LINK | DOC_FLAG_ISMAP;
    if (linkOffset != DOC_NO_OFFSET) DocElement_SetLink(e, linkOffset, linkLength);
    else DocElement_SetLink(e, 0, 0);
    if (src) e->detail2.image = Image_FindOrCreate(src, 0, 0, doc, index);
}

// Keeps two strings apart: args.text or args.label goes to the window, while text is stored with
// the element. The element is added first, then its text and initial state are written by index.
void Form_AddInput(DocBuilder *b, int checked, int disabled, const char *max, const char *min,
                   const char *name, const char *size, const char *type, const char *value,
                   const char *maxLength, const char *align, const char *src)
{
    (void)disabled;
    (void)max;
    (void)min;
    int kind = Form_InputType(type);
    if (kind == DOC_EL_IMAGE_INPUT) {
        Form_AddImageInput(b, name, align, src);
        return;
    }
    if (kind == DOC_EL_HIDDEN) {
        int32_t index = Form_AddField(b, kind, name, nullptr);
        if (index >= 0) Form_SetElementText(b->doc, index, value, -1);
        return;
    }
    FormCreate args = {};
    args.type = kind;
    args.columns = 20;
    args.rows = 1;
    args.text = value;
    args.textLength = value ? (int32_t)strlen(value) : 0;
    const char *text = value; // the element's text
    switch (kind) {
    case DOC_EL_TEXT_FIELD:
    case DOC_EL_PASSWORD: {
        int32_t columns = DocBuilder_ParseNumber(size, 0, FORM_SIZE_MAX, nullptr);
        // Only a positive column count replaces the default of 20, and only then is a row count
        // looked for. For a text field, "30,4" gives 30 columns and 4 rows, which marks the record
        // as multi-line below; a password field ignores the part after the comma.
        if (columns > 0) {
            args.columns = columns;
            const char *comma = kind == DOC_EL_TEXT_FIELD ? strchr(size, ',') : nullptr;
            if (comma) {
                int32_t rows = DocBuilder_ParseNumber(comma + 1, 0, FORM_SIZE_MAX, nullptr);
                if (rows > 0) args.rows = rows;
            }
        }
        args.maxLength = DocBuilder_ParseNumber(maxLength, 0, 0x7fffffff, nullptr);
        break;
    }
    case DOC_EL_CHECKBOX:
        args.checked = (uint8_t)(checked != 0);
        // A checkbox without a value is given "on", the value HTML forms conventionally submit for
        // it.
        if (!text) text = "on";
        break;
    case DOC_EL_RADIO: break;
    case DOC_EL_SUBMIT:
        if (!text) text = Form_String(MSG_SUBMIT, "Submit");
        args.label = text;
        break;
    case DOC_EL_RESET:
        args.label = value ? value : Form_String(MSG_RESET, "Reset");
        // The value of a reset button serves as its label only. The element itself keeps no text,
        // unlike a submit button, whose label is also its text.
        text = nullptr;
        break;
    default: break;
    }
    if (kind == DOC_EL_CHECKBOX || kind == DOC_EL_RADIO || kind == DOC_EL_SUBMIT ||
        kind == DOC_EL_RESET) {
        args.text = nullptr;
        args.textLength = 0;
    }
    int32_t index = Form_AddField(b, kind, name, &args);
    if (index < 0) return;
    Form_SetElementText(b->doc, index, text, -1);
    FormControl *control = b->doc->elements.data[index].control;
    if (!control) return;
    if (kind == DOC_EL_TEXT_FIELD && args.rows >= 2) control->multiLine = 1;
    if (kind == DOC_EL_CHECKBOX) control->initialCheck = args.checked;
    // Grouping needs the record's form and the element's name, both set by Form_AddField, so it
    // has to come after the field is added.
    if (kind == DOC_EL_RADIO) Form_GroupNewRadio(b, index, checked);
}

// ---- SELECT and OPTION -----------------------------------------------------

static void Form_ClearSelect(DocBuilder *b)
{
    b->currentSelect = -1;
    b->inSelect = 0;
    b->collectMode = 0;
    b->optionCount = 0;
    b->widestOption = 0;
    b->optionHasValue = 0;
    b->optionSelected = 0;
    b->optionLength = 0;
    if (b->optionText) Buf_Clear(b->optionText);
    if (b->optionValue) Buf_Clear(b->optionValue);
}

// Chooses the control from MULTIPLE and SIZE. Without MULTIPLE, a size of 2 or more is a list box
// and anything less a dropdown. With it, a size of 1 or none becomes 4 rows, while 6 stays 6.
// State of an earlier SELECT is cleared before the field is added, and inSelect is set only if
// that succeeds.
void Form_BeginSelect(DocBuilder *b, const char *name, int multiple, const char *size)
{
    int found = 0;
    int32_t rows = DocBuilder_ParseNumber(size, 0, FORM_SIZE_MAX, &found);
    if (!found || rows < 1) rows = 1;
    FormCreate args = {};
    if (multiple) {
        args.type = DOC_EL_MULTI_LISTBOX;
        args.rows = rows == 1 ? 4 : rows;
    } else if (rows >= 2) {
        args.type = DOC_EL_LISTBOX;
        args.rows = rows;
    } else {
        args.type = DOC_EL_DROPDOWN;
        args.rows = 1;
    }
    Form_ClearSelect(b);
    int32_t index = Form_AddField(b, args.type, name, &args);
    if (index < 0) return;
    b->currentSelect = index;
    b->inSelect = 1;
    b->multipleChoice = (uint8_t)(args.type == DOC_EL_MULTI_LISTBOX);
    b->singleListBox = (uint8_t)(args.type == DOC_EL_LISTBOX);
}

// Gathers the visible text of the open option one byte at a time. Line breaks are dropped, and
// spaces are dropped while the buffer is empty, which trims the front; Form_FinishOption trims the
// end.
void Form_CollectChar(DocBuilder *b, int c)
{
    c &= 0xff;
    if (c == '\r' || c == '\n') return;
    if (!b->optionText) b->optionText = Buf_New();
    if (!b->optionText) return;
    if (c == ' ' && Buf_Length(b->optionText) == 0) return;
    if (Buf_AppendChar(b->optionText, c) == 0) b->optionLength = (int32_t)Buf_Length(b->optionText);
}

// Appends an entry to the control's option list -> 0, or -1.
static int Form_AppendOption(FormControl *control, const char *value, int32_t length,
                             int selected)
{
    if (control->optionCount >= control->optionCapacity) {
        // The limit keeps both the doubled capacity and its size in bytes within 31 bits. Capacity
        // grows 8, 16, 32 and so on.
        if (control->optionCapacity > 0x3fffffff / (int32_t)sizeof(FormOption)) return -1;
        int32_t capacity = control->optionCapacity ? control->optionCapacity * 2 : 8;
        FormOption *grown =
            (FormOption *)Mem_Realloc(control->options, (size_t)capacity * sizeof(FormOption));
        if (!grown) return -1;
        control->options = grown;
        control->optionCapacity = capacity;
    }
    // The record owns this copy, and Form_FreeControl releases it. The count goes up only once the
    // copy exists, so a failure leaves the list as it was, at most with more room.
    char *copy = (char *)Mem_Alloc((size_t)length + 1);
    if (!copy) return -1;
    memcpy(copy, value, (size_t)length);
    copy[length] = 0;
    FormOption *o = &control->options[control->optionCount++];
    o->value = copy;
    o->length = length;
    o->selected = (uint8_t)(selected != 0);
    return 0;
}

void Form_AddOption(DocBuilder *b, int selected, const char *value)
{
    // An option has no required end tag, so the start of the next one closes it. This must run
    // before the buffers are cleared, or the previous option's text would be lost.
    Form_FinishOption(b);
    if (!b->inSelect) return;
    b->collectMode = 1;
    b->optionLength = 0;
    if (b->optionText) Buf_Clear(b->optionText);
    b->optionSelected = (uint8_t)(selected != 0);
    b->optionHasValue = 0;
    if (value) {
        if (!b->optionValue) b->optionValue = Buf_New();
        if (b->optionValue) {
            Buf_Clear(b->optionValue);
            if (Buf_Append(b->optionValue, value, (uint32_t)strlen(value)) == 0)
                b->optionHasValue = 1;
        }
    }
}

// Turns the collected text into an entry of the record and an item of the window. Clearing
// collectMode first makes a repeated call do nothing, so an option closed by its successor or by
// the end of the SELECT is added once.
void Form_FinishOption(DocBuilder *b)
{
    if (!b->collectMode) return;
    b->collectMode = 0;
    FormattedDoc *doc = b->doc;
    DocElement *e = Form_Element(doc, b->currentSelect);
    FormControl *control = e ? e->control : nullptr;
    // The option's text, without trailing white space, NUL-terminated.
    if (!b->optionText) b->optionText = Buf_New();
    if (!b->optionText) return;
    uint32_t n = Buf_Length(b->optionText);
    const char *t = Buf_Data(b->optionText);
    while (n > 0 && (t[n - 1] == ' ' || t[n - 1] == '\t' || t[n - 1] == '\f' || t[n - 1] == '\v'))
        n--;
    b->optionText->length = n;
    // The NUL is written behind the text and then taken out of the length again: "Red  " is cut
    // from 5 to 3, grows to 4 with the NUL and goes back to 3. Text can then be passed as a C
    // string while the length still excludes the terminator. The data pointer is read again
    // because appending may move the buffer.
    if (Buf_AppendChar(b->optionText, 0) < 0) return;
    b->optionText->length = n;
    const char *text = Buf_Data(b->optionText);
    if ((int32_t)n > b->widestOption) b->widestOption = (int32_t)n;
    b->optionCount++;
    if (!control) return;
    // The entry holds the VALUE attribute if one was stored, otherwise the visible text. The
    // window item and the element's text use the visible text in both cases.
    const char *value = text;
    int32_t valueLength = (int32_t)n;
    if (b->optionHasValue && b->optionValue) {
        value = Buf_Data(b->optionValue);
        valueLength = (int32_t)Buf_Length(b->optionValue);
        if (!value) value = "";
    }
    if (Form_AppendOption(control, value, valueLength, b->optionSelected) < 0) {
        // Takes back the count made above, so that optionCount covers stored options only. No item
        // is added to the window either, which keeps window items and record entries at the same
        // index.
        b->optionCount--;
        return;
    }
    int32_t item = control->optionCount - 1;
    int type = e->type;
    if (control->window && g_FormHost.addItem) g_FormHost.addItem(control->window, type, text);
    if (b->optionSelected) {
        if (control->window && g_FormHost.selectItem)
            g_FormHost.selectItem(control->window, type, item, 1);
        // For single-choice controls the element's text follows the selected option; if several
        // are marked, the last one read wins. A multiple list box has no single text to keep.
        if (type != DOC_EL_MULTI_LISTBOX) Form_SetElementText(doc, b->currentSelect, text, (int32_t)n);
    }
}

// Closes the last option, then settles the selection and the size, both of which need the complete
// list. The builder's state is cleared even when no SELECT was open or its record is missing.
void Form_EndSelect(DocBuilder *b)
{
    Form_FinishOption(b);
    FormattedDoc *doc = b->doc;
    DocElement *e = b->inSelect ? Form_Element(doc, b->currentSelect) : nullptr;
    FormControl *control = e ? e->control : nullptr;
    if (control && control->optionCount > 0) {
        // The width is the longest visible text or value, held between 10 and FORM_SIZE_MAX
        // characters. With 12 characters and no sizing by the host, the placeholder becomes (12 +
        // 5) * 7 = 119 pixels wide; with 3 it is raised to 10 and gives 105.
        int64_t width = b->widestOption;
        int any = 0;
        for (int32_t i = 0; i < control->optionCount; i++) {
            if (control->options[i].length > width) width = control->options[i].length;
            any |= control->options[i].selected;
        }
        if (width < 10) width = 10;
        if (width > FORM_SIZE_MAX) width = FORM_SIZE_MAX;
        // If no option was marked, the first one is selected, in the record as well as in the
        // window.
        if (!any) {
            control->options[0].selected = 1;
            if (control->window && g_FormHost.selectItem)
                g_FormHost.selectItem(control->window, e->type, 0, 1);
        }
        // The host is asked to show at most 16 entries: 20 options give 16, and 5 give 5.
        int32_t visible = control->optionCount < 16 ? control->optionCount : 16;
        if (control->window && g_FormHost.sizeSelect) {
            g_FormHost.sizeSelect(control->window, e->type, (int32_t)width, visible,
                                  &control->width, &control->height);
        } else {
            control->width = Form_ClampSize((width + 5) * FORM_PLACEHOLDER_CHAR_WIDTH);
        }
    }
    Form_ClearSelect(b);
    b->runOpen = 0;
}

// ---- TEXTAREA --------------------------------------------------------------

void Form_BeginTextArea(DocBuilder *b, const char *cols, const char *name, const char *rows,
                        const char *nohscroll, const char *novscroll, const char *wrap)
{
    FormCreate args = {};
    args.type = DOC_EL_TEXTAREA;
    int found = 0;
    args.columns = DocBuilder_ParseNumber(cols, 0, FORM_SIZE_MAX, &found);
    if (!found || args.columns < 1) args.columns = 40;
    args.rows = DocBuilder_ParseNumber(rows, 0, FORM_SIZE_MAX, &found);
    if (!found || args.rows < 1) args.rows = 4;
    args.noHScroll = (uint8_t)(nohscroll != nullptr);
    args.noVScroll = (uint8_t)(novscroll != nullptr);
    args.wrap = (uint8_t)(wrap && (Str_CaseCmp(wrap, "virtual") == 0 ||
                                   Str_CaseCmp(wrap, "physical") == 0));
    int32_t index = Form_AddField(b, DOC_EL_TEXTAREA, name, &args);
    if (index < 0) return;
    FormControl *control = b->doc->elements.data[index].control;
    if (control) control->multiLine = 1;
    if (b->textArea) Buf_Free(b->textArea);
    b->textArea = Buf_New();
    b->rawMode = 1;
    b->lastChar = 0;
}

void Form_EndTextArea(DocBuilder *b)
{
    if (!b->rawMode) return;
    b->rawMode = 0;
    // The buffer is taken away from the builder before use and freed at the end on every path, so
    // the builder never holds a freed pointer.
    Buf *text = b->textArea;
    b->textArea = nullptr;
    FormattedDoc *doc = b->doc;
    DocElement *e = Form_Element(doc, b->current);
    // The text is stored only if the builder's current element is still the text area; otherwise
    // it is dropped, so that it cannot replace another element's text.
    if (e && e->type == DOC_EL_TEXTAREA && text && Buf_Length(text) > 0) {
        int32_t n = (int32_t)Buf_Length(text);
        Form_SetElementText(doc, b->current, Buf_Data(text), n);
        e = Form_Element(doc, b->current);
        if (e->control && e->control->window && g_FormHost.setText)
            g_FormHost.setText(e->control->window, Buf_Data(text), n);
    }
    if (text) Buf_Free(text);
}

// ---- Walking ---------------------------------------------------------------

int32_t Form_TabTarget(const FormattedDoc *doc, int32_t element, int backward)
{
    FormControl *control = nullptr;
    if (!Form_Field(doc, element, &control)) return -1;
    int32_t first = -1, last = -1, before = -1, after = -1;
    int passed = 0;
    int32_t guard = doc->elements.count;
    for (int32_t i = Form_WalkStart(doc, control); i >= 0 && guard-- > 0;
         i = doc->elements.data[i].next) {
        const DocElement *e = &doc->elements.data[i];
        if (i != control->formBegin && Form_WalkEnds(control, e, i)) break;
        if (i == element) {
            passed = 1;
            continue;
        }
        if (!Form_IsField(e->type) || !e->control || !e->control->window) continue;
        if (e->control->formBegin != control->formBegin) continue;
        if (first < 0) first = i;
        last = i;
        if (!passed) before = i;
        else if (after < 0) after = i;
    }
    if (backward) return before >= 0 ? before : last;
    return after >= 0 ? after : first;
}

int32_t Form_FindControl(const FormattedDoc *doc, const void *controlWindow)
{
    // A null window has to be refused here, because placeholder fields have a null window too and
    // the first of them would match.
    if (!doc || !controlWindow || doc->elements.count <= 0) return -1;
    int32_t guard = doc->elements.count;
    for (int32_t i = 0; i >= 0 && i < doc->elements.count && guard-- > 0;
         i = doc->elements.data[i].next) {
        const DocElement *e = &doc->elements.data[i];
        if (e->control && e->control->window == controlWindow) return i;
    }
    return -1;
}

// Form data from the live controls (or, for fields without a window, from
// their initial values), the ISINDEX query, and reset.
#include <stdio.h>
#include <string.h>

#include "core/buf.h"
#include "core/mem.h"
#include "document/doc.h"
#include "document/element.h"
#include "document/form.h"

namespace {

// A null document gives null, and callers test the result before use. InfoOf relies on this for a
// field whose formBegin is FORM_NO_FORM.
const DocElement *At(const FormattedDoc *doc, int32_t index)
{
    return doc ? DocElements_At(&doc->elements, index) : nullptr;
}

// Borrows a pointer into the document's text pool. The text is not terminated at length, so
// callers must carry the length with it and must not free it. A missing or empty text gives "",
// which is still a valid source for memcpy.
const char *PoolText(const FormattedDoc *doc, uint32_t offset, uint32_t length)
{
    if (offset == DOC_NO_OFFSET || length == 0) return "";
    return doc->text.data + offset;
}

// A form's action and method.
struct FormInfo {
    const char *action;
    uint32_t actionLength;
    int post;
};

// The defaults are the document's own URL and GET, and they stay for a field outside any FORM.
// Form_Begin stores 2 in formMethod for POST and 1 for everything else.
void InfoOf(const FormattedDoc *doc, const FormControl *control, FormInfo *info)
{
    info->action = doc->url ? doc->url : "";
    info->actionLength = (uint32_t)strlen(info->action);
    info->post = 0;
    const DocElement *form = At(doc, control->formBegin);
    if (!form || form->type != DOC_EL_FORM_BEGIN) return;
    info->post = form->formMethod == 2;
    // A GET form with an empty ACTION keeps the document's URL. A POST form takes its ACTION even
    // when that is empty, so actionLength can be 0 here; Form_BuildIsIndex has its own fallback
    // for that case.
    if (form->linkLength > 0 || info->post) {
        info->action = PoolText(doc, form->linkOffset, form->linkLength);
        info->actionLength = form->linkLength;
    }
}

// The element's text, or the control's when it has a window -> heap copy.
char *CurrentText(const FormattedDoc *doc, const DocElement *e, int32_t *length)
{
    // The element must have a control, since it is read unchecked. Either branch hands the caller
    // a heap text to free with Mem_Free, and either may return null.
    const FormHost *host = Form_Host();
    if (e->control->window && host->getText) return host->getText(e->control->window, length);
    int32_t n = e->textOffset == DOC_NO_OFFSET ? 0 : e->textLength;
    char *copy = (char *)Mem_Alloc((size_t)n + 1);
    if (!copy) return nullptr;
    memcpy(copy, PoolText(doc, e->textOffset, (uint32_t)n), (size_t)n);
    copy[n] = 0;
    *length = n;
    return copy;
}

// The live state wins over the initial one, so a placeholder counts as checked exactly when the
// page marked it so.
int Checked(const FormControl *control)
{
    const FormHost *host = Form_Host();
    if (control->window && host->getCheck) return host->getCheck(control->window);
    return control->initialCheck;
}

// The selected items -> how many (up to max into items).
int32_t Selection(const DocElement *e, int32_t *items, int32_t max)
{
    const FormHost *host = Form_Host();
    const FormControl *control = e->control;
    if (control->window && host->getSelection)
        return host->getSelection(control->window, e->type, items, max);
    // The count goes on past max, so a caller can ask for it with no items. With options 0, 2 and
    // 3 selected and max 2, a multiple list stores 0 and 2 and returns 3; a drop-down stops at the
    // first and returns 1.
    int32_t n = 0;
    for (int32_t i = 0; i < control->optionCount; i++) {
        if (!control->options[i].selected) continue;
        if (items && n < max) items[n] = i;
        n++;
        if (e->type != DOC_EL_MULTI_LISTBOX) break;
    }
    return n;
}

// Carries the state of one query through the walk. pairs decides whether a '&' is due, and failed
// stays set once any append fails, so the result needs checking only at the end.
struct PairWriter {
    Buf *buf;
    int pairs;
    int failed;
};

void AddPair(PairWriter *w, const char *name, uint32_t nameLength, const char *value,
             uint32_t valueLength)
{
    // The separator goes before every pair but the first: q with x gives "q=x", and r with y then
    // adds "&r=y". Names and values are encoded separately so that a '&' or '=' inside them cannot
    // be taken for a separator.
    if (w->pairs > 0 && Buf_AppendChar(w->buf, '&') < 0) w->failed = 1;
    if (Buf_AppendFormEncoded(w->buf, name, nameLength) < 0) w->failed = 1;
    if (Buf_AppendChar(w->buf, '=') < 0) w->failed = 1;
    if (Buf_AppendFormEncoded(w->buf, value, valueLength) < 0) w->failed = 1;
    w->pairs++;
}

// The pairs of one field of the walk.
void AddField(PairWriter *w, const FormattedDoc *doc, const DocElement *e)
{
    const FormControl *control = e->control;
    // A field without a name is not part of the data.
    if (!control || e->nameOffset == DOC_NO_OFFSET || e->nameLength == 0) return;
    const char *name = PoolText(doc, e->nameOffset, e->nameLength);
    uint32_t nameLength = e->nameLength;
    switch (e->type) {
    case DOC_EL_TEXT_FIELD:
    case DOC_EL_PASSWORD:
    case DOC_EL_TEXTAREA: {
        int32_t n = 0;
        char *text = CurrentText(doc, e, &n);
        if (!text) return;
        AddPair(w, name, nameLength, text, (uint32_t)n);
        Mem_Free(text);
        break;
    }
    case DOC_EL_CHECKBOX:
    case DOC_EL_RADIO:
        // An unchecked box or radio adds no pair at all, not even an empty one.
        if (Checked(control))
            AddPair(w, name, nameLength, PoolText(doc, e->textOffset, e->textLength),
                    e->textOffset == DOC_NO_OFFSET ? 0 : e->textLength);
        break;
    case DOC_EL_DROPDOWN:
    case DOC_EL_LISTBOX: {
        // Without a selection no pair is added. The index may come from the window, so it is
        // checked against the option list before use.
        int32_t item = -1;
        if (Selection(e, &item, 1) > 0 && item >= 0 && item < control->optionCount)
            AddPair(w, name, nameLength, control->options[item].value,
                    (uint32_t)control->options[item].length);
        break;
    }
    case DOC_EL_MULTI_LISTBOX: {
        // The first call only counts, to size the array, and the second fills it. Each selected
        // option then becomes its own pair under the same name, as in "c=1&c=3".
        int32_t count = Selection(e, nullptr, 0);
        if (count <= 0) break;
        int32_t *items = (int32_t *)Mem_Alloc((size_t)count * sizeof(int32_t));
        if (!items) {
            w->failed = 1;
            break;
        }
        count = Selection(e, items, count);
        for (int32_t i = 0; i < count; i++) {
            int32_t item = items[i];
            if (item >= 0 && item < control->optionCount)
                AddPair(w, name, nameLength, control->options[item].value,
                        (uint32_t)control->options[item].length);
        }
        Mem_Free(items);
        break;
    }
    case DOC_EL_HIDDEN:
        AddPair(w, name, nameLength, PoolText(doc, e->textOffset, e->textLength),
                e->textOffset == DOC_NO_OFFSET ? 0 : e->textLength);
        break;
    default: break; // submit, reset and image inputs
    }
}

// First element of the walk and whether the walk ends before an element.
int32_t WalkStart(const FormattedDoc *doc, const FormControl *control)
{
    // Only Form_ResetFields gets past this line with a negative formBegin, because
    // Form_BuildSubmission rejects such fields earlier. The walk then starts at the document's
    // first element, or not at all when there is none.
    if (control->formBegin >= 0) return control->formBegin;
    return doc->elements.count > 0 ? 0 : -1;
}

// Fields of a form run up to the next FORM end. Fields before the first FORM also stop at a FORM
// begin after index 0. Callers skip this test for the form's own begin element.
bool WalkEnds(const FormControl *control, const DocElement *e, int32_t index)
{
    if (e->type == DOC_EL_FORM_END) return true;
    return control->formBegin < 0 && e->type == DOC_EL_FORM_BEGIN && index > 0;
}

// Copies the bytes and leaves the buffer to the caller. The length reported excludes the
// terminator, and an empty buffer gives "" rather than null, so null means that memory failed.
char *Terminated(Buf *buf, int32_t *length)
{
    uint32_t n = Buf_Length(buf);
    char *out = (char *)Mem_Alloc((size_t)n + 1);
    if (!out) return nullptr;
    if (n) memcpy(out, Buf_Data(buf), n);
    out[n] = 0;
    if (length) *length = (int32_t)n;
    return out;
}

} // namespace

int Form_BuildSubmission(const FormattedDoc *doc, int32_t element, const FormPoint *point,
                         FormSubmission *out)
{
    if (!out) return -1;
    // Cleared before the first check that can fail, so the caller may pass it to
    // Form_FreeSubmission whatever the outcome.
    memset(out, 0, sizeof *out);
    const DocElement *submitter = At(doc, element);
    if (!submitter || !submitter->control) return -1;
    const FormControl *control = submitter->control;
    // A field before the first FORM belongs to no form and submits nothing.
    if (control->formBegin < 0) return -1;
    FormInfo info;
    InfoOf(doc, control, &info);
    Buf *buf = Buf_New();
    if (!buf) return -1;
    PairWriter w = {buf, 0, 0};
    // A GET builds its whole URL in one buffer, while a POST buffer holds only pairs. For action
    // "/s" and the pair q=a, GET gives the URL "/s?q=a"; POST gives the URL "/s" and the data
    // "q=a" of length 3.
    if (!info.post) {
        if (Buf_Append(buf, info.action, info.actionLength) < 0 || Buf_AppendChar(buf, '?') < 0)
            w.failed = 1;
    }
    uint32_t pairsStart = Buf_Length(buf);
    // The chain of next links ends with a negative index. The guard allows at most one step per
    // element, so a chain that loops still ends.
    int32_t guard = doc->elements.count;
    for (int32_t i = WalkStart(doc, control); i >= 0 && guard-- > 0; i = doc->elements.data[i].next) {
        const DocElement *e = &doc->elements.data[i];
        if (i != control->formBegin && WalkEnds(control, e, i)) break;
        if (e->control) AddField(&w, doc, e);
    }
    // AddField passes over buttons, so only the one that was pressed adds its pair, after all the
    // fields. It needs both a name and a non-empty text.
    if (submitter->type == DOC_EL_SUBMIT && submitter->nameLength > 0 &&
        submitter->nameOffset != DOC_NO_OFFSET && submitter->textOffset != DOC_NO_OFFSET &&
        submitter->textLength > 0) {
        AddPair(&w, PoolText(doc, submitter->nameOffset, submitter->nameLength),
                submitter->nameLength, PoolText(doc, submitter->textOffset, submitter->textLength),
                submitter->textLength);
    }
    // The click is made relative to the image inside its border. A point at 130, 75 with the
    // rectangle at 100, 50 and border 2 gives 28 and 23: "go.x=28&go.y=23" for the name go, or
    // "x=28&y=23" without a name.
    if (point && submitter->type == DOC_EL_IMAGE_INPUT) {
        long x = (long)point->x - (submitter->rect.left + submitter->border);
        long y = (long)point->y - (submitter->rect.top + submitter->border);
        const char *name = PoolText(doc, submitter->nameOffset, submitter->nameLength);
        uint32_t nameLength = submitter->nameOffset == DOC_NO_OFFSET ? 0 : submitter->nameLength;
        for (int axis = 0; axis < 2; axis++) {
            char number[24];
            snprintf(number, sizeof number, "%ld", axis ? y : x);
            if ((w.pairs > 0 || axis) && Buf_AppendChar(buf, '&') < 0) w.failed = 1;
            if (Buf_AppendFormEncoded(buf, name, nameLength) < 0) w.failed = 1;
            if (nameLength && Buf_AppendChar(buf, '.') < 0) w.failed = 1;
            if (Buf_AppendChar(buf, axis ? 'y' : 'x') < 0 || Buf_AppendChar(buf, '=') < 0 ||
                Buf_Append(buf, number, (uint32_t)strlen(number)) < 0)
                w.failed = 1;
        }
        w.pairs++;
    }
    if (w.failed) {
        Buf_Free(buf);
        return -1;
    }
    out->post = info.post;
    if (info.post) {
        char *url = (char *)Mem_Alloc((size_t)info.actionLength + 1);
        // A view on the pairs inside buf, not a copy: it must not be freed, and buf must outlive
        // the call to Terminated.
        Buf pairs = {Buf_Data(buf) + pairsStart, Buf_Length(buf) - pairsStart, 0};
        out->postData = Terminated(&pairs, &out->postLength);
        if (url) {
            memcpy(url, info.action, info.actionLength);
            url[info.actionLength] = 0;
        }
        out->url = url;
    } else {
        out->url = Terminated(buf, nullptr);
    }
    Buf_Free(buf);
    // One check covers both allocations; if only one succeeded, Form_FreeSubmission releases it.
    if (!out->url || (info.post && !out->postData)) {
        Form_FreeSubmission(out);
        return -1;
    }
    return 0;
}

// The query is the bare encoded text, with no name and no '='. A query already in the base is cut
// off first: "/find?old" and the text a give "/find?a". The caller frees the result.
char *Form_BuildIsIndex(const FormattedDoc *doc, int32_t element)
{
    const DocElement *field = At(doc, element);
    if (!field || !field->control) return nullptr;
    FormInfo info;
    InfoOf(doc, field->control, &info);
    const char *base = info.action;
    uint32_t baseLength = info.actionLength;
    if (baseLength == 0) {
        base = doc->url ? doc->url : "";
        baseLength = (uint32_t)strlen(base);
    }
    // The base may point into the text pool, where nothing terminates it, so the search is bounded
    // by its length.
    const char *query = (const char *)memchr(base, '?', baseLength);
    if (query) baseLength = (uint32_t)(query - base);
    int32_t n = 0;
    char *text = CurrentText(doc, field, &n);
    if (!text) return nullptr;
    Buf *buf = Buf_New();
    char *url = nullptr;
    if (buf && Buf_Append(buf, base, baseLength) == 0 && Buf_AppendChar(buf, '?') == 0 &&
        Buf_AppendFormEncoded(buf, text, (uint32_t)n) == 0)
        url = Terminated(buf, nullptr);
    Buf_Free(buf);
    Mem_Free(text);
    return url;
}

void Form_FreeSubmission(FormSubmission *submission)
{
    if (!submission) return;
    Mem_Free(submission->url);
    Mem_Free(submission->postData);
    // Clearing the pointers keeps a second call from freeing the same memory again. The record
    // itself stays with the caller.
    memset(submission, 0, sizeof *submission);
}

void Form_ResetFields(FormattedDoc *doc, int32_t element)
{
    const DocElement *reset = At(doc, element);
    if (!reset || !reset->control) return;
    const FormHost *host = Form_Host();
    const FormControl *control = reset->control;
    int32_t guard = doc->elements.count;
    for (int32_t i = WalkStart(doc, control); i >= 0 && guard-- > 0; i = doc->elements.data[i].next) {
        const DocElement *e = &doc->elements.data[i];
        if (i != control->formBegin && WalkEnds(control, e, i)) break;
        FormControl *c = e->control;
        // A field without a window has nothing to restore, since its value is read from the
        // initial data anyway.
        if (!c || !c->window) continue;
        switch (e->type) {
        case DOC_EL_TEXT_FIELD:
        case DOC_EL_PASSWORD:
        case DOC_EL_TEXTAREA:
            if (host->setText)
                host->setText(c->window, PoolText(doc, e->textOffset, e->textLength),
                              e->textOffset == DOC_NO_OFFSET ? 0 : e->textLength);
            break;
        case DOC_EL_CHECKBOX:
        case DOC_EL_RADIO:
            if (host->setCheck) host->setCheck(c->window, c->initialCheck);
            break;
        case DOC_EL_DROPDOWN:
        case DOC_EL_LISTBOX:
            // A single-choice control takes one item, so the first initially selected option is
            // used, the same one Selection reports for a placeholder.
            for (int32_t k = 0; k < c->optionCount; k++) {
                if (!c->options[k].selected) continue;
                if (host->selectItem) host->selectItem(c->window, e->type, k, 1);
                break;
            }
            break;
        case DOC_EL_MULTI_LISTBOX:
            // Every item is set explicitly, selected or not, because selecting one item in a
            // multiple list does not clear those the user added.
            for (int32_t k = 0; k < c->optionCount; k++)
                if (host->selectItem) host->selectItem(c->window, e->type, k, c->options[k].selected);
            break;
        default: break;
        }
    }
}

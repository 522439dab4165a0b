// Text search over a document's chain of text runs and the stepping
// through highlighted text. No device code here.
#include "document/find.h"

#include <string.h>

#include "document/doc.h"
#include "document/element.h"

namespace {

const DocElement *At(const FormattedDoc *doc, int32_t index)
{
    return DocElements_At(&doc->elements, index);
}

// A next index that is not in use counts as the end of the chain, just like -1.
int32_t Next(const FormattedDoc *doc, int32_t index)
{
    const DocElement *e = At(doc, index);
    return e && At(doc, e->next) ? e->next : -1;
}

bool IsText(const FormattedDoc *doc, int32_t index)
{
    const DocElement *e = At(doc, index);
    return e && e->type == DOC_EL_TEXT;
}

// The next text run after index along the chain, -1 when none.
int32_t NextText(const FormattedDoc *doc, int32_t index)
{
    // Bounds the walk to one step more than there are elements, so a chain linked into a loop
    // still ends.
    int32_t guard = doc->elements.count;
    for (int32_t i = Next(doc, index); i >= 0 && guard-- >= 0; i = Next(doc, i))
        if (IsText(doc, i)) return i;
    return -1;
}

int32_t FirstText(const FormattedDoc *doc)
{
    if (doc->elements.count <= 0) return -1;
    return IsText(doc, 0) ? 0 : NextText(doc, 0);
}

// Folds the letters A to Z only; bytes above 127 are compared as they are, whatever the character
// set.
unsigned char Fold(unsigned char c, int matchCase)
{
    return (!matchCase && c >= 'A' && c <= 'Z') ? (unsigned char)(c - 'A' + 'a') : c;
}

// The character at a position inside a text run -> 1, or 0 when the
// position is past its run's text.
int CharAt(const FormattedDoc *doc, const DocPos &pos, unsigned char *c)
{
    const DocElement *e = At(doc, pos.element);
    if (!e || e->type != DOC_EL_TEXT || pos.offset < 0 || pos.offset >= e->textLength) return 0;
    uint32_t at = e->textOffset + (uint32_t)pos.offset;
    // A run may claim more text than the pool holds, so the position is checked against the pool
    // as well as the run length.
    if ((int64_t)at >= (int64_t)doc->text.used) return 0;
    *c = (unsigned char)doc->text.data[at];
    return 1;
}

} // namespace

// A result of 0 does not mean the position stayed put: it has moved on to the next text run, past
// whatever lay between. The callers rely on that to go on searching there.
int Find_NextChar(const FormattedDoc *doc, DocPos *pos)
{
    const DocElement *e = At(doc, pos->element);
    if (!e) {
        pos->element = -1;
        pos->offset = 0;
        return 0;
    }
    pos->offset++;
    if (e->type == DOC_EL_TEXT && pos->offset < e->textLength) return 1;
    int32_t old = pos->element;
    pos->element = NextText(doc, old);
    pos->offset = 0;
    // The next text run counts as adjoining only if the chain links straight to it. An image or
    // break in between gives 0, which ends a match in progress.
    return pos->element >= 0 && pos->element == e->next && old != pos->element;
}

// Tries each candidate position in turn and compares forward across adjoining runs. Searching
// "aab" in "aaab" fails at the third character from position 0, moves the candidate on by one and
// matches from position 1.
int Find_Match(const FormattedDoc *doc, const char *text, int matchCase, const DocPos *start,
               DocPos *out)
{
    if (!doc || !text || !text[0]) return 0;
    size_t length = strlen(text);
    DocPos candidate = *start;
    if (candidate.element < 0) {
        candidate.element = FirstText(doc);
        candidate.offset = 0;
    }
    // Each round moves the candidate forward by at least one character, so
    // the text pool bounds the rounds.
    int64_t rounds = (int64_t)doc->text.used + doc->elements.count + 2;
    while (candidate.element >= 0 && rounds-- > 0) {
        DocPos p = candidate;
        size_t i = 0;
        bool mismatch = false, cut = false;
        for (;;) {
            unsigned char c;
            if (!CharAt(doc, p, &c)) {
                // An empty run directly after is passed over; anything else ends it.
                if (!IsText(doc, p.element)) {
                    cut = true;
                    break;
                }
                if (!Find_NextChar(doc, &p)) {
                    cut = true;
                    break;
                }
                // The search character is kept, so a word split as "Hel" and "lo" still matches
                // over an empty run between them.
                continue;
            }
            if (Fold(c, matchCase) != Fold((unsigned char)text[i], matchCase)) {
                mismatch = true;
                break;
            }
            if (++i == length) {
                *out = candidate;
                return 1;
            }
            if (!Find_NextChar(doc, &p)) {
                cut = true;
                break;
            }
        }
        // After a mismatch the next start is one character on. After a cut, the rest of the
        // stretch was too short for the text, and later starts in it would be shorter still, so
        // the search jumps to where p stopped. If p made no headway, a single step keeps the loop
        // moving.
        if (mismatch || (cut && p.element == candidate.element && p.offset <= candidate.offset)) {
            Find_NextChar(doc, &candidate);
        } else {
            candidate = p;
        }
    }
    return 0;
}

// Starting one character past the selection start lets repeated calls step from match to match,
// overlapping ones included.
int Find_InDocument(FormattedDoc *doc, const char *text, int matchCase)
{
    if (!doc || !text || !text[0]) return 0;
    DocPos start = doc->selStart;
    if (start.element >= 0) {
        Find_NextChar(doc, &start);
    } else {
        start.element = FirstText(doc);
        start.offset = 0;
    }
    // Find_Match takes element -1 as the start of the document, so without this return a search
    // from the last character would wrap round.
    if (start.element < 0) return 0;
    DocPos match;
    if (!Find_Match(doc, text, matchCase, &start, &match)) return 0;
    DocPos end = match;
    // The selection end is the last matched character, not the one after it. The loop below
    // carries the offset over run ends: a 6-character match at offset 3 of a 5-character run gives
    // 8, which becomes offset 3 in the next run.
    end.offset += (int32_t)strlen(text) - 1;
    int32_t guard = doc->elements.count;
    for (;;) {
        const DocElement *e = At(doc, end.element);
        if (!e || end.offset < e->textLength || guard-- < 0) break;
        int32_t next = NextText(doc, end.element);
        if (next < 0) {
            end.offset = e->textLength > 0 ? e->textLength - 1 : 0;
            break;
        }
        end.offset -= e->textLength;
        end.element = next;
    }
    doc->selStart = match;
    doc->selEnd = end;
    doc->selAnchorAtStart = 1;
    return 1;
}

namespace {

bool IsHighlight(const FormattedDoc *doc, int32_t index)
{
    const DocElement *e = At(doc, index);
    return e && e->type == DOC_EL_TEXT && (e->flags & DOC_FLAG_HIGHLIGHT);
}

} // namespace

// Forward, it takes the first stretch after the selection's end element; backward, the last
// stretch before its start element. Without a selection these are the first and the last stretch
// of the document.
int Find_HighlightInDocument(FormattedDoc *doc, int direction)
{
    if (!doc || doc->elements.count <= 0) return 0;
    int32_t first = -1, last = -1;
    int32_t guard = doc->elements.count;
    if (direction == 0) {
        int32_t from = doc->selEnd.element >= 0 ? Next(doc, doc->selEnd.element) : 0;
        for (int32_t i = from; i >= 0 && guard-- >= 0; i = Next(doc, i)) {
            if (IsHighlight(doc, i)) {
                first = last = i;
                break;
            }
        }
        if (first < 0) return 0;
        for (int32_t i = Next(doc, last); IsHighlight(doc, i) && guard-- >= 0; i = Next(doc, i))
            last = i;
    } else {
        int32_t stop = doc->selStart.element;
        int32_t runFirst = -1, runLast = -1;
        // The walk runs from the start and keeps overwriting its result, so the stretch nearest to
        // the stop remains. With highlights on chain positions 2, 3 and 7 and the selection at 7,
        // it selects 2 to 3.
        for (int32_t i = 0; i >= 0 && i != stop && guard-- >= 0; i = Next(doc, i)) {
            if (!IsHighlight(doc, i)) {
                // Any element that is not highlighted ends the stretch, so the next highlighted
                // run opens a new one.
                runFirst = -1;
                continue;
            }
            if (runFirst < 0) runFirst = i;
            runLast = i;
            first = runFirst;
            last = runLast;
        }
        if (first < 0) return 0;
    }
    int32_t length = doc->elements.data[last].textLength;
    doc->selStart.element = first;
    doc->selStart.offset = 0;
    doc->selEnd.element = last;
    // The end offset is inclusive; an empty run gives 0 instead of -1.
    doc->selEnd.offset = length > 0 ? length - 1 : 0;
    doc->selAnchorAtStart = 1;
    return 1;
}

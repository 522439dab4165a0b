// Find in a document: text search across adjoining text runs, stepping
// through highlighted text.
#ifndef CORVEX_DOCUMENT_FIND_H
#define CORVEX_DOCUMENT_FIND_H

#include <stdint.h>

struct DocPos;
struct FormattedDoc;

enum {
    FIND_TEXT_MAX = 512,
};

// Moves the position one character on -> 1 when that character follows in
// the same run or in the text run directly after it; else 0 with the
// position at the start of the next text run (element -1 when none).
int Find_NextChar(const FormattedDoc *doc, DocPos *pos);
// The first match of the text from the start position (element -1: the
// first text run) -> 1 with its position, or 0. A match may span adjoining
// text runs but never any other element.
int Find_Match(const FormattedDoc *doc, const char *text, int matchCase, const DocPos *start,
               DocPos *out);
// The search of Find_Text on the document alone: from one character after
// the selection start, selecting the match -> 1, or 0 with the selection
// unchanged.
int Find_InDocument(FormattedDoc *doc, const char *text, int matchCase);
// Selects the next (direction 0) or previous (1) stretch of highlighted
// text runs -> 1, or 0 with the selection unchanged.
int Find_HighlightInDocument(FormattedDoc *doc, int direction);

#endif

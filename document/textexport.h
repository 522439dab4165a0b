// Plain-text export of a document or of its selection: CR LF line ends,
// filled text wrapped at 72 columns, a tab per two indent levels, a blank
// between the cells of a table row and a line end after each row.
#ifndef CORVEX_DOCUMENT_TEXTEXPORT_H
#define CORVEX_DOCUMENT_TEXTEXPORT_H

#include <stdint.h>

struct Buf;
struct DocPos;
struct FormattedDoc;

enum {
    TEXTEXPORT_COLUMNS = 72,
    TEXTEXPORT_TABLE_DEPTH = 32, // nested tables whose rows are followed
};

// A table being written and the row of its last cell (-1 before the first).
struct TextExportTable {
    int32_t table;
    int32_t row;
};

struct TextExportWriter {
    Buf *out;
    int32_t lines;         // line ends written
    int32_t column;        // characters on the current line, without indentation
    int32_t depth;         // indent level of the last list or indent element
    int32_t indentPending;
    const FormattedDoc *doc;
    int failed;            // a write ran out of memory
    int32_t tableCount;    // open tables, innermost last
    TextExportTable tables[TEXTEXPORT_TABLE_DEPTH];
};

// Called once per element written, for a progress display.
typedef void (*TextExportStepFn)(void *context);

void TextExport_NewLine(TextExportWriter *writer);
void TextExport_Indent(TextExportWriter *writer);
void TextExport_WrapText(TextExportWriter *writer, const char *text, int32_t length);
// Writes one element; for a text run only characters from..to (inclusive;
// to below 0: to the run's end).
void TextExport_Element(TextExportWriter *writer, int32_t index, int32_t from, int32_t to);

// The whole document / the selection as text: a new buffer, or none when it
// cannot be made (or nothing is selected).
Buf *TextExport_DocumentText(const FormattedDoc *doc, TextExportStepFn step, void *context);
Buf *TextExport_SelectionText(const FormattedDoc *doc, const DocPos *start, const DocPos *end,
                              TextExportStepFn step, void *context);

#endif

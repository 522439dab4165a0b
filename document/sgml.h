// The SGML parser: a byte stream that turns HTML text into calls on a
// structured stream (characters, entities, start elements with their
// attributes, end elements), knowing tags and entities only through a
// document type record. The tokenizer's state persists across writes, so a
// tag or reference may be split between blocks anywhere.
//
// For a target with an append-source slot the parser also copies the raw
// text with every line end written as CR LF; at the end of the data that
// copy is used to recover from a comment that was never closed.
#ifndef CORVEX_DOCUMENT_SGML_H
#define CORVEX_DOCUMENT_SGML_H

#include <stdint.h>

#include "core/stream.h"
#include "document/htmldtd.h"

struct Buf;
struct Chunk;
struct Request;
struct LoadContext;

enum {
    SGML_MAX_ATTRIBUTES = 20, // declared attribute slots, and undeclared ones kept per tag
    SGML_MAX_QUOTED = 2048,   // longer quoted values are cut
    SGML_MAX_REFERENCE = 254, // longest reference expanded inside a value
    SGML_MATCH_ENTITY = 6,    // characters of an entity name that are matched in text
    SGML_TOKEN_STEP = 128,
    SGML_SOURCE_RUN = 4096    // source copy handed to the target in runs of up to this
};

// Tokenizer states.
enum {
    SGML_TEXT = 0,
    SGML_LITERAL_LT = 1,   // '<' inside a literal element
    SGML_TAG_NAME = 2,
    SGML_IN_TAG = 3,
    SGML_ATTR_NAME = 4,
    SGML_AFTER_ATTR = 5,
    SGML_AFTER_EQUALS = 6,
    SGML_VALUE = 7,        // unquoted
    SGML_AMP = 8,          // after '&' in text
    SGML_NUMREF = 9,
    SGML_VALUE_SQ = 10,
    SGML_VALUE_DQ = 11,
    SGML_VALUE_REF = 12,   // reference inside a value
    SGML_END_TAG = 13,
    SGML_ENTITY = 14,
    SGML_SKIP_TAG = 15,
    SGML_BANG = 16,        // after '<!'
    SGML_BANG_DASH = 17,
    SGML_COMMENT = 18,
    SGML_COMMENT_DASH = 19,
    SGML_COMMENT_DASH2 = 20,
    SGML_COMMENT_BANG = 21,
    SGML_NUL = 22          // kept for numbering; a NUL byte is skipped in every state
};

// Messages and progress go to the program around the parser through these;
// start-up installs Err_Report, Progress_SetRange and Progress_SetPosition.
// Any of them may be none, and so may the whole table (nothing is told).
struct SGML_Host {
    void (*report)(LoadContext *window, int id, const char *first, const char *second);
    void (*setRange)(LoadContext *window, int32_t start, int32_t end, int32_t scale);
    void (*setPosition)(LoadContext *window, int32_t position);
};

void SGML_SetHost(const SGML_Host *host);

struct SGML_OpenElement {
    SGML_OpenElement *next; // the element it was opened in
    const DtdTag *tag;
};

struct SGMLParser {
    const StreamClass *cls;          // "SGMLParser"
    const SGML_Dtd *dtd;
    const StructuredClass *targetClass;
    StructuredStream *target;
    int32_t contentLength;           // 0 when not given
    int32_t received;                // characters handed in so far
    const DtdTag *currentTag;
    int32_t currentAttribute;        // -1 none
    Chunk *token;
    SGML_OpenElement *open;          // innermost first
    int32_t savedPosition;           // comment start in the source, or '&' in the token
    int32_t state;                   // SGML_* state
    int32_t referenceState;          // value state to resume after a reference
    int32_t lineEndState;            // source copy: 0 none, 1 after CR, 2 after LF
    uint8_t present[SGML_MAX_ATTRIBUTES];
    char *values[SGML_MAX_ATTRIBUTES];
    LoadContext *window;
    Request *request;
    int32_t replaying;               // re-reading the source after an open comment
    int32_t replayPosition;
    Buf *source;                     // the target's source copy, or none
    int32_t undeclaredCount;
    char *undeclaredNames[SGML_MAX_ATTRIBUTES];
    char *undeclaredValues[SGML_MAX_ATTRIBUTES];
    int32_t undeclaredOpen;          // the last undeclared name may still take a value
    int32_t pending;                 // bytes of the source copy not yet handed on
    char run[SGML_SOURCE_RUN];       // those bytes
};

// A parser feeding the target -> the parser, or none after reporting
// message 20055. The content length comes from the request (none: unknown);
// when it is known the window's progress range covers it.
SGMLParser *SGML_New(LoadContext *window, const SGML_Dtd *dtd, StructuredStream *target,
                     Request *request);
// The same with the content length given directly (0 unknown).
SGMLParser *SGML_NewWithLength(LoadContext *window, const SGML_Dtd *dtd,
                               StructuredStream *target, int32_t contentLength);

// The stream operations (the parser begins with its class, so a parser is a
// Stream). They answer 1.
int32_t SGML_PutChar(Stream *parser, int c);
int32_t SGML_PutString(Stream *parser, const char *text);
int32_t SGML_Write(Stream *parser, const char *bytes, int32_t length);
// End of data: recovers an open comment, frees the target (which finishes
// the document) and the parser.
void SGML_Free(Stream *parser);
// Aborts the target with the code and frees the parser.
void SGML_Abort(Stream *parser, int32_t code);

const StreamClass *SGML_Class(void);

// The tag of that name, ignoring case, or none.
const DtdTag *SGML_FindTag(const SGML_Dtd *dtd, const char *name);
// The tag's number, or -1.
int32_t SGML_TagNumber(const SGML_Dtd *dtd, const DtdTag *tag);
// The number of the tag's attribute of that name, ignoring case and blanks
// that end the table's name, or -1.
int32_t SGML_FindTagAttribute(const DtdTag *tag, const char *name);
// The same for the tag being read.
int32_t SGML_FindAttribute(const SGMLParser *parser, const char *name);
// The entity of exactly that name -> its number, or -1.
int32_t SGML_FindEntity(const SGML_Dtd *dtd, const char *name, int32_t length);

// The byte that a numeric character reference stands for in the ANSI code
// page: 1-255 as they are, the code points the code page has above 255 as
// its bytes, '?' for the rest; 0 for 0.
int SGML_CharFromCode(uint32_t code);

#endif

// Pages that protocol clients write themselves (gopher menus, CSO results
// and search pages; news group lists, article lists and articles): elements,
// texts and links put straight into an HTML structured stream, and the lines
// of the server's answer they are made from.
#ifndef CORVEX_PROTOCOLS_HTMLPAGE_H
#define CORVEX_PROTOCOLS_HTMLPAGE_H

#include <stdint.h>

struct NetBuf;
struct StructuredStream;

// HTMLPage_NextLine results.
enum {
    HTMLPAGE_LINE_MORE = 0, // the buffer ran out first: the part collected so far stays
    HTMLPAGE_LINE_END = 1,  // a 0xFF byte: the answer ends there
    HTMLPAGE_LINE = 2       // a whole line, without its line end
};

// Starts an element without attributes.
void HTMLPage_Start(StructuredStream *stream, int32_t element);
// Writes the text of the string resource.
void HTMLPage_PutMessage(StructuredStream *stream, int id);
// The element (without attributes) around the text.
void HTMLPage_WriteElement(StructuredStream *stream, int32_t element, const char *text);
// Starts an A element with HREF target and, unless none, TITLE title.
void HTMLPage_StartLink(StructuredStream *stream, const char *target, const char *title);
// The A element of HTMLPage_StartLink around the text.
void HTMLPage_WriteLink(StructuredStream *stream, const char *text, const char *target,
                        const char *title);
// Takes the next line out of the buffer into line (max characters at the
// most: past them each character takes the place of the last; CRs are
// dropped; *length counts the characters collected so far).
int HTMLPage_NextLine(NetBuf *buf, char *line, int32_t *length, int32_t max);

#endif

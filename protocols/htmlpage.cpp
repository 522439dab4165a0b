// Elements, texts, links and answer lines of the pages protocol clients write.
#include "protocols/htmlpage.h"

#include "core/netbuf.h"
#include "core/res.h"
#include "core/stream.h"
#include "document/htmldtd.h"
#include "document/sgml.h"

// Both arrays are indexed by attribute number; all flags clear means that no attribute is given.
void HTMLPage_Start(StructuredStream *s, int32_t element)
{
    uint8_t present[SGML_MAX_ATTRIBUTES] = {0};
    const char *values[SGML_MAX_ATTRIBUTES] = {nullptr};
    s->cls->startElement(s, element, present, values, nullptr, nullptr, 0);
}

void HTMLPage_PutMessage(StructuredStream *s, int id)
{
    char text[RES_STRING_SIZE];
    s->cls->putString(s, Res_LoadString(id, text, (int)sizeof text));
}

void HTMLPage_WriteElement(StructuredStream *s, int32_t element, const char *text)
{
    HTMLPage_Start(s, element);
    s->cls->putString(s, text);
    s->cls->endElement(s, element);
}

void HTMLPage_StartLink(StructuredStream *s, const char *target, const char *title)
{
    uint8_t present[SGML_MAX_ATTRIBUTES] = {0};
    const char *values[SGML_MAX_ATTRIBUTES] = {nullptr};
    present[HTML_A_HREF] = 1;
    values[HTML_A_HREF] = target;
    // A null title leaves its flag clear, so the element gets no TITLE at all.
    if (title) {
        present[HTML_A_TITLE] = 1;
        values[HTML_A_TITLE] = title;
    }
    s->cls->startElement(s, HTML_A, present, values, nullptr, nullptr, 0);
}

void HTMLPage_WriteLink(StructuredStream *s, const char *text, const char *target,
                        const char *title)
{
    HTMLPage_StartLink(s, target, title);
    s->cls->putString(s, text);
    s->cls->endElement(s, HTML_A);
}

// The caller sets *length to 0 before the first call and keeps line and *length unchanged between
// calls, since a line may be spread over several buffers.
int HTMLPage_NextLine(NetBuf *b, char *line, int32_t *length, int32_t max)
{
    while (b->read < b->end) {
        // Without the unsigned type a 0xFF byte could turn negative and miss the comparison below.
        unsigned char ch = (unsigned char)*b->read++;
        if (ch == 0xFF) return HTMLPAGE_LINE_END;
        if (ch == '\r') continue;
        if (ch != '\n') {
            // With max 3, "abcde" is kept as "abe".
            if (*length < max) (*length)++;
            line[*length - 1] = (char)ch;
            continue;
        }
        // At full length the NUL goes to line[max], so line needs max + 1 bytes. Resetting the
        // count lets the next call start a new line.
        line[*length] = '\0';
        *length = 0;
        return HTMLPAGE_LINE;
    }
    return HTMLPAGE_LINE_MORE;
}

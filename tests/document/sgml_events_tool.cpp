// Prints what the SGML parser makes of a file, one event a line, in the
// form tests/document/sgml_onsgmls.py compares with another parser's output:
//   (TAG           start tag, after its attributes:
//   ANAME=value    a declared attribute with a value (names upper case,
//                  table padding removed)
//   ANAME          a declared attribute without a value
//   ?NAME=value    an undeclared attribute (name as written), ?NAME without value
//   )TAG           end tag
//   -text          characters, entities given as their text
// In values and text a backslash, CR, LF and other bytes below 32 are
// written as \\, \r, \n and \xHH; other bytes are written as they are.
// "--tags" lists the tag table instead ("NAME kind", kind as in htmldtd.h),
// "--entities" the entity names.
#include <stdio.h>
#include <string.h>

#include <string>

#include "core/stream.h"
#include "document/htmldtd.h"
#include "document/sgml.h"

namespace {

struct Printer {
    StructuredStream base; // first, so the printer is a StructuredStream
    std::string text;
};

std::string Escape(const char *s, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n; i++) {
        unsigned char c = (unsigned char)s[i];
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c < 32) {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else out += (char)c;
    }
    return out;
}

std::string Escape(const char *s)
{
    return Escape(s, strlen(s));
}

Printer *Of(StructuredStream *s)
{
    return (Printer *)s;
}

void Flush(Printer *p)
{
    if (p->text.empty()) return;
    printf("-%s\n", Escape(p->text.data(), p->text.size()).c_str());
    p->text.clear();
}

void Free(StructuredStream *s)
{
    Flush(Of(s));
}

void Abort(StructuredStream *, int32_t) {}

int32_t PutChar(StructuredStream *s, int c)
{
    Of(s)->text += (char)c;
    return 1;
}

int32_t PutString(StructuredStream *s, const char *t)
{
    Of(s)->text += t;
    return 1;
}

int32_t Write(StructuredStream *s, const char *b, int32_t n)
{
    Of(s)->text.append(b, (size_t)n);
    return 1;
}

void Start(StructuredStream *s, int32_t element, const uint8_t *present, const char *const *values,
           const char *const *extraNames, const char *const *extraValues, int32_t extraCount)
{
    Flush(Of(s));
    const DtdTag &tag = HTML_Dtd.tags[element];
    for (int32_t i = 0; i < tag.attributeCount; i++) {
        if (!present[i]) continue;
        std::string name = tag.attributes[i];
        while (!name.empty() && name.back() == ' ') name.pop_back();
        if (values[i]) printf("A%s=%s\n", name.c_str(), Escape(values[i]).c_str());
        else printf("A%s\n", name.c_str());
    }
    for (int32_t i = 0; i < extraCount; i++) {
        if (extraValues[i]) printf("?%s=%s\n", Escape(extraNames[i]).c_str(), Escape(extraValues[i]).c_str());
        else printf("?%s\n", Escape(extraNames[i]).c_str());
    }
    printf("(%s\n", tag.name);
}

void End(StructuredStream *s, int32_t element)
{
    Flush(Of(s));
    printf(")%s\n", HTML_Dtd.tags[element].name);
}

void Entity(StructuredStream *s, int32_t entity)
{
    Of(s)->text += HTML_Dtd.entityTexts[entity];
}

// Without the source slots, as the readers other than the document have:
// recovery from an open comment is not wanted for valid pages.
const StructuredClass kPrinterClass = {"EventPrinter", Free, Abort, PutChar, PutString, Write,
                                       Start, End, Entity, nullptr, nullptr, nullptr};

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && strcmp(argv[1], "--tags") == 0) {
        for (int32_t i = 0; i < HTML_Dtd.tagCount; i++)
            printf("%s %d\n", HTML_Dtd.tags[i].name, (int)HTML_Dtd.tags[i].kind);
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "--entities") == 0) {
        for (int32_t i = 0; i < HTML_Dtd.entityCount; i++) printf("%s\n", HTML_Dtd.entityNames[i]);
        return 0;
    }
    if (argc != 2) {
        fprintf(stderr, "usage: sgml_events_tool FILE | --tags | --entities\n");
        return 2;
    }
    FILE *f = fopen(argv[1], "rb");
    if (!f) {
        perror(argv[1]);
        return 1;
    }
    Printer printer;
    printer.base.cls = &kPrinterClass;
    SGMLParser *parser = SGML_NewWithLength(nullptr, &HTML_Dtd, &printer.base, 0);
    if (!parser) {
        fclose(f);
        fprintf(stderr, "sgml_events_tool: no parser\n");
        return 1;
    }
    Stream *s = (Stream *)parser;
    char block[4096];
    size_t n;
    while ((n = fread(block, 1, sizeof block, f)) > 0) s->cls->write(s, block, (int32_t)n);
    fclose(f);
    s->cls->free(s);
    return 0;
}

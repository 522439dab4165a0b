// A structured stream that writes down what the SGML parser tells it, as one
// line of events: "T:text" for a run of characters, "E:name" for an entity,
// "S:TAG[ATTR=value][ATTR]{extra=value}{extra}" for a start element (only
// present attributes; an extra is an undeclared one) and "/TAG" for an end
// element, joined by "|".
#ifndef CORVEX_TESTS_DOCUMENT_SGML_RECORDER_H
#define CORVEX_TESTS_DOCUMENT_SGML_RECORDER_H

#include <stdint.h>

#include <string>
#include <vector>

#include "core/buf.h"
#include "core/stream.h"
#include "document/htmldtd.h"
#include "document/sgml.h"

struct SgmlRecorder {
    StructuredStream base; // first, so the recorder is a StructuredStream
    std::vector<std::string> events;
    std::string text;      // characters not yet closed into an event
    Buf source;
    int freed = 0;
    int aborted = 0;
    int32_t abortCode = 0;
    int progressCalls = 0;
    int staleValues = 0;   // values seen without their present flag

    void Flush()
    {
        if (!text.empty()) events.push_back("T:" + text);
        text.clear();
    }

    std::string Line()
    {
        Flush();
        std::string line;
        for (size_t i = 0; i < events.size(); i++) {
            if (i) line += "|";
            line += events[i];
        }
        return line;
    }

    std::string Source() const
    {
        return source.data ? std::string(source.data, source.length) : std::string();
    }

    static SgmlRecorder *Of(StructuredStream *s) { return (SgmlRecorder *)s; }

    static void Free(StructuredStream *s) { Of(s)->freed++; }
    static void Abort(StructuredStream *s, int32_t code)
    {
        Of(s)->aborted++;
        Of(s)->abortCode = code;
    }
    static int32_t PutChar(StructuredStream *s, int c)
    {
        Of(s)->text += (char)c;
        return 1;
    }
    static int32_t PutString(StructuredStream *s, const char *t)
    {
        Of(s)->text += t;
        return 1;
    }
    static int32_t Write(StructuredStream *s, const char *b, int32_t n)
    {
        Of(s)->text.append(b, (size_t)n);
        return 1;
    }
    static void Start(StructuredStream *s, int32_t element, const uint8_t *present,
                      const char *const *values, const char *const *extraNames,
                      const char *const *extraValues, int32_t extraCount)
    {
        SgmlRecorder *r = Of(s);
        r->Flush();
        const DtdTag &tag = HTML_Dtd.tags[element];
        std::string e = std::string("S:") + tag.name;
        for (int32_t i = 0; i < tag.attributeCount; i++) {
            // A value without its present flag would be left from an older tag.
            if (!present[i] && values[i]) {
                r->staleValues++;
                e += std::string("[!stale ") + tag.attributes[i] + "]";
            }
            if (!present[i]) continue;
            e += std::string("[") + tag.attributes[i];
            if (values[i]) e += std::string("=") + values[i];
            e += "]";
        }
        for (int32_t i = 0; i < extraCount; i++) {
            e += std::string("{") + extraNames[i];
            if (extraValues[i]) e += std::string("=") + extraValues[i];
            e += "}";
        }
        r->events.push_back(e);
    }
    static void End(StructuredStream *s, int32_t element)
    {
        Of(s)->Flush();
        Of(s)->events.push_back(std::string("/") + HTML_Dtd.tags[element].name);
    }
    static void Entity(StructuredStream *s, int32_t entity)
    {
        Of(s)->Flush();
        Of(s)->events.push_back(std::string("E:") + HTML_Dtd.entityNames[entity]);
    }
    static void AppendSource(StructuredStream *s, const char *b, int32_t n)
    {
        Buf_Append(&Of(s)->source, b, (uint32_t)n);
    }
    static void Progress(StructuredStream *s) { Of(s)->progressCalls++; }
    static Buf *GetSource(StructuredStream *s) { return &Of(s)->source; }

    // With all twelve operations, as the HTML document has them.
    static const StructuredClass *FullClass()
    {
        static const StructuredClass cls = {"Recorder", Free, Abort, PutChar, PutString, Write,
                                            Start, End, Entity, AppendSource, Progress,
                                            GetSource};
        return &cls;
    }
    // Without source copy and progress, as the hotlist and map readers.
    static const StructuredClass *PlainClass()
    {
        static const StructuredClass cls = {"Recorder", Free, Abort, PutChar, PutString, Write,
                                            Start, End, Entity, nullptr, nullptr, nullptr};
        return &cls;
    }

    explicit SgmlRecorder(const StructuredClass *cls = FullClass())
    {
        base.cls = cls;
        source.data = nullptr;
        source.length = 0;
        source.size = 0;
        if (cls->getSource) Buf_Init(&source);
    }
    ~SgmlRecorder() { Buf_Release(&source); }
    SgmlRecorder(const SgmlRecorder &) = delete;
    SgmlRecorder &operator=(const SgmlRecorder &) = delete;
};

// Parses the input written in blocks of the given sizes (cycled; an empty
// list writes it whole) and gives the event line. The parser is ended with
// free.
inline std::string SgmlParse(const std::string &input, SgmlRecorder &r,
                             const std::vector<size_t> &blocks = {})
{
    SGMLParser *p = SGML_NewWithLength(nullptr, &HTML_Dtd, &r.base, 0);
    if (!p) return "<no parser>";
    Stream *s = (Stream *)p;
    size_t at = 0, k = 0;
    while (at < input.size()) {
        size_t n = blocks.empty() ? input.size() : blocks[k++ % blocks.size()];
        if (n == 0) n = 1;
        if (n > input.size() - at) n = input.size() - at;
        s->cls->write(s, input.data() + at, (int32_t)n);
        at += n;
    }
    s->cls->free(s);
    return r.Line();
}

inline std::string SgmlParse(const std::string &input)
{
    SgmlRecorder r;
    return SgmlParse(input, r);
}

#endif

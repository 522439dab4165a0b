// The bottom streams of the load tests: one keeps every byte it is given
// and counts its free and abort calls; one only counts the bytes.
#ifndef CORVEX_TESTS_CORE_TEST_SINK_H
#define CORVEX_TESTS_CORE_TEST_SINK_H

#include <stdint.h>
#include <string.h>

#include <string>

#include "core/stream.h"

namespace testsink {

struct Sink {
    Stream base;
    std::string data;
    int freed = 0;
    int aborted = 0;
    Sink();
};

inline int32_t SinkWrite(Stream *s, const char *bytes, int32_t length)
{
    ((Sink *)s)->data.append(bytes, (size_t)length);
    return 1;
}
inline int32_t SinkPutChar(Stream *s, int c)
{
    ((Sink *)s)->data.push_back((char)c);
    return 1;
}
inline int32_t SinkPutString(Stream *s, const char *text)
{
    ((Sink *)s)->data.append(text);
    return 1;
}
inline void SinkFree(Stream *s)
{
    ((Sink *)s)->freed++;
}
inline void SinkAbort(Stream *s, int32_t)
{
    ((Sink *)s)->aborted++;
}
inline const StreamClass kSinkClass = {"TestSink", "", "", nullptr, SinkFree,
                                       SinkAbort, SinkPutChar, SinkPutString, SinkWrite};

inline Sink::Sink() : base()
{
    base.cls = &kSinkClass;
}

// The benchmarks' bottom stream: counts the bytes and keeps none.
struct CountSink {
    Stream base;
    uint64_t bytes = 0;
    CountSink();
};

inline int32_t CountWrite(Stream *s, const char *, int32_t length)
{
    ((CountSink *)s)->bytes += (uint64_t)length;
    return 1;
}
inline int32_t CountPutChar(Stream *s, int)
{
    ((CountSink *)s)->bytes++;
    return 1;
}
inline int32_t CountPutString(Stream *s, const char *text)
{
    ((CountSink *)s)->bytes += strlen(text);
    return 1;
}
inline void CountEnd(Stream *) {}
inline void CountAbort(Stream *, int32_t) {}
inline const StreamClass kCountClass = {"Count", "", "", nullptr, CountEnd,
                                        CountAbort, CountPutChar, CountPutString, CountWrite};

inline CountSink::CountSink() : base()
{
    base.cls = &kCountClass;
}

} // namespace testsink

#endif

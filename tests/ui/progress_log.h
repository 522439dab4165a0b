// A log of the progress calls, through the progress watch, so that callers
// can be checked without a status bar.
#ifndef CORVEX_TESTS_UI_PROGRESS_LOG_H
#define CORVEX_TESTS_UI_PROGRESS_LOG_H

#include <stdint.h>
#include <string.h>

#include "core/progress.h"

namespace progresslog {

enum { TEXT_SIZE = 1100 };

struct Log {
    int32_t depth; // pushes less pops
    int32_t pushes;
    int32_t pops;
    char lastText[TEXT_SIZE]; // of the last push or SetText
    int32_t rangeStart, rangeEnd, rangeScale, rangeCalls;
    int32_t position, positionCalls; // the highest position set
};

inline Log &Get()
{
    static Log log;
    return log;
}

inline void Text(const char *text)
{
    if (!text) return;
    strncpy(Get().lastText, text, TEXT_SIZE - 1);
    Get().lastText[TEXT_SIZE - 1] = 0;
}

inline void OnPush(LoadContext *, int32_t, const char *text)
{
    Get().depth++;
    Get().pushes++;
    Text(text);
}

inline void OnPop(LoadContext *)
{
    if (Get().depth > 0) Get().depth--;
    Get().pops++;
}

inline void OnRange(LoadContext *, int32_t start, int32_t end, int32_t scale)
{
    Get().rangeStart = start;
    Get().rangeEnd = end;
    Get().rangeScale = scale;
    Get().rangeCalls++;
}

inline void OnPosition(LoadContext *, int32_t position)
{
    if (position > Get().position) Get().position = position;
    Get().positionCalls++;
}

inline void OnText(LoadContext *, int32_t, const char *text)
{
    Text(text);
}

// Clears the log and watches the progress calls from now on.
inline void Reset()
{
    static const ProgressWatch watch = {OnPush, OnPop, OnRange, OnPosition, OnText};
    memset(&Get(), 0, sizeof(Log));
    Progress_SetWatch(&watch);
}

inline const Log *State()
{
    return &Get();
}

} // namespace progresslog

#endif

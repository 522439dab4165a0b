// A window's progress stack: the status text, the progress meter and the
// wait level that the status bar shows for the work under way.
#ifndef CORVEX_UI_PROGRESS_H
#define CORVEX_UI_PROGRESS_H

#include <stdint.h>

struct WindowRecord;

// Pushes a frame with the text (none: the text of the frame below) and the
// wait level (-1: the level of the frame below).
void Progress_Push(WindowRecord *window, int32_t level, const char *text);
void Progress_Pop(WindowRecord *window);
// The top frame's range: start and end in percent over scale units.
void Progress_SetRange(WindowRecord *window, int32_t start, int32_t end, int32_t scale);
// Moves the meter forward only.
void Progress_SetPosition(WindowRecord *window, int32_t position);
// Replaces the top frame's text (and level, unless -1).
void Progress_SetText(WindowRecord *window, int32_t level, const char *text);

// Placeholder until the status bar exists: the calls are only recorded.
enum { PROGRESS_STUB_TEXT_SIZE = 1100 };

struct ProgressStubState {
    int32_t depth;        // pushes less pops
    int32_t pushes;
    int32_t pops;
    char lastText[PROGRESS_STUB_TEXT_SIZE]; // of the last push or SetText
    int32_t rangeStart, rangeEnd, rangeScale, rangeCalls;
    int32_t position, positionCalls;
};

const ProgressStubState *Progress_StubState(void);
void Progress_StubReset(void);

#endif

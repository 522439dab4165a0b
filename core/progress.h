// A window's progress stack. The top frame drives the status text, the
// meter, the Stop button, the URL bar's busy animation, the cursor and the
// blocking of input; for a window watched by a DDE client the same calls
// become DDE notices too. The user interface draws all of that through
// the progress drawing slots of core/frontend.h.
#ifndef CORVEX_CORE_PROGRESS_H
#define CORVEX_CORE_PROGRESS_H

#include <stdint.h>

struct LoadContext;

// Wait levels: 2 and above show the busy cursor, 3 and above block the
// window's input except Esc.
enum {
    PROGRESS_LEVEL_BUSY = 2,
    PROGRESS_LEVEL_BLOCK = 3
};

struct ProgressFrame {
    ProgressFrame *previous;
    int32_t start;    // 0..99, meter percent
    int32_t end;      // at most 100
    int32_t scale;    // at least 1: units that cover the range
    int32_t position; // units
    int32_t level;
    char *text;       // heap
    int32_t failedAbove; // pushes over this frame that made no frame
    int64_t nextStep;    // first position whose percent exceeds that of the position
};

// Pushes a frame with the text (none: the text of the frame below) and the
// wait level (-1: the level of the frame below).
void Progress_Push(LoadContext *context, int32_t level, const char *text);
void Progress_Pop(LoadContext *context);
// The top frame's range: start and end in percent over scale units; the
// meter is drawn at the start.
void Progress_SetRange(LoadContext *context, int32_t start, int32_t end, int32_t scale);
void Progress_InitRange(LoadContext *context, int32_t start, int32_t end, int32_t scale);
// Moves the meter forward only.
void Progress_SetPosition(LoadContext *context, int32_t position);
// Replaces the top frame's text (and level, unless -1).
void Progress_SetText(LoadContext *context, int32_t level, const char *text);
// Sets the wait level of the top n frames.
void Progress_SetLevel(LoadContext *context, int32_t level, int32_t n);
// The top frame's level, 0 without frames or window.
int32_t Progress_GetLevel(LoadContext *context);
int32_t Progress_MapPosition(const ProgressFrame *frame, int32_t position);

// Told of every progress call as it is made, with or without a window, so
// that callers can be checked without a status bar. None is set in the
// program; a member may be left empty.
struct ProgressWatch {
    void (*push)(LoadContext *window, int32_t level, const char *text);
    void (*pop)(LoadContext *window);
    void (*setRange)(LoadContext *window, int32_t start, int32_t end, int32_t scale);
    void (*setPosition)(LoadContext *window, int32_t position);
    void (*setText)(LoadContext *window, int32_t level, const char *text);
};

// Sets the watch (none: no watch); the table must outlive its use.
void Progress_SetWatch(const ProgressWatch *watch);

#endif

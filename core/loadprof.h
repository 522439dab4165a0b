// Where a page load's time goes in the running program, for the load
// benchmarks. Off unless the environment variable CORVEX_LOAD_PROFILE names
// a file; then every load that received data appends one line to it when
// the window's progress stack empties. Parts nest: time is counted for the
// innermost open part only.
#ifndef CORVEX_CORE_LOADPROF_H
#define CORVEX_CORE_LOADPROF_H

#include <stdint.h>

enum LoadProfPart {
    LOADPROF_OTHER,      // messages and work outside every other part
    LOADPROF_TASK,       // task steps: reading, parsing, building
    LOADPROF_LAYOUT,     // line loops of window reformats
    LOADPROF_PAINT,      // the document window's paint messages
    LOADPROF_SCROLLBARS, // scroll-bar updates after reformats
    LOADPROF_STATUS,     // progress stack, status bar and meter
    LOADPROF_PEEK,       // the loop's message checks
    LOADPROF_WAIT,       // the loop asleep, waiting for a message
    LOADPROF_RECV,       // socket receives inside task steps
    LOADPROF_WRITE,      // received data written to the stream stack: parsing, building
    LOADPROF_PARTS
};

int LoadProf_On(void);
void LoadProf_Enter(int part);
void LoadProf_Leave(void);
// One received block handed to a stream.
void LoadProf_Block(int32_t bytes);
// The window's progress stack became empty: the load is over.
void LoadProf_Idle(void);

// Counts the enclosing block as one part.
struct LoadProfScope {
    explicit LoadProfScope(int part) { LoadProf_Enter(part); }
    ~LoadProfScope() { LoadProf_Leave(); }
    LoadProfScope(const LoadProfScope &) = delete;
    LoadProfScope &operator=(const LoadProfScope &) = delete;
};

#endif

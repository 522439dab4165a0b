// Load profile: exclusive times per part, written as one line per load.
#include "core/loadprof.h"

#include "core/mem.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>
// The counters from kernel32 itself, without linking psapi.
#define PSAPI_VERSION 2
#include <psapi.h>

namespace {

enum { STACK_MAX = 64 };

int g_On = -1; // -1 not yet looked at
char g_Path[MAX_PATH];
LARGE_INTEGER g_Frequency;
int64_t g_Last;      // when the innermost part last changed
int64_t g_FirstByte; // 0 before the load's first block
int64_t g_Spent[LOADPROF_PARTS];
int32_t g_Calls[LOADPROF_PARTS];
int g_Stack[STACK_MAX];
int g_Depth;
int32_t g_Blocks;
int64_t g_Bytes;

int64_t Now(void)
{
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

int Top(void)
{
    return g_Depth > 0 ? g_Stack[g_Depth - 1] : LOADPROF_OTHER;
}

// Gives the time since the last change to the part on top, so it must run before the stack
// changes. With task entered at 100, recv inside it from 130 to 150 and task left at 160, task
// gets 30 + 10 and recv 20. Before the first block only g_Last moves on.
void Charge(void)
{
    int64_t now = Now();
    if (g_FirstByte) g_Spent[Top()] += now - g_Last;
    g_Last = now;
}

double Ms(int64_t ticks)
{
    return (double)ticks * 1000.0 / (double)g_Frequency.QuadPart;
}

} // namespace

int LoadProf_On(void)
{
    if (g_On < 0) {
        DWORD n = GetEnvironmentVariableA("CORVEX_LOAD_PROFILE", g_Path, sizeof g_Path);
        // The call returns 0 for an unset variable and the needed size when the path does not fit;
        // both leave profiling off. The answer is kept, so later changes to the variable have no
        // effect.
        g_On = n > 0 && n < sizeof g_Path;
        QueryPerformanceFrequency(&g_Frequency);
    }
    return g_On;
}

void LoadProf_Enter(int part)
{
    if (!LoadProf_On()) return;
    Charge();
    if (g_Depth < STACK_MAX) g_Stack[g_Depth] = part;
    g_Depth++;
    if (g_FirstByte) g_Calls[part]++;
}

void LoadProf_Leave(void)
{
    if (!LoadProf_On() || g_Depth <= 0) return;
    Charge();
    g_Depth--;
}

void LoadProf_Block(int32_t bytes)
{
    if (!LoadProf_On()) return;
    if (!g_FirstByte) {
        // The first block starts the load's clock and drops the earlier counts. The stack stays,
        // so a part already open is charged from here on, though its entry is not in g_Calls.
        g_FirstByte = g_Last = Now();
        memset(g_Spent, 0, sizeof g_Spent);
        memset(g_Calls, 0, sizeof g_Calls);
    }
    g_Blocks++;
    g_Bytes += bytes;
}

void LoadProf_Idle(void)
{
    if (!LoadProf_On() || !g_FirstByte) return;
    // Brings g_Last up to now, so total spans the whole load and the parts' times add up to it.
    Charge();
    int64_t total = g_Last - g_FirstByte;
    // Indexed by LoadProfPart, so the order must follow that enum.
    static const char *const names[LOADPROF_PARTS] = {
        "other", "task", "layout", "paint", "scroll", "status", "peek", "wait", "recv", "write"};
    PROCESS_MEMORY_COUNTERS memory = {};
    memory.cb = sizeof memory;
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
    FILE *f = fopen(g_Path, "a");
    if (f) {
        int32_t blocks = g_Blocks > 0 ? g_Blocks : 1;
        fprintf(f, "blocks=%ld bytes=%lld total_ms=%.1f per_block_ms=%.3f peak_mb=%.1f",
                (long)g_Blocks, (long long)g_Bytes, Ms(total), Ms(total) / blocks,
                (double)memory.PeakWorkingSetSize / 1048576.0);
        for (int i = 0; i < LOADPROF_PARTS; i++)
            fprintf(f, " %s_ms=%.1f/%ld", names[i], Ms(g_Spent[i]), (long)g_Calls[i]);
        // Private bytes and live heap blocks: what a left page still holds.
        fprintf(f, " working_mb=%.1f private_mb=%.1f live_blocks=%ld\n",
                (double)memory.WorkingSetSize / 1048576.0,
                (double)memory.PagefileUsage / 1048576.0, Mem_LiveBlocks());
        fclose(f);
    }
    // Cleared even when the file could not be opened; a zero g_FirstByte makes the next block
    // start a new load.
    g_FirstByte = 0;
    g_Blocks = 0;
    g_Bytes = 0;
}

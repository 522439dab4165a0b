// Access violations inside module calls. The compiler has no structured
// exception handling, so a vectored handler catches the fault while a guard
// is active and resumes the thread in a landing function that jumps back to
// the guard. Resuming (rather than jumping out of the handler) lets the
// system's exception dispatch finish normally, on Windows and under Wine.
#include "protocols/secmod.h"

#include <windows.h>

namespace {

struct GuardFrame {
    void *jump[5];          // __builtin_setjmp buffer
    GuardFrame *outer;
};

GuardFrame *g_guard;
PVOID g_handler;
// The landing's own stack: the thread's may be what broke, and the
// dispatcher's frames and the context it resumes from lie on it.
alignas(16) char g_landingStack[4096];

__attribute__((noinline, noreturn)) void SecMod_GuardLanding()
{
    __builtin_longjmp(g_guard->jump, 1);
}

LONG CALLBACK SecMod_VectoredHandler(EXCEPTION_POINTERS *info)
{
    if (!g_guard || !info || !info->ExceptionRecord ||
        info->ExceptionRecord->ExceptionCode != EXCEPTION_ACCESS_VIOLATION)
        return EXCEPTION_CONTINUE_SEARCH;
    CONTEXT *context = info->ContextRecord;
    // Aligned as just after a call.
    uintptr_t sp = ((uintptr_t)(g_landingStack + sizeof g_landingStack)) & ~(uintptr_t)15;
#ifdef _WIN64
    context->Rsp = (DWORD64)(sp - 8);
    context->Rip = (DWORD64)(uintptr_t)SecMod_GuardLanding;
#else
    context->Esp = (DWORD)(sp - 4);
    context->Eip = (DWORD)(uintptr_t)SecMod_GuardLanding;
#endif
    return EXCEPTION_CONTINUE_EXECUTION;
}

} // namespace

__attribute__((noinline)) int SecMod_RunGuarded(void (*body)(void *data), void *data)
{
    if (!g_handler) g_handler = AddVectoredExceptionHandler(1, SecMod_VectoredHandler);
    if (!g_handler) {
        // Without the handler a fault would end the program either way.
        body(data);
        return 1;
    }
    GuardFrame frame;
    frame.outer = g_guard;
    if (__builtin_setjmp(frame.jump)) {
        // Locals may not have survived the jump; the global did.
        g_guard = g_guard->outer;
        return 0;
    }
    g_guard = &frame;
    body(data);
    g_guard = frame.outer;
    return 1;
}

// Stand-in until the line formatter exists: there is nothing to lay out
// with, so a reformat does nothing, as for a window without a document.
#include "document/layout.h"

static int32_t g_LayoutStubReformats;

void Layout_ReformatWindow(WindowRecord *)
{
    g_LayoutStubReformats++;
}

int32_t Layout_StubReformatCount(void)
{
    return g_LayoutStubReformats;
}

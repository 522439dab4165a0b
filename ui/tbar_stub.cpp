// Stand-in until the frame and toolbar windows exist: no window has a URL
// bar yet, so nothing is told and the answer is that of a missing bar.
#include "ui/tbar.h"

int TBar_NotifyBusy(WindowRecord *window, int busy)
{
    (void)window;
    (void)busy;
    return 0;
}

// Stand-in until the document window exists: there is no view to scroll,
// so scrolling fails as it does for a window without a document window.
#include "ui/view.h"

int View_ScrollTo(WindowRecord *, int32_t)
{
    return 0;
}

// Stand-in until text selection exists: there is never a selection to draw.
#include "document/select.h"

void Paint_Selection(WindowRecord *, const DocPos *, const DocPos *, int) {}

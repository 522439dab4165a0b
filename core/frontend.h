// The one table through which core/ and the layers below the user interface
// ask it for what only it can do: show an error, show that a window is busy,
// draw progress, give the window socket notices go to, repaint what shows a
// changed image. The user interface fills it once at start-up; until then
// every slot is empty and a caller does without (a test of a lower layer
// runs that way). Every slot says what an empty one means.
#ifndef CORVEX_CORE_FRONTEND_H
#define CORVEX_CORE_FRONTEND_H

#include <stdint.h>

struct LoadContext;

struct FrontendTable {
    // --- errors and busy state ---

    // --- progress drawing ---

    // --- sockets ---

    // --- images ---
    // What imageChanged is told: the image failed or was reset (every
    // element showing it is drawn again, its placeholder), or more of its
    // rows are ready; with IMAGE_PASS_DOCLESS a user of the image without a
    // document is passed over instead of ending the walk.
    enum { IMAGE_REDRAW = 0, IMAGE_ROWS = 1, IMAGE_PASS_DOCLESS = 2 };
    // An image changed: every window whose current document uses it shows
    // it anew. For new rows a window reformats when the image's size changed
    // its layout, and paints the element when it has the image's size.
    // Empty: nothing is repainted.
    void (*imageChanged)(struct ImageRecord *image, int32_t how);

    // --- documents ---

    // --- protocols ---

    int32_t filled; // 1 once the user interface filled the table
};

// What the user interface filled in; all empty before Frontend_Set.
extern FrontendTable g_Frontend;

// Copies the table in; later calls replace it (the tests swap slots).
void Frontend_Set(const FrontendTable *table);

#endif

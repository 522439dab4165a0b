// Every Windows test program begins wired as the program's start-up wires
// it, so a test of a lower layer sees the same answers from the user
// interface that it did before the layers were parted.
#include "ui/app.h"

namespace {

struct Wiring {
    Wiring()
    {
        App_RegisterBuiltins();
        App_FillFrontend();
    }
} g_wiring;

} // namespace

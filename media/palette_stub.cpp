// Stand-in until the display palette exists: the display depth is still
// recorded, but no palette is made.
#include "media/palette.h"

#include "ui/app.h"

void Palette_Create(void)
{
    HDC dc = GetDC(nullptr);
    int bits = GetDeviceCaps(dc, BITSPIXEL), planes = GetDeviceCaps(dc, PLANES);
    ReleaseDC(nullptr, dc);
    g_App.displayDepth = bits > planes ? bits : planes;
}

void Palette_Destroy(void) {}
void Palette_Select(HDC) {}
void Palette_UpdateColors(void) {}

// Stand-in until the bitmap code exists: nothing is drawn and the device is
// left untouched; the last image call is remembered for the tests.
#include "media/dib.h"

static DIBStubCall g_DibStubLast;

void DIB_DrawImage(WindowRecord *, HDC, int32_t left, int32_t top, int32_t right, int32_t bottom,
                   int32_t border, int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                   int32_t sourceHeight, const uint8_t *, const BITMAPINFO *, UINT, DWORD,
                   int32_t transparent)
{
    int32_t calls = g_DibStubLast.calls + 1;
    g_DibStubLast = {calls,   left,    top,         right,        bottom,     border,
                     sourceX, sourceY, sourceWidth, sourceHeight, transparent};
}

void DIB_StretchImage(HDC, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sourceX,
                      int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight,
                      const ImageRecord *)
{
    int32_t calls = g_DibStubLast.calls + 1;
    g_DibStubLast = {calls,   x,       y,           x + width,    y + height, 0,
                     sourceX, sourceY, sourceWidth, sourceHeight, -1};
}

void DIB_TileBackground(WindowRecord *, HDC, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t)
{
}

const DIBStubCall *DIB_StubLastCall(void)
{
    return &g_DibStubLast;
}

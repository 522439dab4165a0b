// Stand-in until the bitmap code exists: nothing is drawn and the device is
// left untouched; the last image call is remembered for the tests. Without
// cached images there is no palette to rebuild.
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

void DIB_RebuildPalettes(void) {}

// The monochrome-mask method, without a display palette to realise.
void DIB_TransparentBlt(HDC dc, HBITMAP bitmap, int x, int y, COLORREF transparent)
{
    BITMAP info;
    if (!bitmap || !GetObjectA(bitmap, sizeof info, &info)) return;
    int width = info.bmWidth, height = info.bmHeight;
    HDC source = CreateCompatibleDC(dc), mask = CreateCompatibleDC(dc);
    HBITMAP maskBits = CreateBitmap(width, height, 1, 1, nullptr);
    if (source && mask && maskBits) {
        HGDIOBJ oldSource = SelectObject(source, bitmap);
        HGDIOBJ oldMask = SelectObject(mask, maskBits);
        // Transparent pixels become white in the mask.
        SetBkColor(source, transparent);
        BitBlt(mask, 0, 0, width, height, source, 0, 0, SRCCOPY);
        // Keep the destination under them, the picture elsewhere.
        COLORREF oldBk = SetBkColor(dc, RGB(255, 255, 255));
        COLORREF oldText = SetTextColor(dc, RGB(0, 0, 0));
        BitBlt(dc, x, y, width, height, source, 0, 0, SRCINVERT);
        BitBlt(dc, x, y, width, height, mask, 0, 0, SRCAND);
        BitBlt(dc, x, y, width, height, source, 0, 0, SRCINVERT);
        SetBkColor(dc, oldBk);
        SetTextColor(dc, oldText);
        SelectObject(mask, oldMask);
        SelectObject(source, oldSource);
    }
    if (maskBits) DeleteObject(maskBits);
    if (mask) DeleteDC(mask);
    if (source) DeleteDC(source);
}

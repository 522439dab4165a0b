// Stand-in until the image decoders exist: there is no image converter, so
// every stream stack through one fails to build.
#include "media/image.h"

Stream *GIF_NewStream(WindowRecord *, Request *, intptr_t, Atom, Atom, Stream *)
{
    return nullptr;
}

Stream *JPEG_NewStream(WindowRecord *, Request *, intptr_t, Atom, Atom, Stream *)
{
    return nullptr;
}

Stream *XBM_NewStream(WindowRecord *, Request *, intptr_t, Atom, Atom, Stream *)
{
    return nullptr;
}

Stream *Map_NewStream(WindowRecord *, Request *, intptr_t, Atom, Atom, Stream *)
{
    return nullptr;
}

// Without viewers, players or caches there is nothing to close or free; the
// display depth is still recorded, but no palette is made.
#include "media/viewer.h"
#include "ui/app.h"

void ImageViewer_DestroyAll(void) {}
void Sound_DestroyAll(void) {}
void SoundPlayer_RefreshButtons(void) {}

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
void Image_FreeCache(void) {}
void Map_FreeCache(void) {}

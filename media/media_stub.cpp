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
void Image_FreeCache(void) {}
void Map_FreeCache(void) {}

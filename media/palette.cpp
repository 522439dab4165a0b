// The display palette. Every entry keeps flags 0: PC_NOCOLLAPSE would stop
// the mask colours of transparent drawing from matching the system's black
// and white.
#include "media/palette.h"

#include "core/mem.h"
#include "core/prefs.h"
#include "media/dib.h"
#include "media/image.h"

// Keeps one shared 218-entry palette for 8-bit displays and the colour depth of whatever display
// is in use. Palette_Create measures the screen and passes the depth to Palette_CreateForDepth,
// which fills s_Logical and makes s_Palette from it. Both last until Palette_Destroy;
// Palette_Select and Palette_UpdateColors do nothing while s_Palette is null.
static HPALETTE s_Palette;
static LOGPALETTE *s_Logical;

LOGPALETTE *Palette_AllocLog(int count)
{
    if (count <= 0) return nullptr;
    // LOGPALETTE already holds one entry, so only count - 1 are added: 218 entries need the
    // structure plus 217.
    size_t size = sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * (size_t)(count - 1);
    LOGPALETTE *log = (LOGPALETTE *)Mem_Calloc(1, size);
    if (!log) return nullptr;
    log->palVersion = 0x300;
    log->palNumEntries = (WORD)count;
    return log;
}

static void Palette_SetEntry(PALETTEENTRY *entry, COLORREF color)
{
    entry->peRed = GetRValue(color);
    entry->peGreen = GetGValue(color);
    entry->peBlue = GetBValue(color);
    entry->peFlags = 0;
}

static int32_t s_DisplayDepth;

int32_t Palette_DisplayDepth(void)
{
    return s_DisplayDepth;
}

void Palette_SetDisplayDepth(int32_t depth)
{
    s_DisplayDepth = depth;
}

int Palette_CreateForDepth(int depth)
{
    s_DisplayDepth = depth;
    // An existing palette is kept. The result is 1 even when none could be made, so only
    // Palette_Handle tells whether there is one.
    if (depth != 8 || s_Palette) return 1;
    s_Logical = Palette_AllocLog(PALETTE_ENTRIES);
    if (!s_Logical) return 1;
    for (int r = 0; r < 6; r++)
        for (int g = 0; g < 6; g++)
            for (int b = 0; b < 6; b++) {
                // Red 1, green 2, blue 3 gives entry 36 + 12 + 3 = 51 with the colour 51, 102,
                // 153.
                PALETTEENTRY *e = &s_Logical->palPalEntry[r * 36 + g * 6 + b];
                e->peRed = (BYTE)(r * 51);
                e->peGreen = (BYTE)(g * 51);
                e->peBlue = (BYTE)(b * 51);
                e->peFlags = 0;
            }
    Palette_SetEntry(&s_Logical->palPalEntry[PALETTE_BACKGROUND], Pref_GetBackgroundColor());
    Palette_SetEntry(&s_Logical->palPalEntry[PALETTE_TEXT], Pref_GetTextColor());
    s_Palette = CreatePalette(s_Logical);
    return 1;
}

static int32_t Palette_CacheLimit(void)
{
    return g_Prefs.imageCacheNumber > 0 ? g_Prefs.imageCacheNumber : 50;
}

int Palette_Create(void)
{
    // The image cache frees palettes and follows the setting from now on.
    static const ImageCacheHooks hooks = {DIB_FreeImage, Palette_CacheLimit};
    Image_SetCacheHooks(&hooks);
    HDC dc = GetDC(nullptr);
    int bits = GetDeviceCaps(dc, BITSPIXEL), planes = GetDeviceCaps(dc, PLANES);
    ReleaseDC(nullptr, dc);
    return Palette_CreateForDepth(bits > planes ? bits : planes);
}

int Palette_Select(HDC dc)
{
    // The depth is tested too, since Palette_SetDisplayDepth can change it while a palette exists.
    if (s_DisplayDepth != 8 || !s_Palette || !dc) return 0;
    SelectPalette(dc, s_Palette, FALSE);
    return RealizePalette(dc) != GDI_ERROR;
}

void Palette_UpdateColors(void)
{
    if (!s_Palette) return;
    PALETTEENTRY entries[2];
    Palette_SetEntry(&entries[0], Pref_GetBackgroundColor());
    Palette_SetEntry(&entries[1], Pref_GetTextColor());
    // The two entries are adjacent, so one call sets both; the screen follows only when the
    // palette is next realised.
    SetPaletteEntries(s_Palette, PALETTE_BACKGROUND, 2, entries);
}

void Palette_Destroy(void)
{
    if (s_Palette) DeleteObject(s_Palette);
    // Cleared so that a later Palette_CreateForDepth builds a new palette instead of keeping a
    // deleted handle.
    s_Palette = nullptr;
    Mem_Free(s_Logical);
    s_Logical = nullptr;
}

HPALETTE Palette_Handle(void)
{
    return s_Palette;
}

const LOGPALETTE *Palette_Logical(void)
{
    return s_Logical;
}

// Headers, drawing, tiling and printing of decoded images.
#include "media/dib.h"

#include <string.h>

#include <initializer_list>

#include "core/loadctx.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "document/color.h"
#include "document/doc.h"
#include "media/image.h"
#include "media/mediahost.h"
#include "media/palette.h"

// Pairs decoded pixel rows with bitmap headers that suit the display depth, and paints them
// through GDI. DIB_PrepareImage stores a screen header in the image record, while DIB_StretchImage
// builds a temporary one for each call. Pictures with a transparent index are combined in memory
// with the document's tiled or solid background before they reach the target. That path, and the
// tiling of a transparent background image, write into the header's colour table, so a header must
// be writable and belong to one draw at a time. The image calls also record their arguments in one
// shared log.
const uint8_t DIB_VGA16[16][3] = {
    {0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
    {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {128, 128, 128},
    {192, 192, 192}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
    {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
};

static DIBCallLog s_LastCall;

const DIBCallLog *DIB_LastCall(void)
{
    return &s_LastCall;
}

namespace {

// A header block with room for `entries` table entries of `entrySize` bytes.
BITMAPINFO *NewHeader(int32_t width, int32_t height, int bits, int entries, size_t entrySize)
{
    // At least one table entry is allocated even for 24-bit images, so the block is never smaller
    // than a BITMAPINFO. A 256-colour header takes 40 + 256 * 4 = 1064 bytes.
    size_t size = sizeof(BITMAPINFOHEADER) + (size_t)(entries > 0 ? entries : 1) * entrySize;
    BITMAPINFO *info = (BITMAPINFO *)Mem_Calloc(1, size);
    if (!info) return nullptr;
    BITMAPINFOHEADER &h = info->bmiHeader;
    h.biSize = sizeof(BITMAPINFOHEADER);
    // One-bit widths are rounded up to a multiple of 16 pixels, so 17 becomes 32. The header width
    // can therefore exceed the picture's own width.
    h.biWidth = bits == 1 ? (width + 15) / 16 * 16 : width;
    // A positive height means bottom-up rows, which is why the drawing code converts source
    // positions that are counted from the top.
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = (WORD)bits;
    h.biCompression = BI_RGB;
    h.biClrUsed = (DWORD)entries;
    return info;
}

RGBQUAD Quad(COLORREF c)
{
    RGBQUAD q;
    q.rgbRed = GetRValue(c);
    q.rgbGreen = GetGValue(c);
    q.rgbBlue = GetBValue(c);
    q.rgbReserved = 0;
    return q;
}

BITMAPINFO *PaletteHeader(int32_t width, int32_t height, HPALETTE palette, int32_t transparent,
                          uint32_t flags, COLORREF clearColor, COLORREF setColor,
                          COLORREF transparentColor)
{
    // The two-colour form uses only the clear and set colours; the palette and the transparent
    // index play no part in it.
    if (flags & IMAGE_ONE_BIT) {
        BITMAPINFO *info = NewHeader(width, height, 1, 2, sizeof(RGBQUAD));
        if (!info) return nullptr;
        info->bmiColors[0] = Quad(clearColor);
        info->bmiColors[1] = Quad(setColor);
        return info;
    }
    BITMAPINFO *info = NewHeader(width, height, 8, 256, sizeof(RGBQUAD));
    if (!info) return nullptr;
    PALETTEENTRY entries[256];
    // GetPaletteEntries fills only the entries the palette has, so zeroing first makes the rest
    // black, as it does for all 256 when there is no palette.
    memset(entries, 0, sizeof entries);
    if (palette) GetPaletteEntries(palette, 0, 256, entries);
    for (int i = 0; i < 256; i++) {
        info->bmiColors[i].rgbRed = entries[i].peRed;
        info->bmiColors[i].rgbGreen = entries[i].peGreen;
        info->bmiColors[i].rgbBlue = entries[i].peBlue;
        info->bmiColors[i].rgbReserved = 0;
    }
    // This comes after the palette copy because it replaces one copied entry. An index of -1 or
    // one beyond the table changes nothing.
    if (transparent >= 0 && transparent < 256) info->bmiColors[transparent] = Quad(transparentColor);
    return info;
}

int TableEntries(const BITMAPINFOHEADER &h)
{
    // Images deeper than 8 bits have no table to index. A used count of 0 means a full table by
    // the bitmap format, so 8 bits give 256 entries, while the VGA header with its explicit 16
    // gives 16.
    if (h.biBitCount > 8) return 0;
    return h.biClrUsed ? (int)h.biClrUsed : 1 << h.biBitCount;
}

inline COLORREF Plain(COLORREF c)
{
    // Drops the top byte, which in a COLORREF can mark a palette-relative colour: 0x02FFFFFF
    // becomes 0x00FFFFFF and then compares equal to a plain RGB value.
    return c & 0xFFFFFF;
}

} // namespace

BITMAPINFO *DIB_HeaderCube(int32_t width, int32_t height, const uint8_t *, uint32_t flags)
{
    if (flags & IMAGE_ONE_BIT) {
        BITMAPINFO *info = NewHeader(width, height, 1, 2, sizeof(WORD) * 2);
        if (!info) return nullptr;
        // With DIB_PAL_COLORS the table holds 16-bit palette indices instead of colours, so it is
        // written as WORDs. Such a header must not be drawn with DIB_RGB_COLORS.
        WORD *table = (WORD *)info->bmiColors;
        table[0] = PALETTE_BACKGROUND;
        table[1] = PALETTE_TEXT;
        return info;
    }
    BITMAPINFO *info = NewHeader(width, height, 8, 256, sizeof(RGBQUAD));
    if (!info) return nullptr;
    WORD *table = (WORD *)info->bmiColors;
    // Pixel values map to the same display palette index; values from PALETTE_ENTRIES up fall back
    // to index 0. The WORDs fill only the first half of the space allocated for the table.
    for (int i = 0; i < 256; i++) table[i] = (WORD)(i < PALETTE_ENTRIES ? i : 0);
    return info;
}

BITMAPINFO *DIB_HeaderRGB(int32_t width, int32_t height, const uint8_t *, HPALETTE palette,
                          int32_t transparent, uint32_t flags)
{
    // White for clear bits and transparent pixels and black for set bits, independent of the
    // user's screen colours.
    return PaletteHeader(width, height, palette, transparent, flags, RGB(255, 255, 255),
                         RGB(0, 0, 0), RGB(255, 255, 255));
}

BITMAPINFO *DIB_HeaderFromPalette(int32_t width, int32_t height, const uint8_t *,
                                  HPALETTE palette, int32_t transparent, uint32_t flags)
{
    // Clear bits and the transparent entry both take the preferred background, not the document's
    // own; DIB_TileBackground puts the document's colour in when it draws.
    COLORREF background = Plain(Pref_GetBackgroundColor());
    return PaletteHeader(width, height, palette, transparent, flags, background,
                         Plain(Pref_GetTextColor()), background);
}

BITMAPINFO *DIB_HeaderVGA16(int32_t width, int32_t height, const uint8_t *)
{
    // Pixels stay 8 bits wide although only 16 colours are listed, so the rows must hold values
    // from 0 to 15.
    BITMAPINFO *info = NewHeader(width, height, 8, 16, sizeof(RGBQUAD));
    if (!info) return nullptr;
    for (int i = 0; i < 16; i++)
        info->bmiColors[i] = Quad(RGB(DIB_VGA16[i][0], DIB_VGA16[i][1], DIB_VGA16[i][2]));
    return info;
}

BITMAPINFO *DIB_Header24(int32_t width, int32_t height, const uint8_t *)
{
    return NewHeader(width, height, 24, 0, sizeof(RGBQUAD));
}

int DIB_PrepareImage(LoadContext *, ImageRecord *image)
{
    if (!image) return 0;
    // The old header goes first and the field is cleared, so calling again after a depth change
    // leaks nothing. If the new one cannot be allocated the field stays null, and DIB_DrawImage
    // and DIB_Background both check for that.
    Mem_Free(image->header);
    image->header = nullptr;
    int32_t w = image->width, h = image->height;
    int jpeg = (image->flags & IMAGE_JPEG_ROWS) != 0;
    // The 8-bit case is tested before the JPEG one because there every image, JPEG or not, is
    // drawn through display palette indices.
    if (Palette_DisplayDepth() == 8) {
        image->header = DIB_HeaderCube(w, h, image->rows, image->flags);
        // From here on the record's transparent index names the display palette's background slot.
        // An image without transparency keeps -1.
        if (!jpeg && image->transparent != -1) image->transparent = PALETTE_BACKGROUND;
        // DIB_StretchImage reads this flag to know that the pixels refer to the display palette
        // and not to the image's own.
        image->flags |= IMAGE_PALETTE_INDICES;
    } else if (jpeg) {
        image->header = Palette_DisplayDepth() == 4 ? DIB_HeaderVGA16(w, h, image->rows)
                                                : DIB_Header24(w, h, image->rows);
    } else {
        image->header = DIB_HeaderFromPalette(w, h, image->rows, (HPALETTE)image->palette,
                                              image->transparent, image->flags);
    }
    return 0;
}

void DIB_FreeImage(ImageRecord *image)
{
    if (!image) return;
    // Each pointer is cleared after its release, so a second call on the same record does nothing.
    // The record itself is not freed.
    if (image->palette) DeleteObject((HPALETTE)image->palette);
    image->palette = nullptr;
    Mem_Free(image->rows);
    image->rows = nullptr;
    Mem_Free(image->header);
    image->header = nullptr;
}

COLORREF DIB_DocBackground(LoadContext *window)
{
    // Without a window or a current document the choice falls through to the user's setting or the
    // system colour.
    const FormattedDoc *doc = window ? window->currentDoc : nullptr;
    if (doc && (doc->flags & COLOR_SET_BACKGROUND) && !g_Prefs.ignoreDocumentAttributes)
        return doc->backgroundColor;
    if (!g_Prefs.useSystemColors) return Pref_GetBackgroundColor();
    return GetSysColor(COLOR_WINDOW);
}

// The window's scroll offsets; none without a window.
static void ScrollOffsets(LoadContext *window, int32_t *x, int32_t *y)
{
    // Nothing is written when there is no window or no host hook, so callers must set both offsets
    // to 0 beforehand.
    if (window && g_MediaHost.scrollPos) g_MediaHost.scrollPos(window, x, y);
}

// A loaded background image that the document may show.
static ImageRecord *DIB_Background(LoadContext *window)
{
    FormattedDoc *doc = window ? window->currentDoc : nullptr;
    ImageRecord *image = doc ? doc->backgroundImage : nullptr;
    if (!image || g_Prefs.ignoreDocumentAttributes || !image->rows || !image->header) return nullptr;
    // DIB_TileBackground divides by these sizes and steps its loops by them; a zero would divide
    // by zero, and a zero step would never end.
    if (image->width <= 0 || image->height <= 0) return nullptr;
    return image;
}

int DIB_DrawImage(LoadContext *window, HDC dc, int32_t left, int32_t top, int32_t right,
                  int32_t bottom, int32_t border, int32_t sourceX, int32_t sourceY,
                  int32_t sourceWidth, int32_t sourceHeight, const uint8_t *rows,
                  const BITMAPINFO *header, UINT colorUse, DWORD rop, int32_t transparent)
{
    // The whole log is replaced, so the count is carried over by hand. This happens before the
    // checks, so calls that are turned away are logged too, with the rectangle as it was before
    // the border is taken off.
    int32_t calls = s_LastCall.calls + 1;
    s_LastCall = {calls,   left,    top,         right,        bottom,     border,
                  sourceX, sourceY, sourceWidth, sourceHeight, transparent};
    if (!dc || !rows || !header || header->bmiHeader.biSize != sizeof(BITMAPINFOHEADER)) return 0;
    left += border;
    top += border;
    right -= border;
    bottom -= border;
    if (transparent != -1) {
        // The bitmap serves only as a test that GDI can build the image; the drawing itself works
        // from the rows. If it cannot be made, the code goes on to the opaque draw below.
        HBITMAP check = CreateDIBitmap(dc, &header->bmiHeader, CBM_INIT, rows, header, colorUse);
        if (check) {
            // The mask tables are made in the header for the call and put back.
            DIB_DrawTransparent(window, dc, left, top, right, bottom, sourceX, sourceY,
                                sourceWidth, sourceHeight, rows, (BITMAPINFO *)header, colorUse,
                                transparent);
            DeleteObject(check);
            return header->bmiHeader.biHeight;
        }
    }
    int32_t sx = 0, sy = 0;
    ScrollOffsets(window, &sx, &sy);
    // Bottom-up rows: the source rectangle is counted from the bottom.
    int32_t fromBottom = header->bmiHeader.biHeight - (sourceY + sourceHeight);
    return StretchDIBits(dc, left - sx, top - sy, right - left, bottom - top, sourceX, fromBottom,
                         sourceWidth, sourceHeight, rows, header, colorUse, rop);
}

int DIB_DrawTransparent(LoadContext *window, HDC dc, int32_t left, int32_t top, int32_t right,
                        int32_t bottom, int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                        int32_t sourceHeight, const uint8_t *rows, BITMAPINFO *header,
                        UINT colorUse, int32_t transparent)
{
    int32_t w = right - left, h = bottom - top;
    int entries = TableEntries(header->bmiHeader);
    // The transparent index is used to write into the table, so it must lie inside it. Images of
    // 24 bits have no entries and always stop here.
    if (w <= 0 || h <= 0 || transparent < 0 || transparent >= entries) return 0;
    int palette = colorUse == DIB_PAL_COLORS;
    WORD *indices = (WORD *)header->bmiColors;
    RGBQUAD *quads = header->bmiColors;
    WORD savedIndices[256];
    RGBQUAD savedQuads[256];
    // The real table is saved because the header belongs to the caller, and it is also needed
    // again for the second pass.
    if (palette) memcpy(savedIndices, indices, sizeof(WORD) * (size_t)entries);
    else memcpy(savedQuads, quads, sizeof(RGBQUAD) * (size_t)entries);
    const RGBQUAD black = {0, 0, 0, 0}, white = {255, 255, 255, 0};
    // Builds the mask table. In the RGB form the transparent entry is white and all others black,
    // so ANDing the rows keeps the background under transparent pixels and blacks out the rest.
    for (int i = 0; i < entries; i++) {
        if (palette) indices[i] = i == transparent ? 215 : 0;
        else quads[i] = i == transparent ? white : black;
    }

    // The picture is put together off screen and copied over in one step, so the two passes are
    // never visible on the target.
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bitmap = memory ? CreateCompatibleBitmap(dc, w, h) : nullptr;
    if (memory && bitmap) {
        HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
        HPALETTE oldPalette = nullptr;
        // Palette indices in the header are resolved through the palette selected into the
        // context, so the memory context needs the display palette too.
        if (Palette_DisplayDepth() == 8 && Palette_Handle()) {
            oldPalette = SelectPalette(memory, Palette_Handle(), FALSE);
            RealizePalette(memory);
        }
        // What lies behind the image.
        if (window && window->currentDoc) {
            if (DIB_Background(window)) {
                // Passing left and top as the origin moves document coordinates to (0, 0) of the
                // memory bitmap, while the tiles stay in step with the page's own tiling.
                DIB_TileBackground(window, memory, left, top, right, bottom, left, top);
            } else {
                HBRUSH brush = CreateSolidBrush(DIB_DocBackground(window));
                RECT r = {0, 0, w, h};
                if (brush) {
                    FillRect(memory, &r, brush);
                    DeleteObject(brush);
                }
            }
        } else if (Palette_DisplayDepth() != 8) {
            HBRUSH brush = CreateSolidBrush(Pref_GetBackgroundColor());
            RECT r = {0, 0, w, h};
            if (brush) {
                FillRect(memory, &r, brush);
                DeleteObject(brush);
            }
        }
        int32_t fromBottom = header->bmiHeader.biHeight - (sourceY + sourceHeight);
        // First pass: ANDing with the mask cuts a black hole in the background where the image is
        // opaque.
        StretchDIBits(memory, 0, 0, w, h, sourceX, fromBottom, sourceWidth, sourceHeight, rows,
                      header, colorUse, SRCAND);
        if (palette) {
            memcpy(indices, savedIndices, sizeof(WORD) * (size_t)entries);
            // The real colours return with the transparent entry set to black, because ORing black
            // in the second pass leaves the background as it is.
            indices[transparent] = 0;
        } else {
            memcpy(quads, savedQuads, sizeof(RGBQUAD) * (size_t)entries);
            quads[transparent] = black;
        }
        // Second pass: the opaque pixels are ORed into the black hole left by the first, so they
        // appear in their true colours.
        StretchDIBits(memory, 0, 0, w, h, sourceX, fromBottom, sourceWidth, sourceHeight, rows,
                      header, colorUse, SRCPAINT);
        if (oldPalette) SelectPalette(memory, oldPalette, FALSE);
        // The bitmap must leave this context before DIB_Blt selects it into its own, since GDI
        // allows a bitmap in only one memory context at a time.
        SelectObject(memory, oldBitmap);
        int32_t sx = 0, sy = 0;
        ScrollOffsets(window, &sx, &sy);
        DIB_Blt(dc, bitmap, left - sx, top - sy, w, h);
    }
    // Runs even when the memory context or bitmap could not be made, because the table was already
    // overwritten with the mask by then.
    if (palette) memcpy(indices, savedIndices, sizeof(WORD) * (size_t)entries);
    else memcpy(quads, savedQuads, sizeof(RGBQUAD) * (size_t)entries);
    if (bitmap) DeleteObject(bitmap);
    if (memory) DeleteDC(memory);
    return h;
}

void DIB_Blt(HDC dc, HBITMAP bitmap, int x, int y, int width, int height)
{
    HDC memory = CreateCompatibleDC(dc);
    if (!memory) return;
    // The caller must not have the bitmap selected anywhere else. It is deselected again before
    // the context is deleted, and the caller still owns it.
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(dc, x, y, width, height, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
}

int DIB_StretchImage(HDC dc, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sourceX,
                     int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight,
                     const ImageRecord *image)
{
    int32_t calls = s_LastCall.calls + 1;
    // Width and height are logged as right and bottom edges to fit the shared record, and the
    // transparent field is always -1 here.
    s_LastCall = {calls,   x,       y,           x + width,    y + height, 0,
                  sourceX, sourceY, sourceWidth, sourceHeight, -1};
    if (!dc || !image || !image->rows) return 0;
    int32_t w = image->width, h = image->height;
    int jpeg = (image->flags & IMAGE_JPEG_ROWS) != 0;
    BITMAPINFO *header;
    // The record's own header may hold screen palette indices, so a new one with real colours is
    // built for this draw. Palette-index pixels look up the display palette with the background
    // slot white; JPEG rows on 8-bit displays use the same palette with no white entry.
    if (Palette_DisplayDepth() == 8 && (image->flags & IMAGE_PALETTE_INDICES) && !jpeg)
        header = DIB_HeaderRGB(w, h, image->rows, Palette_Handle(), PALETTE_BACKGROUND,
                               image->flags);
    else if (Palette_DisplayDepth() == 8 && jpeg)
        header = DIB_HeaderRGB(w, h, image->rows, Palette_Handle(), -1, image->flags);
    else if (jpeg && Palette_DisplayDepth() == 4)
        header = DIB_HeaderVGA16(w, h, image->rows);
    else if (jpeg)
        header = DIB_Header24(w, h, image->rows);
    else
        header = DIB_HeaderRGB(w, h, image->rows, (HPALETTE)image->palette, image->transparent,
                               image->flags);
    if (!header) return 0;
    // Turns the top-based source rectangle into a bottom-up one, as in DIB_DrawImage.
    int32_t fromBottom = h - (sourceY + sourceHeight);
    int result = StretchDIBits(dc, x, y, width, height, sourceX, fromBottom, sourceWidth,
                               sourceHeight, image->rows, header, DIB_RGB_COLORS, SRCCOPY);
    Mem_Free(header);
    return result;
}

void DIB_TileBackground(LoadContext *window, HDC dc, int32_t left, int32_t top, int32_t right,
                        int32_t bottom, int32_t originX, int32_t originY)
{
    ImageRecord *image = DIB_Background(window);
    if (!image || !dc) return;
    int32_t w = image->width, h = image->height;
    UINT colorUse = Palette_DisplayDepth() == 8 ? DIB_PAL_COLORS : DIB_RGB_COLORS;
    if (image->transparent != -1) {
        COLORREF background = DIB_DocBackground(window);
        if (Palette_DisplayDepth() == 8) {
            HPALETTE palette = Palette_Handle();
            PALETTEENTRY entry;
            // On 8-bit displays transparent pixels show whatever colour the background slot holds,
            // so that slot is changed to the document's colour. The palette is shared, so it is
            // rewritten and selected again only when the colour really differs.
            if (palette && GetPaletteEntries(palette, PALETTE_BACKGROUND, 1, &entry) == 1 &&
                RGB(entry.peRed, entry.peGreen, entry.peBlue) != Plain(background)) {
                entry.peRed = GetRValue(background);
                entry.peGreen = GetGValue(background);
                entry.peBlue = GetBValue(background);
                entry.peFlags = 0;
                SetPaletteEntries(palette, PALETTE_BACKGROUND, 1, &entry);
                Palette_Select(dc);
            }
        } else if (image->transparent < TableEntries(image->header->bmiHeader)) {
            // On other depths the colour is written straight into the record's header and stays
            // there after the call. The range check also skips headers without a colour table.
            image->header->bmiColors[image->transparent] = Quad(Plain(background));
        }
    }
    // One device bitmap is made once and copied for every tile. It must come after the background
    // colour is set, because the conversion fixes the colours.
    HBITMAP bitmap =
        CreateDIBitmap(dc, &image->header->bmiHeader, CBM_INIT, image->rows, image->header, colorUse);
    HDC memory = bitmap ? CreateCompatibleDC(dc) : nullptr;
    HGDIOBJ old = memory ? SelectObject(memory, bitmap) : nullptr;
    // Starts at the tile boundary at or before the corner, so the pattern stays fixed to the
    // document whichever part is repainted. With left 130 and tiles 50 wide, x0 is 100, and an
    // origin of 130 draws that tile at -30.
    int32_t x0 = left / w * w, y0 = top / h * h;
    for (int32_t y = y0; y <= bottom; y += h)
        for (int32_t x = x0; x <= right; x += w) {
            // Without a memory context each tile is converted from the rows again, which is slower
            // but gives the same pattern.
            if (memory)
                BitBlt(dc, x - originX, y - originY, w, h, memory, 0, 0, SRCCOPY);
            else
                StretchDIBits(dc, x - originX, y - originY, w, h, 0, 0, w, h, image->rows,
                              image->header, colorUse, SRCCOPY);
        }
    if (memory) {
        SelectObject(memory, old);
        DeleteDC(memory);
    }
    if (bitmap) DeleteObject(bitmap);
}

void DIB_TransparentBlt(HDC dc, HBITMAP bitmap, int x, int y, COLORREF transparent)
{
    BITMAP info;
    if (!dc || !bitmap || !GetObjectA(bitmap, sizeof info, &info)) return;
    // Coordinates are cut to signed 16 bits, so 65535 is treated as -1.
    x = (int16_t)x;
    y = (int16_t)y;
    HDC source = CreateCompatibleDC(dc);
    HDC save = CreateCompatibleDC(dc), back = CreateCompatibleDC(dc);
    HDC object = CreateCompatibleDC(dc), mem = CreateCompatibleDC(dc);
    if (!source || !save || !back || !object || !mem) {
        // Some contexts may exist when another failed, so only those that were made are deleted.
        for (HDC d : {source, save, back, object, mem})
            if (d) DeleteDC(d);
        return;
    }
    HGDIOBJ oldSource = SelectObject(source, bitmap);
    SetMapMode(source, GetMapMode(dc));
    POINT size = {info.bmWidth, info.bmHeight};
    // The bitmap's size is in device pixels, but the copies below use logical units, so it is
    // converted through the mapping mode just taken from the target.
    DPtoLP(source, &size, 1);
    int w = size.x, h = size.y;
    HPALETTE palette = Palette_Handle();
    HDC all[] = {dc, source, save, back, object, mem};
    // A null entry means that no palette was replaced in that context, and the restore loop skips
    // it.
    HPALETTE oldPalettes[6] = {};
    if (palette && Palette_DisplayDepth() == 8)
        for (int i = 0; i < 6; i++) {
            oldPalettes[i] = SelectPalette(all[i], palette, FALSE);
            RealizePalette(all[i]);
        }
    HBITMAP andBack = CreateBitmap(w, h, 1, 1, nullptr);   // the inverse mask
    HBITMAP andObject = CreateBitmap(w, h, 1, 1, nullptr); // the mask
    HBITMAP memBits = CreateCompatibleBitmap(dc, w, h);
    HBITMAP saveBits = CreateCompatibleBitmap(dc, w, h);
    if (andBack && andObject && memBits && saveBits) {
        HGDIOBJ oldBack = SelectObject(back, andBack);
        HGDIOBJ oldObject = SelectObject(object, andObject);
        HGDIOBJ oldMem = SelectObject(mem, memBits);
        HGDIOBJ oldSave = SelectObject(save, saveBits);
        // The source bitmap is altered during the masking below, so a copy is kept to put back at
        // the end.
        BitBlt(save, 0, 0, w, h, source, 0, 0, SRCCOPY);
        // When GDI copies colour to a one-bit bitmap, pixels equal to the source's background
        // colour become 1 and all others 0. Setting that colour to the transparent one turns the
        // next copy into a mask.
        COLORREF oldColor = SetBkColor(source, transparent);
        BitBlt(object, 0, 0, w, h, source, 0, 0, SRCCOPY); // transparent pixels white
        SetBkColor(source, oldColor);
        BitBlt(back, 0, 0, w, h, object, 0, 0, NOTSRCCOPY);
        BitBlt(mem, 0, 0, w, h, dc, x, y, SRCCOPY);
        // Keeps the destination under transparent pixels and blackens it where the image will go.
        BitBlt(mem, 0, 0, w, h, object, 0, 0, SRCAND);
        // The inverse mask blackens the transparent pixels of the source, so the OR that follows
        // adds only the opaque ones.
        BitBlt(source, 0, 0, w, h, back, 0, 0, SRCAND);
        BitBlt(mem, 0, 0, w, h, source, 0, 0, SRCPAINT);
        BitBlt(dc, x, y, w, h, mem, 0, 0, SRCCOPY);
        // Gives the caller's bitmap its original pixels back.
        BitBlt(source, 0, 0, w, h, save, 0, 0, SRCCOPY);
        SelectObject(back, oldBack);
        SelectObject(object, oldObject);
        SelectObject(mem, oldMem);
        SelectObject(save, oldSave);
    }
    // The bitmaps were deselected above, which must come first because GDI does not delete a
    // bitmap that is still selected into a context.
    for (HBITMAP b : {andBack, andObject, memBits, saveBits})
        if (b) DeleteObject(b);
    // The list includes the caller's own context, which has to get its former palette back and is
    // not deleted below.
    if (palette && Palette_DisplayDepth() == 8)
        for (int i = 0; i < 6; i++)
            if (oldPalettes[i]) SelectPalette(all[i], oldPalettes[i], FALSE);
    SelectObject(source, oldSource);
    for (HDC d : {source, save, back, object, mem}) DeleteDC(d);
}

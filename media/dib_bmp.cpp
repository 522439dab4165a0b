// BMP files of decoded images, and new headers after a colour change.
#include <stdio.h>
#include <string.h>

#include "core/err.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "media/dib.h"
#include "media/image.h"
#include "media/palette.h"
#include "resources/strings.h"

namespace {

// Writes the bits of a decoded image out as an uncompressed BMP, and recolours cached images to
// the current background colour. DIB_WriteBMP checks the sizes, gathers the colour table, lays out
// the 54 header bytes with Put16 and Put32, low byte first, and then writes header, table and rows
// in that order. On an 8-bit display the image header holds palette indices, so DisplayColours
// looks up the real colours. DIB_RebuildPalettes does nothing on such a display; elsewhere it
// replaces the palette and then the header of the records concerned.
void Put16(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

void Put32(uint8_t *p, uint32_t v)
{
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

// The colours of display palette entries [first, first + count).
void DisplayColours(RGBQUAD *out, int first, int count)
{
    const LOGPALETTE *log = Palette_Logical();
    for (int i = 0; i < count; i++) {
        int n = first + i;
        RGBQUAD q = {0, 0, 0, 0};
        PALETTEENTRY e;
        // Each entry is tried in the palette handle first, then in the logical palette, and stays
        // black when neither has it.
        if (Palette_Handle() && n < PALETTE_ENTRIES &&
            GetPaletteEntries(Palette_Handle(), (UINT)n, 1, &e) == 1) {
            q.rgbRed = e.peRed;
            q.rgbGreen = e.peGreen;
            q.rgbBlue = e.peBlue;
        } else if (log && n < log->palNumEntries) {
            q.rgbRed = log->palPalEntry[n].peRed;
            q.rgbGreen = log->palPalEntry[n].peGreen;
            q.rgbBlue = log->palPalEntry[n].peBlue;
        }
        out[i] = q;
    }
}

} // namespace

// Returns 1 only when the whole file was written. A positive width replaces the header's own in
// the file; rows are written exactly as they lie in memory.
int DIB_WriteBMP(const char *fileName, const BITMAPINFO *header, const uint8_t *rows,
                 int32_t width)
{
    if (!fileName || !header || !rows) return 0;
    const BITMAPINFOHEADER &h = header->bmiHeader;
    int bits = h.biBitCount;
    int32_t w = width > 0 ? width : h.biWidth;
    int32_t height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    int entries = bits == 8 ? 256 : bits == 1 ? 2 : 0;
    // The rows as they are in memory (a one-bit header's width is rounded
    // up to 16, which gives the same padded row size).
    uint64_t rowBytes = ((uint64_t)bits * (uint64_t)h.biWidth + 31) / 32 * 4;
    uint64_t trueRowBytes = ((uint64_t)bits * (uint64_t)w + 31) / 32 * 4;
    if (bits != 1 && bits != 8 && bits != 24) return 0;
    // The two widths may differ only within the row padding: at one bit, widths 10 and 16 both
    // give 4-byte rows, while 10 and 40 give 4 and 8 and are refused.
    if (trueRowBytes != rowBytes || height <= 0 || w <= 0) return 0;
    uint64_t imageBytes = rowBytes * (uint64_t)height;
    // Two headers of 14 and 40 bytes, then four bytes a colour: 1078 for eight bits, 62 for one
    // bit, 54 for 24 bits.
    uint32_t offset = 54 + 4 * (uint32_t)entries;
    if (imageBytes > 0x7FFFFFFF - offset) return 0;

    RGBQUAD table[256];
    memset(table, 0, sizeof table);
    // A zero biClrUsed means a full table, 256 colours for eight bits. Entries the header does not
    // supply stay black.
    int own = h.biClrUsed ? (int)h.biClrUsed : (bits <= 8 ? 1 << bits : 0);
    if (own > entries) own = entries;
    if (entries && Palette_DisplayDepth() == 8) {
        // The header holds palette indices: write their colours.
        if (bits == 1) DisplayColours(table, PALETTE_BACKGROUND, 2);
        else DisplayColours(table, 0, 256);
    } else if (entries) {
        memcpy(table, header->bmiColors, sizeof(RGBQUAD) * (size_t)own);
    }

    uint8_t head[54];
    memset(head, 0, sizeof head);
    head[0] = 'B';
    head[1] = 'M';
    Put32(head + 2, offset + (uint32_t)imageBytes);
    Put32(head + 10, offset);
    Put32(head + 14, 40);
    Put32(head + 18, (uint32_t)w);
    Put32(head + 22, (uint32_t)height);
    Put16(head + 26, 1);
    Put16(head + 28, (uint32_t)bits);
    Put32(head + 30, BI_RGB);
    Put32(head + 46, h.biClrUsed);

    FILE *f = fopen(fileName, "wb");
    if (!f) {
        Err_Report(nullptr, MSG_DISK_FULL, fileName, nullptr);
        return 0;
    }
    bool ok = fwrite(head, 1, sizeof head, f) == sizeof head;
    if (ok && entries) ok = fwrite(table, sizeof(RGBQUAD), (size_t)entries, f) == (size_t)entries;
    if (ok) ok = fwrite(rows, 1, (size_t)imageBytes, f) == (size_t)imageBytes;
    // Buffered bytes may reach the disk only here, so a failed close counts as a failed write.
    if (fclose(f) != 0) ok = false;
    if (!ok) {
        // A short file would pass for a picture: none at all is better.
        remove(fileName);
        Err_Report(nullptr, MSG_DISK_FULL, fileName, nullptr);
        return 0;
    }
    return 1;
}

void DIB_RebuildPalettes(void)
{
    if (Palette_DisplayDepth() == 8) return;
    COLORREF background = Pref_GetBackgroundColor() & 0xFFFFFF;
    for (int32_t i = 0; i < Image_CacheCount(); i++) {
        ImageRecord *image = Image_CacheAt(i);
        if (!image) continue;
        int oneBit = (image->flags & IMAGE_ONE_BIT) != 0;
        // Only one-bit images and palette images with a transparent colour depend on the
        // background.
        if (!oneBit && !(image->palette && image->transparent != -1)) continue;
        if (image->palette) {
            LOGPALETTE *log = Palette_AllocLog(256);
            HPALETTE fresh = nullptr;
            if (log) {
                GetPaletteEntries((HPALETTE)image->palette, 0, 256, log->palPalEntry);
                // The transparent entry takes the background colour, so those pixels blend in when
                // drawn.
                if (image->transparent >= 0 && image->transparent < 256) {
                    PALETTEENTRY &e = log->palPalEntry[image->transparent];
                    e.peRed = GetRValue(background);
                    e.peGreen = GetGValue(background);
                    e.peBlue = GetBValue(background);
                    e.peFlags = 0;
                }
                fresh = CreatePalette(log);
                // CreatePalette has made its own copy of the entries by now.
                Mem_Free(log);
            }
            DeleteObject((HPALETTE)image->palette);
            image->palette = (HPALETTE__ *)fresh;
            if (!fresh) Err_Report(nullptr, MSG_NO_MEMORY, nullptr, nullptr);
        }
        // The header is built last because it takes its colours from the palette just replaced.
        Mem_Free(image->header);
        image->header = DIB_HeaderFromPalette(image->width, image->height, image->rows,
                                              (HPALETTE)image->palette, image->transparent,
                                              image->flags);
    }
}

// Drawing of decoded images and of the tiled background image with
// device-independent bitmaps, as the painter and the document window use it.
#ifndef CORVEX_MEDIA_DIB_H
#define CORVEX_MEDIA_DIB_H

#include <stdint.h>
#include <windows.h>

struct ImageRecord;
struct WindowRecord;

// Draws rows of an image into the rectangle (document coordinates, less the
// record's scroll offsets when a record is given) shrunk by the border on
// every side. The source rectangle counts its rows from the top of the
// picture. colorUse is DIB_PAL_COLORS or DIB_RGB_COLORS; with a transparent
// index other than -1 the window's background shows through.
void DIB_DrawImage(WindowRecord *window, HDC dc, int32_t left, int32_t top, int32_t right,
                   int32_t bottom, int32_t border, int32_t sourceX, int32_t sourceY,
                   int32_t sourceWidth, int32_t sourceHeight, const uint8_t *rows,
                   const BITMAPINFO *header, UINT colorUse, DWORD rop, int32_t transparent);
// Stretches the record's pixels into the destination (device coordinates)
// with the copy raster operation; used when printing.
void DIB_StretchImage(HDC dc, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sourceX,
                      int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight,
                      const ImageRecord *image);
// Tiles the current document's background image over the rectangle
// (document coordinates), drawn at window coordinates.
void DIB_TileBackground(WindowRecord *window, HDC dc, int32_t left, int32_t top, int32_t right,
                        int32_t bottom, int32_t scrollX, int32_t scrollY);

// After a system colour change: the palettes of the cached images again.
void DIB_RebuildPalettes(void);
// Draws the whole bitmap at (x, y), leaving the destination as it was where
// the bitmap has the transparent colour.
void DIB_TransparentBlt(HDC dc, HBITMAP bitmap, int x, int y, COLORREF transparent);

// The placeholder keeps what it was last asked to draw, for the tests:
// the call count and the destination and source of the last image call.
struct DIBStubCall {
    int32_t calls;
    int32_t left, top, right, bottom, border; // DIB_StretchImage: x, y, x + w, y + h, 0
    int32_t sourceX, sourceY, sourceWidth, sourceHeight;
    int32_t transparent;
};
const DIBStubCall *DIB_StubLastCall(void);

#endif

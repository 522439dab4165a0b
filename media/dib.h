// Decoded images as device-independent bitmaps: the headers that match the
// display depth and the pixel format, drawing (with a transparent colour
// showing the document's background), tiling the background image,
// stretching onto a printer, and BMP files.
#ifndef CORVEX_MEDIA_DIB_H
#define CORVEX_MEDIA_DIB_H

#include <stdint.h>
#include <windows.h>

struct ImageRecord;
struct LoadContext;

// Header blocks (BITMAPINFOHEADER and its colour table, one heap block the
// caller frees with Mem_Free), or none when memory fails. flags: the record
// flags; IMAGE_ONE_BIT selects the two-colour form.
// Palette indices of the display palette (for DIB_PAL_COLORS).
BITMAPINFO *DIB_HeaderCube(int32_t width, int32_t height, const uint8_t *rows, uint32_t flags);
// The colours of the palette; a transparent entry is white.
BITMAPINFO *DIB_HeaderRGB(int32_t width, int32_t height, const uint8_t *rows, HPALETTE palette,
                          int32_t transparent, uint32_t flags);
// As DIB_HeaderRGB, the transparent entry in the background colour.
BITMAPINFO *DIB_HeaderFromPalette(int32_t width, int32_t height, const uint8_t *rows,
                                  HPALETTE palette, int32_t transparent, uint32_t flags);
// The fixed 16-colour table.
BITMAPINFO *DIB_HeaderVGA16(int32_t width, int32_t height, const uint8_t *rows);
BITMAPINFO *DIB_Header24(int32_t width, int32_t height, const uint8_t *rows);
// The fixed 16 colours (red, green, blue), also the JPEG map of 4-bit displays.
extern const uint8_t DIB_VGA16[16][3];

// Builds the record's display header anew for the screen; 0.
int DIB_PrepareImage(LoadContext *window, ImageRecord *image);
// Deletes the record's palette, frees its rows and header, clears the three.
void DIB_FreeImage(ImageRecord *image);

// Draws rows of an image into the rectangle (document coordinates, less the
// window's scroll offsets when a window is given) shrunk by the border on
// every side. The source rectangle counts its rows from the top of the
// picture. colorUse is DIB_PAL_COLORS or DIB_RGB_COLORS; with a transparent
// index other than -1 the window's background shows through. Returns the
// rows drawn.
int DIB_DrawImage(LoadContext *window, HDC dc, int32_t left, int32_t top, int32_t right,
                  int32_t bottom, int32_t border, int32_t sourceX, int32_t sourceY,
                  int32_t sourceWidth, int32_t sourceHeight, const uint8_t *rows,
                  const BITMAPINFO *header, UINT colorUse, DWORD rop, int32_t transparent);
// The transparent path of DIB_DrawImage; the rectangle is already shrunk.
int DIB_DrawTransparent(LoadContext *window, HDC dc, int32_t left, int32_t top, int32_t right,
                        int32_t bottom, int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                        int32_t sourceHeight, const uint8_t *rows, BITMAPINFO *header,
                        UINT colorUse, int32_t transparent);
// Stretches the record's pixels into the destination (device coordinates)
// with the copy raster operation and a header for printing (transparent
// pixels print white); the result of StretchDIBits.
int DIB_StretchImage(HDC dc, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sourceX,
                     int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight,
                     const ImageRecord *image);
// Tiles the current document's background image over the rectangle
// (document coordinates); a tile at p is drawn at p less the origin.
void DIB_TileBackground(LoadContext *window, HDC dc, int32_t left, int32_t top, int32_t right,
                        int32_t bottom, int32_t originX, int32_t originY);
// Draws the whole bitmap at (x, y), leaving the destination as it was where
// the bitmap has the transparent colour.
void DIB_TransparentBlt(HDC dc, HBITMAP bitmap, int x, int y, COLORREF transparent);
// Copies a bitmap through a memory context (SRCCOPY).
void DIB_Blt(HDC dc, HBITMAP bitmap, int x, int y, int width, int height);
// After a system colour change on a display that is not 8-bit: new headers
// for the cached images whose transparent colour or clear bits show the
// background.
void DIB_RebuildPalettes(void);
// Writes a BMP file of the rows; width is the picture's own width (0: the
// header's). 1 when written, 0 when the file could not be made or written
// whole (reported with message 20074; a partial file is deleted).
int DIB_WriteBMP(const char *fileName, const BITMAPINFO *header, const uint8_t *rows,
                 int32_t width);

// The document background colour rule: the document's own when it set one
// and document attributes count, else the setting, else the window colour.
COLORREF DIB_DocBackground(LoadContext *window);

// What the last image call was asked to draw, for the painter's tests.
struct DIBCallLog {
    int32_t calls;
    int32_t left, top, right, bottom, border; // DIB_StretchImage: x, y, x + w, y + h, 0
    int32_t sourceX, sourceY, sourceWidth, sourceHeight;
    int32_t transparent;
};
const DIBCallLog *DIB_LastCall(void);

#endif

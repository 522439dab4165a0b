// Image viewers, sound players, the display palette and the image caches as
// start-up, shut-down and the master window see them.
#ifndef CORVEX_MEDIA_VIEWER_H
#define CORVEX_MEDIA_VIEWER_H

#include <windows.h>

// 1 when the window is an image viewer / an open sound player.
int ImageViewer_IsViewerWindow(HWND window);
int Sound_IsPlayerWindow(HWND window);
// At exit: every viewer window / every player, its sound and the shared
// button bitmaps.
void ImageViewer_DestroyAll(void);
void Sound_DestroyAll(void);
// After a system colour change: the players' button bitmaps again.
void SoundPlayer_RefreshButtons(void);

// The display palette (8-bit displays only) and the depth in the
// application globals.
void Palette_Create(void);
void Palette_Destroy(void);
void Palette_Select(HDC dc);
void Palette_UpdateColors(void);
void DIB_RebuildPalettes(void);
// Draws the whole bitmap at (x, y), leaving the destination as it was where
// the bitmap has the transparent colour.
void DIB_TransparentBlt(HDC dc, HBITMAP bitmap, int x, int y, COLORREF transparent);

// The image and image-map caches, freed at exit.
void Image_FreeCache(void);
void Map_FreeCache(void);

#endif

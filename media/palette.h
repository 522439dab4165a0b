// The display palette (8-bit displays only) and the display depth in the
// application globals.
#ifndef CORVEX_MEDIA_PALETTE_H
#define CORVEX_MEDIA_PALETTE_H

#include <windows.h>

void Palette_Create(void);
void Palette_Destroy(void);
void Palette_Select(HDC dc);
void Palette_UpdateColors(void);

#endif

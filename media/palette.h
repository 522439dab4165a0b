// The display palette of 256-colour displays: a 6x6x6 colour cube (entry
// r*36 + g*6 + b at levels 0, 51, ..., 255), the background colour at 216
// and the text colour at 217; and the display depth all image code reads.
#ifndef CORVEX_MEDIA_PALETTE_H
#define CORVEX_MEDIA_PALETTE_H

#include <stdint.h>
#include <windows.h>

enum {
    PALETTE_CUBE_SIZE = 216,
    PALETTE_BACKGROUND = 216,
    PALETTE_TEXT = 217,
    PALETTE_ENTRIES = 218
};

// A zeroed logical palette of that many entries (version 0x300), or none.
LOGPALETTE *Palette_AllocLog(int count);
// Records the display depth (the larger of bits per pixel and planes) and,
// on an 8-bit display, makes the palette; 1.
int Palette_Create(void);
// On an 8-bit display selects the palette as a foreground palette and
// realises it: 1 when realising did not fail. Elsewhere 0.
int Palette_Select(HDC dc);
// Entries 216 and 217 take the current background and text colours.
void Palette_UpdateColors(void);
void Palette_Destroy(void);
// The palette, or none (not an 8-bit display, or no memory).
HPALETTE Palette_Handle(void);
// The logical palette it was made from, or none.
const LOGPALETTE *Palette_Logical(void);
// Makes the palette whatever the display depth; for the tests of the 8-bit
// paths on other displays.
int Palette_CreateForDepth(int depth);
// Bits per pixel of the display, as the palette was last made for it.
int32_t Palette_DisplayDepth(void);
// Sets the depth without making a palette; for the tests.
void Palette_SetDisplayDepth(int32_t depth);

#endif

// The parts of the style sheet that measure with the screen's fonts.
#include <windows.h>

#include "document/font.h"
#include "document/style.h"

int Style_CreateDefault(void)
{
    if (Style_CreateDefaultUnmeasured() < 0) return -1;
    // A failed measurement is no error, because the sheet keeps a usable width. An existing
    // default sheet is measured again.
    Style_MeasureDigits(Style_Get());
    return 0;
}

void Style_MeasureDigits(StyleSheet *sheet)
{
    if (!sheet) return;
    // Set first, so that each early return below leaves a valid width.
    sheet->tabWidth = STYLE_TAB_WIDTH_DEFAULT;
    FontRecord *record = Font_GetMonospace(nullptr);
    if (!record || !record->font) return;
    HDC dc = GetDC(nullptr);
    if (!dc) return;
    HGDIOBJ old = SelectObject(dc, record->font);
    SIZE size;
    Text_GetExtent(dc, "12345678", 8, &size);
    // The context gets its own font back before it is released.
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    if (size.cx > 0) sheet->tabWidth = size.cx;
}

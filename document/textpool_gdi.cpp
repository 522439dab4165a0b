// The device slots of the text pool's table that need only the Windows
// text output.
#include <windows.h>

#include "document/textpool.h"

int32_t TextPool_Draw(TextPool *pool, const FontRecord *font, uint32_t offset, int32_t length,
                      HDC__ *dc, int32_t x, int32_t y, const tagRECT *clip, uint32_t options)
{
    (void)font; // the caller has selected the font
    if (!pool || !pool->data || length <= 0 || offset >= (uint32_t)pool->used) return 0;
    if ((uint32_t)length > (uint32_t)pool->used - offset)
        length = (int32_t)((uint32_t)pool->used - offset);
    ExtTextOutA(dc, x, y, options, clip, pool->data + offset, (UINT)length, nullptr);
    return 0;
}

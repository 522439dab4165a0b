// Stand-in until the image cache exists: no record can be made, as when
// memory fails, so documents go without their images.
#include "media/image.h"

ImageRecord *Image_FindOrCreate(const char *, int32_t, int32_t, FormattedDoc *, int32_t)
{
    return nullptr;
}

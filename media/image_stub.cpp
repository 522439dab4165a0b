// Stand-in until the image cache exists: no record can be made, as when
// memory fails, so documents go without their images; no image can be
// loaded.
#include "media/image.h"

#include "core/task.h"

ImageRecord *Image_FindOrCreate(const char *, int32_t, int32_t, FormattedDoc *, int32_t)
{
    return nullptr;
}

int Image_RemoveUser(ImageRecord *, FormattedDoc *, int32_t)
{
    return -1;
}

void Image_Release(ImageRecord *) {}

uint32_t Image_GetFlags(const ImageRecord *)
{
    return 0;
}

int32_t Image_LoadOneImageTask(WindowRecord *, int32_t, void **)
{
    return TASK_DONE;
}

void Image_FreeCache(void) {}

// Stand-ins until maps, the hotlist, printing and image loading exist: no
// map area is ever hit, the hotlist refuses, there is no printer, and no
// image can be loaded.
#include "ui/viewdeps_stub.h"

#include "core/task.h"

const char *Map_HitTest(ImageMap *, int32_t, int32_t)
{
    return nullptr;
}

int Hotlist_Add(const char *, const char *)
{
    return HOTLIST_ADD_FAILED;
}

void Print_Document(WindowRecord *, PrintPagesFn) {}
void Print_Pages(HDC, WindowRecord *) {}

int32_t Image_LoadOneImageTask(WindowRecord *, int32_t, void **)
{
    return TASK_DONE;
}

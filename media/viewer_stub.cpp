// Stand-in until the image viewer exists: there is no viewer window, and
// nothing can present an image.
#include "media/viewer.h"

int ImageViewer_IsViewerWindow(HWND)
{
    return 0;
}

void ImageViewer_EnumWindows(TopWindowFn, void *) {}
void ImageViewer_DestroyAll(void) {}

Stream *ImageViewer_Present(WindowRecord *, Request *, intptr_t, Atom, Atom, Stream *)
{
    return nullptr;
}

// Image viewer windows as start-up, shut-down, presentation and the window
// list see them.
#ifndef CORVEX_MEDIA_VIEWER_H
#define CORVEX_MEDIA_VIEWER_H

#include <stdint.h>
#include <windows.h>

#include "core/atom.h"

struct Request;
struct Stream;
struct WindowRecord;

// Called for each top-level window of a kind, in the order they were opened.
typedef void (*TopWindowFn)(HWND window, void *context);

// 1 when the window is an image viewer.
int ImageViewer_IsViewerWindow(HWND window);
void ImageViewer_EnumWindows(TopWindowFn fn, void *context);
// At exit: every viewer window.
void ImageViewer_DestroyAll(void);

// The built-in presenter of "image/gif" and "image/jpeg".
Stream *ImageViewer_Present(WindowRecord *window, Request *request, intptr_t param, Atom inType,
                            Atom outType, Stream *sink);

#endif

// Image viewer windows: a GIF or JPEG opened as a document, decoded whole
// and shown in a scrollable window of its own, with Save As, Print and Copy.
#ifndef CORVEX_MEDIA_VIEWER_H
#define CORVEX_MEDIA_VIEWER_H

#include <stdint.h>
#include <windows.h>

#include "core/atom.h"

struct Request;
struct Stream;
struct LoadContext;

// Called for each top-level window of a kind, in the order they were opened.
typedef void (*TopWindowFn)(HWND window, void *context);

enum {
    VIEWER_URL_SIZE = 1025, // 1024 characters and the NUL
    VIEWER_PATH_SIZE = 261,
    VIEWER_KIND_GIF = 1,
    VIEWER_KIND_JPEG = 2
};

// One stand-alone image window.
struct ImageViewer {
    char *filePath;        // VIEWER_PATH_SIZE bytes: the file holding the image
    uint8_t *pixels;       // the decoded rows, bottom-up
    BITMAPINFO *header;    // describes the rows for the display
    HBITMAP bitmap;        // device-dependent copy, for the clipboard of 8-bit displays
    int32_t scrollX, scrollY;
    HWND window;
    int32_t shown;         // placed: scroll bars are managed from now on
    int32_t keepFile;      // the request's own file: not deleted
    int32_t transparent;   // GIF transparent index, or -1
    int32_t height, width;
    int32_t kind;          // VIEWER_KIND_*
    LoadContext *viewerWindow; // the viewer's own record (MediaHost newRecord), frame = window
    LoadContext *owner;    // the browser window that received the image
    char url[VIEWER_URL_SIZE];
};

// 1 when the window is an image viewer.
int ImageViewer_IsViewerWindow(HWND window);
void ImageViewer_EnumWindows(TopWindowFn fn, void *context);
// At exit: every viewer window.
void ImageViewer_DestroyAll(void);
// 1 when a viewer of the URL is open: it is brought forward.
int ImageViewer_Activate(const char *url);

// The built-in presenter of "image/gif" and "image/jpeg".
Stream *ImageViewer_Present(LoadContext *context, Request *request, intptr_t param, Atom inType,
                            Atom outType, Stream *sink);
// The download stream's end: open the viewer, or free it.
void ImageViewer_OnDownloaded(void *viewer, const char *url, int aborted);
// Decodes the file and opens the window; 0 when no window was made.
int ImageViewer_Open(ImageViewer *viewer, const char *url);
ATOM ImageViewer_RegisterClass(void);
LRESULT CALLBACK ImageViewer_WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void ImageViewer_MakeBitmap(ImageViewer *viewer);
void ImageViewer_Paint(ImageViewer *viewer, HDC dc);
void ImageViewer_OnHScroll(ImageViewer *viewer, int code, int position);
void ImageViewer_OnVScroll(ImageViewer *viewer, int code, int position);
void ImageViewer_UpdateScrollBars(ImageViewer *viewer);
int ImageViewer_OnCommand(ImageViewer *viewer, int id);
void ImageViewer_SaveAs(ImageViewer *viewer);
int ImageViewer_SaveBMP(ImageViewer *viewer, const char *name);
int ImageViewer_SaveCopy(ImageViewer *viewer, const char *name);
// Prints the image at 72 pixels to the inch at the page setup's margins.
void ImageViewer_Print(ImageViewer *viewer);
void ImageViewer_Copy(ImageViewer *viewer);
void ImageViewer_GrowWidth(ImageViewer *viewer, int clientWidth);
void ImageViewer_GrowHeight(ImageViewer *viewer, int clientHeight);
void ImageViewer_PaintIcon(HWND window);
// A window's size limits for the image (no caller).
void ImageViewer_FitToScreen(ImageViewer *viewer, MINMAXINFO *limits);
// The scroll step of a direction: the hidden part times the fraction,
// truncated, at least 1.
int32_t ImageViewer_ScrollStep(int32_t imageSize, int32_t clientSize, double fraction);
// The listed viewers, in the order they were opened.
int ImageViewer_Count(void);
ImageViewer *ImageViewer_At(int index);

#endif

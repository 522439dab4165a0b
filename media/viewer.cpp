// The image viewer presenter: the body saved to a file, decoded whole, and
// shown in a window of its own sized to the image within the screen.
#include "media/viewer.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

#include "core/err.h"
#include "core/file.h"
#include "core/loadctx.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/request.h"
#include "core/res.h"
#include "core/str.h"
#include "core/strtab.h"
#include "media/dib.h"
#include "media/gif.h"
#include "media/jpeg.h"
#include "media/mediahost.h"
#include "media/palette.h"
#include "media/sound.h" // SoundPlayer_OnMenuCommand
#include "protocols/filewriter.h"
#include "resources/cmdids.h"
#include "resources/dlgids.h"
#include "resources/strings.h"

// Turns a downloaded GIF or JPEG into a window of its own. ImageViewer_Present creates the viewer
// and a download stream, whose end calls ImageViewer_OnDownloaded; ImageViewer_Open then reads the
// file, decodes it, creates the window, lists the viewer and places it. From there the window
// procedure drives painting, scrolling and the menu commands, finding its viewer in the window's
// extra bytes. The viewer belongs to its window once that is open and is freed on WM_DESTROY;
// before that, a failure path must free it. Calls into the rest of the program go through
// g_MediaHost, whose callbacks are tested before use because they may be unset.
static StrTab *g_viewers; // URL -> ImageViewer
static ATOM g_class;

// Without the callback the version counts as 0, which sends the scroll code down its branches for
// versions before 4.
static int32_t WindowsMajor(void)
{
    return g_MediaHost.windowsMajor ? g_MediaHost.windowsMajor() : 0;
}

// Returns 0 when no callback is set, so a caller can tell that nothing was brought forward.
static int BringEnabledForward(HWND window)
{
    return g_MediaHost.bringEnabledForward ? g_MediaHost.bringEnabledForward(window) : 0;
}

// Built on first use and kept in a static buffer, so registration, creation and
// ImageViewer_IsViewerWindow compare the same text. As long as productName is unset the buffer
// stays unfilled and a later call tries again.
static const char *ImageViewer_ClassName(void)
{
    static char name[64];
    if (!name[0] && g_MediaHost.productName)
        snprintf(name, sizeof name, "%s_Viewer", g_MediaHost.productName());
    return name;
}

int ImageViewer_Count(void)
{
    return g_viewers ? StrTab_Count(g_viewers) : 0;
}

// Null when there is no table or the table refuses the index. The pointer is borrowed: it is good
// until the viewer's window is destroyed.
ImageViewer *ImageViewer_At(int index)
{
    StrTabData data = 0;
    if (!g_viewers || StrTab_GetAt(g_viewers, index, nullptr, nullptr, &data) != 0) return nullptr;
    return (ImageViewer *)data;
}

int ImageViewer_IsViewerWindow(HWND window)
{
    char name[65];
    // A size of 64 counts the NUL, so at most 63 characters come back, the same limit snprintf
    // puts on the class name. A long product name is therefore cut alike on both sides and still
    // matches.
    if (!window || !GetClassNameA(window, name, 64)) return 0;
    return strcmp(name, ImageViewer_ClassName()) == 0;
}

void ImageViewer_EnumWindows(TopWindowFn fn, void *context)
{
    // The callee may close a window, which takes its entry out.
    int n = ImageViewer_Count();
    if (!n) return;
    // Window handles are copied, not viewer pointers: a viewer is freed with its window, while a
    // stale handle can still be tested with IsWindow.
    HWND *windows = (HWND *)Mem_Calloc((size_t)n, sizeof(HWND));
    if (!windows) return;
    for (int i = 0; i < n; i++) windows[i] = ImageViewer_At(i)->window;
    // Tested just before the call, since an earlier callback in this loop may have closed this
    // window too.
    for (int i = 0; i < n; i++)
        if (windows[i] && IsWindow(windows[i])) fn(windows[i], context);
    Mem_Free(windows);
}

// Looks the URL up in the table of open viewers. A 0 tells the caller that no live viewer window
// shows it.
int ImageViewer_Activate(const char *url)
{
    StrTabData data = 0;
    if (!g_viewers || !url || StrTab_Find(g_viewers, url, nullptr, &data) < 0) return 0;
    ImageViewer *viewer = (ImageViewer *)data;
    if (!viewer->window || !IsWindow(viewer->window)) return 0;
    // A disabled window cannot take input, as when a modal dialog it owns is up, so the host is
    // asked for the enabled window instead.
    if (!IsWindowEnabled(viewer->window)) BringEnabledForward(viewer->window);
    else if (g_MediaHost.activate) g_MediaHost.activate(viewer->window);
    return 1;
}

// Everything the viewer holds; its list entry, found by the object.
static void ImageViewer_Free(ImageViewer *viewer)
{
    if (!viewer) return;
    if (g_viewers) {
        int index = StrTab_FindByData(g_viewers, nullptr, nullptr, (StrTabData)viewer);
        if (index >= 0) StrTab_DeleteAt(g_viewers, index);
    }
    // A temporary file lives as long as its viewer, because Save As copies from it. An empty path
    // means no file was made, and keepFile marks one that must not be deleted here.
    if (viewer->filePath && viewer->filePath[0] && !viewer->keepFile) DeleteFileA(viewer->filePath);
    if (viewer->bitmap) DeleteObject(viewer->bitmap);
    Mem_Free(viewer->pixels);
    Mem_Free(viewer->header);
    Mem_Free(viewer->filePath);
    if (g_MediaHost.freeRecord) g_MediaHost.freeRecord(viewer->viewerWindow);
    Mem_Free(viewer);
}

// Takes the first entry again and again rather than counting an index up, as destroying a window
// removes its entry and shifts the rest.
void ImageViewer_DestroyAll(void)
{
    if (!g_viewers) return;
    while (ImageViewer_Count() > 0) {
        ImageViewer *viewer = ImageViewer_At(0);
        if (viewer->window && IsWindow(viewer->window)) DestroyWindow(viewer->window);
        // DestroyWindow normally frees the viewer through WM_DESTROY. If the same pointer still
        // heads the table, no window did so, and it is freed here; otherwise the loop would not
        // end. The pointer is compared without being followed, since its memory may already be
        // gone.
        if (ImageViewer_Count() > 0 && ImageViewer_At(0) == viewer) ImageViewer_Free(viewer);
    }
    StrTab_Destroy(g_viewers);
    g_viewers = nullptr;
}

ATOM ImageViewer_RegisterClass(void)
{
    WNDCLASSA wc;
    memset(&wc, 0, sizeof wc);
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = ImageViewer_WndProc;
    // Room for one pointer, at offset 0: WM_NCCREATE stores the viewer there and WM_DESTROY clears
    // it.
    wc.cbWndExtra = sizeof(ImageViewer *);
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hIcon = LoadIconA(wc.hInstance, MAKEINTRESOURCEA(IDI_PROGRAM));
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    // Windows takes a system colour as a class brush in the form of its index plus one.
    wc.hbrBackground = (HBRUSH)(COLOR_APPWORKSPACE + 1);
    // ImageViewer_Open passes no menu of its own, so its windows get this one from the class.
    wc.lpszMenuName = MAKEINTRESOURCEA(IDR_VIEWER_MENU);
    wc.lpszClassName = ImageViewer_ClassName();
    return RegisterClassA(&wc);
}

// Prepares the viewer and returns the stream that will save the body; no window exists yet. The
// viewer travels as the stream's context and comes back in ImageViewer_OnDownloaded. A null return
// means the type is not handled or something failed, and whatever was allocated for the viewer has
// been released by then.
Stream *ImageViewer_Present(LoadContext *window, Request *request, intptr_t, Atom inType, Atom,
                            Stream *)
{
    // The class is registered together with the creation of the table, ahead of the window
    // creation in ImageViewer_Open, which refers to the class by name.
    if (!g_viewers) {
        if (!(g_viewers = StrTab_New())) return nullptr;
        g_class = ImageViewer_RegisterClass();
    }
    int kind;
    if (inType == Atom_Intern("image/gif")) kind = VIEWER_KIND_GIF;
    else if (inType == Atom_Intern("image/jpeg")) kind = VIEWER_KIND_JPEG;
    else return nullptr;
    if (!request) return nullptr;
    ImageViewer *viewer = (ImageViewer *)Mem_Calloc(1, sizeof *viewer);
    char *path = (char *)Mem_Calloc(1, VIEWER_PATH_SIZE);
    LoadContext *record = g_MediaHost.newRecord ? g_MediaHost.newRecord() : nullptr;
    // The three allocations are tested together. ImageViewer_Free cannot clean up here, as it
    // needs a viewer that already holds the path and the record.
    if (!viewer || !path || !record) {
        Mem_Free(viewer);
        Mem_Free(path);
        if (record && g_MediaHost.freeRecord) g_MediaHost.freeRecord(record);
        Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
        return nullptr;
    }
    viewer->filePath = path;
    viewer->viewerWindow = record;
    viewer->kind = kind;
    viewer->owner = window;
    viewer->transparent = -1;
    // A body that is already a local file is shown from where it lies: keepFile stops
    // ImageViewer_Free from deleting it, and no save name is set.
    if (request->localFile) {
        Str_Copy(path, request->localFile, VIEWER_PATH_SIZE - 1);
        viewer->keepFile = 1;
        request->saveToFile = 1;
        request->saveFileName = nullptr;
    } else {
        char dir[VIEWER_PATH_SIZE];
        // With 0 as its number GetTempFileNameA creates the file as well as naming it, so the name
        // is reserved from here on and has to be deleted later.
        if (Path_GetTempDir(sizeof dir, dir) <= 0 || !GetTempFileNameA(dir, "A", 0, path)) {
            Err_Report(window, MSG_DISK_FULL, dir, nullptr);
            // The path is emptied so that ImageViewer_Free does not try to delete a file that was
            // never made.
            path[0] = '\0';
            ImageViewer_Free(viewer);
            return nullptr;
        }
        request->saveToFile = 1;
        request->saveFileName = path;
    }
    Stream *stream =
        FileWriter_NewDownload(window, request, viewer, inType, ImageViewer_OnDownloaded);
    if (!stream) {
        // The save name points into the viewer's path buffer, which the next line frees, so the
        // request must let go of it first.
        request->saveFileName = nullptr;
        ImageViewer_Free(viewer);
    }
    return stream;
}

// Takes the viewer over from the stream. After this it either belongs to an open window or has
// been freed.
void ImageViewer_OnDownloaded(void *context, const char *url, int aborted)
{
    ImageViewer *viewer = (ImageViewer *)context;
    if (aborted) {
        viewer->keepFile = 1; // the download stream deletes its own file
        ImageViewer_Free(viewer);
        return;
    }
    if (!url) url = "";
    // The URL the owner window was loading, where it has one, goes into the history as the visited
    // address, next to the URL of the image itself.
    const char *visited = viewer->owner && viewer->owner->loadingURL ? viewer->owner->loadingURL : url;
    if (g_MediaHost.addToHistory) g_MediaHost.addToHistory(visited, url, (uint32_t)time(nullptr));
    // On 1 the window owns the viewer and must not be freed here; on 0 no window took it over.
    if (!ImageViewer_Open(viewer, url)) ImageViewer_Free(viewer);
}

// The whole file in memory, or none (20055 when memory fails).
static uint8_t *ImageViewer_ReadFile(ImageViewer *viewer, int32_t *length)
{
    FILE *f = fopen(viewer->filePath, "rb");
    if (!f) return nullptr;
    uint8_t *data = nullptr;
    long size = fseek(f, 0, SEEK_END) == 0 ? ftell(f) : -1;
    // The bound keeps the size within int32_t, the type the decoders take. A failed seek or ftell
    // gives -1 and ends up here as well.
    if (size >= 0 && size < 0x7FFFFFFF && fseek(f, 0, SEEK_SET) == 0) {
        // An empty file still gets one byte, so that it reaches the decoder with length 0 instead
        // of looking like a failed allocation.
        data = (uint8_t *)Mem_Alloc(size ? (size_t)size : 1);
        if (!data) Err_Report(viewer->owner, MSG_NO_MEMORY, nullptr, nullptr);
        else *length = (int32_t)fread(data, 1, (size_t)size, f);
    }
    fclose(f);
    return data;
}

// Fills pixels and header in a form chosen by the display depth, then the size. It reports nothing
// itself: a failure leaves pixels or header null, which ImageViewer_Open checks, and what was
// already allocated stays in the viewer for ImageViewer_Free.
static void ImageViewer_Decode(ImageViewer *viewer, const uint8_t *data, int32_t length)
{
    int32_t width = 0, height = 0;
    if (viewer->kind == VIEWER_KIND_GIF) {
        GIFQuad colours[256];
        // Cleared first, so that a colour the decoder does not set is black and not stack
        // contents.
        memset(colours, 0, sizeof colours);
        int32_t transparent = -1;
        viewer->pixels = GIF_DecodeMemory(data, length, &width, &height, colours, &transparent);
        if (!viewer->pixels) return;
        viewer->transparent = transparent;
        if (Palette_DisplayDepth() == 8) {
            viewer->header = DIB_HeaderCube(width, height, viewer->pixels, 0);
        } else {
            LOGPALETTE *log = Palette_AllocLog(256);
            HPALETTE palette = nullptr;
            if (log) {
                for (int i = 0; i < 256; i++) {
                    log->palPalEntry[i].peRed = colours[i].red;
                    log->palPalEntry[i].peGreen = colours[i].green;
                    log->palPalEntry[i].peBlue = colours[i].blue;
                }
                // The GIF's colours reach the header by way of a GDI palette, which is needed just
                // for that call and deleted after it. If the palette cannot be made the header
                // stays null and the open fails.
                palette = CreatePalette(log);
                Mem_Free(log);
            }
            if (palette) {
                viewer->header =
                    DIB_HeaderFromPalette(width, height, viewer->pixels, palette, transparent, 0);
                DeleteObject(palette);
            }
        }
    } else {
        viewer->transparent = -1;
        // Each depth pairs a decoder with the header builder for its rows: 16 colours at 4 bits,
        // the colour cube at 8, 24-bit RGB otherwise. Change the two together, or the header will
        // misdescribe the pixels.
        if (Palette_DisplayDepth() == 4) {
            viewer->pixels = JPEG_DecodeMemory16(data, length, &width, &height);
            if (viewer->pixels) viewer->header = DIB_HeaderVGA16(width, height, viewer->pixels);
        } else if (Palette_DisplayDepth() == 8) {
            viewer->pixels = JPEG_DecodeMemoryCube(data, length, &width, &height);
            if (viewer->pixels) viewer->header = DIB_HeaderCube(width, height, viewer->pixels, 0);
        } else {
            viewer->pixels = JPEG_DecodeMemoryRGB(data, length, &width, &height);
            if (viewer->pixels) viewer->header = DIB_Header24(width, height, viewer->pixels);
        }
    }
    viewer->width = width;
    viewer->height = height;
}

void ImageViewer_GrowWidth(ImageViewer *viewer, int clientWidth)
{
    RECT w, c;
    GetWindowRect(viewer->window, &w);
    GetClientRect(viewer->window, &c);
    // The difference between the outer and client widths is kept and the new client width added. A
    // window 500 wide with a client area of 480 that is asked for 600 becomes 600 + 500 - 480 =
    // 620.
    SetWindowPos(viewer->window, nullptr, 0, 0, clientWidth + (w.right - w.left) - c.right,
                 w.bottom - w.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void ImageViewer_GrowHeight(ImageViewer *viewer, int clientHeight)
{
    RECT w, c;
    GetWindowRect(viewer->window, &w);
    GetClientRect(viewer->window, &c);
    SetWindowPos(viewer->window, nullptr, 0, 0, w.right - w.left,
                 clientHeight + (w.bottom - w.top) - c.bottom,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The window's outer size less its client area: frames, caption, menu and
// scroll bars as they are now.
static SIZE ImageViewer_Overhead(HWND window)
{
    RECT w, c;
    GetWindowRect(window, &w);
    GetClientRect(window, &c);
    SIZE extra = {(w.right - w.left) - c.right, (w.bottom - w.top) - c.bottom};
    return extra;
}

// Moves the window so that a client area of the image's size fits the
// screen, then sizes it: the image's size, or, where the image is larger,
// as large as the screen holds the whole window, scroll bars included.
static void ImageViewer_Place(ImageViewer *viewer)
{
    HWND w = viewer->window;
    HWND browser = g_MediaHost.firstBrowserFrame ? g_MediaHost.firstBrowserFrame() : nullptr;
    // The viewer opens one caption button and one frame to the right of and below the browser's
    // corner, so that the title bar behind stays visible. Without a browser window it keeps the
    // position Windows gave it.
    if (browser) {
        RECT r;
        GetWindowRect(browser, &r);
        SetWindowPos(w, nullptr, r.left + GetSystemMetrics(SM_CXSIZE) + GetSystemMetrics(SM_CXFRAME),
                     r.top + GetSystemMetrics(SM_CYSIZE) + GetSystemMetrics(SM_CYFRAME), 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Set before the window is resized below, because the resulting WM_SIZE calls
    // ImageViewer_UpdateScrollBars, which does nothing until then.
    viewer->shown = 1;
    POINT corner = {0, 0};
    ClientToScreen(w, &corner);
    // Where the right edge would fall with the full image width. The sum is 64-bit so that a very
    // wide image cannot overflow it.
    int64_t right = (int64_t)corner.x + viewer->width - 1 + 2 * GetSystemMetrics(SM_CXFRAME) +
                    GetSystemMetrics(SM_CXVSCROLL);
    int64_t bottom = (int64_t)corner.y + viewer->height - 2 + 2 * GetSystemMetrics(SM_CYFRAME) +
                     GetSystemMetrics(SM_CYHSCROLL) +
                     (GetSystemMetrics(SM_CYCAPTION) - GetSystemMetrics(SM_CYBORDER));
    RECT r;
    GetWindowRect(w, &r);
    int64_t left = r.left, top = r.top;
    int screenW = GetSystemMetrics(SM_CXFULLSCREEN), screenH = GetSystemMetrics(SM_CYFULLSCREEN);
    // Shifts the window left by the overhang, but not past the screen's edge. On a screen 1000
    // wide, with the window at 100 and a computed right edge of 1127, left becomes 100 - 127 = -27
    // and then 0; the image counts as wide and is given the work area's width. With a right edge
    // of 1050 left becomes 50, and the image's own width fits.
    if (right > screenW) left -= right - screenW;
    if (left < 0) left = 0;
    if (bottom > screenH) top -= bottom - screenH;
    if (top < 0) top = 0;
    if (left != r.left || top != r.top)
        SetWindowPos(w, nullptr, (int)left, (int)top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The screen's width only for an image that did not fit: a window that
    // merely starts at the left edge keeps the image's width.
    int wide = right > screenW, tall = bottom > screenH;
    RECT work;
    if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0))
        SetRect(&work, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    if (left <= 0 && wide) {
        // Taking off the overhead makes the outer width equal to work.right - left, so the window
        // ends at the edge of the work area.
        ImageViewer_GrowWidth(viewer, work.right - (int)left - ImageViewer_Overhead(w).cx);
    } else {
        ImageViewer_GrowWidth(viewer, viewer->width);
        EnableScrollBar(w, SB_HORZ, ESB_DISABLE_BOTH);
    }
    UpdateWindow(w);
    if (top <= 0 && tall) {
        // Measured after the width is set: a narrower menu bar may wrap.
        ImageViewer_GrowHeight(viewer, work.bottom - (int)top - ImageViewer_Overhead(w).cy);
    } else {
        ImageViewer_GrowHeight(viewer, viewer->height);
        EnableScrollBar(w, SB_VERT, ESB_DISABLE_BOTH);
    }
    // Shown last: the window is created without WS_VISIBLE, so the moving and sizing above are not
    // seen.
    ShowWindow(w, SW_SHOWNORMAL);
}

// Runs in a fixed order: read, decode, check, create, list, bitmap, place. On 0 the viewer still
// belongs to the caller, which has to free it.
int ImageViewer_Open(ImageViewer *viewer, const char *url)
{
    int32_t length = 0;
    uint8_t *data = ImageViewer_ReadFile(viewer, &length);
    if (!data) return 0;
    ImageViewer_Decode(viewer, data, length);
    Mem_Free(data);
    // A null header or an empty size is refused before a window exists, as the painting, printing
    // and copying code uses these fields without testing them again.
    if (!viewer->pixels || !viewer->header || viewer->width <= 0 || viewer->height <= 0) {
        Err_Report(viewer->owner, MSG_IMAGE_INVALID, nullptr, nullptr);
        return 0;
    }
    viewer->scrollX = viewer->scrollY = 0;
    Str_Copy(viewer->url, url, VIEWER_URL_SIZE - 1);
    // The viewer goes along as the creation parameter, which WM_NCCREATE stores in the window. The
    // size given here is provisional and ImageViewer_Place replaces it.
    HWND w = CreateWindowExA(0, ImageViewer_ClassName(), "",
                             WS_OVERLAPPEDWINDOW | WS_HSCROLL | WS_VSCROLL, CW_USEDEFAULT,
                             CW_USEDEFAULT, 1500, 1500,
                             g_MediaHost.masterWindow ? g_MediaHost.masterWindow() : nullptr, nullptr,
                             GetModuleHandleA(nullptr), viewer);
    if (!w) return 0;
    viewer->window = w;
    if (g_MediaHost.setFrame) g_MediaHost.setFrame(viewer->viewerWindow, w);
    // Listed after window is set, so that the functions walking the table find a handle in the
    // entry.
    StrTab_FindOrAdd(g_viewers, url, nullptr, (StrTabData)viewer);
    ImageViewer_MakeBitmap(viewer);
    SetWindowTextA(w, Str_ShortenURL(url));
    ImageViewer_Place(viewer);
    return 1;
}

// Needs viewer->window for its device context, so it runs after the window is created. A failure
// leaves bitmap null, which ImageViewer_Copy and ImageViewer_Free allow for.
void ImageViewer_MakeBitmap(ImageViewer *viewer)
{
    HDC dc = GetDC(viewer->window);
    if (!dc) return;
    // On an 8-bit display the header's colour table holds indices into the logical palette and not
    // colours. DIB_PAL_COLORS says so, and the palette must then be selected and realized before
    // the bitmap is made, or the indices would refer to other colours.
    int palColors = viewer->header->bmiHeader.biBitCount == 8 && Palette_DisplayDepth() == 8;
    HPALETTE old = nullptr;
    if (palColors && Palette_Handle()) {
        old = SelectPalette(dc, Palette_Handle(), FALSE);
        RealizePalette(dc);
    }
    viewer->bitmap = CreateDIBitmap(dc, &viewer->header->bmiHeader, CBM_INIT, viewer->pixels,
                                    viewer->header, palColors ? DIB_PAL_COLORS : DIB_RGB_COLORS);
    if (old) SelectPalette(dc, old, FALSE);
    ReleaseDC(viewer->window, dc);
}

void ImageViewer_Paint(ImageViewer *viewer, HDC dc)
{
    int palette = Palette_DisplayDepth() == 8 && Palette_Handle();
    HPALETTE old = nullptr;
    if (palette) {
        old = SelectPalette(dc, Palette_Handle(), FALSE);
        RealizePalette(dc);
    }
    // Scrolling moves the whole image up and left under the client area and leaves the clipping to
    // the device context. With a width of 800 and scrollX at 200 the image runs from -200 to 600,
    // so its column 200 is drawn at the left edge.
    DIB_DrawImage(nullptr, dc, -viewer->scrollX, -viewer->scrollY, viewer->width - viewer->scrollX,
                  viewer->height - viewer->scrollY, 0, 0, 0, viewer->width, viewer->height,
                  viewer->pixels, viewer->header, palette ? DIB_PAL_COLORS : DIB_RGB_COLORS,
                  SRCCOPY, viewer->transparent);
    // The old palette goes back before the caller's EndPaint gives up the device context.
    if (old) SelectPalette(dc, old, FALSE);
}

// Brings offsets and bars into line with the client size after each WM_SIZE once the viewer is
// placed. Both directions go through one loop, which writes to scrollX and scrollY through
// pointers.
void ImageViewer_UpdateScrollBars(ImageViewer *viewer)
{
    if (!viewer->shown) return;
    RECT c;
    GetClientRect(viewer->window, &c);
    struct {
        int bar;
        int32_t size, client;
        int32_t *scroll;
    } dirs[2] = {{SB_HORZ, viewer->width, c.right, &viewer->scrollX},
                 {SB_VERT, viewer->height, c.bottom, &viewer->scrollY}};
    for (auto &d : dirs) {
        int32_t &s = *d.scroll;
        // Pulls the offset back when a larger window would show space past the image's end. With a
        // size of 800, an offset of 600 and a client area of 300, 200 pixels remain, so the offset
        // becomes 500. An image smaller than the client area gives a negative offset, which the
        // next line sets to 0.
        if (d.size - s < d.client) s = d.size - d.client;
        if (s < 0) s = 0;
        if (d.size > d.client) {
            EnableScrollBar(viewer->window, d.bar, ESB_ENABLE_BOTH);
            // From version 4 on, the range is the full image size with the client size passed as
            // the page; before that it is the largest offset itself. ImageViewer_Scroll makes the
            // same distinction.
            if (g_MediaHost.setScrollRange)
                g_MediaHost.setScrollRange(viewer->window, d.bar, 0,
                                           WindowsMajor() >= 4 ? d.size : d.size - d.client,
                                           d.client, TRUE);
            SetScrollPos(viewer->window, d.bar, s, TRUE);
        } else {
            s = 0;
            // The bar stays, its arrows off, so the client area keeps its size.
            SCROLLINFO info;
            memset(&info, 0, sizeof info);
            info.cbSize = sizeof info;
            info.fMask = SIF_ALL | SIF_DISABLENOSCROLL;
            SetScrollInfo(viewer->window, d.bar, &info, TRUE);
            EnableScrollBar(viewer->window, d.bar, ESB_DISABLE_BOTH);
        }
    }
}

// With an image of 103 and a client area of 100, a fraction of 0.2 gives 0.6, cut to 0; the lower
// limit of 1 keeps the arrows working.
int32_t ImageViewer_ScrollStep(int32_t imageSize, int32_t clientSize, double fraction)
{
    int32_t step = (int32_t)((imageSize - clientSize) * fraction);
    return step < 1 ? 1 : step;
}

// Both directions share this code, with bar choosing the size, the client extent and the offset. A
// scroll stores the offset, moves the thumb and repaints at once.
static void ImageViewer_Scroll(ImageViewer *viewer, int bar, int code, int thumb)
{
    RECT c;
    GetClientRect(viewer->window, &c);
    int32_t size = bar == SB_HORZ ? viewer->width : viewer->height;
    int32_t client = bar == SB_HORZ ? c.right : c.bottom;
    int32_t *scroll = bar == SB_HORZ ? &viewer->scrollX : &viewer->scrollY;
    // Nothing is hidden in this direction, so the arrow and page keys have no effect.
    if (size <= client) return;
    int minimum = 0, maximum = 0;
    GetScrollRange(viewer->window, bar, &minimum, &maximum);
    // The bar's range runs to the full image size on these versions, but the offset must stop
    // earlier. An image of 1000 in a client area of 400 can be scrolled to 600, not to 1000.
    if (WindowsMajor() >= 4) maximum = size - client;
    int32_t line = ImageViewer_ScrollStep(size, client, 0.2);
    int32_t page = ImageViewer_ScrollStep(size, client, 0.5);
    int32_t position = *scroll;
    // The horizontal codes such as SB_LINELEFT have the same values as the vertical ones, so these
    // cases serve both bars.
    switch (code) {
    case SB_LINEUP: position = position > minimum ? (position - line < minimum ? minimum : position - line) : position; break;
    case SB_LINEDOWN: position = position < maximum ? (position + line > maximum ? maximum : position + line) : position; break;
    case SB_PAGEUP: position = position > minimum ? (position - page < minimum ? minimum : position - page) : position; break;
    case SB_PAGEDOWN: position = position < maximum ? (position + page > maximum ? maximum : position + page) : position; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: position = thumb; break;
    // Other codes, among them SB_ENDSCROLL at the end of a drag, change nothing and need no
    // repaint.
    default: return;
    }
    if (position < minimum) position = minimum;
    if (position > maximum) position = maximum;
    *scroll = position;
    SetScrollPos(viewer->window, bar, position, TRUE);
    // No erase is asked for, which avoids a flash of background between two scroll positions.
    InvalidateRect(viewer->window, nullptr, FALSE);
    UpdateWindow(viewer->window);
}

void ImageViewer_OnHScroll(ImageViewer *viewer, int code, int position)
{
    ImageViewer_Scroll(viewer, SB_HORZ, code, position);
}

void ImageViewer_OnVScroll(ImageViewer *viewer, int code, int position)
{
    ImageViewer_Scroll(viewer, SB_VERT, code, position);
}

// Writes the decoded rows with the screen header, not the original file.
int ImageViewer_SaveBMP(ImageViewer *viewer, const char *name)
{
    return DIB_WriteBMP(name, viewer->header, viewer->pixels, viewer->width);
}

// Copies the downloaded file byte for byte, so the saved image is not encoded again. This relies
// on the file staying on disk while the viewer lives.
int ImageViewer_SaveCopy(ImageViewer *viewer, const char *name)
{
    FILE *in = fopen(viewer->filePath, "rb");
    FILE *out = in ? fopen(name, "wb") : nullptr;
    int ok = in && out;
    if (ok) {
        char block[16384];
        size_t n;
        while (ok && (n = fread(block, 1, sizeof block, in)) > 0) ok = fwrite(block, 1, n, out) == n;
        if (ferror(in)) ok = 0;
    }
    if (in) fclose(in);
    // fclose writes out what is still buffered, so a full disk may show up here first; its result
    // counts as much as that of fwrite.
    if (out && fclose(out) != 0) ok = 0;
    if (!ok) {
        // Removes the partial file after it has been closed. The pointer is tested here just to
        // know whether this call had opened it.
        if (out) DeleteFileA(name);
        Err_Report(nullptr, MSG_DISK_FULL, name, nullptr);
    }
    return ok;
}

void ImageViewer_SaveAs(ImageViewer *viewer)
{
    int gif = viewer->kind == VIEWER_KIND_GIF;
    char base[FILEWRITER_NAME_SIZE];
    FileWriter_NameForURL(base, viewer->url, Atom_Intern(gif ? "image/gif" : "image/jpeg"));
    // Cuts at the first dot, so a suggested name of photo.v2.gif is offered as photo.
    char *dot = strchr(base, '.');
    if (dot) *dot = '\0';
    char name[MEDIAHOST_NAME_SIZE];
    Str_Copy(name, base, sizeof name - 1);
    int filter = g_MediaHost.saveAs ? g_MediaHost.saveAs(viewer->window, name,
                                                         Atom_Intern(gif ? "image/gif" : "image/jpeg"),
                                                         Res_GetString(MSG_SAVE_AS))
                                    : -1;
    // A negative result ends the command without a message; it also stands for a host that has no
    // save dialog.
    if (filter < 0) return;
    const char *own = gif ? ".GIF" : ".JPG";
    // Only a name without any suffix gets the filter's; another suffix is
    // neither format and is refused below.
    const char *slash = strrchr(name, '\\');
    // The search for a dot starts at the last backslash, so that a dot in a folder name does not
    // count. C:\my.pics\cat has no suffix and becomes cat.BMP with filter 2, or gets the viewer's
    // own suffix with another filter.
    if (!strchr(slash ? slash : name, '.'))
        Str_AppendLimit(name, filter == 2 ? ".BMP" : own, sizeof name);
    if (File_HasSuffix(name, ".BMP")) ImageViewer_SaveBMP(viewer, name);
    else if (File_HasSuffix(name, own)) ImageViewer_SaveCopy(viewer, name);
    else Err_Report(viewer->viewerWindow, MSG_SAVE_IMAGE_FORMAT, name, own);
}

// Prints one page. The device context comes from the host and is handed back at the end on the
// failure paths too; a null one stops the command without a message.
void ImageViewer_Print(ImageViewer *viewer)
{
    HDC dc = g_MediaHost.printerDC ? g_MediaHost.printerDC(viewer->viewerWindow, viewer->window)
                                   : nullptr;
    if (!dc) return;
    int width = GetDeviceCaps(dc, HORZRES), height = GetDeviceCaps(dc, VERTRES);
    int dpiX = GetDeviceCaps(dc, LOGPIXELSX), dpiY = GetDeviceCaps(dc, LOGPIXELSY);
    const PageSetup &margins = g_Prefs.pageSetup;
    // Margins are in inches, so the dots per inch turn them into device units. Where the left and
    // right margins together exceed the page width, the left one is dropped; the vertical pair
    // works the same way.
    int left = (int)(dpiX * margins.marginLeft);
    int right = width - (int)(dpiX * margins.marginRight);
    if (right - left < 0) left = 0;
    int top = (int)(dpiY * margins.marginTop);
    int bottom = height - (int)(dpiY * margins.marginBottom);
    if (bottom - top < 0) top = 0;
    // The screen header of an 8-bit display holds palette indices, which a
    // printer cannot read: the colours themselves go instead.
    BITMAPINFO *made = nullptr;
    const BITMAPINFO *header = viewer->header;
    if (Palette_DisplayDepth() == 8) {
        made = DIB_HeaderRGB(viewer->width, viewer->height, viewer->pixels, Palette_Handle(), 216, 0);
        header = made;
    }
    if (!header) {
        Err_Report(viewer->viewerWindow, MSG_NO_MEMORY, nullptr, nullptr);
    } else {
        DOCINFOA info;
        memset(&info, 0, sizeof info);
        info.cbSize = sizeof info;
        info.lpszDocName = viewer->url;
        int started = StartDocA(dc, &info) > 0;
        int printed = started && StartPage(dc) > 0;
        if (printed) {
            // 72 pixels of the image to the inch; not clipped to the margins.
            int w = (int)(dpiX / 72.0 * viewer->width);
            int h = (int)(dpiY / 72.0 * viewer->height);
            printed = StretchDIBits(dc, left, top, w, h, 0, 0, viewer->width, viewer->height,
                                    viewer->pixels, header, DIB_RGB_COLORS, SRCCOPY) > 0;
            // EndPage stands first in the condition so that a page once started is ended even when
            // the drawing failed.
            printed = EndPage(dc) > 0 && printed;
        }
        if (printed) printed = EndDoc(dc) > 0;
        // A job the printer refused is said so, not left to look printed.
        if (!printed) {
            // Kept aside and restored, because AbortDoc may overwrite the error code that the
            // report is to show.
            DWORD failure = GetLastError();
            if (started) AbortDoc(dc);
            SetLastError(failure);
            Err_ReportWithLastError(viewer->viewerWindow, MSG_PRINT_FAILED, viewer->url, nullptr);
        }
    }
    // Frees just the header built for the printer; viewer->header still belongs to the viewer.
    Mem_Free(made);
    if (g_MediaHost.releasePrinterDC) g_MediaHost.releasePrinterDC(dc);
    else DeleteDC(dc);
}

void ImageViewer_Copy(ImageViewer *viewer)
{
    if (!OpenClipboard(viewer->window)) return;
    EmptyClipboard();
    // An 8-bit display puts a device bitmap on the clipboard, since its header holds palette
    // indices that other programs could not interpret.
    if (Palette_DisplayDepth() == 8) {
        HBITMAP copy = viewer->bitmap
                           ? (HBITMAP)CopyImage(viewer->bitmap, IMAGE_BITMAP, 0, 0, 0)
                           : nullptr;
        // Windows owns the handle once SetClipboardData succeeds. That is why a copy is handed
        // over and not viewer->bitmap, and why the copy is deleted here just on failure.
        if (copy && !SetClipboardData(CF_BITMAP, copy)) DeleteObject(copy);
    } else {
        // A packed DIB: header, colour table, rows.
        const BITMAPINFOHEADER &h = viewer->header->bmiHeader;
        // A biClrUsed of 0 means the full table for the depth: 256 entries at 8 bits, none above
        // 8.
        int entries = h.biClrUsed ? (int)h.biClrUsed : (h.biBitCount <= 8 ? 1 << h.biBitCount : 0);
        size_t table = (size_t)entries * sizeof(RGBQUAD);
        // DIB rows are padded to four bytes. A row of 5 pixels at 24 bits has 120 bits; (120 + 31)
        // / 32 is 4, times 4 makes 16 bytes.
        size_t stride = ((size_t)viewer->width * h.biBitCount + 31) / 32 * 4;
        size_t rows = stride * (size_t)viewer->height;
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof h + table + rows);
        uint8_t *p = block ? (uint8_t *)GlobalLock(block) : nullptr;
        if (p) {
            memcpy(p, &h, sizeof h);
            memcpy(p + sizeof h, viewer->header->bmiColors, table);
            memcpy(p + sizeof h + table, viewer->pixels, rows);
            GlobalUnlock(block);
            // The block belongs to the clipboard after success, so it is freed only when the call
            // fails.
            if (!SetClipboardData(CF_DIB, block)) GlobalFree(block);
        } else if (block) {
            GlobalFree(block);
        }
    }
    CloseClipboard();
}

void ImageViewer_FitToScreen(ImageViewer *viewer, MINMAXINFO *limits)
{
    int frameX = 2 * GetSystemMetrics(SM_CXFRAME), frameY = 2 * GetSystemMetrics(SM_CYFRAME);
    int w = viewer->width + frameX + GetSystemMetrics(SM_CXVSCROLL);
    int h = viewer->height + frameY + GetSystemMetrics(SM_CYCAPTION) +
            GetSystemMetrics(SM_CYMENU) + GetSystemMetrics(SM_CYHSCROLL);
    int maxW = GetSystemMetrics(SM_CXFULLSCREEN) + frameX;
    int maxH = GetSystemMetrics(SM_CYFULLSCREEN) + frameY;
    if (w > maxW) w = maxW;
    if (h > maxH) h = maxH;
    limits->ptMaxSize.x = limits->ptMaxTrackSize.x = w;
    limits->ptMaxSize.y = limits->ptMaxTrackSize.y = h;
    limits->ptMinTrackSize.x = limits->ptMinTrackSize.y = 100;
}

// Returns nonzero when the command was handled. Commands that are not the viewer's own go on to
// the sound player's handler, and its answer is passed back.
int ImageViewer_OnCommand(ImageViewer *viewer, int id)
{
    switch (id) {
    case CMD_SAVE_AS: ImageViewer_SaveAs(viewer); return 1;
    case CMD_PRINT: ImageViewer_Print(viewer); return 1;
    case CMD_PAGE_SETUP:
        if (g_MediaHost.pageSetup) g_MediaHost.pageSetup(viewer->window, &g_Prefs.pageSetup);
        return 1;
    case CMD_COPY: ImageViewer_Copy(viewer); return 1;
    default: return SoundPlayer_OnMenuCommand(viewer->window, viewer->viewerWindow, viewer->url, id);
    }
}

// BeginPaint must run even for an icon, as it validates the window; without it WM_PAINT would keep
// coming. The background is drawn here because the window procedure answers WM_ERASEBKGND for an
// icon without drawing.
void ImageViewer_PaintIcon(HWND window)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    DefWindowProcA(window, WM_ICONERASEBKGND, (WPARAM)dc, 0);
    DrawIcon(dc, 0, 0, LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_PROGRAM)));
    EndPaint(window, &ps);
}

// The error windows go first, while the record they hang on still exists; ImageViewer_Free gives
// it back to the host.
static void ImageViewer_OnDestroy(ImageViewer *viewer)
{
    if (viewer->viewerWindow && g_MediaHost.closeErrors)
        g_MediaHost.closeErrors(viewer->viewerWindow);
    ImageViewer_Free(viewer);
}

LRESULT CALLBACK ImageViewer_WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        // Stored this early so that the messages after it, still inside CreateWindowExA, find the
        // viewer. The field viewer->window is not set until that call returns.
        SetWindowLongPtrA(window, 0, (LONG_PTR)((CREATESTRUCTA *)lParam)->lpCreateParams);
        return DefWindowProcA(window, message, wParam, lParam);
    }
    ImageViewer *viewer = (ImageViewer *)GetWindowLongPtrA(window, 0);
    // Messages come before WM_NCCREATE, such as WM_GETMINMAXINFO, and after WM_DESTROY, when the
    // pointer has been cleared. Both go to the default handling.
    if (!viewer) return DefWindowProcA(window, message, wParam, lParam);
    switch (message) {
    case WM_SIZE:
        ImageViewer_UpdateScrollBars(viewer);
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case WM_PAINT: {
        if (IsIconic(window)) {
            ImageViewer_PaintIcon(window);
            return 0;
        }
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        ImageViewer_Paint(viewer, dc);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        if (IsIconic(window)) return 1;
        break;
    case WM_KEYDOWN:
        switch (wParam) {
        // Keys are turned into scroll codes. The position of 0 is not used, as it matters for the
        // thumb codes alone.
        case VK_PRIOR: ImageViewer_OnVScroll(viewer, SB_PAGEUP, 0); return 0;
        case VK_NEXT: ImageViewer_OnVScroll(viewer, SB_PAGEDOWN, 0); return 0;
        case VK_UP: ImageViewer_OnVScroll(viewer, SB_LINEUP, 0); return 0;
        case VK_DOWN: ImageViewer_OnVScroll(viewer, SB_LINEDOWN, 0); return 0;
        case VK_LEFT: ImageViewer_OnHScroll(viewer, SB_LINEUP, 0); return 0;
        case VK_RIGHT: ImageViewer_OnHScroll(viewer, SB_LINEDOWN, 0); return 0;
        default: break;
        }
        break;
    case WM_HSCROLL: ImageViewer_OnHScroll(viewer, LOWORD(wParam), (int)(short)HIWORD(wParam)); return 0;
    case WM_VSCROLL: ImageViewer_OnVScroll(viewer, LOWORD(wParam), (int)(short)HIWORD(wParam)); return 0;
    case WM_COMMAND:
        if (ImageViewer_OnCommand(viewer, LOWORD(wParam))) return 0;
        break;
    case WM_INITMENU:
        if (g_MediaHost.fillWindowMenu) g_MediaHost.fillWindowMenu(window, GetMenu(window));
        break;
    case WM_SETCURSOR:
        // Windows sends WM_SETCURSOR to a disabled window too, with the mouse message in the high
        // word. A click on a viewer blocked by a dialog thus brings the enabled window forward.
        if (!IsWindowEnabled(window) &&
            (HIWORD(lParam) == WM_LBUTTONDOWN || HIWORD(lParam) == WM_RBUTTONDOWN))
            BringEnabledForward(window);
        break;
    case WM_ENABLE:
        if (wParam && !IsWindowEnabled(window) && BringEnabledForward(window)) return 0;
        break;
    case WM_QUERYDRAGICON:
        return (LRESULT)LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_PROGRAM));
    // The viewer is freed inside this call by way of WM_DESTROY, so it must not be used
    // afterwards.
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_DESTROY:
        // Cleared before the viewer is freed, so that later messages such as WM_NCDESTROY do not
        // reach freed memory.
        SetWindowLongPtrA(window, 0, 0);
        ImageViewer_OnDestroy(viewer);
        return 0;
    default: break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

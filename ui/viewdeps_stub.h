// Operations of the image-map, hotlist, printing and image-loading
// code that the document window's mouse and commands call. Declared here
// until their own headers carry them; ui/viewdeps_stub.cpp stands in for
// them, behaving as the real ones do when their service is absent.
#ifndef CORVEX_UI_VIEWDEPS_STUB_H
#define CORVEX_UI_VIEWDEPS_STUB_H

#include <stdint.h>
#include <windows.h>

struct FormattedDoc;
struct ImageMap;
struct WindowRecord;

// The parameter block of the image-loading steps.
struct ImageLoadJob {
    WindowRecord *window;
    int32_t autoLoad;
    int32_t reload;
    int32_t element;
};

// The link of the first area of the map that holds the point (relative to
// the image inside its border), or none.
const char *Map_HitTest(ImageMap *map, int32_t x, int32_t y);
// Adds a hotlist item -> HOTLIST_ADD_EXISTS when the URL is there already.
enum { HOTLIST_ADD_OK = 0, HOTLIST_ADD_EXISTS = 1, HOTLIST_ADD_FAILED = -1 };
int Hotlist_Add(const char *title, const char *url);
// Printing.
typedef void (*PrintPagesFn)(HDC printer, WindowRecord *window);
void Print_Document(WindowRecord *window, PrintPagesFn pages);
void Print_Pages(HDC printer, WindowRecord *window);
// Loads the image of the job's element.
int32_t Image_LoadOneImageTask(WindowRecord *window, int32_t state, void **params);

#endif

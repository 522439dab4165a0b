// The mouse in the document window: the document window's procedure hands
// these messages over.
#ifndef CORVEX_UI_VIEWMOUSE_H
#define CORVEX_UI_VIEWMOUSE_H

#include <stddef.h>
#include <stdint.h>
#include <windows.h>

struct DocElement;
struct FormattedDoc;
struct WindowRecord;

void ZDOC_OnLButtonDown(WindowRecord *window, HWND hwnd, WPARAM wParam, LPARAM lParam);
void ZDOC_OnLButtonUp(WindowRecord *window, HWND hwnd, WPARAM wParam, LPARAM lParam);
void ZDOC_OnMouseMove(WindowRecord *window, HWND hwnd, WPARAM wParam, LPARAM lParam);
void ZDOC_OnTimer(WindowRecord *window, HWND hwnd, WPARAM wParam, LPARAM lParam);
void ZDOC_OnCancelMode(WindowRecord *window, HWND hwnd);
void ZDOC_OnContextMenu(WindowRecord *window, HWND hwnd, WPARAM wParam, LPARAM lParam);

// The element's link, at most 1024 characters, into out (size bytes).
void ZDOC_CopyLink(const FormattedDoc *doc, const DocElement *element, char *out, size_t size);
// What a click on the link, map or image button at the document point does.
void ZDOC_FollowLink(WindowRecord *window, FormattedDoc *doc, int32_t element, int32_t x,
                     int32_t y, int shift, int ctrl);
// The first element at a document point that is no table or cell, or -1.
int32_t ZDOC_ContextElementAt(const FormattedDoc *doc, int32_t x, int32_t y);
// The context menu for an element (-1: none), its items enabled by what the
// element is; the caller destroys it.
HMENU ZDOC_BuildContextMenu(WindowRecord *window, FormattedDoc *doc, int32_t element);

#endif

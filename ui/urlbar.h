// The URL bar: Back and Forward buttons, the "URL:" / "Go to:" label, the
// editable drop-down list of URLs and the busy animation.
#ifndef CORVEX_UI_URLBAR_H
#define CORVEX_UI_URLBAR_H

#include <stdint.h>
#include <windows.h>

struct List;
struct WindowRecord;

enum {
    URLBAR_CHILD_ID = 32628,
    URLBAR_FIELD_LIMIT = 1024
};

// One per window, zero-filled, hung on the record.
struct URLBarState {
    HWND back;
    HWND forward;
    HWND anim;
    int32_t changed; // the user changed the text, or Enter was pressed
    int32_t enabled; // set by every refresh
    int32_t edited;  // the label reads "Go to:"
    HWND combo;
    List *tabOrder;  // the record's tab-order list: the URL field alone
};

// Positions computed once at start-up.
struct URLBarMetrics {
    int32_t backX;
    int32_t forwardX;
    RECT label;
    int32_t comboX;
    int32_t comboY;
};

extern URLBarMetrics g_URLBarMetrics;

int URLBar_InitMetrics(void);
void URLBar_ComputeMetrics(void);
// In the toolbar container -> 1, or 0.
int URLBar_Create(HWND toolbar);
LRESULT CALLBACK URLBar_WndProc(HWND bar, UINT message, WPARAM wParam, LPARAM lParam);
// Loads, opens or downloads what the field holds (Enter).
void URLBar_OnEnter(WindowRecord *window);
// Puts the URL at the top of the field's list.
void URLBar_AddRecent(WindowRecord *window, const char *url);
// Ends editing; with restoreText the field shows the document's URL again.
void URLBar_Restore(WindowRecord *window, int restoreText);
// The animated button rebuilds its pictures on the current colours.
void URLBar_ReloadAnimation(WindowRecord *window);

#endif

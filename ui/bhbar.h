// The status bar of a frame: the message field, the progress meter and the
// security field.
#ifndef CORVEX_UI_BHBAR_H
#define CORVEX_UI_BHBAR_H

#include <stdint.h>
#include <windows.h>

struct StatusField;
struct WindowRecord;

enum {
    BHBAR_CHILD_ID = 32625,
    BHBAR_TEXT_SIZE = 256,
    BHBAR_FIELD_MESSAGE = 0,
    BHBAR_FIELD_METER = 1,
    BHBAR_FIELD_SECURITY = 2
};

// The UI font and its metrics.
struct UIFont {
    HFONT font;
    int32_t height;    // text height plus external leading
    int32_t charWidth; // average
};

extern UIFont g_UIFont;

int BHBar_RegisterClass(void);
int BHBar_CreateFont(void);
void BHBar_DeleteFont(void);
int BHBar_Create(HWND frame);
void BHBar_Move(HWND frame);
void BHBar_Show(WindowRecord *window, int show);
LRESULT CALLBACK BHBar_WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void BHBar_SetText(WindowRecord *window, const char *text);
void BHBar_ShowText(WindowRecord *window);
void BHBar_SetMeter(WindowRecord *window, int32_t percent);
void BHBar_DrawMeter(WindowRecord *window, HDC dc, int32_t percent);
void BHBar_DrawText3D(HDC dc, const StatusField *field, const char *text);
void BHBar_DrawFieldFrame(HDC dc, const StatusField *field);
void BHBar_ComputeFields(WindowRecord *window, int32_t height);
void BHBar_ShowSecurity(WindowRecord *window);
void BHBar_DrawSecurityState(WindowRecord *window, HDC dc);
void BHBar_DrawSecurity(WindowRecord *window, const char *text, HDC dc);
// The text the message field shows now (override, top frame, or empty).
const char *BHBar_CurrentText(WindowRecord *window);
// Times text was drawn into the message field; for tests.
int32_t BHBar_TextDraws(void);

#endif

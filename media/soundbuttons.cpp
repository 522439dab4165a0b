// The player's owner-drawn Play, Stop and Pause faces, shared by every
// player and drawn in the system colours.
#include "media/dib.h"
#include "media/sound.h"
#include "resources/dlgids.h"

// Draws and caches the raised and pressed bitmaps of the three player buttons.
// SoundPlayer_MakeButtons measures the buttons of one dialog and fills g_up and g_down, which
// SoundPlayer_DrawButton then copies to the screen for every player. The enum order matters: it
// indexes both arrays and the control id table, and it is also the distance of a control id from
// IDC_SOUND_PLAY. After a colour change the bitmaps must be freed before they are made again.
enum { FACE_PLAY, FACE_STOP, FACE_PAUSE, FACE_COUNT };

static HBITMAP g_up[FACE_COUNT], g_down[FACE_COUNT];
// SoundPlayer_MakeButtons sets this before it makes each pair of faces; MakeFace reads it, so a
// face made earlier would have a glyph of size 0.
static int g_glyphSize;

// FillRect leaves out the right and bottom edges, so the width is right - left. The brush belongs
// to the system and is not deleted.
static void Fill(HDC dc, int left, int top, int right, int bottom, int colour)
{
    RECT r = {left, top, right, bottom};
    FillRect(dc, &r, GetSysColorBrush(colour));
}

static void Lines(HDC dc, int colour, int fromX, int fromY, int toX, int toY)
{
    HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(colour));
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, fromX, fromY, nullptr);
    LineTo(dc, toX, toY);
    // The pen must leave the device context first, as a selected pen cannot be deleted.
    SelectObject(dc, old);
    DeleteObject(pen);
}

// Draws a triangle pointing right. Size 5 gives pairs 5, 3 and 1 pixels high, starting 0, 1 and 2
// pixels down, 6 pixels wide in all.
void SoundPlayer_DrawPlayGlyph(HDC dc, int x, int y, int size)
{
    // Column pairs, each two pixels shorter and one lower than the last.
    for (int pair = 0, h = size; h > 0; pair++, h -= 2) {
        Fill(dc, x + 2 * pair, y + pair, x + 2 * pair + 2, y + pair + h, COLOR_BTNTEXT);
    }
}

void SoundPlayer_DrawStopGlyph(HDC dc, int x, int y, int size)
{
    Fill(dc, x, y, x + size, y + size, COLOR_BTNTEXT);
}

void SoundPlayer_DrawPauseGlyph(HDC dc, int x, int y, int size)
{
    int bar = size / 3;
    int gap = bar - 1;
    Fill(dc, x, y, x + bar, y + size, COLOR_BTNTEXT);
    Fill(dc, x + bar + gap, y, x + 2 * bar + gap, y + size, COLOR_BTNTEXT);
}

// Must agree with the drawing functions, or the glyph is off centre. For size 13, Play has 7 pairs
// and is 14 wide, Pause is 4 + 3 + 4 = 11 and Stop is 13.
static int GlyphWidth(int glyph, int size)
{
    switch (glyph) {
    case FACE_PLAY: return (size + 1) / 2 * 2;
    case FACE_PAUSE: return 3 * (size / 3) - 1;
    default: return size;
    }
}

static HBITMAP MakeFace(HDC dc, int width, int height, int glyph, int pressed)
{
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
    if (!memory || !bitmap) {
        if (memory) DeleteDC(memory);
        if (bitmap) DeleteObject(bitmap);
        return nullptr;
    }
    HGDIOBJ old = SelectObject(memory, bitmap);
    // The whole face is filled with the frame colour and the inside painted over below, which
    // leaves a one-pixel border; white corner pixels make it look rounded.
    Fill(memory, 0, 0, width, height, COLOR_WINDOWFRAME);
    const COLORREF white = RGB(255, 255, 255);
    SetPixel(memory, 0, 0, white);
    SetPixel(memory, width - 1, 0, white);
    SetPixel(memory, 0, height - 1, white);
    SetPixel(memory, width - 1, height - 1, white);
    Fill(memory, 1, 1, width - 1, height - 1, COLOR_BTNFACE);
    // Two nested lines form the bevel. A pressed face gets only the shadow at the left and top, so
    // it looks sunken.
    for (int i = 1; i <= 2; i++) {
        int lit = pressed ? COLOR_BTNSHADOW : COLOR_BTNHIGHLIGHT;
        Lines(memory, lit, i, height - 2, i, i);         // left
        Lines(memory, lit, i, i, width - 1, i);          // top
        if (!pressed) {
            Lines(memory, COLOR_BTNSHADOW, width - 1 - i, i, width - 1 - i, height - 1); // right
            Lines(memory, COLOR_BTNSHADOW, i, height - 1 - i, width - 1, height - 1 - i); // bottom
        }
    }
    int size = g_glyphSize;
    // A pressed glyph moves one pixel right and down. At width 24, Pause of size 13 starts at (24
    // - 11) / 2 = 6, or 7 when pressed.
    int x = (width - GlyphWidth(glyph, size)) / 2 + pressed;
    int y = (height - size) / 2 + pressed;
    switch (glyph) {
    case FACE_PLAY: SoundPlayer_DrawPlayGlyph(memory, x, y, size); break;
    case FACE_STOP: SoundPlayer_DrawStopGlyph(memory, x, y, size); break;
    default: SoundPlayer_DrawPauseGlyph(memory, x, y, size); break;
    }
    // The bitmap is taken out of the memory context before it is returned, because it can be
    // selected into only one context at a time.
    SelectObject(memory, old);
    DeleteDC(memory);
    return bitmap;
}

HBITMAP SoundPlayer_MakeButtonUp(HDC dc, int width, int height, int glyph)
{
    return MakeFace(dc, width, height, glyph, 0);
}

HBITMAP SoundPlayer_MakeButtonDown(HDC dc, int width, int height, int glyph)
{
    return MakeFace(dc, width, height, glyph, 1);
}

// The glyph size: the system font's ascent, made odd.
static int GlyphSize(HDC dc)
{
    HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
    TEXTMETRICA tm;
    int size = GetTextMetricsA(dc, &tm) ? (int)tm.tmAscent : 13;
    SelectObject(dc, old);
    // An odd height lets the Play triangle end in a single pixel: an ascent of 12 becomes 13,
    // which shrinks by twos to 1.
    return size % 2 ? size : size + 1;
}

void SoundPlayer_MakeButtons(HWND dialog)
{
    // Later players reuse the faces made for the first one.
    if (g_up[0]) return;
    static const int ids[FACE_COUNT] = {IDC_SOUND_PLAY, IDC_SOUND_STOP, IDC_SOUND_PAUSE};
    for (int i = 0; i < FACE_COUNT; i++) {
        HWND button = GetDlgItem(dialog, ids[i]);
        if (!button) continue;
        RECT r;
        GetClientRect(button, &r);
        HDC dc = GetDC(button);
        if (!dc) continue;
        g_glyphSize = GlyphSize(dc);
        g_up[i] = SoundPlayer_MakeButtonUp(dc, r.right, r.bottom, i);
        g_down[i] = SoundPlayer_MakeButtonDown(dc, r.right, r.bottom, i);
        ReleaseDC(button, dc);
    }
}

void SoundPlayer_FreeBitmaps(void)
{
    for (int i = 0; i < FACE_COUNT; i++) {
        if (g_up[i]) DeleteObject(g_up[i]);
        if (g_down[i]) DeleteObject(g_down[i]);
        g_up[i] = g_down[i] = nullptr;
    }
}

void SoundPlayer_RefreshButtons(void)
{
    SoundObject *first = Sound_At(0);
    if (!first || !first->dialog) return;
    // Without this, SoundPlayer_MakeButtons would find the old faces and return at once.
    SoundPlayer_FreeBitmaps();
    SoundPlayer_MakeButtons(first->dialog);
    for (int i = 0; i < Sound_Count(); i++) {
        SoundObject *sound = Sound_At(i);
        if (sound->dialog) InvalidateRect(sound->dialog, nullptr, TRUE);
    }
}

void SoundPlayer_DrawButton(const DRAWITEMSTRUCT *item)
{
    int face = (int)item->CtlID - IDC_SOUND_PLAY;
    if (face < 0 || face >= FACE_COUNT) return;
    int pressed = (item->itemState & ODS_SELECTED) != 0;
    HBITMAP bitmap = pressed ? g_down[face] : g_up[face];
    const RECT &r = item->rcItem;
    if (bitmap) DIB_Blt(item->hDC, bitmap, r.left, r.top, r.right - r.left, r.bottom - r.top);
    if (item->itemState & ODS_FOCUS) {
        // The focus rectangle moves with the glyph by one pixel when the button is pressed.
        RECT focus = {r.left + 6 + pressed, r.top + 5 + pressed, r.right - 6 + pressed,
                      r.bottom - 5 + pressed};
        DrawFocusRect(item->hDC, &focus);
    }
}

// Downloaded AU and AIFF sounds, each with its player window: the
// presenter, the sound list, loading, and the player dialog.
#ifndef CORVEX_MEDIA_SOUND_H
#define CORVEX_MEDIA_SOUND_H

#include <stdint.h>
#include <windows.h>
#include <mmsystem.h>

#include "core/atom.h"
#include "media/soundfile.h"
#include "media/viewer.h" // TopWindowFn

struct Request;
struct Stream;
struct LoadContext;

enum {
    SOUND_URL_SIZE = 1025, // 1024 characters and the NUL
    SOUND_NAME_SIZE = 261,
    SOUND_TIMER = 1,       // the player's position timer
    SOUND_TIMER_MS = 100
};

// One downloaded sound and its player.
struct SoundObject {
    char *fileName;          // SOUND_NAME_SIZE bytes
    int32_t keepFile;        // the request's own file: not deleted
    SoundFile file;          // what the reader found, and the samples
    LoadContext *playerWindow; // the player's own record (MediaHost newRecord), frame = dialog
    LoadContext *owner;     // the browser window that received the sound
    char url[SOUND_URL_SIZE];

    // The player.
    HWND dialog;
    HWND positionText;
    HWND positionBar;
    HGLOBAL formatMemory;
    HGLOBAL headerMemory;
    WAVEHDR *header;
    HWAVEOUT device;
    int32_t length;          // tenths of a second
    WAVEFORMATEX *format;
    int32_t startPosition;   // tenths at which the current playback began
    int32_t paused;
    int32_t resumeAfterScroll;
    int32_t timerRunning;
    int32_t restartAfterScroll;
    int32_t stoppedByUser;   // the next end-of-playback comes from a stop
    HGLOBAL sampleMemory;
    uint8_t *samplesCopy;
    int32_t notReady;
    int32_t wasPlaying;      // a device was open when the scroll began
};

// 1 when the window is an open sound player.
int Sound_IsPlayerWindow(HWND window);
void Sound_EnumPlayerWindows(TopWindowFn fn, void *context);
// At exit: every player, its sound and the shared button bitmaps.
void Sound_DestroyAll(void);
// 1 when a player of the URL is open: it is brought forward.
int Sound_ShowIfLoaded(const char *url);

// The built-in presenter of "audio/basic" and "audio/x-aiff".
Stream *Sound_Present(LoadContext *window, Request *request, intptr_t param, Atom inType,
                      Atom outType, Stream *sink);
// The download stream's end: load and open the player, or free the sound.
void Sound_OnDownloaded(void *sound, const char *url, int aborted);
// Load the file and open its player -> 1, or 0 after reporting why.
int Sound_LoadAU(SoundObject *sound, const char *url);
int Sound_LoadAIFF(SoundObject *sound, const char *url);
// The sound's entry leaves the list (by object, not by URL) and everything
// it holds is freed.
void Sound_Release(SoundObject *sound);

// The player dialog.
// MSG_SOUND_DONE (resources/dlgids.h): the wave output finished a buffer.

HWND SoundPlayer_Open(SoundObject *sound, const char *url);
MMRESULT SoundPlayer_CheckDevice(void);
// 20093 "no sound device", unless it or 20094 was shown already this run.
void SoundPlayer_ReportNoDevice(LoadContext *window);
// After a system colour change: the players' button faces again.
void SoundPlayer_RefreshButtons(void);
void SoundPlayer_FreeBitmaps(void);
INT_PTR CALLBACK SoundPlayer_DlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void CALLBACK SoundPlayer_WaveCallback(HWAVEOUT device, UINT message, DWORD_PTR instance,
                                       DWORD_PTR param1, DWORD_PTR param2);
void SoundPlayer_SetupWave(HWND dialog);
void SoundPlayer_Play(HWND dialog);
void SoundPlayer_Pause(HWND dialog);
void SoundPlayer_StopDevice(HWND dialog);
void SoundPlayer_UpdatePosition(HWND dialog);
void SoundPlayer_OnScroll(HWND dialog, int code, int position);
void SoundPlayer_ResetPosition(HWND dialog);
void SoundPlayer_OnEnd(HWND dialog);
void SoundPlayer_SaveAs(HWND dialog);
void SoundPlayer_Close(HWND dialog);
// The window-menu commands that players and viewers share -> 1 when the id
// was one of them.
int SoundPlayer_OnMenuCommand(HWND window, LoadContext *record, const char *url, int id);
// The button faces.
void SoundPlayer_MakeButtons(HWND dialog);
HBITMAP SoundPlayer_MakeButtonUp(HDC dc, int width, int height, int glyph);
HBITMAP SoundPlayer_MakeButtonDown(HDC dc, int width, int height, int glyph);
void SoundPlayer_DrawPlayGlyph(HDC dc, int x, int y, int size);
void SoundPlayer_DrawStopGlyph(HDC dc, int x, int y, int size);
void SoundPlayer_DrawPauseGlyph(HDC dc, int x, int y, int size);
void SoundPlayer_DrawButton(const DRAWITEMSTRUCT *item);

// The list entry count and the entry's sound (none past the end).
int Sound_Count(void);
SoundObject *Sound_At(int index);

#endif

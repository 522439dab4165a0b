// Sound players as start-up, shut-down, presentation and the window list
// see them.
#ifndef CORVEX_MEDIA_SOUND_H
#define CORVEX_MEDIA_SOUND_H

#include <stdint.h>
#include <windows.h>

#include "core/atom.h"
#include "media/viewer.h" // TopWindowFn

struct Request;
struct Stream;
struct WindowRecord;

// 1 when the window is an open sound player.
int Sound_IsPlayerWindow(HWND window);
void Sound_EnumPlayerWindows(TopWindowFn fn, void *context);
// At exit: every player, its sound and the shared button bitmaps.
void Sound_DestroyAll(void);
// After a system colour change: the players' button bitmaps again.
void SoundPlayer_RefreshButtons(void);

// The built-in presenter of "audio/basic" and "audio/x-aiff".
Stream *Sound_Present(WindowRecord *window, Request *request, intptr_t param, Atom inType,
                      Atom outType, Stream *sink);

#endif

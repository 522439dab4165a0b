// Stand-in until the sound player exists: there is no player window, and
// nothing can present a sound.
#include "media/sound.h"

int Sound_IsPlayerWindow(HWND)
{
    return 0;
}

void Sound_EnumPlayerWindows(TopWindowFn, void *) {}
void Sound_DestroyAll(void) {}
void SoundPlayer_RefreshButtons(void) {}

Stream *Sound_Present(WindowRecord *, Request *, intptr_t, Atom, Atom, Stream *)
{
    return nullptr;
}

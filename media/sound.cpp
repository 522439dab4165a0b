// The sound presenter: the body saved to a file, read as AU or AIFF, and a
// player opened for it; the list of loaded sounds by URL.
#include "media/sound.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

#include "core/err.h"
#include "core/loadctx.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/progress.h"
#include "core/request.h"
#include "core/res.h"
#include "core/str.h"
#include "core/strtab.h"
#include "core/task.h"
#include "media/mediahost.h"
#include "protocols/filewriter.h"
#include "resources/strings.h"

// Turns a sound download into an open player and keeps track of the loaded sounds. Sound_Present
// makes a SoundObject, points the request at a file and gives the object to a file-writing stream;
// when that ends, Sound_OnDownloaded reads the file, opens the player and enters the object in
// g_sounds. An object is therefore unlisted until its file has been read. Sound_Release is the
// common way out, for listed and unlisted sounds alike.
static StrTab *g_sounds; // URL -> SoundObject

int Sound_Count(void)
{
    return g_sounds ? StrTab_Count(g_sounds) : 0;
}

SoundObject *Sound_At(int index)
{
    StrTabData data = 0;
    if (!g_sounds || StrTab_GetAt(g_sounds, index, nullptr, nullptr, &data) != 0) return nullptr;
    return (SoundObject *)data;
}

int Sound_IsPlayerWindow(HWND window)
{
    if (!window) return 0;
    for (int i = 0; i < Sound_Count(); i++) {
        SoundObject *sound = Sound_At(i);
        if (sound && sound->dialog == window) return 1;
    }
    return 0;
}

void Sound_EnumPlayerWindows(TopWindowFn fn, void *context)
{
    // The callee may close the window, which takes its entry out: walk a
    // copy of the handles.
    int n = Sound_Count();
    if (!n) return;
    HWND *windows = (HWND *)Mem_Calloc((size_t)n, sizeof(HWND));
    if (!windows) return;
    for (int i = 0; i < n; i++) windows[i] = Sound_At(i)->dialog;
    // An earlier call of fn may have closed a window further on, so each handle is checked again
    // just before its turn.
    for (int i = 0; i < n; i++)
        if (windows[i] && IsWindow(windows[i])) fn(windows[i], context);
    Mem_Free(windows);
}

int Sound_ShowIfLoaded(const char *url)
{
    StrTabData data = 0;
    if (!g_sounds || !url || StrTab_Find(g_sounds, url, nullptr, &data) < 0) return 0;
    SoundObject *sound = (SoundObject *)data;
    // An entry whose window is gone counts as not loaded.
    if (!sound->dialog || !IsWindow(sound->dialog)) return 0;
    // A disabled player cannot take input, so the window that disabled it is brought forward
    // instead. The result is 1 even when the host has no function for this.
    if (!IsWindowEnabled(sound->dialog)) {
        if (g_MediaHost.bringEnabledForward) g_MediaHost.bringEnabledForward(sound->dialog);
    } else if (g_MediaHost.activate) {
        g_MediaHost.activate(sound->dialog);
    }
    return 1;
}

// Accepts null and sounds that never reached the list, as after an aborted download. The file on
// disk is left alone: a caller that wants it deleted must do so first, because the name is freed
// here.
void Sound_Release(SoundObject *sound)
{
    if (!sound) return;
    if (g_sounds) {
        StrTabData data = (StrTabData)sound;
        int index = StrTab_FindByData(g_sounds, nullptr, nullptr, data);
        if (index >= 0) StrTab_DeleteAt(g_sounds, index);
    }
    Mem_Free(sound->file.samples);
    Mem_Free(sound->fileName);
    if (sound->playerWindow && g_MediaHost.freeRecord) g_MediaHost.freeRecord(sound->playerWindow);
    Mem_Free(sound);
}

void Sound_DestroyAll(void)
{
    if (!g_sounds) return;
    SoundPlayer_FreeBitmaps();
    // Each pass takes entry 0, because releasing a sound removes its entry and moves the next one
    // up.
    while (Sound_Count() > 0) {
        SoundObject *sound = Sound_At(0);
        if (sound->dialog && IsWindow(sound->dialog)) {
            DestroyWindow(sound->dialog); // its close releases the sound
            // The close may already have freed the sound, so the pointer is only compared, not
            // followed. If the entry is still there it is released here; otherwise the loop would
            // meet it for ever.
            if (Sound_Count() > 0 && Sound_At(0) == sound) Sound_Release(sound);
        } else {
            // Without a window there is no close to tidy up, so a temporary file is deleted here,
            // before its name is freed.
            if (sound->fileName && !sound->keepFile) DeleteFileA(sound->fileName);
            Sound_Release(sound);
        }
    }
    StrTab_Destroy(g_sounds);
    g_sounds = nullptr;
}

Stream *Sound_Present(LoadContext *window, Request *request, intptr_t, Atom inType, Atom,
                      Stream *)
{
    if (waveOutGetNumDevs() == 0) {
        SoundPlayer_ReportNoDevice(window);
        return nullptr;
    }
    // The list is made before the download starts, so Sound_OnDownloaded can add to it without a
    // check of its own.
    if (!g_sounds && !(g_sounds = StrTab_New())) return nullptr;
    int kind;
    if (inType == Atom_Intern("audio/basic")) kind = SOUND_KIND_AU;
    else if (inType == Atom_Intern("audio/x-aiff")) kind = SOUND_KIND_AIFF;
    else return nullptr;
    if (!request) return nullptr;

    SoundObject *sound = (SoundObject *)Mem_Calloc(1, sizeof *sound);
    char *name = (char *)Mem_Calloc(1, SOUND_NAME_SIZE);
    if (!sound || !name) {
        Mem_Free(sound);
        Mem_Free(name);
        Err_Report(window, MSG_NO_MEMORY, nullptr, nullptr);
        return nullptr;
    }
    sound->fileName = name;
    sound->file.kind = kind;
    sound->owner = window;
    // A local file is played where it lies: keepFile stops every deletion here from touching it,
    // and no save name is given. Otherwise the body goes to a temporary file that the sound owns.
    if (request->localFile) {
        Str_Copy(name, request->localFile, SOUND_NAME_SIZE - 1);
        sound->keepFile = 1;
        request->saveToFile = 1;
        request->saveFileName = nullptr;
    } else {
        char dir[SOUND_NAME_SIZE];
        // With a unique number of 0, GetTempFileNameA also creates the file to reserve the name,
        // so later failures have a file to delete.
        if (Path_GetTempDir(sizeof dir, dir) <= 0 || !GetTempFileNameA(dir, "A", 0, name)) {
            Err_Report(window, MSG_DISK_FULL, dir, nullptr);
            Sound_Release(sound);
            return nullptr;
        }
        request->saveToFile = 1;
        request->saveFileName = name;
    }
    // The sound travels as the callback's context; once there is a stream, Sound_OnDownloaded
    // decides whether it is listed or released.
    Stream *stream = FileWriter_NewDownload(window, request, sound, inType, Sound_OnDownloaded);
    if (!stream) {
        if (!sound->keepFile) DeleteFileA(name);
        // The request may still point at the sound's name buffer, which the release below frees.
        request->saveFileName = nullptr;
        Sound_Release(sound);
    }
    return stream;
}

void Sound_OnDownloaded(void *context, const char *url, int aborted)
{
    SoundObject *sound = (SoundObject *)context;
    if (aborted) {
        Sound_Release(sound);
        return;
    }
    if (!url) url = "";
    int ok = sound->file.kind == SOUND_KIND_AU ? Sound_LoadAU(sound, url)
                                               : Sound_LoadAIFF(sound, url);
    if (!ok) {
        if (!sound->keepFile) DeleteFileA(sound->fileName);
        Sound_Release(sound);
        return;
    }
    StrTab_FindOrAdd(g_sounds, url, nullptr, (StrTabData)sound);
    if (g_MediaHost.addToHistory) g_MediaHost.addToHistory(url, nullptr, (uint32_t)time(nullptr));
}

// Reads the file with the reader of its kind; reports a refusal for the
// window given.
static int Sound_Load(SoundObject *sound, const char *url, LoadContext *reportTo,
                      LoadContext *progressWindow, int progressText)
{
    SoundPlayer_CheckDevice();
    // The kind chosen from the content type is put back after the reset, since it selects the
    // reader below.
    int kind = sound->file.kind;
    Sound_ResetFile(&sound->file);
    sound->file.kind = kind;
    FILE *file = fopen(sound->fileName, "rb");
    if (!file) return 0;
    Progress_Push(progressWindow, PROGRESS_LEVEL_BLOCK, Res_GetString(progressText));
    Progress_SetRange(progressWindow, 0, 100, 100);
    int result = kind == SOUND_KIND_AU ? Sound_ReadAU(&sound->file, file)
                                       : Sound_ReadAIFF(&sound->file, file);
    // The file is closed and the progress level popped before the result is looked at, so the
    // refusals below need no clean-up of their own.
    fclose(file);
    Progress_Pop(progressWindow);
    if (result == SOUND_READ_NO_MEMORY) {
        Err_Report(reportTo, MSG_NO_MEMORY, nullptr, nullptr);
        return 0;
    }
    if (result != SOUND_READ_OK) {
        Err_Report(reportTo, MSG_SOUND_CORRUPT, nullptr, nullptr);
        return 0;
    }
    SoundPlayer_Open(sound, url);
    return 1;
}

int Sound_LoadAU(SoundObject *sound, const char *url)
{
    return Sound_Load(sound, url, sound->owner, sound->owner, MSG_PROCESSING_AU);
}

int Sound_LoadAIFF(SoundObject *sound, const char *url)
{
    // AIFF refusals are told without a window; the progress is the running
    // task's.
    return Sound_Load(sound, url, nullptr, Task_Window(Task_Current()), MSG_PROCESSING_AIFF);
}

// The sound player: a modeless dialog that plays one loaded sound through
// the wave output, with a position bar in tenths of a second and Play, Stop
// and Pause buttons.
#include <stdio.h>
#include <string.h>

#include "core/atom.h"
#include "core/err.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/res.h"
#include "core/str.h"
#include "media/mediahost.h"
#include "media/sound.h"
#include "protocols/filewriter.h"
#include "resources/cmdids.h"
#include "resources/dlgids.h"
#include "resources/strings.h"

// Counted again by each SoundPlayer_Open. SoundPlayer_Play reads it, which works for the first
// Play because that click is posted and handled after the count.
static UINT g_deviceCount;
static int g_warned;   // 20093 or 20094 was shown: at most once a run
static int g_has16Bit; // device 0 plays some 16-bit format

static void SetActiveDialog(HWND dialog)
{
    // Hooks in g_MediaHost may be null, so each call in this file tests its hook first.
    if (g_MediaHost.setActiveDialog) g_MediaHost.setActiveDialog(dialog);
}

static void BringEnabledForward(HWND window)
{
    if (g_MediaHost.bringEnabledForward) g_MediaHost.bringEnabledForward(window);
}

static SoundObject *SoundPlayer_Sound(HWND dialog)
{
    // Null until WM_INITDIALOG stores the pointer and again once SoundPlayer_Close clears it, so
    // handlers that a late message can reach test the result.
    return (SoundObject *)GetWindowLongPtrA(dialog, DWLP_USER);
}

// Both "no device" and "no memory" are told once a run, whoever notices.
static void SoundPlayer_WarnOnce(LoadContext *window, int id)
{
    // One flag serves both messages: after either has been shown, the other stays silent too.
    if (g_warned) return;
    g_warned = 1;
    Err_Report(window, id, nullptr, nullptr);
}

HWND SoundPlayer_Open(SoundObject *sound, const char *url)
{
    Str_Copy(sound->url, url, SOUND_URL_SIZE - 1);
    // WM_INITDIALOG runs inside this call, so SoundPlayer_SetupWave has already filled in notReady
    // and playerWindow when the lines below read them.
    HWND dialog = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_SOUND_PLAYER),
                                     g_MediaHost.masterWindow ? g_MediaHost.masterWindow() : nullptr,
                                     SoundPlayer_DlgProc, (LPARAM)sound);
    if (!dialog) return nullptr;
    HWND browser = g_MediaHost.firstBrowserFrame ? g_MediaHost.firstBrowserFrame() : nullptr;
    if (browser) {
        RECT r;
        GetWindowRect(browser, &r);
        // Set in from the browser frame's corner by a caption button and a border, so that the
        // browser's title stays in view. Size, stacking order and activation are left alone.
        SetWindowPos(dialog, nullptr, r.left + GetSystemMetrics(SM_CXSIZE) + GetSystemMetrics(SM_CXFRAME),
                     r.top + GetSystemMetrics(SM_CYSIZE) + GetSystemMetrics(SM_CYFRAME), 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    SetWindowTextA(dialog, Str_ShortenURL(url));
    ShowWindow(dialog, SW_SHOW);
    g_deviceCount = waveOutGetNumDevs();
    // A missing device takes precedence over a failed setup, since only one warning is ever shown.
    if (g_deviceCount == 0) SoundPlayer_WarnOnce(sound->playerWindow, MSG_NO_SOUND_DEVICE);
    else if (sound->notReady) SoundPlayer_WarnOnce(sound->playerWindow, MSG_SOUND_NO_MEMORY);
    return dialog;
}

void SoundPlayer_ReportNoDevice(LoadContext *window)
{
    SoundPlayer_WarnOnce(window, MSG_NO_SOUND_DEVICE);
}

MMRESULT SoundPlayer_CheckDevice(void)
{
    WAVEOUTCAPSA caps;
    memset(&caps, 0, sizeof caps);
    MMRESULT result = waveOutGetDevCapsA(0, &caps, sizeof caps);
    const DWORD sixteen = WAVE_FORMAT_1M16 | WAVE_FORMAT_1S16 | WAVE_FORMAT_2M16 |
                          WAVE_FORMAT_2S16 | WAVE_FORMAT_4M16 | WAVE_FORMAT_4S16;
    // One 16-bit format out of the six is enough, at 11, 22 or 44 kHz, mono or stereo. The flag is
    // only ever set, so a later failed query does not clear it.
    if (result == MMSYSERR_NOERROR && (caps.dwFormats & sixteen)) g_has16Bit = 1;
    return result;
}

// Wave functions must not be called from inside this callback, as that can deadlock. It therefore
// only posts a message, and SoundPlayer_OnEnd closes the device on the window's own thread. The
// instance is the dialog handle given to waveOutOpen.
void CALLBACK SoundPlayer_WaveCallback(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR,
                                       DWORD_PTR)
{
    // Not the GUI thread: only the player this device was opened for is
    // told, through its queue.
    if (message == WOM_DONE) PostMessageA((HWND)instance, MSG_SOUND_DONE, 0, 0);
}

static void SoundPlayer_ShowTenths(HWND control, int id, int32_t tenths)
{
    char text[64];
    // The resource string must take exactly two ints, seconds and tenths: 123 is passed as 12 and
    // 3.
    snprintf(text, sizeof text, Res_GetString(id), (int)(tenths / 10), (int)(tenths % 10));
    SetWindowTextA(control, text);
}

void SoundPlayer_SetupWave(HWND dialog)
{
    SoundObject *s = SoundPlayer_Sound(dialog);
    // Set first and cleared only on the last line, so every early return leaves a dialog that
    // opens but does not play. What was allocated by then is freed in SoundPlayer_Close. Run this
    // once per sound: a second run would overwrite the handles of the first.
    s->notReady = 1;
    s->formatMemory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(WAVEFORMATEX));
    s->headerMemory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(WAVEHDR));
    if (!s->formatMemory || !s->headerMemory) return;
    s->format = (WAVEFORMATEX *)GlobalLock(s->formatMemory);
    s->header = (WAVEHDR *)GlobalLock(s->headerMemory);
    if (!s->format || !s->header) return;

    const SoundFile *f = &s->file;
    // Plain PCM holds for mu-law files too, because Sound_ReadAU has already turned them into
    // 8-bit linear samples.
    s->format->wFormatTag = WAVE_FORMAT_PCM;
    s->format->nChannels = (WORD)f->channels;
    s->format->nSamplesPerSec = f->rate;
    s->format->nBlockAlign = (WORD)Sound_BlockAlign(f);
    s->format->nAvgBytesPerSec = f->rate * s->format->nBlockAlign;
    s->format->wBitsPerSample = (WORD)(8 * f->bytesPerSample);

    // A movable block of size 0 is created discarded and cannot be locked, so an empty sound gets
    // one byte.
    s->sampleMemory = GlobalAlloc(GMEM_MOVEABLE, f->bufferSize ? f->bufferSize : 1);
    if (!s->sampleMemory) return;
    s->samplesCopy = (uint8_t *)GlobalLock(s->sampleMemory);
    if (!s->samplesCopy) return;
    // Only the loaded bytes are copied; the rest of the block is never played. The block stays
    // locked until SoundPlayer_Close because the device reads straight from it.
    memcpy(s->samplesCopy, f->samples, f->bytesLoaded);

    s->dialog = dialog;
    s->positionText = GetDlgItem(dialog, IDC_SOUND_POSITION);
    s->positionBar = GetDlgItem(dialog, IDC_SOUND_BAR);
    s->playerWindow = g_MediaHost.newRecord ? g_MediaHost.newRecord() : nullptr;
    // Errors are reported against this record, so without one the player stays not ready.
    if (!s->playerWindow) return;
    if (g_MediaHost.setFrame) g_MediaHost.setFrame(s->playerWindow, dialog);

    s->length = Sound_LengthTenths(f);
    SoundPlayer_ShowTenths(GetDlgItem(dialog, IDC_SOUND_LENGTH), MSG_SOUND_SECONDS, s->length);
    // The bar's units are tenths of a second, so its position can be used directly as a time: a
    // sound of 6 seconds runs from 0 to 60.
    SetScrollRange(s->positionBar, SB_CTL, 0, s->length, FALSE);
    SetScrollPos(s->positionBar, SB_CTL, 0, TRUE);
    s->notReady = 0;
}

static void SoundPlayer_CloseDevice(SoundObject *s)
{
    if (!s->device) return;
    // The reset hands the buffer back, which the callback reports as an end.
    s->stoppedByUser = 1;
    // The order matters: the reset takes the buffer back from the driver, and until then it can be
    // neither unprepared nor can the device be closed. The flag is set before it because the
    // callback may post MSG_SOUND_DONE while the reset is still running.
    waveOutReset(s->device);
    waveOutUnprepareHeader(s->device, s->header, sizeof(WAVEHDR));
    waveOutClose(s->device);
    s->device = nullptr;
}

void SoundPlayer_Play(HWND dialog)
{
    SoundObject *s = SoundPlayer_Sound(dialog);
    // An open device means the sound is already playing, so a second Play does nothing. A length
    // of 0 covers empty sounds and those under a tenth of a second.
    if (!s || s->device || s->notReady || s->length == 0) return;
    if (g_deviceCount == 0) {
        SoundPlayer_WarnOnce(s->playerWindow, MSG_NO_SOUND_DEVICE);
        return;
    }
    HWAVEOUT device = nullptr;
    // The dialog goes in as the callback's instance value, which is how the end of the sound finds
    // its way back to this player.
    if (waveOutOpen(&device, WAVE_MAPPER, s->format, (DWORD_PTR)SoundPlayer_WaveCallback,
                    (DWORD_PTR)dialog, CALLBACK_FUNCTION) != MMSYSERR_NOERROR) {
        Err_Report(s->playerWindow, MSG_SOUND_BUSY, nullptr, nullptr);
        return;
    }
    s->device = device;
    int32_t position = GetScrollPos(s->positionBar, SB_CTL);
    // After a sound has played out, SoundPlayer_OnEnd leaves the bar at the end; Play then starts
    // over from the beginning.
    if (position >= s->length) {
        position = 0;
        SetScrollPos(s->positionBar, SB_CTL, 0, TRUE);
    }
    // The device counts from zero each time it is opened, so SoundPlayer_UpdatePosition adds this
    // start to get the place in the whole sound.
    s->startPosition = position;
    uint32_t offset = Sound_OffsetForPosition(&s->file, position, s->length);
    s->paused = 0;
    // The header is reused by each Play, and flags left from the last run would upset the
    // preparation.
    memset(s->header, 0, sizeof(WAVEHDR));
    s->header->lpData = (LPSTR)(s->samplesCopy + offset);
    // The offset never exceeds the playable bytes, so the unsigned subtraction cannot wrap.
    s->header->dwBufferLength = Sound_PlayableBytes(&s->file) - offset;
    if (waveOutPrepareHeader(device, s->header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
        // Nothing is prepared or queued yet, so the device is closed directly.
        // SoundPlayer_CloseDevice would set stoppedByUser for an end message that never comes.
        waveOutClose(device);
        s->device = nullptr;
        Err_Report(s->playerWindow, MSG_SOUND_BUSY, nullptr, nullptr);
        return;
    }
    if (waveOutWrite(device, s->header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
        SoundPlayer_CloseDevice(s);
        // No buffer was queued, so no MSG_SOUND_DONE will arrive to clear the flag. Left set, it
        // would make SoundPlayer_OnEnd ignore the real end of the next Play.
        s->stoppedByUser = 0;
        Err_Report(s->playerWindow, MSG_SOUND_BUSY, nullptr, nullptr);
        return;
    }
    if (!s->timerRunning) {
        SetTimer(dialog, SOUND_TIMER, SOUND_TIMER_MS, nullptr);
        s->timerRunning = 1;
    }
}

void SoundPlayer_StopDevice(HWND dialog)
{
    SoundObject *s = SoundPlayer_Sound(dialog);
    // With no device open but the setup complete it still goes on, so that Stop after Pause clears
    // the paused state.
    if (!s || (!s->device && s->notReady)) return;
    if (s->timerRunning) {
        KillTimer(dialog, SOUND_TIMER);
        s->timerRunning = 0;
    }
    SoundPlayer_CloseDevice(s);
    s->paused = 0;
}

void SoundPlayer_Pause(HWND dialog)
{
    SoundObject *s = SoundPlayer_Sound(dialog);
    if (!s || s->notReady) return;
    // Set when the bar was moved during a pause. SoundPlayer_OnScroll cleared paused then, so the
    // flag is what makes the next press of Pause resume, from the new position.
    if (!s->device && s->resumeAfterScroll) {
        s->resumeAfterScroll = 0;
        SoundPlayer_Play(dialog);
        return;
    }
    // With the bar at zero the button neither pauses nor resumes.
    if (GetScrollPos(s->positionBar, SB_CTL) == 0) return;
    if (!s->paused) {
        if (s->device) {
            // A pause closes the device and keeps only the bar's position; resuming is a new Play
            // from there. The paused flag is set after the stop because SoundPlayer_StopDevice
            // clears it.
            SoundPlayer_StopDevice(dialog);
            s->paused = 1;
        }
    } else {
        SoundPlayer_Play(dialog);
    }
}

void SoundPlayer_UpdatePosition(HWND dialog)
{
    SoundObject *s = SoundPlayer_Sound(dialog);
    if (!s || !s->device) return;
    MMTIME t;
    memset(&t, 0, sizeof t);
    // Bytes are only a request: the driver may answer in another unit and change wType to say so,
    // hence the switch on it.
    t.wType = TIME_BYTES;
    if (waveOutGetPosition(s->device, &t, sizeof t) != MMSYSERR_NOERROR) return;
    int32_t position = s->startPosition;
    switch (t.wType) {
    // 2500 ms are 25 tenths.
    case TIME_MS: position += (int32_t)(t.u.ms / 100); break;
    case TIME_SAMPLES:
        // A sample here is one frame for all channels: 22050 at a rate of 44100 are 5 tenths.
        position += (int32_t)((uint64_t)t.u.sample * 10 / (s->file.rate ? s->file.rate : 1));
        break;
    case TIME_BYTES: position += Sound_TenthsForBytes(&s->file, t.u.cb, s->length); break;
    default: return;
    }
    // The start and the played part are rounded separately, so their sum can run past the end.
    if (position > s->length) position = s->length;
    SoundPlayer_ShowTenths(s->positionText, MSG_SOUND_SECOND, position);
    SetScrollPos(s->positionBar, SB_CTL, position, TRUE);
}

void SoundPlayer_ResetPosition(HWND dialog)
{
    SoundObject *s = SoundPlayer_Sound(dialog);
    if (!s) return;
    // Changes only the display. While a device is open the next timer tick would move the bar
    // back, so the Stop button stops the device first.
    SetWindowTextA(s->positionText, Res_GetString(MSG_SOUND_ZERO));
    SetScrollPos(s->positionBar, SB_CTL, 0, TRUE);
}

void SoundPlayer_OnEnd(HWND dialog)
{
    SoundObject *s = SoundPlayer_Sound(dialog);
    if (!s) return;
    // The message also arrives when SoundPlayer_CloseDevice takes the buffer back, and then the
    // bar must stay where the user left it. Only a sound that played out moves it to the end; the
    // last timer tick may have fallen short of that.
    if (!s->stoppedByUser) {
        SoundPlayer_StopDevice(dialog);
        SoundPlayer_ShowTenths(s->positionText, MSG_SOUND_SECOND, s->length);
        SetScrollPos(s->positionBar, SB_CTL, s->length, TRUE);
    }
    // Cleared in both cases: after a user's stop the message has now been used up, and after a
    // real end SoundPlayer_StopDevice has just set the flag itself.
    s->stoppedByUser = 0;
}

void SoundPlayer_OnScroll(HWND dialog, int code, int thumb)
{
    SoundObject *s = SoundPlayer_Sound(dialog);
    if (!s || s->notReady) return;
    // The first move of a scroll stops a playing sound and sets restartAfterScroll; letting go of
    // the bar comes here and plays on from the new position. In between no timer runs that could
    // pull the thumb away.
    if (code == SB_ENDSCROLL) {
        if (s->restartAfterScroll) {
            s->restartAfterScroll = 0;
            SoundPlayer_Play(dialog);
        } else if (s->paused) {
            // Here the stop serves to clear paused; the device is already closed. The wish to go
            // on is kept in resumeAfterScroll for the Pause button.
            SoundPlayer_StopDevice(dialog);
            s->resumeAfterScroll = 1;
        }
        return;
    }
    int32_t position = GetScrollPos(s->positionBar, SB_CTL);
    switch (code) {
    case SB_LINELEFT: position -= 1; break;
    case SB_LINERIGHT:
        // At the end a move to the right changes nothing, so it returns before the code below
        // would interrupt the sound.
        if (position >= s->length) return;
        position += 1;
        break;
    case SB_PAGELEFT: position -= 10; break;
    case SB_PAGERIGHT:
        if (position >= s->length) return;
        position += 10;
        break;
    case SB_THUMBTRACK: {
        // The thumb arrives as a signed 16-bit number, good for up to 32767 tenths, about 54
        // minutes.
        position = thumb;
        // The message carries 16 bits: a longer bar's thumb is asked for.
        if (s->length > 0x7FFF) {
            SCROLLINFO info;
            memset(&info, 0, sizeof info);
            info.cbSize = sizeof info;
            info.fMask = SIF_TRACKPOS;
            if (GetScrollInfo(s->positionBar, SB_CTL, &info)) position = info.nTrackPos;
        }
        break;
    }
    default: return;
    }
    // A page to the left from 4 gives -6, which becomes 0; the other end is limited in the same
    // way.
    if (position < 0) position = 0;
    if (position > s->length) position = s->length;
    SoundPlayer_ShowTenths(s->positionText, MSG_SOUND_SECOND, position);
    // A scroll bar control does not move its own thumb, so without this it would spring back.
    SetScrollPos(s->positionBar, SB_CTL, position, TRUE);
    // Paint messages wait behind other input, so the text is drawn at once to keep up with a drag.
    UpdateWindow(s->positionText);
    if (s->device && !s->paused) {
        s->restartAfterScroll = 1;
        SoundPlayer_StopDevice(dialog);
    }
}

void SoundPlayer_SaveAs(HWND dialog)
{
    SoundObject *s = SoundPlayer_Sound(dialog);
    if (!s) return;
    int au = s->file.kind == SOUND_KIND_AU;
    char name[MEDIAHOST_NAME_SIZE];
    char base[FILEWRITER_NAME_SIZE];
    FileWriter_NameForURL(base, s->url, Atom_Intern(au ? "audio/basic" : "audio/x-aiff"));
    // Cut at the first dot, so "a.b.au" is offered as "a"; the suffix is added further down.
    char *dot = strchr(base, '.');
    if (dot) *dot = '\0';
    Str_Copy(name, base, sizeof name - 1);
    int filter = g_MediaHost.saveAs ? g_MediaHost.saveAs(dialog, name,
                                                         Atom_Intern(au ? "audio/basic"
                                                                        : "audio/x-aiff"),
                                                         Res_GetString(MSG_SAVE_AS))
                                    : -1;
    // Without a hook the result is -1 as well, and nothing is saved.
    if (filter < 0) return;
    const char *suffix = au ? ".AU" : ".AIF";
    // The suffix is added only for filter 1, and only to a name that does not already end in it.
    if (filter == 1 && !File_HasSuffix(name, suffix)) Str_AppendLimit(name, suffix, sizeof name);
    // The file as it was received is copied, not the converted samples. FALSE lets it replace an
    // existing file of that name.
    if (!CopyFileA(s->fileName, name, FALSE))
        Err_Report(s->playerWindow, MSG_DISK_FULL, name, nullptr);
}

void SoundPlayer_Close(HWND dialog)
{
    SoundObject *s = SoundPlayer_Sound(dialog);
    if (!s) return;
    // Cleared first, so that a message arriving during the teardown finds no sound and leaves the
    // half-released object alone.
    SetWindowLongPtrA(dialog, DWLP_USER, 0);
    if (s->timerRunning) KillTimer(dialog, SOUND_TIMER);
    // Must come before the blocks are freed: the device may still be reading the samples and the
    // header.
    SoundPlayer_CloseDevice(s);
    if (s->fileName && !s->keepFile) DeleteFileA(s->fileName);
    // The Errors window keeps the record: it goes first.
    if (s->playerWindow && g_MediaHost.closeErrors) g_MediaHost.closeErrors(s->playerWindow);
    HGLOBAL blocks[3] = {s->formatMemory, s->headerMemory, s->sampleMemory};
    for (HGLOBAL block : blocks) {
        // A setup that stopped halfway leaves some of the handles null.
        if (!block) continue;
        GlobalUnlock(block);
        GlobalFree(block);
    }
    s->dialog = nullptr;
    // Comes last, as nothing here may use s once it has been released.
    Sound_Release(s);
}

int SoundPlayer_OnMenuCommand(HWND window, LoadContext *record, const char *url, int id)
{
    if (!g_MediaHost.windowMenuCommand) return 0;
    return g_MediaHost.windowMenuCommand(window, record, url, id);
}

static void SoundPlayer_OnCommand(HWND dialog, WPARAM wParam, LPARAM lParam)
{
    int id = LOWORD(wParam);
    SoundObject *s = SoundPlayer_Sound(dialog);
    // For controls lParam is the control's window handle, and for menus and accelerators it is
    // zero. This is why the Play click posted at WM_INITDIALOG carries the button's handle.
    if (!lParam) { // a menu or an accelerator
        if (id == CMD_SAVE_AS) SoundPlayer_SaveAs(dialog);
        else if (s) SoundPlayer_OnMenuCommand(dialog, s->playerWindow, s->url, id);
        return;
    }
    // Buttons send other notifications too, such as a double click; only a plain click acts.
    if (HIWORD(wParam) != BN_CLICKED) return;
    switch (id) {
    case IDC_SOUND_PLAY: SoundPlayer_Play(dialog); break;
    case IDC_SOUND_STOP:
        // The stop comes before the reset, so that no timer tick writes the old position back.
        SoundPlayer_StopDevice(dialog);
        SoundPlayer_ResetPosition(dialog);
        break;
    case IDC_SOUND_PAUSE: SoundPlayer_Pause(dialog); break;
    default: break;
    }
}

static void SoundPlayer_PaintIcon(HWND dialog)
{
    PAINTSTRUCT ps;
    // BeginPaint and EndPaint also mark the window as drawn; without them WM_PAINT would keep
    // coming.
    HDC dc = BeginPaint(dialog, &ps);
    DefWindowProcA(dialog, WM_ICONERASEBKGND, (WPARAM)dc, 0);
    DrawIcon(dc, 0, 0, LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_PROGRAM)));
    EndPaint(dialog, &ps);
}

INT_PTR CALLBACK SoundPlayer_DlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        SetActiveDialog(dialog);
        // Must precede SoundPlayer_SetupWave, which fetches the sound from here without testing
        // for null.
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        SoundPlayer_MakeButtons(dialog);
        SoundPlayer_SetupWave(dialog);
        // Posted, not called, so that the sound starts only after SoundPlayer_Open has placed and
        // shown the dialog and counted the devices.
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_SOUND_PLAY, BN_CLICKED),
                     (LPARAM)GetDlgItem(dialog, IDC_SOUND_PLAY));
        return TRUE;
    case WM_COMMAND: SoundPlayer_OnCommand(dialog, wParam, lParam); return TRUE;
    case WM_TIMER: SoundPlayer_UpdatePosition(dialog); return TRUE;
    case WM_HSCROLL:
        SoundPlayer_OnScroll(dialog, LOWORD(wParam), (int)(short)HIWORD(wParam));
        return TRUE;
    case MSG_SOUND_DONE: SoundPlayer_OnEnd(dialog); return TRUE;
    case WM_DRAWITEM: SoundPlayer_DrawButton((const DRAWITEMSTRUCT *)lParam); return TRUE;
    case WM_INITMENU:
        if (g_MediaHost.fillWindowMenu) g_MediaHost.fillWindowMenu(dialog, GetMenu(dialog));
        return TRUE;
    case WM_ACTIVATE:
        // On losing activation the active dialog is cleared. FALSE lets the dialog manager go on
        // with its own handling, such as restoring the focus.
        SetActiveDialog(LOWORD(wParam) == WA_INACTIVE ? nullptr : dialog);
        return FALSE;
    case WM_PAINT:
        if (!IsIconic(dialog)) return FALSE;
        SoundPlayer_PaintIcon(dialog);
        return TRUE;
    // As an icon the dialog claims the background is already erased, because SoundPlayer_PaintIcon
    // draws it. At full size the default erasing applies.
    case WM_ERASEBKGND: return IsIconic(dialog) ? TRUE : FALSE;
    case WM_QUERYDRAGICON:
        return (INT_PTR)LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_PROGRAM));
    case WM_SETCURSOR:
        // A disabled window gets no mouse clicks but still receives WM_SETCURSOR, whose high word
        // names the mouse message. A click on the blocked player thus brings the enabled window
        // forward.
        if (!IsWindowEnabled(dialog) &&
            (HIWORD(lParam) == WM_LBUTTONDOWN || HIWORD(lParam) == WM_RBUTTONDOWN))
            BringEnabledForward(dialog);
        return FALSE;
    case WM_ENABLE:
        if (wParam && !IsWindowEnabled(dialog)) BringEnabledForward(dialog);
        return FALSE;
    // The dialog is modeless, so it is ended with DestroyWindow; EndDialog is for modal ones.
    case WM_CLOSE: DestroyWindow(dialog); return TRUE;
    case WM_DESTROY:
        // Released here and not at WM_CLOSE, so that it also happens when the dialog is destroyed
        // some other way.
        SoundPlayer_Close(dialog);
        // Cleared only when this dialog is the active one, so that closing it does not unset
        // another.
        if (g_MediaHost.activeDialog && g_MediaHost.activeDialog() == dialog)
            SetActiveDialog(nullptr);
        return TRUE;
    default: return FALSE;
    }
}

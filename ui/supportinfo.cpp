// Support Information: a summary of the system for support requests, shown
// and saved as a text file.
#include "resources/strings.h"
#include "ui/about.h"

#include <commdlg.h>
#include <mmsystem.h>
#include <stdio.h>
#include <string.h>

#include "core/err.h"
#include "core/prefs.h"
#include "core/res.h"
#include "core/sockbind.h"
#include "core/str.h"
#include "protocols/http.h"
#include "resources/dlgids.h"
#include "ui/app.h"
#include "ui/saveas.h"
#include "ui/winlist.h"

enum { LABEL_MAX = 64, VALUE_MAX = 512, RULE_LENGTH = 79 };

// Joined with double spaces in the dialog, but written one to a line in the file.
static const char *const k_Sentences[3] = {
    "This dialog contains essential hardware and software configuration information that "
    "describes your computer system.",
    "This information is needed by Technical Support to assist in resolving any problems you "
    "may encounter.",
    "Please have this information available when you call or include it in your FAX or EMAIL "
    "correspondence.",
};

// Modeless: returns as soon as the dialog is up. It acts as modal because SupportInfo_OnInitDialog
// disables the owner and WM_CLOSE enables it again. Gives null, after a report, when the dialog
// cannot be created.
HWND SupportInfo_Show(HWND owner)
{
    HWND dialog = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_SUPPORT),
                                     owner, SupportInfo_DlgProc, 0);
    if (!dialog) Err_Report(nullptr, MSG_NO_DIALOG, "Support Information", nullptr);
    return dialog;
}

typedef BOOL(WINAPI *GetVersionExFn)(OSVERSIONINFOA *);

// Looks the function up at run time, so a system without it yields 0 instead of failing to load
// the program. The structure is zeroed and its size set first, as the call requires. Callers must
// have a text ready for the 0 case.
static int SupportInfo_VersionEx(OSVERSIONINFOA *info)
{
    HMODULE kernel = GetModuleHandleA("Kernel32");
    GetVersionExFn fn = kernel ? (GetVersionExFn)(void *)GetProcAddress(kernel, "GetVersionExA")
                               : nullptr;
    memset(info, 0, sizeof *info);
    info->dwOSVersionInfoSize = sizeof *info;
    return fn && fn(info);
}

void SupportInfo_OSText(char *buffer, size_t size)
{
    // The low byte of the low word is the major version, the next byte the minor, and a clear top
    // bit means NT. 0x80000A03 gives major 3, minor 10, not NT.
    DWORD version = GetVersion();
    int major = LOBYTE(LOWORD(version)), minor = HIBYTE(LOWORD(version));
    int nt = !(version & 0x80000000u);
    OSVERSIONINFOA info;
    int got = SupportInfo_VersionEx(&info);
    // Windows 3.x under Win32s: GetVersion tells the Windows version, while the extended call
    // tells that of Win32s, so both go into the text. Without the extended call the second part
    // reads "Unknown".
    if (major < 4 && !nt) {
        char build[64] = "Unknown";
        if (got)
            snprintf(build, sizeof build, "%d.%d.%d", (int)info.dwMajorVersion,
                     (int)info.dwMinorVersion, (int)info.dwBuildNumber);
        char win32s[RES_STRING_SIZE + 64];
        snprintf(win32s, sizeof win32s, Res_GetString(MSG_WIN32S_VERSION), build);
        snprintf(buffer, size, "Windows %d.%d%s", major, minor, win32s);
    } else if (major < 4) {
        if (got)
            snprintf(buffer, size, "Windows NT (%d.%d.%d)", (int)info.dwMajorVersion,
                     (int)info.dwMinorVersion, (int)info.dwBuildNumber);
        else
            snprintf(buffer, size, "Windows NT");
    } else {
        // On Windows 95 the high word of the build number repeats the version, so only the low
        // word is shown: 0x040003B6 gives 950.
        if (got)
            snprintf(buffer, size, "Windows 95 (%d.%d.%d)", (int)info.dwMajorVersion,
                     (int)info.dwMinorVersion, (int)(info.dwBuildNumber & 0xFFFF));
        else
            snprintf(buffer, size, "Windows 95");
    }
}

// Builds the text from the inside out: the device count goes into the bits message, stereo or mono
// is appended, and the result goes into the rate message. Only device 0 is asked for its formats,
// though the count covers all devices.
void SupportInfo_SoundText(char *buffer, size_t size)
{
    UINT count = waveOutGetNumDevs();
    WAVEOUTCAPSA caps;
    // No device ends here with the "no sound" message. A device that will not describe itself goes
    // on with zeroed capabilities, so no format matches and the 8 kHz, 8 bit defaults stand.
    if (count == 0 || waveOutGetDevCapsA(0, &caps, sizeof caps) != MMSYSERR_NOERROR) {
        Str_Copy(buffer, count ? "" : Res_GetString(MSG_NO_SOUND), size - 1);
        if (count == 0) return;
        memset(&caps, 0, sizeof caps);
    }
    // The best format the first device plays.
    static const struct {
        // Rows run from best to worst, by rate first, then bits, then stereo, and the first match
        // wins. Keep that order when adding one: a device with 22 kHz 16 bit mono and 11 kHz 16
        // bit stereo is reported as 22, 16, mono.
        DWORD flag;
        int rate, bits, stereo;
    } formats[] = {
        {WAVE_FORMAT_4S16, 44, 16, 1}, {WAVE_FORMAT_4M16, 44, 16, 0}, {WAVE_FORMAT_4S08, 44, 8, 1},
        {WAVE_FORMAT_4M08, 44, 8, 0},  {WAVE_FORMAT_2S16, 22, 16, 1}, {WAVE_FORMAT_2M16, 22, 16, 0},
        {WAVE_FORMAT_2S08, 22, 8, 1},  {WAVE_FORMAT_2M08, 22, 8, 0},  {WAVE_FORMAT_1S16, 11, 16, 1},
        {WAVE_FORMAT_1M16, 11, 16, 0}, {WAVE_FORMAT_1S08, 11, 8, 1},  {WAVE_FORMAT_1M08, 11, 8, 0},
    };
    int rate = 8, bits = 8, stereo = caps.wChannels != 1;
    for (const auto &f : formats)
        if (caps.dwFormats & f.flag) {
            rate = f.rate;
            bits = f.bits;
            stereo = f.stereo;
            break;
        }
    char devices[RES_STRING_SIZE + 16];
    // One device has its own message, which takes no number; the other counts are formatted in.
    if (count == 1) Res_LoadString(MSG_ONE_SOUND, devices, sizeof devices);
    else snprintf(devices, sizeof devices, Res_GetString(MSG_SOUND_DEVICES), (int)count);
    char text[2 * RES_STRING_SIZE + 64];
    snprintf(text, sizeof text, Res_GetString(MSG_SOUND_BITS), devices, bits);
    Str_AppendLimit(text, Res_GetString(stereo ? MSG_SOUND_STEREO : MSG_SOUND_MONO), sizeof text);
    snprintf(buffer, size, Res_GetString(MSG_SOUND_RATE), text, rate);
}

static void SupportInfo_VideoText(char *buffer, size_t size, HDC screen)
{
    // The capabilities are appended at the end, so the buffer must be a valid empty string when
    // the driver branch is skipped.
    buffer[0] = '\0';
    // Top bit set means not NT; there the display driver's description is read from SYSTEM.INI.
    // The file name is appended without a separator, so the directory has to end in one.
    if (GetVersion() & 0x80000000u) {
        char ini[PREF_PATH_SIZE + 16];
        Path_GetWindowsDir(ini);
        Str_AppendLimit(ini, "SYSTEM.INI", sizeof ini);
        char driver[33];
        GetPrivateProfileStringA("boot.description", "display.drv", "unknown", driver,
                                 sizeof driver, ini);
        snprintf(buffer, size, "%s\r\n", driver);
    }
    char caps[160];
    snprintf(caps, sizeof caps, "[ver 0x%08x][text 0x%08x][line 0x%08x]\r\n[cap 0x%08x]",
             (unsigned)GetDeviceCaps(screen, DRIVERVERSION), (unsigned)GetDeviceCaps(screen, TEXTCAPS),
             (unsigned)GetDeviceCaps(screen, LINECAPS), (unsigned)GetDeviceCaps(screen, RASTERCAPS));
    Str_AppendLimit(buffer, caps, size);
}

static void SupportInfo_NetworkText(char *buffer, size_t size)
{
    if (WSock_IsAvailable()) {
        WSADATA data;
        memset(&data, 0, sizeof data);
        WSock_GetWSAData(&data);
        // The argument order is fixed by the message: major and minor version, description,
        // status, then the socket and datagram limits. The major version is the low byte, so
        // 0x0202 reads as 2.2.
        snprintf(buffer, size, Res_GetString(MSG_NETWORK_DATA), LOBYTE(data.wVersion),
                 HIBYTE(data.wVersion), data.szDescription, data.szSystemStatus,
                 (int)data.iMaxSockets, (int)data.iMaxUdpDg);
    } else {
        // Tells a network that could not be used from one switched off at start-up.
        Res_LoadString(g_Startup.network ? MSG_NO_NETWORK : MSG_NETWORK_DISABLED, buffer,
                       (int)size);
    }
}

// Fills the controls one after another through a single text buffer, so each text must be set
// before the next is built. SupportInfo_WriteFile later reads most of these controls back, which
// makes them the source of the saved report.
BOOL SupportInfo_OnInitDialog(HWND dialog)
{
    App_ActiveDialog = dialog;
    HWND owner = GetWindow(dialog, GW_OWNER);
    if (owner) EnableWindow(owner, FALSE);

    char text[VALUE_MAX * 2];
    snprintf(text, sizeof text, "%s  %s  %s", k_Sentences[0], k_Sentences[1], k_Sentences[2]);
    SetDlgItemTextA(dialog, IDC_SUPPORT_EXPLAIN, text);
    snprintf(text, sizeof text, Res_GetString(MSG_PRODUCT_VERSION), APP_PRODUCT);
    SetDlgItemTextA(dialog, IDC_SUPPORT_VERSION_LABEL, text);
    snprintf(text, sizeof text, "%s (%s)", HTTP_USER_AGENT, ABOUT_BUILD_DATE);
    SetDlgItemTextA(dialog, IDC_SUPPORT_VERSION, text);
    SupportInfo_OSText(text, sizeof text);
    SetDlgItemTextA(dialog, IDC_SUPPORT_OS, text);

    // One screen DC serves the mode and driver texts, and is released only after
    // SupportInfo_VideoText has used it.
    HDC screen = GetDC(nullptr);
    int bits = GetDeviceCaps(screen, BITSPIXEL), planes = GetDeviceCaps(screen, PLANES);
    // Colour depth sits in either the bits or the planes: 24 bits in 1 plane gives 24, and 1 bit
    // in 4 planes gives 4.
    int depth = bits > planes ? bits : planes;
    // The colour count goes in as text: 2 to the 32nd does not fit the
    // message's integer.
    char format[RES_STRING_SIZE];
    Res_LoadString(MSG_VIDEO_MODE, format, sizeof format);
    // Turns the last %d of the message into %s, to match the string passed last. The message needs
    // its numbers in the order width, height, depth, colours; at depth 32 the last reads
    // 4294967296.
    char *last = nullptr;
    for (char *p = strstr(format, "%d"); p; p = strstr(p + 2, "%d")) last = p;
    if (last) last[1] = 's';
    char colors[32];
    // Shifting a 64-bit value by 64 or more is undefined, so such a depth gives 0.
    snprintf(colors, sizeof colors, "%llu", depth < 64 ? 1ULL << depth : 0ULL);
    snprintf(text, sizeof text, format, GetDeviceCaps(screen, HORZRES),
             GetDeviceCaps(screen, VERTRES), depth, colors);
    SetDlgItemTextA(dialog, IDC_SUPPORT_VIDEO_MODE, text);
    SupportInfo_VideoText(text, sizeof text, screen);
    ReleaseDC(nullptr, screen);
    SetDlgItemTextA(dialog, IDC_SUPPORT_VIDEO, text);

    SupportInfo_SoundText(text, sizeof text);
    SetDlgItemTextA(dialog, IDC_SUPPORT_SOUND, text);
    SupportInfo_NetworkText(text, sizeof text);
    SetDlgItemTextA(dialog, IDC_SUPPORT_NETWORK, text);
    return TRUE;
}

// Control texts hold CR LF; the file is written in text mode, which turns
// each LF into CR LF itself.
static void SupportInfo_PutText(FILE *file, const char *text)
{
    for (const char *p = text; *p; p++)
        if (!(p[0] == '\r' && p[1] == '\n')) fputc(*p, file);
}

// Writes the heading from constants and the rest from the dialog's controls, so the dialog must
// still exist and be filled. Returns 1 only when everything reached the file; failures are
// reported here, and callers need not do it again.
int SupportInfo_WriteFile(HWND dialog, const char *path)
{
    FILE *file = path ? fopen(path, "w") : nullptr;
    if (!file) {
        Err_Report(nullptr, MSG_DISK_FULL, path ? path : "", nullptr);
        return 0;
    }
    char rule[RULE_LENGTH + 1];
    memset(rule, '=', RULE_LENGTH);
    rule[RULE_LENGTH] = '\0';
    fprintf(file, "%s\n", APP_TITLE);
    fprintf(file, "%s (%s)\n\n", HTTP_USER_AGENT, ABOUT_BUILD_DATE);
    // fputs adds no line end, so the message has to bring its own before the rule.
    fputs(Res_GetString(MSG_SUPPORT_HEADING), file);
    fprintf(file, "%s\n\n", rule);
    for (const char *sentence : k_Sentences) fprintf(file, "%s\n", sentence);
    fprintf(file, "\n%s\n\n", rule);
    static const int blocks[5][2] = {
        {IDC_SUPPORT_OS_LABEL, IDC_SUPPORT_OS},
        {IDC_SUPPORT_VIDEO_MODE_LABEL, IDC_SUPPORT_VIDEO_MODE},
        {IDC_SUPPORT_VIDEO_LABEL, IDC_SUPPORT_VIDEO},
        {IDC_SUPPORT_SOUND_LABEL, IDC_SUPPORT_SOUND},
        {IDC_SUPPORT_NETWORK_LABEL, IDC_SUPPORT_NETWORK},
    };
    for (const auto &block : blocks) {
        // Longer control texts are cut to these sizes: 64 characters for a label, 512 for a value.
        char label[LABEL_MAX + 1], value[VALUE_MAX + 1];
        GetDlgItemTextA(dialog, block[0], label, sizeof label);
        GetDlgItemTextA(dialog, block[1], value, sizeof value);
        SupportInfo_PutText(file, label);
        fputc('\n', file);
        SupportInfo_PutText(file, value);
        fputs("\n\n", file);
    }
    // Output is buffered, so a full disk may show only when fclose flushes it. The earlier error
    // is read first, because the stream is gone after the close.
    int failed = ferror(file);
    if (fclose(file) != 0) failed = 1;
    if (failed) {
        Err_Report(nullptr, MSG_DISK_FULL, path, nullptr);
        return 0;
    }
    return 1;
}

void SupportInfo_Save(HWND dialog)
{
    char filter[128];
    Dlg_LoadFilter(MSG_FILTER_TEXT, filter, sizeof filter);
    char title[RES_STRING_SIZE];
    Res_LoadString(MSG_SAVE_SUPPORT, title, sizeof title);
    char directory[PREF_PATH_SIZE];
    Path_GetTempDir(sizeof directory, directory);
    // Must start as an empty string: the file dialog takes the buffer's content as the proposed
    // name.
    char file[MAX_PATH] = "";
    OPENFILENAMEA ofn;
    memset(&ofn, 0, sizeof ofn);
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = dialog;
    ofn.lpstrFilter = filter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrInitialDir = directory;
    ofn.lpstrTitle = title;
    // A new file is what a save makes: its folder must exist, the file need not.
    ofn.Flags = OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
    // A cancelled dialog gives 0 and nothing is written.
    if (GetSaveFileNameA(&ofn)) SupportInfo_WriteFile(dialog, file);
}

void SupportInfo_OnCommand(HWND dialog, int id)
{
    switch (id) {
    case IDOK:
    // OK and Cancel both go through WM_CLOSE, so the owner is enabled again in one place.
    case IDCANCEL: PostMessageA(dialog, WM_CLOSE, 0, 0); break;
    case IDC_SUPPORT_SAVE: SupportInfo_Save(dialog); break;
    }
}

INT_PTR CALLBACK SupportInfo_DlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: return SupportInfo_OnInitDialog(dialog);
    case WM_ACTIVATE:
        App_TrackActiveDialog(dialog, wParam);
        return FALSE;
    case WM_ENTERIDLE: App_PumpWhileModal(dialog); return FALSE;
    case WM_SETCURSOR:
        // A click on the disabled dialog arrives as HTERROR with the mouse message in the high
        // word. It brings the window that is enabled to the front instead.
        if (!IsWindowEnabled(dialog) && LOWORD(lParam) == (WORD)HTERROR &&
            (HIWORD(lParam) == WM_LBUTTONDOWN || HIWORD(lParam) == WM_RBUTTONDOWN)) {
            Win_BringEnabledForward(dialog);
            return TRUE;
        }
        return FALSE;
    case WM_COMMAND: SupportInfo_OnCommand(dialog, LOWORD(wParam)); return TRUE;
    case WM_CLOSE: {
        HWND owner = GetWindow(dialog, GW_OWNER);
        EnableWindow(dialog, FALSE);
        // The owner is enabled before the dialog is destroyed; a disabled owner could not take the
        // activation, and another program's window might get it.
        if (owner) EnableWindow(owner, TRUE);
        DestroyWindow(dialog);
        return TRUE;
    }
    case WM_NCDESTROY:
        // Cleared only if it still names this dialog, as another one may have become active since.
        if (App_ActiveDialog == dialog) App_ActiveDialog = nullptr;
        return FALSE;
    default: return FALSE;
    }
}

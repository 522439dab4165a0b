// Start-up, the exit hooks and shut-down, each in its fixed order.
#include "ui/app.h"

#include <string.h>

#include "core/atom.h"
#include "core/convert.h"
#include "core/err.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/modalsem.h"
#include "core/prefs.h"
#include "core/progress.h"
#include "core/proto.h"
#include "core/res.h"
#include "core/sock.h"
#include "core/sockbind.h"
#include "core/str.h"
#include "core/task.h"
#include "core/tempfiles.h"
#include "core/url.h"
#include "dde/dde.h"
#include "document/builder.h"
#include "document/font.h"
#include "document/form.h"
#include "document/layout.h"
#include "document/sgml.h"
#include "document/style.h"
#include "document/textpool.h"
#include "media/image.h"
#include "media/map.h"
#include "media/palette.h"
#include "media/sound.h"
#include "media/viewer.h"
#include "protocols/cookie.h"
#include "protocols/dcache.h"
#include "protocols/secmod.h"
#include "resources/cmdids.h"
#include "resources/strings.h"
#include "ssl/ssl.h"
#include "ui/animbtn.h"
#include "ui/bhbar.h"
#include "ui/buttonbar.h"
#include "ui/dochost.h"
#include "ui/frame.h"
#include "ui/hotlist.h"
#include "ui/hotlistwnd.h"
#include "ui/master.h"
#include "ui/pushbtn.h"
#include "ui/splash.h"
#include "ui/tbar.h"
#include "ui/urlbar.h"
#include "ui/view.h"
#include "ui/zwc.h"

// Runs the program from entry to exit: App_Main either hands its start document to a copy that is
// already running, or sets up globals, settings and window classes, opens the first window and
// stays in the message loop. g_App holds what the user interface shares for the whole run, and
// g_Startup what the command line asked for. The order of the steps matters: the program directory
// is set before the settings path is worked out, and the settings are loaded before the start
// document is chosen. App_Shutdown follows the loop and also a failed start-up.
AppGlobals g_App;
AppStartup g_Startup;

// A node of a singly linked stack. App_AddExitHook allocates it and App_RunExitHooks frees it.
struct ExitHook {
    void (*fn)(void);
    ExitHook *next;
};

static ExitHook *g_exitHooks;
static AppStepHook g_stepHook;

void App_SetStepHook(AppStepHook hook)
{
    g_stepHook = hook;
}

void App_Step(const char *step)
{
    if (g_stepHook) g_stepHook(step);
}

int App_AddExitHook(void (*hook)(void))
{
    ExitHook *node = (ExitHook *)Mem_Calloc(1, sizeof *node);
    if (!node) return 0;
    node->fn = hook;
    node->next = g_exitHooks;
    g_exitHooks = node;
    return 1;
}

void App_RunExitHooks(void)
{
    while (g_exitHooks) {
        ExitHook *node = g_exitHooks;
        // Unlinked before it runs, so a hook that registers another one pushes it on a valid list
        // and the loop still reaches it.
        g_exitHooks = node->next;
        if (node->fn) node->fn();
        Mem_Free(node);
    }
}

// Cuts at the last backslash, in place: "C:\APP\PROG.EXE" becomes "C:\APP". A path without a
// backslash stays whole.
void App_StripFileName(char *path)
{
    if (!path) return;
    char *slash = strrchr(path, '\\');
    if (slash) *slash = '\0';
}

static int App_IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Skips the rest of the current token and then the blanks, so text should point at a token: from
// "-local  -grab" it returns "-grab".
const char *App_NextToken(const char *text)
{
    if (!text) return nullptr;
    while (*text && !App_IsBlank(*text)) text++;
    while (App_IsBlank(*text)) text++;
    return *text ? text : nullptr;
}

// Switches count only before the first token without a dash, and unknown ones are passed over.
// "-nosplash C:\My Docs\a.htm" sets noSplash and takes "C:\My Docs\a.htm" as the document. It
// writes only what it finds, so the caller must set the defaults first.
void App_ParseCommandLine(const char *commandLine)
{
    const char *token = commandLine;
    if (!token) return;
    while (App_IsBlank(*token)) token++;
    if (!*token) return;
    for (; token; token = App_NextToken(token)) {
        if (token[0] != '-') {
            // The rest of the line, blanks included, names the document.
            Str_Copy(g_Startup.startDocument, token, APP_START_DOC_SIZE - 1);
            Str_TrimRight(g_Startup.startDocument);
            return;
        }
        // Compares the first six characters only, so a longer token that begins this way counts as
        // well.
        if (strncmp(token, "-local", 6) == 0)
            g_Startup.network = 0;
        else if (strncmp(token, "-grab", 5) == 0)
            g_Startup.grab = 1;
        else if (strncmp(token, "-nosplash", 9) == 0)
            g_Startup.noSplash = 1;
    }
}

// "file:///" and the path made URL-like, in the start document.
static void Startup_SetFileURL(const char *path)
{
    char local[APP_START_DOC_SIZE];
    Str_Copy(local, path, sizeof local - 1);
    Url_FromLocalPath(local, sizeof local);
    strcpy(g_Startup.startDocument, "file:///");
    Str_Append(g_Startup.startDocument, local, APP_START_DOC_SIZE - 1);
}

// Turns the start document into a URL in place. A drive path becomes the target of a shortcut or a
// file URL, the name of an existing file becomes a file URL, and the rest is left alone as being a
// URL already.
void Startup_StartDocument(void)
{
    char *doc = g_Startup.startDocument;
    if (doc[0] && doc[1] == ':') {
        char url[APP_START_DOC_SIZE];
        // An Internet shortcut is an INI file, so its target can be read this way. When url comes
        // back empty, the path itself is used.
        GetPrivateProfileStringA("InternetShortcut", "URL", "", url, sizeof url, doc);
        if (url[0]) {
            Str_Copy(doc, url, APP_START_DOC_SIZE - 1);
            return;
        }
        char path[APP_START_DOC_SIZE];
        Str_Copy(path, doc, sizeof path - 1);
        Startup_SetFileURL(path);
        return;
    }
    if (!doc[0]) return;
    char path[APP_START_DOC_SIZE];
    // A name with a backslash is used as it stands, while a bare one is looked up in the program
    // directory: "a.htm" with "C:\APP" gives "C:\APP\a.htm".
    if (strchr(doc, '\\')) {
        Str_Copy(path, doc, sizeof path - 1);
    } else {
        Str_Copy(path, g_App.programDir, sizeof path - 1);
        Str_Append(path, "\\", sizeof path - 1);
        Str_Append(path, doc, sizeof path - 1);
    }
    // Opened only to learn whether the file exists; the sharing flags let the test succeed while
    // another program has it open for reading or writing.
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return; // a URL as it stands
    CloseHandle(file);
    Startup_SetFileURL(path);
}

// Returns 1 when a running copy has been told, and App_Main then ends at once. Only the start
// document travels: switches are parsed here but not passed on.
int App_ActivatePrevInstance(const char *commandLine)
{
    HWND frame = FindWindowA(FRAME_CLASS_NAME, nullptr);
    if (!frame) return 0;
    App_ParseCommandLine(commandLine);
    Startup_StartDocument();
    if (!g_Startup.startDocument[0]) {
        SendMessageA(frame, APP_MSG_ACTIVATE_PREV, 0, 0);
        return 1;
    }
    // The running copy may be another process: the text travels as a copy.
    COPYDATASTRUCT data = {};
    data.dwData = APP_COPYDATA_START_DOC;
    // Counts the NUL too, so that the receiver gets a terminated string: "a.htm" makes 6 bytes.
    data.cbData = (DWORD)strlen(g_Startup.startDocument) + 1;
    data.lpData = g_Startup.startDocument;
    // Lets the running copy take the foreground for its new window.
    DWORD process = 0;
    GetWindowThreadProcessId(frame, &process);
    if (process) AllowSetForegroundWindow(process);
    // Must be sent, not posted, because the data of WM_COPYDATA is valid only while the call
    // lasts.
    SendMessageA(frame, WM_COPYDATA, 0, (LPARAM)&data);
    return 1;
}

int App_RegisterClasses(void)
{
    App_Step("classes");
    // The chain stops at the first step that returns 0; the later ones then do not run, and
    // App_Main goes on to App_Shutdown.
    return BHBar_CreateFont() && Brush_Init() && Frame_RegisterClass() &&
           Master_RegisterClass() && ZWC_RegisterClass() && URLBar_InitMetrics() &&
           ButtonBar_InitMetrics() && TBar_RegisterClass() && BHBar_RegisterClass() &&
           ZDOC_RegisterClass() && PushBtn_RegisterClass() && AnimBtn_RegisterClass() &&
           DDE_Init() && Cache_Init();
}

// Makes sure a data file exists: a copy of the program directory's file
// named by the setting, else an empty one.
static void App_EnsureDataFile(const char *path, const char *settingName)
{
    if (!path[0]) return;
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return;
    }
    char source[APP_PATH_SIZE * 2];
    Str_Copy(source, g_App.programDir, sizeof source - 1);
    Str_Append(source, "\\", sizeof source - 1);
    Str_Append(source, settingName, sizeof source - 1);
    // TRUE makes the copy fail if the target exists, so a file that appeared since the test above
    // is not overwritten.
    if (CopyFileA(source, path, TRUE)) {
        // CopyFileA carries the attributes over, and a read-only original would leave the user
        // with a data file that cannot be written.
        SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
        return;
    }
    // CREATE_NEW likewise refuses to replace a file that is already there.
    file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    const char *text = Res_GetString(MSG_EMPTY_FILE);
    DWORD written = 0;
    WriteFile(file, text, (DWORD)strlen(text), &written, nullptr);
    CloseHandle(file);
}

// The document modules reach windows, reports and the meter through these.
void App_InstallDocumentHosts(void)
{
    DocBuilder_InstallWindowsHost();
    Layout_InstallWindowsHost();
    Form_InstallWindowsHost();
    // Static, so the pointer handed over stays valid after this function returns.
    static const SGML_Host sgmlHost = {Err_Report, Progress_SetRange, Progress_SetPosition};
    SGML_SetHost(&sgmlHost);
    TextPool_SetDeviceOps(TextPool_Draw, TextPool_MeasureFont, TextPool_Width);
}

// Fails only when the master window cannot be created; the later steps have no say in the result.
int App_InitData(void)
{
    App_Step("master");
    if (!Master_Create()) return 0;
    App_Step("sockets");
    WSock_Load(g_Startup.network);
    SockWait_Init();
    Task_Init();
    App_Step("cookies");
    Cookie_LoadJar();
    App_Step("history");
    Hotlist_SetChangeHooks(HotlistWnd_RefreshHotlist, HotlistWnd_RefreshHistory);
    char path[PREF_PATH_SIZE];
    // The file is put in place before GHist_Load runs, so that a first run has something to read;
    // the hotlist below follows the same pattern.
    if (Path_HistoryFile(path, sizeof path) == 0) App_EnsureDataFile(path, g_Prefs.globHistFile);
    GHist_Load();
    App_Step("hotlist");
    if (Path_HotlistFile(path, sizeof path) == 0) App_EnsureDataFile(path, g_Prefs.hotlistFile);
    Hotlist_Load();
    App_InstallDocumentHosts();
    App_Step("style");
    Style_CreateDefault();
    TempFiles_Init();
    Palette_Create();
    return 1;
}

// App_Main calls this even when class registration or App_InitData stopped half way, so each step
// must cope with a part that was never started.
void App_Shutdown(void)
{
    App_Step("shutdown");
    ImageViewer_DestroyAll();
    Sound_DestroyAll();
    DDE_Shutdown();
    Cache_Shutdown();
    SecMod_UnloadAll(nullptr);
    SecMod_FreeAbilities();
    Image_FreeCache();
    Map_FreeCache();
    Hotlist_FreeFolder(nullptr);
    GHist_Free();
    Cookie_SaveJar();
    Font_FreeAll();
    Style_Destroy();
    Atom_FreeAll();
    Conv_FreeGlobal();
    Proto_FreeAll();
    Palette_Destroy();
    TempFiles_DeleteAll();
    // Needs the help file name from the settings and the master window, so it must come before
    // Pref_Free and Master_Destroy.
    App_HelpQuit();
    Pref_Free();
    SSL_Shutdown();
    App_Step("master-destroy");
    Master_Destroy();
    App_Step("exit-hooks");
    App_RunExitHooks();
    if (!g_App.windowsNT) WSock_Unload();
    App_Step("ended");
}

int App_Main(HINSTANCE instance, const char *commandLine, int)
{
    memset(&g_App, 0, sizeof g_App);
    memset(&g_Startup, 0, sizeof g_Startup);
    DWORD version = GetVersion();
    // The top bit of GetVersion is clear on the Windows NT family and set on Windows 95 and
    // Win32s.
    g_App.windowsNT = (version & 0x80000000u) == 0;
    // First, so that what start-up reports is kept for the first window.
    App_FillFrontend();

    App_Step("prev-instance");
    if (App_ActivatePrevInstance(commandLine)) return 0;
    memset(&g_Startup, 0, sizeof g_Startup);

    // Empties the list without running it, so a hook must not be registered before this point.
    g_exitHooks = nullptr;
    g_App.instance = instance;
    g_App.accelerators = LoadAcceleratorsA(instance, MAKEINTRESOURCEA(IDR_FRAME_ACCEL));
    App_Step("modalsem");
    ModalSem_Init(&g_ModalSem);

    App_Step("program-dir");
    char module[MAX_PATH + 1] = "";
    // The buffer is zeroed and one byte larger than the size passed, so the path is terminated
    // even when it is cut short.
    GetModuleFileNameA(instance, module, MAX_PATH);
    App_StripFileName(module);
    Str_Copy(g_App.programDir, module, APP_PATH_SIZE - 1);
    Path_SetProgramDir(g_App.programDir);

    App_Step("ini");
    Pref_InitIniPath();

    g_App.borderUnit = GetSystemMetrics(SM_CYBORDER);
    // The low byte of the low word is the major version: 0x0A03, version 3.10, gives 3.
    g_App.windowsMajor = (int32_t)(LOBYTE(LOWORD(version)));
    g_App.smallScreen = GetSystemMetrics(SM_CXSCREEN) < 801;

    App_Step("command-line");
    // Set before parsing, since the parser can only switch it off.
    g_Startup.network = 1;
    App_ParseCommandLine(commandLine);

    App_Step("prefs");
    App_RegisterBuiltins();
    Pref_SetDefaults();
    Pref_Load();

    App_Step("secmod");
    SecMod_LoadAll(g_App.instance);
    App_Step("ssl");
    SSL_Startup();

    App_Step("start-document");
    if (!g_Startup.startDocument[0])
        Pref_HomePageURL(g_Startup.startDocument, APP_START_DOC_SIZE);
    else
        Startup_StartDocument();

    App_Step("splash");
    Splash_Show();

    int result = 0;
    if (App_RegisterClasses() && App_InitData()) {
        App_Step("first-window");
        Win_NewWindow(g_Startup.startDocument, nullptr, 0, 0, 0, nullptr, 0, nullptr);
        App_Step("loop");
        result = App_MessageLoop();
    }
    App_Shutdown();
    return result;
}

// A ".hlp" file goes to WinHelp and any other is opened as a local document in the browser itself.
// Without a help file in the settings nothing happens.
void App_ShowHelp(HWND frame)
{
    const char *help = g_Prefs.helpFile;
    if (!help[0]) return;
    char path[APP_PATH_SIZE * 2];
    Str_Copy(path, g_App.programDir, sizeof path - 1);
    Str_Append(path, "\\", sizeof path - 1);
    Str_Append(path, help, sizeof path - 1);
    if (File_HasSuffix(help, ".hlp"))
        WinHelpA(g_App.master, path, HELP_INDEX, 0);
    else
        Win_OpenLocalFile(frame, path);
}

void App_HelpQuit(void)
{
    const char *help = g_Prefs.helpFile;
    // Other kinds of help file never started WinHelp, so there is nothing to close for them.
    if (!help[0] || !File_HasSuffix(help, ".hlp")) return;
    char path[APP_PATH_SIZE * 2];
    Str_Copy(path, g_App.programDir, sizeof path - 1);
    Str_Append(path, "\\", sizeof path - 1);
    Str_Append(path, help, sizeof path - 1);
    WinHelpA(g_App.master, path, HELP_QUIT, 0);
}

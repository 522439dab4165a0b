// The program's entry and frame of life: start-up, the one message loop that
// also drives the task scheduler, the exit hooks and the shut-down.
#ifndef CORVEX_UI_APP_H
#define CORVEX_UI_APP_H

#include <stdint.h>
#include <windows.h>

#define APP_TITLE "Ombrel Corvex"
#define APP_PRODUCT "Corvex"

enum {
    APP_START_DOC_SIZE = 1025, // 1024 characters and the NUL
    APP_PATH_SIZE = 261,
    APP_MSG_ACTIVATE_PREV = WM_USER, // to a running copy's frame: lParam a DDE string handle
    // WM_COPYDATA tag: the start document, NUL-terminated, for a running copy
    // in another process (string handles do not cross processes).
    APP_COPYDATA_START_DOC = 0x43565844
};

// Application globals, cleared at the start of WinMain.
struct AppGlobals {
    HINSTANCE instance;
    int32_t smallScreen;       // the screen is narrower than 801 pixels
    int32_t windowsNT;
    int32_t windowsMajor;
    int32_t statusBarHeight;
    int32_t borderUnit;        // SM_CYBORDER
    int32_t comboHeight;
    HBRUSH buttonFaceBrush;
    void *printerDialog;
    char programDir[APP_PATH_SIZE]; // no trailing backslash
    HACCEL accelerators;
    HWND master;
    int32_t urlBarHeight;
    int32_t buttonBarHeight;
    int32_t exiting;
};

extern AppGlobals g_App;

// Start-up state.
struct AppStartup {
    char startDocument[APP_START_DOC_SIZE];
    int32_t network;  // 1 unless "-local"
    int32_t grab;     // "-grab"
    int32_t noSplash; // "-nosplash"
};

extern AppStartup g_Startup;

// The whole life of the program; WinMain only calls this.
int App_Main(HINSTANCE instance, const char *commandLine, int show);

int App_ActivatePrevInstance(const char *commandLine);
void App_ParseCommandLine(const char *commandLine);
// The start of the next blank-separated token after the one at text, or
// none at the end (none in, none out).
const char *App_NextToken(const char *text);
void Startup_StartDocument(void);
int App_RegisterClasses(void);
int App_InitData(void);
// Connects the document modules to the windows code (part of App_InitData).
void App_InstallDocumentHosts(void);
// Fills the table the lower layers ask the user interface through
// (core/frontend.h); the first step of App_Main.
void App_FillFrontend(void);
// Installs the built-in protocols, conversions, presenters and button bar
// in the lower layers' registries; at start-up, before the settings are set.
void App_RegisterBuiltins(void);
// Fills the media layer's table (media/mediahost.h); part of App_FillFrontend.
void App_FillMediaHost(void);
void App_Shutdown(void);

int App_MessageLoop(void);
void App_PumpWhileModal(HWND window);

// The program's icon painted over a minimised window's client area, inside
// BeginPaint and EndPaint of its own.
void App_PaintMinimizedIcon(HWND window);
// What the modeless tool windows handle alike: activation (App_ActiveDialog),
// a click while a dialog of their own holds them disabled, idle time inside
// modal loops, and the program's icon while minimised -> what the dialog
// procedure returns (FALSE for every other message).
INT_PTR App_ToolDialogMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Exit hooks run last registered first, after the master window is gone.
// 0 when no memory was left for the hook (it then never runs).
int App_AddExitHook(void (*hook)(void));
void App_RunExitHooks(void);

void App_ShowHelp(HWND frame);
void App_HelpQuit(void);
void App_StripFileName(char *path);

// Starts the command line as a new process in its program's directory. 0,
// or -1 after reporting message 132.
int App_LaunchProgram(const char *command);
// The program part of a command line (quoted, or up to the first blank)
// into buffer; 0 when it does not fit.
int App_ProgramPart(const char *command, char *buffer, size_t size);

// The modeless dialog that the loop offers messages to first; every
// modeless dialog stores itself on activation and clears itself after.
extern HWND App_ActiveDialog;
// What a modeless dialog does with WM_ACTIVATE (its wParam): it becomes the
// active dialog, or stops being it.
void App_TrackActiveDialog(HWND dialog, WPARAM activation);

// Mouse positions used for the random seed so far (at most 100).
int32_t App_SeedCount(void);
void App_FeedMouseSeed(const MSG *message);

// Start-up and shut-down steps are reported to the hook when one is set, by
// a short fixed name each; tests set it. Also called with "loop" just before
// the message loop starts.
typedef void (*AppStepHook)(const char *step);
void App_SetStepHook(AppStepHook hook);
void App_Step(const char *step);

#endif

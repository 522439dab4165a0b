// The start-ups that the window tests share, in the program's own order.
// Over real sockets: the windows' start-up, the socket wait, the sockets
// library, protocols, viewers, the document hosts and the default style
// sheet. Callers change settings afterwards, before their first load.
#ifndef CORVEX_TESTS_UI_PROGRAM_UTIL_H
#define CORVEX_TESTS_UI_PROGRAM_UTIL_H

#include <gtest/gtest.h>
#include <windows.h>

#include "core/modalsem.h"
#include "core/prefs.h"
#include "core/proto.h"
#include "core/sock.h"
#include "core/sockbind.h"
#include "core/task.h"
#include "document/style.h"
#include "protocols/mime.h"
#include "ui/app.h"
#include "ui/master.h"

namespace progtest {

// Settings at their defaults, tasks, the window classes and the master
// window: what every window test needs.
inline ::testing::AssertionResult StartWindowedProgram()
{
    g_App.instance = GetModuleHandleA(nullptr);
    g_App.borderUnit = GetSystemMetrics(SM_CYBORDER);
    Pref_SetDefaults();
    ModalSem_Init(&g_ModalSem);
    Task_Init();
    if (!App_RegisterClasses()) return ::testing::AssertionFailure() << "window classes";
    if (!Master_Create()) return ::testing::AssertionFailure() << "master window";
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult StartNetworkedProgram()
{
    ::testing::AssertionResult started = StartWindowedProgram();
    if (!started) return started;
    SockWait_Init();
    if (WSock_Load(1) != 0) return ::testing::AssertionFailure() << "sockets library";
    Proto_RegisterAll();
    MIME_RegisterDefaults();
    App_InstallDocumentHosts();
    if (Style_CreateDefault() != 0) return ::testing::AssertionFailure() << "style sheet";
    return ::testing::AssertionSuccess();
}

} // namespace progtest

#endif

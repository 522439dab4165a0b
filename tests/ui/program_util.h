// The start-up that the window tests over real sockets share, in the
// program's own order: settings at their defaults, tasks, the socket wait,
// the window classes, the master window, the sockets library, protocols,
// viewers, the document hosts and the default style sheet. Callers change
// settings afterwards, before their first load.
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

inline ::testing::AssertionResult StartNetworkedProgram()
{
    g_App.instance = GetModuleHandleA(nullptr);
    g_App.borderUnit = GetSystemMetrics(SM_CYBORDER);
    Pref_SetDefaults();
    ModalSem_Init(&g_ModalSem);
    Task_Init();
    SockWait_Init();
    if (!App_RegisterClasses()) return ::testing::AssertionFailure() << "window classes";
    if (!Master_Create()) return ::testing::AssertionFailure() << "master window";
    if (WSock_Load(1) != 0) return ::testing::AssertionFailure() << "sockets library";
    Proto_RegisterAll();
    MIME_RegisterDefaults();
    App_InstallDocumentHosts();
    if (Style_CreateDefault() != 0) return ::testing::AssertionFailure() << "style sheet";
    return ::testing::AssertionSuccess();
}

} // namespace progtest

#endif

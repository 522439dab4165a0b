// Shared by the file and file-writer tests: a browser window that loads
// through navigation, the recorder program's path and log, and the pieces
// of a document that a listing shows.
#ifndef CORVEX_TESTS_PROTOCOLS_FILE_TEST_UTIL_H
#define CORVEX_TESTS_PROTOCOLS_FILE_TEST_UTIL_H

#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "../core/file_util.h"
#include "../core/net_test_util.h"
#include "../ui/program_util.h"
#include "core/mem.h"
#include "core/modalsem.h"
#include "core/prefs.h"
#include "core/proto.h"
#include "core/str.h"
#include "core/task.h"
#include "document/builder.h"
#include "document/doc.h"
#include "document/element.h"
#include "protocols/mime.h"
#include "ui/app.h"
#include "ui/dochost.h"
#include "ui/errwin.h"
#include "ui/frame.h"
#include "ui/master.h"
#include "ui/nav.h"
#include "ui/winlist.h"
#include "ui/winrec.h"

namespace filetest {

using testfile::ReadAll;

inline void WriteAll(const std::string &path, const std::string &data)
{
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f != nullptr) << path;
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
}

inline bool Exists(const std::string &path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A Linux path of the build as Wine sees it (drive Z: is the root).
inline std::string WinPath(const std::string &unixPath)
{
    std::string out = "Z:" + unixPath;
    for (char &c : out)
        if (c == '/') c = '\\';
    return out;
}

// A folder of that name in the temporary directory, made when missing, with
// its backslash.
inline std::string TempSubdir(const std::string &name)
{
    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    std::string d = std::string(dir) + name + "\\";
    CreateDirectoryA(d.c_str(), nullptr);
    return d;
}

// The file URL of a Windows path ("C:\\a\\b" -> "file:///C|/a/b").
inline std::string FileURL(std::string path)
{
    for (char &c : path)
        if (c == '\\') c = '/';
    if (path.size() > 1 && path[1] == ':') path[1] = '|';
    return "file:///" + path;
}

// The recorder: each run appends its command line to the log.
struct Recorder {
    std::string exe = WinPath(CORVEX_RECORDER_EXE);
    std::string log;
    void Use(const std::string &path)
    {
        log = path;
        DeleteFileA(log.c_str());
        SetEnvironmentVariableA("CORVEX_RECORDER_LOG", log.c_str());
    }
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        std::string data = ReadAll(log), line;
        for (char c : data) {
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            } else if (c != '\r') {
                line += c;
            }
        }
        return lines;
    }
    // Waits for n lines; false when the deadline passes first.
    bool WaitFor(size_t n, DWORD ms = 15000) const
    {
        return nettest::PumpUntil([&] { return Lines().size() >= n; }, ms);
    }
};

// Text and link of every element of the document, in order.
struct Piece {
    std::string text, link;
};
inline std::vector<Piece> Pieces(const FormattedDoc *doc)
{
    std::vector<Piece> out;
    if (!doc) return out;
    int32_t guard = 0;
    for (int32_t i = doc->elements.count ? 0 : -1; i >= 0 && guard <= doc->elements.count;
         i = doc->elements.data[i].next, guard++) {
        const DocElement &e = doc->elements.data[i];
        if (e.type != DOC_EL_TEXT) continue;
        Piece p;
        p.text.assign(doc->text.data + e.textOffset, e.textLength);
        if (e.flags & DOC_FLAG_LINK) p.link.assign(doc->text.data + e.linkOffset, e.linkLength);
        out.push_back(p);
    }
    return out;
}

inline int CountOf(const char *text, const std::string &part)
{
    int n = 0;
    for (const char *p = text ? strstr(text, part.c_str()) : nullptr; p;
         p = strstr(p + 1, part.c_str()))
        n++;
    return n;
}

using nettest::Pending;

// The scheduler, master window, registries and one browser window.
class BrowserEnv : public ::testing::Test {
protected:
    WindowRecord *win = nullptr;

    static void SetUpTestSuite()
    {
        static bool once;
        if (once) return;
        once = true;
        ASSERT_TRUE(progtest::StartWindowedProgram());
        Proto_RegisterAll();
        MIME_RegisterDefaults();
        DocBuilder_InstallWindowsHost();
    }
    void SetUp() override
    {
        ErrWin_FreePending();
        g_Prefs.docCacheNumber = 4;
        win = Win_New(WIN_KIND_BROWSER);
        ASSERT_NE(win, nullptr);
    }
    void TearDown() override
    {
        Task_KillWindowTasks(nullptr);
        for (WindowRecord *r = g_WindowList; r; r = r->next) Task_KillWindowTasks(r);
        while (g_WindowList) Plan_close(g_WindowList);
        ErrWin_FreePending();
    }
    bool Settle(DWORD ms = 20000) const
    {
        return nettest::PumpUntil([this] { return !Task_WindowHasTasks(win) && !win->loading; },
                                  ms);
    }
    // Navigates and waits; the document shown afterwards, or none.
    FormattedDoc *Show(const std::string &url)
    {
        if (Nav_LoadURL(win, url.c_str(), 1, 0, 0, 0, nullptr, 0, nullptr) < 0) return nullptr;
        if (!Settle()) return nullptr;
        return win->currentDoc;
    }
};

// The last test's last frame posted WM_QUIT, which a modal loop would end
// on: what is queued is dispatched, that dropped.
inline void DispatchQueuedButQuit()
{
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
        if (m.message != WM_QUIT) DispatchMessageA(&m);
}

// BrowserEnv with the window's frame made and shown, for the dialogs it owns.
class FrameEnv : public BrowserEnv {
protected:
    HWND frame = nullptr;

    void SetUp() override
    {
        DispatchQueuedButQuit();
        BrowserEnv::SetUp();
        ASSERT_TRUE(Frame_Create(win));
        frame = win->frame;
        ShowWindow(frame, SW_SHOW);
    }
};

} // namespace filetest

#endif

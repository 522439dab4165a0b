// Reading the hotlist and history files at start-up, writing them, and the
// changes that the rest of the program makes to both lists.
#include <windows.h>

#include <stdio.h>
#include <string.h>
#include <time.h>

#include "core/atom.h"
#include "core/buf.h"
#include "core/err.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/proto.h"
#include "core/request.h"
#include "core/res.h"
#include "core/str.h"
#include "core/url.h"
#include "resources/strings.h"
#include "ui/hotlist.h"

namespace {

// Loads the hotlist and the history through background tasks and writes each back by building the
// full text in memory and swapping it in for the old file. A load empties the list, wraps a silent
// request in a ListLoad and starts a task whose step function pushes Req_LoadTask and later cleans
// up. The two loading flags link both halves: while one is set, saving that list does nothing, so
// a half-read list cannot replace its file. Hotlist changes are saved at once, whereas a recorded
// visit changes the table in memory.
struct ListLoad {
    Request *request;
    int32_t loaded;
};

int g_HotlistLoading;
int g_HistoryLoading;

} // namespace

int Hotlist_IsLoading(void)
{
    return g_HotlistLoading;
}

int GHist_IsLoading(void)
{
    return g_HistoryLoading;
}

// The URL record is reached through the request, so it is freed first. Clearing the pointer makes
// a second call do nothing.
static void FreeLoad(ListLoad *load)
{
    if (!load || !load->request) return;
    UrlRec_Free(load->request->url);
    Req_Free(load->request);
    load->request = nullptr;
}

// Runs twice for a normal load: TASK_START pushes the request and returns 1 as the next state, and
// the call with state 1 clears the flag and frees the request. If the push cannot be made, the
// first call falls through to the same cleanup.
static int32_t ListLoadStep(int *loading, int32_t state, void **params)
{
    ListLoad *load = (ListLoad *)*params;
    if (!load) return TASK_DONE;
    if (state == TASK_START) {
        LoadArgs *args = (LoadArgs *)Mem_Calloc(1, sizeof *args);
        if (args) {
            args->request = load->request;
            args->result = &load->loaded;
            *loading = 1;
            if (Task_PushCall(Req_LoadTask, args)) return 1;
            // The arguments are freed here just when the push failed; after a success the pushed
            // call still uses them.
            Mem_Free(args);
        }
    }
    *loading = 0;
    FreeLoad(load);
    return TASK_DONE;
}

int32_t Hotlist_LoadTask(LoadContext *, int32_t state, void **params)
{
    return ListLoadStep(&g_HotlistLoading, state, params);
}

int32_t GHist_LoadTask(LoadContext *, int32_t state, void **params)
{
    return ListLoadStep(&g_HistoryLoading, state, params);
}

// A silent, window-less load of the file's "file:///" URL for the format.
static int StartListLoad(const char *path, const char *format, TaskStateFn step)
{
    char url[HOTLIST_URL_MAX + 1] = "file:///";
    size_t prefix = strlen(url);
    // The prefix takes 8 of the 1025 bytes, leaving room for 1016 path characters and the
    // terminator. The path is then turned into URL form in place.
    Str_Copy(url + prefix, path, sizeof url - prefix - 1);
    if (!Url_FromLocalPath(url + prefix, sizeof url - prefix)) return 0;
    ListLoad *load = (ListLoad *)Mem_Calloc(1, sizeof *load);
    Request *request = load ? Req_NewForFormat(Atom_Intern(format)) : nullptr;
    UrlRecord *record = request ? UrlRec_New(url) : nullptr;
    // Each allocation is tried only if the one before it worked, so this one test covers all
    // three.
    if (!record) {
        Req_Free(request);
        Mem_Free(load);
        Err_Report(nullptr, MSG_NO_MEMORY, nullptr, nullptr);
        return 0;
    }
    request->url = record;
    request->flags |= REQ_FLAG_SILENT;
    load->request = request;
    // Once the task has started, the step function frees the request; if it did not start, that
    // falls to this function.
    if (!Task_Start(step, load, nullptr)) {
        FreeLoad(load);
        Mem_Free(load);
        return 0;
    }
    return 1;
}

int Hotlist_Load(void)
{
    // Emptied before reading, so that entries from the file do not join old ones. This happens
    // even when no path can be found.
    Hotlist_FreeFolder(nullptr);
    char path[PREF_PATH_SIZE];
    if (Path_HotlistFile(path, sizeof path) < 0) return 0;
    return StartListLoad(path, "www/hotlist", Hotlist_LoadTask);
}

int GHist_Load(void)
{
    GHist_Free();
    char path[PREF_PATH_SIZE];
    if (Path_HistoryFile(path, sizeof path) < 0) return 0;
    return StartListLoad(path, "www/global_history", GHist_LoadTask);
}

// Writes the bytes to a temporary file beside path, flushed to disk, and
// moves it over path in one step -> 0, or -1 with path untouched.
static int ReplaceFile(const char *path, const Buf *text)
{
    char temp[MAX_PATH + 8];
    // With 260 path characters, ".new" and the terminator, the name takes 265 of the 268 bytes in
    // temp.
    if (!path || !*path || strlen(path) > MAX_PATH) return -1;
    snprintf(temp, sizeof temp, "%s.new", path);
    HANDLE file = CreateFileA(temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    DWORD written = 0;
    DWORD length = Buf_Length(text);
    // A full disk can show up as a short write, so the byte count is checked as well.
    BOOL ok = WriteFile(file, Buf_Data(text), length, &written, nullptr) && written == length;
    ok = ok && FlushFileBuffers(file);
    // CloseHandle stands first so that it runs even after a failed write; the file could not be
    // deleted while this handle was open.
    ok = CloseHandle(file) && ok;
    if (!ok) {
        DeleteFileA(temp);
        return -1;
    }
    return File_ReplaceWith(temp, path) ? 0 : -1;
}

static void CopyString(char *buffer, size_t size, int id)
{
    Str_Copy(buffer, Res_GetString(id), size - 1);
}

int Hotlist_WriteFile(const char *path)
{
    char title[128], heading[128];
    CopyString(title, sizeof title, MSG_HOTLIST_TITLE);
    CopyString(heading, sizeof heading, MSG_HOTLIST_HEADING);
    Buf *text = Buf_New();
    // Stays -1 when memory or formatting fails, in which case the old file is not touched.
    int result = -1;
    if (text && Hotlist_Format(text, Hotlist_RootFolder(), title, heading) == 0)
        result = ReplaceFile(path, text);
    Buf_Free(text);
    return result;
}

int GHist_WriteFile(const char *path, int32_t expiryDays)
{
    char title[128], heading[128];
    CopyString(title, sizeof title, MSG_GHIST_TITLE);
    CopyString(heading, sizeof heading, MSG_GHIST_HEADING);
    Buf *text = Buf_New();
    int result = -1;
    // The clock is read once, so the entries are all aged against the same moment.
    if (text && GHist_Format(text, expiryDays, (uint32_t)time(nullptr), title, heading) == 0)
        result = ReplaceFile(path, text);
    Buf_Free(text);
    return result;
}

int Hotlist_Save(void)
{
    // Skipping the write counts as success, so callers need not handle a load in progress.
    if (g_HotlistLoading) return 0;
    char path[PREF_PATH_SIZE];
    if (Path_HotlistFile(path, sizeof path) < 0) return -1;
    if (Hotlist_WriteFile(path) == 0) return 0;
    Err_Report(nullptr, MSG_DISK_FULL, path, nullptr);
    return -1;
}

int GHist_Save(void)
{
    if (g_HistoryLoading) return 0;
    char path[PREF_PATH_SIZE];
    if (Path_HistoryFile(path, sizeof path) < 0) return -1;
    if (GHist_WriteFile(path, g_Prefs.historyExpireDays) == 0) return 0;
    Err_Report(nullptr, MSG_DISK_FULL, path, nullptr);
    return -1;
}

int Hotlist_Add(const char *title, const char *url)
{
    StrTab *folder = Hotlist_CurrentFolder();
    if (!folder || !url || !*url) return HOTLIST_ADD_FAILED;
    // The hotlist is a file anyone may read: no password goes in, nor into a
    // title made of the URL.
    char *clean = Url_WithoutPassword(url);
    if (!clean) return HOTLIST_ADD_FAILED;
    // Compared with the URL as given, because a title made from it would carry the password too.
    if (title && strcmp(title, url) == 0) title = clean;
    int result = HOTLIST_ADD_OK;
    // Looked up in the stripped form, the one used as key, so two URLs that differ just in the
    // password count as the same item.
    if (StrTab_Find(folder, clean, nullptr, nullptr) >= 0)
        result = HOTLIST_ADD_EXISTS;
    else if (!Hotlist_AddItem(folder, clean, Hotlist_TitleFor(title, clean)))
        result = HOTLIST_ADD_FAILED;
    Mem_Free(clean);
    if (result != HOTLIST_ADD_OK) return result;
    // A failed save does not change the result: the item is in the list, and Hotlist_Save reports
    // the error itself.
    Hotlist_Save();
    Hotlist_NotifyChanged();
    return HOTLIST_ADD_OK;
}

int Hotlist_Delete(int index)
{
    if (Hotlist_DeleteFrom(Hotlist_CurrentFolder(), index) < 0) return -1;
    Hotlist_Save();
    return 0;
}

void GHist_Add(const char *url, const char *title, uint32_t time)
{
    if (GHist_Replace(url, title, time) == 0) GHist_NotifyChanged();
}

#include "core/err.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "core/frontend.h"
#include "core/loadctx.h"
#include "core/res.h"
#include "core/str.h"
#include "core/task.h"
#include "resources/strings.h"

// Always ends the text with a NUL, even when it is cut: the run-time's
// _vsnprintf leaves a truncated text unterminated.
static void Err_FormatBounded(char *out, size_t size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(out, size, format, args);
    va_end(args);
    out[size - 1] = '\0';
}

// The resource text, filled with whichever arguments are given. A missing
// argument is passed as "" so that a format with two "%s" never reads past
// the arguments it was given.
static void Err_FormatMessage(char *out, size_t size, int id, const char *first,
                              const char *second)
{
    char format[RES_STRING_SIZE];
    Res_LoadString(id, format, (int)sizeof format);
    if (!first && !second) {
        Str_Copy(out, format, size - 1);
    } else if (first && second) {
        Err_FormatBounded(out, size, format, first, second);
    } else {
        Err_FormatBounded(out, size, format, first ? first : second, "");
    }
}

static int32_t Err_DdeCode(int id)
{
    switch (id) {
    case MSG_NOT_FOUND:
    case MSG_NO_ADDRESS:
    case MSG_SERVER_PROBLEM:
        return ERR_DDE_NOT_FOUND;
    case MSG_DISK_FULL:
        return ERR_DDE_SAVE_FAILED;
    default:
        return ERR_DDE_FAILED;
    }
}

void Err_Report(LoadContext *window, int id, const char *first, const char *second)
{
    if (id == MSG_TEXT) {
        if (!first) first = "";
        if (!second) second = "";
    }
    if (window && (window->kind == WIN_KIND_DDE_CONTEXT || window->ddePendingTransaction != 0)) {
        // A load's particular cause (a missing document, an unsaved file)
        // stays: the general failure reported after it says less.
        int32_t code = Err_DdeCode(id);
        int32_t held = window->ddeLoadResult;
        int particular = held == ERR_DDE_NOT_FOUND || held == ERR_DDE_SAVE_FAILED;
        if (window->serial >= 0 && !(particular && code == ERR_DDE_FAILED))
            window->ddeLoadResult = code;
        return;
    }
    Err_Show(window, id, first, second);
}

void Err_Show(LoadContext *window, int id, const char *first, const char *second)
{
    Err_FormatAndShow(window, id, first, second);
}

void Err_FormatAndShow(LoadContext *window, int id, const char *first, const char *second)
{
    if (!window) window = Task_Window(Task_Current());

    int busy = 0;
    if (window && g_Frontend.notifyBusy) busy = g_Frontend.notifyBusy(window, 0);

    char text[ERR_TEXT_MAX + 1];
    Err_FormatMessage(text, sizeof text, id, first, second);
    if (g_Frontend.showError) {
        g_Frontend.showError(window, text);
    } else {
        fputs(text, stderr);
        fputc('\n', stderr);
    }

    if (window && g_Frontend.notifyBusy) g_Frontend.notifyBusy(window, busy);
}

void Err_ReportWithLastError(LoadContext *window, int id, const char *first,
                             const char *second)
{
    DWORD code = GetLastError();
    char text[ERR_SYSTEM_TEXT_MAX + 1];
    text[0] = '\0';
    if (id == MSG_TEXT) {
        Str_AppendLimit(text, first, sizeof text);
        Str_AppendLimit(text, second, sizeof text);
    } else {
        char prefix[RES_STRING_SIZE];
        Res_LoadString(MSG_SYSTEM_ERROR_PREFIX, prefix, (int)sizeof prefix);
        Err_FormatBounded(text, sizeof text, prefix, (unsigned long)code);
        char message[ERR_SYSTEM_TEXT_MAX + 1];
        Err_FormatMessage(message, sizeof message, id, first, second);
        Str_AppendLimit(text, message, sizeof text);
    }
    Err_Report(window, MSG_TEXT, text, nullptr);
}

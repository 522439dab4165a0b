// Starting helper applications, telnet programs and other commands.
#include "resources/strings.h"
#include "ui/app.h"

#include <stdio.h>
#include <string.h>

#include "core/err.h"
#include "core/mem.h"
#include "core/res.h"
#include "core/str.h"

// The program part of a command line: up to the first blank, or inside
// the quotes when the line starts with one (a program under a folder with
// blanks in its name). Into buffer (size bytes); 0 when it does not fit.
int App_ProgramPart(const char *command, char *buffer, size_t size)
{
    const char *p = command ? command : "";
    while (*p == ' ' || *p == '\t') p++;
    const char *start = p, *end;
    if (*p == '"') {
        start = ++p;
        end = strchr(p, '"');
        if (!end) end = p + strlen(p);
    } else {
        end = p + strcspn(p, " \t\r\n");
    }
    size_t n = (size_t)(end - start);
    if (!buffer || n >= size) return 0;
    memcpy(buffer, start, n);
    buffer[n] = '\0';
    return 1;
}

int App_LaunchProgram(const char *command)
{
    const char *line = command ? command : "";
    // The working directory is the program's own, when the line names one.
    char directory[MAX_PATH];
    const char *workDir = nullptr;
    if (App_ProgramPart(line, directory, sizeof directory)) {
        char *slash = strrchr(directory, '\\');
        char *colon = strchr(directory, ':');
        if (slash) {
            slash[1] = '\0';
            workDir = directory;
        } else if (colon && colon == directory + 1) {
            colon[1] = '\0';
            workDir = directory;
        }
    }
    char *copy = Str_Dup(line); // the system may write into the line
    if (!copy) {
        Err_Report(nullptr, MSG_NO_MEMORY, nullptr, nullptr);
        return -1;
    }
    STARTUPINFOA start;
    memset(&start, 0, sizeof start);
    start.cb = sizeof start;
    PROCESS_INFORMATION process;
    BOOL ok = CreateProcessA(nullptr, copy, nullptr, nullptr, FALSE, 0, nullptr, workDir, &start,
                             &process);
    DWORD error = GetLastError();
    Mem_Free(copy);
    if (!ok) {
        // The command line goes in as text, whatever it holds, cut to fit.
        char text[ERR_SYSTEM_TEXT_MAX + 1];
        snprintf(text, sizeof text, Res_GetString(MSG_CANNOT_EXECUTE), (int)error, line);
        Err_Report(nullptr, MSG_TEXT, text, "");
        return -1;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}

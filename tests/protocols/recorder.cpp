// Stands in for helper and telnet programs: appends its command line, as
// the system handed it over, to the file named by CORVEX_RECORDER_LOG.
#include <windows.h>

#include <stdio.h>

int main()
{
    char log[MAX_PATH];
    DWORD n = GetEnvironmentVariableA("CORVEX_RECORDER_LOG", log, sizeof log);
    if (n == 0 || n >= sizeof log) return 2;
    FILE *f = fopen(log, "ab");
    if (!f) return 3;
    fprintf(f, "%s\n", GetCommandLineA());
    fclose(f);
    return 0;
}

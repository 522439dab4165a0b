// The two console services that differ between Windows and the native
// build: echo of the console input and the system's random source.
#include "crypto/pemtool.h"

#ifdef _WIN32
#define _CRT_RAND_S
#include <stdlib.h>
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

void PemTool_SetEcho(int on)
{
#ifdef _WIN32
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode;
    // Piped input has no console mode and nothing to hide.
    if (in == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &mode)) return;
    SetConsoleMode(in, on ? (mode | ENABLE_ECHO_INPUT) : (mode & ~(DWORD)ENABLE_ECHO_INPUT));
#else
    struct termios t;
    if (!isatty(0) || tcgetattr(0, &t)) return;
    if (on) t.c_lflag |= ECHO;
    else t.c_lflag &= ~(tcflag_t)ECHO;
    tcsetattr(0, TCSANOW, &t);
#endif
}

int PemTool_SystemSeed(unsigned char *out, size_t length)
{
#ifdef _WIN32
    for (size_t i = 0; i < length; i += 4) {
        unsigned int v;
        if (rand_s(&v)) return -1;
        for (size_t k = 0; k < 4 && i + k < length; k++) out[i + k] = (unsigned char)(v >> (8 * k));
    }
    return 0;
#else
    FILE *f = fopen("/dev/urandom", "rb");
    if (!f) return -1;
    size_t n = fread(out, 1, length, f);
    fclose(f);
    return n == length ? 0 : -1;
#endif
}

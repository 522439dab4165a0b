/*
 * Hands program start to App_Main, whose result becomes the exit code.
 */
#include <windows.h>

#include "ui/app.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int show)
{
    return App_Main(instance, commandLine, show);
}

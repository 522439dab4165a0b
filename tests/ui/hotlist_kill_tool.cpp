// Saves the global history over and over, each version with its own titles,
// until it is killed: hotlist_kill_test.sh checks that the file on disk is
// always one whole version.
//   hotlist_kill_tool PATH ENTRIES
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include "ui/hotlist.h"

int main(int argc, char **argv)
{
    if (argc != 3) return 2;
    int entries = atoi(argv[2]);
    for (unsigned version = 1;; version++) {
        GHist_Free();
        for (int i = 0; i < entries; i++) {
            char url[64], title[64];
            snprintf(url, sizeof url, "http://h%d.example/page", i);
            snprintf(title, sizeof title, "version %u entry %d & more", version, i);
            GHist_Replace(url, title, 1000000000u + (uint32_t)i);
        }
        printf("writing %u\n", version);
        fflush(stdout);
        if (GHist_WriteFile(argv[1], -1) != 0) return 1;
        printf("saved %u\n", version);
        fflush(stdout);
    }
}

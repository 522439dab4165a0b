// Resolves URLs for the differential check: each input line is a base, a
// tab and a name; each output line is Url_Parse of the name against the
// base with every part wanted, or "(none)".
#include <stdio.h>
#include <string.h>

#include "core/mem.h"
#include "core/url.h"

int main(void)
{
    static char line[8192];
    while (fgets(line, sizeof line, stdin)) {
        line[strcspn(line, "\r\n")] = '\0';
        char *tab = strchr(line, '\t');
        const char *name = "";
        if (tab) {
            *tab = '\0';
            name = tab + 1;
        }
        char *result = Url_Parse(name, line, URL_PART_ALL);
        puts(result ? result : "(none)");
        Mem_Free(result);
    }
    return 0;
}

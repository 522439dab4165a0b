// Parses HTTP dates for the differential check: each input line is a date,
// each output line the seconds HTTP_ParseDate gives for it.
#include <stdio.h>
#include <string.h>

#include "protocols/httptext.h"

int main(void)
{
    static char line[1024];
    while (fgets(line, sizeof line, stdin)) {
        line[strcspn(line, "\r\n")] = '\0';
        printf("%ld\n", (long)HTTP_ParseDate(line));
    }
    return 0;
}

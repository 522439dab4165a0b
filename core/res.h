// User-visible texts from the string table, by number.
#ifndef CORVEX_CORE_RES_H
#define CORVEX_CORE_RES_H

enum {
    RES_STRING_SIZE = 256 // the shared buffer: 255 characters and a NUL
};

// The text in the shared buffer, valid until the next Res_GetString or
// Res_LoadString; empty when the string table has no such entry.
const char *Res_GetString(int id);
// Loads the text through the shared buffer and copies it into buffer, cut to
// size - 1 characters and ended with a NUL; gives buffer.
char *Res_LoadString(int id, char *buffer, int size);

#endif

// Paths, file tests and directory enumeration.
#ifndef CORVEX_CORE_FILE_H
#define CORVEX_CORE_FILE_H

#include <stdint.h>

enum {
    DIR_ENTRY_NAME_SIZE = 264,
    DIR_ENTRY_DIRECTORY = 1,
    DIR_ENTRY_FILE = 2
};

// An open enumeration; the system's find handle and data live inside.
struct DirHandle;

struct DirEntry {
    char name[DIR_ENTRY_NAME_SIZE];
    uint32_t size;  // low 32 bits of the file size
    uint32_t flags; // DIR_ENTRY_DIRECTORY or DIR_ENTRY_FILE
};

// Appends a backslash in place unless the path already ends with one (an
// empty path gets one); the buffer must have room for it.
void Path_AddBackslash(char *path);
// 1 when the text from the name's last dot equals suffix (with its dot) in
// any case; 0 when the name has no dot.
int File_HasSuffix(const char *name, const char *suffix);

// 1 when the path names an existing directory.
int File_IsDirectory(const char *path);

// Starts listing every entry of the directory; none when the system finds
// nothing or memory fails.
DirHandle *Dir_Open(const char *path);
// 1 with the next entry ("." and ".." included, in the system's order); 0 at
// the end, for no entry record or for an empty name.
int Dir_Next(DirHandle *dir, DirEntry *entry);
// Ends the enumeration and frees the handle.
void Dir_Close(DirHandle *dir);

// Puts the complete file temp in the place of path in one step, so that a
// crash leaves the old file or the new one, never a part. 1, or 0 when it
// failed (temp is then deleted and path unchanged).
int File_ReplaceWith(const char *temp, const char *path);

#endif

/*
 * Wraps Win32 calls that test a path, list a directory and replace a file. A listing runs from
 * Dir_Open through repeated Dir_Next calls to Dir_Close, with the find data kept in the handle
 * between them. FindFirstFileA opens the search and also returns its first entry, so that entry is
 * held back for the first Dir_Next.
 */
#include "core/file.h"

#include <string.h>
#include <windows.h>

#include "core/mem.h"
#include "core/str.h"

struct DirHandle {
    HANDLE find;
    WIN32_FIND_DATAA data;
    uint32_t firstPending; // FindFirstFile already holds the next entry
};

int File_IsDirectory(const char *path)
{
    if (!path || !*path) return 0;
    DWORD attributes = GetFileAttributesA(path);
    // The failure value has all bits set, so without this test a missing path would pass as a
    // directory.
    if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

DirHandle *Dir_Open(const char *path)
{
    if (!path) return nullptr;
    size_t n = strlen(path);
    // path, a backslash and "*"
    char *pattern = (char *)Mem_Alloc(n + 3);
    if (!pattern) return nullptr;
    memcpy(pattern, path, n + 1);
    // Both "C:\tmp" and "C:\tmp\" end up searching "C:\tmp\*".
    Path_AddBackslash(pattern);
    Str_Append(pattern, "*", 1);

    DirHandle *dir = (DirHandle *)Mem_Calloc(1, sizeof(DirHandle));
    if (!dir) {
        Mem_Free(pattern);
        return nullptr;
    }
    dir->find = FindFirstFileA(pattern, &dir->data);
    Mem_Free(pattern);
    if (dir->find == INVALID_HANDLE_VALUE) {
        Mem_Free(dir);
        return nullptr;
    }
    dir->firstPending = 1;
    return dir;
}

int Dir_Next(DirHandle *dir, DirEntry *entry)
{
    if (!dir || !entry) return 0;
    if (dir->firstPending) {
        dir->firstPending = 0;
    } else if (!FindNextFileA(dir->find, &dir->data)) {
        // A read error ends the listing just as the last entry does; the caller cannot tell them
        // apart.
        return 0;
    }
    if (dir->data.cFileName[0] == '\0') return 0;
    Str_Copy(entry->name, dir->data.cFileName, sizeof entry->name - 1);
    entry->size = (uint32_t)dir->data.nFileSizeLow;
    entry->flags = (dir->data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? DIR_ENTRY_DIRECTORY
                                                                           : DIR_ENTRY_FILE;
    return 1;
}

void Dir_Close(DirHandle *dir)
{
    if (!dir) return;
    if (dir->find != INVALID_HANDLE_VALUE) FindClose(dir->find);
    Mem_Free(dir);
}

int File_ReplaceWith(const char *temp, const char *path)
{
    if (!temp || !path) return 0;
    // Without MOVEFILE_COPY_ALLOWED a move across volumes fails, so temp must be on the same
    // volume as path.
    if (MoveFileExA(temp, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 1;
    DeleteFileA(temp);
    return 0;
}

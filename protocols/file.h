// Local files and directory listings.
#ifndef CORVEX_PROTOCOLS_FILE_H
#define CORVEX_PROTOCOLS_FILE_H

#include <stdint.h>
#include <stdio.h>

struct Request;
struct Stream;
struct LoadContext;

enum {
    FILE_STATE_AFTER_INIT = 2,
    FILE_STATE_READ = 3,
    FILE_BLOCK_SIZE = 4096,
    FILE_PATH_MAX = 259
};

// The load step's parameter block from its first call on (it replaces the
// LoadArgs block); owned by the task frame.
struct FileLoadContext {
    Request *request;
    int32_t *result;     // the caller's result word
    FILE *file;          // read byte for byte, or none
    Stream *stream;      // the stream stack being fed, or none
    uint32_t bytesRead;
};

// Load step of the "file" record (a LoadArgs block).
int32_t File_Load(LoadContext *window, int32_t state, void **params);
// State 0: fromCache 0 takes the path from the URL, 1 from the disk cache.
int32_t File_Open(LoadContext *window, void **params, int fromCache);
int32_t File_AfterInit(LoadContext *window, FileLoadContext *context);
int32_t File_ReadBlock(LoadContext *window, FileLoadContext *context);
int32_t File_Abort(LoadContext *window, FileLoadContext *context);

// 0 with *path (heap) and the request's type set; TASK_DONE when the step
// is already finished (the result word says how).
int32_t File_ResolveURL(LoadContext *window, FileLoadContext *context, const char *url,
                        char **path);
// The local path of a file URL (heap), or none when the URL names another
// machine or memory runs out.
char *File_URLToPath(const char *url);
// 1 for a path that is not a plain local file or directory: a network
// share or device path (two separators in front: \\host, \\.\, \\?\) or a
// component that Windows takes for a device (CON, NUL, COM1, ...).
int File_IsRefusedPath(const char *path);
// TASK_DONE with the result 29998 and an "ftp:" URL, or -1 (the step
// aborts) after 20055.
int32_t File_RedirectToFTP(LoadContext *window, FileLoadContext *context, const char *url);
// The directory as an HTML page through the request's stream: 29999, or -1.
int32_t File_ListDirectory(LoadContext *window, Request *request, const char *path);

#endif

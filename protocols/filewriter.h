// The file writer: received bodies saved to files and handed to helpers,
// viewers and the presenters that show files.
#ifndef CORVEX_PROTOCOLS_FILEWRITER_H
#define CORVEX_PROTOCOLS_FILEWRITER_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "core/atom.h"

struct MimeType;
struct Request;
struct Stream;
struct StreamClass;
struct LoadContext;

enum {
    FILEWRITER_NAME_SIZE = 261, // file name buffers
    FILEWRITER_PATH_MAX = 259,  // longest path the system opens (MAX_PATH less the NUL)
    FILEWRITER_BLOCK_MAX = 4096,

    // Answers of the Unhandled File Type dialog.
    FILEWRITER_ANSWER_SAVE = 1,      // fileName holds the chosen path
    FILEWRITER_ANSWER_CANCEL = 2,    // also while the dialog has not answered
    FILEWRITER_ANSWER_CONFIGURED = 3 // the type got a helper in the dialog
};

// The download context that the init step keeps in its scratch space and
// shares with the Unhandled File Type dialog.
struct FileWriterDownload {
    Atom type;
    int32_t expectedLength;            // 0 or less: unknown
    int32_t answer;                    // FILEWRITER_ANSWER_*
    char fileName[FILEWRITER_NAME_SIZE]; // the proposed name, then the chosen path
};

// Called when a writer built for a presenter ends: failed is 1 when the
// body did not arrive whole.
typedef void (*FileWriterDoneFn)(void *context, const char *url, int failed);

struct FileWriter {
    const StreamClass *cls;
    int32_t expectedLength;
    uint32_t written;
    int32_t error;
    FILE *file;             // none before opening, or when the body is a local file
    Request *request;
    Atom type;
    MimeType *mime;         // none: the callback, if any, gets the file
    char *fileName;         // heap
    FileWriterDoneFn done;
    void *doneContext;
    LoadContext *window;
    int32_t qvi;            // file and viewer settled by the init step
    int32_t ask;            // the init step asks the user
    int32_t ownsFile;       // the writer made the file: deleted when the body fails
    int32_t textFile;       // a text body: every line end is written as CR LF
    int32_t afterCR;        // the last byte written to a text file was a CR
};

// Constructors; each gives the stream or none.
// A helper command's writer: a temporary file, or the request's local file.
Stream *FileWriter_New(LoadContext *window, Request *request, intptr_t param, Atom type);
// The writer for a type nobody presents: into the request's download file,
// or asking the user.
Stream *FileWriter_NewUnknown(LoadContext *window, Request *request, intptr_t param, Atom type);
// For presenters that show files: the request's download file (nothing when
// the body is a local file); the callback is told when the writer ends.
Stream *FileWriter_NewDownload(LoadContext *window, Request *request, void *context, Atom type,
                               FileWriterDoneFn callback);
// A viewer registered over DDE; none also when the viewer took the URL.
Stream *FileWriter_NewDDEViewer(LoadContext *window, Request *request, intptr_t param, Atom type);
// A viewer service that registers itself once running.
Stream *FileWriter_NewQVIViewer(LoadContext *window, Request *request, intptr_t param, Atom type);

// The "FileWriter" class operations.
int32_t FileWriter_Init(LoadContext *window, int32_t state, void **params);
void FileWriter_Free(Stream *stream);
void FileWriter_Abort(Stream *stream, int32_t code);
int32_t FileWriter_PutChar(Stream *stream, int c);
int32_t FileWriter_PutString(Stream *stream, const char *text);
int32_t FileWriter_Write(Stream *stream, const char *bytes, int32_t length);

// The file name (no directory) under which the body of the URL is saved or
// proposed, into buffer (FILEWRITER_NAME_SIZE bytes).
void FileWriter_NameForURL(char *buffer, const char *url, Atom type);

// How long the init step waits for a viewer service to answer; for tests.
// 0 or less restores the default.
void FileWriter_SetViewerWait(int32_t milliseconds);

// Pure text helpers.

// The name for a URL: the base after the last '/' up to its first '.', the
// extension after the last '.'; the URL is cut at '?' and '#', characters a
// file name cannot hold become '_', a device name gets a '_' in front, an
// empty base becomes "zel" and *counter (then raised), a missing extension
// the suffix (at most 3 characters) or "tmp". Without long names the base
// is cut to 8 characters and a longer extension dropped. The whole name
// stays within size - 1 and maxLength characters (at least 12). Gives
// buffer.
char *FileWriter_BuildName(char *buffer, size_t size, size_t maxLength, const char *url,
                           const char *suffix, int longNames, uint32_t *counter);

// A command line from a format: each of the first count "%s" is replaced by
// the next value, quoted when quote is set (unless the format quotes it
// already); nothing else of the format is interpreted. The length, or -1
// when the result does not fit size - 1 characters (the buffer is then
// empty).
int32_t FileWriter_BuildCommand(char *out, size_t size, const char *format,
                                const char *const *values, int count, int quote);

// 1 when the base name (up to its first '.', trailing blanks and dots
// ignored) is a name that Windows keeps for a device: CON, PRN, AUX, NUL,
// COM1-COM9, LPT1-LPT9, CONIN$, CONOUT$, in any case. length counts the
// characters of name to look at.
int FileWriter_IsDeviceName(const char *name, size_t length);

#endif

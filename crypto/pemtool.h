// The console side of the message tools: answers to prompts from the
// command line, answer files or the console, printed messages and error
// reports, names and certificate statuses, the choice of a full name and
// the progress dots of long operations.
#ifndef CORVEX_CRYPTO_PEMTOOL_H
#define CORVEX_CRYPTO_PEMTOOL_H

#include "crypto/algobj.h"
#include "crypto/crypterr.h"
#include "crypto/cryptobj.h"

#include <stddef.h>
#include <stdio.h>

struct CryptHost_CertDbMethods;

enum {
    PEMTOOL_FROM_NONE = 0,
    PEMTOOL_FROM_CONSOLE = 1,
    PEMTOOL_FROM_ARGUMENT = 2,
    PEMTOOL_FROM_FILE = 3,
    PEMTOOL_NAME_ANSWER = 65,
    PEMTOOL_PASSWORD_ANSWER = 80,
    PEMTOOL_LABEL_WIDTH = 16,
    PEMTOOL_PRINT_PLAIN = -1, // PemTool_Print: a plain line, console only
};

struct PemToolInput {
    int state;
    int argc;
    char **argv;
    int index;
    const char *position; // in the current argument's text
    FILE *file;
};

void PemTool_InitInput(PemToolInput *input, int argc, char **argv);
// Moves to the next source of answers.
void PemTool_NextInput(PemToolInput *input);
void PemTool_CloseInput(PemToolInput *input);
// The next answer, cut to size - 1 characters; an empty one means blank.
void PemTool_Ask(char *buffer, size_t size, const char *prompt, PemToolInput *input);
// As PemTool_Ask, with the console's echo off while the answer is typed.
void PemTool_AskSecret(char *buffer, size_t size, const char *prompt, PemToolInput *input);
void PemTool_Print(const char *text, int warning, int code, PemToolInput *input);

void PemTool_ReportError(const char *context, int kind, int code, void *arg);
void PemTool_NewSinkRecord(Crypt_ErrorSink *record);

struct PemToolProgress {
    Crypt_CancelCallback callback;
    long time;
};
int PemTool_Progress(void *record);
void PemTool_NewProgressRecord(PemToolProgress *record, long time);

const char *PemTool_StatusName(int status);
const char *PemTool_ErrorText(int code);

// *text is a new block (CryptHost_Alloc) the caller frees.
int PemTool_NameText(char **text, CryptObject *name, const Crypt_ErrorSink *sink);
void PemTool_ShowName(CryptObject *name, PemToolInput *input);
// *name is a new name object the caller destroys.
int PemTool_SelectName(const CryptHost_CertDbMethods *db, const char *prompt, int alwaysConfirm,
                       CryptObject **name, const Crypt_ErrorSink *sink, PemToolInput *input);

// Makes the user's identity the me set's first: the full name by common
// name, the private key from the store under the password. 0 at once
// when the me set already holds one.
int PemTool_Login(int verbose, CryptObject *meSet, const CryptHost_CertDbMethods *db,
                  const Crypt_ErrorSink *sink, PemToolInput *input);

// Host services of the console: echo of the console input, random seed.
void PemTool_SetEcho(int on);
int PemTool_SystemSeed(unsigned char *out, size_t length);

#endif

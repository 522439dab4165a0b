/*
 * Takes the answers to the tool's prompts from a chain of sources, and prints its messages and
 * error reports. Each question goes through Answer, which reads the source recorded in
 * PemToolInput and calls PemTool_NextInput when none is chosen. Arguments and answer files are
 * used up in command-line order, and the console, once reached, stays the source until
 * PemTool_CloseInput. PemTool_InitInput must run first, and PemTool_CloseInput last because an
 * answer file stays open between questions. Codes given to PemTool_Print reach
 * PemTool_ReportError, which is also the callback of a sink record, so both use the same wording.
 */
#include "crypto/pemtool.h"

#include "crypto/crypthost.h"

#include <string.h>

namespace {

// Copies one "~"-separated answer and moves past it; the rest of an answer
// that does not fit is skipped.
void TakeFromArgument(char *buffer, size_t size, PemToolInput *in)
{
    // The argument "read~a.p7~" gives three answers: "read", "a.p7" and a blank one, because after
    // the last "~" position points to an empty string and not to null.
    size_t n = 0;
    const char *p = in->position;
    while (*p && *p != '~') {
        if (n + 1 < size) buffer[n++] = *p;
        p++;
    }
    buffer[n] = '\0';
    if (*p == '~') {
        in->position = p + 1;
    } else {
        // Null position makes Answer drop this source, and the raised index makes
        // PemTool_NextInput look at the following argument.
        in->position = nullptr; // this argument is used up
        in->index++;
    }
}

// The answer file's next line without its line end; false at the end or
// on a read failure (then reported).
bool TakeFromFile(char *buffer, size_t size, PemToolInput *in)
{
    char line[1024];
    if (!fgets(line, sizeof line, in->file)) {
        if (!feof(in->file)) {
            // PemTool_NextInput has already stepped past the file name, hence index - 1.
            printf("ERROR: Cannot read from the following input file:\n%s\n",
                   in->argv[in->index - 1]);
            fflush(stdout);
        }
        return false;
    }
    size_t len = strlen(line);
    // Must be found out before the line end is cut off below, as it decides whether the rest of a
    // long line still waits in the file.
    bool whole = len && line[len - 1] == '\n';
    while (len && (line[len - 1] == '\n' || line[len - 1] == '\r')) line[--len] = '\0';
    // A line longer than the buffer: the rest of it is dropped.
    if (!whole) {
        int c;
        while ((c = fgetc(in->file)) != EOF && c != '\n') {
        }
    }
    // Answer has turned away size 0, so size - 1 cannot wrap round.
    size_t n = len < size - 1 ? len : size - 1;
    memcpy(buffer, line, n);
    buffer[n] = '\0';
    // The line may have been a password, so no copy is left on the stack.
    CryptHost_MemFill(line, 0, sizeof line);
    return true;
}

void ReadConsoleLine(char *buffer, size_t size)
{
    char line[1024];
    // At the end of the console input the answer becomes blank, which main takes as the wish to
    // quit.
    if (!fgets(line, sizeof line, stdin)) line[0] = '\0';
    size_t len = strlen(line);
    bool whole = len && line[len - 1] == '\n';
    while (len && (line[len - 1] == '\n' || line[len - 1] == '\r')) line[--len] = '\0';
    if (!whole && len) {
        int c;
        while ((c = getchar()) != EOF && c != '\n') {
        }
    }
    size_t n = len < size - 1 ? len : size - 1;
    memcpy(buffer, line, n);
    buffer[n] = '\0';
    CryptHost_MemFill(line, 0, sizeof line);
}

void Answer(char *buffer, size_t size, const char *prompt, PemToolInput *in, bool secret)
{
    if (size == 0) return;
    buffer[0] = '\0';
    // Goes round again only when an answer file has ended: the same question is then put to the
    // next source, so running out of lines does not count as a blank answer.
    for (;;) {
        if (in->state == PEMTOOL_FROM_NONE) PemTool_NextInput(in);
        if (in->state == PEMTOOL_FROM_ARGUMENT) {
            TakeFromArgument(buffer, size, in);
            if (!in->position) in->state = PEMTOOL_FROM_NONE;
            return;
        }
        if (in->state == PEMTOOL_FROM_FILE) {
            if (TakeFromFile(buffer, size, in)) return;
            fclose(in->file);
            in->file = nullptr;
            in->state = PEMTOOL_FROM_NONE;
            continue;
        }
        break;
    }
    printf("%s\n", prompt);
    fflush(stdout);
    if (secret) PemTool_SetEcho(0);
    ReadConsoleLine(buffer, size);
    if (secret) {
        PemTool_SetEcho(1);
        printf("\n");
        fflush(stdout);
    }
}

} // namespace

void PemTool_InitInput(PemToolInput *input, int argc, char **argv)
{
    input->state = PEMTOOL_FROM_NONE;
    input->argc = argc;
    input->argv = argv;
    input->index = 1;
    input->position = nullptr;
    input->file = nullptr;
}

void PemTool_NextInput(PemToolInput *in)
{
    while (in->index < in->argc) {
        const char *arg = in->argv[in->index];
        // Only the first two characters count, so any argument starting with "-f" or "-F"
        // announces a file name in the next one.
        if (arg[0] == '-' && (arg[1] == 'f' || arg[1] == 'F')) {
            in->index++;
            if (in->index >= in->argc) {
                printf("ERROR: Input file name not specified.\n");
                fflush(stdout);
                break;
            }
            const char *name = in->argv[in->index++];
            in->file = fopen(name, "r");
            if (!in->file) {
                printf("ERROR: Cannot open the following file for input:\n%s\n", name);
                fflush(stdout);
                // A file that does not open is passed over, and the next argument is tried.
                continue;
            }
            in->state = PEMTOOL_FROM_FILE;
            return;
        }
        in->position = arg;
        in->state = PEMTOOL_FROM_ARGUMENT;
        return;
    }
    in->state = PEMTOOL_FROM_CONSOLE;
}

void PemTool_CloseInput(PemToolInput *in)
{
    if (in->file) fclose(in->file);
    in->file = nullptr;
    in->state = PEMTOOL_FROM_NONE;
}

void PemTool_Ask(char *buffer, size_t size, const char *prompt, PemToolInput *input)
{
    Answer(buffer, size, prompt, input, false);
}

void PemTool_AskSecret(char *buffer, size_t size, const char *prompt, PemToolInput *input)
{
    Answer(buffer, size, prompt, input, true);
}

void PemTool_Print(const char *text, int warning, int code, PemToolInput *input)
{
    if (code == PEMTOOL_PRINT_PLAIN) {
        if (input && input->state == PEMTOOL_FROM_CONSOLE) printf("%s\n", text);
    } else if (code) {
        PemTool_ReportError(text, warning ? CRYPT_SINK_WARNING : CRYPT_SINK_ERROR, code, nullptr);
    } else {
        printf("%s\n", text);
    }
    fflush(stdout);
}

const char *PemTool_ErrorText(int code)
{
    if (code == CRYPT_E_INTERFACE) return "Fatal database interface error";
    return Crypt_ErrorText(code);
}

void PemTool_ReportError(const char *context, int kind, int code, void *)
{
    char other[16];
    const char *text = PemTool_ErrorText(code);
    if (!text) {
        // Only the low 16 bits are shown: -1 prints as "Code 0xffff".
        snprintf(other, sizeof other, "Code 0x%04x", (unsigned)code & 0xffff);
        text = other;
    }
    printf(kind == CRYPT_SINK_WARNING ? "WARNING: %s while %s\n" : "ERROR: %s while %s\n", text,
           context);
    fflush(stdout);
}

void PemTool_NewSinkRecord(Crypt_ErrorSink *record)
{
    record->callback = PemTool_ReportError;
    record->arg = nullptr;
}

int PemTool_Progress(void *record)
{
    PemToolProgress *p = static_cast<PemToolProgress *>(record);
    long now = CryptHost_Time(nullptr);
    // At most one dot for each new time value, however often the operation calls back.
    if (now != p->time) {
        printf(".");
        fflush(stdout);
        p->time = now;
    }
    return 0;
}

void PemTool_NewProgressRecord(PemToolProgress *record, long time)
{
    record->callback.function = PemTool_Progress;
    // The record holds its own address, so it must not be copied or go out of scope while the
    // operation runs.
    record->callback.argument = record;
    record->time = time;
}

const char *PemTool_StatusName(int status)
{
    static const char *const kNames[] = {"VALID",   "PENDING",          "EXPIRED",
                                         "CRL EXPIRED", "REVOCATION UNKNOWN", "REVOKED"};
    if (status < 1 || status > 6) return "UNRECOGNIZED TYPE";
    return kNames[status - 1];
}

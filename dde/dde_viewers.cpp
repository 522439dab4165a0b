// Programs registered as viewers of a MIME type: their registration, the
// calls that hand them documents, the liveness test and program start that
// the presentation uses, and the wait for a viewer that registers itself.
#include <stdio.h>
#include <string.h>

#include "core/mem.h"
#include "core/request.h"
#include "core/str.h"
#include "core/url.h"
#include "dde/dde.h"
#include "dde/dde_server.h"
#include "protocols/mime.h"
#include "ui/app.h"
#include "ui/master.h"
#include "ui/winrec.h"

// The type's record loses its viewer: a type the registration made goes
// from the registry.
void DDE_DropViewer(DDERegistration *registration)
{
    // The type is found through the registration's atom, so the registration must be freed last. A
    // type that was there before only loses its viewer name.
    MimeType *m = MIME_FindByAtom(registration->mimeType);
    if (m && m->hidden) MIME_Remove(m);
    else if (m) m->viewerName[0] = '\0';
    DDE_FreeRegistration(registration);
}

// The first program to register for a type keeps it: a second one is refused with no answer until
// the first has gone. Empty names and this program's own service name are refused as well.
HDDEDATA DDE_OnRegisterViewer(const char *args)
{
    const char *server = DDE_ParseArg(args, nullptr, 1);
    const char *type = server ? DDE_ParseArg(nullptr, nullptr, 1) : nullptr;
    int32_t flags = 0;
    if (!type || !DDE_ParseArg(nullptr, &flags, 0)) return nullptr;
    if (!server[0] || !type[0] || DDE_IsOwnService(server)) return nullptr;
    Atom atom = Atom_Intern(type);
    if (!atom || DDE_FindViewerRegistration(atom)) return nullptr;
    char name[DDE_NAME_SIZE];
    // Cut once, so that the registration and the type's record hold the same name.
    Str_Copy(name, server, DDE_NAME_SIZE - 1);
    DDERegistration *registration = DDE_NewRegistration(name, "", 0);
    if (!registration) return nullptr;
    MimeType *m = MIME_FindByType(type);
    if (!m) {
        m = MIME_Register(type, type, "", "", "", nullptr, "");
        if (!m) {
            DDE_FreeRegistration(registration);
            return nullptr;
        }
        // Marks the type as made for this viewer, so that DDE_DropViewer removes it together with
        // the registration.
        m->hidden = 1;
    }
    Str_Copy(m->viewerName, name, sizeof m->viewerName - 1);
    // Kept as the program gave them; nothing here acts on them.
    m->viewerFlags = flags;
    // Set before the registration is added, as lookups go by this atom.
    registration->mimeType = atom;
    DDE_AddRegistration(registration);
    return DDE_AnswerNumber(1);
}

HDDEDATA DDE_OnUnRegisterViewer(const char *args)
{
    const char *server = DDE_ParseArg(args, nullptr, 1);
    const char *type = server ? DDE_ParseArg(nullptr, nullptr, 1) : nullptr;
    if (!type) return nullptr;
    DDERegistration *registration = DDE_FindViewerRegistration(Atom_Intern(type));
    // Only the program that registered can withdraw. The comparison stops at the length to which
    // stored names are cut, so a longer name still matches its own registration.
    if (registration && Str_NCaseCmp(registration->server, server, DDE_NAME_SIZE - 1) == 0)
        DDE_DropViewer(registration);
    return nullptr;
}

int DDE_IsServerAlive(const char *service)
{
    if (!service || !service[0] || !g_DDE.ready) return 0;
    // The known-server table alone is not enough: a program that was killed
    // never unregistered its name.
    if (DDE_CanConnect(service, "1")) return 1;
    // The name is struck out once a connection fails, so the table does not go on listing a
    // program that has ended.
    DDE_ForgetServer(service);
    return 0;
}

// Has a side effect: a viewer that no longer responds loses its registration, so the type is
// without a viewer afterwards.
int DDE_CheckViewer(Atom type)
{
    DDERegistration *registration = DDE_FindViewerRegistration(type);
    if (!registration) return 0;
    if (DDE_IsServerAlive(registration->server)) return 1;
    DDE_DropViewer(registration);
    return 0;
}

int DDE_LaunchApplication(const char *command)
{
    // App_LaunchProgram gives 0 for success, which is turned into 1 here.
    return command && command[0] && App_LaunchProgram(command) == 0;
}

// The URL of the window's document load as asked, with its anchor (heap),
// or none.
static char *DDE_WindowURL(const WindowRecord *window)
{
    if (!window) return nullptr;
    // A post request that has a URL goes before the document request.
    const Request *request = window->postRequest && window->postRequest->url
                                 ? window->postRequest
                                 : window->docRequest;
    const UrlRecord *url = request ? request->url : nullptr;
    if (!url || !url->askedURL) return nullptr;
    const char *anchor = url->askedAnchor;
    size_t size = strlen(url->askedURL) + (anchor ? strlen(anchor) + 1 : 0) + 1;
    char *text = (char *)Mem_Alloc(size);
    if (text) snprintf(text, size, anchor ? "%s#%s" : "%s", url->askedURL, anchor);
    return text;
}

// Gives 1 when the type has no registered viewer, 0 when the viewer could not be asked or
// declined, and otherwise 1 for its acceptance.
int DDE_ViewDocCache(WindowRecord *window, uint32_t type)
{
    DDERegistration *registration = DDE_FindViewerRegistration(type);
    if (!registration) return 1;
    char server[DDE_NAME_SIZE];
    // The name is copied because the registration may go while the viewer is being asked.
    Str_Copy(server, registration->server, DDE_NAME_SIZE - 1);
    char *url = DDE_WindowURL(window);
    char *quoted = url ? DDE_QuoteString(url) : nullptr;
    Mem_Free(url);
    // A null window ends here too, since it has no URL; below this line the window can be used.
    if (!quoted) return 0;
    window->openedBy = 1;
    // Room for the comma, a number of up to 11 characters and the terminator, 13 in all.
    size_t size = strlen(quoted) + 16;
    char *item = (char *)Mem_Alloc(size);
    int32_t answer = 0;
    if (item) {
        snprintf(item, size, "%s,%ld", quoted, (long)window->serial);
        // A failed request counts as a refusal, whatever was left in answer.
        if (!DDE_ClientRequestNumber(server, "WWW_ViewDocCache", item, &answer)) answer = 0;
    }
    Mem_Free(item);
    Mem_Free(quoted);
    return answer != 0;
}

// The file name a viewer answered: one quoted string loses its quotes.
static int DDE_AnswerFileName(const char *answer, char *buffer, int size)
{
    if (!answer[0]) return 0;
    size_t length = strlen(answer);
    // At least two characters, so that a lone quote is not taken for both the opening and the
    // closing one.
    if (length >= 2 && answer[0] == '"' && answer[length - 1] == '"') {
        // The parser's position is shared, and a handler further up may be in the middle of its
        // arguments; it is put back below.
        DDEArgParser *saved = DDE_ParserSave();
        const char *inner = DDE_ParseArg(answer, nullptr, 1);
        // Exactly one string may be inside: an answer such as "a","b" also begins and ends with
        // quotes, and is copied as it stands.
        int single = inner && !DDE_ParseArg(nullptr, nullptr, 1);
        if (single) {
            Str_Copy(buffer, inner, (size_t)size - 1);
        }
        DDE_ParserRestore(saved);
        // A quoted empty string names no file and counts as failure.
        if (single) return buffer[0] != '\0';
    }
    Str_Copy(buffer, answer, (size_t)size - 1);
    return 1;
}

int DDE_QueryViewer(WindowRecord *window, uint32_t type, char *buffer, int size)
{
    if (!buffer || size <= 0) return 0;
    // Emptied first, so the early exits leave an empty name and not old contents.
    buffer[0] = '\0';
    DDERegistration *registration = DDE_FindViewerRegistration(type);
    if (!registration) return 0;
    char server[DDE_NAME_SIZE];
    Str_Copy(server, registration->server, DDE_NAME_SIZE - 1);
    char *url = DDE_WindowURL(window);
    char *quotedURL = url ? DDE_QuoteString(url) : nullptr;
    char *quotedType = DDE_QuoteString(Atom_Name(type));
    Mem_Free(url);
    char *item = nullptr;
    if (quotedURL && quotedType) {
        size_t length = strlen(quotedURL) + strlen(quotedType) + 2;
        item = (char *)Mem_Alloc(length);
        if (item) snprintf(item, length, "%s,%s", quotedURL, quotedType);
    }
    Mem_Free(quotedURL);
    Mem_Free(quotedType);
    if (!item) return 0;
    char *answer = (char *)Mem_Alloc((size_t)size);
    int ok = answer && DDE_ClientRequestText(server, "WWW_QueryViewer", item, answer, size) &&
             DDE_AnswerFileName(answer, buffer, size);
    Mem_Free(answer);
    Mem_Free(item);
    // The name may have been partly filled in by then; callers see either a whole name or an empty
    // one.
    if (!ok) buffer[0] = '\0';
    return ok;
}

void DDE_ViewDocFile(const char *path, const char *url, const char *type, int32_t serial)
{
    // Only the type's own viewer is told; without one nobody asked for it.
    DDERegistration *registration = type ? DDE_FindViewerRegistration(Atom_Intern(type)) : nullptr;
    if (!registration) return;
    char server[DDE_NAME_SIZE];
    Str_Copy(server, registration->server, DDE_NAME_SIZE - 1);
    char *quoted[3] = {DDE_QuoteString(path), DDE_QuoteString(url), DDE_QuoteString(type)};
    if (quoted[0] && quoted[1] && quoted[2]) {
        // Three commas, a number of up to 11 characters and the terminator make 15, within the 16
        // allowed.
        size_t size = strlen(quoted[0]) + strlen(quoted[1]) + strlen(quoted[2]) + 16;
        char *item = (char *)Mem_Alloc(size);
        if (item) {
            snprintf(item, size, "%s,%s,%s,%ld", quoted[0], quoted[1], quoted[2], (long)serial);
            DDE_ClientPoke(server, "WWW_ViewDocFile", item, nullptr, 0);
        }
        Mem_Free(item);
    }
    for (char *q : quoted) Mem_Free(q);
}

// Asks the program to register itself and starts a timer for as many seconds as it answers. On 1
// the window carries the transaction, and DDE_OnRegisterDone with that number stops the timer and
// lets its tasks go on. On 0 no wait was begun.
int DDE_RegisterNow(WindowRecord *window, const char *server)
{
    if (!window || !server || !server[0] || !Master_Window()) return 0;
    uint32_t transaction = g_DDE.nextTransaction;
    char item[64];
    snprintf(item, sizeof item, "\"%s\",%ld", DDE_SERVICE_NAME, (long)transaction);
    int32_t seconds = 0;
    if (!DDE_ClientRequestNumber(server, "WWW_RegisterNow", item, &seconds)) return 0;
    // A wait of no time, or of a time no timer holds, is kept in bounds.
    if (seconds < 1) seconds = 1;
    if (seconds > DDE_REGISTER_WAIT_MAX_S) seconds = DDE_REGISTER_WAIT_MAX_S;
    // The timer's id comes from the transaction, so that DDE_OnRegisterDone can work it out again
    // from the number it is given.
    if (!SetTimer(Master_Window(), Master_DdeTimerId(transaction), (UINT)seconds * 1000, nullptr))
        return 0;
    window->ddePendingTransaction = transaction;
    // The number is used up only now that the timer runs; the failures above leave it for the next
    // request.
    g_DDE.nextTransaction++;
    return 1;
}

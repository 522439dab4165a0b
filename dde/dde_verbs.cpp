// The verbs with which other programs open documents, ask for HEAD
// information, show files and drive browser windows.
#include <stdio.h>
#include <string.h>

#include "core/mem.h"
#include "core/proto.h"
#include "core/str.h"
#include "core/task.h"
#include "core/url.h"
#include "dde/dde.h"
#include "dde/dde_server.h"
#include "document/doc.h"
#include "protocols/http.h"
#include "ui/bhbar.h"
#include "ui/frame.h"
#include "ui/master.h"
#include "ui/nav.h"
#include "ui/print.h"
#include "ui/view.h"
#include "ui/winlist.h"
#include "ui/winrec.h"

// Answers of the load verbs.
enum {
    // Answered by DDE_OnShowFile when the request names a type that is not registered; an empty
    // type is let through.
    DDE_ANSWER_UNKNOWN_TYPE = -1,
    // The request went ahead, but it named no server to take the result, so no transaction number
    // is handed out for it.
    DDE_ANSWER_NO_RESULT_SERVER = -2,
    // DDE_OnOpenURL answers this when no protocol record matches the scheme, DDE_OnGetHead for
    // anything not starting with exactly "http:".
    DDE_ANSWER_UNKNOWN_SCHEME = -5
};

// Bits of "WWW_OpenURL"'s flags.
enum {
    // The two reload bits go on to the load. The activate bit matters only for a window that
    // already exists, and the bar bits from 8 upward only for a new one. Flags of 40 (8 + 32), for
    // example, open a window without title bar and tool bar.
    DDE_OPEN_RELOAD = 1,
    DDE_OPEN_RELOAD_IMAGES = 2,
    DDE_OPEN_NO_ACTIVATE = 4,
    DDE_OPEN_NO_TITLE_BAR = 8,
    DDE_OPEN_NO_MENU_BAR = 16,
    DDE_OPEN_NO_TOOL_BAR = 32,
    DDE_OPEN_NO_URL_BAR = 64,
    DDE_OPEN_NO_STATUS_BAR = 128
};

// Arguments are read strictly in sequence: a non-null text starts a new parse and null goes on
// behind the last argument read. The order of the calls in a handler is therefore the order of the
// arguments in the request.
static const char *DDE_String(const char *first)
{
    return DDE_ParseArg(first, nullptr, 1);
}

// Tells whether a number was there, and leaves the number itself in value. Handlers chain these
// calls with ||, so reading stops at the first missing argument.
static int DDE_Number(const char *first, int32_t *value)
{
    return DDE_ParseArg(first, value, 0) != nullptr;
}

// An optional last string: missing counts as empty.
static const char *DDE_OptionalString(void)
{
    const char *text = DDE_String(nullptr);
    return text ? text : "";
}

// Handlers first only look at nextTransaction to build their records, and call this once the
// request is sure to go ahead. A refused request so uses up no number, and the next one gets it.
static uint32_t DDE_TakeTransaction(void)
{
    return g_DDE.nextTransaction++;
}

// With a result server the requester gets the number under which the result will come; with an
// empty name it gets -2, since nothing will be reported back.
static HDDEDATA DDE_AnswerTransaction(uint32_t transaction, const char *resultServer)
{
    return DDE_AnswerNumber(resultServer[0] ? (int32_t)transaction
                                            : DDE_ANSWER_NO_RESULT_SERVER);
}

// Empty or absent form data gives null and length 0, and callers take a non-null copy as the sign
// that there is data to post. The copy is handed on to the load and not freed by the callers here.
static char *DDE_CopyPost(const char *data, int32_t *length)
{
    *length = 0;
    if (!data || !data[0]) return nullptr;
    *length = (int32_t)strlen(data);
    return Str_Dup(data);
}

// Undoes the records of a request that will not be followed up. Pending is null when the requester
// named no result server.
static void DDE_DropRequest(DDERegistration *registration, DDEPending *pending)
{
    DDE_FreeRegistration(registration);
    DDE_FreePending(pending);
}

// A new load in the window for the request; its earlier load is ended
// first, so that its own result goes out under its own transaction.
static void DDE_LoadInWindow(WindowRecord *window, uint32_t transaction, const char *url,
                             int32_t flags, const char *formData, const char *progress)
{
    if (Task_WindowHasTasks(window)) Task_KillWindowTasks(window);
    window->ddePendingTransaction = transaction;
    window->ddeLoadResult = -1;
    window->openedBy = 1;
    // The last argument of Str_Copy counts characters without the terminator, hence the size less
    // one.
    Str_Copy(window->ddeProgressClient, progress, WIN_DDE_CLIENT_NAME_SIZE - 1);
    int32_t length = 0;
    char *post = DDE_CopyPost(formData, &length);
    Nav_LoadURL(window, url, 1, post != nullptr, flags & DDE_OPEN_RELOAD,
                (flags & DDE_OPEN_RELOAD_IMAGES) != 0, post, length, nullptr);
}

// A request going on to the program that registered its scheme; one heap
// block with its texts behind it.
struct DDEForward {
    // This program's own number, by which DDE_RunForward finds the pending record again.
    uint32_t transaction;
    int32_t windowId;
    int32_t flags;
    int32_t withResult;
    // All four point into the same block, so freeing the structure frees them too and none may be
    // freed alone.
    const char *url, *file, *formData, *formType;
};

// The texts are copied because the block is used only after the callback that parsed them has
// returned. Null texts are not allowed: each is measured and copied, and an absent one must be
// given as "".
static DDEForward *DDE_NewForward(uint32_t transaction, const char *url, const char *file,
                                  int32_t windowId, int32_t flags, const char *formData,
                                  const char *formType, int withResult)
{
    const char *texts[4] = {url, file, formData, formType};
    size_t size = sizeof(DDEForward);
    // Each text takes its length plus a terminator: "x:y" and three empty texts add 4 + 1 + 1 + 1
    // = 7 bytes behind the structure.
    for (const char *t : texts) size += strlen(t) + 1;
    DDEForward *f = (DDEForward *)Mem_Alloc(size);
    if (!f) return nullptr;
    f->transaction = transaction;
    f->windowId = windowId;
    f->flags = flags;
    f->withResult = withResult;
    // The first byte behind the structure; characters need no alignment, so the texts follow
    // without gaps.
    char *at = (char *)(f + 1);
    const char **fields[4] = {&f->url, &f->file, &f->formData, &f->formType};
    for (int i = 0; i < 4; i++) {
        strcpy(at, texts[i]);
        *fields[i] = at;
        // Steps over the terminator as well, in line with the sizes summed above.
        at += strlen(at) + 1;
    }
    return f;
}

// Runs deferred and owns its context, which it frees at the end. If the requester wanted a result,
// this program names itself as the partner's result server, so that the result arrives at
// DDE_OnOpenURLResult and is translated there.
static void DDE_RunForward(void *context)
{
    DDEForward *f = (DDEForward *)context;
    // Goes in as the window id and is overwritten with the partner's answer, so a copy is used.
    int32_t partnerId = f->windowId;
    DDE_SendOpenURL(f->url, f->file, &partnerId, f->flags, f->formData, f->formType,
                    DDE_SERVICE_NAME, f->withResult ? DDE_SERVICE_NAME : "");
    // Kept whether or not the partner took it, so a cancel can reach it.
    DDEPending *pending = DDE_FindPendingOwn(f->transaction);
    // There is no record when the requester wanted no result; the partner's number is then of no
    // use.
    if (pending) pending->partnerTransaction = (uint32_t)partnerId;
    Mem_Free(f);
}

// Parses the request, makes its records, then takes one of five ways: forward to another program,
// download to a file, load in window -1, open a new window for id 0, or load in the window with
// the given id. Null means that the request was malformed or could not be carried out. Each exit
// that gives up after the records exist must drop them first.
static HDDEDATA DDE_OnOpenURL(const char *args)
{
    const char *url = DDE_String(args);
    const char *file = url ? DDE_String(nullptr) : nullptr;
    int32_t id = 0, flags = 0;
    // The || chain also fixes the reading order: window id first, flags second.
    if (!file || !DDE_Number(nullptr, &id) || !DDE_Number(nullptr, &flags)) return nullptr;
    const char *formData = DDE_String(nullptr);
    const char *formType = formData ? DDE_String(nullptr) : nullptr;
    const char *progress = formType ? DDE_String(nullptr) : nullptr;
    if (!progress) return nullptr;
    const char *result = DDE_OptionalString();
    // Without a result server there is no pending record either, so progress reports are switched
    // off too.
    if (!result[0]) progress = "";

    // Only looked at here; each way that goes ahead takes the number itself, before it starts the
    // load.
    uint32_t transaction = g_DDE.nextTransaction;
    // Made even when no result server is named: the new-window way below still needs it for
    // closeOnFailure.
    DDERegistration *registration = DDE_NewRegistration(result, "WWW_OpenURLResult", transaction);
    if (!registration) return nullptr;
    DDE_AddRegistration(registration);
    DDEPending *pending = nullptr;
    if (result[0]) {
        // Its partner name stays empty unless the request is forwarded, which is how
        // DDE_OnCancelTransaction tells the two kinds apart.
        pending = DDE_NewPending(transaction, progress);
        if (!pending) {
            DDE_FreeRegistration(registration);
            return nullptr;
        }
    }

    // The scheme must have a record of exactly its name.
    const char *colon = strchr(url, ':');
    size_t schemeLength = colon ? (size_t)(colon - url) : strlen(url);
    char scheme[DDE_SCHEME_MAX + 1];
    // The length is tested before the copy, as the buffer holds at most DDE_SCHEME_MAX characters.
    // A longer name counts as unknown.
    const ProtocolRecord *record =
        schemeLength < sizeof scheme ? Proto_FindScheme(Str_Copy(scheme, url, schemeLength))
                                     : nullptr;
    if (!record) {
        DDE_DropRequest(registration, pending);
        return DDE_AnswerNumber(DDE_ANSWER_UNKNOWN_SCHEME);
    }

    // A scheme another program registered: the request goes on to it, and
    // its progress and result come back through this program.
    if (record->handler == DDE_ProtocolHandler) {
        DDERegistration *holder = DDE_FindProtocolRegistration(scheme);
        // The partner's name is noted now, so that a cancel arriving before the deferred call
        // already knows where to go.
        if (pending && holder) Str_Copy(pending->partner, holder->server, DDE_NAME_SIZE - 1);
        // Sent once this callback has returned: DDE allows no synchronous
        // call from inside one.
        DDEForward *forward =
            DDE_NewForward(transaction, url, file, id, flags, formData, formType, result[0] != 0);
        if (!forward) {
            DDE_DropRequest(registration, pending);
            return nullptr;
        }
        DDE_TakeTransaction();
        // Nobody waits for a result, so nothing has to be kept for relaying.
        if (!result[0]) DDE_DropRequest(registration, pending);
        // From here on the block belongs to DDE_RunForward.
        DDE_Defer(DDE_RunForward, forward);
        return DDE_AnswerTransaction(transaction, result);
    }

    // The program's own loads keep a URL in a buffer of NAV_URL_MAX
    // characters: a longer one would go out cut, so it is refused.
    if (strlen(url) > NAV_URL_MAX) {
        DDE_DropRequest(registration, pending);
        return nullptr;
    }

    // A file name takes precedence over the window id: the download runs in a context record of
    // its own, which carries the transaction as a window would.
    if (file[0]) {
        WindowRecord *context = Win_New(WIN_KIND_DDE_CONTEXT);
        if (!context) {
            DDE_DropRequest(registration, pending);
            return nullptr;
        }
        DDE_TakeTransaction();
        context->ddePendingTransaction = transaction;
        Str_Copy(context->ddeProgressClient, progress, WIN_DDE_CLIENT_NAME_SIZE - 1);
        // The transaction and the progress client must be in the record before the download
        // begins, as it may report under them.
        Nav_DownloadToFile(context, url, nullptr, file, 1);
        return DDE_AnswerTransaction(transaction, result);
    }

    // If no window can be found for -1 the request fails without an answer, whereas an unknown
    // positive id further down is answered with 0.
    if (id == -1) {
        WindowRecord *window = DDE_WindowById(-1);
        if (!window) {
            DDE_DropRequest(registration, pending);
            return nullptr;
        }
        if (!(flags & DDE_OPEN_NO_ACTIVATE) && window->frame) SetForegroundWindow(window->frame);
        DDE_TakeTransaction();
        DDE_LoadInWindow(window, transaction, url, flags, formData, progress);
        return DDE_AnswerTransaction(transaction, result);
    }

    if (id == 0) {
        // The window exists only for this request, so it is marked to go again should the load
        // fail.
        registration->closeOnFailure = 1;
        DDE_TakeTransaction();
        int32_t length = 0;
        char *post = DDE_CopyPost(formData, &length);
        Win_NewWindow(url, nullptr, transaction, flags & DDE_OPEN_RELOAD,
                      (flags & DDE_OPEN_RELOAD_IMAGES) != 0, post, length, progress);
        // Win_NewWindow hands back no record here; the new window is recognised by the transaction
        // given to it.
        WindowRecord *window = DDE_WindowByTransaction(transaction);
        if (window) {
            // The bits say what to leave out, so each is negated: flags of 0 show every bar.
            BHBar_Show(window, !(flags & DDE_OPEN_NO_STATUS_BAR));
            Frame_ShowTitleBar(window, !(flags & DDE_OPEN_NO_TITLE_BAR));
            Frame_ShowMenu(window, !(flags & DDE_OPEN_NO_MENU_BAR));
            Frame_ShowURLBar(window, !(flags & DDE_OPEN_NO_URL_BAR));
            Frame_ShowButtonBar(window, !(flags & DDE_OPEN_NO_TOOL_BAR));
        }
        return DDE_AnswerTransaction(transaction, result);
    }

    WindowRecord *window = DDE_WindowById(id);
    if (!window) {
        DDE_DropRequest(registration, pending);
        return DDE_AnswerNumber(0);
    }
    if (!(flags & DDE_OPEN_NO_ACTIVATE) && window->docWindow)
        SetForegroundWindow(window->docWindow);
    DDE_TakeTransaction();
    DDE_LoadInWindow(window, transaction, url, flags, formData, progress);
    // Answers the number itself, without regard to whether a result server was named.
    return DDE_AnswerNumber((int32_t)transaction);
}

// Takes a URL and the result server, which must be present as an argument but may be empty. The
// request runs in a context record, not in a browser window.
static HDDEDATA DDE_OnGetHead(const char *args)
{
    const char *url = DDE_String(args);
    const char *result = url ? DDE_String(nullptr) : nullptr;
    if (!result) return nullptr;
    const char *colon = strchr(url, ':');
    // The colon must be the fifth character and the four before it exactly "http" in small
    // letters: "https:" fails on the position, "HTTP:" on the comparison.
    if (!colon || colon - url != 4 || strncmp(url, "http", 4) != 0)
        return DDE_AnswerNumber(DDE_ANSWER_UNKNOWN_SCHEME);
    if (strlen(url) > NAV_URL_MAX) return nullptr; // it would be asked for cut
    uint32_t transaction = g_DDE.nextTransaction;
    DDERegistration *registration =
        DDE_NewRegistration(result, "WWW_GetHTTPHeadResult", transaction);
    // Both failures share one exit: if the registration could not be made no context is tried, and
    // the registration freed below is then null.
    WindowRecord *context = registration ? Win_New(WIN_KIND_DDE_CONTEXT) : nullptr;
    if (!context) {
        DDE_FreeRegistration(registration);
        return nullptr;
    }
    DDE_AddRegistration(registration);
    DDE_TakeTransaction();
    // Set before the request starts, so that its result can be matched to the registration.
    context->ddePendingTransaction = transaction;
    Nav_HeadInfo(context, url);
    return DDE_AnswerTransaction(transaction, result);
}

// The partner reports under its own number, which the requester never saw; the pending record maps
// it back. If the partner reports "7,0" for a request known here as 12, the requester is sent
// "12,0". The mapping and the registration are used up by this, so a second report for the same
// number finds nothing.
static HDDEDATA DDE_OnOpenURLResult(const char *args)
{
    int32_t partner = 0, outcome = 0;
    if (!DDE_Number(args, &partner) || !DDE_Number(nullptr, &outcome)) return nullptr;
    DDEPending *pending = DDE_FindPending((uint32_t)partner);
    // Zero is refused even if a record should match it, as it identifies no request of the
    // partner.
    if (!pending || !partner) return nullptr;
    uint32_t own = pending->ownTransaction;
    DDERegistration *registration = DDE_FindResultRegistration(own);
    if (!registration) return nullptr;
    char server[DDE_NAME_SIZE], verb[DDE_VERB_SIZE], item[32];
    // Copied out because the registration is freed before the notice is queued.
    Str_Copy(server, registration->server, sizeof server - 1);
    Str_Copy(verb, registration->verb, sizeof verb - 1);
    // Two 32-bit numbers take at most 11 characters each, so with comma and terminator 24 of the
    // 32 bytes are used.
    snprintf(item, sizeof item, "%ld,%ld", (long)own, (long)outcome);
    DDE_FreePending(pending);
    DDE_FreeRegistration(registration);
    DDE_QueueNotice(server, verb, item);
    return nullptr;
}

// Shows a local file as though it had been loaded from the given URL. The arguments are file,
// type, window id, URL and an optional result server; id 0 opens a new window, which is closed
// again on failure.
static HDDEDATA DDE_OnShowFile(const char *args)
{
    const char *file = DDE_String(args);
    const char *type = file ? DDE_String(nullptr) : nullptr;
    int32_t id = 0;
    if (!type || !DDE_Number(nullptr, &id)) return nullptr;
    const char *url = DDE_String(nullptr);
    if (!url) return nullptr;
    const char *result = DDE_OptionalString();
    // Tested before any record is made, so this exit has nothing to undo.
    if (type[0] && !DDE_IsRegisteredType(type)) return DDE_AnswerNumber(DDE_ANSWER_UNKNOWN_TYPE);

    uint32_t transaction = g_DDE.nextTransaction;
    DDERegistration *registration = DDE_NewRegistration(result, "WWW_ShowFileResult", transaction);
    if (!registration) return nullptr;
    registration->url = Str_Dup(url);
    if (!registration->url) {
        DDE_FreeRegistration(registration);
        return nullptr;
    }
    DDE_AddRegistration(registration);
    WindowRecord *window = nullptr;
    if (id == 0) {
        registration->closeOnFailure = 1;
        window = Win_New(WIN_KIND_BROWSER);
        if (window && !Win_CreateFrameAndDoc(window)) {
            // A record without its frame is of no use; closing it here lets the failure join the
            // exit for a missing window.
            Win_Close(window);
            window = nullptr;
        }
    } else {
        window = DDE_WindowById(id);
    }
    if (!window) {
        DDE_FreeRegistration(registration);
        return nullptr;
    }
    // The order is that of DDE_LoadInWindow: the old tasks end while the window still bears their
    // transaction, and only then is the new one set.
    if (Task_WindowHasTasks(window)) Task_KillWindowTasks(window);
    DDE_TakeTransaction();
    window->ddePendingTransaction = transaction;
    window->ddeLoadResult = -1;
    window->openedBy = 1;
    // Zero means that no type was named by the requester.
    window->loadType = type[0] ? Atom_Intern(type) : 0;
    // The window owns this text, so the previous one is freed before it is replaced.
    Mem_Free(window->loadingURL);
    window->loadingURL = Str_Dup(url);
    // Comes last, so that the transaction, type and URL are already in place when the file is
    // opened.
    Win_OpenLocalFile(window->frame, file);
    return DDE_AnswerTransaction(transaction, result);
}

// The window verbs answer the window's id as it was before they acted.
static HDDEDATA DDE_OnActivate(const char *args)
{
    int32_t id = 0, flags = 0;
    // Malformed arguments get no answer at all, while a well-formed request for an unknown window
    // gets 0. The other window verbs that answer an id do the same.
    if (!DDE_Number(args, &id) || !DDE_Number(nullptr, &flags)) return nullptr;
    WindowRecord *window = DDE_WindowById(id);
    if (!window || !window->frame) return DDE_AnswerNumber(0);
    int32_t serial = window->serial;
    Win_Activate(window->frame);
    return DDE_AnswerNumber(serial);
}

// The item is id, x, y, width, height: "3,0,0,640,480" puts the frame of window 3 at the top left,
// 640 by 480 in size.
static HDDEDATA DDE_OnSetWindowPosition(const char *args)
{
    int32_t id = 0, x = 0, y = 0, width = 0, height = 0;
    if (!DDE_Number(args, &id) || !DDE_Number(nullptr, &x) || !DDE_Number(nullptr, &y) ||
        !DDE_Number(nullptr, &width) || !DDE_Number(nullptr, &height))
        return nullptr;
    WindowRecord *window = DDE_WindowById(id);
    if (!window || !window->frame) return DDE_AnswerNumber(0);
    int32_t serial = window->serial;
    MoveWindow(window->frame, x, y, width, height, TRUE);
    return DDE_AnswerNumber(serial);
}

// Closing may ask the user and tells other partners: it runs after the
// requester has its answer.
static HDDEDATA DDE_OnCloseWindow(const char *args)
{
    int32_t id = 0;
    if (!DDE_Number(args, &id)) return nullptr;
    WindowRecord *window = DDE_WindowById(id);
    if (!window || !window->frame) return DDE_AnswerNumber(0);
    int32_t serial = window->serial;
    PostMessageA(window->frame, WM_CLOSE, 0, 0);
    return DDE_AnswerNumber(serial);
}

// Printing opens the print dialog: posted, so the requester is not held.
// Without a printer it fails at once: no box then waits for a user.
static HDDEDATA DDE_OnPrint(const char *args)
{
    int32_t id = 0;
    if (!DDE_Number(args, &id)) return nullptr;
    WindowRecord *window = DDE_WindowById(id);
    // The printer is asked for last, only once there is a window to print from.
    if (!window || !window->docWindow || !Print_CheckPrinter(window)) return DDE_AnswerNumber(0);
    int32_t serial = window->serial;
    PostMessageA(window->docWindow, WM_COMMAND, CMD_PRINT, 0);
    return DDE_AnswerNumber(serial);
}

// Answers a binary block and not a text: the count, then that many ids. Browser windows 3 and 5
// give 2, 3, 5, which is 12 bytes. Context records made for downloads and HEAD requests are left
// out.
static HDDEDATA DDE_OnListWindows(const char *)
{
    int32_t count = 0;
    for (WindowRecord *w = g_WindowList; w; w = w->next)
        if (w->kind == WIN_KIND_BROWSER) count++;
    int32_t *block = (int32_t *)Mem_Alloc(sizeof(int32_t) * (size_t)(count + 1));
    if (!block) return nullptr;
    block[0] = count;
    int32_t i = 1;
    // The test must be the same as in the counting loop, or count and ids disagree; the bound on i
    // keeps the writes inside the block.
    for (WindowRecord *w = g_WindowList; w && i <= count; w = w->next)
        if (w->kind == WIN_KIND_BROWSER) block[i++] = w->serial;
    HDDEDATA answer = DDE_AnswerBytes(block, (DWORD)(sizeof(int32_t) * (size_t)(count + 1)));
    Mem_Free(block);
    return answer;
}

// Answers the URL and title of the current document as two quoted strings with a comma between. A
// window without a document hands null to the quoting for both.
static HDDEDATA DDE_OnGetWindowInfo(const char *args)
{
    int32_t id = 0;
    if (!DDE_Number(args, &id)) return nullptr;
    WindowRecord *window = DDE_WindowById(id);
    if (!window) return nullptr;
    FormattedDoc *doc = window->currentDoc;
    char *url = DDE_QuoteString(doc ? doc->url : nullptr);
    char *title = DDE_QuoteString(doc ? doc->title : nullptr);
    HDDEDATA answer = nullptr;
    if (url && title) {
        // Two more than the texts, for the comma and the terminator.
        size_t size = strlen(url) + strlen(title) + 2;
        char *text = (char *)Mem_Alloc(size);
        if (text) {
            snprintf(text, size, "%s,%s", url, title);
            answer = DDE_AnswerText(text);
            Mem_Free(text);
        }
    }
    Mem_Free(url);
    Mem_Free(title);
    return answer;
}

static HDDEDATA DDE_OnParseAnchor(const char *args)
{
    // The request gives the base first and the relative URL second; Url_ParseWhole wants them the
    // other way round.
    const char *base = DDE_String(args);
    const char *relative = base ? DDE_String(nullptr) : nullptr;
    if (!relative) return nullptr;
    // The answer is a text of any length: a long URL goes back whole.
    char *absolute = Url_ParseWhole(relative, base, URL_PART_ALL);
    if (!absolute) return nullptr;
    char *quoted = DDE_QuoteString(absolute);
    Mem_Free(absolute);
    HDDEDATA answer = DDE_AnswerText(quoted);
    Mem_Free(quoted);
    return answer;
}

static HDDEDATA DDE_OnExit(const char *)
{
    // Posted, so the callback returns before the closing starts.
    if (Master_Window()) PostMessageA(Master_Window(), WM_CLOSE, 0, 0);
    return nullptr;
}

// Settles on a version: a client asking for major 1 or higher gets 1,0, one asking for less gets
// its own major back with minor 9. So 2,3 is answered 1,0 and 0,5 is answered 0,9. The client's
// minor must be present but does not alter the answer.
static HDDEDATA DDE_OnQueryVersion(const char *args)
{
    int32_t major = 0, minor = 0;
    if (!DDE_Number(args, &major) || !DDE_Number(nullptr, &minor)) return nullptr;
    const char *client = DDE_String(nullptr);
    int32_t answerMajor = major < 1 ? major : 1;
    int32_t answerMinor = major < 1 ? 9 : 0;
    char *agent = DDE_QuoteString(HTTP_USER_AGENT);
    if (!agent) return nullptr;
    char text[128];
    snprintf(text, sizeof text, "%ld,%ld,%s", (long)answerMajor, (long)answerMinor, agent);
    Mem_Free(agent);
    // Remembers what was agreed with a client that gave its name. Failing to allocate the record
    // does not spoil the answer.
    if (client && client[0]) {
        DDEClientVersion *version = DDE_FindClientVersion(client, 1);
        if (!version) {
            version = (DDEClientVersion *)Mem_Calloc(1, sizeof *version);
            if (version) {
                version->next = g_DDE.versions;
                g_DDE.versions = version;
            }
        }
        if (version) {
            // Runs for a known client too, so asking again replaces the version recorded earlier.
            Str_Copy(version->name, client, DDE_NAME_SIZE - 1);
            version->major = answerMajor;
            version->minor = answerMinor;
        }
    }
    return DDE_AnswerText(text);
}

// A cancel going on to the program that took a forwarded request, by the
// requester's transaction: the partner's own id is looked up when it is
// sent, after the forwarding that learns it.
static void DDE_RunCancel(void *context)
{
    uint32_t own = *(uint32_t *)context;
    // The context holds nothing but the number, so it can go at once, before the early exits.
    Mem_Free(context);
    DDEPending *pending = DDE_FindPendingOwn(own);
    if (!pending || !pending->partner[0]) return; // its result came meanwhile
    // Copied because the pending record may be freed while the partner is being asked.
    char partner[DDE_NAME_SIZE], item[16];
    Str_Copy(partner, pending->partner, sizeof partner - 1);
    snprintf(item, sizeof item, "%ld", (long)pending->partnerTransaction);
    // If the call fails or the partner answers 0, the records stay, and a result that still comes
    // is relayed as usual.
    int32_t answer = 0;
    if (!DDE_ClientRequestNumber(partner, "WWW_CancelTransaction", item, &answer) || !answer)
        return;
    // Nothing will be relayed for it any more. The records may have gone
    // while the partner was asked.
    DDE_FreePending(DDE_FindPendingOwn(own));
    DDERegistration *registration = DDE_FindResultRegistration(own);
    // A window still carrying the transaction has yet to report through this registration, so it
    // is kept then.
    if (registration && !DDE_WindowByTransaction(own)) DDE_FreeRegistration(registration);
}

// A forwarded request is cancelled at its partner, a load of this program by ending the window's
// tasks. The answer is 1 when a cancel was started and 0 when nothing matches the number.
static HDDEDATA DDE_OnCancelTransaction(const char *args)
{
    int32_t id = 0;
    if (!DDE_Number(args, &id)) return nullptr;
    DDEPending *pending = id ? DDE_FindPendingOwn((uint32_t)id) : nullptr;
    if (pending && pending->partner[0]) {
        // Asked once this callback has returned, as the forwarding was:
        // the requester is told that the cancel went on.
        uint32_t *own = (uint32_t *)Mem_Alloc(sizeof *own);
        if (!own) return nullptr;
        *own = (uint32_t)id;
        DDE_Defer(DDE_RunCancel, own);
        return DDE_AnswerNumber(1);
    }
    WindowRecord *window = DDE_WindowByTransaction((uint32_t)id);
    // Both are required: a window to stop, and a registration showing that a result was asked for.
    // A number of 0 is never a request.
    if (id && DDE_FindResultRegistration((uint32_t)id) && window) {
        Task_KillWindowTasks(window);
        return DDE_AnswerNumber(1);
    }
    return DDE_AnswerNumber(0);
}

// Ends the wait that DDE_RegisterNow began: the transaction number given there leads back to both
// the timer and the waiting window.
static HDDEDATA DDE_OnRegisterDone(const char *args)
{
    int32_t id = 0;
    if (!DDE_Number(args, &id) || id <= 0 || !Master_Window()) return nullptr;
    // Only the wait timers: the master window's other timers have ids of
    // their own range.
    if (!KillTimer(Master_Window(), Master_DdeTimerId((uint32_t)id))) return nullptr;
    WindowRecord *window = DDE_WindowByTransaction((uint32_t)id);
    if (window) Task_UnblockWindowTasks(window);
    return nullptr;
}

// Shared by the five bar verbs, which differ only in the constant they pass. None of them answers
// anything, whether or not the window exists.
static HDDEDATA DDE_OnShowBar(const char *args, int verb)
{
    int32_t id = 0, show = 0;
    if (!DDE_Number(args, &id) || !DDE_Number(nullptr, &show)) return nullptr;
    WindowRecord *window = DDE_WindowById(id);
    if (!window) return nullptr;
    // Any non-zero number counts as show and is passed on as 1.
    show = show != 0;
    switch (verb) {
    case DDE_VERB_SHOW_MENU_BAR: Frame_ShowMenu(window, show); break;
    case DDE_VERB_SHOW_TITLE_BAR: Frame_ShowTitleBar(window, show); break;
    case DDE_VERB_SHOW_TOOL_BAR: Frame_ShowButtonBar(window, show); break;
    case DDE_VERB_SHOW_URL_BAR: Frame_ShowURLBar(window, show); break;
    // Reached with DDE_VERB_SHOW_STATUS_BAR; a new bar verb needs a case of its own, or it would
    // move the status bar.
    default: BHBar_Show(window, show); break;
    }
    return nullptr;
}

static HDDEDATA DDE_OnShowMenuBar(const char *args)
{
    return DDE_OnShowBar(args, DDE_VERB_SHOW_MENU_BAR);
}

static HDDEDATA DDE_OnShowTitleBar(const char *args)
{
    return DDE_OnShowBar(args, DDE_VERB_SHOW_TITLE_BAR);
}

static HDDEDATA DDE_OnShowToolBar(const char *args)
{
    return DDE_OnShowBar(args, DDE_VERB_SHOW_TOOL_BAR);
}

static HDDEDATA DDE_OnShowURLBar(const char *args)
{
    return DDE_OnShowBar(args, DDE_VERB_SHOW_URL_BAR);
}

static HDDEDATA DDE_OnShowStatusBar(const char *args)
{
    return DDE_OnShowBar(args, DDE_VERB_SHOW_STATUS_BAR);
}

static HDDEDATA DDE_OnSetWindowTitle(const char *args)
{
    int32_t id = 0;
    if (!DDE_Number(args, &id)) return nullptr;
    const char *title = DDE_String(nullptr);
    WindowRecord *window = title ? DDE_WindowById(id) : nullptr;
    // An empty title is set like any other, but a missing one leaves the window as it is.
    if (window) Frame_SetTitle(window, title);
    return nullptr;
}

DDEVerbFn DDE_VerbHandler(int verb)
{
    // The verb number is the index, so the order here must follow the DDE_VERB_ constants exactly.
    // The compiler rejects too many entries, but one too few only leaves a null at the end, and
    // swapped ones go unnoticed.
    static const DDEVerbFn handlers[DDE_VERB_COUNT] = {
        DDE_OnOpenURL,
        DDE_OnGetHead,
        DDE_OnOpenURLResult,
        DDE_OnShowFile,
        DDE_OnActivate,
        DDE_OnCloseWindow,
        DDE_OnPrint,
        DDE_OnSetWindowPosition,
        DDE_OnListWindows,
        DDE_OnGetWindowInfo,
        DDE_OnParseAnchor,
        DDE_OnExit,
        DDE_OnRegisterURLEcho,
        DDE_OnUnRegisterURLEcho,
        DDE_OnRegisterWindowClose,
        DDE_OnUnRegisterWindowClose,
        DDE_OnRegisterProtocol,
        DDE_OnUnRegisterProtocol,
        DDE_OnRegisterViewer,
        DDE_OnUnRegisterViewer,
        DDE_OnRegisterAppClose,
        DDE_OnUnRegisterAppClose,
        DDE_OnQueryVersion,
        DDE_OnCancelTransaction,
        DDE_OnBeginProgress,
        DDE_OnSetProgressRange,
        DDE_OnMakingProgress,
        DDE_OnEndProgress,
        DDE_OnRegisterDone,
        DDE_OnShowMenuBar,
        DDE_OnShowTitleBar,
        DDE_OnSetWindowTitle,
        DDE_OnShowToolBar,
        DDE_OnShowURLBar,
        DDE_OnShowStatusBar,
    };
    // A number outside the table gives null, which the caller must test before calling.
    if (verb < 0 || verb >= DDE_VERB_COUNT) return nullptr;
    return handlers[verb];
}

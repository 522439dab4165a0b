// A DDE client and partner for the tests: no packaged program speaks DDE.
//   ddeclient batch [SERVICE]
//       reads commands from standard input, one a line, and answers each on
//       one line of standard output:
//         request TOPIC ITEM    poke TOPIC ITEM    execute TOPIC TEXT
//         connect TOPIC         service NAME        tempfile - TEXT
//         bench TOPIC ITEM COUNT   floor COUNT (COUNT PeekMessage calls timed)
//         barerequest TOPIC ITEM (a request whose wait takes no sent
//         messages, as a plain client's does under Wine; 20 s at most)
//         windows CLASS (the visible top-level windows of that class, or of
//         any class for "*", and their children: one "class|title|
//         left,top,right,bottom|depth" entry each, separated by ";")
//         repaint CLASS (the first visible top-level window of the class is
//         invalidated with its children: "PAINTED ms=T" once none has
//         anything left to paint, "UNPAINTED" after 5 s)
//         hold TOPIC (a conversation kept open for "held")
//         held ITEM (a request on it, answered as "ANSWER ... ms=T" with the
//         milliseconds it took)
//       ITEM is the rest of the line; "\n", "\r", "\\" and "\xNN" escape.
//   ddeclient serve NAME LOG SCRIPT
//       registers NAME and logs every transaction to LOG, one a line;
//       requests are answered from SCRIPT (read again for each one), lines
//       of "TOPIC<tab>num:N", "TOPIC<tab>text:T" or "TOPIC<tab>none", any of
//       them after "call:" to open a conversation with the program first
//       (logged as "CALLED 1" or "CALLED 0"); pokes
//       are acknowledged; a "^" item is logged with its file's text (the file
//       is deleted). Ends when the file LOG.stop appears. For requests and
//       pokes alike, "TOPIC<tab>exit" ends the process inside the callback,
//       "TOPIC<tab>hang" stops answering anything for good (logged as
//       "HANGING"), and "slow:MS:" before an answer waits MS milliseconds
//       without taking messages first.
//   ddeclient companion NAME LOG SCRIPT
//       serves as above and, once the program answers, registers with it
//       for "WWW_AppClose" under NAME (logged as "REGISTERED").
//   ddeclient echo NAME STOP
//       registers NAME and answers every request with the number 1, until
//       the file STOP appears.
#include <windows.h>
#include <ddeml.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <utility>

static DWORD g_instance;
static std::string g_service = "CORVEX";

static std::string Unescape(const std::string &in)
{
    std::string out;
    for (size_t i = 0; i < in.size(); i++) {
        if (in[i] != '\\' || i + 1 >= in.size()) {
            out += in[i];
            continue;
        }
        char c = in[++i];
        if (c == 'n') out += '\n';
        else if (c == 'r') out += '\r';
        else if (c == 'x' && i + 2 < in.size() + 0) {
            out += (char)strtol(in.substr(i + 1, 2).c_str(), nullptr, 16);
            i += 2;
        } else out += c;
    }
    return out;
}

// Bytes as printable text: quotes, backslashes and controls escaped.
static std::string Escape(const char *data, size_t length)
{
    std::string out;
    char hex[8];
    for (size_t i = 0; i < length; i++) {
        unsigned char c = (unsigned char)data[i];
        if (c == '\\') out += "\\\\";
        else if (c >= 32 && c < 127) out += (char)c;
        else {
            snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

// Wine's wait for a DDE answer wakes only for posted messages, while the
// program's connects arrive as sent ones: had the program started a
// conversation while we waited for it, both would wait until the time-out.
// While one of our calls is under way a helper thread posts an empty
// message now and then, and each wake-up takes the sent messages.
static HANDLE g_calling, g_tick, g_wakeThread;
static DWORD g_caller;

static DWORD WINAPI WakeLoop(LPVOID)
{
    for (;;) {
        WaitForSingleObject(g_calling, INFINITE);
        WaitForSingleObject(g_tick, INFINITE);
        if (WaitForSingleObject(g_calling, 0) == WAIT_OBJECT_0)
            PostThreadMessageA(g_caller, WM_NULL, 0, 0);
    }
}

struct Call {
    bool on;
    explicit Call(bool wake = true) : on(wake)
    {
        if (!on) return;
        if (!g_wakeThread) {
            g_caller = GetCurrentThreadId();
            g_calling = CreateEventA(nullptr, TRUE, FALSE, nullptr);
            g_tick = CreateWaitableTimerA(nullptr, FALSE, nullptr);
            LARGE_INTEGER due;
            due.QuadPart = -100000; // 10 ms, then every 10 ms
            SetWaitableTimer(g_tick, &due, 10, nullptr, nullptr, FALSE);
            g_wakeThread = CreateThread(nullptr, 0, WakeLoop, nullptr, 0, nullptr);
        }
        SetEvent(g_calling);
    }
    ~Call()
    {
        if (on) ResetEvent(g_calling);
    }
};

static HSZ Handle(const std::string &text)
{
    return DdeCreateStringHandleA(g_instance, text.c_str(), CP_WINANSI);
}

static std::string QueryString(HSZ handle)
{
    char text[4096] = "";
    if (handle) DdeQueryStringA(g_instance, handle, text, sizeof text, CP_WINANSI);
    return text;
}

// The answer as "len=N words=a,b,... text=T" (words: the 4-byte numbers).
static std::string Describe(HDDEDATA data)
{
    DWORD length = DdeGetData(data, nullptr, 0, 0);
    std::string bytes(length, '\0');
    if (length) DdeGetData(data, (LPBYTE)&bytes[0], length, 0);
    std::string out = "ANSWER len=" + std::to_string(length) + " words=";
    for (DWORD i = 0; i + 4 <= length; i += 4) {
        int32_t v;
        memcpy(&v, bytes.data() + i, 4);
        if (i) out += ",";
        out += std::to_string(v);
    }
    size_t textLength = strnlen(bytes.data(), length);
    out += " text=" + Escape(bytes.data(), textLength);
    return out;
}

static HCONV Connect(const std::string &topic)
{
    HSZ service = Handle(g_service), name = Handle(topic);
    HCONV conversation = DdeConnect(g_instance, service, name, nullptr);
    DdeFreeStringHandle(g_instance, service);
    DdeFreeStringHandle(g_instance, name);
    return conversation;
}

static std::string Failure(const char *what)
{
    char text[64];
    snprintf(text, sizeof text, "%s err=0x%x", what, DdeGetLastError(g_instance));
    return text;
}

static std::string Transact(std::string kind, const std::string &topic,
                            const std::string &item)
{
    bool bare = kind == "barerequest";
    DWORD timeout = bare ? 20000 : 120000;
    if (bare) kind = "request";
    Call call(!bare);
    HCONV conversation = Connect(topic);
    if (!conversation) return Failure("NOCONNECT");
    if (kind == "connect") {
        DdeDisconnect(conversation);
        return "CONNECTED";
    }
    std::string result;
    DWORD status = 0;
    if (kind == "request") {
        HSZ name = Handle(item);
        HDDEDATA data = DdeClientTransaction(nullptr, 0, conversation, name, CF_TEXT, XTYP_REQUEST,
                                             timeout, &status);
        result = data ? Describe(data) : Failure("NONE");
        if (data) DdeFreeDataHandle(data);
        DdeFreeStringHandle(g_instance, name);
    } else if (kind == "poke") {
        HSZ name = Handle(item);
        char nothing[1] = {0};
        HDDEDATA done = DdeClientTransaction((LPBYTE)nothing, 1, conversation, name, CF_TEXT,
                                             XTYP_POKE, 120000, &status);
        char text[48];
        snprintf(text, sizeof text, "ACK status=0x%lx", (unsigned long)status);
        result = done ? std::string(text) : Failure("NACK");
        DdeFreeStringHandle(g_instance, name);
    } else if (kind == "execute") {
        HDDEDATA done = DdeClientTransaction((LPBYTE)item.c_str(), (DWORD)item.size() + 1,
                                             conversation, nullptr, CF_TEXT, XTYP_EXECUTE, 120000,
                                             &status);
        char text[48];
        snprintf(text, sizeof text, "ACK status=0x%lx", (unsigned long)status);
        result = done ? std::string(text) : Failure("NACK");
    }
    DdeDisconnect(conversation);
    return result;
}

// A conversation opened before a partner misbehaves: its requests need no
// new connect, whose broadcast a partner that stopped answering holds up.
static HCONV g_held;

static std::string Hold(const std::string &topic)
{
    if (g_held) DdeDisconnect(g_held);
    g_held = Connect(topic);
    return g_held ? "HELD" : Failure("NOCONNECT");
}

static std::string Held(const std::string &item)
{
    if (!g_held) return "NOHOLD";
    Call call;
    HSZ name = Handle(item);
    DWORD start = GetTickCount(), status = 0;
    HDDEDATA data = DdeClientTransaction(nullptr, 0, g_held, name, CF_TEXT, XTYP_REQUEST, 120000,
                                         &status);
    DWORD took = GetTickCount() - start;
    std::string result = data ? Describe(data) : Failure("NONE");
    if (data) DdeFreeDataHandle(data);
    DdeFreeStringHandle(g_instance, name);
    return result + " ms=" + std::to_string(took);
}

// The window tree the tests look at: what is shown, where.
static void Describe(HWND window, int depth, std::string &out)
{
    char name[64] = "", title[128] = "";
    GetClassNameA(window, name, sizeof name);
    // Asked of the window itself: the title a control of another program
    // keeps (an edit field's text) is not the one the system holds.
    DWORD_PTR got = 0;
    SendMessageTimeoutA(window, WM_GETTEXT, sizeof title, (LPARAM)title, SMTO_ABORTIFHUNG, 1000,
                        &got);
    title[sizeof title - 1] = '\0';
    RECT r = {};
    GetWindowRect(window, &r);
    char entry[640];
    snprintf(entry, sizeof entry, "%s|%s|%ld,%ld,%ld,%ld|%d;", name,
             Escape(title, strlen(title)).c_str(), (long)r.left, (long)r.top, (long)r.right,
             (long)r.bottom, depth);
    out += entry;
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (IsWindowVisible(child)) Describe(child, depth + 1, out);
}

struct TreeSearch {
    std::string className;
    std::string out;
};

static BOOL CALLBACK TreeTop(HWND window, LPARAM context)
{
    TreeSearch *search = (TreeSearch *)context;
    char name[64] = "";
    GetClassNameA(window, name, sizeof name);
    if (IsWindowVisible(window) && (search->className == "*" || search->className == name))
        Describe(window, 0, search->out);
    return TRUE;
}

static std::string Windows(const std::string &className)
{
    TreeSearch search;
    search.className = className;
    EnumWindows(TreeTop, (LPARAM)&search);
    return "WINDOWS " + search.out;
}

// 1 when the window or one of its children still has to paint.
static bool NeedsPaint(HWND window)
{
    RECT r;
    if (GetUpdateRect(window, &r, FALSE)) return true;
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (IsWindowVisible(child) && NeedsPaint(child)) return true;
    return false;
}

static BOOL CALLBACK FirstOfClass(HWND window, LPARAM context)
{
    std::pair<std::string, HWND> *search = (std::pair<std::string, HWND> *)context;
    char name[64] = "";
    GetClassNameA(window, name, sizeof name);
    if (!IsWindowVisible(window) || search->first != name) return TRUE;
    search->second = window;
    return FALSE;
}

static std::string Repaint(const std::string &className)
{
    std::pair<std::string, HWND> search(className, nullptr);
    EnumWindows(FirstOfClass, (LPARAM)&search);
    if (!search.second) return "NOWINDOW";
    RedrawWindow(search.second, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    DWORD start = GetTickCount();
    while (NeedsPaint(search.second)) {
        if (GetTickCount() - start > 5000) return "UNPAINTED";
        Sleep(20);
    }
    return "PAINTED ms=" + std::to_string(GetTickCount() - start);
}

// COUNT requests, each in a conversation of its own as the program's own
// client calls make them, timed here.
static std::string Bench(const std::string &topic, const std::string &item, int count)
{
    Call call;
    HSZ name = Handle(item);
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    int answered = 0;
    UINT firstError = 0;
    for (int i = 0; i < count; i++) {
        HCONV conversation = Connect(topic);
        if (!conversation) {
            if (!firstError) firstError = DdeGetLastError(g_instance);
            continue;
        }
        DWORD status = 0;
        HDDEDATA data = DdeClientTransaction(nullptr, 0, conversation, name, CF_TEXT, XTYP_REQUEST,
                                             120000, &status);
        if (data) {
            answered++;
            DdeFreeDataHandle(data);
        } else if (!firstError) {
            firstError = DdeGetLastError(g_instance);
        }
        DdeDisconnect(conversation);
    }
    QueryPerformanceCounter(&end);
    DdeFreeStringHandle(g_instance, name);
    double seconds = (double)(end.QuadPart - start.QuadPart) / (double)frequency.QuadPart;
    char text[128];
    snprintf(text, sizeof text, "BENCH count=%d answered=%d seconds=%.6f error=0x%x", count,
             answered, seconds, firstError);
    return text;
}

// The cost of one trip to the Wine server: COUNT message-queue looks.
static std::string Floor(int count)
{
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    MSG message;
    for (int i = 0; i < count; i++) PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
    QueryPerformanceCounter(&end);
    char text[96];
    snprintf(text, sizeof text, "FLOOR count=%d seconds=%.6f", count,
             (double)(end.QuadPart - start.QuadPart) / (double)frequency.QuadPart);
    return text;
}

static std::string TempFile(const std::string &text)
{
    char dir[MAX_PATH], path[MAX_PATH];
    if (!GetTempPathA(sizeof dir, dir) || !GetTempFileNameA(dir, "A", 0, path))
        return "NOFILE";
    FILE *f = fopen(path, "wb");
    if (!f) return "NOFILE";
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    return std::string("FILE ") + path;
}

static HDDEDATA CALLBACK ClientCallback(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR,
                                        ULONG_PTR)
{
    return nullptr;
}

// Standard input is read by a thread of its own: the main thread keeps
// pumping messages, since a program that stops doing so holds up every DDE
// initiate broadcast on the desktop.
enum { MSG_LINE = WM_APP + 1, MSG_END = WM_APP + 2 };

static DWORD WINAPI ReadLines(LPVOID thread)
{
    static char line[70000];
    while (fgets(line, sizeof line, stdin)) {
        std::string *text = new std::string(line);
        while (!PostThreadMessageA((DWORD)(UINT_PTR)thread, MSG_LINE, 0, (LPARAM)text)) Sleep(10);
    }
    PostThreadMessageA((DWORD)(UINT_PTR)thread, MSG_END, 0, 0);
    return 0;
}

// One command; false at its end.
static bool RunCommand(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    size_t space = text.find(' ');
    std::string kind = text.substr(0, space);
    std::string rest = space == std::string::npos ? "" : text.substr(space + 1);
    size_t second = rest.find(' ');
    std::string topic = rest.substr(0, second);
    std::string item = second == std::string::npos ? "" : Unescape(rest.substr(second + 1));
    std::string answer;
    if (kind == "quit") return false;
    if (kind == "service") {
        g_service = rest;
        answer = "OK";
    } else if (kind == "tempfile") {
        answer = TempFile(item);
    } else if (kind == "bench") {
        size_t last = item.rfind(' ');
        int count = atoi(item.substr(last + 1).c_str());
        answer = Bench(topic, item.substr(0, last), count);
    } else if (kind == "floor") {
        answer = Floor(atoi(topic.c_str()));
    } else if (kind == "repaint") {
        answer = Repaint(topic);
    } else if (kind == "windows") {
        answer = Windows(topic);
    } else if (kind == "hold") {
        answer = Hold(topic);
    } else if (kind == "held") {
        answer = Held(Unescape(rest));
    } else if (kind == "request" || kind == "poke" || kind == "execute" || kind == "connect" ||
               kind == "barerequest") {
        answer = Transact(kind, topic, item);
    } else {
        answer = "BADCOMMAND";
    }
    printf("%s\n", answer.c_str());
    return true;
}

static int Batch(void)
{
    if (DdeInitializeA(&g_instance, ClientCallback, APPCMD_CLIENTONLY, 0) != DMLERR_NO_ERROR) {
        printf("NOINIT\n");
        return 1;
    }
    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE); // the thread's queue exists now
    HANDLE reader = CreateThread(nullptr, 0, ReadLines,
                                 (LPVOID)(UINT_PTR)GetCurrentThreadId(), 0, nullptr);
    if (!reader) return 1;
    printf("READY\n");
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (message.message == MSG_END) break;
        if (message.message == MSG_LINE) {
            std::string *line = (std::string *)message.lParam;
            bool more = RunCommand(*line);
            delete line;
            if (!more) break;
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    DdeUninitialize(g_instance);
    fflush(stdout);
    ExitProcess(0);
}

// The partner.

static std::string g_log, g_script;
static HSZ g_own;

static void Log(const std::string &line)
{
    FILE *f = fopen(g_log.c_str(), "ab");
    if (!f) return;
    fprintf(f, "%s\n", line.c_str());
    fclose(f);
}

static std::string ScriptAnswer(const std::string &topic)
{
    FILE *f = fopen(g_script.c_str(), "rb");
    if (!f) return "none";
    char line[4096];
    std::string answer = "none";
    while (fgets(line, sizeof line, f)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        size_t tab = text.find('\t');
        if (tab == std::string::npos) continue;
        if (_stricmp(text.substr(0, tab).c_str(), topic.c_str()) == 0) answer = text.substr(tab + 1);
    }
    fclose(f);
    return answer;
}

// An item that names a long-argument file: its text, and the file goes.
static std::string ItemText(const std::string &item)
{
    if (item.empty() || item[0] != '^') return item;
    std::string path = item.substr(1), text;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return item;
    char block[4096];
    size_t n;
    while ((n = fread(block, 1, sizeof block, f)) > 0) text.append(block, n);
    fclose(f);
    DeleteFileA(path.c_str());
    return item + " file=" + text;
}

// The misbehaviours a script asks for: the process ends here, stops
// answering until its stop file appears (then ends), or waits without
// taking messages before it answers. The answer that is left.
static std::string Misbehave(std::string answer)
{
    if (answer == "exit") {
        Log("EXITING");
        ExitProcess(0);
    }
    if (answer == "hang") {
        Log("HANGING");
        std::string stop = g_log + ".stop";
        while (GetFileAttributesA(stop.c_str()) == INVALID_FILE_ATTRIBUTES) Sleep(100);
        ExitProcess(0);
    }
    if (answer.compare(0, 5, "slow:") == 0) {
        size_t colon = answer.find(':', 5);
        Sleep((DWORD)atoi(answer.substr(5, colon - 5).c_str()));
        answer = colon == std::string::npos ? "none" : answer.substr(colon + 1);
    }
    return answer;
}

static HDDEDATA CALLBACK PartnerCallback(UINT type, UINT, HCONV, HSZ hsz1, HSZ hsz2,
                                         HDDEDATA data, ULONG_PTR, ULONG_PTR)
{
    switch (type) {
    case XTYP_CONNECT:
        return (HDDEDATA)(UINT_PTR)(DdeCmpStringHandles(hsz2, g_own) == 0);
    case XTYP_POKE:
    case XTYP_EXECUTE: {
        std::string bytes;
        if (data) {
            DWORD length = DdeGetData(data, nullptr, 0, 0);
            bytes.assign(length, '\0');
            if (length) DdeGetData(data, (LPBYTE)&bytes[0], length, 0);
        }
        std::string item = ItemText(QueryString(hsz2));
        Log(std::string(type == XTYP_POKE ? "POKE " : "EXECUTE ") + QueryString(hsz1) + " " +
            Escape(item.c_str(), item.size()) + " data=" + Escape(bytes.data(), bytes.size()));
        Misbehave(ScriptAnswer(QueryString(hsz1)));
        return (HDDEDATA)DDE_FACK;
    }
    case XTYP_REQUEST: {
        std::string topic = QueryString(hsz1);
        std::string item = ItemText(QueryString(hsz2));
        Log("REQUEST " + topic + " " + Escape(item.c_str(), item.size()));
        std::string answer = Misbehave(ScriptAnswer(topic));
        if (answer.compare(0, 5, "call:") == 0) {
            // The program is inside its call to us: our connect reaches it
            // only if its wait takes sent messages.
            answer = answer.substr(5);
            HSZ service = Handle("CORVEX"), name = Handle("WWW_ListWindows");
            HCONV conversation = DdeConnect(g_instance, service, name, nullptr);
            DdeFreeStringHandle(g_instance, service);
            DdeFreeStringHandle(g_instance, name);
            if (conversation) DdeDisconnect(conversation);
            Log(conversation ? "CALLED 1" : "CALLED 0");
        }
        if (answer.compare(0, 4, "num:") == 0) {
            int32_t v = (int32_t)strtol(answer.c_str() + 4, nullptr, 0);
            return DdeCreateDataHandle(g_instance, (LPBYTE)&v, 4, 0, hsz2, CF_TEXT, 0);
        }
        if (answer.compare(0, 5, "text:") == 0) {
            std::string text = answer.substr(5);
            return DdeCreateDataHandle(g_instance, (LPBYTE)text.c_str(), (DWORD)text.size() + 1, 0,
                                       hsz2, CF_TEXT, 0);
        }
        return nullptr;
    }
    default:
        return nullptr;
    }
}

// Registers NAME with the program for its closing notice; true once it
// answered.
static bool RegisterAppClose(const char *name)
{
    Call call;
    HSZ service = Handle("CORVEX"), topic = Handle("WWW_RegisterAppClose");
    HCONV conversation = DdeConnect(g_instance, service, topic, nullptr);
    DdeFreeStringHandle(g_instance, service);
    DdeFreeStringHandle(g_instance, topic);
    if (!conversation) return false;
    HSZ item = Handle(std::string("\"") + name + "\"");
    DWORD status = 0;
    HDDEDATA data = DdeClientTransaction(nullptr, 0, conversation, item, CF_TEXT, XTYP_REQUEST,
                                         120000, &status);
    DdeFreeStringHandle(g_instance, item);
    DdeDisconnect(conversation);
    if (!data) return false;
    DdeFreeDataHandle(data);
    return true;
}

static int Serve(const char *name, const char *log, const char *script, bool companion)
{
    g_log = log;
    g_script = script;
    if (DdeInitializeA(&g_instance, PartnerCallback, CBF_SKIP_REGISTRATIONS | CBF_SKIP_UNREGISTRATIONS,
                       0) != DMLERR_NO_ERROR)
        return 1;
    g_own = Handle(name);
    if (!DdeNameService(g_instance, g_own, nullptr, DNS_REGISTER)) return 1;
    Log(std::string("READY ") + name);
    std::string stop = g_log + ".stop";
    SetTimer(nullptr, 0, 100, nullptr);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_TIMER && !message.hwnd &&
            GetFileAttributesA(stop.c_str()) != INVALID_FILE_ATTRIBUTES)
            break;
        if (message.message == WM_TIMER && !message.hwnd && companion && RegisterAppClose(name)) {
            companion = false;
            Log("REGISTERED");
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    DdeNameService(g_instance, g_own, nullptr, DNS_UNREGISTER);
    DdeUninitialize(g_instance);
    return 0;
}

// The trivial partner of the benchmark: every request is answered 1.
static HDDEDATA CALLBACK EchoCallback(UINT type, UINT, HCONV, HSZ, HSZ hsz2, HDDEDATA, ULONG_PTR,
                                      ULONG_PTR)
{
    static const int32_t one = 1;
    if (type == XTYP_CONNECT) return (HDDEDATA)TRUE;
    if (type == XTYP_REQUEST)
        return DdeCreateDataHandle(g_instance, (LPBYTE)&one, sizeof one, 0, hsz2, CF_TEXT, 0);
    return nullptr;
}

static int Echo(const char *name, const char *stop)
{
    if (DdeInitializeA(&g_instance, EchoCallback, CBF_SKIP_REGISTRATIONS | CBF_SKIP_UNREGISTRATIONS,
                       0) != DMLERR_NO_ERROR)
        return 1;
    g_own = Handle(name);
    if (!DdeNameService(g_instance, g_own, nullptr, DNS_REGISTER)) return 1;
    SetTimer(nullptr, 0, 100, nullptr);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_TIMER && !message.hwnd &&
            GetFileAttributesA(stop) != INVALID_FILE_ATTRIBUTES)
            break;
        DispatchMessageA(&message);
    }
    DdeUninitialize(g_instance);
    return 0;
}

int main(int argc, char **argv)
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc >= 2 && strcmp(argv[1], "batch") == 0) {
        if (argc >= 3) g_service = argv[2];
        return Batch();
    }
    if (argc == 5 && strcmp(argv[1], "serve") == 0) return Serve(argv[2], argv[3], argv[4], false);
    if (argc == 5 && strcmp(argv[1], "companion") == 0)
        return Serve(argv[2], argv[3], argv[4], true);
    if (argc == 4 && strcmp(argv[1], "echo") == 0) return Echo(argv[2], argv[3]);
    fprintf(stderr, "usage: ddeclient batch [SERVICE] | serve|companion NAME LOG SCRIPT | "
                    "echo NAME STOP\n");
    return 2;
}

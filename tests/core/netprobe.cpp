// netprobe: fetches one URL with a literal HTTP/1.0 GET through the socket
// tasks, with the program's own message loop, and hashes what the bottom
// stream receives. It prints one line per step for the test scripts.
//
//   netprobe [--local] [--kxgate DIR] [--blocking-dns] [--timeout SECONDS]
//            [--name NAME=IP[,IP...]] [--kill-after BYTES] [--repeat N]
//            [--sink sha256|adler32|count] [--stats]
//            [--idle-check remove|look|status] URL
//
// --sink chooses what the bottom stream does with the body (sha256 by
// default; adler32 and count are cheap enough for benchmarks). --stats
// prints where the time went: phases, message-loop passes, task steps and
// the socket layer's counters. --idle-check chooses how a loop pass asks
// for a waiting message (see Probe_TakeMessage).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include <windows.h>

#include "core/atom.h"
#include "core/host.h"
#include "core/mem.h"
#include "core/netbuf.h"
#include "core/prefs.h"
#include "core/request.h"
#include "core/sock.h"
#include "core/sockbind.h"
#include "core/stream.h"
#include "core/task.h"
#include "ui/master.h"

// ------------------------------------------------------------------ SHA-256

struct Sha256 {
    uint32_t h[8];
    uint64_t length;
    uint8_t block[64];
    size_t used;
};

static const uint32_t kK[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

static uint32_t Ror(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

static void Sha_Block(Sha256 *s, const uint8_t *p)
{
    uint32_t w[64];
    for (int i = 0; i < 16; i++)
        w[i] = (uint32_t)p[4 * i] << 24 | (uint32_t)p[4 * i + 1] << 16 | (uint32_t)p[4 * i + 2] << 8 | p[4 * i + 3];
    for (int i = 16; i < 64; i++) {
        uint32_t s0 = Ror(w[i - 15], 7) ^ Ror(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = Ror(w[i - 2], 17) ^ Ror(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = s->h[0], b = s->h[1], c = s->h[2], d = s->h[3];
    uint32_t e = s->h[4], f = s->h[5], g = s->h[6], h = s->h[7];
    for (int i = 0; i < 64; i++) {
        uint32_t t1 = h + (Ror(e, 6) ^ Ror(e, 11) ^ Ror(e, 25)) + ((e & f) ^ (~e & g)) + kK[i] + w[i];
        uint32_t t2 = (Ror(a, 2) ^ Ror(a, 13) ^ Ror(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g; g = f; f = e; e = d + t1; d = c; c = b; b = a; a = t1 + t2;
    }
    s->h[0] += a; s->h[1] += b; s->h[2] += c; s->h[3] += d;
    s->h[4] += e; s->h[5] += f; s->h[6] += g; s->h[7] += h;
}

static void Sha_Init(Sha256 *s)
{
    static const uint32_t init[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    memcpy(s->h, init, sizeof init);
    s->length = 0;
    s->used = 0;
}

static void Sha_Update(Sha256 *s, const void *data, size_t n)
{
    const uint8_t *p = (const uint8_t *)data;
    s->length += n;
    while (n) {
        size_t take = 64 - s->used < n ? 64 - s->used : n;
        memcpy(s->block + s->used, p, take);
        s->used += take;
        p += take;
        n -= take;
        if (s->used == 64) {
            Sha_Block(s, s->block);
            s->used = 0;
        }
    }
}

static std::string Sha_Hex(Sha256 *s)
{
    uint64_t bits = s->length * 8;
    uint8_t pad = 0x80;
    Sha_Update(s, &pad, 1);
    uint8_t zero = 0;
    while (s->used != 56) Sha_Update(s, &zero, 1);
    uint8_t len[8];
    for (int i = 0; i < 8; i++) len[i] = (uint8_t)(bits >> (56 - 8 * i));
    Sha_Update(s, len, 8);
    char hex[65];
    for (int i = 0; i < 8; i++) snprintf(hex + 8 * i, 9, "%08x", (unsigned)s->h[i]);
    return hex;
}

// ------------------------------------------------------------ the sink

enum { SINK_SHA256, SINK_ADLER32, SINK_COUNT };

struct HashSink {
    Stream base;
    Sha256 sha;
    uint32_t adlerA, adlerB;
    int64_t bytes;
};

static int64_t g_sinkBytes;
static int g_sinkEnded;
static int g_sinkKind = SINK_SHA256;
static int64_t g_sinkTicks;
static int g_statsOn;

static int64_t Ticks(void)
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

// Adler-32 with the modulo deferred as far as the sums allow.
static void Adler_Update(HashSink *k, const uint8_t *p, size_t n)
{
    uint32_t a = k->adlerA, b = k->adlerB;
    while (n) {
        size_t run = n < 5552 ? n : 5552;
        n -= run;
        while (run--) {
            a += *p++;
            b += a;
        }
        a %= 65521;
        b %= 65521;
    }
    k->adlerA = a;
    k->adlerB = b;
}

static void HashSink_Free(Stream *s)
{
    HashSink *k = (HashSink *)s;
    if (g_sinkKind == SINK_SHA256)
        printf("body: sha256 %s bytes %lld end free\n", Sha_Hex(&k->sha).c_str(), (long long)k->bytes);
    else if (g_sinkKind == SINK_ADLER32)
        printf("body: adler32 %08lx bytes %lld end free\n",
               (unsigned long)(k->adlerB << 16 | k->adlerA), (long long)k->bytes);
    else
        printf("body: bytes %lld end free\n", (long long)k->bytes);
    g_sinkEnded = 1;
    Mem_Free(k);
}

static void HashSink_Abort(Stream *s, int32_t code)
{
    HashSink *k = (HashSink *)s;
    printf("body: abort code %ld bytes %lld\n", (long)code, (long long)k->bytes);
    g_sinkEnded = 1;
    Mem_Free(k);
}

static int32_t HashSink_Write(Stream *s, const char *bytes, int32_t length)
{
    HashSink *k = (HashSink *)s;
    int64_t t0 = g_statsOn ? Ticks() : 0;
    if (g_sinkKind == SINK_SHA256) Sha_Update(&k->sha, bytes, (size_t)length);
    else if (g_sinkKind == SINK_ADLER32) Adler_Update(k, (const uint8_t *)bytes, (size_t)length);
    if (g_statsOn) g_sinkTicks += Ticks() - t0;
    k->bytes += length;
    g_sinkBytes = k->bytes;
    return 1;
}

static int32_t HashSink_PutChar(Stream *s, int c)
{
    char b = (char)c;
    return HashSink_Write(s, &b, 1);
}

static int32_t HashSink_PutString(Stream *s, const char *text)
{
    return HashSink_Write(s, text, (int32_t)strlen(text));
}

static const StreamClass kHashSinkClass = {"HashSink", "", "", nullptr, HashSink_Free,
                                           HashSink_Abort, HashSink_PutChar, HashSink_PutString,
                                           HashSink_Write};

// ------------------------------------------------------------ the fetch

struct Options {
    const char *url = nullptr;
    int local = 0;
    const char *kxgate = nullptr;
    int blockingDns = 0;
    int timeout = -1;
    int64_t killAfter = -1;
    int repeat = 1;
    int stats = 0;
    int idleCheck = 0;
};

// How a loop pass asks whether a message waits: the loop's own way (one
// PeekMessage that removes it), a look first (PM_NOREMOVE), or the queue
// status. The others are there to be measured against it.
enum { CHECK_REMOVE, CHECK_LOOK, CHECK_STATUS };

static BOOL Probe_TakeMessage(MSG *msg, int check)
{
    if (check == CHECK_LOOK && !PeekMessageA(msg, nullptr, 0, 0, PM_NOREMOVE)) return FALSE;
    if (check == CHECK_STATUS && !GetQueueStatus(QS_ALLINPUT)) return FALSE;
    return PeekMessageA(msg, nullptr, 0, 0, PM_REMOVE);
}

// Where the time went, for --stats.
enum { PH_START, PH_LOOKUP, PH_CONNECT, PH_SEND, PH_HEADER, PH_BODY, PH_COUNT };
static const char *const kPhaseNames[PH_COUNT] = {"start", "lookup", "connect", "send", "header", "body"};
struct LoopStats {
    int64_t phaseAt[PH_COUNT]; // ticks when the phase ended
    uint32_t passes;           // message-loop passes
    uint32_t messages;         // messages dispatched
    uint32_t steps;            // task steps run
    uint32_t idle;             // passes that ran no step and waited
    int64_t peekTicks, dispatchTicks, stepTicks, waitTicks;
};
static LoopStats g_loop;

static void Phase_Mark(int phase)
{
    if (g_statsOn && !g_loop.phaseAt[phase]) g_loop.phaseAt[phase] = Ticks();
}

struct Probe {
    char hostText[256];
    char path[1024];
    HostAddr host;
    uint16_t port;
    int32_t result;
    SOCKET socket;
    uint32_t connected;
    char request[1400];
    NetBuf *chain;
    int headerReads;
    int haveStatus;
    int32_t contentLength;
    Request *req;
    int fetches;
    int repeat;
    int failed;
};

enum {
    P_LOOKED_UP = 1, P_CONNECTED, P_SENT, P_READ, P_COPIED
};

static const char *Dotted(uint32_t a)
{
    static char text[32];
    const uint8_t *b = (const uint8_t *)&a;
    snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return text;
}

static int32_t Probe_Fail(Probe *p, const char *what)
{
    printf("failed: %s (result %ld)\n", what, (long)p->result);
    p->failed = 1;
    return TASK_DONE;
}

static int32_t Probe_PushRead(Probe *p)
{
    NetBuf *target = NetBuf_ReadTarget(p->chain);
    NetReadArgs *r = (NetReadArgs *)Mem_Calloc(1, sizeof(NetReadArgs));
    if (!target || !r) return Probe_Fail(p, "memory");
    r->buf = target;
    r->result = &p->result;
    p->headerReads++;
    Task_PushCall(Net_ReadTask, r);
    return P_READ;
}

static void Probe_Cleanup(Probe *p)
{
    NetBuf_FreeChain(p->chain);
    p->chain = nullptr;
    if (p->socket != 0 && p->socket != INVALID_SOCKET) Sock_Close(p->socket);
    p->socket = 0;
    Req_Free(p->req);
    p->req = nullptr;
}

static int32_t Probe_Start(Probe *p)
{
    p->fetches++;
    p->result = 99;
    HostLookupArgs *a = (HostLookupArgs *)Mem_Calloc(1, sizeof(HostLookupArgs));
    a->host = &p->host;
    a->port = &p->port;
    a->hostText = p->hostText;
    a->result = &p->result;
    Task_PushCall(Host_LookupTask, a);
    return P_LOOKED_UP;
}

// The probe outlives its task: the task's own block is only a token.
static Probe g_probe;

static int32_t Probe_Task(LoadContext *, int32_t state, void **)
{
    Probe *p = &g_probe;
    switch (state) {
    case TASK_START:
        return Probe_Start(p);
    case P_LOOKED_UP: {
        Phase_Mark(PH_LOOKUP);
        printf("lookup: %ld", (long)p->result);
        if (p->result == 0) {
            printf(" addresses");
            for (int i = 0; i < p->host.count; i++) printf("%s%s", i ? "," : " ", Dotted(p->host.addr[i]));
            printf(" first-index %u", (unsigned)p->host.lastIndex);
        }
        printf("\n");
        if (p->result != 0) return Probe_Fail(p, "lookup");
        SockConnectArgs *c = (SockConnectArgs *)Mem_Calloc(1, sizeof(SockConnectArgs));
        c->socketOut = &p->socket;
        c->host = &p->host;
        c->port = p->port;
        c->result = &p->result;
        c->connectedAddr = &p->connected;
        char *colon = strchr(p->hostText, ':');
        static char name[256];
        snprintf(name, sizeof name, "%.*s", colon ? (int)(colon - p->hostText) : 255, p->hostText);
        c->hostName = name;
        Task_PushCall(Sock_ConnectTask, c);
        return P_CONNECTED;
    }
    case P_CONNECTED: {
        Phase_Mark(PH_CONNECT);
        printf("connect: %ld", (long)p->result);
        if (p->result == 0) printf(" address %s index %u", Dotted(p->connected), (unsigned)p->host.lastIndex);
        printf("\n");
        if (p->result != 0) return Probe_Fail(p, "connect");
        snprintf(p->request, sizeof p->request, "GET %s HTTP/1.0\r\nHost: %s\r\n\r\n", p->path,
                 p->hostText);
        SockIoArgs *io = (SockIoArgs *)Mem_Calloc(1, sizeof(SockIoArgs));
        io->socket = p->socket;
        io->buffer = p->request;
        io->length = (int32_t)strlen(p->request);
        io->result = &p->result;
        Task_PushCall(Sock_SendTask, io);
        return P_SENT;
    }
    case P_SENT:
        Phase_Mark(PH_SEND);
        printf("send: %ld\n", (long)p->result);
        if (p->result <= 0) return Probe_Fail(p, "send");
        p->chain = NetBuf_New(p->socket);
        p->headerReads = 0;
        p->haveStatus = 0;
        p->contentLength = 0;
        return Probe_PushRead(p);
    case P_READ: {
        if (p->result <= 0) return Probe_Fail(p, "header read");
        for (;;) {
            int32_t status;
            char *line = NetBuf_ReadLine(p->chain, NETBUF_JOIN, &status);
            if (status == NETLINE_PARTIAL) return Probe_PushRead(p);
            if (status != NETLINE_OK) return Probe_Fail(p, "header line");
            if (!p->haveStatus) {
                printf("status: %s\n", line);
                p->haveStatus = 1;
            } else if (!*line) {
                Mem_Free(line);
                break;
            } else if (_strnicmp(line, "Content-Length:", 15) == 0) {
                p->contentLength = atol(line + 15);
                printf("header: %s\n", line);
            }
            Mem_Free(line);
        }
        printf("header reads: %d\n", p->headerReads);
        Phase_Mark(PH_HEADER);
        // The body: what came with the headers, then the rest of the connection.
        HashSink *sink = (HashSink *)Mem_Calloc(1, sizeof(HashSink));
        sink->base.cls = &kHashSinkClass;
        Sha_Init(&sink->sha);
        sink->adlerA = 1;
        g_sinkBytes = 0;
        for (NetBuf *b = p->chain; b; b = b->next)
            if (b->end > b->read) HashSink_Write(&sink->base, b->read, (int32_t)(b->end - b->read));
        NetBuf_FreeChain(p->chain);
        p->chain = nullptr;
        p->req = Req_New();
        p->req->outputFormat = Atom_Intern("*/*");
        p->req->sink = &sink->base;
        // The copy task sees only what is still to come.
        p->req->contentLength = p->contentLength > sink->bytes ? p->contentLength - (int32_t)sink->bytes : 0;
        p->req->flags |= REQ_FLAG_RAW;
        NetCopyArgs *c = (NetCopyArgs *)Mem_Calloc(1, sizeof(NetCopyArgs));
        c->inType = Atom_Intern("application/octet-stream");
        c->socket = p->socket;
        c->request = p->req;
        c->result = &p->result;
        Task_PushCall(Net_CopyToStreamTask, c);
        return P_COPIED;
    }
    case P_COPIED:
        Phase_Mark(PH_BODY);
        printf("copy: %ld\n", (long)p->result);
        Probe_Cleanup(p);
        if (p->result != 0) return Probe_Fail(p, "copy");
        if (p->fetches < p->repeat) return Probe_Start(p);
        return TASK_DONE;
    case TASK_ABORT:
        printf("probe: stopped\n");
        Probe_Cleanup(p);
        return TASK_DONE;
    default:
        return TASK_DONE;
    }
}

// "http://host[:port]/path" into the probe.
static int Probe_ParseURL(Probe *p, const char *url)
{
    if (strncmp(url, "http://", 7) != 0) return -1;
    const char *host = url + 7;
    const char *slash = strchr(host, '/');
    size_t n = slash ? (size_t)(slash - host) : strlen(host);
    if (n == 0 || n >= sizeof p->hostText) return -1;
    memcpy(p->hostText, host, n);
    p->hostText[n] = '\0';
    snprintf(p->path, sizeof p->path, "%s", slash ? slash : "/");
    return 0;
}

static int Probe_AddName(const char *spec)
{
    const char *eq = strchr(spec, '=');
    if (!eq) return -1;
    std::string name(spec, eq);
    HostAddr h = {};
    std::string list(eq + 1);
    size_t at = 0;
    while (at <= list.size() && h.count < HOSTADDR_MAX) {
        size_t comma = list.find(',', at);
        std::string one = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        h.addr[h.count++] = (uint32_t)WSock_inet_addr(one.c_str());
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return Host_SetTestName(name.c_str(), &h);
}

static void Probe_PrintStats(void)
{
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    double us = 1e6 / (double)f.QuadPart;
    const SockStats *k = &g_SockStats;
    const LoopStats *l = &g_loop;
    int64_t last = l->phaseAt[PH_START];
    printf("stats: phases (ms):");
    for (int i = 1; i < PH_COUNT; i++) {
        if (!l->phaseAt[i]) continue;
        printf(" %s %.1f", kPhaseNames[i], (double)(l->phaseAt[i] - last) * us / 1000);
        last = l->phaseAt[i];
    }
    printf("\n");
    double total = (double)(last - l->phaseAt[PH_START]) * us;
    printf("stats: loop passes %lu messages %lu steps %lu idle %lu\n", (unsigned long)l->passes,
           (unsigned long)l->messages, (unsigned long)l->steps, (unsigned long)l->idle);
    printf("stats: loop ms: peek %.1f dispatch %.1f steps %.1f wait %.1f (of %.1f)\n",
           (double)l->peekTicks * us / 1000, (double)l->dispatchTicks * us / 1000,
           (double)l->stepTicks * us / 1000, (double)l->waitTicks * us / 1000, total / 1000);
    printf("stats: per pass us: peek %.2f; per step us: %.2f; per message us: %.2f\n",
           l->passes ? (double)l->peekTicks * us / l->passes : 0.0,
           l->steps ? (double)l->stepTicks * us / l->steps : 0.0,
           l->messages ? (double)l->dispatchTicks * us / l->messages : 0.0);
    printf("stats: recv calls %lu full %lu would-block %lu end %lu bytes %lld (%.0f per call) ms %.1f (%.2f us per call)\n",
           (unsigned long)k->recvCalls, (unsigned long)k->recvFull, (unsigned long)k->recvWouldBlock,
           (unsigned long)k->recvEnd, (long long)k->recvBytes,
           k->recvCalls ? (double)k->recvBytes / k->recvCalls : 0.0, (double)k->recvTicks * us / 1000,
           k->recvCalls ? (double)k->recvTicks * us / k->recvCalls : 0.0);
    printf("stats: select calls %lu kept %lu ms %.1f (%.2f us per call); waits %lu; notices %lu unused %lu\n",
           (unsigned long)k->selectCalls, (unsigned long)k->selectKept, (double)k->selectTicks * us / 1000,
           k->selectCalls ? (double)k->selectTicks * us / k->selectCalls : 0.0, (unsigned long)k->waits,
           (unsigned long)k->notices, (unsigned long)k->noticesUnused);
    printf("stats: sink ms %.1f\n", (double)g_sinkTicks * us / 1000);
    double steps = (double)l->stepTicks * us / 1000;
    double inner = ((double)k->recvTicks + (double)k->selectTicks + (double)g_sinkTicks) * us / 1000;
    printf("stats: steps less recv, select and sink ms %.1f\n", steps - inner);
}

static const char *Probe_Library(void)
{
    if (GetModuleHandleA("kxgate.dll")) return "kxgate.dll";
    if (GetModuleHandleA("wsock32.dll")) return "wsock32.dll";
    return "none";
}

int main(int argc, char **argv)
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    Options o;
    const char *names[8];
    int nameCount = 0;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (!strcmp(a, "--local")) o.local = 1;
        else if (!strcmp(a, "--kxgate") && i + 1 < argc) o.kxgate = argv[++i];
        else if (!strcmp(a, "--blocking-dns")) o.blockingDns = 1;
        else if (!strcmp(a, "--timeout") && i + 1 < argc) o.timeout = atoi(argv[++i]);
        else if (!strcmp(a, "--name") && i + 1 < argc && nameCount < 8) names[nameCount++] = argv[++i];
        else if (!strcmp(a, "--kill-after") && i + 1 < argc) o.killAfter = atoll(argv[++i]);
        else if (!strcmp(a, "--repeat") && i + 1 < argc) o.repeat = atoi(argv[++i]);
        else if (!strcmp(a, "--stats")) o.stats = 1;
        else if (!strcmp(a, "--idle-check") && i + 1 < argc) {
            const char *k = argv[++i];
            o.idleCheck = !strcmp(k, "look") ? CHECK_LOOK : !strcmp(k, "status") ? CHECK_STATUS : CHECK_REMOVE;
        }
        else if (!strcmp(a, "--sink") && i + 1 < argc) {
            const char *k = argv[++i];
            g_sinkKind = !strcmp(k, "count") ? SINK_COUNT : !strcmp(k, "adler32") ? SINK_ADLER32 : SINK_SHA256;
        }
        else o.url = a;
    }
    Probe *p = &g_probe;
    if (!o.url || Probe_ParseURL(p, o.url) != 0) {
        fprintf(stderr, "usage: netprobe [options] http://host[:port]/path\n");
        return 2;
    }
    p->repeat = o.repeat;

    Pref_SetDefaults();
    if (o.blockingDns) g_Prefs.useAsyncDNS = 0;
    if (o.timeout >= 0) g_Prefs.connectTimeout = o.timeout;
    if (o.kxgate) {
        g_Prefs.useKXGate = 1;
        SetDllDirectoryA(o.kxgate);
    }
    Task_Init();
    if (!Master_Create()) {
        fprintf(stderr, "netprobe: no master window\n");
        return 2;
    }
    int loaded = WSock_Load(o.local ? 0 : 1);
    SockWait_Init();
    printf("network: %d available %d library %s\n", loaded, WSock_IsAvailable(), Probe_Library());
    for (int i = 0; i < nameCount; i++) Probe_AddName(names[i]);

    g_statsOn = o.stats;
    g_SockStats.timing = o.stats;
    Task *task = Task_Start(Probe_Task, Mem_Calloc(1, 1), nullptr);
    uint32_t id = task ? task->id : 0;
    DWORD start = GetTickCount();
    int killed = 0;
    int failed = 0;
    uint32_t pass = 0;
    if (o.stats) g_loop.phaseAt[PH_START] = Ticks();
    // The program's loop: messages first, one task step when the queue is
    // empty, and a wait when no task could run.
    while (Task_Exists(id)) {
        failed = p->failed;
        if ((++pass & 255) == 0 && GetTickCount() - start > 120000) {
            printf("probe: deadline\n");
            Task_KillWindowTasks(nullptr);
            return 3;
        }
        MSG msg;
        if (o.stats) {
            // The same loop, timed piece by piece.
            g_loop.passes++;
            int64_t t0 = Ticks();
            BOOL got = Probe_TakeMessage(&msg, o.idleCheck);
            int64_t t1 = Ticks();
            g_loop.peekTicks += t1 - t0;
            if (got) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
                g_loop.messages++;
                g_loop.dispatchTicks += Ticks() - t1;
                continue;
            }
            if (!killed && o.killAfter >= 0 && g_sinkBytes >= o.killAfter) {
                killed = 1;
                Task_KillWindowTasks(nullptr);
                continue;
            }
            int ran = Task_RunOnce();
            int64_t t2 = Ticks();
            g_loop.stepTicks += t2 - t1;
            if (ran) {
                g_loop.steps++;
                continue;
            }
            g_loop.idle++;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
            g_loop.waitTicks += Ticks() - t2;
            continue;
        }
        if (Probe_TakeMessage(&msg, o.idleCheck)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
            continue;
        }
        if (!killed && o.killAfter >= 0 && g_sinkBytes >= o.killAfter) {
            killed = 1;
            Task_KillWindowTasks(nullptr);
            continue;
        }
        if (!Task_RunOnce()) MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    }
    if (o.stats) Probe_PrintStats();
    failed = failed || p->failed;

    for (int i = 0; i < HOST_CACHE_ENTRIES; i++) {
        const HostCacheEntry *e = &Host_CacheEntries()[i];
        if (e->lastUse) printf("cache: %s index %u\n", e->name, (unsigned)e->addr.lastIndex);
    }
    if (GetModuleHandleA("kxgate.dll")) {
        typedef LONG (*CountFn)(void);
        CountFn count = reinterpret_cast<CountFn>(reinterpret_cast<void (*)(void)>(
            GetProcAddress(GetModuleHandleA("kxgate.dll"), "KXGate_CallCount")));
        if (count) printf("kxgate calls: %ld\n", (long)count());
    }
    printf("library at end: %s\n", Probe_Library());
    WSock_Unload();
    Master_Destroy();
    return failed ? 1 : 0;
}

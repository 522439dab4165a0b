#include "core/netbuf.h"

#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../ui/progress_log.h"
#include "core/atom.h"
#include "core/mem.h"
#include "core/progress.h"
#include "core/request.h"
#include "core/stream.h"
#include "core/url.h"
#include "net_test_util.h"
#include "ui/errwin.h"

namespace {

using nettest::Pair;
using nettest::PumpUntil;

// A chain holding the pieces, one buffer each.
NetBuf *Chain(const std::vector<std::string> &pieces)
{
    NetBuf *first = nullptr, *last = nullptr;
    for (const std::string &p : pieces) {
        NetBuf *b = NetBuf_New(INVALID_SOCKET);
        memcpy(b->data, p.data(), p.size());
        b->end = b->data + p.size();
        if (last) last->next = b; else first = b;
        last = b;
    }
    if (!first) first = NetBuf_New(INVALID_SOCKET);
    return first;
}

struct Line {
    int32_t status;
    const char *text; // none when no line is given
};

struct LineCase {
    const char *name;
    std::vector<std::string> pieces;
    int flags;
    std::vector<Line> lines; // in order; the reader is asked once more per entry
};

class ReadLineCases : public ::testing::TestWithParam<LineCase> {};

TEST_P(ReadLineCases, GivesLinesInOrder)
{
    const LineCase &c = GetParam();
    NetBuf *chain = Chain(c.pieces);
    for (size_t i = 0; i < c.lines.size(); i++) {
        int32_t status = 99;
        char *line = NetBuf_ReadLine(chain, c.flags, &status);
        EXPECT_EQ(c.lines[i].status, status) << "line " << i;
        if (c.lines[i].text) {
            ASSERT_NE(nullptr, line) << "line " << i;
            EXPECT_EQ(std::string(c.lines[i].text), std::string(line)) << "line " << i;
        } else {
            EXPECT_EQ(nullptr, line) << "line " << i;
        }
        Mem_Free(line);
    }
    NetBuf_FreeChain(chain);
}

const int J = NETBUF_JOIN, E = NETBUF_AT_END;

INSTANTIATE_TEST_SUITE_P(
    NetBuf, ReadLineCases,
    ::testing::Values(
        LineCase{"crlf_and_lf", {"GET / HTTP/1.0\r\nHost: a\n"}, 0,
                 {{NETLINE_OK, "GET / HTTP/1.0"}, {NETLINE_OK, "Host: a"}, {NETLINE_PARTIAL, nullptr}}},
        LineCase{"cr_cr_lf_keeps_one_cr", {"a\r\r\nb\rc\n"}, 0, {{NETLINE_OK, "a\r"}, {NETLINE_OK, "b\rc"}}},
        LineCase{"empty_line_is_not_partial", {"\r\n\n"}, J, {{NETLINE_OK, ""}, {NETLINE_OK, ""}}},
        LineCase{"tab_continues_when_joining", {"A: x\r\n\tmore\r\n y\r\nB: z\r\n\r\n"}, J,
                 {{NETLINE_OK, "A: x\tmore y"}, {NETLINE_OK, "B: z"}, {NETLINE_OK, ""}}},
        LineCase{"tab_line_apart_without_joining", {"A: x\r\n\tmore\r\n"}, 0,
                 {{NETLINE_OK, "A: x"}, {NETLINE_OK, "\tmore"}}},
        LineCase{"line_split_over_buffers", {"Content-Ty", "", "pe: text/html\r", "\nX"}, 0,
                 {{NETLINE_OK, "Content-Type: text/html"}, {NETLINE_PARTIAL, nullptr}}},
        LineCase{"join_waits_for_the_next_byte", {"A: x\r\n"}, J, {{NETLINE_PARTIAL, nullptr}}},
        LineCase{"join_at_end_needs_no_next_byte", {"A: x\r\n"}, J | E, {{NETLINE_OK, "A: x"}}},
        LineCase{"unended_line_at_end", {"tail"}, E, {{NETLINE_OK, "tail"}, {NETLINE_PARTIAL, nullptr}}},
        LineCase{"unended_line_waits", {"tail"}, 0, {{NETLINE_PARTIAL, nullptr}, {NETLINE_PARTIAL, nullptr}}},
        LineCase{"nul_byte", {std::string("ab\0c\n", 5)}, 0, {{NETLINE_BAD, nullptr}}},
        LineCase{"empty_chain", {}, J | E, {{NETLINE_PARTIAL, nullptr}}}),
    [](const ::testing::TestParamInfo<LineCase> &info) { return std::string(info.param.name); });

// A line that arrives in two reads comes out once, whole, and the chain goes
// back to one buffer once everything is consumed.
TEST(NetBuf, LineSplitAcrossReadsComesOutOnce)
{
    NetBuf *chain = Chain({"HTTP/1.0 200 OK\r\nContent-Le"});
    int32_t status;
    char *line = NetBuf_ReadLine(chain, J, &status);
    ASSERT_STREQ("HTTP/1.0 200 OK", line);
    Mem_Free(line);
    EXPECT_EQ(nullptr, NetBuf_ReadLine(chain, J, &status));
    EXPECT_EQ(NETLINE_PARTIAL, status);
    EXPECT_EQ(10, NetBuf_Pending(chain)); // nothing consumed

    NetBuf *target = NetBuf_ReadTarget(chain);
    ASSERT_NE(chain, target); // unread bytes are kept
    const char more[] = "ngth: 5\r\n\r\n";
    memcpy(target->data, more, sizeof more - 1);
    target->end = target->data + sizeof more - 1;

    line = NetBuf_ReadLine(chain, J, &status);
    EXPECT_EQ(NETLINE_OK, status);
    EXPECT_STREQ("Content-Length: 5", line);
    Mem_Free(line);
    line = NetBuf_ReadLine(chain, J, &status);
    EXPECT_STREQ("", line);
    Mem_Free(line);
    EXPECT_EQ(nullptr, chain->next);
    EXPECT_EQ(chain, NetBuf_ReadTarget(chain)); // consumed: read into the first again
    NetBuf_FreeChain(chain);
}

TEST(NetBuf, OutOfMemoryConsumesNothing)
{
    NetBuf *chain = Chain({"one\r\n"});
    int32_t status = 0;
    Mem_FailOnce(0);
    EXPECT_EQ(nullptr, NetBuf_ReadLine(chain, 0, &status));
    Mem_FailOnce(-1);
    EXPECT_EQ(NETLINE_NO_MEMORY, status);
    char *line = NetBuf_ReadLine(chain, 0, &status);
    EXPECT_STREQ("one", line);
    Mem_Free(line);
    NetBuf_FreeChain(chain);
}

TEST(NetBuf, PullNextAndCopyKeepOffsets)
{
    NetBuf *chain = Chain({"abc", "defgh"});
    chain->next->read = chain->next->data + 2;
    EXPECT_EQ(-1, NetBuf_PullNext(chain->next));
    EXPECT_EQ(5, NetBuf_PullNext(chain));
    EXPECT_EQ(nullptr, chain->next);
    EXPECT_EQ(std::string("fgh"), std::string(chain->read, chain->end));

    NetBuf *copy = NetBuf_New(7);
    NetBuf_CopyFrom(copy, chain);
    EXPECT_EQ(chain->read - chain->data, copy->read - copy->data);
    EXPECT_EQ(chain->end - chain->data, copy->end - copy->data);
    EXPECT_EQ(chain->socket, copy->socket);
    NetBuf_Free(copy);

    char *line = nullptr;
    const char text[] = "xyz";
    EXPECT_EQ(0, NetBuf_AppendToLine(&line, text, text)); // an empty range still makes a line
    EXPECT_STREQ("", line);
    EXPECT_EQ(0, NetBuf_AppendToLine(&line, text, text + 2));
    EXPECT_STREQ("xy", line);
    Mem_Free(line);
    NetBuf_FreeChain(chain);
}

TEST(NetBuf, SizeTexts)
{
    struct { int32_t n; const char *text; } cases[] = {
        {0, ""},           {999, "999 bytes"},      {1000, "1,000 bytes"},
        {1005, "1,005 bytes"}, {9998, "9,998 bytes"}, {9999, "9 KB"},
        {1022975, "998 KB"}, {1022976, "0.9 MB"},    {1048576, "1.0 MB"},
        {20971520, "20.0 MB"},
    };
    for (const auto &c : cases) {
        char out[64];
        EXPECT_STREQ(c.text, Net_FormatSize(c.n, out, (int)sizeof out)) << c.n;
    }
}

// ------------------------------------------------------------ fake streams

struct Record {
    std::string data;
    int writes = 0;
    int frees = 0;
    int aborts = 0;
    int32_t abortCode = 1;
    int stopAfterWrites = 0; // the write that answers 0 (0: never)
    int32_t initResult = 0;  // stored by the init step when the class has one
};

struct Sink {
    Stream base;
    Record *record;
};

void Sink_Free(Stream *s)
{
    Sink *k = (Sink *)s;
    k->record->frees++;
    Mem_Free(k);
}
void Sink_Abort(Stream *s, int32_t code)
{
    Sink *k = (Sink *)s;
    k->record->aborts++;
    k->record->abortCode = code;
    Mem_Free(k);
}
int32_t Sink_PutChar(Stream *, int) { return 1; }
int32_t Sink_PutString(Stream *, const char *) { return 1; }
int32_t Sink_Write(Stream *s, const char *bytes, int32_t length)
{
    Record *r = ((Sink *)s)->record;
    r->data.append(bytes, (size_t)length);
    r->writes++;
    return r->stopAfterWrites && r->writes >= r->stopAfterWrites ? 0 : 1;
}
int32_t Sink_Init(LoadContext *, int32_t, void **params)
{
    StreamInitArgs *a = (StreamInitArgs *)*params;
    *a->result = ((Sink *)a->stream)->record->initResult;
    return TASK_DONE;
}

const StreamClass kSinkClass = {"TestSink", "Receiving: %s", "Receiving (%s): %s", nullptr,
                                Sink_Free, Sink_Abort, Sink_PutChar, Sink_PutString, Sink_Write};
const StreamClass kSinkInitClass = {"TestSinkInit", "", "", Sink_Init, Sink_Free,
                                    Sink_Abort, Sink_PutChar, Sink_PutString, Sink_Write};

Stream *NewSink(Record *r, const StreamClass *cls = &kSinkClass)
{
    Sink *k = (Sink *)Mem_Calloc(1, sizeof(Sink));
    k->base.cls = cls;
    k->record = r;
    return &k->base;
}

TEST(NetBuf, TransferStatusWithAndWithoutLength)
{
    Record r;
    Stream *s = NewSink(&r);
    UrlRecord url = {};
    char address[] = "http://host/doc";
    url.currentURL = address;
    Request *req = Req_New();
    req->url = &url;

    progresslog::Reset();
    Net_ShowTransferStatus(nullptr, s, req);
    EXPECT_STREQ("Receiving: http://host/doc", progresslog::State()->lastText);
    EXPECT_EQ(0, progresslog::State()->rangeCalls);

    req->contentLength = 1000;
    Net_ShowTransferStatus(nullptr, s, req);
    EXPECT_STREQ("Receiving (1,000 bytes): http://host/doc", progresslog::State()->lastText);
    EXPECT_EQ(1, progresslog::State()->rangeCalls);
    EXPECT_EQ(100, progresslog::State()->rangeEnd);
    EXPECT_EQ(1000, progresslog::State()->rangeScale);
    s->cls->free(s);
    Req_Free(req);
}

// ---------------------------------------------------------------- read task

// A transport that answers a read with a fixed text and notes what it got.
struct TransportLog {
    const Request *request = nullptr;
    SOCKET given = INVALID_SOCKET;  // the buffer's socket, as the handle saw it
    SOCKET handled = INVALID_SOCKET; // what the read step got in its block
};
TransportLog g_transportLog;
const SOCKET kSecureHandle = (SOCKET)4242;

uintptr_t NoteHandle(const Request *request, SOCKET socket)
{
    g_transportLog.request = request;
    g_transportLog.given = socket;
    return (uintptr_t)kSecureHandle;
}

int32_t FixedRead(LoadContext *, int32_t state, void **params)
{
    SockIoArgs *a = (SockIoArgs *)*params;
    if (state == TASK_START && a) {
        g_transportLog.handled = a->socket;
        memcpy(a->buffer, "through", 7);
        if (a->result) *a->result = 7;
    }
    return TASK_DONE;
}

const NetTransport kFixedTransport = {NoteHandle, FixedRead, nullptr};

class ReadTask : public nettest::NetEnv {
protected:
    Pair pair;
    Request *request = nullptr;
    NetBuf *buf = nullptr;
    int32_t result = 12345;

    void SetUp() override
    {
        NetEnv::SetUp();
        ASSERT_TRUE(pair.Open());
        request = Req_New();
        buf = NetBuf_New(pair.client);
        g_transportLog = TransportLog();
    }
    void TearDown() override
    {
        NetBuf_Free(buf);
        pair.Close();
        Req_Free(request);
        NetEnv::TearDown();
    }
    // The bytes one read task left in the buffer.
    std::string ReadOnce()
    {
        NetReadArgs *a = (NetReadArgs *)Mem_Calloc(1, sizeof(NetReadArgs));
        a->buf = buf;
        a->result = &result;
        a->request = request;
        Task *t = Task_Start(Net_ReadTask, a, nullptr);
        uint32_t id = t ? t->id : 0;
        EXPECT_TRUE(PumpUntil([id] { return !Task_Exists(id); }));
        return std::string(buf->read, (size_t)(buf->end - buf->read));
    }
};

// Without a transport of its own a request reads its buffer's socket; with
// one, the read goes through it and never touches the socket.
TEST_F(ReadTask, ReadsThroughTheRequestsTransport)
{
    ASSERT_TRUE(nettest::SendAll(pair.peer, "plain"));
    EXPECT_EQ("plain", ReadOnce());
    EXPECT_EQ(5, result);
    EXPECT_EQ(INVALID_SOCKET, g_transportLog.handled);

    request->transport = &kFixedTransport;
    EXPECT_EQ("through", ReadOnce());
    EXPECT_EQ(7, result);
    EXPECT_EQ(request, g_transportLog.request);
    EXPECT_EQ(pair.client, g_transportLog.given);
    EXPECT_EQ(kSecureHandle, g_transportLog.handled);
}

// ---------------------------------------------------------------- copy task

class CopyTask : public nettest::NetEnv {
protected:
    Pair pair;
    Record record;
    Request *request = nullptr;
    int32_t result = 12345;

    void SetUp() override
    {
        NetEnv::SetUp();
        ASSERT_TRUE(pair.Open());
        request = Req_New();
        request->outputFormat = Atom_Intern("*/*");
        progresslog::Reset();
        ErrWin_FreePending();
    }
    void TearDown() override
    {
        pair.Close();
        Req_Free(request);
        NetEnv::TearDown();
    }
    // Starts the copy task with the sink at the bottom.
    uint32_t Start(const StreamClass *cls = &kSinkClass)
    {
        request->sink = NewSink(&record, cls);
        NetCopyArgs *a = (NetCopyArgs *)Mem_Calloc(1, sizeof(NetCopyArgs));
        a->inType = Atom_Intern("text/plain");
        a->socket = pair.client;
        a->request = request;
        a->result = &result;
        Task *t = Task_Start(Net_CopyToStreamTask, a, nullptr);
        return t ? t->id : 0;
    }
    bool Finish(uint32_t id) { return PumpUntil([id] { return !Task_Exists(id); }); }
};

TEST_F(CopyTask, CopiesEverythingUntilThePeerCloses)
{
    std::string body;
    for (int i = 0; i < 30000; i++) body += (char)('a' + i % 26);
    request->contentLength = (int32_t)body.size();
    uint32_t id = Start();
    ASSERT_TRUE(nettest::SendAll(pair.peer, body));
    WSock_closesocket(pair.peer);
    pair.peer = INVALID_SOCKET;
    ASSERT_TRUE(Finish(id));
    EXPECT_EQ(0, result);
    EXPECT_EQ(body, record.data);
    EXPECT_EQ(1, record.frees);
    EXPECT_EQ(0, record.aborts);
    EXPECT_EQ((int32_t)body.size(), progresslog::State()->position);
}

TEST_F(CopyTask, TextEncodingNormalisesLineEnds)
{
    request->encoding = Atom_Intern("7bit");
    uint32_t id = Start();
    ASSERT_TRUE(nettest::SendAll(pair.peer, "a\r\nb\nc"));
    WSock_closesocket(pair.peer);
    pair.peer = INVALID_SOCKET;
    ASSERT_TRUE(Finish(id));
    EXPECT_EQ("a\rb\rc", record.data);
    EXPECT_EQ(1, record.frees);
}

TEST_F(CopyTask, StreamThatStopsIsFreedAndNothingMoreIsRead)
{
    record.stopAfterWrites = 1;
    uint32_t id = Start();
    ASSERT_TRUE(nettest::SendAll(pair.peer, "first block"));
    ASSERT_TRUE(Finish(id));
    EXPECT_EQ("first block", record.data);
    EXPECT_EQ(1, record.writes);
    EXPECT_EQ(1, record.frees);
    EXPECT_EQ(0, record.aborts);
    EXPECT_EQ(0, result);
    // What the peer sends now stays unread on the socket.
    ASSERT_TRUE(nettest::SendAll(pair.peer, "more"));
    char b[16];
    EXPECT_TRUE(PumpUntil([&] { return WSock_recv(pair.client, b, sizeof b, 0) == 4; }));
}

// A connection that ends before the announced length was cut off: the
// stream is aborted with code 0, not finished. (Resets from a real server are
// in the probe's tests.)
TEST_F(CopyTask, CutOffBodyAbortsWithCodeZero)
{
    request->contentLength = 100;
    uint32_t id = Start();
    ASSERT_TRUE(nettest::SendAll(pair.peer, "partial body"));
    ASSERT_TRUE(PumpUntil([&] { return record.writes > 0; }));
    WSock_closesocket(pair.peer);
    pair.peer = INVALID_SOCKET;
    ASSERT_TRUE(Finish(id));
    EXPECT_EQ(-1, result);
    EXPECT_EQ(1, record.aborts);
    EXPECT_EQ(0, record.abortCode);
    EXPECT_EQ(0, record.frees);
    // The user is told why, as for an HTTP body cut short.
    const char *pending = ErrWin_PendingText();
    EXPECT_TRUE(pending && strstr(pending, "The connection closed before all of ")) << pending;
}

TEST_F(CopyTask, KillAbortsWithStopCode)
{
    uint32_t id = Start();
    ASSERT_TRUE(nettest::SendAll(pair.peer, "some"));
    ASSERT_TRUE(PumpUntil([&] { return record.writes > 0; }));
    Task_KillDeferred(Task_FromId(id));
    EXPECT_FALSE(Task_Exists(id));
    EXPECT_EQ(1, record.aborts);
    EXPECT_EQ(-10000, record.abortCode);
    EXPECT_EQ(0, SockWait_Used()); // the receive gave its slot back
}

TEST_F(CopyTask, InitStepDecides)
{
    struct { int32_t init; int frees, aborts; int32_t result; const char *data; } cases[] = {
        {1, 1, 0, 0, "body"}, {0, 1, 0, 0, ""}, {-1, 0, 1, -1, ""},
    };
    for (const auto &c : cases) {
        pair.Close();
        ASSERT_TRUE(pair.Open());
        record = Record();
        record.initResult = c.init;
        uint32_t id = Start(&kSinkInitClass);
        ASSERT_TRUE(nettest::SendAll(pair.peer, "body"));
        WSock_closesocket(pair.peer);
        pair.peer = INVALID_SOCKET;
        ASSERT_TRUE(Finish(id)) << c.init;
        EXPECT_EQ(c.frees, record.frees) << c.init;
        EXPECT_EQ(c.aborts, record.aborts) << c.init;
        EXPECT_EQ(c.result, result) << c.init;
        EXPECT_EQ(c.data, record.data) << c.init;
    }
}

TEST_F(CopyTask, NoConversionWritesNothing)
{
    request->outputFormat = Atom_Intern("www/present");
    uint32_t id = Start();
    ASSERT_TRUE(Finish(id));
    EXPECT_EQ(-501, result);
    EXPECT_EQ(0, record.writes);
    // The stack was never built: the sink is still the request's.
    request->sink->cls->free(request->sink);
}

// Every allocation that fails after the stack was built ends the stack
// exactly once, with code 0, and reports 20055.
TEST_F(CopyTask, AllocationFailureEndsTheStack)
{
    request->encoding = Atom_Intern("8bit");
    for (int n = 0;; n++) {
        record = Record();
        ErrWin_FreePending();
        result = 12345;
        request->sink = NewSink(&record);
        NetCopyArgs *a = (NetCopyArgs *)Mem_Calloc(1, sizeof(NetCopyArgs));
        a->inType = Atom_Intern("text/plain");
        a->socket = pair.client;
        a->request = request;
        a->result = &result;
        Task *t = Task_Start(Net_CopyToStreamTask, a, nullptr);
        ASSERT_NE(nullptr, t);
        uint32_t id = t->id;
        Mem_FailOnce(n);
        nettest::Turn();
        nettest::Turn();
        Mem_FailOnce(-1);
        if (result != -12) {
            // The start went through: this and later allocations succeed.
            Task_KillDeferred(Task_FromId(id));
            EXPECT_EQ(1, record.aborts);
            EXPECT_EQ(-10000, record.abortCode);
            EXPECT_GE(n, 2); // NetToText, buffer and read block come first
            break;
        }
        ASSERT_TRUE(Finish(id)) << n;
        EXPECT_EQ(1, record.aborts) << n;
        EXPECT_EQ(0, record.abortCode) << n;
        EXPECT_EQ(0, record.frees) << n;
        ASSERT_NE(nullptr, ErrWin_PendingText()) << n;
        EXPECT_NE(nullptr, strstr(ErrWin_PendingText(), "Insufficient memory")) << n;
        ASSERT_LT(n, 10);
    }
}

} // namespace

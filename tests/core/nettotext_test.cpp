// Tests of the line-end normalising stream.
#include "core/stream.h"

#include <gtest/gtest.h>

#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "core/mem.h"
#include "core/task.h"
#include "ui/errwin.h"

namespace {

// The stream below NetToText: records what reaches it and how it ends.
struct Sink {
    // The callbacks get a Stream pointer and cast it to Sink, so base has to stay the first
    // member.
    Stream base;
    std::string data;
    // Filled by Sink_Write alone; characters and strings show up in data and writes but leave no
    // length here.
    std::vector<int32_t> writeLengths;
    int frees = 0;
    int aborts = 0;
    int32_t abortCode = 1;
    int answerAfter = -1; // answer 0 from this many writes on; -1 never
    int writes = 0;
};

// Counts the write first and then compares. With answerAfter = 1 the first write gives 1 > 1, so
// the answer is 1; the second gives 2 > 1, so the answer is 0, as for every later one. Callers
// append their bytes before asking, so a refused write is still found in data.
int32_t Sink_Answer(Sink *s)
{
    s->writes++;
    return (s->answerAfter >= 0 && s->writes > s->answerAfter) ? 0 : 1;
}

void Sink_Free(Stream *s)
{
    ((Sink *)s)->frees++;
}

void Sink_Abort(Stream *s, int32_t code)
{
    ((Sink *)s)->aborts++;
    ((Sink *)s)->abortCode = code;
}

int32_t Sink_PutChar(Stream *s, int c)
{
    Sink *self = (Sink *)s;
    self->data += (char)c;
    return Sink_Answer(self);
}

int32_t Sink_PutString(Stream *s, const char *text)
{
    Sink *self = (Sink *)s;
    self->data += text;
    return Sink_Answer(self);
}

int32_t Sink_Write(Stream *s, const char *bytes, int32_t length)
{
    Sink *self = (Sink *)s;
    self->data.append(bytes, (size_t)length);
    self->writeLengths.push_back(length);
    return Sink_Answer(self);
}

// An init step for the sink: stores what the test put in the scratch word.
int32_t g_initAnswer;
// Holds copies of the argument blocks, so a test can look at them after the task has ended.
std::vector<StreamInitArgs> g_initCalls;

// Answers and finishes in its first step. In a state other than TASK_START it leaves the result
// word alone.
int32_t Sink_Init(LoadContext *, int32_t state, void **params)
{
    StreamInitArgs *args = (StreamInitArgs *)*params;
    if (state == TASK_START) {
        g_initCalls.push_back(*args);
        *args->result = g_initAnswer;
    }
    return TASK_DONE;
}

const StreamClass g_sinkClass = {"Sink",         "Receiving: %s", "Receiving (%s): %s",
                                 nullptr,        Sink_Free,       Sink_Abort,
                                 Sink_PutChar,   Sink_PutString,  Sink_Write};
const StreamClass g_sinkClassWithInit = {"Sink",       "", "",         Sink_Init,     Sink_Free,
                                         Sink_Abort,   Sink_PutChar,   Sink_PutString, Sink_Write};

// Puts a NetToText stream on top of a recording sink. The sink's class must be set before
// NetToText_New, which takes the status formats from it. There is no destructor that ends the
// stream: each test does so through free or abort, and the sink itself lives in the fixture.
struct Fixture {
    Sink sink;
    Stream *stream;
    explicit Fixture(const StreamClass *cls = &g_sinkClass)
    {
        sink.base.cls = cls;
        stream = NetToText_New(&sink.base);
    }
};

// CR LF, a lone CR and a lone LF each become one CR.
std::string Reference(const std::string &in)
{
    std::string out;
    for (size_t i = 0; i < in.size(); i++) {
        if (in[i] == '\r') {
            out += '\r';
            // Steps over the LF of a pair, so it is not counted again. In CR LF LF the CR at 0
            // gives one CR and moves i to 1; the loop goes on at 2, where the lone LF gives the
            // second.
            if (i + 1 < in.size() && in[i + 1] == '\n') i++;
        } else if (in[i] == '\n') {
            out += '\r';
        } else {
            out += in[i];
        }
    }
    return out;
}

// Makes line ends visible in failure messages; both sides of a comparison go through it.
std::string Show(const std::string &s)
{
    std::string out;
    for (char c : s) out += c == '\r' ? std::string("<CR>") : c == '\n' ? std::string("<LF>") : std::string(1, c);
    return out;
}

// Sends the same pieces through write, through putChar and through the in-place converter, and
// expects the same text from all three.
TEST(NetToText, LineEndsInBlocksAndCharacters)
{
    struct Case {
        std::vector<std::string> pieces;
        const char *expected;
    };
    const Case cases[] = {
        {{"x\r\ny\nz\r"}, "x\ry\rz\r"},
        {{"x\r", "\ny"}, "x\ry"},          // a CR LF split between writes
        {{"\r\n\n"}, "\r\r"},              // CR LF LF: two line ends
        {{"\r", "\n", "\n"}, "\r\r"},
        {{"\n\n"}, "\r\r"},
        {{"\r\r\n"}, "\r\r"},
        {{"\n\r"}, "\r\r"},
        {{"a", "", "b"}, "ab"},
        {{""}, ""},
        {{"\r", "a\n"}, "\ra\r"},
    };
    for (const Case &c : cases) {
        std::string label;
        for (const std::string &p : c.pieces) label += "[" + Show(p) + "]";

        // Each route gets its own stream and sink, so the outputs and the state of a line end left
        // open stay apart.
        Fixture byBlock;
        Fixture byChar;
        for (const std::string &p : c.pieces) {
            EXPECT_NE(byBlock.stream->cls->write(byBlock.stream, p.data(), (int32_t)p.size()), 0);
            for (char ch : p) EXPECT_NE(byChar.stream->cls->putChar(byChar.stream, ch), 0);
        }
        EXPECT_EQ(Show(byBlock.sink.data), Show(c.expected)) << "write " << label;
        EXPECT_EQ(Show(byChar.sink.data), Show(c.expected)) << "putChar " << label;

        std::string inPlace;
        // Lives outside the loop over the pieces, because it carries a CR at the end of one piece
        // into the next. For "x\r" then "\ny" the first call gives "x\r" and sets it, and the
        // second drops the LF and gives "y".
        int32_t pending = 0;
        for (const std::string &p : c.pieces) {
            std::vector<char> block(p.begin(), p.end());
            block.push_back('#'); // must stay untouched past the new length
            int32_t n = NetToText_ConvertBlock(block.data(), (int32_t)p.size(), &pending);
            // Converting can shorten a block but not lengthen it, which is what makes working in
            // place possible. This is an ASSERT because the append below reads n bytes from the
            // block.
            ASSERT_LE(n, (int32_t)p.size());
            EXPECT_EQ(block.back(), '#');
            inPlace.append(block.data(), (size_t)n);
        }
        EXPECT_EQ(Show(inPlace), Show(c.expected)) << "ConvertBlock " << label;

        byBlock.stream->cls->free(byBlock.stream);
        byChar.stream->cls->free(byChar.stream);
    }
}

TEST(NetToText, ConvertBlockPendingFlag)
{
    char lf[] = "\n";
    // Starts as if the block before had ended in CR, so the LF is the second half of a pair:
    // nothing is left of the block and the flag is used up.
    int32_t pending = 1;
    EXPECT_EQ(NetToText_ConvertBlock(lf, 1, &pending), 0);
    EXPECT_EQ(pending, 0);
    char text[] = "ab\r";
    // The CR is passed on at once and counted in the length. The flag only remembers that an LF
    // coming next belongs to it.
    EXPECT_EQ(NetToText_ConvertBlock(text, 3, &pending), 3);
    EXPECT_EQ(pending, 1);
    char other[] = "c";
    // A byte other than LF is kept and clears the flag, so a later LF counts as a line end of its
    // own.
    EXPECT_EQ(NetToText_ConvertBlock(other, 1, &pending), 1);
    EXPECT_EQ(pending, 0);
    // A null block gives length 0 even though the length passed in is 5.
    EXPECT_EQ(NetToText_ConvertBlock(nullptr, 5, &pending), 0);
}

// Random bytes, heavy in CR and LF and including NULs, in random-sized
// pieces through all three entry points, against the reference; the
// caller's bytes must come back unchanged.
TEST(NetToText, RandomWritesMatchReference)
{
    // The fixed seed makes a failing round come back on the next run with the same library.
    std::mt19937 rng(20240611u);
    // Four of the ten entries are CR or LF, so pairs, runs and pairs split between pieces are
    // frequent. The last two bytes are negative where char is signed.
    const char alphabet[] = {'\r', '\n', '\r', '\n', 'a', 'z', ' ', '\0', (char)0x85, (char)0xff};
    for (int round = 0; round < 300; round++) {
        size_t length = std::uniform_int_distribution<size_t>(0, 12000)(rng);
        std::string input(length, ' ');
        for (char &c : input) c = alphabet[std::uniform_int_distribution<int>(0, 9)(rng)];

        Fixture f;
        int32_t pending = 0;
        std::string inPlace;
        size_t at = 0;
        while (at < input.size()) {
            // At least one byte, so the loop always moves on; the next line cuts the piece to what
            // is left.
            size_t piece = std::uniform_int_distribution<size_t>(1, 9000)(rng);
            if (piece > input.size() - at) piece = input.size() - at;
            std::string part = input.substr(at, piece);
            const std::string original = part;
            int how = std::uniform_int_distribution<int>(0, 2)(rng);
            // putString takes its length from the NUL, so a piece with a NUL inside goes through
            // write whatever was drawn.
            if (how == 0 || part.find('\0') != std::string::npos) {
                EXPECT_NE(f.stream->cls->write(f.stream, part.data(), (int32_t)part.size()), 0);
            } else if (how == 1) {
                EXPECT_NE(f.stream->cls->putString(f.stream, part.c_str()), 0);
            } else {
                // The cast passes 0xff as 255 and not as -1 where char is signed.
                for (char c : part) f.stream->cls->putChar(f.stream, (unsigned char)c);
            }
            // Must come before the ConvertBlock call, which rewrites part itself.
            ASSERT_EQ(part, original) << "caller's bytes changed, round " << round;

            int32_t n = NetToText_ConvertBlock(&part[0], (int32_t)part.size(), &pending);
            inPlace.append(part.data(), (size_t)n);
            // Advances by the input length; n may be smaller where pairs were joined.
            at += piece;
        }
        // The reference sees the input in one go, so a CR LF cut apart by the random pieces must
        // still come out as one line end.
        const std::string expected = Reference(input);
        ASSERT_EQ(f.sink.data, expected) << "round " << round;
        ASSERT_EQ(inPlace, expected) << "round " << round;
        for (int32_t w : f.sink.writeLengths) ASSERT_GE(w, 0);
        f.stream->cls->free(f.stream);
        ASSERT_EQ(f.sink.frees, 1);
    }
}

// Converting in place is for ConvertBlock; putString and write get constant text here and must
// work on bytes of their own. The text ends in LF, so no open CR reaches from the first call into
// the second.
TEST(NetToText, LeavesConstantTextAlone)
{
    static const char text[] = "line one\r\nline two\n";
    Fixture f;
    EXPECT_NE(f.stream->cls->putString(f.stream, text), 0);
    EXPECT_NE(f.stream->cls->write(f.stream, text, (int32_t)strlen(text)), 0);
    EXPECT_STREQ(text, "line one\r\nline two\n");
    EXPECT_EQ(f.sink.data, "line one\rline two\rline one\rline two\r");
    f.stream->cls->free(f.stream);
}

TEST(NetToText, StopAnswerEndsTheWrite)
{
    Fixture f;
    // The 20000 bytes reach the sink in more than one block. The 0 for the second block must stop
    // the loop and become the answer of the whole write.
    f.sink.answerAfter = 1; // the second write is answered 0
    std::string big(20000, 'q');
    EXPECT_EQ(f.stream->cls->write(f.stream, big.data(), (int32_t)big.size()), 0);
    EXPECT_EQ(f.sink.writes, 2); // no third block after the stop
    f.stream->cls->free(f.stream);
}

// Free and abort each pass down as themselves and not as both: a freed stream frees the next one
// without an abort, and an aborted one hands on its code without a free.
TEST(NetToText, EndsTheNextStreamExactlyOnce)
{
    {
        Fixture f;
        f.stream->cls->free(f.stream);
        EXPECT_EQ(f.sink.frees, 1);
        EXPECT_EQ(f.sink.aborts, 0);
    }
    for (int32_t code : {(int32_t)STREAM_ABORT_STOPPED, (int32_t)STREAM_ABORT_FAILED}) {
        Fixture f;
        f.stream->cls->abort(f.stream, code);
        EXPECT_EQ(f.sink.frees, 0);
        EXPECT_EQ(f.sink.aborts, 1);
        EXPECT_EQ(f.sink.abortCode, code);
    }
}

// The wrapper's class is its own in name and functions, but its two status formats are those of
// the stream below.
TEST(NetToText, ClassTakesTheNextStreamsStatusFormats)
{
    Fixture f;
    ASSERT_NE(f.stream, nullptr);
    const StreamClass *cls = f.stream->cls;
    EXPECT_STREQ(cls->name, "NetToText");
    EXPECT_STREQ(cls->statusFormat, "Receiving: %s");
    EXPECT_STREQ(cls->statusFormatLength, "Receiving (%s): %s");
    EXPECT_EQ(cls->init, NetToText_InitTask);
    EXPECT_EQ(cls->free, NetToText_Free);
    EXPECT_EQ(cls->abort, NetToText_Abort);
    EXPECT_EQ(cls->putChar, NetToText_PutChar);
    EXPECT_EQ(cls->putString, NetToText_PutString);
    EXPECT_EQ(cls->write, NetToText_Write);
    f.stream->cls->free(f.stream);
}

TEST(NetToText, NewOutOfMemoryLeavesTheNextStreamAlone)
{
    Sink sink;
    sink.base.cls = &g_sinkClass;
    // Makes the allocations in NetToText_New fail, until -1 turns this off again.
    Mem_FailAfter(0);
    Stream *s = NetToText_New(&sink.base);
    Mem_FailAfter(-1);
    EXPECT_EQ(s, nullptr);
    // After a failed New the next stream still belongs to the caller, so it must have been neither
    // freed nor aborted.
    EXPECT_EQ(sink.frees + sink.aborts, 0);
    EXPECT_EQ(NetToText_New(nullptr), nullptr);
}

// Runs the init step as a task, as the copy task does, and gives its result.
int32_t RunInit(Stream *stream, Request *request, int failAllocation)
{
    // A value no case expects, so a result word that was never written shows up.
    int32_t result = 12345;
    StreamInitArgs *args = (StreamInitArgs *)Mem_Calloc(1, sizeof(StreamInitArgs));
    args->stream = stream;
    args->request = request;
    args->result = &result;
    Task_Init();
    EXPECT_NE(Task_Start(stream->cls->init, args, nullptr), nullptr);
    // Set only after the argument block and the task exist, so the failure hits the first
    // allocation made while the task runs.
    if (failAllocation) Mem_FailOnce(0);
    // The limit turns a task that never ends into a failed check below instead of a hanging test.
    for (int i = 0; i < 100 && Task_Any(); i++) Task_RunOnce();
    Mem_FailOnce(-1);
    EXPECT_EQ(Task_Any(), 0);
    return result;
}

TEST(NetToText, InitStep)
{
    // Only an address to compare with; nothing here reads a request through it.
    Request *request = reinterpret_cast<Request *>(&g_initAnswer);
    {
        // No init step below: go on.
        Fixture f;
        EXPECT_EQ(RunInit(f.stream, request, 0), 1);
        f.stream->cls->free(f.stream);
    }
    // A positive, a zero and a negative answer must all come through unchanged.
    for (int32_t answer : {5, 0, -1}) {
        // The next stream's init step answers the caller directly.
        g_initCalls.clear();
        g_initAnswer = answer;
        Fixture f(&g_sinkClassWithInit);
        EXPECT_EQ(RunInit(f.stream, request, 0), answer);
        ASSERT_EQ(g_initCalls.size(), 1u);
        EXPECT_EQ(g_initCalls[0].stream, &f.sink.base);
        EXPECT_EQ(g_initCalls[0].request, request);
        f.stream->cls->free(f.stream);
    }
    {
        // Without memory for the next step's block the init fails, so the
        // writer aborts the stack instead of waiting for a word never given.
        g_initCalls.clear();
        g_initAnswer = 5;
        // Drops error text left from earlier, so the text found below was put there by this run.
        ErrWin_FreePending();
        Fixture f(&g_sinkClassWithInit);
        // The sink would have answered 5, so -1 shows that the answer came from the wrapper's own
        // failure path.
        EXPECT_EQ(RunInit(f.stream, request, 1), -1);
        EXPECT_TRUE(g_initCalls.empty());
        const char *pending = ErrWin_PendingText();
        ASSERT_NE(pending, nullptr);
        EXPECT_NE(strstr(pending, "Insufficient memory"), nullptr);
        ErrWin_FreePending();
        f.stream->cls->free(f.stream);
    }
}

} // namespace

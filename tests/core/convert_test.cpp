// Tests of type patterns, the choice of conversion and stream stacks.
#include "core/convert.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "core/atom.h"
#include "core/list.h"
#include "core/mem.h"
#include "core/request.h"
#include "core/stream.h"

namespace {

// The destructor passes -1 to lift the limit when the scope ends. An early return out of the scope
// therefore still restores allocation for the tests that follow.
struct FailAfter {
    explicit FailAfter(int n) { Mem_FailAfter(n); }
    ~FailAfter() { Mem_FailAfter(-1); }
};

// ---- Atoms --------------------------------------------------------------

TEST(Atom, InternIsStableAndCaseSensitive)
{
    Atom a = Atom_Intern("conv-test/atom");
    ASSERT_NE(a, 0u);
    EXPECT_EQ(Atom_Intern("conv-test/atom"), a);
    Atom upper = Atom_Intern("CONV-TEST/ATOM");
    EXPECT_NE(upper, a);
    EXPECT_STREQ(Atom_Name(a), "conv-test/atom");
    EXPECT_STREQ(Atom_Name(upper), "CONV-TEST/ATOM");
    EXPECT_EQ(Atom_Intern(nullptr), 0u);
    EXPECT_EQ(Atom_Name(0), nullptr);
    // Zero and a number far above those issued both give a null name, so Atom_Name can be asked
    // about a number that was never handed out.
    EXPECT_EQ(Atom_Name(0x7fffffffu), nullptr);
}

TEST(Atom, NumberedFromOneInOrderOfInterning)
{
    // Both names must be new when this runs. A name interned earlier would come back with its old
    // number, and the step of exactly one between the two would not hold.
    Atom first = Atom_Intern("conv-test/first-of-pair");
    Atom second = Atom_Intern("conv-test/second-of-pair");
    EXPECT_GE(first, 1u);
    EXPECT_EQ(second, first + 1);
}

// ---- Patterns -----------------------------------------------------------

TEST(ConvTypeMatches, Table)
{
    struct Case {
        const char *pattern;
        const char *type;
        int expected;
    };
    const Case cases[] = {
        {"*", "text/html", 1},
        {"*", "noslash", 1},
        {"*/*", "text/html", 1},
        {"*/*", "noslash", 0},
        {"image/*", "image/gif", 1},
        {"IMAGE/*", "image/gif", 1},
        {"image/*", "IMAGE/GIF", 1},
        {"image/*", "text/gif", 0},
        {"image/*", "imagex/gif", 0},
        {"image/*", "imag/gif", 0},
        {"image/*", "image", 0},
        {"*/gif", "image/gif", 1},
        {"*/GIF", "image/gif", 1},
        {"*/gif", "image/jpeg", 0},
        {"*/gif", "image/gifs", 0},
        {"image/gif", "image/gif", 0}, // no '*': equal atoms are the caller's test
        {"text/html", "text/html", 0},
        {"image/gif", "image/*", 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Conv_TypeMatches(Atom_Intern(c.pattern), Atom_Intern(c.type)), c.expected)
            << c.pattern << " against " << c.type;
    }
    // The names are only read: both still spell what was interned.
    EXPECT_STREQ(Atom_Name(Atom_Intern("image/*")), "image/*");
    EXPECT_STREQ(Atom_Name(Atom_Intern("*/gif")), "*/gif");
}

TEST(ConvTypeMatches, NoneAndUnissuedAtomsNeverMatch)
{
    Atom any = Atom_Intern("*");
    Atom html = Atom_Intern("text/html");
    EXPECT_EQ(Conv_TypeMatches(0, html), 0);
    EXPECT_EQ(Conv_TypeMatches(any, 0), 0);
    // Atoms are numbered upwards from one, so a value this high stands for a number not yet
    // issued. Even the pattern "*" must not match it.
    EXPECT_EQ(Conv_TypeMatches(0x7ffffff0u, html), 0);
    EXPECT_EQ(Conv_TypeMatches(any, 0x7ffffff0u), 0);
}

// ---- Recording streams and converters -------------------------------------

std::vector<std::string> g_log;

// A stream that owns the one below it (or none) and logs how it is ended.
struct LogStream {
    // This has to stay the first member, because the functions below cast the Stream pointer they
    // receive straight to LogStream.
    Stream base;
    std::string *name; // heap, so the record stays a plain struct
    // Owned by this stream and ended together with it. Null marks the bottom of the stack.
    Stream *below;
};

// Writes its own line before passing the call down, so the log reads from top to bottom. The name
// is deleted only after it has been logged, and the record goes last because the other steps still
// read from it.
void Log_Free(Stream *s)
{
    LogStream *self = (LogStream *)s;
    g_log.push_back("free " + *self->name);
    if (self->below) self->below->cls->free(self->below);
    delete self->name;
    Mem_Free(self);
}

// Hands the same code to each stream below and releases the record itself. An abort thus takes the
// place of free, and calling free afterwards would touch released memory.
void Log_Abort(Stream *s, int32_t code)
{
    LogStream *self = (LogStream *)s;
    g_log.push_back("abort " + *self->name + " " + std::to_string(code));
    if (self->below) self->below->cls->abort(self->below, code);
    delete self->name;
    Mem_Free(self);
}

// The three output functions ignore their input and log nothing, so g_log holds only the lines
// that tell how streams ended.
int32_t Log_PutChar(Stream *, int)
{
    return 1;
}

int32_t Log_PutString(Stream *, const char *)
{
    return 1;
}

int32_t Log_Write(Stream *, const char *, int32_t)
{
    return 1;
}

// Filled by position, so the order here must follow the members of StreamClass.
const StreamClass g_logClass = {"Log",       "", "",           nullptr,      Log_Free,
                                Log_Abort,   Log_PutChar,      Log_PutString, Log_Write};

// The new stream takes over the one passed as below. From then on the caller ends only the
// returned stream, and ending it reaches the rest of the chain.
Stream *NewLogStream(const char *name, Stream *below)
{
    LogStream *s = (LogStream *)Mem_Calloc(1, sizeof(LogStream));
    s->base.cls = &g_logClass;
    s->name = new std::string(name);
    s->below = below;
    return &s->base;
}

// The arguments of one converter call, kept for later comparison. The pointers are borrowed, and
// the sink may already be gone once the stack has been freed, so compare it but do not follow it.
struct ConverterCall {
    std::string converter;
    LoadContext *window;
    Request *request;
    intptr_t param;
    Atom inType;
    Atom outType;
    Stream *sink;
};
std::vector<ConverterCall> g_calls;

// Each N makes a separate function with its own address, which lets a plain function pointer tell
// the log which entry was chosen. N must stay within the four names.
template <int N>
Stream *Converter(LoadContext *window, Request *request, intptr_t param, Atom inType,
                  Atom outType, Stream *sink)
{
    static const char *const names[] = {"A", "B", "C", "D"};
    g_calls.push_back({names[N], window, request, param, inType, outType, sink});
    // Two streams of its own on top of the sink, as a parser in front of a
    // builder would be.
    Stream *lower = NewLogStream((std::string(names[N]) + ".lower").c_str(), sink);
    // Ending the returned stream ends upper, then lower, then the sink. With a null sink the chain
    // simply stops at lower.
    return NewLogStream((std::string(names[N]) + ".upper").c_str(), lower);
}

struct Entry {
    const char *in;
    const char *out;
    int converter; // index into A..D
    float quality;
};

// The index has to agree with the names inside Converter: entry 2 here must report itself as "C".
const ConverterFn g_converters[] = {Converter<0>, Converter<1>, Converter<2>, Converter<3>};

class ConvTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_log.clear();
        g_calls.clear();
        // The zeroed record leaves sink null, so tests that only look at the choice need not
        // supply one.
        request_ = (Request *)Mem_Calloc(1, sizeof(Request));
        request_->conversions = List_New();
        request_->outputFormat = Atom_Intern("www/present");
    }
    // The list is freed before the record that holds its pointer. A sink is not released here, so
    // a test that sets one must end it, either through the stack or directly.
    void TearDown() override
    {
        Conv_FreeList(request_->conversions);
        Mem_Free(request_);
        Conv_FreeGlobal();
    }
    // A failed ASSERT in here returns from Add only; the calling test goes on with the entries
    // added so far.
    void Add(const std::vector<Entry> &entries)
    {
        for (const Entry &e : entries)
            ASSERT_EQ(Conv_Add(request_->conversions, e.in, e.out, g_converters[e.converter],
                               e.quality),
                      0);
    }
    // The converter Conv_StreamStack calls, or "" for none; the stack it
    // built is freed.
    std::string Chosen(const char *inType)
    {
        // Emptied first so that g_calls[0] can only come from this call. An empty result then
        // means that no converter ran.
        g_calls.clear();
        Stream *s = Conv_StreamStack(nullptr, Atom_Intern(inType), request_);
        if (s) s->cls->free(s);
        return g_calls.empty() ? "" : g_calls[0].converter;
    }
    Request *request_ = nullptr;
};

TEST_F(ConvTest, ChoosesHighestQualityAndLastRegisteredOnTies)
{
    struct Case {
        const char *what;
        std::vector<Entry> entries; // in registration order
        const char *out;
        const char *in;
        const char *expected;
    };
    const Case cases[] = {
        {"tie: last registered wins",
         {{"text/html", "www/present", 0, 1.0f}, {"text/html", "www/present", 1, 1.0f}},
         "www/present", "text/html", "B"},
        {"higher quality registered first",
         {{"text/html", "www/present", 0, 1.0f}, {"text/html", "www/present", 1, 0.5f}},
         "www/present", "text/html", "A"},
        {"higher quality registered last",
         {{"text/html", "www/present", 1, 0.5f}, {"text/html", "www/present", 0, 1.0f}},
         "www/present", "text/html", "A"},
        {"exact type beats the wildcard by quality",
         {{"*/*", "www/present", 0, 0.3f}, {"text/html", "www/present", 1, 1.0f}},
         "www/present", "text/html", "B"},
        {"wildcard takes an unknown type",
         {{"*/*", "www/present", 0, 0.3f}, {"text/html", "www/present", 1, 1.0f}},
         "www/present", "application/zip", "A"},
        {"a wildcard tie goes to the later one, exact or not",
         {{"text/html", "www/present", 1, 0.3f}, {"*/*", "www/present", 0, 0.3f}},
         "www/present", "text/html", "A"},
        {"major-type pattern",
         {{"image/*", "www/present", 2, 0.5f}, {"*/*", "www/present", 0, 0.3f}},
         "www/present", "IMAGE/PNG", "C"},
        {"subtype pattern",
         {{"*/gif", "www/present", 3, 0.5f}, {"*/*", "www/present", 0, 0.3f}},
         "www/present", "image/gif", "D"},
        {"pattern on the output side",
         {{"text/html", "www/*", 2, 1.0f}},
         "www/present", "text/html", "C"},
        {"output must match too",
         {{"text/html", "www/hotlist", 0, 1.0f}, {"*/*", "www/unknown", 1, 0.3f}},
         "www/present", "text/html", ""},
        {"any quality beats nothing",
         {{"text/plain", "www/present", 0, -5.0f}},
         "www/present", "text/plain", "A"},
        {"no entry qualifies",
         {{"image/gif", "www/inline_image", 0, 1.0f}},
         "www/present", "image/gif", ""},
        {"empty list", {}, "www/present", "text/html", ""},
    };
    for (const Case &c : cases) {
        // Each case starts with a new list, since entries left from the case before would compete
        // with its own.
        Conv_FreeList(request_->conversions);
        request_->conversions = List_New();
        Add(c.entries);
        request_->outputFormat = Atom_Intern(c.out);
        EXPECT_EQ(Chosen(c.in), c.expected) << c.what;
        // Conv_FindBest must agree with the stack: it finds an entry exactly when the expected
        // name is not empty.
        const Conversion *best = Conv_FindBest(request_, Atom_Intern(c.in));
        EXPECT_EQ(best != nullptr, c.expected[0] != '\0') << c.what;
    }
}

TEST_F(ConvTest, ConverterGetsActualTypesAndTheSink)
{
    // Both sides are patterns, so the recorded types show whether the converter was given the
    // actual types or the text of the entry.
    Add({{"*/*", "www/*", 0, 0.3f}});
    Stream *sink = NewLogStream("sink", nullptr);
    request_->sink = sink;
    // The converter only records the window pointer, so the address of one byte is enough to give
    // a distinct value to compare.
    static char windowStore;
    LoadContext *window = reinterpret_cast<LoadContext *>(&windowStore);
    Stream *top = Conv_StreamStack(window, Atom_Intern("text/plain"), request_);
    ASSERT_NE(top, nullptr);
    ASSERT_EQ(g_calls.size(), 1u);
    const ConverterCall &call = g_calls[0];
    EXPECT_EQ(call.window, window);
    EXPECT_EQ(call.request, request_);
    EXPECT_EQ(call.param, 0);
    EXPECT_EQ(call.inType, Atom_Intern("text/plain"));
    EXPECT_EQ(call.outType, Atom_Intern("www/present"));
    EXPECT_EQ(call.sink, sink);
    // The stack owns the sink by now, so this one call releases all three streams.
    top->cls->free(top);
}

TEST_F(ConvTest, SinkComesBackForAnyOutputOrTheSameType)
{
    // This entry would fit both requests below. An empty g_calls therefore shows that the sink was
    // returned without any converter being run.
    Add({{"*/*", "*", 0, 1.0f}});
    Stream *sink = NewLogStream("sink", nullptr);
    request_->sink = sink;

    request_->outputFormat = Atom_Intern("*/*");
    EXPECT_EQ(Conv_StreamStack(nullptr, Atom_Intern("application/zip"), request_), sink);
    request_->outputFormat = Atom_Intern("text/html");
    EXPECT_EQ(Conv_StreamStack(nullptr, Atom_Intern("text/html"), request_), sink);
    EXPECT_TRUE(g_calls.empty());
    // No stack was built on top of the sink, so it still belongs to the test.
    sink->cls->free(sink);
}

TEST_F(ConvTest, EveryStreamOfAStackEndsExactlyOnce)
{
    Add({{"text/html", "www/present", 0, 1.0f}});
    // The first pass frees the stack and the second aborts it. Each needs a new sink, because
    // ending the stack destroys the old one.
    for (int aborted = 0; aborted < 2; aborted++) {
        g_log.clear();
        request_->sink = NewLogStream("sink", nullptr);
        Stream *top = Conv_StreamStack(nullptr, Atom_Intern("text/html"), request_);
        ASSERT_NE(top, nullptr);
        std::vector<std::string> expected;
        if (aborted) {
            top->cls->abort(top, STREAM_ABORT_STOPPED);
            expected = {"abort A.upper -10000", "abort A.lower -10000", "abort sink -10000"};
        } else {
            top->cls->free(top);
            expected = {"free A.upper", "free A.lower", "free sink"};
        }
        // Comparing the whole log catches a stream that is ended twice as well as one that is
        // skipped, and it fixes the order from top to bottom.
        EXPECT_EQ(g_log, expected);
    }
}

TEST_F(ConvTest, AddPutsTheNewestFirst)
{
    Add({{"text/html", "www/present", 0, 1.0f}, {"image/gif", "www/inline_image", 1, 0.8f}});
    // The image entry was added second yet stands at index 0. This order is what lets a later
    // registration be met first in a search from the front.
    const Conversion *front = (const Conversion *)List_ObjectAt(request_->conversions, 0);
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(front->inType, Atom_Intern("image/gif"));
    EXPECT_EQ(front->outType, Atom_Intern("www/inline_image"));
    EXPECT_EQ(front->converter, g_converters[1]);
    EXPECT_EQ(front->param, 0);
    EXPECT_FLOAT_EQ(front->quality, 0.8f);
    EXPECT_EQ(List_Count(request_->conversions), 2);
}

TEST_F(ConvTest, AddOutOfMemoryLeavesTheListUnchanged)
{
    // Interning both names beforehand keeps atom allocations out of the count, so that n = 0 hits
    // the record and n = 1 the list node.
    Atom_Intern("text/html");
    Atom_Intern("www/present");
    EXPECT_EQ(Conv_Add(nullptr, "text/html", "www/present", g_converters[0], 1.0f), -1);
    for (int n = 0; n < 2; n++) { // the record, then the list node
        Mem_FailOnce(n);
        EXPECT_EQ(Conv_Add(request_->conversions, "text/html", "www/present", g_converters[0],
                           1.0f),
                  -1)
            << n;
        // Disarms the failure in case it was not used up, so it cannot hit a later allocation.
        Mem_FailOnce(-1);
        EXPECT_EQ(List_Count(request_->conversions), 0) << n;
    }
    {
        // Here the input name is new, so the call needs memory for the atom too and must still
        // report -1.
        FailAfter fail(0); // nothing can be allocated
        EXPECT_EQ(Conv_Add(request_->conversions, "conv-test/never-interned", "www/present",
                           g_converters[0], 1.0f),
                  -1);
    }
    EXPECT_EQ(List_Count(request_->conversions), 0);
    Conv_FreeList(nullptr);
}

} // namespace

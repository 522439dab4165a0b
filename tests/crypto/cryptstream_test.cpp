/*
 * Checks file streams, text streams that escape leading dashes, and the bridge that moves counted
 * bytes through a stream. Each is called through function pointers, with its context passed back
 * as the last argument. A file stream's context is a FILE set by the test and closed by TempFile,
 * not by the stream. A text stream sits on a lower stream, which Lines keeps in memory here, and
 * must be freed before the quarantine counts are read.
 */
#include "crypto/cryptstream.h"
#include "crypto/crypterr.h"

#include "tests/core/file_util.h"
#include "tests/crypto/crypt_testalloc.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

// A temporary file holding the given bytes, opened in the given mode.
class TempFile {
public:
    explicit TempFile(const std::string &bytes)
    {
        // The counter gives each file of the run its own path, so two alive in one test do not
        // collide.
        static int serial;
        path_ = testing::TempDir() + "cryptstream" + std::to_string(++serial) + ".txt";
        // Binary mode, so that the runtime does not change the line ends under test.
        FILE *f = fopen(path_.c_str(), "wb");
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    ~TempFile()
    {
        // Closed before removal, since Windows does not delete a file that is still open this way.
        if (f_) fclose(f_);
        remove(path_.c_str());
    }
    // Closes the handle from the last Open, so a stream still using that one needs its context set
    // again.
    FILE *Open(const char *mode)
    {
        if (f_) fclose(f_);
        f_ = fopen(path_.c_str(), mode);
        return f_;
    }
    std::string Contents()
    {
        // Closing flushes what is still buffered; without it the read could miss the end. The null
        // keeps the destructor from closing again.
        if (f_) fclose(f_);
        f_ = nullptr;
        return testfile::ReadAll(path_);
    }

private:
    std::string path_;
    FILE *f_ = nullptr;
};

// Collects blocks until a non-zero status, which is left in *last. max must not exceed the 64
// bytes of buf.
static std::vector<std::string> ReadBlocks(CryptStream *s, size_t max, int *last)
{
    std::vector<std::string> out;
    unsigned char buf[64];
    for (;;) {
        size_t n = 0;
        *last = s->readBlock(buf, &n, max, s->context);
        if (*last) break;
        out.emplace_back(reinterpret_cast<char *>(buf), n);
        // Stops a stream that never reports its end; *last is then 0, so a check for the end
        // status fails.
        if (out.size() > 20) break;
    }
    return out;
}

TEST(FileStream, TextModeEndsEveryLineWithCrLfBinaryModeKeepsTheBytes)
{
    TempFile file("one\ntwo\r\nthree");
    CryptStream text, binary;
    CryptHost_NewFileStream(&text, CRYPT_FILE_TEXT);
    CryptHost_NewFileStream(&binary, CRYPT_FILE_BINARY);
    EXPECT_EQ(text.context, nullptr);
    text.context = file.Open("r");
    int last;
    // An existing CR LF is not doubled, and the last line gets one although the file has none.
    EXPECT_EQ(ReadBlocks(&text, 64, &last),
              (std::vector<std::string>{"one\r\n", "two\r\n", "three\r\n"}));
    EXPECT_EQ(last, CRYPT_E_END_OF_STREAM);
    EXPECT_EQ(text.reset(text.context), 0);
    // A short buffer takes a line in parts, each with its own line end.
    EXPECT_EQ(ReadBlocks(&text, 5, &last)[0], "one\r\n");
    binary.context = file.Open("rb");
    // The 14 bytes are cut at 6, 6 and 2 without regard to lines.
    EXPECT_EQ(ReadBlocks(&binary, 6, &last), (std::vector<std::string>{"one\ntw", "o\r\nthr", "ee"}));
    EXPECT_EQ(last, CRYPT_E_END_OF_STREAM);
    char line[8];
    binary.reset(binary.context);
    // readLine drops the line end, be it LF or CR LF, even in binary mode.
    EXPECT_EQ(binary.readLine(line, sizeof line, binary.context), 0);
    EXPECT_STREQ(line, "one");
    EXPECT_EQ(binary.readLine(line, sizeof line, binary.context), 0);
    EXPECT_STREQ(line, "two");
}

TEST(FileStream, WrittenLinesEndInOneCrLfOnDisk)
{
    for (int mode : {CRYPT_FILE_TEXT, CRYPT_FILE_BINARY}) {
        TempFile file("");
        CryptStream s;
        CryptHost_NewFileStream(&s, mode);
        s.context = file.Open(mode == CRYPT_FILE_TEXT ? "w" : "wb");
        EXPECT_EQ(s.writeLine("first", s.context), 0);
        EXPECT_EQ(s.writeLine("", s.context), 0);
        const char block[] = "a\r\nb";
        // Length 4 leaves out the array's terminating zero.
        EXPECT_EQ(s.writeBlock(reinterpret_cast<const unsigned char *>(block), 4, s.context), 0);
#ifdef _WIN32
        // msvcrt text mode writes "\n" as CR LF: never CR CR LF.
        std::string want = "first\r\n\r\na\r\nb";
#else
        // Elsewhere text mode leaves "\n" alone, so the file shows what the stream hands the
        // runtime: a bare LF, even for the CR LF inside the block.
        std::string want = mode == CRYPT_FILE_TEXT ? "first\n\na\nb" : "first\r\n\r\na\r\nb";
#endif
        EXPECT_EQ(file.Contents(), mode == CRYPT_FILE_BINARY ? "first\r\n\r\na\r\nb" : want) << mode;
    }
}

TEST(FileStream, ControlZEndsATextFileOnlyWhereTheRuntimeSaysSo)
{
    // The literal is split because a hex escape runs on through every hex digit, and c and d are
    // hex digits.
    TempFile file("ab\x1a" "cd\n");
    CryptStream text, binary;
    CryptHost_NewFileStream(&text, CRYPT_FILE_TEXT);
    CryptHost_NewFileStream(&binary, CRYPT_FILE_BINARY);
    text.context = file.Open("r");
    int last;
    std::vector<std::string> lines = ReadBlocks(&text, 64, &last);
#ifdef _WIN32
    // The Windows runtime ends the file at the control character; the cut line still gets its CR
    // LF.
    EXPECT_EQ(lines, (std::vector<std::string>{"ab\r\n"}));
#else
    EXPECT_EQ(lines, (std::vector<std::string>{"ab\x1a" "cd\r\n"}));
#endif
    EXPECT_EQ(last, CRYPT_E_END_OF_STREAM);
    binary.context = file.Open("rb");
    EXPECT_EQ(ReadBlocks(&binary, 64, &last), (std::vector<std::string>{"ab\x1a" "cd\n"}));
}

// A lower stream that keeps the lines written to it and hands out lines.
struct Lines {
    std::vector<std::string> written;
    std::vector<std::string> toRead;
    size_t next = 0;
    int failWrite = 0;
};
static int LinesRead(char *buf, size_t size, void *ctx)
{
    Lines *l = static_cast<Lines *>(ctx);
    if (l->next == l->toRead.size()) return CRYPT_E_END_OF_STREAM;
    // snprintf cuts a line that is too long for the buffer and still terminates it.
    snprintf(buf, size, "%s", l->toRead[l->next++].c_str());
    return 0;
}
static int LinesWrite(const char *text, void *ctx)
{
    Lines *l = static_cast<Lines *>(ctx);
    if (l->failWrite) return CRYPT_E_IO;
    l->written.push_back(text);
    return 0;
}
static int LinesReset(void *ctx)
{
    // Rewinds the reading side; the lines written so far are kept.
    static_cast<Lines *>(ctx)->next = 0;
    return 0;
}

// The context to pass is the text stream itself, not base.context.
static int Write(CryptTextStream *t, const std::string &s)
{
    return t->base.writeBlock(reinterpret_cast<const unsigned char *>(s.data()), s.size(), t);
}

TEST(TextStream, DashesAreEscapedOnTheWayOutAndUnescapedOnTheWayIn)
{
    CryptQuarantine q;
    Lines lines;
    // Just "- " before another dash is an escape: "- -----" loses it, while "- a" and "--x" come
    // through whole.
    lines.toRead = {"- -----", "- a", "plain", "--x"};
    CryptStream lower = {LinesRead, LinesWrite, nullptr, LinesReset, nullptr, &lines, nullptr};
    CryptTextStream t;
    CryptHost_NewTextStream(&t, &lower);
    int last;
    std::vector<std::string> want = {"-----\r\n", "- a\r\n", "plain\r\n", "--x\r\n"};
    EXPECT_EQ(ReadBlocks(&t.base, 64, &last), want);
    EXPECT_EQ(last, CRYPT_E_END_OF_STREAM);
    unsigned char b[8];
    size_t n;
    // The end is lasting: another read reports it again until reset, which also rewinds the lower
    // stream.
    EXPECT_EQ(t.base.readBlock(b, &n, 8, &t), CRYPT_E_END_OF_STREAM);
    EXPECT_EQ(t.base.reset(&t), 0);
    EXPECT_EQ(ReadBlocks(&t.base, 64, &last).size(), 4u);

    // The CR ends one write and its LF starts the next, so the stream must carry state between
    // calls. Each finished line goes down without its line end, the empty one included, and the
    // tail is held back because its line never ends.
    EXPECT_EQ(Write(&t, "-BEGIN\r\nbody\r"), 0);
    EXPECT_EQ(Write(&t, "\n\r\ntail without end"), 0);
    EXPECT_EQ(lines.written, (std::vector<std::string>{"- -BEGIN", "body", ""}));
    // The call returns the general I/O code; the precise reason is in t.error.
    EXPECT_EQ(t.base.readLine(reinterpret_cast<char *>(b), 8, &t), CRYPT_E_IO);
    EXPECT_EQ(t.error, CRYPT_E_UNSUPPORTED);
    CryptHost_FreeTextStream(&t);
    EXPECT_EQ(q.unwiped(), 0);
    EXPECT_EQ(q.leaked(), 0);
}

TEST(TextStream, LineEndsAndLengthsAreChecked)
{
    struct { std::string bytes; int rc; int error; } cases[] = {
        {std::string(997, 'x') + "\r\n", 0, 0},
        {std::string(998, 'x') + "\r\n", CRYPT_E_IO, CRYPT_E_DATA},
        {"lf only\n", CRYPT_E_IO, CRYPT_E_DATA},
        {"\n", CRYPT_E_IO, CRYPT_E_DATA},
        {"ok\r\n", 0, 0},
    };
    for (auto &c : cases) {
        CryptQuarantine q;
        Lines lines;
        CryptStream lower = {LinesRead, LinesWrite, nullptr, LinesReset, nullptr, &lines, nullptr};
        CryptTextStream t;
        CryptHost_NewTextStream(&t, &lower);
        EXPECT_EQ(Write(&t, c.bytes), c.rc) << c.bytes.size();
        EXPECT_EQ(t.error, c.error);
        EXPECT_EQ(lines.written.size(), c.rc ? 0u : 1u);
        // From here the lower stream refuses writes, so even a well-formed line must fail.
        lines.failWrite = 1;
        EXPECT_EQ(Write(&t, "y\r\n"), c.rc ? CRYPT_E_IO : CRYPT_E_IO);
        if (!c.rc) {
            // A failure from below is recorded under its own code, apart from the CRYPT_E_DATA of
            // a badly formed line.
            EXPECT_EQ(t.error, CRYPT_E_ENHANCED_IO);
        }
        CryptHost_FreeTextStream(&t);
        EXPECT_EQ(q.unwiped(), 0);
        EXPECT_EQ(q.leaked(), 0);
    }
}

TEST(StreamBridge, ReadsUntilTheWantedCountOrTheEnd)
{
    TempFile file(std::string(100, 'q'));
    CryptStream s;
    CryptHost_NewFileStream(&s, CRYPT_FILE_BINARY);
    s.context = file.Open("rb");
    CryptStreamBridge bridge = {&CryptStream_BridgeOps, &s};
    unsigned char buf[200];
    size_t n = 0;
    EXPECT_EQ(bridge.ops->read(&bridge, buf, &n, 60), 0);
    EXPECT_EQ(n, 60u);
    // Asking for 60 of the remaining 40 succeeds with a short count. The end is no error to the
    // bridge: status 0 with n = 0 marks it.
    EXPECT_EQ(CryptStream_BerRead(&bridge, buf, &n, 60), 0);
    EXPECT_EQ(n, 40u);
    EXPECT_EQ(CryptStream_BerRead(&bridge, buf, &n, 60), 0);
    EXPECT_EQ(n, 0u);
    Lines lines;
    lines.failWrite = 1;
    CryptStream lower = {LinesRead, LinesWrite, nullptr, LinesReset, nullptr, &lines, nullptr};
    CryptTextStream t;
    CryptHost_NewTextStream(&t, &lower);
    CryptStreamBridge tb = {&CryptStream_BridgeOps, &t.base};
    // The line has to be complete, or nothing would be passed to the failing lower stream.
    EXPECT_EQ(CryptStream_BerWrite(&tb, reinterpret_cast<const unsigned char *>("x\r\n"), 3), CRYPT_E_IO);
    CryptHost_FreeTextStream(&t);
}

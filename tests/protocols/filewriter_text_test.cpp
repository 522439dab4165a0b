// Saved-file names and helper command lines, made from text that URLs and
// settings supply.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "protocols/filewriter.h"

namespace {

// Checks how a URL and a suffix become a file name, and how a format and a list of values become a
// command line. Two helpers, Name and Command, run the builders on a stack buffer and hand back a
// std::string, so a test can compare whole results. The name tests go through a table of rules,
// then the counter behind numbered names, the length limits and the device-name check; the command
// tests cover substitution, quoting and size. Name passes a fresh zero counter unless the caller
// supplies one, so a lone call that needs a number yields zel0.
std::string Name(const char *url, const char *suffix = nullptr, int longNames = 1,
                 uint32_t *counter = nullptr, size_t maxLength = FILEWRITER_PATH_MAX)
{
    char buffer[FILEWRITER_NAME_SIZE];
    // With no NUL in the filled buffer, the terminator that strlen finds below can only have come
    // from the builder.
    memset(buffer, 'x', sizeof buffer);
    uint32_t local = 0;
    FileWriter_BuildName(buffer, sizeof buffer, maxLength, url, suffix, longNames,
                         counter ? counter : &local);
    EXPECT_LT(strlen(buffer), sizeof buffer);
    return buffer;
}

TEST(FileWriterName, FromTheURL)
{
    // The base ends at the first dot and the extension starts after the last one, so
    // report.final.pdf gives report.pdf. With longNames set, the URL's own extension wins and the
    // suffix only fills a gap; with it clear, the suffix wins and the base is cut to 8 characters,
    // so annualreport.html with htm gives annualre.htm.
    struct Case {
        const char *url, *suffix;
        int longNames;
        const char *expected;
    } cases[] = {
        {"http://h/docs/report.final.pdf", nullptr, 1, "report.pdf"},
        {"http://h/annualreport.html", "htm", 1, "annualreport.html"},
        {"http://h/annualreport.html", "htm", 0, "annualre.htm"},
        {"http://h/a.b/readme", "txt", 1, "readme.txt"},
        {"http://h/data", nullptr, 1, "data.tmp"},
        {"http://h/pic.jpeg", "jpg", 0, "pic.jpg"},
        // Query and anchor are not part of the name.
        {"http://h/get.cgi?file=x.exe", nullptr, 1, "get.cgi"},
        {"http://h/a.zip#part", nullptr, 1, "a.zip"},
        {"http://h/dir/?x=/y", "gif", 1, "zel0.gif"},
        // Characters a name cannot hold, and blanks, become '_'; a ':' would
        // open an alternate stream.
        {"http://h/a b\"c|d*e<f>.txt", nullptr, 1, "a_b_c_d_e_f_.txt"},
        {"http://h/x:evil.txt", nullptr, 1, "x_evil.txt"},
        {"http://h/x.t:y", nullptr, 1, "x.t_y"},
        {"http://h/back\\slash.txt", nullptr, 1, "slash.txt"},
        // Device names would open the device.
        {"http://h/con.txt", nullptr, 1, "_con.txt"},
        {"http://h/NUL", "txt", 1, "_NUL.txt"},
        {"http://h/com1.html", nullptr, 1, "_com1.html"},
        {"http://h/console.txt", nullptr, 1, "console.txt"},
        {"http://h/files/", "h:t", 1, "zel0.h_t"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Name(c.url, c.suffix, c.longNames), c.expected) << c.url;
}

TEST(FileWriterName, EmptyBasesCount)
{
    // The three calls share this counter, so each name without a base takes the next number.
    uint32_t counter = 0;
    EXPECT_EQ(Name("http://h/", "gif", 1, &counter), "zel0.gif");
    // Nothing stands before the dot, so the base counts as empty and "profile" is the extension:
    // the number 1 supplies the base.
    EXPECT_EQ(Name("http://h/.profile", nullptr, 1, &counter), "zel1.profile");
    EXPECT_EQ(Name(nullptr, nullptr, 1, &counter), "zel2.tmp");
    EXPECT_EQ(counter, 3u);
}

TEST(FileWriterName, LongNamesAreBounded)
{
    // Both the base (600) and the extension (100) are far too long, so shortening one of them
    // alone does not cover every limit tested here.
    std::string url = "http://h/" + std::string(600, 'a') + "." + std::string(100, 'e');
    std::string name = Name(url.c_str());
    EXPECT_LE(name.size(), 259u);
    EXPECT_EQ(name.substr(0, 10), "aaaaaaaaaa");
    // The dot must survive the shortening, or the name would lose its extension.
    EXPECT_NE(name.find('.'), std::string::npos);
    // Room for the directory in front of it.
    name = Name(url.c_str(), nullptr, 1, nullptr, 40);
    EXPECT_EQ(name.size(), 40u);
    // The base is all 'a' and the extension all 'e', so a final 'e' shows that part of the
    // extension was kept in the 40 characters.
    EXPECT_EQ(name.back(), 'e');
    // A small buffer is never overrun.
    char small[16];
    memset(small, 'x', sizeof small);
    uint32_t n = 0;
    // The length limit of 200 is larger than the 16-byte buffer, so here the buffer size has to
    // win: at most 15 characters and the NUL.
    FileWriter_BuildName(small, sizeof small, 200, url.c_str(), nullptr, 1, &n);
    EXPECT_LE(strlen(small), sizeof small - 1);
}

TEST(FileWriterName, DeviceNames)
{
    // Case does not matter, and neither an extension nor blanks before the dot hide a device name.
    const char *devices[] = {"CON", "con", "Prn", "aux", "nul", "COM1", "lpt9", "conin$",
                             "CONOUT$", "nul.txt", "con .txt", "aux."};
    for (const char *d : devices) EXPECT_EQ(FileWriter_IsDeviceName(d, strlen(d)), 1) << d;
    // Near misses: a port name needs exactly one digit from 1 up, and the part before the first
    // dot must match as a whole.
    const char *plain[] = {"", "COM", "COM0", "LPT10", "nulls", "xcon", ".con", "conx.txt"};
    for (const char *d : plain) EXPECT_EQ(FileWriter_IsDeviceName(d, strlen(d)), 0) << d;
    // Only the given length is examined, so a name can be checked in the middle of a longer path
    // without a terminator after it.
    EXPECT_EQ(FileWriter_IsDeviceName("nul\\rest", 3), 1);
}

// A negative result comes back as "<too long:", the buffer's content and ">", so one comparison
// checks both the failure and what was left in the buffer. The size must not exceed the 512 bytes
// of the local buffer.
std::string Command(const char *format, std::initializer_list<const char *> values, int quote,
                    size_t size = 512)
{
    char out[512];
    std::vector<const char *> v(values);
    int32_t n = FileWriter_BuildCommand(out, size, format, v.data(), (int)v.size(), quote);
    if (n < 0) return "<too long:" + std::string(out) + ">";
    // The builder returns the length without the NUL.
    EXPECT_EQ((size_t)n, strlen(out));
    return out;
}

TEST(FileWriterCommand, OnlyTheFirstValuesReplaceLiteralS)
{
    const char *p = "C:\\my temp\\a b.gif";
    // The count limits how many %s are replaced: with 3, the fourth stays as text. A %s already in
    // quotes gets no second pair, %% becomes one percent sign, and a lone % at the end is kept.
    struct Case {
        const char *format;
        int count;
        const char *expected;
    } cases[] = {
        {"view.exe %s", 1, "view.exe \"C:\\my temp\\a b.gif\""},
        {"view.exe \"%s\"", 1, "view.exe \"C:\\my temp\\a b.gif\""},
        {"cmp %s %s", 3, "cmp \"C:\\my temp\\a b.gif\" \"C:\\my temp\\a b.gif\""},
        {"view.exe", 3, "view.exe"},
        {"a %s b %s c %s d %s", 3,
         "a \"C:\\my temp\\a b.gif\" b \"C:\\my temp\\a b.gif\" c \"C:\\my temp\\a b.gif\" d %s"},
        // Nothing else is a conversion: a format would read what is not there.
        {"x %d %n %p %x %s", 1, "x %d %n %p %x \"C:\\my temp\\a b.gif\""},
        {"100%% %s", 1, "100% \"C:\\my temp\\a b.gif\""},
        {"end %", 1, "end %"},
    };
    for (const Case &c : cases) {
        // Three values are always there, even when the row's count is 1; the path contains a
        // blank, so missing quotes would split it into two arguments.
        std::vector<const char *> values(3, p);
        char out[512];
        int32_t n = FileWriter_BuildCommand(out, sizeof out, c.format, values.data(), c.count, 1);
        EXPECT_GE(n, 0) << c.format;
        EXPECT_STREQ(out, c.expected) << c.format;
    }
}

TEST(FileWriterCommand, UnquotedValuesAndLimits)
{
    EXPECT_EQ(Command("telnet.exe %s -l %s", {"host", "guest"}, 0), "telnet.exe host -l guest");
    // A null value is inserted as empty text, and the blank in front of it stays.
    EXPECT_EQ(Command("telnet.exe %s %s", {"host", nullptr}, 0), "telnet.exe host ");
    EXPECT_EQ(Command(nullptr, {"x"}, 1), "");
    // The result must fit: 9 characters and the NUL need 10 bytes.
    EXPECT_EQ(Command("prog %s", {"abcd"}, 0, 10), "prog abcd");
    // One byte short is a failure that leaves an empty string, not a truncated command that could
    // still be run.
    EXPECT_EQ(Command("prog %s", {"abcd"}, 0, 9), "<too long:>");
}

} // namespace

/*
 * Checks how the file-type and custom-menu sections of the preferences file travel into g_Prefs
 * and back. A test writes ini text, loads it with Pref_LoadFileTypes or LoadFrom, then compares a
 * flattened copy of the registry or menu with the expected entries; the saving tests go the other
 * way, through Pref_SaveFileTypes and Ini_Value. Loading also rewrites the sections, so several
 * tests look at the file after a load as well. The registry is global state, so a test that loads
 * more than once has to mind what the previous load left there.
 */
#include "core/filetypes.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/atom.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/strtab.h"
#include "protocols/mime.h"
#include "tests/core/prefs_test_util.h"
#include "ui/errwin.h"

namespace {

// The registry starts empty, so that it holds exactly what the file lists.
class FileTypesTest : public PrefsTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first, since MIME_FreeAll has to clear whatever registry stands
        // once the preferences are set up.
        PrefsTest::SetUp();
        MIME_FreeAll();
    }
};

// Holds one registry entry as plain strings, so that a whole list can be compared and printed in
// one expectation and stays valid after the registry is freed.
struct Registered {
    std::string type, description, suffixes, encoding, command, service;
};

// Walks the table by index, so the result keeps the registration order and the comparisons check
// order as well as content. Each entry's data word is a MimeType pointer in disguise. No type here
// may have a presenter, because types that come from the file bring only text.
std::vector<Registered> RegisteredTypes()
{
    std::vector<Registered> out;
    for (int i = 0; i < StrTab_Count(g_Prefs.mimeTypes); i++) {
        const char *type = nullptr;
        StrTabData data = 0;
        EXPECT_EQ(StrTab_GetAt(g_Prefs.mimeTypes, i, &type, nullptr, &data), 0);
        const MimeType *m = (const MimeType *)data;
        EXPECT_EQ(m->presenter, nullptr);
        // The list keeps a blank after every suffix.
        std::string suffixes = m->suffixes;
        // Takes off one blank at most, so ".gif .gfx " compares as ".gif .gfx" and the blanks
        // between suffixes stay.
        if (!suffixes.empty() && suffixes.back() == ' ') suffixes.pop_back();
        // Atom_Name can give null, and a std::string must not be built from a null pointer, so a
        // missing name becomes "".
        const char *encoding = Atom_Name(m->encoding);
        out.push_back({type, m->description, suffixes, encoding ? encoding : "", m->command,
                       m->qviService});
    }
    return out;
}

bool operator==(const Registered &a, const Registered &b)
{
    return a.type == b.type && a.description == b.description && a.suffixes == b.suffixes &&
           a.encoding == b.encoding && a.command == b.command && a.service == b.service;
}

// Lets gtest print a mismatch as readable fields; the bars keep empty fields visible.
std::ostream &operator<<(std::ostream &os, const Registered &r)
{
    return os << "{" << r.type << "|" << r.description << "|" << r.suffixes << "|" << r.encoding
              << "|" << r.command << "|" << r.service << "}";
}

// TYPE2 is missing, so reading stops after two types and TYPE3 is not registered. The values left
// out show the defaults: image/gif has no encoding and gets "binary", application/x-foo has no
// description and gets its own type name. The command's "%ls" arrives as "%s".
TEST_F(FileTypesTest, TypesAreRegisteredInOrderUntilTheFirstGap)
{
    Ini_Write("[Viewers]\r\n"
              "TYPE0=image/gif\r\n"
              "TYPE1=application/x-foo\r\n"
              "TYPE3=text/x-after-gap\r\n"
              "image/gif=gifview.exe %ls\r\n"
              "[QVI_Viewers]\r\n"
              "application/x-foo=FooServ\r\n"
              "[QVI_Viewer_Flags]\r\n"
              "application/x-foo=3\r\n"
              "[Suffixes]\r\n"
              "image/gif=.gif .gfx \r\n"
              "application/x-foo=.foo\r\n"
              "[Encodings]\r\n"
              "application/x-foo=7bit\r\n"
              "[MIME Descriptions]\r\n"
              "image/gif=GIF Images\r\n");
    const std::string before = Ini_Read();
    Pref_LoadFileTypes();

    std::vector<Registered> expected = {
        {"image/gif", "GIF Images", ".gif .gfx", "binary", "gifview.exe %s", ""},
        {"application/x-foo", "application/x-foo", ".foo", "7bit", "", "FooServ"},
    };
    EXPECT_EQ(RegisteredTypes(), expected);
    // Once every type is registered the list is written back without gaps.
    EXPECT_EQ(Ini_Value("Viewers", "TYPE0"), "image/gif");
    EXPECT_EQ(Ini_Value("Viewers", "TYPE1"), "application/x-foo");
    // Starts as true so that the check below passes only if Ini_Value itself reports the key as
    // absent.
    bool found = true;
    Ini_Value("Viewers", "TYPE2", &found);
    EXPECT_FALSE(found);
    (void)before;
}

// The type is already registered when a file that lists only its name is loaded. Description and
// suffixes survive the missing keys, while command and service become empty and the encoding goes
// from "7bit" to the default "binary".
TEST_F(FileTypesTest, EmptyValuesOfTheFileEmptyTheRegisteredOnes)
{
    ASSERT_NE(MIME_Register("a/b", "Old", ".old", "7bit", "old.exe %s", nullptr, "OldServ"), nullptr);
    Ini_Write("[Viewers]\r\nTYPE0=a/b\r\n");
    Pref_LoadFileTypes();
    std::vector<Registered> expected = {{"a/b", "Old", ".old", "binary", "", ""}};
    EXPECT_EQ(RegisteredTypes(), expected);
}

// The list has a gap at TYPE1, so a rewrite would show up in the bytes. With Mem_FailAfter(0) in
// force no registry comes into being, and the load must then skip its usual write-back, or the
// user's list would be lost.
TEST_F(FileTypesTest, ATypeThatCannotBeRegisteredLeavesTheFileAlone)
{
    Ini_Write("[Viewers]\r\nTYPE0=image/gif\r\nTYPE2=text/x-gap\r\n");
    const std::string before = Ini_Read();
    Mem_FailAfter(0);
    Pref_LoadFileTypes();
    // Put back before the checks, so that the failure covers the load alone.
    Mem_FailAfter(-1);
    EXPECT_EQ(g_Prefs.mimeTypes, nullptr);
    EXPECT_EQ(Ini_Read(), before);
}

// Only the first '%' of the command counts. "%ls %ls" becomes "%s %ls", but "view %s %ls" stays,
// as its first conversion has no 'l', and so does "view %%ls", where another '%' follows. A bare
// "%l" at the end still loses its 'l'.
TEST_F(FileTypesTest, OnlyTheFirstConversionOfACommandLosesItsLongMark)
{
    struct {
        const char *command, *expected;
    } cases[] = {
        {"view %ls", "view %s"},
        {"view %l", "view %"},
        {"view %s %ls", "view %s %ls"},
        {"view %%ls", "view %%ls"},
        {"%ls %ls", "%s %ls"},
        {"view", "view"},
    };
    for (const auto &c : cases) {
        Ini_Write(std::string("[Viewers]\r\nTYPE0=a/b\r\na/b=") + c.command + "\r\n");
        // Without this the type from the previous round would still be registered, and its command
        // could be mistaken for this round's result.
        MIME_FreeAll();
        Pref_LoadFileTypes();
        const MimeType *m = MIME_FindByType("a/b");
        ASSERT_NE(m, nullptr) << c.command;
        EXPECT_STREQ(m->command, c.expected) << c.command;
    }
}

// The search resumes one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
int Occurrences(const std::string &text, const std::string &part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

// Edits the text in place and resumes behind the inserted text, so a replacement that contains the
// searched text is not replaced again. The searched text must not be empty, or the loop would
// never end.
void ReplaceAll(std::string &text, const std::string &from, const std::string &to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Keeps the order of the lines, so comparing two results also catches keys that were moved,
// dropped or doubled.
std::vector<std::string> KeysAndValues()
{
    std::vector<std::string> out;
    for (const IniLine &l : Ini_Lines()) out.push_back(l.section + "|" + l.key + "=" + l.value);
    return out;
}

// A start reads the sections and writes them back at once: a value too long
// for its field must come through any number of starts as the user wrote
// it, its type unused and reported once a start, the other types as before.
TEST_F(FileTypesTest, ValuesTooLongForTheirFieldsSurviveEveryStart)
{
    // a/b is the bystander that must load normally in each case, x/long the type whose values are
    // made too long. Each value to be replaced has a text of its own, so that a replacement
    // touches nothing else.
    const std::string base = "[Viewers]\r\nTYPE0=a/b\r\nTYPE1=x/long\r\n"
                             "a/b=view.exe %s\r\nx/long=cmd-x %s\r\n"
                             "[Suffixes]\r\na/b=.ab\r\nx/long=.sfx\r\n"
                             "[MIME Descriptions]\r\na/b=AB files\r\nx/long=desc-x\r\n"
                             "[QVI_Viewers]\r\nx/long=svc-x\r\n"
                             "[Helpers]\r\ntelnet=telnet-x.exe\r\n";
    std::string many;
    // Gives ".s0 " to ".s159 ", 850 characters in all with no suffix longer than five, so the list
    // as a whole is too long and not a single suffix.
    for (int i = 0; i < 160; i++) many += ".s" + std::to_string(i) + " ";
    const struct {
        const char *what, *from;
        std::string to;
        // True where the long value belongs to the type x/long: the type must then be absent from
        // the registry and reported once. The telnet helper belongs to no type, and its case
        // expects no report.
        bool typeKept;
    } cases[] = {
        {"helper command", "cmd-x %s", std::string(620, 'c') + " %s", true},
        {"suffix list", ".sfx", many, true},
        {"one long suffix", ".sfx", "." + std::string(40, 's'), true},
        {"description", "desc-x", std::string(800, 'd'), true},
        {"service", "svc-x", std::string(400, 'v'), true},
        {"type text", "x/long", "x/" + std::string(100, 't'), true},
        {"telnet helper", "telnet-x.exe", std::string(620, 'h') + ".exe", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The sections as a start writes them, then one value made long.
        LoadFrom(base);
        std::string ini = Ini_Read();
        // If the rewritten file no longer held the text, the replacement would change nothing and
        // the case would test nothing.
        ASSERT_NE(ini.find(c.from), std::string::npos);
        ReplaceAll(ini, c.from, c.to);
        Ini_Write(ini);
        const std::vector<std::string> written = KeysAndValues();
        std::string previous = ini;
        for (int start = 0; start < 2; start++) {
            SCOPED_TRACE(start);
            // Drops the reports of earlier loads, so that the count below is that of this start
            // alone.
            ErrWin_FreePending();
            LoadFrom(previous);
            // Every key keeps its value whole (the writer may change only
            // blanks at line ends), and a second start changes no byte.
            EXPECT_EQ(KeysAndValues(), written);
            if (start == 1) {
                EXPECT_EQ(Ini_Read(), previous);
            }
            previous = Ini_Read();
            EXPECT_NE(MIME_FindByType("a/b"), nullptr);
            EXPECT_STREQ(MIME_FindByType("a/b")->command, "view.exe %s");
            const char *pending = ErrWin_PendingText();
            std::string reported = pending ? pending : "";
            if (c.typeKept) {
                // In the "type text" case the replacement is the type's own name, so the long name
                // is the one to look up and to find in the report.
                std::string type = std::string(c.from) == "x/long" ? c.to : "x/long";
                EXPECT_EQ(MIME_FindByType(type.c_str()), nullptr);
                EXPECT_EQ(Occurrences(reported, "too long"), 1) << reported;
                // Asks for the first 60 characters only, so a report may shorten the 102-character
                // name; "x/long" is sought whole.
                EXPECT_NE(reported.find(type.substr(0, 60)), std::string::npos) << reported;
            } else {
                EXPECT_EQ(reported, "");
            }
        }
    }
    ErrWin_FreePending();

    // Set anew (as the file-type dialog does), the type is written from the
    // registry again.
    LoadFrom(base);
    std::string ini = Ini_Read();
    ReplaceAll(ini, "desc-x", std::string(800, 'd'));
    // This load leaves x/long out of the registry because of its description, so the registration
    // that follows adds it afresh and the save must replace the text kept in the file.
    LoadFrom(ini);
    ASSERT_NE(MIME_Register("x/long", "Long files", ".xl", "binary", "", nullptr, ""), nullptr);
    EXPECT_EQ(Pref_SaveFileTypes(), 0);
    EXPECT_EQ(Ini_Value("MIME Descriptions", "x/long"), "Long files");
    EXPECT_EQ(Ini_Value("Suffixes", "x/long"), ".xl");
    ErrWin_FreePending();
}

// Puts an entry straight into the table without MIME_Register, which lets a test set the hidden
// flag. g_Prefs.mimeTypes must already exist, and the strings must fit the fields they are copied
// into. A null encoding is stored as atom 0.
MimeType *AddType(const char *type, const char *description, const char *suffixes,
                  const char *encoding, const char *command, const char *service, int hidden)
{
    MimeType *m = (MimeType *)Mem_Calloc(1, sizeof(MimeType));
    strcpy(m->description, description);
    m->type = Atom_Intern(type);
    strcpy(m->suffixes, suffixes);
    m->encoding = encoding ? Atom_Intern(encoding) : 0;
    strcpy(m->command, command);
    strcpy(m->qviService, service);
    m->hidden = hidden;
    EXPECT_EQ(StrTab_Add(g_Prefs.mimeTypes, type, nullptr, (StrTabData)m), 0);
    return m;
}

// The name the registry's encoding atom gives back, "" when atoms are not
// available.
std::string EncodingName(const char *name)
{
    const char *n = Atom_Name(Atom_Intern(name));
    return n ? n : "";
}

// The hidden image/x-dde is skipped without using up a number, so image/gif becomes TYPE1 and
// TYPE2 is removed to end the list. An empty command removes the old key, whereas an empty service
// is written as an empty value. A description equal to the type name is removed too, since the
// reader supplies that name by itself.
TEST_F(FileTypesTest, SavingWritesTheRegistryWithoutGapsAndEndsTheList)
{
    Ini_Write("[Viewers]\r\n"
              "TYPE0=old/a\r\nTYPE1=old/b\r\nTYPE2=old/c\r\nTYPE3=old/d\r\nTYPE4=old/e\r\n"
              "text/html=oldcmd.exe %s\r\n"
              "[MIME Descriptions]\r\n"
              "image/gif=Old Description\r\n");
    g_Prefs.mimeTypes = StrTab_New();
    ASSERT_NE(g_Prefs.mimeTypes, nullptr);
    AddType("text/html", "HTML Documents", ".htm .html ", "8bit", "", "", 0);
    AddType("image/x-dde", "From a DDE client", ".dde ", nullptr, "dde.exe %s", "DDEServ", 1);
    AddType("image/gif", "image/gif", ".gif ", "binary", "gifview.exe %s", "GifServ", 0);
    strcpy(g_Prefs.mailtoHelper, "mailer.exe %s");
    strcpy(g_Prefs.telnetHelper, "telnet.exe");

    ASSERT_EQ(Pref_SaveFileTypes(), 0);

    struct {
        const char *section, *key;
        bool present;
        std::string value;
    } cases[] = {
        {"Viewers", "TYPE0", true, "text/html"},
        {"Viewers", "TYPE1", true, "image/gif"},
        {"Viewers", "TYPE2", false, ""},
        // Never reached by the reader, so left alone.
        {"Viewers", "TYPE3", true, "old/d"},
        {"Viewers", "text/html", false, ""},
        {"Viewers", "image/gif", true, "gifview.exe %s"},
        {"Viewers", "image/x-dde", false, ""},
        {"Suffixes", "text/html", true, ".htm .html"},
        {"Suffixes", "image/gif", true, ".gif"},
        {"Encodings", "text/html", true, EncodingName("8bit")},
        {"Encodings", "image/gif", true, EncodingName("binary")},
        {"MIME Descriptions", "text/html", true, "HTML Documents"},
        {"MIME Descriptions", "image/gif", false, ""},
        {"QVI_Viewers", "text/html", true, ""},
        {"QVI_Viewers", "image/gif", true, "GifServ"},
        {"QVI_Viewers", "image/x-dde", false, ""},
        {"Suffixes", "image/x-dde", false, ""},
        {"Helpers", "mailto", true, "mailer.exe %s"},
        {"Helpers", "telnet", true, "telnet.exe"},
    };
    for (const auto &c : cases) {
        bool found = false;
        std::string value = Ini_Value(c.section, c.key, &found);
        EXPECT_EQ(found, c.present) << "[" << c.section << "] " << c.key;
        if (c.present) {
            EXPECT_EQ(value, c.value) << "[" << c.section << "] " << c.key;
        }
    }

    // Read back, the written list is the registry less the session's types.
    Pref_Free();
    // Pref_Free has run just before, so what is found now comes from the file and not from the
    // entries added by hand.
    Pref_LoadFileTypes();
    std::vector<Registered> expected = {
        {"text/html", "HTML Documents", ".htm .html", EncodingName("8bit"), "", ""},
        {"image/gif", "image/gif", ".gif", EncodingName("binary"), "gifview.exe %s", "GifServ"},
    };
    // Where the atom gave no name, the reader falls back to its default encoding, so the
    // expectation has to do the same.
    for (Registered &r : expected)
        if (r.encoding.empty()) r.encoding = "binary";
    EXPECT_EQ(RegisteredTypes(), expected);
}

// A null registry is not an empty one: the TYPE list must stay as it is, while the helpers are
// still saved.
TEST_F(FileTypesTest, WithoutARegistryTheTypeListIsKept)
{
    Ini_Write("[Viewers]\r\nTYPE0=image/gif\r\n");
    strcpy(g_Prefs.telnetHelper, "telnet.exe");
    ASSERT_EQ(g_Prefs.mimeTypes, nullptr);
    ASSERT_EQ(Pref_SaveFileTypes(), 0);
    EXPECT_EQ(Ini_Value("Viewers", "TYPE0"), "image/gif");
    EXPECT_EQ(Ini_Value("Helpers", "telnet"), "telnet.exe");
}

struct MenuEntry {
    std::string key, value;
    bool operator==(const MenuEntry &o) const { return key == o.key && value == o.value; }
};

std::ostream &operator<<(std::ostream &os, const MenuEntry &e)
{
    return os << "{" << e.key << " = " << e.value << "}";
}

// Unlike mimeTypes, this table is a member of g_Prefs and not a pointer, hence the address. Null
// strings become "" so that they can be compared.
std::vector<MenuEntry> MenuEntries()
{
    std::vector<MenuEntry> out;
    for (int i = 0; i < StrTab_Count(&g_Prefs.customURLs); i++) {
        const char *key = nullptr, *value = nullptr;
        EXPECT_EQ(StrTab_GetAt(&g_Prefs.customURLs, i, &key, &value, nullptr), 0);
        out.push_back({key ? key : "", value ? value : ""});
    }
    return out;
}

// The second "Home" is dropped, as its title is taken. Entry 3 has no title and uses the first 255
// of its URL's 320 characters. A command is stored with a leading '+', and a URL wins over a
// command. Entries 5 and 6 have neither, so they become separators, named by the number less one.
TEST_F(FileTypesTest, CustomMenuEntriesAreURLsProgramsAndSeparators)
{
    const std::string longURL = "http://long.example/" + std::string(300, 'u');
    std::string ini = "[Custom_URL_Menu]\r\nEnable=yes\r\nCount=40\r\n"
                      "Title_1=Home\r\nURL_1=http://a.example/\r\n"
                      "Title_2=Home\r\nURL_2=http://b.example/\r\n"
                      "URL_3=" + longURL + "\r\n"
                      "Title_4=Editor\r\ncommand_4=notepad.exe %s\r\n"
                      "Title_6=Nothing\r\n"
                      "Title_7=Both\r\nURL_7=http://both.example/\r\ncommand_7=ignored.exe\r\n";
    for (int n = 8; n <= 40; n++) {
        char line[80];
        // The longest text, for n = 40, takes 42 characters and fits the buffer.
        snprintf(line, sizeof line, "Title_%d=T%d\r\nURL_%d=http://t.example/%d\r\n", n, n, n, n);
        ini += line;
    }
    LoadFrom(ini);

    EXPECT_EQ(g_Prefs.customURLMenuEnabled, 1);
    EXPECT_STREQ(g_Prefs.customURLMenuName, "URL");
    std::vector<MenuEntry> expected = {
        {"Home", "http://a.example/"},
        {longURL.substr(0, 255), longURL},
        {"Editor", "+notepad.exe %s"},
        {"__CustomURLSeparator4", "-"},
        {"__CustomURLSeparator5", "-"},
        {"Both", "http://both.example/"},
    };
    // Count asks for 40 entries, but the menu ends at PREF_CUSTOM_URL_MAX.
    for (int n = 8; n <= PREF_CUSTOM_URL_MAX; n++)
        expected.push_back({"T" + std::to_string(n), "http://t.example/" + std::to_string(n)});
    EXPECT_EQ(MenuEntries(), expected);
}

// A disabled menu leaves name and table unset even when entries are listed. An enabled one gets
// its table even when Count is missing, negative or not a number, which all mean no entries. In
// the last case both entries are titled "P", so only the first is kept, though one is a command
// and the other a URL.
TEST_F(FileTypesTest, CustomMenuIsReadOnlyWhenEnabledAndCountsSanely)
{
    struct {
        const char *ini;
        bool enabled;
        const char *name;
        int count;
    } cases[] = {
        {"", false, "", 0},
        {"Enable=no\r\nCount=2\r\nURL_1=http://a/\r\n", false, "", 0},
        {"Enable=TRUE\r\nName=Sites\r\nCount=1\r\nURL_1=http://a/\r\n", true, "Sites", 1},
        {"Enable=yes\r\nCount=abc\r\nURL_1=http://a/\r\n", true, "URL", 0},
        {"Enable=yes\r\nCount=-3\r\nURL_1=http://a/\r\n", true, "URL", 0},
        {"Enable=yes\r\nURL_1=http://a/\r\n", true, "URL", 0},
        {"Enable=yes\r\nCount=2\r\nTitle_1=P\r\ncommand_1=a.exe\r\nTitle_2=P\r\nURL_2=http://p/\r\n",
         true, "URL", 1},
    };
    for (const auto &c : cases) {
        LoadFrom(std::string("[Custom_URL_Menu]\r\n") + c.ini);
        EXPECT_EQ(g_Prefs.customURLMenuEnabled, c.enabled ? 1 : 0) << c.ini;
        EXPECT_STREQ(g_Prefs.customURLMenuName, c.name) << c.ini;
        // The pool pointer tells whether the table was made at all, which an entry count of 0
        // could not.
        EXPECT_EQ((bool)g_Prefs.customURLs.pool, c.enabled) << c.ini;
        if (g_Prefs.customURLs.pool) {
            EXPECT_EQ(StrTab_Count(&g_Prefs.customURLs), c.count) << c.ini;
        }
        // Frees the menu within the loop, so that the next case cannot pass on this one's table,
        // and checks that the pointer is cleared as well.
        Pref_Free();
        EXPECT_EQ(g_Prefs.customURLs.pool, nullptr);
    }
}

} // namespace

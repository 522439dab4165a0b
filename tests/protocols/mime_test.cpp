/*
 * Checks how media types, file suffixes and encodings are mapped to one another, and which way of
 * showing data is picked for a type. The registered types sit in a table in the global
 * preferences, which the fixture sets up and frees around each test. The early tests register and
 * look up types directly. The last one asks for a stream per case and reads the chosen mode back
 * from the type's record.
 */
#include "protocols/mime.h"

#include <gtest/gtest.h>

#include <string>
#include <string.h>

#include "core/atom.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/request.h"
#include "core/stream.h"
#include "dde/dde.h"
#include "dde/dde_server.h"
#include "document/htmlstream.h"
#include "document/textstream.h"
#include "media/sound.h"
#include "media/viewer.h"
#include "tests/dde/dde_partner.h"
#include "ui/winrec.h"

namespace {

class MimeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Pref_SetDefaults();
    }
    void TearDown() override
    {
        Pref_Free();
    }
};

std::string TypeOf(const char *path, std::string *encoding = nullptr)
{
    Atom enc = 123;
    int32_t third = 5;
    Atom type = MIME_TypeFromFileName(path, &enc, &third);
    EXPECT_EQ(third, 0);
    if (encoding) *encoding = enc ? Atom_Name(enc) : "<none>";
    return Atom_Name(type);
}

TEST_F(MimeTest, BuiltInTypesComeFirstWithTheirFields)
{
    const MimeType *html = MIME_FindByType("text/html");
    ASSERT_NE(html, nullptr);
    EXPECT_STREQ(html->description, "HTML Documents");
    EXPECT_STREQ(html->suffixes, ".htm .html ");
    EXPECT_EQ(html->suffixCount, 2);
    EXPECT_STREQ(Atom_Name(html->encoding), "8bit");
    EXPECT_EQ(html->presenter, HTMLDoc_Present);
    EXPECT_EQ(MIME_FindByAtom(Atom_Intern("image/gif"))->presenter, ImageViewer_Present);
    EXPECT_EQ(MIME_FindByType("audio/x-aiff")->presenter, Sound_Present);
    // Lookup by type name minds the case, unlike lookup by suffix, where ".HTML" finds ".html".
    EXPECT_EQ(MIME_FindByType("TEXT/HTML"), nullptr);
}

TEST_F(MimeTest, RegisteringAgainUpdatesInPlace)
{
    MimeType *gif = MIME_FindByType("image/gif");
    // An empty description and a null encoding or presenter mean "keep what is there", while the
    // given suffixes replace the old list. They are lowercased, split at the comma and each stored
    // with its dot and a closing blank.
    EXPECT_EQ(MIME_Register("image/gif", "", ".GIF,.gfx", nullptr, "view.exe %s", nullptr, nullptr),
              gif);
    EXPECT_STREQ(gif->suffixes, ".gif .gfx ");
    EXPECT_EQ(gif->suffixCount, 2);
    EXPECT_STREQ(gif->description, "GIF Images");
    EXPECT_STREQ(gif->command, "view.exe %s");
    EXPECT_EQ(gif->presenter, ImageViewer_Present);

    // Blanks and dots both separate suffixes and repeats are dropped, so "tar gz .tar.gz" yields
    // tar and gz once each. With no description the type's own name serves.
    MimeType *x = MIME_Register("application/x-t", nullptr, "tar gz .tar.gz", "", nullptr,
                                nullptr, nullptr);
    ASSERT_NE(x, nullptr);
    EXPECT_STREQ(x->description, "application/x-t");
    EXPECT_STREQ(x->suffixes, ".tar .gz ");
    EXPECT_EQ(x->encoding, 0u);
    // Re-registering keeps the order of first registration.
    const char *key = nullptr;
    // The index depends on how many built-in types precede the new one, so adding a built-in type
    // moves it.
    StrTab_GetAt(g_Prefs.mimeTypes, 6, &key, nullptr, nullptr);
    EXPECT_STREQ(key, "application/x-t");

    // Over-long texts are cut to their fields; a suffix that no longer fits is left out.
    std::string many;
    // Ten suffixes of 4 characters and seventy of 5, blanks included, make 390, well past the
    // field.
    for (int i = 0; i < 80; i++) many += ".s" + std::to_string(i) + " ";
    MimeType *big = MIME_Register("a/big", std::string(100, 'd').c_str(), many.c_str(), nullptr,
                                  std::string(500, 'c').c_str(), nullptr, nullptr);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(strlen(big->description), 63u);
    EXPECT_LT(strlen(big->suffixes), 256u);
    EXPECT_EQ(strlen(big->command), 263u);
    char last[40];
    EXPECT_EQ(MIME_GetSuffix(last, sizeof last, big, big->suffixCount - 1), 0);
    // The last suffix must be whole: for "s52" the list has to end in ".s52 ", which is
    // strlen(last) + 2 = 5 characters with its dot and blank.
    EXPECT_EQ(".s" + std::string(last + 1) + " ",
              std::string(big->suffixes).substr(strlen(big->suffixes) - strlen(last) - 2));
}

TEST_F(MimeTest, FileNamesGiveTypesBySuffix)
{
    // A dot counts only in the last path component, so "/a.b/readme" has no suffix and is plain
    // text; a path ending in a slash is taken as HTML.
    struct Case {
        const char *path, *type, *encoding;
    } cases[] = {
        {"/docs/INDEX.HTM", "text/html", "8bit"},
        {"index.htm", "text/html", "8bit"},
        {"/x/README", "text/plain", "8bit"},
        {"/a.b/readme", "text/plain", "8bit"},
        {"http://h/dir/", "text/html", "8bit"},
        {"pic.JPG", "image/jpeg", "binary"},
        {"x.unknown", "application/octet-stream", "<none>"},
        {"x.", "application/octet-stream", "<none>"},
    };
    for (const Case &c : cases) {
        std::string encoding;
        EXPECT_EQ(TypeOf(c.path, &encoding), c.type) << c.path;
        EXPECT_EQ(encoding, c.encoding) << c.path;
    }
    // The first registration of a suffix wins.
    MIME_Register("text/x-html2", nullptr, ".html", nullptr, nullptr, nullptr, nullptr);
    EXPECT_STREQ(Atom_Name(MIME_FindBySuffix(".HTML")->type), "text/html");
    // A suffix must match whole; the beginning of ".htm" is not enough.
    EXPECT_EQ(MIME_FindBySuffix("ht"), nullptr);
}

TEST_F(MimeTest, SuffixesForTypes)
{
    EXPECT_STREQ(MIME_SuffixForType(Atom_Intern("text/html")), "htm");
    EXPECT_STREQ(MIME_SuffixForType(Atom_Intern("image/jpeg")), "jpg");
    EXPECT_STREQ(MIME_SuffixForType(Atom_Intern("audio/x-aiff")), "aiff");
    EXPECT_EQ(MIME_SuffixForType(Atom_Intern("a/none")), nullptr);
    // An unregistered type has no suffix but still gets an encoding, binary.
    EXPECT_STREQ(Atom_Name(MIME_EncodingForType(Atom_Intern("a/none"))), "binary");
    char buffer[8];
    // Suffixes are numbered from 0 and returned without their dot; past the last one the call
    // fails and empties the buffer.
    EXPECT_EQ(MIME_GetSuffix(buffer, sizeof buffer, MIME_FindByType("text/plain"), 3), 0);
    EXPECT_STREQ(buffer, "ini");
    EXPECT_EQ(MIME_GetSuffix(buffer, sizeof buffer, MIME_FindByType("text/plain"), 4), -1);
    EXPECT_STREQ(buffer, "");
}

// ------------------------------------------------------------ presentation

StreamClass g_markerClass = {"Marker", "", "", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
Stream g_builtIn = {&g_markerClass};
Stream g_writer = {&g_markerClass}; // stands for "a file writer"
int g_builtInCalls;

Stream *MarkerPresenter(LoadContext *, Request *, intptr_t, Atom, Atom, Stream *)
{
    g_builtInCalls++;
    return &g_builtIn;
}

// With a real DDE service and a program of our own in this process: a
// viewer or service is alive when that program answers, and a command
// starts when it names a program that exists.
TEST_F(MimeTest, PresentationChoosesInItsOrder)
{
    ASSERT_EQ(DDE_Init(), 1);
    ddetest::Partner live("CVXLIVE");
    ASSERT_TRUE(live.ok());
    const char *runs = "cmd.exe /c exit";
    const char *fails = "Z:\\no\\such\\helper.exe";
    // The order is registered viewer, service, helper command, built-in presenter, then asking.
    // With a service set, the command only starts it, and a failure there yields no stream instead
    // of falling through to the presenter. A dead viewer is passed over.
    struct Case {
        const char *name;
        const char *viewer; // registered over DDE by this program, or none
        const char *viewerName, *service, *command;
        bool presenter;
        Stream *expected;
        int mode;
    } cases[] = {
        {"DDE viewer", "CVXLIVE", "", "CVXLIVE", runs, true, &g_writer, MIME_PRESENT_VIEWER},
        {"service answers", nullptr, "", "CVXLIVE", fails, true, &g_writer, MIME_PRESENT_VIEWER},
        {"service started", nullptr, "Gone", "CVXGONE", runs, true, &g_writer, MIME_PRESENT_VIEWER},
        {"service fails", nullptr, "", "CVXGONE", fails, true, nullptr, -1},
        {"service, no command", nullptr, "", "CVXLIVE", "", true, nullptr, -1},
        {"dead viewer, helper", "CVXGONE", "", "", "h.exe %s", true, &g_writer, MIME_PRESENT_HELPER},
        {"helper", nullptr, "", "", "h.exe %s", true, &g_writer, MIME_PRESENT_HELPER},
        {"built-in", nullptr, "", "", "", true, &g_builtIn, MIME_PRESENT_BUILTIN},
        {"ask", nullptr, "", "", "", false, &g_writer, MIME_PRESENT_ASK},
    };
    for (const Case &c : cases) {
        // Registering over an old entry would keep its presenter when null is passed, and the
        // "ask" case would then find MarkerPresenter.
        MIME_FreeAll();
        MimeType *m = MIME_Register("x/y", nullptr, nullptr, nullptr, c.command,
                                    c.presenter ? MarkerPresenter : nullptr, c.service);
        ASSERT_NE(m, nullptr);
        strcpy(m->viewerName, c.viewerName);
        // The value -1 matches no mode, so the cases that fail can show that the mode was left
        // untouched.
        m->presentMode = -1;
        if (c.viewer) {
            std::string args = std::string("\"") + c.viewer + "\",\"x/y\",0";
            HDDEDATA answer = DDE_OnRegisterViewer(args.c_str());
            ASSERT_NE(answer, nullptr) << c.name;
            DdeFreeDataHandle(answer);
        }
        Request *req = Req_New();
        Stream *got =
            MIME_Present(nullptr, req, 0, Atom_Intern("x/y"), Atom_Intern("www/present"), nullptr);
        // Here g_writer is only a mark in the table: the real writer is a new stream, so it is
        // known by its class name, not its address.
        if (c.expected == &g_writer) {
            // A file writer; its temporary file goes with it.
            ASSERT_NE(got, nullptr) << c.name;
            EXPECT_STREQ(got->cls->name, "FileWriter") << c.name;
            got->cls->abort(got, STREAM_ABORT_FAILED);
        } else {
            EXPECT_EQ(got, c.expected) << c.name;
        }
        m = MIME_FindByType("x/y");
        ASSERT_NE(m, nullptr) << c.name;
        EXPECT_EQ(m->presentMode, c.mode) << c.name;
        if (c.mode == MIME_PRESENT_VIEWER && !c.viewer) {
            // Going through a service stores its name as the viewer's, replacing "Gone" in the
            // started case.
            EXPECT_STREQ(m->viewerName, c.service) << c.name;
        }
        // Withdraws the viewer registered above, so it cannot be chosen in the next case.
        std::string drop = std::string("\"") + (c.viewer ? c.viewer : "") + "\",\"x/y\"";
        DDE_OnUnRegisterViewer(drop.c_str());
        Req_Free(req);
    }
    // A type nobody registered goes to the writer for unknown types.
    EXPECT_EQ(MIME_Present(nullptr, nullptr, 0, Atom_Intern("q/unknown"), 0, nullptr), nullptr);
    DDE_Shutdown();
}

} // namespace

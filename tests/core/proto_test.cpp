// Tests of requests, the protocol registry, protocol choice and the load
// steps.
#include "core/proto.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "../protocols/cache_test_util.h"
#include "core/buf.h"
#include "core/convert.h"
#include "core/list.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/request.h"
#include "core/stream.h"
#include "core/url.h"
#include "media/gif.h"
#include "media/jpeg.h"
#include "media/map.h"
#include "media/xbm.h"
#include "protocols/dcache.h"
#include "protocols/mime.h"
#include "ssl/ssl.h"
#include "ui/errwin.h"

namespace {

// Turns a null pending text into an empty string, so a test can compare with "" when nothing was
// reported instead of checking for null first.
std::string Pending()
{
    const char *text = ErrWin_PendingText();
    return text ? text : "";
}

// Resets the registry, the cache stand-in, the SSL state and the settings
// that protocol choice reads.
class ProtoTest : public ::testing::Test {
protected:
    // The registry goes first because it is built on demand from the SSL state of that moment: the
    // first lookup or registration in a test then sees SSL off. The two settings are saved before
    // they are overwritten, since TearDown puts them back for tests outside this fixture.
    void SetUp() override
    {
        Proto_FreeAll();
        cachetest::Stop();
        SSL_ForceInitialized(0);
        savedCache_ = g_Prefs.diskCacheEnabled;
        savedPolicy_ = g_Prefs.verifyPolicy;
        g_Prefs.diskCacheEnabled = 0;
        g_Prefs.verifyPolicy = 0;
        ErrWin_FreePending();
        Task_Init();
    }
    void TearDown() override
    {
        // Drops the records a test registered. The registry holds pointers to them, so a later
        // test would otherwise still find them.
        Proto_FreeAll();
        cachetest::Stop();
        SSL_ForceInitialized(0);
        g_Prefs.diskCacheEnabled = savedCache_;
        g_Prefs.verifyPolicy = savedPolicy_;
        ErrWin_FreePending();
    }
    int32_t savedCache_ = 0;
    int32_t savedPolicy_ = 0;
};

// Gives "no record" a printable name, so that the policy table can expect it like any scheme and a
// mismatch shows both names.
const char *SchemeOf(const ProtocolRecord *record)
{
    return record ? record->scheme : "(none)";
}

// ---- Requests -----------------------------------------------------------

TEST(Request, NewIsEmptyWithPresentFormat)
{
    Request *r = Req_New();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->outputFormat, Atom_Intern("www/present"));
    ASSERT_NE(r->conversions, nullptr);
    EXPECT_EQ(List_Count(r->conversions), 0);
    EXPECT_EQ(r->method, 0);
    EXPECT_EQ(r->flags, 0u);
    EXPECT_EQ(r->url, nullptr);
    EXPECT_EQ(r->sink, nullptr);
    r->localFile = (char *)Mem_Alloc(8); // freed with the request
    Req_Free(r);
    // A null request has to be accepted: callers may free the result of a failed Req_New without a
    // check.
    Req_Free(nullptr);
}

TEST(Request, OutOfMemoryGivesNoneNeverAPartialRequest)
{
    // Interned before the allocator is made to fail, so that the two calls under test are the ones
    // that meet the failure.
    Atom present = Atom_Intern("www/present");
    Mem_FailAfter(0);
    EXPECT_EQ(Req_New(), nullptr);
    EXPECT_EQ(Req_NewForFormat(present), nullptr);
    Mem_FailAfter(-1);
    // Whichever allocation fails, a request for a format comes with every
    // built-in conversion or not at all.
    int made = 0;
    // n selects the allocation that fails, counted from 0. Small values break the request at
    // successive points of its construction; once n is past the last allocation nothing fails and
    // a complete request must come back.
    for (int n = 0; n < 40; n++) {
        Mem_FailOnce(n);
        Request *r = Req_NewForFormat(present);
        // Disarmed before anything else runs. When n was past the last allocation the failure is
        // still pending, and it would strike some later, unrelated allocation.
        Mem_FailOnce(-1);
        if (!r) continue;
        made++;
        EXPECT_EQ(List_Count(r->conversions), 14) << n;
        Req_Free(r);
    }
    // Without this the loop would also pass if all 40 attempts gave null, and the count of 14
    // would have been checked on nothing.
    EXPECT_GT(made, 0);
}

TEST(Request, MethodNamesAndNumbers)
{
    struct Case {
        const char *name;
        int32_t number;
    };
    const Case cases[] = {{"GET", 1}, {"POST", 2}, {"HEAD", 3}};
    for (const Case &c : cases) {
        EXPECT_EQ(Req_MethodNumber(c.name), c.number);
        EXPECT_STREQ(Req_MethodName(c.number), c.name);
    }
    // Names match by exact case, and 0 is the answer for an unknown, empty or null name. 0 is also
    // the method of a new request, so it reads as "not set" elsewhere.
    EXPECT_EQ(Req_MethodNumber("get"), 0);
    EXPECT_EQ(Req_MethodNumber("PUT"), 0);
    EXPECT_EQ(Req_MethodNumber(""), 0);
    EXPECT_EQ(Req_MethodNumber(nullptr), 0);
    // Numbers outside 1 to 3 still give a text, so the result can be printed without a null check.
    EXPECT_STREQ(Req_MethodName(0), "INVALID-METHOD");
    EXPECT_STREQ(Req_MethodName(4), "INVALID-METHOD");
    EXPECT_STREQ(Req_MethodName(-1), "INVALID-METHOD");
}

// The built-in conversions, newest first as lookups meet them.
TEST(Request, ForFormatHoldsItsOwnBuiltInConversions)
{
    struct Row {
        const char *in;
        const char *out;
        ConverterFn converter; // none: an adapter of the file writer or a list reader
        float quality;
    };
    const Row expected[] = {
        {"*/*", "www/unknown", nullptr, 0.3f},
        {"*/*", "www/present", MIME_Present, 0.3f},
        {"text/html", "www/map", Map_NewStream, 1.0f},
        {"text/html", "www/global_history", nullptr, 1.0f},
        {"text/html", "www/hotlist", nullptr, 1.0f},
        {"audio/x-aiff", "www/present", MIME_Present, 1.0f},
        {"audio/basic", "www/present", MIME_Present, 1.0f},
        {"image/jpeg", "www/present", MIME_Present, 1.0f},
        {"image/gif", "www/present", MIME_Present, 1.0f},
        {"text/plain", "www/present", MIME_Present, 1.0f},
        {"text/html", "www/present", MIME_Present, 1.0f},
        {"image/x-xbitmap", "www/inline_image", XBM_NewStream, 0.8f},
        {"image/jpeg", "www/inline_image", JPEG_NewStream, 1.0f},
        {"image/gif", "www/inline_image", GIF_NewStream, 1.0f},
    };
    Request *a = Req_NewForFormat(Atom_Intern("www/inline_image"));
    Request *b = Req_NewForFormat(Atom_Intern("www/present"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->outputFormat, Atom_Intern("www/inline_image"));
    ASSERT_EQ(List_Count(a->conversions), 14);
    // Both lists are walked in step: the values are checked on the first request, and the
    // addresses are compared to show that each request has Conversion objects of its own.
    for (int i = 0; i < 14; i++) {
        const Conversion *c = (const Conversion *)List_ObjectAt(a->conversions, i);
        const Conversion *d = (const Conversion *)List_ObjectAt(b->conversions, i);
        ASSERT_NE(c, nullptr);
        EXPECT_NE(c, d) << "requests share conversion " << i;
        EXPECT_STREQ(Atom_Name(c->inType), expected[i].in) << i;
        EXPECT_STREQ(Atom_Name(c->outType), expected[i].out) << i;
        EXPECT_FLOAT_EQ(c->quality, expected[i].quality) << i;
        EXPECT_EQ(c->param, 0);
        EXPECT_NE(c->converter, nullptr);
        // Rows without a converter are held just to the non-null check above, because their
        // functions have no name to compare with here.
        if (expected[i].converter) {
            EXPECT_EQ(c->converter, expected[i].converter) << i;
        }
    }
    // Changing one request's list leaves the other's alone.
    ASSERT_EQ(Conv_Add(a->conversions, "text/html", "www/present", nullptr, 9.0f), 0);
    EXPECT_EQ(List_Count(a->conversions), 15);
    EXPECT_EQ(List_Count(b->conversions), 14);
    // Freed before the lookup in b on purpose: if the two lists shared entries, the lookup would
    // now walk freed memory. A leak of the added entry would show as well, as its quality 9.0
    // would beat the built-in 1.0.
    Req_Free(a);
    const Conversion *best = Conv_FindBest(b, Atom_Intern("text/html"));
    ASSERT_NE(best, nullptr);
    EXPECT_EQ(best->converter, MIME_Present);
    EXPECT_FLOAT_EQ(best->quality, 1.0f);
    Req_Free(b);
}

TEST(Request, BuiltInChoiceByOutputFormat)
{
    struct Case {
        const char *in;
        const char *out;
        ConverterFn converter;
    };
    const Case cases[] = {
        {"image/gif", "www/inline_image", GIF_NewStream},
        {"image/gif", "www/present", MIME_Present},
        {"image/x-xbitmap", "www/inline_image", XBM_NewStream},
        {"text/html", "www/present", MIME_Present},
        {"application/zip", "www/present", MIME_Present},
        {"text/html", "www/map", Map_NewStream},
        {"application/zip", "www/inline_image", nullptr},
    };
    for (const Case &c : cases) {
        Request *r = Req_NewForFormat(Atom_Intern(c.out));
        ASSERT_NE(r, nullptr);
        const Conversion *best = Conv_FindBest(r, Atom_Intern(c.in));
        // A missing conversion is folded into a null converter, which lets the zip to inline image
        // row state "no match" like any other result.
        EXPECT_EQ(best ? best->converter : nullptr, c.converter) << c.in << " to " << c.out;
        Req_Free(r);
    }
    // "www/unknown" always gets the file writer (quality 0.3, the only match).
    Request *r = Req_NewForFormat(Atom_Intern("www/unknown"));
    const Conversion *best = Conv_FindBest(r, Atom_Intern("text/html"));
    ASSERT_NE(best, nullptr);
    EXPECT_EQ(best->outType, Atom_Intern("www/unknown"));
    Req_Free(r);
}

// ---- Protocol choice ------------------------------------------------------

enum EntryKind { NO_ENTRY, MAIN_UNVERIFIED, MAIN_VERIFIED, READ_ONLY };

TEST_F(ProtoTest, FindPolicyTable)
{
    const std::string dir = cachetest::FreshDir("proto");
    struct Case {
        const char *url;
        int32_t proxyKind;
        uint32_t flags;
        // Nonzero gives the request an empty source buffer. Its presence decides, not its content.
        int source;
        int cacheOn;
        // As the rows show, 0 accepts any copy in the main cache, 1 accepts verified copies, and 2
        // refuses even those unless the request carries REQ_FLAG_UNCHECKED. Read-only entries and
        // mapped prefixes are served under 2 as well.
        int policy;
        EntryKind entry;
        const char *mappedPrefix;
        int ssl;
        const char *expected;
    };
    const Case cases[] = {
        // The URL's scheme.
        {"http://h/", 0, 0, 0, 0, 0, NO_ENTRY, nullptr, 0, "http"},
        {"ftp://h/f", 0, 0, 0, 0, 0, NO_ENTRY, nullptr, 0, "ftp"},
        {"gopher://h/", 0, 0, 0, 0, 0, NO_ENTRY, nullptr, 0, "gopher"},
        {"news:comp.x", 0, 0, 0, 0, 0, NO_ENTRY, nullptr, 0, "news"},
        {"file:///c|/x", 0, 0, 0, 0, 0, NO_ENTRY, nullptr, 0, "file"},
        {"mailto:a@b", 0, 0, 0, 0, 0, NO_ENTRY, nullptr, 0, "mailto"},
        {"telnet://h", 0, 0, 0, 0, 0, NO_ENTRY, nullptr, 0, "telnet"},
        {"rlogin://h", 0, 0, 0, 0, 0, NO_ENTRY, nullptr, 0, "rlogin"},
        {"tn3270://h", 0, 0, 0, 0, 0, NO_ENTRY, nullptr, 0, "tn3270"},
        {"qsr:words", 0, 0, 0, 0, 0, NO_ENTRY, nullptr, 0, "qsr"},
        {"HTTP://h/", 0, 0, 0, 0, 0, NO_ENTRY, nullptr, 0, "(none)"},
        {"nocolon", 0, 0, 0, 0, 0, NO_ENTRY, nullptr, 0, "(none)"},
        {"", 0, 0, 0, 0, 0, NO_ENTRY, nullptr, 0, "(none)"},
        {"unknown:x", 0, 0, 0, 0, 0, NO_ENTRY, nullptr, 0, "(none)"},
        // "https" is a protocol only while SSL runs.
        {"https://h/", 0, 0, 0, 0, 0, NO_ENTRY, nullptr, 0, "(none)"},
        {"https://h/", 0, 0, 0, 0, 0, NO_ENTRY, nullptr, 1, "https"},
        // Every proxied URL goes to the HTTP client.
        {"ftp://h/f", PROXY_FTP, 0, 0, 0, 0, NO_ENTRY, nullptr, 0, "http"},
        {"gopher://h/", PROXY_GOPHER, 0, 0, 0, 0, NO_ENTRY, nullptr, 0, "http"},
        {"HTTP://h/", PROXY_HTTP, 0, 0, 0, 0, NO_ENTRY, nullptr, 0, "http"},
        // A source buffer always means view source.
        {"http://h/", 0, 0, 1, 0, 0, NO_ENTRY, nullptr, 0, "_viewsource_"},
        {"nocolon", 0, 0, 1, 1, 0, MAIN_VERIFIED, nullptr, 0, "_viewsource_"},
        // The disk cache and its verify policy.
        {"http://h/", 0, 0, 0, 1, 0, MAIN_UNVERIFIED, nullptr, 0, "dcache"},
        {"http://h/", 0, 0, 0, 0, 0, MAIN_UNVERIFIED, nullptr, 0, "http"},
        {"http://h/", 0, REQ_FLAG_RELOAD, 0, 1, 0, MAIN_VERIFIED, nullptr, 0, "http"},
        {"http://h/", 0, 0, 0, 1, 1, MAIN_UNVERIFIED, nullptr, 0, "http"},
        {"http://h/", 0, 0, 0, 1, 1, MAIN_VERIFIED, nullptr, 0, "dcache"},
        {"http://h/", 0, 0, 0, 1, 2, MAIN_VERIFIED, nullptr, 0, "http"},
        {"http://h/", 0, REQ_FLAG_UNCHECKED, 0, 1, 2, MAIN_UNVERIFIED, nullptr, 0, "dcache"},
        {"http://h/", 0, 0, 0, 1, 2, READ_ONLY, nullptr, 0, "dcache"},
        {"http://h/", PROXY_HTTP, 0, 0, 1, 0, MAIN_UNVERIFIED, nullptr, 0, "dcache"},
        // Read-only caches that map whole prefixes.
        {"http://cd/x", 0, 0, 0, 1, 2, NO_ENTRY, "http://cd/", 0, "dcache"},
        {"http://cd/x", 0, REQ_FLAG_RELOAD, 0, 1, 0, NO_ENTRY, "http://cd/", 0, "http"},
        {"http://cd/x", 0, 0, 0, 0, 0, NO_ENTRY, "http://cd/", 0, "http"},
        {"http://other/", 0, 0, 0, 1, 0, NO_ENTRY, "http://cd/", 0, "http"},
        // A cached "https:" copy only while SSL runs; mappings count anyway.
        {"https://h/", 0, 0, 0, 1, 0, MAIN_VERIFIED, nullptr, 0, "(none)"},
        {"https://h/", 0, 0, 0, 1, 0, MAIN_VERIFIED, nullptr, 1, "dcache"},
        {"https://h/", 0, 0, 0, 1, 0, NO_ENTRY, "https://", 0, "dcache"},
    };
    for (const Case &c : cases) {
        Proto_FreeAll(); // the built-in records follow the SSL state
        ASSERT_TRUE(cachetest::Start(dir));
        // Has to come before Proto_Find, which builds the registry again after the Proto_FreeAll
        // above. Set later, the "https" record would reflect the row before this one.
        SSL_ForceInitialized(c.ssl);
        if (c.entry == MAIN_VERIFIED || c.entry == MAIN_UNVERIFIED) {
            CacheEntry *e = cachetest::PlantMain(c.url, "cached");
            ASSERT_NE(e, nullptr) << c.url;
            e->verified = c.entry == MAIN_VERIFIED;
        }
        // An index line starting with F lists one URL and its file; the R line below maps a prefix
        // to a directory. The tabs separate the fields and must be kept.
        if (c.entry == READ_ONLY)
            cachetest::PlantIndex(dir, std::string("F\t") + c.url + "\t6\t0\t0\t0\ttext/html\tro.htm\n");
        if (c.mappedPrefix) cachetest::PlantIndex(dir, std::string("R\t") + c.mappedPrefix + "\tC:\\ro\n");
        g_Prefs.diskCacheEnabled = c.cacheOn;
        g_Prefs.verifyPolicy = c.policy;

        Request *r = Req_New();
        UrlRecord *u = UrlRec_New(c.url);
        ASSERT_NE(u, nullptr);
        u->proxyKind = c.proxyKind;
        r->url = u;
        r->flags = c.flags;
        if (c.source) r->source = Buf_New();
        EXPECT_STREQ(SchemeOf(Proto_Find(r, u)), c.expected)
            << c.url << " proxy " << c.proxyKind << " flags " << c.flags << " cache " << c.cacheOn
            << " policy " << c.policy << " entry " << c.entry << " ssl " << c.ssl;
        // Req_Free releases neither the source buffer nor the URL record, so both are freed here.
        // The buffer has to go first, while the request that points to it still exists. In most
        // rows it is null.
        Buf_Free(r->source);
        Req_Free(r);
        UrlRec_Free(u);
    }
}

// Three ways of having no URL: no record, a record with all fields zero, and no request on top of
// that. Each must give null rather than read through a null pointer.
TEST_F(ProtoTest, FindWithoutURL)
{
    Request *r = Req_New();
    EXPECT_EQ(Proto_Find(r, nullptr), nullptr);
    UrlRecord empty = {};
    EXPECT_EQ(Proto_Find(r, &empty), nullptr);
    EXPECT_EQ(Proto_Find(nullptr, &empty), nullptr);
    Req_Free(r);
}

// Exists to fill a record. The tests using it compare the addresses of the records found and do
// not run a load through them.
int32_t Handler29999(Request *, LoadContext *)
{
    return LOAD_OK;
}

// The result may be used after the request and URL record are freed, because it points to the
// registered record itself. It stays good until that record goes or the registry is freed.
const ProtocolRecord *FindURL(const char *url)
{
    Request *r = Req_New();
    UrlRecord *u = UrlRec_New(url);
    r->url = u;
    const ProtocolRecord *found = Proto_Find(r, u);
    Req_Free(r);
    UrlRec_Free(u);
    return found;
}

TEST_F(ProtoTest, LaterRegistrationOverridesUntilUnregistered)
{
    const ProtocolRecord *builtIn = FindURL("http://h/");
    ASSERT_NE(builtIn, nullptr);
    // Static because the registry keeps the address it is given and is not freed until TearDown,
    // after this function has returned. A local record would be gone by then.
    static const ProtocolRecord mine = {"http", Handler29999, nullptr};
    static const ProtocolRecord same = {"http", Handler29999, nullptr};
    EXPECT_EQ(Proto_Register(&mine), 1);
    EXPECT_EQ(FindURL("http://h/"), &mine);
    // The return value is 1 although nothing is removed, so it cannot tell whether a record was
    // found. The lookup that follows does: "mine" still answers.
    EXPECT_EQ(Proto_Unregister(&same), 1); // by identity: not the one registered
    EXPECT_EQ(FindURL("http://h/"), &mine);
    EXPECT_EQ(Proto_Unregister(&mine), 1);
    EXPECT_EQ(FindURL("http://h/"), builtIn);
}

TEST_F(ProtoTest, RegisteringFirstStillPutsBuiltInsBelow)
{
    static const ProtocolRecord mine = {"file", Handler29999, nullptr};
    // SetUp has just freed the registry, so this call has to create it with the built-ins first.
    // If they were added later, on the first lookup, they would lie above "mine" and hide it.
    Proto_Register(&mine); // the registry does not exist yet
    EXPECT_EQ(FindURL("file:///x"), &mine);
    Proto_Unregister(&mine);
    ASSERT_NE(FindURL("file:///x"), nullptr);
    EXPECT_NE(FindURL("file:///x"), &mine);
    Proto_RegisterAll(); // again: no second set of built-ins over DDE records
    static const ProtocolRecord dde = {"ftp", Handler29999, nullptr};
    Proto_Register(&dde);
    // This second call is the one under test. Adding the built-ins again would put their "ftp"
    // record above "dde", and the lookup below would return the wrong one.
    Proto_RegisterAll();
    EXPECT_EQ(FindURL("ftp://h/"), &dde);
}

// The longest scheme a lookup can match has 15 characters. A 16-character one can be registered,
// but no URL reaches it.
TEST_F(ProtoTest, SchemeLengthLimit)
{
    static const ProtocolRecord fifteen = {"abcdefghijklmno", Handler29999, nullptr};
    static const ProtocolRecord sixteen = {"abcdefghijklmnop", Handler29999, nullptr};
    Proto_Register(&fifteen);
    Proto_Register(&sixteen);
    EXPECT_EQ(FindURL("abcdefghijklmno:x"), &fifteen);
    EXPECT_EQ(FindURL("abcdefghijklmnop:x"), nullptr);
}

// ---- Load steps -------------------------------------------------------------

// Test protocols. "word:N" loads with the result N; "direct:N" is a direct
// handler answering N; "hop:N" redirects to "hop:N-1" until "hop:0", which
// loads; "loop:" always redirects; "wait:" never finishes; "empty:"
// redirects to an empty URL.
struct Seen {
    // Kept for comparing addresses. The request made for a redirection is freed when its load
    // ends, so it may be read through this pointer just while that load is still running.
    Request *request;
    std::string url;
    // The task state the step was called with; direct handlers have none and record 0.
    int32_t state;
};
// Shared by all test protocols, as they are plain functions without access to the fixture. Its
// size is the number of handler calls, which the tests use to count loads and to stop the
// scheduler at a given point, so clear it before each count.
std::vector<Seen> g_seen;

// Reads the sign too: "word:-401" gives -401. Nothing after the colon, or no colon, gives 0.
int32_t NumberAfterColon(const Request *r)
{
    const char *colon = strchr(r->url->currentURL, ':');
    return colon ? (int32_t)atol(colon + 1) : 0;
}

// The one step behind all test protocols except "direct:". It hands its outcome over through
// args->result and then ends with TASK_DONE. When aborted it records the call and leaves the
// result alone, so whatever value a test then finds was stored by the step that waits for it.
int32_t TestLoad(LoadContext *, int32_t state, void **params)
{
    LoadArgs *args = (LoadArgs *)*params;
    Request *r = args->request;
    // Copied because UrlRec_Set below changes the record's URL, while g_seen must keep the one
    // this call was made for.
    std::string url = r->url->currentURL;
    g_seen.push_back({r, url, state});
    if (state == TASK_ABORT) return TASK_DONE;
    if (url.compare(0, 5, "word:") == 0) {
        *args->result = NumberAfterColon(r);
    } else if (url.compare(0, 4, "hop:") == 0) {
        // "hop:3" rewrites the record to "hop:2" and asks for a redirection, and so on down to
        // "hop:0", which succeeds: three redirections, four calls.
        int32_t n = NumberAfterColon(r);
        if (n == 0) {
            *args->result = LOAD_OK;
        } else {
            char next[32];
            snprintf(next, sizeof next, "hop:%ld", (long)(n - 1));
            UrlRec_Set(r->url, next);
            *args->result = LOAD_REDIRECT;
        }
    } else if (url.compare(0, 5, "loop:") == 0) {
        // The list has grown by one since the last call, so the URLs run "loop:1", "loop:2" and so
        // on. As none repeats, comparing URLs could not end this chain; it takes a limit on the
        // count.
        UrlRec_Set(r->url, ("loop:" + std::to_string(g_seen.size())).c_str());
        *args->result = LOAD_REDIRECT;
    } else if (url.compare(0, 6, "empty:") == 0) {
        UrlRec_Set(r->url, "");
        *args->result = LOAD_REDIRECT;
    } else if (url.compare(0, 5, "wait:") == 0) {
        return 1; // runs again next pass, never done
    }
    return TASK_DONE;
}

int32_t TestDirect(Request *r, LoadContext *)
{
    g_seen.push_back({r, r->url->currentURL, 0});
    return NumberAfterColon(r);
}

// A record has either a direct handler in its second field or a task step in its third, with the
// other one null.
const ProtocolRecord g_word = {"word", nullptr, TestLoad};
const ProtocolRecord g_hop = {"hop", nullptr, TestLoad};
const ProtocolRecord g_loop = {"loop", nullptr, TestLoad};
const ProtocolRecord g_wait = {"wait", nullptr, TestLoad};
const ProtocolRecord g_empty = {"empty", nullptr, TestLoad};
const ProtocolRecord g_direct = {"direct", TestDirect, nullptr};

class LoadTest : public ProtoTest {
protected:
    void SetUp() override
    {
        // The base class frees the registry, so it must run before the test protocols are
        // registered, or they would be lost at once.
        ProtoTest::SetUp();
        g_seen.clear();
        for (const ProtocolRecord *p : {&g_word, &g_hop, &g_loop, &g_wait, &g_empty, &g_direct})
            Proto_Register(p);
    }
    void TearDown() override
    {
        // Requests and URL records are freed from separate lists because a request does not own
        // its record. No load may still be running here, as its task would use both.
        for (Request *r : requests_) Req_Free(r);
        for (UrlRecord *u : urls_) UrlRec_Free(u);
        ProtoTest::TearDown();
    }
    Request *NewRequest(const char *url)
    {
        Request *r = Req_NewForFormat(Atom_Intern("www/present"));
        UrlRecord *u = UrlRec_New(url);
        r->url = u;
        requests_.push_back(r);
        urls_.push_back(u);
        return r;
    }
    // Starts the step for the request and runs the scheduler until the task
    // ends (or the pass limit, which a test treats as a hang).
    int32_t Run(TaskStateFn step, Request *request, int32_t initial = 777)
    {
        result_ = initial;
        Start(step, request);
        for (int i = 0; i < 1000 && Task_Any(); i++) Task_RunOnce();
        EXPECT_EQ(Task_Any(), 0) << "load did not end";
        return result_;
    }
    Task *Start(TaskStateFn step, Request *request)
    {
        // Allocated rather than local because the task reads the block after this function has
        // returned; from here on it belongs to the task. The result pointer aims at a fixture
        // member for the same reason.
        LoadArgs *args = (LoadArgs *)Mem_Calloc(1, sizeof(LoadArgs));
        args->request = request;
        args->result = &result_;
        Task *t = Task_Start(step, args, nullptr);
        EXPECT_NE(t, nullptr);
        return t;
    }
    int32_t result_ = 0;
    std::vector<Request *> requests_;
    std::vector<UrlRecord *> urls_;
};

// Proto_LoadTask and Req_LoadOnceTask pass the handler's word on unchanged. Req_LoadTask follows
// redirections and reduces the outcome to 1 or 0: "hop:1" gives 29998 from the first two and 1
// from the third, while "word:-401" becomes 0.
TEST_F(LoadTest, ResultWordsThroughEachStep)
{
    struct Case {
        const char *url;
        int32_t dispatch;  // Proto_LoadTask
        int32_t once;      // Req_LoadOnceTask
        int32_t loaded;    // Req_LoadTask
        const char *message;
    };
    const Case cases[] = {
        {"word:29999", 29999, 29999, 1, nullptr},
        {"word:-1", -1, -1, 0, nullptr},
        {"word:-2", -2, -2, 0, nullptr},
        {"word:-401", -401, -401, 0, nullptr},
        {"word:-403", -403, -403, 0, nullptr},
        {"direct:29999", 29999, 29999, 1, nullptr},
        {"direct:-10", -10, -10, 0, nullptr},
        {"hop:1", 29998, 29998, 1, nullptr},
        // No record: reported once, and counted as loaded.
        {"WORD:29999", 29999, 29999, 1,
         "This program does not support the protocol for accessing 'WORD:29999'."},
        {"nocolon", 29999, 29999, 1,
         "This program does not support the protocol for accessing 'nocolon'."},
        // The mailto handler serves its link at once (it opens the Send
        // Mail window); an FTP server that cannot be found fails.
        {"mailto:a@b", 29999, 29999, 1, nullptr},
        {"ftp://h/", -1, -1, 0, nullptr},
    };
    const TaskStateFn steps[] = {Proto_LoadTask, Req_LoadOnceTask, Req_LoadTask};
    for (const Case &c : cases) {
        const int32_t expected[] = {c.dispatch, c.once, c.loaded};
        for (int s = 0; s < 3; s++) {
            ErrWin_FreePending();
            // Each step needs a new request because a load can change its URL. After the first
            // step "hop:1" would read "hop:0", and the next one would give 29999 instead of 29998.
            Request *r = NewRequest(c.url);
            EXPECT_EQ(Run(steps[s], r), expected[s]) << c.url << " step " << s;
            // A new request has method 0; every step must fill in GET, even when the load fails or
            // finds no protocol.
            EXPECT_EQ(r->method, REQ_METHOD_GET) << c.url << " step " << s;
            std::string message = c.message ? std::string(c.message) + "\r\n" : "";
            EXPECT_EQ(Pending(), message) << c.url << " step " << s;
        }
    }
}

// The defaults fill empty fields and nothing else: a method set to POST survives the load, and an
// output format of 0 becomes "www/present".
TEST_F(LoadTest, MethodAndOutputFormatDefaults)
{
    Request *post = NewRequest("word:29999");
    post->method = REQ_METHOD_POST;
    EXPECT_EQ(Run(Req_LoadTask, post), 1);
    EXPECT_EQ(post->method, REQ_METHOD_POST);

    Request *bare = NewRequest("word:29999");
    bare->outputFormat = 0;
    EXPECT_EQ(Run(Req_LoadOnceTask, bare), 29999);
    EXPECT_EQ(bare->outputFormat, Atom_Intern("www/present"));
}

TEST_F(LoadTest, NoURLGivesZeroWithoutDispatch)
{
    const TaskStateFn steps[] = {Req_LoadOnceTask, Req_LoadTask};
    for (TaskStateFn step : steps) {
        Request *r = NewRequest("");
        EXPECT_EQ(Run(step, r), 0);
        // This request has no URL record at all, unlike the one above, whose record holds an empty
        // URL. Both must end with 0, without a handler call or a message.
        Request *none = Req_New();
        requests_.push_back(none);
        EXPECT_EQ(Run(step, none), 0);
    }
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(Pending(), "");
}

TEST_F(LoadTest, RedirectionsUseFreshRequestsSharingTheURLRecord)
{
    Request *first = NewRequest("hop:3");
    first->outputFormat = Atom_Intern("www/inline_image");
    first->flags = REQ_FLAG_SILENT;
    EXPECT_EQ(Run(Req_LoadTask, first), 1);
    ASSERT_EQ(g_seen.size(), 4u);
    EXPECT_EQ(g_seen[0].request, first);
    for (size_t i = 1; i < g_seen.size(); i++) {
        // Compared with the first request alone. That one is still alive, whereas the later ones
        // are freed along the way and their addresses may be used again.
        EXPECT_NE(g_seen[i].request, first);
        EXPECT_EQ(g_seen[i].url, "hop:" + std::to_string(3 - i));
    }
    // The redirections changed the URL record of the original request, so its owner can read the
    // final address from it.
    EXPECT_STREQ(first->url->currentURL, "hop:0");

    // Seen while the fresh request was alive: same record, same format, its
    // own built-in conversions.
    g_seen.clear();
    Request *probe = NewRequest("hop:1");
    probe->outputFormat = Atom_Intern("www/map");
    result_ = 0;
    Start(Req_LoadTask, probe);
    // Stops as soon as the second handler call is recorded. The fresh request is read below, and
    // running the load to its end would free it.
    for (int i = 0; i < 1000 && g_seen.size() < 2; i++) Task_RunOnce();
    ASSERT_EQ(g_seen.size(), 2u);
    Request *fresh = g_seen[1].request;
    EXPECT_EQ(fresh->url, probe->url);
    EXPECT_EQ(fresh->outputFormat, Atom_Intern("www/map"));
    EXPECT_EQ(List_Count(fresh->conversions), 14);
    EXPECT_NE(fresh->conversions, probe->conversions);
    // Finishes the load before TearDown frees the probe and its URL record.
    for (int i = 0; i < 1000 && Task_Any(); i++) Task_RunOnce();
    EXPECT_EQ(result_, 1);

    // The navigation layer's step hands the redirection back instead.
    g_seen.clear();
    Request *once = NewRequest("hop:3");
    EXPECT_EQ(Run(Req_LoadOnceTask, once), LOAD_REDIRECT);
    EXPECT_EQ(g_seen.size(), 1u);
    // The record already holds the new URL, so the caller can start the next load from the same
    // request.
    EXPECT_STREQ(once->url->currentURL, "hop:2");
}

TEST_F(LoadTest, RedirectChainIsCapped)
{
    struct Case {
        const char *url;
        uint32_t flags;
        int32_t expected;
        // Handler calls including the first, so twenty redirections make 21. For "hop:21" the last
        // of the 21 calls is "hop:1", whose redirection is refused, and the load ends with 0.
        size_t loads;
    };
    const Case cases[] = {
        {"hop:20", 0, 1, 21},              // twenty redirections are followed
        {"hop:21", 0, 0, 21},              // the twenty-first is not
        {"loop:", 0, 0, 21},
        {"loop:", REQ_FLAG_SILENT, 0, 21}, // silent loads alike
        {"empty:", 0, 0, 1},               // nowhere to go
    };
    for (const Case &c : cases) {
        g_seen.clear();
        ErrWin_FreePending();
        Request *r = NewRequest(c.url);
        r->flags = c.flags;
        EXPECT_EQ(Run(Req_LoadTask, r), c.expected) << c.url;
        EXPECT_EQ(g_seen.size(), c.loads) << c.url;
        // Giving up on a chain is reported by the result alone, with or without REQ_FLAG_SILENT.
        EXPECT_EQ(Pending(), "") << c.url;
    }
}

TEST_F(LoadTest, AbortEndsTheLoadAndFreesTheRedirectRequest)
{
    // Redirects once; the load of the new URL never finishes.
    static const ProtocolRecord toWait = {"towait", nullptr,
                                          [](LoadContext *, int32_t state, void **params) {
                                              LoadArgs *a = (LoadArgs *)*params;
                                              g_seen.push_back({a->request, "towait", state});
                                              if (state == TASK_START) {
                                                  UrlRec_Set(a->request->url, "wait:");
                                                  *a->result = LOAD_REDIRECT;
                                              }
                                              // The cast makes the lambda's return type int32_t,
                                              // which it needs to convert to the step's function
                                              // pointer type.
                                              return (int32_t)TASK_DONE;
                                          }};
    Proto_Register(&toWait);
    Request *r = NewRequest("towait:");
    result_ = 777;
    Start(Req_LoadTask, r);
    // Three calls are one for "towait:" and two for "wait:", so the second load has begun and been
    // resumed when it is killed.
    for (int i = 0; i < 1000 && g_seen.size() < 3; i++) Task_RunOnce();
    ASSERT_GE(g_seen.size(), 3u);
    EXPECT_EQ(g_seen.back().url, "wait:");
    Task_KillWindowTasks(nullptr);
    EXPECT_EQ(Task_Any(), 0);
    // The aborted inner step stored nothing, so the 0 comes from Req_LoadTask itself: an aborted
    // load must not leave its caller with an unset result.
    EXPECT_EQ(result_, 0);
    EXPECT_EQ(g_seen.back().state, TASK_ABORT);
    EXPECT_NE(g_seen.back().request, r);
}

TEST_F(LoadTest, OutOfMemoryFailsTheLoad)
{
    // The copy of the block for the first dispatch.
    Request *r = NewRequest("word:29999");
    result_ = 777;
    Start(Req_LoadTask, r);
    // Armed after Start, which allocates the argument block itself. The failure therefore hits the
    // first allocation made by the running load, before any handler is called.
    Mem_FailOnce(0);
    for (int i = 0; i < 1000 && Task_Any(); i++) Task_RunOnce();
    Mem_FailOnce(-1);
    EXPECT_EQ(result_, 0);
    EXPECT_TRUE(g_seen.empty());
    EXPECT_NE(Pending().find("Insufficient memory"), std::string::npos);

    // The fresh request of a redirection.
    ErrWin_FreePending();
    Request *hop = NewRequest("hop:1");
    result_ = 777;
    Start(Req_LoadTask, hop);
    // Runs up to the handler's answer, so that the next allocation to fail belongs to following
    // the redirection and not to the first dispatch.
    for (int i = 0; i < 1000 && g_seen.empty(); i++) Task_RunOnce();
    Mem_FailOnce(0);
    for (int i = 0; i < 1000 && Task_Any(); i++) Task_RunOnce();
    Mem_FailOnce(-1);
    EXPECT_EQ(result_, 0);
    EXPECT_NE(Pending().find("Insufficient memory"), std::string::npos);
}

// ---- View source --------------------------------------------------------------

struct Recorder {
    // Must stay the first member: the functions below cast the Stream pointer they receive
    // straight to Recorder.
    Stream base;
    std::string data;
    int writes = 0;
    int frees = 0;
    int aborts = 0;
};

// Counts the call and releases nothing, because the recorder is a local variable of the test.
void Rec_Free(Stream *s)
{
    ((Recorder *)s)->frees++;
}

void Rec_Abort(Stream *s, int32_t)
{
    ((Recorder *)s)->aborts++;
}

// Accepts the character but does not store it. Text sent this way, or through Rec_PutString, would
// be missing from the data and fail the comparison.
int32_t Rec_PutChar(Stream *, int)
{
    return 1;
}

int32_t Rec_PutString(Stream *, const char *)
{
    return 1;
}

// Takes the bytes by length, as they need not end in a zero, and counts the calls so that a buffer
// written in pieces is told apart from one written whole.
int32_t Rec_Write(Stream *s, const char *bytes, int32_t length)
{
    Recorder *r = (Recorder *)s;
    r->data.append(bytes, (size_t)length);
    r->writes++;
    return 1;
}

int32_t Rec_Init(LoadContext *, int32_t, void **)
{
    ADD_FAILURE() << "view source runs no init step";
    return TASK_DONE;
}

const StreamClass g_recClass = {"Recorder", "", "", Rec_Init, Rec_Free,
                                Rec_Abort, Rec_PutChar, Rec_PutString, Rec_Write};

TEST_F(LoadTest, ViewSourceWritesTheBufferOnceAndFrees)
{
    Recorder sink;
    sink.base.cls = &g_recClass;
    Request *r = NewRequest("http://h/page");
    r->source = Buf_New();
    const char text[] = "<html>\n<body>x</body>\n";
    Buf_Append(r->source, text, (uint32_t)strlen(text));
    r->sink = &sink.base;
    r->outputFormat = Atom_Intern("text/plain"); // the stack is the sink itself
    // The "http" URL causes no network access: the source buffer makes Proto_Find choose view
    // source. That load frees the sink when it has finished, so its caller must not free it again.
    EXPECT_EQ(Run(Proto_LoadTask, r), LOAD_OK);
    EXPECT_EQ(sink.data, text);
    EXPECT_EQ(sink.writes, 1);
    EXPECT_EQ(sink.frees, 1);
    EXPECT_EQ(sink.aborts, 0);

    // No stack for "text/plain" to this format.
    Request *none = NewRequest("http://h/page");
    // Both requests point to one buffer. It is freed once at the end of the test, and TearDown can
    // still free the requests because they do not release their source.
    none->source = r->source;
    none->outputFormat = Atom_Intern("www/inline_image");
    EXPECT_EQ(Proto_ViewSourceLoad(none, nullptr), LOAD_FAILED);
    EXPECT_EQ(Proto_ViewSourceLoad(nullptr, nullptr), LOAD_FAILED);
    Buf_Free(r->source);
}

} // namespace

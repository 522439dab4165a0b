/*
 * Checks how HTTP messages are built, written out and parsed, and how status codes and dates are
 * read, without any network. Most message tests start from a zeroed HTTPMsg, fill it through the
 * HTTPMsg calls and compare the result as plain text, with Format and Describe turning messages
 * and parsed headers into strings. The parsing and status tests run tables of cases. Some tests
 * make Mem allocations fail on purpose through a process-wide setting, so each must switch it back
 * with Mem_FailAfter(-1) before later code allocates.
 */
#include "protocols/httpmsg.h"

#include <gtest/gtest.h>

#include <string>
#include <string.h>

#include "core/mem.h"
#include "core/str.h"
#include "protocols/httptext.h"
#include "resources/strings.h"

// File scope because the report hook is a plain function without arguments and has nowhere else to
// keep its count.
static int g_noMemoryReports;

static void CountNoMemoryReport(void)
{
    g_noMemoryReports++;
}

namespace {

std::string Format(const HTTPMsg *m)
{
    int32_t length = -1;
    char *text = HTTPMsg_Format(m, &length);
    if (!text) return "<none>";
    // Built from the reported length, not up to the first NUL, so a body with NUL bytes is
    // compared whole.
    std::string s(text, (size_t)length);
    Mem_Free(text);
    return s;
}

// "value|sep name=value|sep name=value" for comparison.
std::string Describe(const HTTPHeader *h)
{
    // Missing parts get visible marks: a null separator prints as "_" and a null name or value as
    // "<null>". A parameter without a value gets no "=", so "x" and "x=" stay distinct.
    if (!h) return "<none>";
    std::string s = h->value ? h->value : "<null>";
    for (const HTTPParam *p = h->firstParam; p; p = p->next) {
        s += "|";
        s += p->separator ? p->separator : "_";
        s += p->name ? p->name : "<null>";
        if (p->value) s += std::string("=") + p->value;
    }
    return s;
}

} // namespace

TEST(HTTPMsgFormat, WritesRequestLineHeadersParametersAndBody)
{
    // Zeroed memory is the starting state: null list pointers and no body.
    HTTPMsg *m = (HTTPMsg *)Mem_Calloc(1, sizeof(HTTPMsg));
    ASSERT_TRUE(HTTPMsg_SetRequestLine(m, "POST", "/cgi/x", "HTTP/1.0"));
    ASSERT_TRUE(HTTPMsg_AppendHeader(m, "Accept", "*/*"));
    HTTPParam *q = HTTPMsg_NewParam();
    ASSERT_TRUE(HTTPMsg_SetParam(q, "q", "0.300", ";"));
    // lastHeader is the header just appended, so the parameter lands on Accept.
    HTTPMsg_AddParam(m->lastHeader, q);
    // Without a value, the first parameter has no separator and the rest do.
    ASSERT_TRUE(HTTPMsg_AppendHeader(m, "X-List", nullptr));
    HTTPParam *a = HTTPMsg_NewParam(), *b = HTTPMsg_NewParam(), *sub = HTTPMsg_NewParam();
    ASSERT_TRUE(HTTPMsg_SetParam(a, "a", "1", nullptr));
    ASSERT_TRUE(HTTPMsg_SetParam(b, "b", nullptr, ","));
    ASSERT_TRUE(HTTPMsg_SetParam(sub, "s", "2", ";"));
    // A sub-parameter is written straight after its parent, which gives "b; s=2" inside X-List.
    HTTPMsg_AddSubParam(b, sub);
    HTTPMsg_AddParam(m->lastHeader, a);
    HTTPMsg_AddParam(m->lastHeader, b);
    // Five bytes with a NUL at index 3; the literal's own terminator is not counted. Text handled
    // as a C string would stop after "k=v".
    static const char body[] = "k=v\0x";
    m->body = (char *)Mem_DupExact(body, 5);
    m->bodyLength = 5;
    EXPECT_EQ(Format(m), std::string("POST /cgi/x HTTP/1.0\r\n"
                                     "Accept: */*; q=0.300\r\n"
                                     "X-List: a=1, b; s=2\r\n"
                                     "\r\n") +
                             std::string(body, 5));
    HTTPMsg_Free(m);
}

TEST(HTTPMsgFormat, AHeadFarBeyondEightKilobytesIsWrittenWhole)
{
    HTTPMsg *m = (HTTPMsg *)Mem_Calloc(1, sizeof(HTTPMsg));
    const std::string uri = "/" + std::string(20000, 'u');
    const std::string cookie(30000, 'c');
    ASSERT_TRUE(HTTPMsg_SetRequestLine(m, "GET", uri.c_str(), "HTTP/1.0"));
    ASSERT_TRUE(HTTPMsg_AppendHeader(m, "Cookie", cookie.c_str()));
    EXPECT_EQ(Format(m), "GET " + uri + " HTTP/1.0\r\nCookie: " + cookie + "\r\n\r\n");
    HTTPMsg_Free(m);
}

TEST(HTTPMsgFormat, RunningOutOfMemoryGivesNoneAndNoLeak)
{
    HTTPMsg *m = (HTTPMsg *)Mem_Calloc(1, sizeof(HTTPMsg));
    ASSERT_TRUE(HTTPMsg_SetRequestLine(m, "GET", "/", "HTTP/1.0"));
    // From here the next Mem allocation fails, so everything the message needs has to be set up
    // above.
    Mem_FailAfter(0);
    // Preset to a nonzero value so the check for 0 proves that a failed format writes the length.
    int32_t length = 7;
    EXPECT_EQ(HTTPMsg_Format(m, &length), nullptr);
    EXPECT_EQ(length, 0);
    g_noMemoryReports = 0;
    // Installed only after the failed format, so the single report counted comes from the failed
    // append.
    HTTPMsg_SetNoMemoryReport(CountNoMemoryReport);
    EXPECT_EQ(HTTPMsg_AppendHeader(m, "A", "b"), 0);
    HTTPMsg_SetNoMemoryReport(nullptr);
    EXPECT_EQ(g_noMemoryReports, 1);
    Mem_FailAfter(-1);
    EXPECT_EQ(m->firstHeader, nullptr);
    HTTPMsg_Free(m);
}

TEST(HTTPMsgHeaders, FindIgnoresCaseAndRemoveKeepsTheLastPointer)
{
    HTTPMsg *m = (HTTPMsg *)Mem_Calloc(1, sizeof(HTTPMsg));
    ASSERT_TRUE(HTTPMsg_AppendHeader(m, "Content-Type", "text/html"));
    ASSERT_TRUE(HTTPMsg_AppendHeader(m, "Set-Cookie", "a=1"));
    ASSERT_TRUE(HTTPMsg_AppendHeader(m, "set-cookie", "b=2"));
    HTTPHeader *ct = HTTPMsg_FindHeader(m, "CONTENT-type");
    ASSERT_NE(ct, nullptr);
    EXPECT_STREQ(ct->value, "text/html");
    // With two headers of the same name, the one added first is found.
    EXPECT_STREQ(HTTPMsg_FindHeader(m, "SET-COOKIE")->value, "a=1");
    EXPECT_EQ(HTTPMsg_FindHeader(m, "Location"), nullptr);

    HTTPHeader *last = m->lastHeader;
    // Removing only unlinks: the header still belongs to the caller, who frees it below. The last
    // pointer must step back to the first Set-Cookie, or the next append would hang off a detached
    // header.
    HTTPMsg_RemoveHeader(m, last);
    EXPECT_EQ(m->lastHeader, ct->next);
    ASSERT_TRUE(HTTPMsg_AppendHeader(m, "X", "y"));
    EXPECT_EQ(ct->next->next, m->lastHeader);
    HTTPMsg_FreeHeaders(last);
    HTTPMsg_Free(m);
}

TEST(HTTPMsgParse, HeaderLinesSplitAtTheFirstColonAndAreStripped)
{
    struct Case {
        const char *line, *name, *value;
    } cases[] = {
        {"Content-Type: text/html", "Content-Type", "text/html"},
        {"  Location :\thttp://h:81/x \r\n", "Location", "http://h:81/x"},
        {"X-Empty:", "X-Empty", ""},
        {"Date: Sun, 06 Nov 1994 08:49:37 GMT", "Date", "Sun, 06 Nov 1994 08:49:37 GMT"},
        {"no colon here", "no", "colon here"},
    };
    for (const Case &c : cases) {
        // A writable copy, because the parser takes a non-const line. It returns the name and
        // moves line on to the value. Without a colon the split falls at the first space: "no
        // colon here" gives "no" and "colon here".
        std::string text = c.line;
        char *line = &text[0];
        char *name = HTTPMsg_ParseHeaderLine(&line, ':');
        ASSERT_NE(name, nullptr) << c.line;
        EXPECT_STREQ(name, c.name) << c.line;
        EXPECT_STREQ(line, c.value) << c.line;
    }
}

TEST(HTTPMsgParse, ValuesBreakIntoATokenAndParameters)
{
    // A first word followed by "=" is a parameter, so "a=1, b=2" has a null value. Quotes hide
    // separators, "a;;b;" yields no empty parameters, and a value of blanks alone comes back
    // unchanged.
    struct Case {
        const char *value, *expected;
    } cases[] = {
        {"text/html; charset=ISO-8859-1", "text/html|;charset=ISO-8859-1"},
        {"a=1, b=2", "<null>|_a=1|,b=2"},
        {"  text/plain", "text/plain"},
        {"multipart/mixed; boundary=\"a b;c\" ; x", "multipart/mixed|;boundary=a b;c|;x"},
        {"text/html charset=x", "text/html|_charset=x"},
        {"text/html ; q = 0.5 ,y", "text/html|;q=0.5|,y"},
        {"a;;b;", "a|;b"},
        {"t; v=\"unterminated", "t|;v=unterminated"},
        {"   ", "   "},
    };
    for (const Case &c : cases) {
        HTTPHeader in = {};
        in.name = (char *)"Content-Type";
        in.value = (char *)c.value;
        HTTPHeader *out = HTTPMsg_ParseHeaderValue(&in);
        ASSERT_NE(out, nullptr) << c.value;
        EXPECT_STREQ(out->name, "Content-Type");
        EXPECT_EQ(Describe(out), c.expected) << c.value;
        HTTPMsg_FreeHeaders(out);
    }
}

TEST(HTTPMsgParse, ParsingUnderFailingMemoryNeverLeaksOrCrashes)
{
    HTTPHeader in = {};
    in.name = (char *)"Content-Type";
    in.value = (char *)"text/html; a=1; b=\"2\", c";
    // Each pass lets n allocations succeed before failing, moving the failure through the parse
    // one step at a time. The result must be null or complete, not a header with parameters
    // missing.
    for (int n = 0; n < 20; n++) {
        Mem_FailAfter(n);
        HTTPHeader *out = HTTPMsg_ParseHeaderValue(&in);
        Mem_FailAfter(-1);
        if (out) {
            EXPECT_EQ(Describe(out), "text/html|;a=1|;b=2|,c");
        }
        // Also reached with null when the parse failed.
        HTTPMsg_FreeHeaders(out);
    }
}

TEST(HTTPText, StatusCodesGiveTheirOutcomesAndMessages)
{
    // showErrors turns 204, 404 and 999 into a body to display, but leaves redirects and
    // authentication as they are.
    struct Case {
        int32_t status;
        int showErrors;
        int32_t outcome;
        int message, redirect;
    } cases[] = {
        {200, 0, HTTP_OUTCOME_BODY, 0, 0},
        {206, 0, HTTP_OUTCOME_BODY, 0, 0},
        {204, 0, HTTP_OUTCOME_LOADED, MSG_HTTP_NO_CONTENT, 0},
        {204, 1, HTTP_OUTCOME_BODY, 0, 0},
        {301, 0, HTTP_OUTCOME_REDIRECT, 0, 1},
        {302, 1, HTTP_OUTCOME_REDIRECT, 0, 1},
        {400, 0, HTTP_OUTCOME_LOADED, MSG_HTTP_BAD_REQUEST, 0},
        {401, 1, HTTP_OUTCOME_AUTH, 0, 0},
        {402, 0, HTTP_OUTCOME_PAYMENT, 0, 0},
        {403, 0, HTTP_OUTCOME_LOADED, MSG_HTTP_FORBIDDEN, 0},
        {404, 0, HTTP_OUTCOME_LOADED, MSG_HTTP_NOT_FOUND, 0},
        {404, 1, HTTP_OUTCOME_BODY, 0, 0},
        {500, 0, HTTP_OUTCOME_LOADED, MSG_SERVER_PROBLEM, 0},
        {503, 0, HTTP_OUTCOME_LOADED, MSG_SERVER_PROBLEM, 0},
        {100, 0, HTTP_OUTCOME_LOADED, MSG_HTTP_UNEXPECTED, 0},
        {0, 0, HTTP_OUTCOME_LOADED, MSG_HTTP_UNEXPECTED, 0},
        {999, 1, HTTP_OUTCOME_BODY, 0, 0},
    };
    for (const Case &c : cases) {
        // Preset to -1 so that an expected 0 proves the call wrote both outputs.
        int message = -1, redirect = -1;
        EXPECT_EQ(HTTP_StatusOutcome(c.status, c.showErrors, &message, &redirect), c.outcome)
            << c.status << " " << c.showErrors;
        EXPECT_EQ(message, c.message) << c.status;
        EXPECT_EQ(redirect, c.redirect) << c.status;
    }
    EXPECT_EQ(HTTP_ParseStatusCode("HTTP/1.0 404 Not Found"), 404);
    EXPECT_EQ(HTTP_ParseStatusCode("HTTP/1.0"), 0);
    EXPECT_EQ(HTTP_ParseStatusCode(nullptr), 0);
}

TEST(HTTPText, DatesOfTheThreeFormsAndGarbage)
{
    const int32_t rfc1123 = 784111777; // Sun, 06 Nov 1994 08:49:37 GMT
    // Zero stands for a date that can't be read or represented: one second past INT32_MAX gives 0,
    // as does a time before 1970. Two-digit years land in either century, 94 as 1994 and 05 as
    // 2005.
    struct Case {
        const char *text;
        int32_t expected;
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", rfc1123},
        {"Sunday, 06-Nov-94 08:49:37 GMT", rfc1123},
        {"Sun Nov  6 08:49:37 1994", rfc1123},
        {"Thu, 01 Jan 1970 00:00:01 GMT", 1},
        {"Tuesday, 01-Mar-05 12:00:00 GMT", 1109678400},
        {"Mon, 29 Feb 2016 23:59:59 GMT", 1456790399},
        {"Tue, 19 Jan 2038 03:14:07 GMT", INT32_MAX},
        {"Tue, 19 Jan 2038 03:14:08 GMT", 0},
        {"Wed, 31 Dec 1969 23:59:59 GMT", 0},
        {"Sun, 06 Nov 1994 08:49 GMT", 0},
        {"Sun, 06 Nov 1994 25:49:37 GMT", 0},
        {"Sun Nov", 0},
        {"yesterday", 0},
        {"", 0},
        {"\x01\xff 12 34", 0},
        {"Sun, 99999999999 Nov 1994 08:49:37 GMT", 0},
    };
    for (const Case &c : cases) EXPECT_EQ(HTTP_ParseDate(c.text), c.expected) << c.text;
    EXPECT_EQ(HTTP_ParseDate(nullptr), 0);
    EXPECT_EQ(HTTP_MonthIndex("DECEMBER"), 11);
    EXPECT_EQ(HTTP_MonthIndex("feb"), 1);
    // An unknown or too short name gives 0, which is also where January falls when February is 1.
    EXPECT_EQ(HTTP_MonthIndex("xyz"), 0);
    EXPECT_EQ(HTTP_MonthIndex("de"), 0);
}

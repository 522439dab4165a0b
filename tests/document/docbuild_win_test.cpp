// The builder with the program's own services: the page becomes the
// window's current document, with the resource texts it needs.
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "core/mem.h"
#include "core/prefs.h"
#include "core/request.h"
#include "core/stream.h"
#include "core/task.h"
#include "core/url.h"
#include "document/builder.h"
#include "document/doc.h"
#include "document/htmlstream.h"
#include "document/style.h"
#include "document/textstream.h"
#include "ui/dochost.h"
#include "ui/errwin.h"
#include "ui/winlist.h"
#include "ui/winrec.h"

namespace {

class DocBuildWin : public ::testing::Test {
protected:
    // The order of the steps matters: the preferences, the default style and the builder's host
    // are all in place before the window exists and before a test makes a stream. The two ASSERT
    // lines stop the setup, so a test body does not run without a style or a window.
    void SetUp() override
    {
        Task_Init();
        ErrWin_FreePending();
        g_Prefs.docCacheNumber = 4;
        g_Prefs.reformatHandling = 2;
        ASSERT_EQ(Style_CreateDefaultUnmeasured(), 0);
        DocBuilder_InstallWindowsHost();
        window = Win_New(WIN_KIND_BROWSER);
        ASSERT_NE(window, nullptr);
    }
    // Closing takes the head of the list until the list is empty, so it also ends windows that a
    // test opened besides the fixture's own. The host is taken away last, while no window is left
    // that could still need it.
    void TearDown() override
    {
        while (g_WindowList) Plan_close(g_WindowList);
        ErrWin_FreePending();
        DocBuilder_SetHost(nullptr);
    }
    WindowRecord *window = nullptr;
};

std::string PoolText(const FormattedDoc *doc, const DocElement &e)
{
    return std::string(doc->text.data + e.textOffset, e.textLength);
}

TEST_F(DocBuildWin, HtmlPageBecomesCurrentAndComplete)
{
    // The record lives on the stack and the request merely points at it, so the request is freed
    // before this function returns.
    UrlRecord url = {0, (char *)"http://h/p.html", (char *)"http://h/p.html", nullptr, nullptr};
    Request *request = Req_New();
    ASSERT_NE(request, nullptr);
    request->url = &url;
    Stream *s = HTMLDoc_Present(window, request, 0, 0, 0, nullptr);
    ASSERT_NE(s, nullptr);
    // The document is already current before a byte of the page has been written. The pointer is
    // kept to show later that parsing filled this same document and did not put another in its
    // place.
    FormattedDoc *doc = window->currentDoc;
    ASSERT_NE(doc, nullptr);
    const char page[] = "<TITLE>Win</TITLE>hello <IMG SRC=a.gif><ISINDEX>";
    s->cls->write(s, page, (int32_t)strlen(page));
    s->cls->free(s);
    Req_Free(request);

    EXPECT_EQ(window->currentDoc, doc);
    EXPECT_STREQ(doc->title, "Win");
    EXPECT_TRUE(doc->complete);
    EXPECT_NE(doc->source, nullptr);
    std::string images, texts;
    // The walk follows the next links, not the array order, and ends at -1. The test against count
    // covers a document with no elements.
    for (int32_t i = 0; i >= 0 && i < doc->elements.count; i = doc->elements.data[i].next) {
        const DocElement &e = doc->elements.data[i];
        if (e.type == DOC_EL_IMAGE) images += PoolText(doc, e);
        if (e.type == DOC_EL_TEXT) texts += PoolText(doc, e);
    }
    // The IMG tag has no ALT, so the element's text is the resource string.
    EXPECT_EQ(images, "(Image)");
    EXPECT_NE(texts.find("This is a searchable index. Enter keyword(s): "), std::string::npos)
        << texts;
}

TEST_F(DocBuildWin, PlainTextPageBecomesCurrent)
{
    UrlRecord url = {0, (char *)"http://h/t.txt", (char *)"http://h/t.txt", nullptr, nullptr};
    Request *request = Req_New();
    ASSERT_NE(request, nullptr);
    request->url = &url;
    Stream *s = PlainText_New(window, request, 0, 0, 0, nullptr);
    ASSERT_NE(s, nullptr);
    // Three bytes go in: a, CR and b. The stream gets a bare CR as its line end here.
    s->cls->write(s, "a\rb", 3);
    s->cls->free(s);
    Req_Free(request);
    ASSERT_NE(window->currentDoc, nullptr);
    EXPECT_TRUE(window->currentDoc->complete);
    EXPECT_STREQ(window->currentDoc->url, "http://h/t.txt");
}

} // namespace

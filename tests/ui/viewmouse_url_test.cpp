// Click URLs: the server-side map point and anchor links, never past their
// buffers.
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "ui/viewmouse_url.h"

namespace {

TEST(MapPoint, AppendsThePointInTheImage)
{
    // A click at (112, 72) on an image at (100, 50) with a border of 2.
    char url[1100] = "http://host/cgi-bin/map";
    ASSERT_EQ(ViewMouse_AppendMapPoint(url, sizeof url, 112 - 100 - 2, 72 - 50 - 2), 0);
    EXPECT_STREQ(url, "http://host/cgi-bin/map?10,20");
    char negative[64] = "m";
    ASSERT_EQ(ViewMouse_AppendMapPoint(negative, sizeof negative, -1, -2), 0);
    EXPECT_STREQ(negative, "m?-1,-2");
}

TEST(MapPoint, FullBufferIsLeftAlone)
{
    // A link of 1024 characters in a buffer of 1025 bytes: no room for "?x,y".
    std::string link(1024, 'a');
    char url[1025];
    memcpy(url, link.c_str(), 1025);
    EXPECT_EQ(ViewMouse_AppendMapPoint(url, sizeof url, 10, 20), -1);
    EXPECT_EQ(std::string(url), link);
    // One byte short of the point and its terminator.
    char tight[13] = "abcdef";
    EXPECT_EQ(ViewMouse_AppendMapPoint(tight, 12, 10, 20), -1);
    EXPECT_STREQ(tight, "abcdef");
    EXPECT_EQ(ViewMouse_AppendMapPoint(tight, 13, 10, 20), 0);
    EXPECT_STREQ(tight, "abcdef?10,20");
}

TEST(AnchorURL, DocumentURLBeforeAnAnchorLink)
{
    char out[2100];
    EXPECT_EQ(ViewMouse_AnchorURL("http://h/p.html", "#part", out, sizeof out), 0);
    EXPECT_STREQ(out, "http://h/p.html#part");
    EXPECT_EQ(ViewMouse_AnchorURL("http://h/p.html", "http://x/", out, sizeof out), 0);
    EXPECT_STREQ(out, "http://x/");

    // The document URL is cut to 1024 characters; a small buffer cuts the rest.
    std::string longURL(3000, 'u');
    EXPECT_EQ(ViewMouse_AnchorURL(longURL.c_str(), "#a", out, sizeof out), 0);
    EXPECT_EQ(std::string(out), std::string(1024, 'u') + "#a");
    char small[1025];
    EXPECT_EQ(ViewMouse_AnchorURL(longURL.c_str(), "#anchor", small, sizeof small), -1);
    EXPECT_EQ(strlen(small), 1024u);
}

} // namespace

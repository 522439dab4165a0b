// Image maps: the hit test over every shape with its edges, the areas that
// are invalid, links resolved against the base, the cache key, builders,
// eviction, and the "HTMLToMap" stream over a file with several maps.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>

#include "core/mem.h"
#include "core/request.h"
#include "core/str.h"
#include "core/stream.h"
#include "core/url.h"
#include "document/htmldtd.h"
#include "document/sgml.h"
#include "media/map.h"

namespace {

// Checks image maps from three sides: areas added by hand through a builder and then hit, the
// cache that holds the maps, and HTML fed to the parser. The cache is shared by the whole process,
// so MakeMap numbers its names and the eviction test empties the cache first. A builder runs from
// Map_BeginMap through Map_AddArea to Map_EndMap or Map_AbortMap, and until then its map counts as
// being parsed. In an AreaSpec a null member stands for a missing attribute, which is not the same
// as an empty one.
struct AreaSpec {
    const char *shape, *coords, *href;
};

// A loaded map of the areas under a name of its own.
ImageMap *MakeMap(std::initializer_list<AreaSpec> areas, const char *base = "http://h/dir/")
{
    // Counts across all calls, giving t0, t1 and so on. A repeated name would find the earlier map
    // in the cache again.
    static int n;
    char name[32];
    snprintf(name, sizeof name, "t%d", n++);
    MapBuilder *b = Map_BeginMap(name, "http://h/page.html", base);
    EXPECT_NE(b, nullptr);
    // Taken from the builder before Map_EndMap, as the builder is not used after that. The map
    // gets no reference, so a full cache may evict it; callers use it before they make the next
    // one.
    ImageMap *map = b->map;
    for (const AreaSpec &a : areas) Map_AddArea(b, a.coords, a.href, 0, a.shape);
    Map_EndMap(b);
    return map;
}

// Turns the null of a miss into "-", since a std::string must not be built from null. An area
// without a link gives the same "-".
std::string Hit(ImageMap *map, int32_t x, int32_t y)
{
    const char *link = Map_HitTest(map, x, y);
    return link ? link : "-";
}

// Each row is one area and one point. Edges count as inside: for the circle 300,300,200 the point
// 300,500 gives 200² = 40000, equal to the radius squared, while 442,442 gives 2 * 142² = 40328
// and misses. The triangle 0,0,100,0,100,100 holds points with x above y, so 90,10 hits and 10,90
// misses although both lie in its bounding box. The wide circle needs 64-bit sums: 2 * 70711² is
// just above 100000², and both are past 32 bits.
TEST(MapHitTest, ShapesEdgesAndInvalidAreas)
{
    struct Case {
        const char *what;
        AreaSpec area;
        int32_t x, y;
        const char *want; // the link, or "-"
    } cases[] = {
        {"rect top left corner", {"rect", "0,0,50,50", "a"}, 0, 0, "http://h/dir/a"},
        {"rect bottom right corner", {"RECT", "0,0,50,50", "a"}, 50, 50, "http://h/dir/a"},
        {"rect just outside", {"rect", "0,0,50,50", "a"}, 51, 50, "-"},
        {"no shape is a rect", {nullptr, "10,10,20,20", "a"}, 15, 15, "http://h/dir/a"},
        {"empty shape is a rect", {"", "10,10,20,20", "a"}, 15, 15, "http://h/dir/a"},
        {"rect with right 0", {"rect", "10,10,0,50", "a"}, 5, 20, "-"},
        {"rect with a number missing", {"rect", "10,10,40", "a"}, 20, 20, "-"},
        {"rect with blanks", {"rect", " 1, 2,  30 ,40", "a"}, 30, 40, "http://h/dir/a"},
        {"circle at 199 of radius 200", {"circle", "300,300,200", "c"}, 499, 300, "http://h/dir/c"},
        {"circle on its edge", {"Circle", "300,300,200", "c"}, 300, 500, "http://h/dir/c"},
        {"circle just outside", {"circle", "300,300,200", "c"}, 442, 442, "-"},
        {"circle of radius 0", {"circle", "5,5,0", "c"}, 5, 5, "-"},
        {"triangle inside", {"polygon", "0,0,100,0,100,100", "p"}, 90, 10, "http://h/dir/p"},
        {"triangle outside", {"polygon", "0,0,100,0,100,100", "p"}, 10, 90, "-"},
        {"closing point dropped", {"POLYGON", "0,0,100,0,100,100,0,0", "p"}, 90, 10, "http://h/dir/p"},
        {"two points", {"polygon", "0,0,100,0", "p"}, 50, 0, "-"},
        {"odd count", {"polygon", "0,0,100,0,100,100,5", "p"}, 90, 10, "-"},
        {"closed to two points", {"polygon", "0,0,100,100,0,0", "p"}, 50, 50, "-"},
        {"U notch", {"polygon", "0,0,30,0,30,70,70,70,70,0,100,0,100,100,0,100", "u"}, 50, 30, "-"},
        {"U left arm", {"polygon", "0,0,30,0,30,70,70,70,70,0,100,0,100,100,0,100", "u"}, 15, 30, "http://h/dir/u"},
        {"U bottom", {"polygon", "0,0,30,0,30,70,70,70,70,0,100,0,100,100,0,100", "u"}, 50, 85, "http://h/dir/u"},
        {"outside the bounding box", {"polygon", "10,10,60,10,60,60", "p"}, 61, 20, "-"},
        {"poly is a polygon", {"poly", "0,0,100,0,100,100", "p"}, 90, 10, "http://h/dir/p"},
        {"poly outside", {"Poly", "0,0,100,0,100,100", "p"}, 10, 90, "-"},
        {"poly of two points", {"poly", "0,0,100,0", "p"}, 50, 0, "-"},
        {"default holds any point", {"default", "0,0,10,10", "d"}, 500, 500, "http://h/dir/d"},
        {"default needs no coords", {"DEFAULT", nullptr, "d"}, 5, 5, "http://h/dir/d"},
        {"default without a link", {"default", "", nullptr}, 5, 5, "-"},
        {"unknown shape", {"hexagon", "0,0,100,0,100,100", "p"}, 90, 10, "-"},
        {"empty coords", {"rect", "", "a"}, 0, 0, "-"},
        {"missing coords", {"rect", nullptr, "a"}, 0, 0, "-"},
        {"no link", {"rect", "0,0,50,50", nullptr}, 5, 5, "-"},
        {"link of blanks", {"rect", "0,0,50,50", " \t\r\n"}, 5, 5, "-"},
        {"link stripped", {"rect", "0,0,50,50", "  x.html\r\n"}, 5, 5, "http://h/dir/x.html"},
        {"absolute link", {"rect", "0,0,50,50", "ftp://f/x"}, 5, 5, "ftp://f/x"},
        // Past 16 bits, and squares past 32.
        {"wide rect", {"rect", "0,0,70000,70000", "w"}, 69999, 5, "http://h/dir/w"},
        {"wide circle", {"circle", "0,0,100000", "w"}, 99999, 0, "http://h/dir/w"},
        {"wide circle outside", {"circle", "0,0,100000", "w"}, 70711, 70711, "-"},
        {"wide polygon", {"polygon", "40000,40000,90000,40000,90000,90000", "w"}, 80000, 50000, "http://h/dir/w"},
        {"huge numbers are cut", {"circle", "0,0,99999999999999999999", "w"}, 1000000000, 0, "http://h/dir/w"},
    };
    for (const Case &c : cases) {
        ImageMap *map = MakeMap({c.area});
        // Invalid areas count too; without COORDS nothing is added, except
        // a default area.
        bool whole = c.area.shape && Str_CaseCmp(c.area.shape, "default") == 0;
        // The || binds tighter than the ?:, so either condition gives 1. "DEFAULT" with null
        // coords expects 1, "rect" with "" expects 0, and "hexagon" with coords expects 1. The
        // test for a null shape must come before Str_CaseCmp.
        EXPECT_EQ(map->areaCount, whole || (c.area.coords && *c.area.coords) ? 1 : 0) << c.what;
        EXPECT_EQ(Hit(map, c.x, c.y), c.want) << c.what;
    }
}

// The areas overlap on purpose, so the order in which they were added decides the answer.
TEST(MapHitTest, TheFirstAreaThatHoldsThePointDecides)
{
    ImageMap *map = MakeMap({{"rect", "0,0,100,100", "big"},
                             {"rect", "40,40,60,60", "small"},
                             {"circle", "200,200,10", nullptr},
                             {"rect", "150,150,250,250", "under"},
                             {"hexagon", "0,0,500,0,500,500", "never"}});
    EXPECT_EQ(Hit(map, 50, 50), "http://h/dir/big");
    // An area without a link hides the ones after it.
    EXPECT_EQ(Hit(map, 200, 200), "-");
    // This point is 40 away from the circle's centre on both axes, far beyond its radius of 10, so
    // the linkless circle does not hide the rect under it.
    EXPECT_EQ(Hit(map, 160, 160), "http://h/dir/under");
    // As a polygon the last area would hold 400,10. The miss shows that an unknown shape is passed
    // over.
    EXPECT_EQ(Hit(map, 400, 10), "-");
    EXPECT_EQ(Map_PointInPolygon(&map->areas[0], 0, 0), 0); // not a polygon's box
    // The invalid area keeps its place in the array, so the indexes still match the order of
    // adding.
    EXPECT_EQ(map->areas[4].shape, MAP_SHAPE_INVALID);
}

// A default area is a fallback wherever it stands in the list; order matters only between two
// defaults. A linkless area that holds the point still counts as a hit, so the default is not
// asked and the answer is "-".
TEST(MapHitTest, ADefaultAreaTakesWhatNoOtherAreaHolds)
{
    struct Case {
        const char *what;
        AreaSpec areas[2];
        int32_t x, y;
        const char *want;
    } cases[] = {
        {"inside the rect", {{"rect", "0,0,50,50", "a"}, {"default", nullptr, "d"}}, 10, 10,
         "http://h/dir/a"},
        {"outside the rect", {{"rect", "0,0,50,50", "a"}, {"default", nullptr, "d"}}, 90, 90,
         "http://h/dir/d"},
        {"a default first hides nothing", {{"default", nullptr, "d"}, {"rect", "0,0,50,50", "a"}},
         10, 10, "http://h/dir/a"},
        {"a default first still takes the rest",
         {{"default", nullptr, "d"}, {"rect", "0,0,50,50", "a"}}, 90, 90, "http://h/dir/d"},
        {"the first default decides", {{"default", nullptr, "d"}, {"default", nullptr, "e"}}, 5, 5,
         "http://h/dir/d"},
        {"a linkless area still hides it", {{"rect", "0,0,50,50", nullptr}, {"default", nullptr, "d"}},
         10, 10, "-"},
        {"a linkless default follows nothing", {{"rect", "0,0,50,50", "a"}, {"default", nullptr, nullptr}},
         90, 90, "-"},
        {"with a polygon", {{"poly", "0,0,100,0,100,100", "p"}, {"default", "", "d"}}, 10, 90,
         "http://h/dir/d"},
    };
    for (const Case &c : cases) {
        ImageMap *map = MakeMap({c.areas[0], c.areas[1]});
        EXPECT_EQ(Hit(map, c.x, c.y), c.want) << c.what;
    }
}

TEST(MapCache, KeysBuildersAndRelease)
{
    // The file's own anchor is no part of the key; links use the base.
    MapBuilder *b = Map_BeginMap("nav", "http://h/a/page.html#section", "http://o/base/");
    // ASSERT rather than EXPECT, because the next line reads through the builder.
    ASSERT_NE(b, nullptr);
    ImageMap *map = b->map;
    // Finds the open map under the page's URL with "#section" replaced by "#nav", so the entry is
    // in the cache before its parse ends.
    EXPECT_EQ(Map_Find("http://h/a/page.html#nav"), map);
    EXPECT_STREQ(Map_KeyOf(map), "http://h/a/page.html#nav");
    EXPECT_EQ(map->state, MAP_STATE_NOT_LOADED);
    // A second parse of the same map at the same time is refused.
    EXPECT_EQ(Map_BeginMap("nav", "http://h/a/page.html", nullptr), nullptr);
    Map_AddArea(b, "0,0,9,9", "rel.html", 0, "rect");
    Map_Release(map); // being parsed: left alone
    EXPECT_EQ(map->areaCount, 1);
    Map_EndMap(b);
    EXPECT_EQ(map->state, MAP_STATE_LOADED);
    EXPECT_TRUE(Map_IsUsable(map));
    EXPECT_EQ(Hit(map, 1, 1), "http://o/base/rel.html");

    // Parsing it again starts from nothing.
    b = Map_BeginMap("nav", "http://h/a/page.html", "http://h/a/page.html");
    ASSERT_NE(b, nullptr);
    // The entry is reused, so pointers to the map held elsewhere stay good, while its old areas
    // are gone as soon as the new parse begins.
    EXPECT_EQ(b->map, map);
    EXPECT_EQ(map->areaCount, 0);
    // Unlike Map_EndMap this leaves the map not loaded, so a half-read map is not usable.
    Map_AbortMap(b);
    EXPECT_EQ(map->state, MAP_STATE_NOT_LOADED);
    EXPECT_FALSE(Map_IsUsable(map));

    b = Map_BeginMap("nav", "http://h/a/page.html", nullptr);
    Map_AddArea(b, "0,0,9,9", "x", 0, nullptr);
    Map_EndMap(b);
    EXPECT_EQ(Hit(map, 1, 1), "http://h/a/x"); // no base: the file's URL
    Map_Release(map); // a reload
    EXPECT_EQ(map->state, MAP_STATE_NOT_LOADED);
    // The map can still be asked after its release; it just holds no areas to hit.
    EXPECT_EQ(Hit(map, 1, 1), "-");

    Map_AddReference(map);
    Map_AddReference(map);
    Map_RemoveReference(map);
    // Two added and one removed leave 1. The last removal below gives the map up again, so that
    // later tests can evict it.
    EXPECT_EQ(map->refCount, 1);
    Map_RemoveReference(map);
}

// Two maps older than all the others are kept by different means, one by a reference and one by
// its open builder. The oldest map without either must go.
TEST(MapCache, TheOldestUnusedMapGivesWayWhenFull)
{
    // Maps left by earlier tests would take up places and be evicted before m0.
    Map_FreeCache();
    ImageMap *held = Map_Find("http://h/p#held");
    Map_AddReference(held);
    MapBuilder *open = Map_BeginMap("open", "http://h/p", nullptr);
    ASSERT_NE(open, nullptr);
    // With held and open already in, this adds m0 to m47 and stops at 50, the most the cache
    // holds.
    for (int i = 0; Map_CacheCount() < 50; i++)
        Map_Find(("http://h/p#m" + std::to_string(i)).c_str());
    // Looking m0 up again does not make it newer: it is still the one that gives way to "new"
    // below.
    ImageMap *first = Map_Find("http://h/p#m0");
    EXPECT_STREQ(Map_KeyOf(first), "http://h/p#m0");
    Map_Find("http://h/p#new");
    EXPECT_EQ(Map_CacheCount(), 50);
    EXPECT_STREQ(Map_KeyOf(held), "http://h/p#held");
    EXPECT_STREQ(Map_KeyOf(open->map), "http://h/p#open");
    // Only the address may be used here, nothing may be read through it. Map_KeyOf answers null
    // for a map that is no longer in the cache.
    EXPECT_EQ(Map_KeyOf(first), nullptr); // (its memory is gone)
    // The builder is closed and the reference dropped before the cache is emptied, so no map is in
    // use when Map_FreeCache runs.
    Map_EndMap(open);
    Map_RemoveReference(held);
    Map_FreeCache();
}

// Each link is at least 211 characters long once resolved, so 100 of them need over 21000 in the
// pool. Area i spans x from i * 10 to i * 10 + 9, which gives each point tested exactly one area.
TEST(MapCache, ManyAreasAndLongLinksGrowTheirRoom)
{
    std::string tail(200, 'z');
    MapBuilder *b = Map_BeginMap("many", "http://h/grow.html", nullptr);
    ASSERT_NE(b, nullptr);
    for (int i = 0; i < 100; i++) {
        std::string coords = std::to_string(i * 10) + ",0," + std::to_string(i * 10 + 9) + ",9";
        std::string href = "l" + std::to_string(i) + tail;
        Map_AddArea(b, coords.c_str(), href.c_str(), 0, "rect");
    }
    ImageMap *map = b->map;
    Map_EndMap(b);
    EXPECT_EQ(map->areaCount, 100);
    EXPECT_GT(map->poolUsed, MAP_POOL_FIRST);
    EXPECT_EQ(Hit(map, 995, 5), "http://h/l99" + tail);
    // The first link was stored before the pool grew, so it shows that growing keeps the earlier
    // text intact.
    EXPECT_EQ(Hit(map, 5, 5), "http://h/l0" + tail);
}

// Runs a whole parse in its constructor, so the maps are in the cache once the object exists. The
// request only points at the URL record, which therefore lives until the destructor.
struct Parsed {
    Request request;
    UrlRecord *url;
    Parsed(const char *fileURL, const std::string &html)
    {
        memset(&request, 0, sizeof request);
        url = UrlRec_New(fileURL);
        request.url = url;
        Stream *s = Map_NewStream(nullptr, &request, 0, 0, 0, nullptr);
        // A constructor cannot use ASSERT, which returns a value, hence EXPECT and a return by
        // hand.
        EXPECT_NE(s, nullptr);
        if (!s) return;
        // In pieces, as from the network.
        for (size_t at = 0; at < html.size(); at += 7)
            s->cls->write(s, html.data() + at, (int32_t)std::min<size_t>(7, html.size() - at));
        // Freeing the stream is its normal end, after which the maps read count as loaded.
        s->cls->free(s);
    }
    ~Parsed() { UrlRec_Free(url); }
};

// The input also holds what must leave no map behind: an AREA before any MAP, and a MAP without a
// name. The second "one" has no end tag and is closed by the start of "three".
TEST(MapStream, EveryNamedMapOfTheFileIsStored)
{
    Parsed p("http://s/maps/file.html#two",
             "<html><body><area coords=0,0,5,5 href=stray.html>"
             "<map name=one><area shape=rect coords=0,0,10,10 href=one.html></map>"
             "<map><area coords=0,0,10,10 href=nameless.html></map>"
             "<base href=' http://b/x/ '>"
             "<map name=two><area shape=circle coords=50,50,10 href=two.html>"
             "<area shape=polygon coords=0,0,20,0,20,20 nohref></map>"
             "<map name=one><area coords=0,0,10,10 href=again.html>"
             "<map name=three><area coords=1,1,2,2 href=/abs.html></map>");
    // Map_Find makes an entry when there is none, so finding a map proves nothing; the state
    // checked below tells whether the parse filled it.
    ImageMap *one = Map_Find("http://s/maps/file.html#one");
    ImageMap *two = Map_Find("http://s/maps/file.html#two");
    ImageMap *three = Map_Find("http://s/maps/file.html#three");
    EXPECT_EQ(one->state, MAP_STATE_LOADED);
    EXPECT_EQ(two->state, MAP_STATE_LOADED);
    EXPECT_EQ(three->state, MAP_STATE_LOADED);
    // The second MAP of a name replaces the first; BASE counts from where it stands.
    EXPECT_EQ(one->areaCount, 1);
    EXPECT_EQ(Hit(one, 5, 5), "http://b/x/again.html");
    EXPECT_EQ(two->areaCount, 2);
    EXPECT_EQ(Hit(two, 50, 45), "http://b/x/two.html");
    // Inside the triangle, but its NOHREF area has no link. It is counted above and still answers
    // "-".
    EXPECT_EQ(Hit(two, 19, 1), "-");
    EXPECT_EQ(Hit(three, 1, 1), "http://b/abs.html");
    EXPECT_EQ(Map_CacheCount() >= 3, true);
    // The nameless map was not stored under an empty name: this lookup gets a fresh, unloaded
    // entry.
    EXPECT_EQ(Map_Find("http://s/maps/file.html#")->state, MAP_STATE_NOT_LOADED);
}

// Calls the element handlers directly, without the HTML parser, so that the stream can be stopped
// while a MAP is still open.
TEST(MapStream, AnAbortedParseLeavesTheOpenMapNotLoaded)
{
    StructuredStream *s = Map_NewStructured("http://s/cut.html#ignored");
    ASSERT_NE(s, nullptr);
    // Both arrays are indexed by attribute number, and a value counts only where present is set.
    uint8_t present[SGML_MAX_ATTRIBUTES] = {};
    const char *values[SGML_MAX_ATTRIBUTES] = {};
    present[HTML_MAP_NAME] = 1;
    values[HTML_MAP_NAME] = "cut";
    s->cls->startElement(s, HTML_MAP, present, values, nullptr, nullptr, 0);
    // Clears the mark of the MAP's name, as the same index means another attribute on an AREA. The
    // old value may stay, since it is no longer marked.
    memset(present, 0, sizeof present);
    present[HTML_AREA_COORDS] = present[HTML_AREA_HREF] = 1;
    values[HTML_AREA_COORDS] = "0,0,9,9";
    values[HTML_AREA_HREF] = "a.html";
    s->cls->startElement(s, HTML_AREA, present, values, nullptr, nullptr, 0);
    ImageMap *map = Map_Find("http://s/cut.html#cut");
    EXPECT_EQ(map->parsing, 1);
    EXPECT_EQ(map->areaCount, 1);
    // Abort must drop the open builder too: the areas go and parsing returns to 0, while the entry
    // itself stays in the cache and can still be read.
    s->cls->abort(s, STREAM_ABORT_STOPPED);
    EXPECT_EQ(map->state, MAP_STATE_NOT_LOADED);
    EXPECT_EQ(map->areaCount, 0);
    EXPECT_EQ(map->parsing, 0);
}

} // namespace

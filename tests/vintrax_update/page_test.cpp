// The page's parts on their own: the outlines it draws, which objects and rows
// stay on a full page, and what it does with names.
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "obj/escape.h"
#include "tools/vintrax-update/anchor_point.h"
#include "tools/vintrax-update/html_page.h"
#include "tools/vintrax-update/outline.h"
#include "tools/vintrax-update/page_views.h"

namespace vintrax::update {
namespace {

using Points = std::vector<Point2>;

std::string Show(const Points& points) {
    std::string text;
    for (const Point2 p : points) text += "(" + std::to_string(p.a) + "," + std::to_string(p.b) + ")";
    return text;
}

TEST(OutlineTest, ConvexHullKeepsTheCornersCounterClockwiseFromTheLeftmost) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Points grid;  // 81 points: enough to be thinned before the sort
    for (int a = 0; a <= 8; ++a) {
        for (int b = 0; b <= 8; ++b) grid.push_back({static_cast<float>(a), static_cast<float>(b)});
    }
    Points star = grid;  // the grid with a tip beyond the middle of each side
    for (const Point2 tip : {Point2{4, -3}, Point2{11, 4}, Point2{4, 11}, Point2{-3, 4}}) star.push_back(tip);
    struct Case {
        const char* why;
        Points points;
        Points hull;
    };
    const Case cases[] = {
        {"nothing", {}, {}},
        {"one point, twice", {{1, 1}, {1, 1}}, {{1, 1}}},
        {"points on a line: its ends", {{0, 0}, {1, 1}, {3, 3}, {2, 2}}, {{0, 0}, {3, 3}}},
        {"inner points and points on the edges go",
         {{2, 2}, {0, 4}, {4, 4}, {2, 0}, {0, 0}, {4, 0}, {1, 3}, {0, 2}, {4, 2}},
         {{0, 0}, {4, 0}, {4, 4}, {0, 4}}},
        {"the lowest of the leftmost first", {{5, 1}, {0, 3}, {2, 6}, {0, 1}}, {{0, 1}, {5, 1}, {2, 6}, {0, 3}}},
        {"coordinates that are not finite are left out",
         {{0, 0}, {inf, 0}, {1, 0}, {0, nan}, {0, 1}, {-inf, -inf}},
         {{0, 0}, {1, 0}, {0, 1}}},
        {"a large grid: its corners", grid, {{0, 0}, {8, 0}, {8, 8}, {0, 8}}},
        {"corners between the furthest points in eight directions stay",
         star,
         {{-3, 4}, {0, 0}, {4, -3}, {8, 0}, {11, 4}, {8, 8}, {4, 11}, {0, 8}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ConvexHull(c.points), c.hull) << c.why << ": " << Show(ConvexHull(c.points));
    }

    // -0 and +0 are one point, written +0 whichever came first.
    const Points signedZero = ConvexHull(Points{{-0.0f, 1}, {0.0f, 1}, {1, 0}, {-0.0f, 0}});
    ASSERT_EQ(signedZero, (Points{{0, 0}, {1, 0}, {0, 1}})) << Show(signedZero);
    for (const Point2 p : signedZero) EXPECT_FALSE(std::signbit(p.a));
}

TEST(OutlineTest, SimplifyingDropsTheCornersWithTheSmallestTriangleFirst) {
    // A square with one corner cut off. Twice the areas of the corners'
    // triangles with their neighbours: 16, 12, 3, 3, 12; of the two 3s the one
    // first in the outline goes. Then (4,0) has 16 and (3,4) 12, (0,4) 12.
    const Points cut = {{0, 0}, {4, 0}, {4, 3}, {3, 4}, {0, 4}};
    struct Case {
        std::size_t most;
        Points kept;
    };
    const Case cases[] = {
        {5, cut},
        {9, cut},
        {4, {{0, 0}, {4, 0}, {3, 4}, {0, 4}}},
        {3, {{0, 0}, {4, 0}, {0, 4}}},
        {1, {{0, 0}, {4, 0}, {0, 4}}},  // never fewer than a triangle
    };
    for (const Case& c : cases) {
        Points outline = cut;
        SimplifyOutline(outline, c.most);
        EXPECT_EQ(outline, c.kept) << "most " << c.most << ": " << Show(outline);
    }
}

TEST(OutlineTest, ViewsFollowTheUsualAxes) {
    const Point3 p{1, 2, 3};
    EXPECT_EQ(Project(p, View::kTop), (Point2{1, -3}));   // +Z toward the bottom
    EXPECT_EQ(Project(p, View::kFront), (Point2{1, 2}));  // X right, Y up
    EXPECT_EQ(Project(p, View::kSide), (Point2{-3, 2}));  // +Z to the left, Y up
}

std::string Show(std::optional<Point3> p) {
    if (!p) return "none";
    return std::to_string(p->x) + " " + std::to_string(p->y) + " " + std::to_string(p->z);
}

// The dots on the page are where the command's anchors were.
TEST(OutlineTest, AnchorsAreMeasuredAsTheCommandMeasuresThem) {
    scene::Object object;
    for (const Point3 p :
         {Point3{0, 0, 0}, Point3{2, 0, 0}, Point3{2, 2, 0}, Point3{0, 2, 0}, Point3{1, 1, 4}, Point3{9, 9, 9}})
        object.AddVertex(p);
    const int marker = 0;
    object.AddFace(std::vector<int>{0, 1, 2, 3}, marker);
    object.AddFace(std::vector<int>{2, 3, 1}, marker);  // the same vertices again count once
    object.AddFace(std::vector<int>{0, 1, 4}, 1);
    // Vertices 0-3 of the marker faces; the box of 0-4 (5 is used by nothing).
    EXPECT_EQ(Show(AnchorPoint(object, AnchorKind::kMarker, marker)), "1.000000 1.000000 0.000000");
    EXPECT_EQ(Show(AnchorPoint(object, AnchorKind::kBounds, marker)), "1.000000 1.000000 2.000000");
    EXPECT_EQ(Show(AnchorPoint(object, AnchorKind::kNone, marker)), "none");
    EXPECT_EQ(Show(MarkerCentroid(object, 7)), "none");
    EXPECT_EQ(Show(UsedBoundsCentre(scene::Object())), "none");
}

TEST(PageTest, AFullPageKeepsTheFirstRanksAndAnEvenSampleOfTheNext) {
    const std::vector<std::uint8_t> ten(10, 2);
    struct Case {
        const char* why;
        std::vector<std::uint8_t> ranks;
        std::size_t most;
        std::vector<bool> kept;
    };
    const Case cases[] = {
        {"room for all", {0, 2, 1, 2, 0}, 10, {true, true, true, true, true}},
        {"ranks 0 and 1 fit exactly", {0, 2, 1, 2, 0}, 3, {true, false, true, false, true}},
        {"rank 1 has no room left", {0, 2, 1, 2, 0}, 2, {true, false, false, false, true}},
        {"4 of 10: members 0, 2, 5 and 7", ten, 4, {true, false, true, false, false, true, false, true, false, false}},
        {"rank 0 alone too many: 3 of 6, none after",
         {0, 0, 0, 0, 0, 0, 1},
         3,
         {true, false, true, false, true, false, false}},
        {"no room", {0, 1}, 0, {false, false}},
    };
    for (const Case& c : cases) EXPECT_EQ(KeepWithin(c.ranks, c.most), c.kept) << c.why;

    // By what each takes: the first ranks while they fit, then as many of
    // the next, evenly spread, as fit.
    struct CostCase {
        const char* why;
        std::vector<std::uint8_t> ranks;
        std::vector<std::size_t> costs;
        std::size_t room;
        std::vector<bool> kept;
    };
    const CostCase costCases[] = {
        {"ranks 0 and 1 fill it", {0, 2, 1, 2, 0}, {5, 1, 3, 1, 5}, 13, {true, false, true, false, true}},
        {"rank 0 alone too large", {0, 1, 0}, {5, 1, 5}, 9, {true, false, false}},
        {"5 of 10: members 0, 2, 4, 6 and 8",
         ten,
         {1, 1, 1, 1, 1, 1, 1, 1, 1, 9},
         5,
         {true, false, true, false, true, false, true, false, true, false}},
        {"a large member in the sample of 5: 4 of 10",
         ten,
         {1, 1, 1, 1, 9, 1, 1, 1, 1, 1},
         5,
         {true, false, true, false, false, true, false, true, false, false}},
    };
    for (const CostCase& c : costCases) EXPECT_EQ(KeepWithin(c.ranks, c.costs, c.room), c.kept) << c.why;
}

TEST(PageTest, NamesBecomeTextThatCannotEndAnElement) {
    struct Case {
        std::string name;
        std::string shown;
    };
    const Case cases[] = {
        {"vintrax[arm] left", "vintrax[arm] left"},
        {"a<b>&\"c'", "a&lt;b&gt;&amp;\"c'"},
        {"</title></style><script>x</script>", "&lt;/title&gt;&lt;/style&gt;&lt;script&gt;x&lt;/script&gt;"},
        {"tab\there\x01\x7F", "tab\\x09here\\x01\\x7F"},
        {"Gr\xC3\xBC\xC3\x9F"
         "e",
         "Gr\xC3\xBC\xC3\x9F"
         "e"},                                                  // UTF-8 stays
        {"code page \xE9t\xE9", "code page \\xE9t\\xE9"},       // not UTF-8
        {"right\xE2\x80\xAEleft", "right\\xE2\\x80\\xAEleft"},  // would reorder what follows
        {"back\\slash", "back\\slash"},
    };
    for (const Case& c : cases) EXPECT_EQ(HtmlText(c.name), c.shown);

    // Names as titles and rows show them: plain ones are taken as they are,
    // the rest cut and escaped as the report does. Both ways must agree.
    const std::string sixty(obj::kShownBytes, 'n');
    std::vector<std::string> names = {sixty, sixty + "n", "quote\"d", "a&b", "", "vintrax[t_48]"};
    for (const Case& c : cases) names.push_back(c.name);
    for (const std::string& name : names) {
        std::string shown = "<";
        AppendShownName(shown, name);
        EXPECT_EQ(shown, "<" + HtmlText(obj::Escaped(name))) << name;
    }
}

TEST(PageTest, WholeNumbersAreWrittenAsToCharsWritesThem) {
    std::vector<long long> numbers = {std::numeric_limits<long long>::min(), std::numeric_limits<long long>::max()};
    for (long long n = -10001; n <= 10001; ++n) numbers.push_back(n);
    for (const long long n : numbers) {
        char expected[24];
        const auto end = std::to_chars(expected, expected + sizeof expected, n).ptr;
        std::string written;
        AppendWhole(written, n);
        ASSERT_EQ(written, std::string(expected, end)) << n;
    }
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// A page made from a report and shapes by hand: one file with a source, a
// changed clone and a clone whose name tries to end the elements it is in,
// and one file that failed.
TEST(PageTest, ThePageIsCompleteInItselfAndKeepsNamesOutOfItsMarkup) {
    const std::string evil = "vintrax[nothing] </title></style><script>alert(1)</script>";
    std::vector<ReportedFile> files(2);
    files[0].report.path = "scenes/a&b.obj";
    CloneLine changed;
    changed.object = 1;
    changed.name = "vintrax[s] x";
    changed.status = CloneStatus::kRebuilt;
    changed.sourceName = "s";
    changed.sourceObject = 0;
    changed.changed = true;
    changed.vertices = 3;
    changed.faces = 1;
    changed.hasTranslation = true;
    changed.translation = {10, 0.5f, -2};
    CloneLine missing;
    missing.object = 2;
    missing.name = evil;
    missing.status = CloneStatus::kNoSource;
    missing.sourceName = "nothing";
    files[0].report.lines = {changed, missing};
    files[0].totals = CountClones(files[0].report);
    files[1].report.path = "b.obj";
    files[1].report.failed = true;
    files[1].report.error = "b.obj:2: v: a vertex needs 3 coordinates <here>";

    std::vector<FilePicture> pictures(2);
    const Points triangle = {{0, 0}, {1, 0}, {0, 1}};
    const Points moved = {{10, 0}, {11, 0}, {10, 1}};
    Shape source;
    source.object = 0;
    source.role = ShapeRole::kSource;
    source.name = "s";
    source.outline = {triangle, triangle, triangle};
    Shape clone;
    clone.object = 1;
    clone.role = ShapeRole::kChanged;
    clone.name = changed.name;
    clone.outline = {moved, moved, moved};
    clone.previous = {triangle, triangle, triangle};
    clone.placed = true;
    clone.anchorKind = AnchorKind::kBounds;
    clone.anchor = {10.5f, 0.5f, 0};
    clone.sourceAnchor = {0.5f, 0.5f, 0};
    Shape lost;
    lost.object = 2;
    lost.role = ShapeRole::kNotRebuilt;
    lost.name = evil;
    lost.outline = {triangle, triangle, triangle};
    pictures[0].shapes = {source, clone, lost};
    pictures[0].candidates = 3;
    pictures[0].anchors = {AnchorKind::kBounds, AnchorKind::kNone};

    platform::StringSink sink;
    WritePage(sink, files, pictures, false);
    const std::string& page = sink.text;

    EXPECT_EQ(page.rfind("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                         "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                         "style-src 'unsafe-inline'; script-src 'unsafe-inline'\">",
                         0),
              0u);
    EXPECT_TRUE(page.ends_with("</body>\n</html>\n"));
    for (const char* external : {"src=", "href=", "url(", "@import", "http:", "https:", "file:"})
        EXPECT_EQ(Count(page, external), 0u) << external;

    // The name is text wherever it goes: no element of its own ends or starts.
    EXPECT_EQ(Count(page, evil), 0u);
    EXPECT_EQ(Count(page, "<script>"), 1u);
    EXPECT_EQ(Count(page, "</style>"), 1u);
    EXPECT_EQ(Count(page, "<title>"), Count(page, "</title>"));
    const std::string shown = HtmlText(evil);
    EXPECT_EQ(Count(page, "<td>" + shown + "</td>"), 1u);
    // On hover, with why it was left alone.
    EXPECT_EQ(Count(page, "<title>" + shown +
                              " (object 2): not rebuilt: no visible object is named exactly "
                              "\"nothing\"</title>"),
              1u);
    const std::size_t script = page.find("<script>");
    EXPECT_EQ(page.find("vintrax[", script), std::string::npos) << "no name goes into the script";

    // Three views in one drawing, a changed clone also as it was (dashed), its
    // anchors joined (and each kind once in the legend).
    EXPECT_EQ(Count(page, "<svg class=\"views\""), 1u);
    for (const char* drawn :
         {"<path class=\"x\"", "<path class=\"p\"", "<path class=\"l\"", "<path class=\"cb\"", "<path class=\"sb\""})
        EXPECT_EQ(Count(page, drawn), 1u + 1u) << drawn;
    EXPECT_NE(page.find("<td>(10, 0.5, -2)</td><td>3</td><td>1</td><td>yes</td>"), std::string::npos);

    EXPECT_NE(page.find("<h2>scenes/a&amp;b.obj</h2>"), std::string::npos);
    EXPECT_NE(page.find("<h2>b.obj</h2>\n<p class=\"error\">Failed: b.obj:2: v: a vertex needs 3 coordinates "
                        "&lt;here&gt;</p>"),
              std::string::npos);
    EXPECT_NE(page.find("1 clone rebuilt (1 changed), 1 not rebuilt, in 2 files (1 failed)."), std::string::npos);
    EXPECT_EQ(page.find("leaves out"), std::string::npos);
}

// A page at the caps: every outline a changed clone's, drawn now and as it
// was with 24 corners in each view, `radius` scene units from its centre on
// a grid one unit apart, and its anchors joined; every row a changed clone's;
// and every name `name`.
std::string FullPage(const std::string& name, float radius) {
    std::vector<ReportedFile> files(1);
    files[0].report.path = "scene.obj";
    std::vector<FilePicture> pictures(1);
    FilePicture& picture = pictures[0];
    const int side = 142;
    for (std::size_t k = 0; k < kPageOutlines; ++k) {
        const float x = static_cast<float>(k % side);
        const float y = static_cast<float>(k / side);
        Points ring;
        for (std::size_t c = 0; c < kOutlineCorners; ++c) {
            const double turn = 2 * 3.14159265358979 * static_cast<double>(c) / kOutlineCorners;
            ring.push_back(
                {x + static_cast<float>(radius * std::cos(turn)), y + static_cast<float>(radius * std::sin(turn))});
        }
        Shape shape;
        shape.object = static_cast<int>(2 * k + 1);
        shape.role = ShapeRole::kChanged;
        shape.rank = 0;
        shape.name = name;
        shape.outline = {ring, ring, ring};
        shape.previous = {ring, ring, ring};
        shape.placed = true;
        shape.anchorKind = AnchorKind::kMarker;
        shape.anchor = {x, y, -x};
        shape.sourceAnchor = {x + 0.5f, y - 0.5f, 0.5f - x};
        picture.shapes.push_back(std::move(shape));
        picture.anchors.push_back(AnchorKind::kMarker);
    }
    picture.candidates = picture.shapes.size();
    for (std::size_t k = 0; k < kPageRows; ++k) {
        CloneLine line;
        line.object = static_cast<int>(2 * k + 1);
        line.name = name;
        line.nameCutShort = name.size() > obj::kShownBytes;
        line.status = CloneStatus::kRebuilt;
        line.sourceName = name;
        line.sourceObject = static_cast<int>(2 * k);
        line.changed = true;
        line.vertices = line.faces = 1234567890;
        line.hasTranslation = true;
        line.translation = {-1.23456789e-30f, -1.23456789e-30f, -1.23456789e-30f};
        files[0].report.lines.push_back(std::move(line));
    }
    files[0].totals = CountClones(files[0].report);

    platform::StringSink sink;
    WritePage(sink, files, pictures, false);
    return sink.text;
}

std::string Repeated(const std::string& part, std::size_t times) {
    std::string text;
    for (std::size_t k = 0; k < times; ++k) text += part;
    return text;
}

// The number in `page` after `before`.
std::size_t NumberAfter(const std::string& page, const std::string& before) {
    const std::size_t at = page.find(before);
    if (at == std::string::npos) return 0;
    std::size_t n = 0;
    for (std::size_t k = at + before.size();
         k < page.size() && (std::isdigit(static_cast<unsigned char>(page[k])) || page[k] == ','); ++k) {
        if (page[k] != ',') n = n * 10 + static_cast<std::size_t>(page[k] - '0');
    }
    return n;
}

// The largest pages the caps allow: 20,000 changed clones, each drawn now and
// as it was, with its anchors joined, and 20,000 rows. Their names are as long
// as the report shows whole, of quotes (which markup would write five bytes
// each); or of ampersands, which it does write so; or far longer than anyone
// shows, cut short as the report cuts them. Their outlines are a few pixels
// across, as in a scene of many small objects, or a third of the scene across.
// Each page stays within 20 MB, keeping every row it can and then as many
// outlines as fit, and says what it leaves out.
TEST(PageTest, TheLargestPagesTheCapsAllowStayWithin20MB) {
    const std::string quotes(obj::kShownBytes, '\'');
    const std::string ampersands(obj::kShownBytes, '&');
    struct Case {
        std::string name;
        float radius;
        std::string shown;  // as the page writes it
    };
    const Case cases[] = {
        {quotes, 0.3f, quotes},
        {quotes, 47, quotes},
        {ampersands, 47, Repeated("&amp;", obj::kShownBytes)},
        {std::string(1000, '\''), 47, quotes + "\xE2\x80\xA6"},
    };
    for (const Case& c : cases) {
        const std::string why = c.shown.substr(0, 5) + " radius " + std::to_string(c.radius);
        const std::string page = FullPage(c.name, c.radius);
        EXPECT_LE(page.size(), 20'000'000u) << why;
        const std::size_t outlines = Count(page, "<title>" + c.shown + " (object ");
        const std::size_t rows = Count(page, "<td>" + c.shown + "</td>");
        EXPECT_EQ(Count(page, "<td>" + c.shown + " ("), rows) << why;  // each row whole
        EXPECT_GT(outlines, kPageOutlines / 4) << why;
        EXPECT_GT(rows, kPageRows / 4) << why;
        if (c.name == quotes) {
            EXPECT_EQ(rows, kPageRows) << why;
        }
        EXPECT_EQ(NumberAfter(page, "The views show "), outlines) << why;
        EXPECT_EQ(outlines + NumberAfter(page, "it leaves out "), kPageOutlines) << why;
        EXPECT_EQ(NumberAfter(page, "The table shows "), rows < kPageRows ? rows : 0) << why;
        EXPECT_EQ(Count(page, "&#39;"), 0u) << why;
        EXPECT_EQ(Count(page, std::string(obj::kShownBytes + 1, '\'')), 0u) << why;
    }
}

}  // namespace
}  // namespace vintrax::update

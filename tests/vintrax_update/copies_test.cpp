// Copies an exporter baked, found and linked: scenes whose truth is known by
// construction. A copy is made as a modeller makes one, each coordinate p + t
// rounded to float; whether the command's rule (p - a) + b gives those bits is
// worked out here on its own.
#include "tools/vintrax-update/copies.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "obj/obj.h"
#include "tools/vintrax-update/report.h"

namespace vintrax::update {
namespace {

enum class Print { kExact, kSixDecimals };

struct Shape {
    std::string name;
    std::vector<Point3> v;
    std::vector<std::vector<int>> f;       // corners, 0-based within the object
    std::vector<std::string> mtl;          // per face
    std::vector<std::array<float, 2>> vt;  // when set: one per vertex, corner k of vertex i uses vt i
    Print print = Print::kExact;
};

// An asymmetric house: a turned, mirrored or scaled one is told apart.
Shape House(const std::string& name, Point3 at) {
    Shape s;
    s.name = name;
    for (const Point3 p : {Point3{0, 0, 0}, Point3{3, 0, 0}, Point3{3, 1, 0}, Point3{0, 2, 0}, Point3{1, 1, 4}})
        s.v.push_back({p.x + at.x, p.y + at.y, p.z + at.z});
    s.f = {{0, 1, 2, 3}, {0, 1, 4}, {1, 2, 4}};
    s.mtl = {"wall", "roof", "roof"};
    return s;
}

// As a modeller moves an object: each coordinate p + t, rounded to float.
Shape Moved(Shape s, const std::string& name, Point3 t) {
    s.name = name;
    for (Point3& p : s.v) p = {p.x + t.x, p.y + t.y, p.z + t.z};
    return s;
}

std::string Number(float value, Print print) {
    char text[64];
    std::snprintf(text, sizeof text, print == Print::kExact ? "%.9g" : "%.6f", static_cast<double>(value));
    return text;
}

std::string Text(const std::vector<Shape>& shapes) {
    std::string out;
    int vertices = 0;
    int texcoords = 0;
    std::string material;
    for (const Shape& s : shapes) {
        out += "o " + s.name + "\n";
        for (const Point3& p : s.v)
            out += "v " + Number(p.x, s.print) + " " + Number(p.y, s.print) + " " + Number(p.z, s.print) + "\n";
        for (const auto& t : s.vt)
            out += "vt " + Number(t[0], Print::kExact) + " " + Number(t[1], Print::kExact) + "\n";
        for (std::size_t f = 0; f < s.f.size(); ++f) {
            if (s.mtl[f] != material) out += "usemtl " + (material = s.mtl[f]) + "\n";
            out += "f";
            for (const int c : s.f[f]) {
                out += " " + std::to_string(vertices + c + 1);
                if (!s.vt.empty()) out += "/" + std::to_string(texcoords + c + 1);
            }
            out += "\n";
        }
        vertices += static_cast<int>(s.v.size());
        texcoords += static_cast<int>(s.vt.size());
    }
    return out;
}

obj::ObjScene Read(const std::string& text) {
    obj::ReadOptions options;
    options.cornerValues = true;
    return obj::ReadObj(text, "t.obj", options);
}

struct Found {
    int object;
    int source;
    bool operator==(const Found&) const = default;
};
void PrintTo(const Found& f, std::ostream* out) { *out << "{" << f.object << " of " << f.source << "}"; }

// Found on one thread and on three: the same copies.
CopySearch Search(const obj::ObjScene& scene, bool exact) {
    static platform::TaskPool pool(3);
    CopySearch alone = FindCopies(scene, exact);
    CopySearch shared = FindCopies(scene, exact, &pool);
    EXPECT_EQ(alone.copies.size(), shared.copies.size());
    return alone;
}

std::vector<Found> Copies(const std::string& text, bool exact = false) {
    std::vector<Found> found;
    for (const FoundCopy& c : Search(Read(text), exact).copies) found.push_back({c.object, c.source});
    return found;
}

// The box centre as the command takes it: per axis, the halved sum of the
// smallest and the largest coordinate.
Point3 BoxCentre(const std::vector<Point3>& v) {
    Point3 lo = v.front();
    Point3 hi = v.front();
    for (const Point3& p : v) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    return {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
}

// The positions as a reader gets them back from the text.
std::vector<Point3> AsRead(const Shape& s) {
    std::vector<Point3> out;
    for (const Point3& p : s.v) {
        out.push_back({std::strtof(Number(p.x, s.print).c_str(), nullptr),
                       std::strtof(Number(p.y, s.print).c_str(), nullptr),
                       std::strtof(Number(p.z, s.print).c_str(), nullptr)});
    }
    return out;
}

float Ulp(float magnitude) { return std::nextafter(magnitude, 1e30f) - magnitude; }

// How the rule's (p - a) + b, for box centres a and b, meets the copy as read:
// everywhere within 4 units in the last place of the largest coordinate, and
// bit for bit.
struct Rule {
    bool within = true;
    bool bits = true;
};
Rule ApplyRule(const Shape& source, const Shape& copy) {
    const std::vector<Point3> s = AsRead(source);
    const std::vector<Point3> c = AsRead(copy);
    Rule rule;
    if (s.size() != c.size()) return {false, false};
    const Point3 a = BoxCentre(s);
    const Point3 b = BoxCentre(c);
    std::vector<std::array<float, 2>> pairs;  // expected, got
    float largest = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const float e[] = {(s[i].x - a.x) + b.x, (s[i].y - a.y) + b.y, (s[i].z - a.z) + b.z};
        const float g[] = {c[i].x, c[i].y, c[i].z};
        for (int k = 0; k < 3; ++k) {
            pairs.push_back({e[k], g[k]});
            largest = std::max({largest, std::fabs(e[k]), std::fabs(g[k])});
        }
    }
    for (const auto& [e, g] : pairs) {
        rule.bits = rule.bits && std::bit_cast<std::uint32_t>(e) == std::bit_cast<std::uint32_t>(g);
        rule.within = rule.within && std::fabs(static_cast<double>(e) - g) <= 4.0 * Ulp(largest);
    }
    return rule;
}

TEST(CopiesTest, MovedCopiesAreFoundAndNearMissesAreNot) {
    const Shape near = House("house", {100, 200, 300});
    const Shape far = House("house", {0.1f, 0.3f, 0.7f});
    // `alike`: the same elements and values; whether the positions make it a
    // copy is then the rule's to say, worked out above.
    struct Case {
        const char* what;
        Shape source;
        std::function<Shape(const Shape&)> make;
        bool alike;
        bool found;
    };
    const auto moved = [](Point3 t) { return [t](const Shape& s) { return Moved(s, "copy", t); }; };
    const Case cases[] = {
        {"moved near the origin", near, moved({5, -7, 11}), true, true},
        {"moved far from the origin, where p + t rounds", far, moved({123456.7f, -98765.4f, 50000.3f}), true, true},
        {"printed with six decimals", House("house", {1.1f, 2.2f, 3.3f}),
         [](const Shape& s) {
             Shape c = Moved(s, "copy", {0.3f, 0.7f, 0.2f});
             c.print = Print::kSixDecimals;
             return c;
         },
         true, true},
        {"one vertex moved by 1e-3 of its size", near,
         [](const Shape& s) {
             Shape c = Moved(s, "copy", {5, 0, 0});
             c.v[4].x += 0.004f;
             return c;
         },
         true, false},
        {"one face's material changed", near,
         [](const Shape& s) {
             Shape c = Moved(s, "copy", {5, 0, 0});
             c.mtl[1] = "wall";
             return c;
         },
         false, false},
        {"faces in another order", near,
         [](const Shape& s) {
             Shape c = Moved(s, "copy", {5, 0, 0});
             std::swap(c.f[1], c.f[2]);
             std::swap(c.mtl[1], c.mtl[2]);
             return c;
         },
         false, false},
        {"mirrored", near,
         [](const Shape& s) {
             Shape c = Moved(s, "copy", {5, 0, 0});
             for (Point3& p : c.v) p.x = 210 - p.x;
             return c;
         },
         true, false},
        {"turned a quarter about z", near,
         [](const Shape& s) {
             Shape c = Moved(s, "copy", {0, 0, 0});
             for (Point3& p : c.v) p = {400 - (p.y - 200), 100 + (p.x - 100), p.z};
             return c;
         },
         true, false},
        {"scaled", near,
         [](const Shape& s) {
             Shape c = Moved(s, "copy", {0, 0, 0});
             for (Point3& p : c.v) p = {p.x * 1.001f + 50, p.y * 1.001f, p.z * 1.001f};
             return c;
         },
         true, false},
        {"an unused vertex", near,
         [](const Shape& s) {
             Shape c = Moved(s, "copy", {5, 0, 0});
             c.v.push_back({0, 0, 0});
             return c;
         },
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Shape copy = c.make(c.source);
        const Rule rule = c.alike ? ApplyRule(c.source, copy) : Rule{false, false};
        ASSERT_EQ(rule.within, c.found) << "the case does not show what it says";
        const std::string text = Text({c.source, copy});
        const std::vector<Found> one = {{1, 0}};
        EXPECT_EQ(Copies(text), c.found ? one : std::vector<Found>{});
        EXPECT_EQ(Copies(text, true), rule.bits ? one : std::vector<Found>{});
        if (copy.print == Print::kSixDecimals) {
            EXPECT_FALSE(rule.bits) << "found only within the tolerance";
        }
    }
}

TEST(CopiesTest, ExactNeedsTheBitsAndTheToleranceSaysWhatItLetStand) {
    const Shape source = House("house", {100, 200, 300});
    Shape copy = Moved(source, "copy", {8, 0, 0});
    ASSERT_TRUE(ApplyRule(source, copy).bits);
    // Two units in the last place off, on a vertex inside the box: the anchor stays.
    const float x = copy.v[4].x;
    copy.v[4].x = std::nextafter(std::nextafter(x, 1e9f), 1e9f);
    const std::string text = Text({source, copy});
    const CopySearch found = Search(Read(text), false);
    ASSERT_EQ(found.copies.size(), 1u);
    EXPECT_EQ(found.copies[0].largestDifference, static_cast<double>(copy.v[4].x) - static_cast<double>(x));
    // 4 units in the last place of the largest coordinate, 304.
    EXPECT_EQ(found.copies[0].tolerance, 4 * (std::nextafter(304.0f, 1e9f) - 304.0f));
    EXPECT_EQ(found.copies[0].translation.x, 8.0f);
    EXPECT_TRUE(Search(Read(text), true).copies.empty());
}

TEST(CopiesTest, ValuesNotLineNumbersAndTheEarliestObjectIsTheSource) {
    Shape source = House("house", {1, 2, 3});
    source.vt = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.5f, 0.5f}};
    // Its own vt lines, of the same values: found.
    const Shape same = Moved(source, "same", {10, 0, 0});
    Shape other = Moved(source, "other", {20, 0, 0});
    other.vt[4] = {0.5f, 0.25f};
    EXPECT_EQ(Copies(Text({source, same, other})), (std::vector<Found>{{1, 0}}));

    // A copy placed before its source makes the group's source: whatever the
    // names, the earlier object is. Copies are compared with sources only.
    const Shape first = Moved(source, "house.001", {0, 0, -30});
    EXPECT_EQ(Copies(Text({first, source, same})), (std::vector<Found>{{1, 0}, {2, 0}}));
}

TEST(CopiesTest, ClonesAndObjectsWithoutGeometryTakeNoPart) {
    const Shape source = House("house", {1, 2, 3});
    const std::string text =
        Text({source, Moved(source, "vintrax[house] a", {5, 0, 0}), Moved(source, "VINTRAX[elsewhere", {9, 0, 0})}) +
        "o empty\no points\nv 1 1 1\np -1\no points.001\nv 5 1 1\np -1\n";
    EXPECT_EQ(Copies(text), (std::vector<Found>{{5, 4}}));
}

struct Linked {
    int object;
    bool linked;
    std::string reasonPart;
};

// Links the copies of `text`; the objects' names after it.
std::vector<std::string> Link(const std::string& text, const std::vector<Linked>& expected) {
    obj::ObjScene scene = Read(text);
    CopySearch search = FindCopies(scene, false);
    std::vector<bool> renamed;
    LinkCopies(scene, search, renamed);
    EXPECT_EQ(search.copies.size(), expected.size());
    for (std::size_t k = 0; k < std::min(search.copies.size(), expected.size()); ++k) {
        const FoundCopy& copy = search.copies[k];
        EXPECT_EQ(copy.object, expected[k].object);
        EXPECT_EQ(copy.linked, expected[k].linked) << copy.object << ": " << copy.reason;
        EXPECT_NE(copy.reason.find(expected[k].reasonPart), std::string::npos) << copy.reason;
        EXPECT_EQ(static_cast<bool>(renamed[static_cast<std::size_t>(copy.object)]), copy.linked);
    }
    std::vector<std::string> names;
    for (int i = 0; i < scene.document->ObjectCount(); ++i) names.push_back(scene.document->GetObject(i)->name);
    return names;
}

TEST(CopiesTest, LinksRenameCopiesUnlessAnotherCloneWouldChangeSource) {
    const Shape box = House("Box", {1, 2, 3});
    Shape ball = House("Ball", {50, 50, 50});
    for (Point3& p : ball.v) p.z *= 2;  // no copy of the box
    const Shape moved = Moved(box, "Box.001", {10, 0, 0});

    // A copy named as its source is linked: renamed, it takes the name from nobody.
    EXPECT_EQ(Link(Text({box, moved, Moved(box, "Box", {20, 0, 0})}), {{1, true, ""}, {2, true, ""}}),
              (std::vector<std::string>{"Box", "vintrax[Box] Box.001", "vintrax[Box] Box"}));

    // An object after the source with its name would become the clones' source.
    Shape later = Moved(ball, "Box", {0, 9, 0});
    EXPECT_EQ(Link(Text({box, moved, later}), {{1, false, "\"Box\" (object 2) comes after its source"}})[1], "Box.001");

    // A copy an existing clone is rebuilt from keeps its name, which then
    // comes after the source and keeps its other copies from linking too.
    const std::string chained = Text({box, Moved(box, "Box", {20, 0, 0}), Moved(ball, "vintrax[Box] c", {0, 0, 9}),
                                      Moved(box, "Box.002", {30, 0, 0})});
    EXPECT_EQ(Link(chained, {{1, false, "the clone \"vintrax[Box] c\" (object 2) is rebuilt from it"},
                             {3, false, "\"Box\" (object 1) comes after its source"}}),
              (std::vector<std::string>{"Box", "Box", "vintrax[Box] c", "Box.002"}));

    // A copy that an existing clone is rebuilt from keeps its name.
    const std::string cloned = Text({box, moved, Moved(ball, "vintrax[Box.001] c", {0, 0, 9})});
    EXPECT_EQ(Link(cloned, {{1, false, "the clone \"vintrax[Box.001] c\" (object 2) is rebuilt from it"}})[1],
              "Box.001");

    // Source names a clone name cannot carry.
    struct Case {
        std::string source;
        std::string reasonPart;
    };
    const Case names[] = {
        {std::string(54, 'n'), ""},
        {std::string(55, 'n'), "55 bytes long; a clone name carries at most 54"},
        {"a]b", "holds \"]\""},
    };
    for (const Case& c : names) {
        SCOPED_TRACE(c.source);
        const Shape source = House(c.source, {1, 2, 3});
        const std::vector<std::string> after =
            Link(Text({source, Moved(source, "copy", {4, 0, 0})}), {{1, c.reasonPart.empty(), c.reasonPart}});
        EXPECT_EQ(after[1], c.reasonPart.empty() ? "vintrax[" + c.source + "] copy" : "copy");
    }
}

TEST(CopiesTest, TheReportLinesNameTheCopiesAsRead) {
    const Shape box = House("Box", {1, 2, 3});
    const obj::ObjScene scene = Read(Text({box, Moved(box, "Box.001", {10, -2, 0.5f})}));
    const std::vector<CopyLine> lines = DescribeCopies(*scene.document, FindCopies(scene, false));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].name, "Box.001");
    EXPECT_EQ(lines[0].sourceName, "Box");
    EXPECT_EQ(lines[0].sourceObject, 0);
    EXPECT_EQ(lines[0].translation.y, -2.0f);
}

}  // namespace
}  // namespace vintrax::update

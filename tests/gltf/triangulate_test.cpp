/*
 * Checks Triangulate and NewellNormal against polygons whose areas are known. Each 2D polygon in
 * kPolygons is placed in 3D by each entry of kPlanes and narrowed to floats, and Split
 * triangulates it while checking the index count, the index range and that nothing is written past
 * the triangles. The first test sums the triangle areas, compares each triangle's turn with a
 * Newell normal of the same float points, and tests each centroid against the 2D polygon. The
 * second test asks faces without a proper shape only for n - 2 triangles that use every corner not
 * repeated by its successor.
 */
#include "gltf/triangulate.h"

#include <array>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <numbers>
#include <string>
#include <vector>

namespace vintrax::gltf {
namespace {

using Point2 = std::array<double, 2>;
using Point3 = std::array<double, 3>;

// Simple polygons drawn counter-clockwise in a plane, with their areas worked
// out by hand.
struct Polygon {
    const char* name;
    std::vector<Point2> corners;
    double area;
};

// A star of n corners alternately at radius 2 and 1: n triangles of
// (1/2) 2 sin(2 pi / n) about its centre.
Polygon Star(int n) {
    Polygon star{"many-pointed star", {}, n * std::sin(2 * std::numbers::pi / n)};
    for (int i = 0; i < n; ++i) {
        // Even i lie at radius 2 and odd i at radius 1, so for even n each centre triangle joins
        // one corner of each radius and the area formula holds; Star(1000) comes to about 1000
        // sin(0.00628) ≈ 6.283.
        const double r = i % 2 == 0 ? 2 : 1;
        star.corners.push_back(
            {r * std::cos(2 * std::numbers::pi * i / n), r * std::sin(2 * std::numbers::pi * i / n)});
    }
    return star;
}

const Polygon kPolygons[] = {
    {"square", {{0, 0}, {2, 0}, {2, 2}, {0, 2}}, 4},
    {"house", {{0, 0}, {2, 0}, {2, 2}, {1, 3}, {0, 2}}, 5},
    {"L", {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}, 3},
    {"chevron", {{0, 0}, {2, 1}, {0, 2}, {1, 1}}, 1},
    {"U", {{0, 0}, {3, 0}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}}, 7},
    {"star", {{0, -3}, {1, -1}, {3, 0}, {1, 1}, {0, 3}, {-1, 1}, {-3, 0}, {-1, -1}}, 12},
    {"square with midpoints", {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}}, 4},
    {"L with midpoints", {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}, {0, 1}}, 3},
    {"comb", {{0, 0}, {5, 0}, {5, 2}, {4, 2}, {4, 1}, {3, 1}, {3, 2}, {2, 2}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}, 8},
    Star(1000),
};

// Where each plane puts a polygon's (a, b): the axis planes both ways round
// and a tilted plane with an orthonormal basis, away from the origin.
struct Plane {
    const char* name;
    std::function<Point3(Point2)> place;
};

// yx, zy and xz swap the two coordinates, so in those planes the polygon turns clockwise seen from
// the positive axis; the reference direction comes from the Newell normal of the placed points, so
// both windings are checked alike.
const Plane kPlanes[] = {
    {"xy",
     [](Point2 p) {
         return Point3{p[0], p[1], 0};
     }},
    {"yx",
     [](Point2 p) {
         return Point3{p[1], p[0], 0};
     }},
    {"yz",
     [](Point2 p) {
         return Point3{5, p[0], p[1]};
     }},
    {"zy",
     [](Point2 p) {
         return Point3{5, p[1], p[0]};
     }},
    {"zx",
     [](Point2 p) {
         return Point3{p[1], -2, p[0]};
     }},
    {"xz",
     [](Point2 p) {
         return Point3{p[0], -2, p[1]};
     }},
    {"tilted",
     [](Point2 p) {
         // The columns (0.36, 0.48, 0.8) and (0.8, -0.6, 0) each have length 1 and dot product
         // 0.288 - 0.288 = 0, so areas carry over unchanged.
         return Point3{10 + 0.36 * p[0] + 0.8 * p[1], -5 + 0.48 * p[0] - 0.6 * p[1], 3 + 0.8 * p[0]};
     }},
};

Point3 Sub(Point3 a, Point3 b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Point3 CrossOf(Point3 a, Point3 b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Dot(Point3 a, Point3 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The Newell normal, in doubles, from the definition.
Point3 Newell(const std::vector<Point3>& p) {
    // Sums the cross products of consecutive corners, wrapping from the last to the first; for a
    // plane polygon this is twice its area along its normal, e.g. (0, 0, 8) for the square in xy.
    Point3 n{0, 0, 0};
    for (std::size_t i = 0; i < p.size(); ++i)
        n = {n[0] + CrossOf(p[i], p[(i + 1) % p.size()])[0], n[1] + CrossOf(p[i], p[(i + 1) % p.size()])[1],
             n[2] + CrossOf(p[i], p[(i + 1) % p.size()])[2]};
    return n;
}

// Crossing test on the polygon's own (a, b).
bool Inside(Point2 q, const std::vector<Point2>& poly) {
    bool inside = false;
    // j trails i and starts at the last corner, so each edge, the closing one included, is tested
    // once; the polygon must not be empty. Only edges straddling q's b pass, so the division never
    // meets equal b values.
    for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        if ((poly[i][1] > q[1]) != (poly[j][1] > q[1]) &&
            q[0] < (poly[j][0] - poly[i][0]) * (q[1] - poly[i][1]) / (poly[j][1] - poly[i][1]) + poly[i][0])
            inside = !inside;
    }
    return inside;
}

struct Result {
    std::vector<float> positions;
    std::vector<Point3> points;  // the float positions, widened
    std::vector<std::uint32_t> triangles;
};

Result Split(const std::vector<Point3>& corners) {
    Result r;
    for (const Point3& c : corners)
        for (const double x : c) r.positions.push_back(static_cast<float>(x));
    for (std::size_t i = 0; i < corners.size(); ++i)
        r.points.push_back({r.positions[3 * i], r.positions[3 * i + 1], r.positions[3 * i + 2]});
    // More slots than the 3 (n - 2) expected are filled with a marker, so a write past the
    // reported count shows at triangles[n].
    r.triangles.assign(3 * corners.size(), 0xDEADBEEF);
    const std::size_t n = Triangulate(r.triangles.data(), r.positions.data(), corners.size());
    EXPECT_EQ(n, 3 * (corners.size() - 2));
    EXPECT_EQ(r.triangles[n], 0xDEADBEEF) << "wrote past its triangles";
    r.triangles.resize(n);
    for (const std::uint32_t t : r.triangles) EXPECT_LT(t, corners.size());
    return r;
}

TEST(Triangulate, CoversSimplePolygonsAndKeepsTheirWinding) {
    for (const Polygon& polygon : kPolygons) {
        for (const Plane& plane : kPlanes) {
            SCOPED_TRACE(std::string(polygon.name) + " in " + plane.name);
            std::vector<Point3> corners;
            for (const Point2& c : polygon.corners) corners.push_back(plane.place(c));
            const Result r = Split(corners);
            // Taken from the float points that were triangulated, so it is the normal of exactly
            // what Triangulate saw.
            const Point3 normal = Newell(r.points);
            double area = 0;
            for (std::size_t t = 0; t < r.triangles.size(); t += 3) {
                const std::uint32_t a = r.triangles[t], b = r.triangles[t + 1], c = r.triangles[t + 2];
                const Point3 cross = CrossOf(Sub(r.points[b], r.points[a]), Sub(r.points[c], r.points[a]));
                // Absolute areas are summed, so overlapping triangles push the total above the
                // polygon's area and gaps pull it below.
                area += std::sqrt(Dot(cross, cross)) / 2;
                // Every triangle turns as the face does (or has no area), and
                // lies inside it.
                EXPECT_GE(Dot(cross, normal), -1e-6) << "triangle " << t / 3;
                const Point2 centroid{(polygon.corners[a][0] + polygon.corners[b][0] + polygon.corners[c][0]) / 3,
                                      (polygon.corners[a][1] + polygon.corners[b][1] + polygon.corners[c][1]) / 3};
                // A zero-area triangle's centroid may lie on the outline, where the crossing test
                // can go either way, so only triangles with area are tested.
                if (std::sqrt(Dot(cross, cross)) > 1e-6) {
                    EXPECT_TRUE(Inside(centroid, polygon.corners)) << "triangle " << t / 3;
                }
            }
            // Relative tolerance, since the corners were rounded to float before triangulation.
            EXPECT_NEAR(area, polygon.area, 1e-5 * polygon.area);
        }
    }
}

TEST(Triangulate, StillGivesNMinusTwoTrianglesForFacesWithoutAProperShape) {
    const struct {
        const char* name;
        std::vector<Point3> corners;
    } cases[] = {
        {"non-planar quad", {{0, 0, 0}, {1, 0, 0}, {1, 1, 1}, {0, 1, 0}}},
        {"all on a line", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {1.5, 0, 0}}},
        {"bow tie", {{0, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, 1, 0}}},
        {"repeated corners", {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}}},
        {"one point", {{2, 2, 2}, {2, 2, 2}, {2, 2, 2}, {2, 2, 2}}},
        {"pentagram", {{0, 3, 0}, {2, -3, 0}, {-3, 1, 0}, {3, 1, 0}, {-2, -3, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = Split(c.corners);
        // No corner is left out of every triangle, unless repeated.
        std::vector<bool> used(c.corners.size());
        for (const std::uint32_t t : r.triangles) used[t] = true;
        for (std::size_t i = 0; i < used.size(); ++i)
            if (!used[i]) {
                // A corner may go unused only if it equals the next one: in repeated corners that
                // allows corners 1 and 5, in one point any corner, and every corner on the line
                // must appear.
                EXPECT_TRUE(c.corners[i] == c.corners[(i + 1) % used.size()]) << "corner " << i;
            }
    }
    // The non-planar quad's two triangles both face the way its Newell normal does.
    const Result quad = Split(cases[0].corners);
    const Point3 normal = Newell(quad.points);
    for (std::size_t t = 0; t < quad.triangles.size(); t += 3) {
        const Point3 cross = CrossOf(Sub(quad.points[quad.triangles[t + 1]], quad.points[quad.triangles[t]]),
                                     Sub(quad.points[quad.triangles[t + 2]], quad.points[quad.triangles[t]]));
        EXPECT_GT(Dot(cross, normal), 0);
    }
}

TEST(Triangulate, NewellNormalIsTwiceTheAreaAlongTheFacesNormal) {
    // The L shape (area 3) in the zx plane, turning towards +y.
    const float l[] = {0, 0, 0, 0, 0, 2, 1, 0, 2, 1, 0, 1, 2, 0, 1, 2, 0, 0};
    float n[3];
    NewellNormal(l, 6, n);
    // The y component sums z_i x_{i+1} - x_i z_{i+1}: 2 + 1 + 1 + 2 = 6 over the six edges, twice
    // the area 3, and small integers are exact in float.
    EXPECT_EQ(n[0], 0);
    EXPECT_EQ(n[1], 6);
    EXPECT_EQ(n[2], 0);
}

}  // namespace
}  // namespace vintrax::gltf

// Objects as flat outlines in three orthographic views: the convex hull of the
// projected vertices, cut down to a few dozen corners. Corners are always
// vertices of the object, picked by comparisons and by + - x only, so every
// platform picks the same ones.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "host/host_types.h"

namespace vintrax::update {

// A position in a view: `a` grows to the right, `b` upwards, in scene units.
struct Point2 {
    float a = 0;
    float b = 0;
    friend bool operator==(const Point2&, const Point2&) = default;
};

// OBJ's usual axes: Y up, the front facing +Z. As drawn in third-angle
// projection, the top view above the front view and the right side to its
// right: top looks down (X right, +Z at the bottom), front looks along -Z
// (X right, Y up), side looks along -X from the right (+Z at the left, Y up).
enum class View { kTop, kFront, kSide };
inline constexpr int kViewCount = 3;

inline Point2 Project(Point3 p, View view) {
    switch (view) {
        case View::kTop: return {p.x, -p.z};
        case View::kFront: return {p.x, p.y};
        case View::kSide: return {-p.z, p.y};
    }
    return {p.x, p.y};
}

// The convex hull counter-clockwise from its leftmost point (the lowest of
// those), without corners on a straight edge: one point, or two, when all the
// points are one or lie on a line, none for none. Points with a coordinate
// that is not finite are left out.
std::vector<Point2> ConvexHull(std::span<const Point2> points);

// Leaves at most `most` (at least 3) corners of a convex outline: each time,
// the corner whose triangle with its neighbours is smallest goes (of equal
// ones, the one first in the outline), so what stays keeps the shape best.
void SimplifyOutline(std::vector<Point2>& outline, std::size_t most);

}  // namespace vintrax::update

#include "gltf/triangulate.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vintrax::gltf {
namespace {

// The corners in the plane of the face, counter-clockwise for a face that
// turns the normal's way. Doubles: differences and cross products of floats
// come out exact or nearly so, so the turn tests rarely misjudge a corner.
struct Point2 {
    double u;
    double v;
};

double Cross(Point2 a, Point2 b, Point2 c) { return (b.u - a.u) * (c.v - a.v) - (b.v - a.v) * (c.u - a.u); }

// Inside or on the edge of the counter-clockwise triangle abc.
bool InTriangle(Point2 p, Point2 a, Point2 b, Point2 c) {
    return Cross(a, b, p) >= 0 && Cross(b, c, p) >= 0 && Cross(c, a, p) >= 0;
}

bool Same(Point2 a, Point2 b) { return a.u == b.u && a.v == b.v; }

}  // namespace

void NewellNormal(const float* positions, std::size_t count, float normal[3]) {
    float nx = 0, ny = 0, nz = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const float* a = positions + 3 * i;
        const float* b = positions + 3 * (i + 1 == count ? 0 : i + 1);
        nx += (a[1] - b[1]) * (a[2] + b[2]);
        ny += (a[2] - b[2]) * (a[0] + b[0]);
        nz += (a[0] - b[0]) * (a[1] + b[1]);
    }
    normal[0] = nx;
    normal[1] = ny;
    normal[2] = nz;
}

std::size_t Triangulate(std::uint32_t* triangles, const float* positions, std::size_t count) {
    if (count < 3) return 0;
    std::size_t written = 0;
    auto emit = [&](std::size_t a, std::size_t b, std::size_t c) {
        triangles[written++] = static_cast<std::uint32_t>(a);
        triangles[written++] = static_cast<std::uint32_t>(b);
        triangles[written++] = static_cast<std::uint32_t>(c);
    };
    if (count == 3) {
        emit(0, 1, 2);
        return written;
    }

    // Project along the normal's largest component, onto the other two axes
    // in cyclic order, mirrored when that component is negative.
    float normal[3];
    NewellNormal(positions, count, normal);
    int axis = 2;
    if (std::fabs(normal[0]) > std::fabs(normal[1]) && std::fabs(normal[0]) > std::fabs(normal[2]))
        axis = 0;
    else if (std::fabs(normal[1]) > std::fabs(normal[2]))
        axis = 1;
    const int uAxis = (axis + 1) % 3;
    const int vAxis = (axis + 2) % 3;
    const double mirror = normal[axis] < 0 ? -1.0 : 1.0;
    std::vector<Point2> points(count);
    for (std::size_t i = 0; i < count; ++i)
        points[i] = {mirror * positions[3 * i + uAxis], static_cast<double>(positions[3 * i + vAxis])};

    // A doubly linked ring of the corners left.
    std::vector<std::size_t> next(count);
    std::vector<std::size_t> prev(count);
    for (std::size_t i = 0; i < count; ++i) {
        next[i] = i + 1 == count ? 0 : i + 1;
        prev[i] = i == 0 ? count - 1 : i - 1;
    }

    // A convex face (every turn a left turn or straight) is a fan: the common
    // case, without the ear search.
    bool convex = true;
    for (std::size_t i = 0; i < count && convex; ++i) convex = Cross(points[prev[i]], points[i], points[next[i]]) >= 0;
    if (convex) {
        for (std::size_t i = 1; i + 1 < count; ++i) emit(0, i, i + 1);
        return written;
    }

    // Only corners that turn right or go straight can lie in an ear, and
    // clipping never adds one in a simple polygon. They are kept in a grid
    // over the face, so an ear test looks at those near it only: faces of
    // thousands of corners (caps, lettering) stay quick.
    std::vector<bool> reflex(count);
    std::vector<bool> inGrid(count);
    std::vector<bool> inRing(count, true);
    std::size_t reflexCount = 0;
    Point2 low = points[0], high = points[0];
    for (std::size_t i = 0; i < count; ++i) {
        reflex[i] = Cross(points[prev[i]], points[i], points[next[i]]) <= 0;
        reflexCount += reflex[i] ? 1 : 0;
        low = {std::min(low.u, points[i].u), std::min(low.v, points[i].v)};
        high = {std::max(high.u, points[i].u), std::max(high.v, points[i].v)};
    }
    const auto side = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(reflexCount))));
    const double uScale = high.u > low.u ? static_cast<double>(side) / (high.u - low.u) : 0;
    const double vScale = high.v > low.v ? static_cast<double>(side) / (high.v - low.v) : 0;
    auto cellOf = [&](double x, double lowest, double scale) {
        return std::min(static_cast<std::size_t>((x - lowest) * scale), side - 1);
    };
    std::vector<std::vector<std::size_t>> cells(side * side);
    auto enter = [&](std::size_t i) {
        if (inGrid[i]) return;
        cells[cellOf(points[i].v, low.v, vScale) * side + cellOf(points[i].u, low.u, uScale)].push_back(i);
        inGrid[i] = true;
    };
    for (std::size_t i = 0; i < count; ++i)
        if (reflex[i]) enter(i);

    auto isEar = [&](std::size_t i) {
        const Point2 a = points[prev[i]], b = points[i], c = points[next[i]];
        if (Cross(a, b, c) <= 0) return false;
        const std::size_t u0 = cellOf(std::min({a.u, b.u, c.u}), low.u, uScale);
        const std::size_t u1 = cellOf(std::max({a.u, b.u, c.u}), low.u, uScale);
        const std::size_t v0 = cellOf(std::min({a.v, b.v, c.v}), low.v, vScale);
        const std::size_t v1 = cellOf(std::max({a.v, b.v, c.v}), low.v, vScale);
        for (std::size_t v = v0; v <= v1; ++v) {
            for (std::size_t u = u0; u <= u1; ++u) {
                for (const std::size_t k : cells[v * side + u]) {
                    if (!inRing[k] || !reflex[k] || k == prev[i] || k == i || k == next[i]) continue;
                    const Point2 p = points[k];
                    if (Same(p, a) || Same(p, b) || Same(p, c)) continue;
                    if (InTriangle(p, a, b, c)) return false;
                }
            }
        }
        return true;
    };

    std::size_t left = count;
    std::size_t at = 0;
    while (left > 3) {
        // An ear, from where the last one was clipped; else a corner on a
        // straight line or a spike, whose triangle has no area; else give up.
        std::size_t found = count;
        std::size_t i = at;
        for (std::size_t k = 0; k < left && found == count; ++k, i = next[i])
            if (isEar(i)) found = i;
        for (std::size_t k = 0; k < left && found == count; ++k, i = next[i])
            if (Cross(points[prev[i]], points[i], points[next[i]]) == 0) found = i;
        if (found == count) break;
        emit(prev[found], found, next[found]);
        const std::size_t before = prev[found], after = next[found];
        next[before] = after;
        prev[after] = before;
        inRing[found] = false;
        // Only the two neighbours turn differently now. Degenerate input can
        // make a corner reflex again: it joins the grid then.
        for (const std::size_t k : {before, after}) {
            reflex[k] = Cross(points[prev[k]], points[k], points[next[k]]) <= 0;
            if (reflex[k]) enter(k);
        }
        at = before;
        --left;
    }
    // What is left: a triangle, or a ring no ear comes off, as a fan.
    for (std::size_t i = next[at]; next[i] != at; i = next[i]) emit(at, i, next[i]);
    return written;
}

}  // namespace vintrax::gltf

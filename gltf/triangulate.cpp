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

// Where the triangles go, three corner numbers each.
struct Triangles {
    std::uint32_t* corners;
    std::size_t written = 0;
};

void Emit(Triangles& out, std::size_t a, std::size_t b, std::size_t c) {
    out.corners[out.written++] = static_cast<std::uint32_t>(a);
    out.corners[out.written++] = static_cast<std::uint32_t>(b);
    out.corners[out.written++] = static_cast<std::uint32_t>(c);
}

// The corners left, in the plane, as a doubly linked ring, in storage the
// caller owns.
struct Ring {
    Point2* points = nullptr;
    std::size_t* next = nullptr;
    std::size_t* prev = nullptr;
    std::size_t count = 0;
};

// Positive where the ring turns left at corner i, 0 where it goes straight.
// Inline: the ear search asks it of every corner it passes.
inline double Turn(const Ring& ring, std::size_t i) {
    return Cross(ring.points[ring.prev[i]], ring.points[i], ring.points[ring.next[i]]);
}

void PlaceInPlane(const float* positions, Ring& ring) {
    const std::size_t count = ring.count;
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
    for (std::size_t i = 0; i < count; ++i)
        ring.points[i] = {mirror * positions[3 * i + uAxis], static_cast<double>(positions[3 * i + vAxis])};
    for (std::size_t i = 0; i < count; ++i) {
        ring.next[i] = i + 1 == count ? 0 : i + 1;
        ring.prev[i] = i == 0 ? count - 1 : i - 1;
    }
}

// Only corners that turn right or go straight can lie in an ear, and
// clipping never adds one in a simple polygon. They are kept in a grid
// over the face, so an ear test looks at those near it only: faces of
// thousands of corners (caps, lettering) stay quick.
struct ReflexGrid {
    std::vector<bool> reflex;
    std::vector<bool> inGrid;
    std::vector<bool> inRing;
    Point2 low{};
    std::size_t side = 0;
    double uScale = 0;
    double vScale = 0;
    std::vector<std::vector<std::size_t>> cells;
};

std::size_t CellOf(const ReflexGrid& grid, double x, double lowest, double scale) {
    return std::min(static_cast<std::size_t>((x - lowest) * scale), grid.side - 1);
}

void Enter(ReflexGrid& grid, const Ring& ring, std::size_t i) {
    if (grid.inGrid[i]) return;
    const Point2 p = ring.points[i];
    grid.cells[CellOf(grid, p.v, grid.low.v, grid.vScale) * grid.side + CellOf(grid, p.u, grid.low.u, grid.uScale)]
        .push_back(i);
    grid.inGrid[i] = true;
}

ReflexGrid GridOfReflexCorners(const Ring& ring) {
    const std::size_t count = ring.count;
    const Point2* points = ring.points;
    // Made whole, not resized: growing a vector<bool> sets its bits one by one.
    ReflexGrid grid;
    grid.reflex = std::vector<bool>(count);
    grid.inGrid = std::vector<bool>(count);
    grid.inRing = std::vector<bool>(count, true);
    std::size_t reflexCount = 0;
    Point2 low = points[0], high = points[0];
    for (std::size_t i = 0; i < count; ++i) {
        grid.reflex[i] = Turn(ring, i) <= 0;
        reflexCount += grid.reflex[i] ? 1 : 0;
        low = {std::min(low.u, points[i].u), std::min(low.v, points[i].v)};
        high = {std::max(high.u, points[i].u), std::max(high.v, points[i].v)};
    }
    grid.low = low;
    grid.side = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(reflexCount))));
    grid.uScale = high.u > low.u ? static_cast<double>(grid.side) / (high.u - low.u) : 0;
    grid.vScale = high.v > low.v ? static_cast<double>(grid.side) / (high.v - low.v) : 0;
    grid.cells.resize(grid.side * grid.side);
    for (std::size_t i = 0; i < count; ++i)
        if (grid.reflex[i]) Enter(grid, ring, i);
    return grid;
}

bool IsEar(const Ring& ring, const ReflexGrid& grid, std::size_t i) {
    const Point2* points = ring.points;
    const std::size_t before = ring.prev[i], after = ring.next[i];
    const Point2 a = points[before], b = points[i], c = points[after];
    if (Cross(a, b, c) <= 0) return false;
    const std::size_t u0 = CellOf(grid, std::min({a.u, b.u, c.u}), grid.low.u, grid.uScale);
    const std::size_t u1 = CellOf(grid, std::max({a.u, b.u, c.u}), grid.low.u, grid.uScale);
    const std::size_t v0 = CellOf(grid, std::min({a.v, b.v, c.v}), grid.low.v, grid.vScale);
    const std::size_t v1 = CellOf(grid, std::max({a.v, b.v, c.v}), grid.low.v, grid.vScale);
    for (std::size_t v = v0; v <= v1; ++v) {
        for (std::size_t u = u0; u <= u1; ++u) {
            for (const std::size_t k : grid.cells[v * grid.side + u]) {
                if (!grid.inRing[k] || !grid.reflex[k] || k == before || k == i || k == after) continue;
                const Point2 p = points[k];
                if (Same(p, a) || Same(p, b) || Same(p, c)) continue;
                if (InTriangle(p, a, b, c)) return false;
            }
        }
    }
    return true;
}

// Clips ears off the ring until a triangle is left, or no ear comes off;
// returns the corner the fan of what is left starts from.
std::size_t ClipEars(Triangles& out, Ring& ring, ReflexGrid& grid) {
    const std::size_t count = ring.count;
    std::size_t* next = ring.next;
    std::size_t* prev = ring.prev;
    std::size_t left = count;
    std::size_t at = 0;
    while (left > 3) {
        // An ear, from where the last one was clipped; else a corner on a
        // straight line or a spike, whose triangle has no area; else give up.
        std::size_t found = count;
        std::size_t i = at;
        for (std::size_t k = 0; k < left && found == count; ++k, i = next[i])
            if (IsEar(ring, grid, i)) found = i;
        for (std::size_t k = 0; k < left && found == count; ++k, i = next[i])
            if (Turn(ring, i) == 0) found = i;
        if (found == count) break;
        Emit(out, prev[found], found, next[found]);
        const std::size_t before = prev[found], after = next[found];
        next[before] = after;
        prev[after] = before;
        grid.inRing[found] = false;
        // Only the two neighbours turn differently now. Degenerate input can
        // make a corner reflex again: it joins the grid then.
        for (const std::size_t k : {before, after}) {
            grid.reflex[k] = Turn(ring, k) <= 0;
            if (grid.reflex[k]) Enter(grid, ring, k);
        }
        at = before;
        --left;
    }
    return at;
}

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
    Triangles out{triangles};
    if (count == 3) {
        Emit(out, 0, 1, 2);
        return out.written;
    }
    // Faces are many and mostly small: their rings live on the stack, and
    // only a large one takes memory.
    constexpr std::size_t kOnStack = 16;
    Point2 points[kOnStack];
    std::size_t next[kOnStack];
    std::size_t prev[kOnStack];
    Ring ring{points, next, prev, count};
    std::vector<Point2> morePoints;
    std::vector<std::size_t> moreLinks;
    if (count > kOnStack) {
        morePoints.resize(count);
        moreLinks.resize(2 * count);
        ring = {morePoints.data(), moreLinks.data(), moreLinks.data() + count, count};
    }
    PlaceInPlane(positions, ring);

    // A convex face (every turn a left turn or straight) is a fan: the common
    // case, without the ear search.
    bool convex = true;
    for (std::size_t i = 0; i < count && convex; ++i) convex = Turn(ring, i) >= 0;
    if (convex) {
        for (std::size_t i = 1; i + 1 < count; ++i) Emit(out, 0, i, i + 1);
        return out.written;
    }

    ReflexGrid grid = GridOfReflexCorners(ring);
    const std::size_t at = ClipEars(out, ring, grid);
    // What is left: a triangle, or a ring no ear comes off, as a fan.
    for (std::size_t i = ring.next[at]; ring.next[i] != at; i = ring.next[i]) Emit(out, at, i, ring.next[i]);
    return out.written;
}

}  // namespace vintrax::gltf

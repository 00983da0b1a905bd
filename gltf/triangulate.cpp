#include "gltf/triangulate.h"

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

    auto isEar = [&](std::size_t i) {
        const Point2 a = points[prev[i]], b = points[i], c = points[next[i]];
        if (Cross(a, b, c) <= 0) return false;
        // Only corners that turn right or go straight can lie in an ear.
        for (std::size_t k = next[next[i]]; k != prev[i]; k = next[k]) {
            const Point2 p = points[k];
            if (Same(p, a) || Same(p, b) || Same(p, c)) continue;
            if (Cross(points[prev[k]], p, points[next[k]]) > 0) continue;
            if (InTriangle(p, a, b, c)) return false;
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
        next[prev[found]] = next[found];
        prev[next[found]] = prev[found];
        at = prev[found];
        --left;
    }
    // What is left: a triangle, or a ring no ear comes off, as a fan.
    for (std::size_t i = next[at]; next[i] != at; i = next[i]) emit(at, i, next[i]);
    return written;
}

}  // namespace vintrax::gltf

#include "tools/vintrax-update/outline.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <queue>
#include <utility>

namespace vintrax::vintrax_update {
namespace {

// Twice the signed area of the triangle o, p, q: positive when q lies to the
// left of the way from o to p. In double, where the products of float
// differences lose little.
double Cross(Point2 o, Point2 p, Point2 q) {
    const double pa = static_cast<double>(p.a) - o.a;
    const double pb = static_cast<double>(p.b) - o.b;
    const double qa = static_cast<double>(q.a) - o.a;
    const double qb = static_cast<double>(q.b) - o.b;
    return pa * qb - pb * qa;
}

// Large meshes have most of their vertices well inside their outline. The
// points that lie furthest in eight directions span an octagon within the
// hull; whatever lies strictly inside it cannot be a corner, and is dropped
// before the sort.
void DropPointsInsideOctagon(std::vector<Point2>& points) {
    using Key = double (*)(Point2);
    static constexpr Key kKeys[] = {
        [](Point2 p) { return -static_cast<double>(p.b); },        // bottom
        [](Point2 p) { return static_cast<double>(p.a) - p.b; },   // bottom right
        [](Point2 p) { return static_cast<double>(p.a); },         // right
        [](Point2 p) { return static_cast<double>(p.a) + p.b; },   // top right
        [](Point2 p) { return static_cast<double>(p.b); },         // top
        [](Point2 p) { return static_cast<double>(p.b) - p.a; },   // top left
        [](Point2 p) { return -static_cast<double>(p.a); },        // left
        [](Point2 p) { return -static_cast<double>(p.a) - p.b; },  // bottom left
    };
    Point2 octagon[8];
    for (int k = 0; k < 8; ++k) {
        std::size_t best = 0;
        for (std::size_t i = 1; i < points.size(); ++i) {
            if (kKeys[k](points[i]) > kKeys[k](points[best])) best = i;
        }
        octagon[k] = points[best];
    }
    std::vector<std::pair<Point2, Point2>> edges;
    for (int k = 0; k < 8; ++k) {
        if (!(octagon[k] == octagon[(k + 1) % 8])) edges.emplace_back(octagon[k], octagon[(k + 1) % 8]);
    }
    if (edges.size() < 3) return;
    const auto inside = [&](Point2 q) {
        for (const auto& [from, to] : edges) {
            if (!(Cross(from, to, q) > 0)) return false;
        }
        return true;
    };
    points.erase(std::remove_if(points.begin(), points.end(), inside), points.end());
}

}  // namespace

std::vector<Point2> ConvexHull(std::vector<Point2> points) {
    // -0 and +0 are one place; +0 it is, so that no order depends on which came first.
    points.erase(std::remove_if(points.begin(), points.end(),
                                [](Point2 p) { return !std::isfinite(p.a) || !std::isfinite(p.b); }),
                 points.end());
    for (Point2& p : points) p = {p.a + 0.0f, p.b + 0.0f};
    if (points.size() > 64) DropPointsInsideOctagon(points);
    std::sort(points.begin(), points.end(), [](Point2 p, Point2 q) { return p.a < q.a || (p.a == q.a && p.b < q.b); });
    points.erase(std::unique(points.begin(), points.end()), points.end());
    if (points.size() < 2) return points;

    // Andrew's monotone chain: the lower chain left to right, then the upper
    // one back, dropping every corner that does not turn left.
    std::vector<Point2> hull;
    hull.reserve(points.size() + 1);
    for (const Point2 p : points) {
        while (hull.size() >= 2 && !(Cross(hull[hull.size() - 2], hull.back(), p) > 0)) hull.pop_back();
        hull.push_back(p);
    }
    const std::size_t lower = hull.size() + 1;
    for (std::size_t i = points.size() - 1; i-- > 0;) {
        while (hull.size() >= lower && !(Cross(hull[hull.size() - 2], hull.back(), points[i]) > 0)) hull.pop_back();
        hull.push_back(points[i]);
    }
    hull.pop_back();  // the first point again
    return hull;
}

void SimplifyOutline(std::vector<Point2>& outline, std::size_t most) {
    most = std::max<std::size_t>(most, 3);
    const std::size_t n = outline.size();
    if (n <= most) return;
    std::vector<std::size_t> previous(n);
    std::vector<std::size_t> next(n);
    std::vector<double> area(n);
    std::vector<bool> gone(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        previous[i] = (i + n - 1) % n;
        next[i] = (i + 1) % n;
    }
    using Entry = std::pair<double, std::size_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> smallest;
    const auto measure = [&](std::size_t i) {
        area[i] = Cross(outline[previous[i]], outline[i], outline[next[i]]);
        smallest.emplace(area[i], i);
    };
    for (std::size_t i = 0; i < n; ++i) measure(i);
    // A corner's entry is stale once a neighbour went: it was measured anew.
    for (std::size_t left = n; left > most;) {
        const auto [measured, i] = smallest.top();
        smallest.pop();
        if (gone[i] || measured != area[i]) continue;
        gone[i] = true;
        --left;
        next[previous[i]] = next[i];
        previous[next[i]] = previous[i];
        measure(previous[i]);
        measure(next[i]);
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!gone[i]) outline[kept++] = outline[i];
    }
    outline.resize(kept);
}

}  // namespace vintrax::vintrax_update

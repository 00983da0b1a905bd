#include "tools/vintrax-update/outline.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <queue>
#include <span>
#include <utility>

namespace vintrax::update {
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

bool Finite(Point2 p) { return std::isfinite(p.a) && std::isfinite(p.b); }

// Large meshes have most of their vertices well inside their outline. The
// points that lie furthest in eight directions span an octagon within the
// hull; whatever lies strictly inside it cannot be a corner. Copies the
// others, with -0 made +0 (one place, and no order may depend on which of the
// two came first).
std::vector<Point2> PossibleCorners(std::span<const Point2> points) {
    // In counter-clockwise order from the bottom: the largest -b, a - b, a,
    // a + b, b, b - a, -a and -a - b; of equal ones the first.
    Point2 octagon[8];
    double most[8] = {};
    bool any = false;
    for (const Point2 p : points) {
        if (!Finite(p)) continue;
        const double a = p.a;
        const double b = p.b;
        const double keys[8] = {-b, a - b, a, a + b, b, b - a, -a, -a - b};
        for (int k = 0; k < 8; ++k) {
            if (!any || keys[k] > most[k]) {
                most[k] = keys[k];
                octagon[k] = p;
            }
        }
        any = true;
    }
    // Each edge o -> p as the line A b - B a = C: a point is strictly inside
    // when it lies strictly to the left of every edge.
    struct Edge {
        double a;
        double b;
        double c;
    };
    Edge edges[8];
    int edgeCount = 0;
    for (int k = 0; any && k < 8; ++k) {
        const Point2 o = octagon[k];
        const Point2 p = octagon[(k + 1) % 8];
        if (o == p) continue;
        const double along = static_cast<double>(p.a) - o.a;
        const double up = static_cast<double>(p.b) - o.b;
        edges[edgeCount++] = {along, up, along * o.b - up * o.a};
    }
    if (points.size() <= 64 || edgeCount < 3) edgeCount = 0;
    std::vector<Point2> kept;
    kept.reserve(edgeCount == 0 ? points.size() : 0);
    for (const Point2 p : points) {
        if (!Finite(p)) continue;
        int e = 0;
        while (e < edgeCount && edges[e].a * p.b - edges[e].b * p.a > edges[e].c) ++e;
        if (edgeCount > 0 && e == edgeCount) continue;
        kept.push_back({p.a + 0.0f, p.b + 0.0f});
    }
    return kept;
}

}  // namespace

namespace {

// A type of its own rather than a function, so that the sorts inline it.
struct Before {
    bool operator()(Point2 p, Point2 q) const { return p.a < q.a || (p.a == q.a && p.b < q.b); }
};

// The hull of `points`, sorted and each once.
std::vector<Point2> Chain(std::span<const Point2> points) {
    if (points.size() < 2) return {points.begin(), points.end()};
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

}  // namespace

std::vector<Point2> ConvexHull(std::span<const Point2> all) {
    // Few points, as most objects of a scene of many have, are not worth
    // thinning: sorted on the stack.
    constexpr std::size_t kFew = 32;
    if (all.size() <= kFew) {
        Point2 points[kFew];
        std::size_t count = 0;
        for (const Point2 p : all) {
            if (Finite(p)) points[count++] = {p.a + 0.0f, p.b + 0.0f};
        }
        std::sort(points, points + count, Before{});
        count = static_cast<std::size_t>(std::unique(points, points + count) - points);
        return Chain({points, count});
    }
    std::vector<Point2> points = PossibleCorners(all);
    std::sort(points.begin(), points.end(), Before{});
    points.erase(std::unique(points.begin(), points.end()), points.end());
    return Chain(points);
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
    // A corner's entry is stale once a neighbour went: its area was worked out anew.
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

}  // namespace vintrax::update

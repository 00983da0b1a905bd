/*
 * Compares two objects' live geometry in order, and lists an object's live vertices. Both
 * functions read the object through Columns, which holds the arrays View returns. SameGeometry
 * first pairs the i-th live vertex of each object, checking position and vertex tag, and gives
 * both vertices rank i. It then walks the live faces of both objects in step, skipping deleted
 * ones, and compares corner count, kind, material, tag, corners by rank, and the uv and normal
 * index spans. The first difference returns false.
 */
#include "scene/compare.h"

#include <algorithm>
#include <cstdint>
#include <span>

namespace vintrax::scene {

namespace {

// The arrays of a settled object, read directly: these comparisons visit
// every vertex and face of objects of any size.
struct Columns {
    // View settles the object first, so waiting deletions have reached the faces before any array
    // here is read.
    explicit Columns(const Object& object) : a(object.View()) {}
    int VertexCount() const { return static_cast<int>(a.positions.size()); }
    int FaceCount() const { return static_cast<int>(a.faces.size()); }
    bool Live(int v) const { return a.VertexLive(v); }
    // A face without the list gives an empty span, so it matches only another face without it.
    std::span<const int> Of(std::span<const int> perCorner, bool has, int f) const {
        return has ? a.Of(perCorner, f) : std::span<const int>{};
    }

    Object::Arrays a;
};

// With usedOnly, a live vertex counts only if its reference count is positive, that is, if some
// live face still names it.
std::vector<int> Live(const Columns& c, bool usedOnly) {
    std::vector<int> live;
    for (int v = 0; v < c.VertexCount(); ++v) {
        if (c.Live(v) && (!usedOnly || c.a.refCounts[static_cast<std::size_t>(v)] > 0)) live.push_back(v);
    }
    return live;
}

}  // namespace

std::vector<int> LiveVertices(const Object& object, bool usedOnly) { return Live(Columns(object), usedOnly); }

bool SameGeometry(const Object& a, const Object& b, const GeometryMatch& match) {
    const Columns ca(a);
    const Columns cb(b);
    const std::vector<int> liveA = Live(ca, match.usedVerticesOnly);
    const std::vector<int> liveB = Live(cb, match.usedVerticesOnly);
    // Different numbers of live vertices can never pair up, and the check keeps liveB[i] in range
    // below.
    if (liveA.size() != liveB.size()) return false;
    // An unset matcher falls back to plain equality of the two numbers.
    const auto either = [](const std::function<bool(int, int)>& same, int x, int y) {
        return same ? same(x, y) : x == y;
    };
    // Corners compare by vertex rank, so holes left before compaction do not count.
    std::vector<int> rankA(static_cast<std::size_t>(ca.VertexCount()), -1);
    std::vector<int> rankB(static_cast<std::size_t>(cb.VertexCount()), -1);
    // Example: live vertices {0,2,3} in a and {0,1,2} in b give a's vertex 2 and b's vertex 1 rank
    // 1, so corners naming them compare equal.
    for (std::size_t i = 0; i < liveA.size(); ++i) {
        const Point3 pa = ca.a.positions[static_cast<std::size_t>(liveA[i])];
        const Point3 pb = cb.a.positions[static_cast<std::size_t>(liveB[i])];
        if (!(match.samePosition ? match.samePosition(pa, pb) : SameBits(pa, pb))) return false;
        if (!either(match.sameVertexTag, ca.a.VertexTag(liveA[i]), cb.a.VertexTag(liveB[i]))) return false;
        rankA[liveA[i]] = static_cast<int>(i);
        rankB[liveB[i]] = static_cast<int>(i);
    }
    const int facesA = ca.FaceCount();
    const int facesB = cb.FaceCount();
    int fa = 0;
    int fb = 0;
    while (true) {
        while (fa < facesA && !ca.a.FaceLive(fa)) ++fa;
        while (fb < facesB && !cb.a.FaceLive(fb)) ++fb;
        // Stops when either side runs out of live faces; the objects match only if both run out
        // together.
        if (fa == facesA || fb == facesB) return fa == facesA && fb == facesB;
        const std::span<const int> pa = ca.a.Of(ca.a.corners, fa);
        const std::span<const int> pb = cb.a.Of(cb.a.corners, fb);
        if (pa.size() != pb.size() || ca.a.Kind(fa) != cb.a.Kind(fb) ||
            !either(match.sameMaterial, ca.a.Material(fa), cb.a.Material(fb)) ||
            !either(match.sameTag, ca.a.Tag(fa), cb.a.Tag(fb)))
            return false;
        // A live face only uses live vertices: every corner has a rank.
        for (std::size_t k = 0; k < pa.size(); ++k) {
            const int rank = rankA[static_cast<std::size_t>(pa[k])];
            // Two corners without a rank would both read -1 and compare equal, so the rank < 0
            // test is what rejects them.
            if (rank != rankB[static_cast<std::size_t>(pb[k])] || rank < 0) return false;
        }
        if (!std::ranges::equal(ca.Of(ca.a.cornerUVs, ca.a.FaceHasUVs(fa), fa),
                                cb.Of(cb.a.cornerUVs, cb.a.FaceHasUVs(fb), fb)) ||
            !std::ranges::equal(ca.Of(ca.a.cornerNormals, ca.a.FaceHasNormals(fa), fa),
                                cb.Of(cb.a.cornerNormals, cb.a.FaceHasNormals(fb), fb)))
            return false;
        // Both faces matched, so both cursors move past them together.
        ++fa;
        ++fb;
    }
}

}  // namespace vintrax::scene

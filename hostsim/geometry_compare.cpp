/*
 * Compares two objects' geometry, and lists live vertices, by reading each object's settled arrays
 * directly through Columns. SameGeometry pairs the i-th live vertex of one object with the i-th of
 * the other, checks their positions and tags, and gives each pair a shared rank. It then walks the
 * live faces of both objects in step, comparing corner counts, kinds, materials, tags, corners by
 * rank, and uv and normal indexes. Deleted slots are skipped on both sides, so an object compares
 * equal to its compacted copy.
 */
#include "hostsim/geometry_compare.h"

#include <algorithm>
#include <cstdint>
#include <span>

#include "hostsim/object_data.h"

namespace vintrax::hostsim {

namespace {

// The arrays of a settled object, read directly: these comparisons visit
// every vertex and face of objects of any size.
struct Columns {
    explicit Columns(const Object& object) : m(ObjectData(object)) {
        // Settle() comes first, so the arrays read below reflect any face deletions still waiting
        // to be marked.
        m.Settle();
        // Null while no vertex is deleted, which Live() takes as every vertex being live.
        deleted = m.anyDeleted ? m.DeletedFlags() : nullptr;
        counts = m.RefCounts();
        positions = m.Positions();
        starts = m.FaceStarts();
        info = m.FaceInfos();
        corners = m.CornerVertices();
    }
    bool Live(int v) const { return deleted == nullptr || deleted[v] == 0; }
    bool FaceLive(int f) const { return (info[f].flags & kFaceDeleted) == 0; }
    // A face's slice of a per-corner array, or empty when the face lacks that flag, so a face
    // without uvs matches only another face without them.
    std::span<const int> Of(const int* array, std::uint8_t flag, int f) const {
        if ((info[f].flags & flag) == 0) return {};
        return {array + starts[f], static_cast<std::size_t>(starts[f + 1] - starts[f])};
    }

    const Object::Impl& m;
    const std::uint8_t* deleted;
    const int* counts;
    const Point3* positions;
    const int* starts;
    const FaceInfo* info;
    const int* corners;
};

// Live vertex indexes in ascending order; with usedOnly, live vertices that no live face uses
// (reference count 0) are left out too.
std::vector<int> Live(const Columns& c, bool usedOnly) {
    std::vector<int> live;
    for (int v = 0; v < c.m.vertexCount; ++v) {
        if (c.Live(v) && (!usedOnly || c.counts[v] > 0)) live.push_back(v);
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
    if (liveA.size() != liveB.size()) return false;
    // A match function left empty falls back to plain equality.
    const auto either = [](const std::function<bool(int, int)>& same, int x, int y) {
        return same ? same(x, y) : x == y;
    };
    // Corners compare by vertex rank, so holes left before compaction do not count.
    std::vector<int> rankA(static_cast<std::size_t>(ca.m.vertexCount), -1);
    std::vector<int> rankB(static_cast<std::size_t>(cb.m.vertexCount), -1);
    // For example, A's live vertices 0 and 2 (1 deleted) and B's vertices 0 and 1 both get ranks 0
    // and 1, so A's face (0, 2) matches B's face (0, 1).
    for (std::size_t i = 0; i < liveA.size(); ++i) {
        const Point3 pa = ca.positions[liveA[i]];
        const Point3 pb = cb.positions[liveB[i]];
        if (!(match.samePosition ? match.samePosition(pa, pb) : SameBits(pa, pb))) return false;
        if (!either(match.sameVertexTag, ca.m.TagOf(liveA[i]), cb.m.TagOf(liveB[i]))) return false;
        rankA[liveA[i]] = static_cast<int>(i);
        rankB[liveB[i]] = static_cast<int>(i);
    }
    const int facesA = ca.m.faceCount;
    const int facesB = cb.m.faceCount;
    int fa = 0;
    int fb = 0;
    while (true) {
        while (fa < facesA && !ca.FaceLive(fa)) ++fa;
        while (fb < facesB && !cb.FaceLive(fb)) ++fb;
        // Succeeds only when both sides run out together; a leftover live face on either side is a
        // mismatch.
        if (fa == facesA || fb == facesB) return fa == facesA && fb == facesB;
        const FaceInfo ia = ca.info[fa];
        const FaceInfo ib = cb.info[fb];
        const int count = ca.starts[fa + 1] - ca.starts[fa];
        if (count != cb.starts[fb + 1] - cb.starts[fb] || (ia.flags & kFaceKindMask) != (ib.flags & kFaceKindMask) ||
            !either(match.sameMaterial, ia.material, ib.material) || !either(match.sameTag, ia.tag, ib.tag))
            return false;
        // A live face only uses live vertices: every corner has a rank.
        const int* const pa = ca.corners + ca.starts[fa];
        const int* const pb = cb.corners + cb.starts[fb];
        for (int k = 0; k < count; ++k) {
            // Two unranked corners would both read -1 and compare equal, so the second test
            // rejects them.
            if (rankA[pa[k]] != rankB[pb[k]] || rankA[pa[k]] < 0) return false;
        }
        if (!std::ranges::equal(ca.Of(ca.m.CornerUVs(), kFaceHasUVs, fa), cb.Of(cb.m.CornerUVs(), kFaceHasUVs, fb)) ||
            !std::ranges::equal(ca.Of(ca.m.CornerNormals(), kFaceHasNormals, fa),
                                cb.Of(cb.m.CornerNormals(), kFaceHasNormals, fb)))
            return false;
        ++fa;
        ++fb;
    }
}

}  // namespace vintrax::hostsim

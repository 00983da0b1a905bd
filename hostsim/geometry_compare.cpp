#include "hostsim/geometry_compare.h"

#include <algorithm>

namespace vintrax::hostsim {

std::vector<int> LiveVertices(const Object& object, bool usedOnly) {
    std::vector<int> live;
    for (int v = 0; v < object.VertexCount(); ++v) {
        if (!object.VertexDeleted(v) && (!usedOnly || object.VertexRefCount(v) > 0)) live.push_back(v);
    }
    return live;
}

bool SameGeometry(const Object& a, const Object& b, const GeometryMatch& match) {
    const std::vector<int> liveA = LiveVertices(a, match.usedVerticesOnly);
    const std::vector<int> liveB = LiveVertices(b, match.usedVerticesOnly);
    if (liveA.size() != liveB.size()) return false;
    const auto either = [](const std::function<bool(int, int)>& same, int x, int y) {
        return same ? same(x, y) : x == y;
    };
    // Corners compare by vertex rank, so holes left before compaction do not count.
    std::vector<int> rankA(a.VertexCount(), -1);
    std::vector<int> rankB(b.VertexCount(), -1);
    for (std::size_t i = 0; i < liveA.size(); ++i) {
        const Point3 pa = a.Vertex(liveA[i]);
        const Point3 pb = b.Vertex(liveB[i]);
        if (!(match.samePosition ? match.samePosition(pa, pb) : SameBits(pa, pb))) return false;
        if (!either(match.sameVertexTag, a.VertexTag(liveA[i]), b.VertexTag(liveB[i]))) return false;
        rankA[liveA[i]] = static_cast<int>(i);
        rankB[liveB[i]] = static_cast<int>(i);
    }
    int fa = 0;
    int fb = 0;
    while (true) {
        while (fa < a.FaceCount() && a.FaceDeleted(fa)) ++fa;
        while (fb < b.FaceCount() && b.FaceDeleted(fb)) ++fb;
        if (fa == a.FaceCount() || fb == b.FaceCount()) return fa == a.FaceCount() && fb == b.FaceCount();
        const auto pa = a.FacePoints(fa);
        const auto pb = b.FacePoints(fb);
        if (pa.size() != pb.size() || a.KindOfFace(fa) != b.KindOfFace(fb) ||
            !either(match.sameMaterial, a.FaceMaterial(fa), b.FaceMaterial(fb)) ||
            !either(match.sameTag, a.FaceTag(fa), b.FaceTag(fb)))
            return false;
        for (std::size_t k = 0; k < pa.size(); ++k) {
            const int ra = pa[k] >= 0 && pa[k] < a.VertexCount() ? rankA[pa[k]] : -1;
            const int rb = pb[k] >= 0 && pb[k] < b.VertexCount() ? rankB[pb[k]] : -1;
            if (ra != rb || ra < 0) return false;
        }
        if (!std::ranges::equal(a.FaceUVs(fa), b.FaceUVs(fb)) ||
            !std::ranges::equal(a.FaceNormals(fa), b.FaceNormals(fb)))
            return false;
        ++fa;
        ++fb;
    }
}

}  // namespace vintrax::hostsim

#include "hostsim/geometry_compare.h"

#include <algorithm>

namespace vintrax::hostsim {

std::vector<int> LiveVertices(const Object& object) {
    std::vector<int> live;
    for (int v = 0; v < object.VertexCount(); ++v) {
        if (!object.VertexDeleted(v)) live.push_back(v);
    }
    return live;
}

bool SameGeometry(const Object& a, const Object& b, const FaceKeyMatch& keys) {
    const std::vector<int> liveA = LiveVertices(a);
    const std::vector<int> liveB = LiveVertices(b);
    if (liveA.size() != liveB.size()) return false;
    // Corners compare by live position, so holes left before compaction do not count.
    std::vector<int> rankA(a.VertexCount(), -1);
    std::vector<int> rankB(b.VertexCount(), -1);
    const auto sameVertexTag = [&](int ta, int tb) {
        return keys.sameVertexTag ? keys.sameVertexTag(ta, tb) : ta == tb;
    };
    for (std::size_t i = 0; i < liveA.size(); ++i) {
        if (!SameBits(a.Vertex(liveA[i]), b.Vertex(liveB[i]))) return false;
        if (!sameVertexTag(a.VertexTag(liveA[i]), b.VertexTag(liveB[i]))) return false;
        rankA[liveA[i]] = static_cast<int>(i);
        rankB[liveB[i]] = static_cast<int>(i);
    }
    const auto sameMaterial = [&](int ma, int mb) { return keys.sameMaterial ? keys.sameMaterial(ma, mb) : ma == mb; };
    const auto sameTag = [&](int ta, int tb) { return keys.sameTag ? keys.sameTag(ta, tb) : ta == tb; };
    int fa = 0;
    int fb = 0;
    while (true) {
        while (fa < a.FaceCount() && a.FaceDeleted(fa)) ++fa;
        while (fb < b.FaceCount() && b.FaceDeleted(fb)) ++fb;
        if (fa == a.FaceCount() || fb == b.FaceCount()) return fa == a.FaceCount() && fb == b.FaceCount();
        const auto pa = a.FacePoints(fa);
        const auto pb = b.FacePoints(fb);
        if (pa.size() != pb.size() || a.KindOfFace(fa) != b.KindOfFace(fb) ||
            !sameMaterial(a.FaceMaterial(fa), b.FaceMaterial(fb)) || !sameTag(a.FaceTag(fa), b.FaceTag(fb)))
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

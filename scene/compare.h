// Whether two objects hold the same geometry, bit for bit: what the tool's
// up-to-date test, the tests and the fuzzers mean by "unchanged".
#pragma once

#include <bit>
#include <cstdint>
#include <functional>
#include <vector>

#include "host/host_types.h"
#include "scene/scene.h"

namespace vintrax::scene {

inline std::uint32_t FloatBits(float value) { return std::bit_cast<std::uint32_t>(value); }

// Equal bit patterns: -0.0 differs from +0.0, and a NaN equals only the same NaN.
inline bool SameBits(const Point3& a, const Point3& b) {
    return FloatBits(a.x) == FloatBits(b.x) && FloatBits(a.y) == FloatBits(b.y) && FloatBits(a.z) == FloatBits(b.z);
}

// How the two objects' data correspond. Unset functions mean equal numbers
// (both objects in one document, or in documents numbered alike) and, for
// positions, equal bits.
struct GeometryMatch {
    std::function<bool(int, int)> sameMaterial;
    std::function<bool(int, int)> sameTag;
    std::function<bool(int, int)> sameVertexTag;
    std::function<bool(const Point3&, const Point3&)> samePosition;
    // Compare only the vertices some face uses, as if the others were not there.
    bool usedVerticesOnly = false;
};

// Same live vertices in the same order, positions and tags, and the same live
// faces in the same order: kind, corners (by vertex rank), material, tag, texture
// coordinate and normal indexes. Deleted slots do not count.
bool SameGeometry(const Object& a, const Object& b, const GeometryMatch& match = {});

// Indexes of the vertices that are not deleted (and, with usedOnly, that some
// face uses), ascending.
std::vector<int> LiveVertices(const Object& object, bool usedOnly = false);

}  // namespace vintrax::scene

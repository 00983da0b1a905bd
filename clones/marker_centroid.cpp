#include <algorithm>
#include <vector>

#include "clones/clones.h"

namespace vintrax {

bool MarkerCentroid(const Point3* positions, int vertexCount, int* corners, std::size_t cornerCount,
                    Point3* anchor) noexcept {
    // Sorted, and each index taken once: a vertex shared by several marker faces
    // counts once, and the sum runs in ascending vertex index whatever the face order.
    std::sort(corners, corners + cornerCount);
    float sumX = 0.0f;
    float sumY = 0.0f;
    float sumZ = 0.0f;
    int taken = 0;
    for (std::size_t i = 0; i < cornerCount; ++i) {
        const int vertex = corners[i];
        // An index naming no vertex must not make us read past the array.
        if (vertex < 0 || vertex >= vertexCount) continue;
        if (i > 0 && corners[i - 1] == vertex) continue;
        const Point3& p = positions[static_cast<std::size_t>(vertex)];
        sumX = p.x + sumX;
        sumY = p.y + sumY;
        sumZ = p.z + sumZ;
        ++taken;
    }
    if (taken == 0) return false;
    // A true division: multiplying by 1/c would round twice.
    const float c = static_cast<float>(taken);
    *anchor = {sumX / c, sumY / c, sumZ / c};
    return true;
}

}  // namespace vintrax

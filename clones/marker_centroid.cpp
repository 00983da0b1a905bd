#include <algorithm>
#include <vector>

#include "clones/clones.h"
#include "host/host_calls.h"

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

bool GetMarkerCentroid(ObjectHandle object, Point3* anchor, int markerIndex) {
    std::vector<int> corners;
    const int faceCount = host::MQObj_GetFaceCount(object);
    for (int face = 0; face < faceCount; ++face) {
        if (host::MQObj_GetFaceMaterial(object, face) != markerIndex) continue;
        const int pointCount = host::MQObj_GetFacePointCount(object, face);
        if (pointCount <= 0) continue;
        const std::size_t first = corners.size();
        corners.resize(first + static_cast<std::size_t>(pointCount));
        host::MQObj_GetFacePointArray(object, face, corners.data() + first);
    }
    if (corners.empty()) return false;

    const int vertexCount = host::MQObj_GetVertexCount(object);
    // Nothing to average: no vertex is read.
    if (std::none_of(corners.begin(), corners.end(), [&](int v) { return v >= 0 && v < vertexCount; })) return false;

    std::vector<Point3> positions(static_cast<std::size_t>(vertexCount));
    host::MQObj_GetVertexArray(object, positions.data());
    return MarkerCentroid(positions.data(), vertexCount, corners.data(), corners.size(), anchor);
}

}  // namespace vintrax

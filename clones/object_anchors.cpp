/*
 * Reads an object's geometry through host calls and passes it to the pure anchor routines.
 * GetMarkerCentroid gathers the corner vertex indexes of every face with the marker material,
 * repeats kept, and has MarkerCentroid average them over a copy of all positions.
 * GetUsedBoundsCentre flags each vertex with a positive reference count for UsedBoundsCentre. Both
 * return false before any routine runs when there is nothing to measure, and their vectors may
 * throw on allocation.
 */
#include <algorithm>
#include <vector>

#include "clones/clones.h"
#include "host/host_calls.h"

namespace vintrax {

bool GetMarkerCentroid(ObjectHandle object, Point3* anchor, int markerIndex) {
    std::vector<int> corners;
    const int faceCount = host::MQObj_GetFaceCount(object);
    for (int face = 0; face < faceCount; ++face) {
        if (host::MQObj_GetFaceMaterial(object, face) != markerIndex) continue;
        const int pointCount = host::MQObj_GetFacePointCount(object, face);
        if (pointCount <= 0) continue;
        const std::size_t first = corners.size();
        // Grows the list by this face's corner count and lets the host write the indexes straight
        // into the new tail.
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

bool GetUsedBoundsCentre(ObjectHandle object, Point3* anchor) {
    const int vertexCount = host::MQObj_GetVertexCount(object);
    if (vertexCount <= 0) return false;

    // One allocation, as when only the positions were read: the used bytes follow
    // the positions in the same block (bytes may be stored into any object).
    const auto count = static_cast<std::size_t>(vertexCount);
    // The extra elements hold one byte per vertex, rounded up: with a 12-byte Point3 and 10
    // vertices, 10 + 1 elements.
    std::vector<Point3> block(count + (count + sizeof(Point3) - 1) / sizeof(Point3));
    Point3* positions = block.data();
    auto* used = reinterpret_cast<unsigned char*>(positions + count);
    host::MQObj_GetVertexArray(object, positions);
    for (int vertex = 0; vertex < vertexCount; ++vertex)
        used[vertex] = host::MQObj_GetVertexRefCount(object, vertex) > 0 ? 1 : 0;
    return UsedBoundsCentre(positions, used, vertexCount, anchor);
}

}  // namespace vintrax

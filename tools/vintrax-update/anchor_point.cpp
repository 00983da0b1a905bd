#include "tools/vintrax-update/anchor_point.h"

#include <algorithm>
#include <vector>

namespace vintrax::vintrax_update {

std::optional<Point3> MarkerCentroid(const hostsim::Object& object, int markerMaterial) {
    const hostsim::Object::Arrays a = object.View();
    std::vector<int> vertices;
    for (int face = 0; face < object.FaceCount(); ++face) {
        if (!a.FaceLive(face) || a.Material(face) != markerMaterial) continue;
        const std::span<const int> corners = a.Of(a.corners, face);
        vertices.insert(vertices.end(), corners.begin(), corners.end());
    }
    std::sort(vertices.begin(), vertices.end());
    vertices.erase(std::unique(vertices.begin(), vertices.end()), vertices.end());
    if (vertices.empty()) return std::nullopt;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    for (const int v : vertices) {
        const Point3 p = a.positions[static_cast<std::size_t>(v)];
        x = p.x + x;
        y = p.y + y;
        z = p.z + z;
    }
    const auto count = static_cast<float>(static_cast<int>(vertices.size()));
    return Point3{x / count, y / count, z / count};
}

std::optional<Point3> UsedBoundsCentre(const hostsim::Object& object) {
    const hostsim::Object::Arrays a = object.View();
    Point3 lo{};
    Point3 hi{};
    bool taken = false;
    for (std::size_t v = 0; v < a.refCounts.size(); ++v) {
        if (a.refCounts[v] <= 0) continue;
        const Point3 p = a.positions[v];
        if (!taken) {
            lo = hi = p;
            taken = true;
            continue;
        }
        // As the command compares: an equal or unordered coordinate replaces the bound.
        if (!(p.x > lo.x)) lo.x = p.x;
        if (!(p.y > lo.y)) lo.y = p.y;
        if (!(p.z > lo.z)) lo.z = p.z;
        if (!(p.x < hi.x)) hi.x = p.x;
        if (!(p.y < hi.y)) hi.y = p.y;
        if (!(p.z < hi.z)) hi.z = p.z;
    }
    if (!taken) return std::nullopt;
    const float sx = hi.x + lo.x;
    const float sy = hi.y + lo.y;
    const float sz = hi.z + lo.z;
    return Point3{sx * 0.5f, sy * 0.5f, sz * 0.5f};
}

std::optional<Point3> AnchorPoint(const hostsim::Object& object, AnchorKind kind, int markerMaterial) {
    switch (kind) {
        case AnchorKind::kMarker: return MarkerCentroid(object, markerMaterial);
        case AnchorKind::kBounds: return UsedBoundsCentre(object);
        case AnchorKind::kNone: break;
    }
    return std::nullopt;
}

}  // namespace vintrax::vintrax_update

/*
 * Works out where the command's anchors lie by handing the object's arrays to the library's own
 * routines, so each point is the one the command used. The marker centroid gathers the corner
 * lists of live marker-material faces; the box centre builds a used flag per vertex from the
 * reference counts. The object overloads take the object's View and forward to the array versions,
 * and AnchorPoint picks one of them by anchor kind.
 */
#include "tools/vintrax-update/anchor_point.h"

#include <vector>

#include "clones/clones.h"

namespace vintrax::update {

std::optional<Point3> MarkerCentroid(const scene::Object::Arrays& a, int markerMaterial) {
    // A deleted face has no corners to the host, whatever its material.
    std::vector<int> corners;
    for (int face = 0; face < static_cast<int>(a.faces.size()); ++face) {
        // Only live faces of the marker material contribute, and their corner lists are appended
        // as they are, repeats included.
        if (!a.FaceLive(face) || a.Material(face) != markerMaterial) continue;
        const std::span<const int> of = a.Of(a.corners, face);
        corners.insert(corners.end(), of.begin(), of.end());
    }
    Point3 anchor{};
    // A false result from the library becomes an empty optional, not a zero point.
    if (!vintrax::MarkerCentroid(a.positions.data(), static_cast<int>(a.positions.size()), corners.data(),
                                 corners.size(), &anchor))
        return std::nullopt;
    return anchor;
}

std::optional<Point3> UsedBoundsCentre(const scene::Object::Arrays& a) {
    std::vector<unsigned char> used(a.positions.size());
    // A vertex counts as used only when its reference count is positive; a vertex past the end of
    // the counts is taken as unused.
    for (std::size_t v = 0; v < used.size(); ++v) used[v] = v < a.refCounts.size() && a.refCounts[v] > 0 ? 1 : 0;
    Point3 anchor{};
    if (!vintrax::UsedBoundsCentre(a.positions.data(), used.data(), static_cast<int>(used.size()), &anchor))
        return std::nullopt;
    return anchor;
}

std::optional<Point3> MarkerCentroid(const scene::Object& object, int markerMaterial) {
    return MarkerCentroid(object.View(), markerMaterial);
}

std::optional<Point3> UsedBoundsCentre(const scene::Object& object) { return UsedBoundsCentre(object.View()); }

std::optional<Point3> AnchorPoint(const scene::Object::Arrays& a, AnchorKind kind, int markerMaterial) {
    switch (kind) {
        case AnchorKind::kMarker: return MarkerCentroid(a, markerMaterial);
        case AnchorKind::kBounds: return UsedBoundsCentre(a);
        // kNone, like any value outside the three kinds, falls through to the empty result.
        case AnchorKind::kNone: break;
    }
    return std::nullopt;
}

std::optional<Point3> AnchorPoint(const scene::Object& object, AnchorKind kind, int markerMaterial) {
    return AnchorPoint(object.View(), kind, markerMaterial);
}

}  // namespace vintrax::update

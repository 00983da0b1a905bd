#include "tools/vintrax-update/anchor_kind.h"

#include <algorithm>
#include <cstddef>

#include "clones/clone_name.h"
#include "clones/clones.h"

namespace vintrax::update {

int FindMarkerMaterial(const scene::Document& document) {
    for (int index = 0; index < document.MaterialCount(); ++index) {
        const std::string* name = document.MaterialName(index);
        if (name != nullptr && IsMarkerMaterialName(*name)) return index;
    }
    return -1;
}

bool LooksLikeTheMarker(std::string_view name) {
    return name.size() > kMarkerMaterialName.size() &&
           EqualsIgnoringAsciiCase(name.substr(0, kMarkerMaterialName.size()), kMarkerMaterialName) &&
           !IsMarkerMaterialName(name);
}

namespace {

// Whether MarkerCentroid finds a centroid: a live face of the marker material
// with a corner that names a vertex.
bool HasMarkerCentroid(const scene::Object::Arrays& a, int markerMaterial) {
    const auto vertexCount = static_cast<int>(a.positions.size());
    for (int face = 0; face < static_cast<int>(a.faces.size()); ++face) {
        if (!a.FaceLive(face) || a.Material(face) != markerMaterial) continue;
        for (const int vertex : a.Of(a.corners, face)) {
            if (vertex >= 0 && vertex < vertexCount) return true;
        }
    }
    return false;
}

// Whether UsedBoundsCentre finds a centre: a vertex that faces use.
bool HasBoundsCentre(const scene::Object::Arrays& a) {
    const std::size_t count = std::min(a.positions.size(), a.refCounts.size());
    for (std::size_t v = 0; v < count; ++v) {
        if (a.refCounts[v] > 0) return true;
    }
    return false;
}

}  // namespace

// The library's own choice, asked twice: once offering marker centroids alone,
// then the bounds too, so the kind is the one its pick took. Only whether each
// side has each anchor is worked out, never the points: the kind is all that is
// kept, and a scene may rebuild a million clones, each asked about twice.
AnchorKind FindAnchorKind(const scene::Object::Arrays& source, const scene::Object::Arrays& clone, int markerMaterial) {
    Point3 from{};
    Point3 to{};
    if (markerMaterial != -1) {
        ObjectAnchors s{};
        ObjectAnchors c{};
        s.hasMarkerCentroid = HasMarkerCentroid(source, markerMaterial);
        c.hasMarkerCentroid = s.hasMarkerCentroid && HasMarkerCentroid(clone, markerMaterial);
        if (PickAnchors(true, s, c, &from, &to)) return AnchorKind::kMarker;
    }
    ObjectAnchors s{};
    ObjectAnchors c{};
    s.hasBoundsCentre = HasBoundsCentre(source);
    c.hasBoundsCentre = s.hasBoundsCentre && HasBoundsCentre(clone);
    if (PickAnchors(false, s, c, &from, &to)) return AnchorKind::kBounds;
    return AnchorKind::kNone;
}

const char* AnchorKindName(AnchorKind kind) {
    switch (kind) {
        case AnchorKind::kMarker: return "marker";
        case AnchorKind::kBounds: return "bounds";
        case AnchorKind::kNone: break;
    }
    return "none";
}

}  // namespace vintrax::update

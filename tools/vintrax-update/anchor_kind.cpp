#include "tools/vintrax-update/anchor_kind.h"

#include "clones/clone_name.h"
#include "clones/clones.h"
#include "tools/vintrax-update/anchor_point.h"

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

// What PickAnchors reads of one side, each worked out only when asked for.
ObjectAnchors AnchorsOf(const scene::Object::Arrays& a, int markerMaterial, bool markers, bool bounds) {
    ObjectAnchors anchors{};
    if (markers) {
        const std::optional<Point3> centroid = MarkerCentroid(a, markerMaterial);
        anchors.hasMarkerCentroid = centroid.has_value();
        anchors.markerCentroid = centroid.value_or(Point3{});
    }
    if (bounds) {
        const std::optional<Point3> centre = UsedBoundsCentre(a);
        anchors.hasBoundsCentre = centre.has_value();
        anchors.boundsCentre = centre.value_or(Point3{});
    }
    return anchors;
}

}  // namespace

// The library's own choice, asked twice: once offering marker centroids alone,
// then the bounds too, so the kind is the one its pick took.
AnchorKind FindAnchorKind(const scene::Object::Arrays& source, const scene::Object::Arrays& clone, int markerMaterial) {
    const bool markerExists = markerMaterial != -1;
    Point3 from{};
    Point3 to{};
    if (markerExists && PickAnchors(true, AnchorsOf(source, markerMaterial, true, false),
                                    AnchorsOf(clone, markerMaterial, true, false), &from, &to))
        return AnchorKind::kMarker;
    if (PickAnchors(false, AnchorsOf(source, markerMaterial, false, true),
                    AnchorsOf(clone, markerMaterial, false, true), &from, &to))
        return AnchorKind::kBounds;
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

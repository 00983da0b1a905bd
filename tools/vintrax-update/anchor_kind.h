// Which anchors placed a rebuilt clone, by the command's own rule, worked out
// from the objects as the command met them: one place for every report.
#pragma once

#include <string_view>

#include "scene/scene.h"

namespace vintrax::update {

enum class AnchorKind {
    kMarker,  // both have faces of the marker material: their marker centroids
    kBounds,  // else both have used vertices: their bounding-box centres
    kNone,    // else the copy was merged where it was, unmoved
};

// The marker material's index (the first material whose whole name is the
// marker's, letter case aside), or -1.
int FindMarkerMaterial(const scene::Document& document);

// True for a material whose name begins with the marker's (letter case aside)
// and goes on, such as the marker's name then " # pivot": a name the command does not
// take for the marker, although a user may well have meant it.
bool LooksLikeTheMarker(std::string_view materialName);

// `source` as it was copied and `clone` as it was before its rebuild.
AnchorKind FindAnchorKind(const scene::Object::Arrays& source, const scene::Object::Arrays& clone, int markerMaterial);

const char* AnchorKindName(AnchorKind kind);  // "marker", "bounds", "none"

}  // namespace vintrax::update

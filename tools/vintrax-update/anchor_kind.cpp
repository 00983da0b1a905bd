#include "tools/vintrax-update/anchor_kind.h"

#include "clones/clone_name.h"

namespace vintrax::vintrax_update {
namespace {

// A face of the marker material with a corner: what makes a marker centroid.
bool HasMarkerFace(const scene::Object::Arrays& a, int markerMaterial) {
    for (int face = 0; face < static_cast<int>(a.faces.size()); ++face) {
        if (a.FaceLive(face) && a.Material(face) == markerMaterial && !a.Of(a.corners, face).empty()) return true;
    }
    return false;
}

bool HasUsedVertex(const scene::Object::Arrays& a) {
    for (const int count : a.refCounts) {
        if (count > 0) return true;
    }
    return false;
}

// The command reads at most this many bytes of a name.
bool IsTheMarker(std::string_view name) {
    return EqualsIgnoringAsciiCase(name.substr(0, kMaterialNameBufferSize - 1), kMarkerMaterialName);
}

}  // namespace

int FindMarkerMaterial(const scene::Document& document) {
    for (int index = 0; index < document.MaterialCount(); ++index) {
        const std::string* name = document.MaterialName(index);
        if (name != nullptr && IsTheMarker(*name)) return index;
    }
    return -1;
}

bool LooksLikeTheMarker(std::string_view name) {
    return name.size() > kMarkerMaterialName.size() &&
           EqualsIgnoringAsciiCase(name.substr(0, kMarkerMaterialName.size()), kMarkerMaterialName) &&
           !IsTheMarker(name);
}

AnchorKind FindAnchorKind(const scene::Object::Arrays& source, const scene::Object::Arrays& clone, int markerMaterial) {
    if (markerMaterial != -1 && HasMarkerFace(source, markerMaterial) && HasMarkerFace(clone, markerMaterial))
        return AnchorKind::kMarker;
    if (HasUsedVertex(source) && HasUsedVertex(clone)) return AnchorKind::kBounds;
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

}  // namespace vintrax::vintrax_update

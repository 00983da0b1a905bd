#include "tools/vintrax-update/anchor_point.h"

#include <vector>

#include "clones/clones.h"
#include "host/host_function_table.h"
#include "hostsim/hostsim.h"
#include "hostsim/module_path.h"

namespace vintrax::vintrax_update {
namespace {

// The command's own routines, from this process's copy of the library: bound
// once to the stand-in host that holds the document, they work the anchors out
// exactly as the command did, in its order and precision.
bool RoutinesBound() {
    static const bool bound = BindHostFunctions(hostsim::HostModulePath().c_str()) == 1;
    return bound;
}

// The routines only read the object they are given.
ObjectHandle HandleOf(const scene::Object& object) { return hostsim::ToHandle(const_cast<scene::Object*>(&object)); }

}  // namespace

std::optional<Point3> MarkerCentroid(const scene::Object& object, int markerMaterial) {
    Point3 anchor{};
    if (!RoutinesBound() || !GetMarkerCentroid(HandleOf(object), &anchor, markerMaterial)) return std::nullopt;
    return anchor;
}

std::optional<Point3> UsedBoundsCentre(const scene::Object& object) {
    Point3 anchor{};
    if (!RoutinesBound() || !GetUsedBoundsCentre(HandleOf(object), &anchor)) return std::nullopt;
    return anchor;
}

std::optional<Point3> AnchorPoint(const scene::Object& object, AnchorKind kind, int markerMaterial) {
    switch (kind) {
        case AnchorKind::kMarker: return MarkerCentroid(object, markerMaterial);
        case AnchorKind::kBounds: return UsedBoundsCentre(object);
        case AnchorKind::kNone: break;
    }
    return std::nullopt;
}

// The command's routines read objects: the copy becomes one, for the few
// clones a page draws or a glTF file places, one at a time.
std::optional<Point3> AnchorPoint(const scene::Object::Arrays& copy, AnchorKind kind, int markerMaterial) {
    scene::Object object;
    object.AddVertices(copy.positions);
    std::vector<scene::Object::FaceAttributes> attributes(copy.faces.size());
    for (std::size_t f = 0; f < attributes.size(); ++f) {
        attributes[f].material = copy.Material(static_cast<int>(f));
        attributes[f].kind = copy.Kind(static_cast<int>(f));
    }
    object.AddFaces(copy.faceStarts, copy.corners, {}, {}, attributes);
    return AnchorPoint(object, kind, markerMaterial);
}

}  // namespace vintrax::vintrax_update

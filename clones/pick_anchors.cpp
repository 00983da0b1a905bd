#include "clones/clones.h"

namespace vintrax {

// Both anchors always of one kind: a marker centroid on one side and a box
// centre on the other would shift the clone by their difference.
bool PickAnchors(bool markerMaterialExists, const ObjectAnchors& source, const ObjectAnchors& clone,
                 Point3* sourceAnchor, Point3* cloneAnchor) noexcept {
    if (markerMaterialExists && source.hasMarkerCentroid && clone.hasMarkerCentroid) {
        *sourceAnchor = source.markerCentroid;
        *cloneAnchor = clone.markerCentroid;
        return true;
    }
    if (source.hasBoundsCentre && clone.hasBoundsCentre) {
        *sourceAnchor = source.boundsCentre;
        *cloneAnchor = clone.boundsCentre;
        return true;
    }
    return false;
}

}  // namespace vintrax

// Where the command's anchors lie, for a picture of where each clone sits:
// worked out by the command's own rules over the scene's arrays, so to the bit
// what it used.
#pragma once

#include <optional>

#include "scene/scene.h"
#include "tools/vintrax-update/anchor_kind.h"

namespace vintrax::update {

// The centroid of the distinct vertices of the object's faces of the marker
// material, summed in ascending vertex order; none without such a face.
std::optional<Point3> MarkerCentroid(const scene::Object& object, int markerMaterial);

// The centre of the box of the vertices that faces use (the halved sum of its
// corners); none without such a vertex.
std::optional<Point3> UsedBoundsCentre(const scene::Object& object);
// The same over an object's arrays.
std::optional<Point3> MarkerCentroid(const scene::Object::Arrays& object, int markerMaterial);
std::optional<Point3> UsedBoundsCentre(const scene::Object::Arrays& object);

// The anchor of `kind` (none for AnchorKind::kNone).
std::optional<Point3> AnchorPoint(const scene::Object& object, AnchorKind kind, int markerMaterial);
// The same for a copy the run kept (RunSnapshot).
std::optional<Point3> AnchorPoint(const scene::Object::Arrays& copy, AnchorKind kind, int markerMaterial);

}  // namespace vintrax::update

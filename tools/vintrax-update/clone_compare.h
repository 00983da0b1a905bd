// When a clone is up to date: what the tool compares before it rewrites one.
#pragma once

#include "obj/obj.h"
#include "scene/scene.h"

namespace vintrax::update {

// Each vertex is moved by its own rounded (p - a) + b, so a rebuild can place a
// clone a unit in the last place away from where the previous one put it. A
// clone counts as up to date when its used vertices are within this many units
// in the last place of its largest coordinate of where a rebuild puts them, and
// everything else is the same; so updating settles instead of creeping.
inline constexpr int kSettleUlps = 4;

// kSettleUlps units in the last place of `largestCoordinate` (a magnitude).
float SettleTolerance(float largestCoordinate);

struct CloneComparison {
    // The largest difference of a coordinate that was let stand, and the most
    // that would have been (both 0 when comparing exactly).
    double largestDifference = 0;
    float tolerance = 0;
    bool upToDate = false;
};

// Compares a clone as read (`written`) with what the library made of it
// (`rebuilt`): the same elements (kind, corners, material, group and smoothing,
// texture coordinate and normal indexes), the same extra vertex numbers as
// text, and used vertices within kSettleUlps (or, with `exact`, bit for bit).
// A written clone with a vertex no element uses is not up to date: a rebuild
// leaves that vertex out.
CloneComparison CompareWithRebuild(const obj::ObjScene& scene, const scene::Object::Arrays& written,
                                   const scene::Object& rebuilt, bool exact);

}  // namespace vintrax::update

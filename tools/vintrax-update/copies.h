// Copies an exporter baked: objects that are an earlier object moved, written
// out with geometry of their own and the link between them lost. Found by the
// rule that says a clone is up to date, turned around: rebuilding the copy from
// its source would change nothing.
#pragma once

#include <string>
#include <vector>

#include "obj/obj.h"
#include "platform/task_pool.h"
#include "tools/vintrax-update/anchor_kind.h"

namespace vintrax::update {

// The most group sources an object is compared with. A scene of many objects
// alike but for small differences would otherwise compare each with all.
inline constexpr int kMostCopyCandidates = 16;

struct FoundCopy {
    int object = -1;
    int source = -1;
    AnchorKind anchor = AnchorKind::kBounds;  // marker centroids, else box centres
    Point3 from{0, 0, 0};                     // the source's anchor
    Point3 to{0, 0, 0};                       // the copy's
    Point3 translation{0, 0, 0};              // to - from, per axis, in float
    // The largest difference of a coordinate from the moved source, and the
    // most that would have been let stand (both 0 when compared exactly).
    double largestDifference = 0;
    float tolerance = 0;
    // With --link-copies: renamed into a clone of its source, or why not.
    bool linked = false;
    std::string reason;
};

struct CopySearch {
    std::vector<FoundCopy> copies;  // in object order
    // Objects that met more group sources like them than they were compared
    // with, and matched none of those: a copy among them may have been missed.
    int stoppedAtBound = 0;
};

// Within one scene read with every object's geometry and its corners' values
// (ReadOptions::cornerValues), an object is a copy of an earlier object S
// when:
// - neither's name, as the library sees it, begins with the clone prefix;
// - it has faces, lines or points, and every vertex of it is used;
// - its used vertices and its elements are S's, in the same order, alike in
//   kind, corners (by rank among the used vertices), material, group and
//   smoothing state, vertex extras, and texture coordinate and normal values,
//   bit for bit;
// - its positions are S's moved by the anchor rule: S's (p - S's anchor) +
//   its own anchor, each rounded to float, within the tolerance a clone is
//   held to (kSettleUlps), or bit for bit with `exact`.
// Each object is compared with the sources of earlier groups, never their
// copies, and joins the first group that matches; else it starts one.
CopySearch FindCopies(const obj::ObjScene& scene, bool exact, platform::TaskPool* pool = nullptr);

// Renames each found copy that can be linked into a clone of its source
// ("vintrax[S]", a space and its old name), in the document, and marks it in
// `renamed` (by object); the others get the reason. Judged on the names after
// every link: a link never changes which object any clone, old or new, is
// rebuilt from.
void LinkCopies(obj::ObjScene& scene, CopySearch& search, std::vector<bool>& renamed);

// "vintrax[S] old name", or "vintrax[S]" for an object with no name.
std::string LinkedName(const std::string& sourceName, const std::string& oldName);

}  // namespace vintrax::update

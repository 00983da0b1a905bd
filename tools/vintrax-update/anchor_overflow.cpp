#include "tools/vintrax-update/anchor_overflow.h"

#include <cmath>
#include <optional>
#include <vector>

#include "obj/escape.h"
#include "platform/file_error.h"
#include "tools/vintrax-update/anchor_kind.h"
#include "tools/vintrax-update/anchor_point.h"
#include "tools/vintrax-update/for_each.h"

namespace vintrax::update {
namespace {

enum Overflow : char { kFits, kBoxCentre, kMarkerCentroid };

// With finite coordinates the box's ends do not depend on the order they are
// met in, so its sum is the command's without asking the library for it.
bool BoxSumFinite(const scene::Object::Arrays& a) {
    bool any = false;
    Point3 lo{};
    Point3 hi{};
    for (std::size_t v = 0; v < a.positions.size(); ++v) {
        if (a.refCounts[v] <= 0) continue;
        const Point3 p = a.positions[v];
        if (!any) {
            lo = hi = p;
            any = true;
            continue;
        }
        lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
        hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
    }
    return !any || (std::isfinite(hi.x + lo.x) && std::isfinite(hi.y + lo.y) && std::isfinite(hi.z + lo.z));
}

Overflow NextAnchor(const scene::Document& doc, const CloneCandidate& clone, int marker) {
    const scene::Object& object = *doc.GetObject(clone.object);
    const scene::Object::Arrays a = object.View();
    // The marker centroid's sum runs in the library's order: its own routine finds it.
    if (FindAnchorKind(doc.GetObject(clone.source)->View(), a, marker) == AnchorKind::kMarker) {
        const std::optional<Point3> centroid = MarkerCentroid(object, marker);
        const bool finite =
            centroid && std::isfinite(centroid->x) && std::isfinite(centroid->y) && std::isfinite(centroid->z);
        return finite ? kFits : kMarkerCentroid;
    }
    return BoxSumFinite(a) ? kFits : kBoxCentre;
}

}  // namespace

void RefuseAnchorsThatOverflow(const scene::Document& doc, const UpdateOutcome& outcome, const std::string& name,
                               platform::TaskPool* pool) {
    const int marker = FindMarkerMaterial(doc);
    std::vector<char> found(outcome.clones.size(), kFits);
    ForEach(pool, outcome.clones.size(), [&](std::size_t k) {
        const CloneCandidate& clone = outcome.clones[k];
        // A clone rebuilt into what it was keeps its text, which the next run reads as this one did.
        if (clone.source < 0 || !outcome.changed[static_cast<std::size_t>(clone.object)]) return;
        found[k] = NextAnchor(doc, clone, marker);
    });
    std::string boxes;
    std::string markers;
    for (std::size_t k = 0; k < found.size(); ++k) {
        if (found[k] == kFits) continue;
        std::string& names = found[k] == kBoxCentre ? boxes : markers;
        const int object = outcome.clones[k].object;
        names += (names.empty() ? "" : ", ") + obj::Quoted(doc.GetObject(object)->name) + " (object " +
                 std::to_string(object) + ")";
    }
    if (boxes.empty() && markers.empty()) return;
    std::string message = name + ": rebuilding ";
    if (!boxes.empty()) message += boxes + " gives it coordinates of about 1.7e38 or more, whose box centre overflows";
    if (!boxes.empty() && !markers.empty()) message += ", and rebuilding ";
    if (!markers.empty())
        message += markers + " gives it marker vertices too large to add up, so its marker centroid overflows";
    throw platform::FileError(message + "; nothing was written");
}

}  // namespace vintrax::update

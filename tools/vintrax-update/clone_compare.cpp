#include "tools/vintrax-update/clone_compare.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "hostsim/geometry_compare.h"

namespace vintrax::vintrax_update {

using obj::ObjScene;
using obj::TextSpan;
namespace {

// The largest finite coordinate magnitude of the object's used vertices.
float LargestCoordinate(const hostsim::Object& object) {
    float largest = 0.0f;
    for (int v = 0; v < object.VertexCount(); ++v) {
        if (object.VertexDeleted(v) || object.VertexRefCount(v) <= 0) continue;
        const Point3 p = object.Vertex(v);
        for (const float c : {p.x, p.y, p.z}) {
            if (std::isfinite(c)) largest = std::max(largest, std::fabs(c));
        }
    }
    return largest;
}

// The gap from `magnitude` to the next float up (down at the very top).
float UnitInLastPlace(float magnitude) {
    const float up = std::nextafter(magnitude, std::numeric_limits<float>::infinity());
    if (std::isfinite(up)) return up - magnitude;
    return magnitude - std::nextafter(magnitude, 0.0f);
}

std::string_view Extras(const ObjScene& scene, int tag) {
    if (tag <= 0 || static_cast<std::size_t>(tag) > scene.vertexExtras.size()) return {};
    const TextSpan& span = scene.vertexExtras[static_cast<std::size_t>(tag) - 1];
    return scene.text.substr(span.offset, span.length);
}

}  // namespace

CloneComparison CompareWithRebuild(const ObjScene& scene, const hostsim::Object& written,
                                   const hostsim::Object& rebuilt, bool exact) {
    CloneComparison result;
    for (int v = 0; v < written.VertexCount(); ++v) {
        if (!written.VertexDeleted(v) && written.VertexRefCount(v) <= 0) return result;
    }
    if (!exact) {
        const float largest = std::max(LargestCoordinate(written), LargestCoordinate(rebuilt));
        result.tolerance = static_cast<float>(kSettleUlps) * UnitInLastPlace(largest);
    }
    double largestDifference = 0;
    hostsim::GeometryMatch match;
    match.usedVerticesOnly = true;
    match.sameVertexTag = [&](int a, int b) { return Extras(scene, a) == Extras(scene, b); };
    match.samePosition = [&](const Point3& a, const Point3& b) {
        const float as[] = {a.x, a.y, a.z};
        const float bs[] = {b.x, b.y, b.z};
        for (int axis = 0; axis < 3; ++axis) {
            if (!std::isfinite(as[axis]) || !std::isfinite(bs[axis]) || exact) {
                if (hostsim::FloatBits(as[axis]) != hostsim::FloatBits(bs[axis])) return false;
                continue;
            }
            const double difference = std::fabs(static_cast<double>(as[axis]) - static_cast<double>(bs[axis]));
            if (difference > static_cast<double>(result.tolerance)) return false;
            largestDifference = std::max(largestDifference, difference);
        }
        return true;
    };
    result.upToDate = hostsim::SameGeometry(written, rebuilt, match);
    result.largestDifference = result.upToDate ? largestDifference : 0;
    return result;
}

}  // namespace vintrax::vintrax_update

/*
 * Decides whether a clone as written already matches what the library's rebuild makes of it.
 * CompareWithRebuild first refuses a written clone with a live but unused vertex, then sets the
 * tolerance from the larger of the two sides' largest finite coordinates unless comparing exactly.
 * Comparison::Same then walks both sides in step: first the used vertices, giving each its rank in
 * Ranks, then the live faces, whose corners are compared by those ranks so that differing vertex
 * numbering does not matter.
 */
#include "tools/vintrax-update/clone_compare.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <span>
#include <string_view>

#include "scene/compare.h"

namespace vintrax::update {

using obj::ObjScene;
namespace {

using Arrays = scene::Object::Arrays;

// The largest finite coordinate magnitude of the object's used vertices.
float LargestCoordinate(const Arrays& a) {
    // With no finite used coordinate this stays 0; its unit in the last place is the smallest
    // subnormal gap, so the comparison is then all but exact.
    float largest = 0.0f;
    for (std::size_t v = 0; v < a.positions.size(); ++v) {
        if (a.refCounts[v] <= 0) continue;  // unused, or deleted
        const Point3 p = a.positions[v];
        for (const float c : {p.x, p.y, p.z}) {
            // Non-finite values are skipped because SamePosition compares them bit for bit, so
            // they never widen the tolerance.
            if (std::isfinite(c)) largest = std::max(largest, std::fabs(c));
        }
    }
    return largest;
}

// The gap from `magnitude` to the next float up (down at the very top).
float UnitInLastPlace(float magnitude) {
    const float up = std::nextafter(magnitude, std::numeric_limits<float>::infinity());
    if (std::isfinite(up)) return up - magnitude;
    // At the largest finite float the step up is infinity, so the gap below is used instead.
    return magnitude - std::nextafter(magnitude, 0.0f);
}

// Each used vertex's rank among the used ones, -1 for the rest; on the stack
// for the small clones most scenes are made of.
class Ranks {
public:
    explicit Ranks(std::size_t size) {
        if (size > kInline) heap_ = std::make_unique<int[]>(size);
        data_ = size > kInline ? heap_.get() : inline_;
        // Every slot starts at -1, so a vertex that never got a rank cannot match one that did.
        std::fill(data_, data_ + size, -1);
    }
    int& operator[](int v) { return data_[v]; }

private:
    static constexpr std::size_t kInline = 64;
    int inline_[kInline];
    std::unique_ptr<int[]> heap_;
    int* data_;
};

class Comparison {
public:
    Comparison(const ObjScene& scene, bool exact, CloneComparison& result)
        : scene_(scene), exact_(exact), result_(result) {}

    bool SamePosition(const Point3& a, const Point3& b) {
        const float as[] = {a.x, a.y, a.z};
        const float bs[] = {b.x, b.y, b.z};
        for (int axis = 0; axis < 3; ++axis) {
            // Bit comparison makes a NaN match only the same NaN bits, and in exact mode 0.0 and
            // -0.0 differ.
            if (!std::isfinite(as[axis]) || !std::isfinite(bs[axis]) || exact_) {
                if (scene::FloatBits(as[axis]) != scene::FloatBits(bs[axis])) return false;
                continue;
            }
            // The difference is taken in double: for 3e38 and -3e38 a float subtraction would
            // overflow.
            const double difference = std::fabs(static_cast<double>(as[axis]) - static_cast<double>(bs[axis]));
            if (difference > static_cast<double>(result_.tolerance)) return false;
            largestDifference_ = std::max(largestDifference_, difference);
        }
        return true;
    }

    // Used vertices in the same order, positions and extras alike; live
    // elements in the same order, alike in kind, corners (by vertex rank),
    // material, face state, texture coordinate and normal indexes.
    bool Same(const Arrays& w, const Arrays& r) {
        Ranks rankW(w.positions.size());
        Ranks rankR(r.positions.size());
        const int endW = static_cast<int>(w.positions.size());
        const int endR = static_cast<int>(r.positions.size());
        int vw = 0;
        int vr = 0;
        // Rank counts matched used vertices; both walks must run out together, or one side has
        // more used vertices.
        for (int rank = 0;; ++rank, ++vw, ++vr) {
            while (vw < endW && w.refCounts[static_cast<std::size_t>(vw)] <= 0) ++vw;
            while (vr < endR && r.refCounts[static_cast<std::size_t>(vr)] <= 0) ++vr;
            if (vw == endW || vr == endR) {
                if (vw != endW || vr != endR) return false;
                break;
            }
            if (!SamePosition(w.positions[static_cast<std::size_t>(vw)], r.positions[static_cast<std::size_t>(vr)]))
                return false;
            const int tagW = w.VertexTag(vw);
            const int tagR = r.VertexTag(vr);
            // Differing tags still match when they spell the same extra vertex text.
            if (tagW != tagR && obj::VertexExtrasText(scene_, tagW) != obj::VertexExtrasText(scene_, tagR))
                return false;
            rankW[vw] = rank;
            rankR[vr] = rank;
        }
        const int facesW = static_cast<int>(w.faces.size());
        const int facesR = static_cast<int>(r.faces.size());
        for (int fw = 0, fr = 0;; ++fw, ++fr) {
            while (fw < facesW && !w.FaceLive(fw)) ++fw;
            while (fr < facesR && !r.FaceLive(fr)) ++fr;
            if (fw == facesW || fr == facesR) return fw == facesW && fr == facesR;
            const auto pw = w.Of(w.corners, fw);
            const auto pr = r.Of(r.corners, fr);
            if (pw.size() != pr.size() || w.Kind(fw) != r.Kind(fr) || w.Material(fw) != r.Material(fr) ||
                w.Tag(fw) != r.Tag(fr))
                return false;
            for (std::size_t k = 0; k < pw.size(); ++k) {
                // Written vertex 7 and rebuilt vertex 3 match when both are the fourth used
                // vertex; a corner on an unranked vertex is rejected even though -1 equals -1.
                if (rankW[pw[k]] != rankR[pr[k]] || rankW[pw[k]] < 0) return false;
            }
            // A face without texture coordinates or normals compares as an empty list; these
            // indexes are compared as numbers, not ranks.
            const auto uvsW = w.FaceHasUVs(fw) ? w.Of(w.cornerUVs, fw) : std::span<const int>{};
            const auto uvsR = r.FaceHasUVs(fr) ? r.Of(r.cornerUVs, fr) : std::span<const int>{};
            const auto normalsW = w.FaceHasNormals(fw) ? w.Of(w.cornerNormals, fw) : std::span<const int>{};
            const auto normalsR = r.FaceHasNormals(fr) ? r.Of(r.cornerNormals, fr) : std::span<const int>{};
            if (!std::ranges::equal(uvsW, uvsR) || !std::ranges::equal(normalsW, normalsR)) return false;
        }
    }

    double LargestDifference() const { return largestDifference_; }

private:
    const ObjScene& scene_;
    bool exact_;
    CloneComparison& result_;
    // Stays 0 in exact mode or when every compared axis was bit-compared.
    double largestDifference_ = 0;
};

}  // namespace

float SettleTolerance(float largestCoordinate) {
    // For a largest coordinate of 1.0f the gap is 2^-23, so the tolerance is about 4.77e-7.
    return static_cast<float>(kSettleUlps) * UnitInLastPlace(largestCoordinate);
}

CloneComparison CompareWithRebuild(const ObjScene& scene, const Arrays& w, const scene::Object& rebuilt, bool exact) {
    CloneComparison result;
    const Arrays r = rebuilt.View();
    for (std::size_t v = 0; v < w.positions.size(); ++v) {
        // Such a clone returns the default result: not up to date, tolerance 0.
        if (w.VertexLive(static_cast<int>(v)) && w.refCounts[v] <= 0) return result;
    }
    if (!exact) {
        const float largest = std::max(LargestCoordinate(w), LargestCoordinate(r));
        result.tolerance = SettleTolerance(largest);
    }
    Comparison comparison(scene, exact, result);
    result.upToDate = comparison.Same(w, r);
    // A difference is reported only for an up-to-date clone, even if some axes already matched.
    result.largestDifference = result.upToDate ? comparison.LargestDifference() : 0;
    return result;
}

}  // namespace vintrax::update

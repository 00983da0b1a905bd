// Anchor routines measured on single objects. Expected values are literal bit
// patterns worked out by hand (or with float32 arithmetic outside this code).
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

#include "clones/clones.h"
#include "tests/support/bound_host.h"
#include "tests/support/scenes.h"

namespace vintrax {
namespace {

using testing::Bits;
using testing::FromBits;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Written into the output before each call, to see that a failure leaves it alone.
constexpr Point3 kUntouched = {-123.0f, -456.0f, -789.0f};

std::vector<std::uint32_t> AnchorBits(const Point3& p) { return testing::PointBits({p}); }

class AnchorsTest : public testing::BoundHostTest {};

struct BoundsCase {
    const char* why;
    std::vector<Point3> vertices;
    std::vector<std::vector<int>> faces;  // decides which vertices are referenced
    bool found;
    Point3 centre;
};

TEST_F(AnchorsTest, UsedBoundsCentre) {
    const float big = 3.0e38f;
    const std::vector<BoundsCase> cases = {
        {"no vertex at all", {}, {}, false, {}},
        {"vertices, but no face uses them", {{1, 2, 3}, {4, 5, 6}}, {}, false, {}},
        {"a single vertex is its own centre (denormals included)",
         {{0.1f, -7.3f, 1e-40f}},
         {{0, 0, 0}},
         true,
         {0.1f, -7.3f, 1e-40f}},
        {"an unused vertex is outside the box",
         {{0, 0, 0}, {1000, 1000, 1000}, {2, 4, 8}},
         {{0, 2, 0}},
         true,
         {1, 2, 4}},
        // (0.7f + 0.1f) * 0.5f; halving the sum rounds differently from 0.1f + (0.7f - 0.1f) / 2.
        {"the midpoint is the halved sum",
         {{0.1f, 0, 0}, {0.7f, 0, 0}},
         {{0, 1, 0}},
         true,
         {FromBits(0x3ecccccd), 0, 0}},
        {"a sum beyond float range is infinite, not the finite midpoint",
         {{big, 0, 0}, {3.2e38f, 0, 0}},
         {{0, 1, 0}},
         true,
         {std::numeric_limits<float>::infinity(), 0, 0}},
        {"-0.0 meeting +0.0 replaces both bounds",
         {{0.0f, 0.0f, 0.0f}, {-0.0f, -0.0f, -0.0f}},
         {{0, 1, 0}},
         true,
         {-0.0f, -0.0f, -0.0f}},
        {"+0.0 meeting -0.0 replaces them back",
         {{-0.0f, -0.0f, -0.0f}, {0.0f, 0.0f, 0.0f}},
         {{0, 1, 0}},
         true,
         {0.0f, 0.0f, 0.0f}},
        // NaN replaces both bounds, and the next coordinate replaces the NaN: (5 + 5) / 2.
        {"a NaN is replaced by the next coordinate",
         {{1, 0, 0}, {kNaN, 0, 0}, {5, 0, 0}},
         {{0, 1, 2}},
         true,
         {5, 0, 0}},
        {"a NaN last poisons its axis only", {{1, 0, 0}, {5, 0, 0}, {kNaN, 0, 0}}, {{0, 1, 2}}, true, {kNaN, 0, 0}},
    };
    for (const BoundsCase& c : cases) {
        hostsim::Document document;
        hostsim::Object& object = document.AddObject("o");
        for (const Point3& p : c.vertices) object.AddVertex(p);
        for (const auto& face : c.faces) object.AddFace(face);
        Point3 anchor = kUntouched;
        EXPECT_EQ(GetUsedBoundsCentre(hostsim::ToHandle(&object), &anchor), c.found) << c.why;
        EXPECT_EQ(AnchorBits(anchor), AnchorBits(c.found ? c.centre : kUntouched)) << c.why;

        // The plain function, on the case's own arrays, gives the same bits.
        std::vector<unsigned char> used(c.vertices.size(), 0);
        for (const auto& face : c.faces) {
            for (const int v : face) used[static_cast<std::size_t>(v)] = 1;
        }
        Point3 plain = kUntouched;
        EXPECT_EQ(UsedBoundsCentre(c.vertices.data(), used.data(), static_cast<int>(c.vertices.size()), &plain),
                  c.found)
            << c.why;
        EXPECT_EQ(AnchorBits(plain), AnchorBits(c.found ? c.centre : kUntouched)) << c.why;
    }
}

// Small objects and large ones are read into arrays of different homes; both
// sides of that line must measure alike.
TEST_F(AnchorsTest, UsedBoundsCentreOfObjectsOfEverySize) {
    for (const int count : {1, 2, 31, 32, 33, 40, 1000}) {
        hostsim::Document document;
        hostsim::Object& object = document.AddObject("o");
        // Vertex i at (i, -i, 2i); faces use all but the first and the last,
        // so the box runs from 1 to count - 2 (or is vertex 0 alone).
        for (int i = 0; i < count; ++i)
            object.AddVertex({static_cast<float>(i), static_cast<float>(-i), static_cast<float>(2 * i)});
        const int first = count > 2 ? 1 : 0;
        const int last = count > 2 ? count - 2 : 0;
        for (int i = first; i <= last; ++i) object.AddFace(std::vector<int>{i});
        const float mid = static_cast<float>(first + last) * 0.5f;
        Point3 anchor = kUntouched;
        EXPECT_TRUE(GetUsedBoundsCentre(hostsim::ToHandle(&object), &anchor)) << count;
        // -0 as an int is +0, so y is worked out from the ints, not negated.
        const float midY = static_cast<float>(-(first + last)) * 0.5f;
        EXPECT_EQ(AnchorBits(anchor), AnchorBits({mid, midY, 2 * mid})) << count;
    }
}

TEST_F(AnchorsTest, UsedBoundsCentreReadsNothingButTheCountOfAnEmptyObject) {
    hostsim::Document document;
    hostsim::Object& object = document.AddObject("empty");
    hostsim::StartCallLog();
    Point3 anchor = kUntouched;
    EXPECT_FALSE(GetUsedBoundsCentre(hostsim::ToHandle(&object), &anchor));
    const auto log = hostsim::StopCallLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].op, kHost_MQObj_GetVertexCount);
}

struct CentroidCase {
    const char* why;
    std::vector<Point3> vertices;
    std::vector<testing::FaceSpec> faces;
    bool found;
    Point3 centroid;
};

TEST_F(AnchorsTest, MarkerCentroid) {
    constexpr int kMarker = 3;
    const std::vector<CentroidCase> cases = {
        {"no marker face", {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}}, {{{0, 1, 2}, 0}, {{0, 1, 2}, -1}}, false, {}},
        // Summed in ascending index: (1 + 1e8) + -1e8 = 0, where the face's own
        // order (9, 5, 2) would give (-1e8 + 1e8) + 1 = 1.
        {"sums in ascending vertex order",
         {{}, {}, {1, 0, 0}, {}, {}, {1e8f, 0, 0}, {}, {}, {}, {-1e8f, 0, 0}},
         {{{9, 5, 2}, kMarker}},
         true,
         {0, 0, 0}},
        // 0.3f / 3 is 0x3dcccccd; 0.3f * (1.0f / 3) would be 0x3dccccce.
        {"divides, does not multiply by the reciprocal",
         {{0.3f, 0, 0}, {0, 0, 0}, {0, 0, 0}},
         {{{0, 1, 2}, kMarker}},
         true,
         {FromBits(0x3dcccccd), 0, 0}},
        // Vertex 0 is in both faces and twice in the second; it still counts once:
        // (4 + 0 + 0 + 0) / 4 = 1, not 12 / 6 = 2 over the corners.
        {"a shared or repeated vertex counts once",
         {{4, 0, 0}, {0, 4, 0}, {0, 0, 4}, {0, 0, 0}},
         {{{0, 1, 2}, kMarker}, {{0, 3, 0}, kMarker}},
         true,
         {1, 1, 1}},
        {"only marker faces count",
         {{8, 8, 8}, {0, 0, 0}, {2, 2, 2}, {100, 100, 100}},
         {{{0, 1, 2}, kMarker}, {{1, 2, 3}, 1}},
         true,
         {FromBits(0x40555555), FromBits(0x40555555), FromBits(0x40555555)}},
    };
    for (const CentroidCase& c : cases) {
        hostsim::Document document;
        hostsim::Object& object = document.AddObject("o");
        for (const Point3& p : c.vertices) object.AddVertex(p);
        for (const auto& face : c.faces) object.AddFace(face.points, face.material);
        Point3 anchor = kUntouched;
        EXPECT_EQ(GetMarkerCentroid(hostsim::ToHandle(&object), &anchor, kMarker), c.found) << c.why;
        EXPECT_EQ(AnchorBits(anchor), AnchorBits(c.found ? c.centroid : kUntouched)) << c.why;

        // The plain function, on the marker faces' corners in face order, gives the same bits.
        std::vector<int> corners;
        for (const auto& face : c.faces) {
            if (face.material == kMarker) corners.insert(corners.end(), face.points.begin(), face.points.end());
        }
        Point3 plain = kUntouched;
        EXPECT_EQ(MarkerCentroid(c.vertices.data(), static_cast<int>(c.vertices.size()), corners.data(), corners.size(),
                                 &plain),
                  c.found)
            << c.why;
        EXPECT_EQ(AnchorBits(plain), AnchorBits(c.found ? c.centroid : kUntouched)) << c.why;
    }
}

// Corners a caller's scene could hold but no face of the stand-in host can.
TEST(PlainAnchorsTest, MarkerCentroidIgnoresCornersNamingNoVertex) {
    const std::vector<Point3> vertices = {{2, 0, 0}, {4, 0, 0}, {9, 9, 9}};
    struct Case {
        const char* why;
        std::vector<int> corners;
        int vertexCount;
        bool found;
        Point3 centroid;
    };
    const std::vector<Case> cases = {
        {"no corner", {}, 3, false, {}},
        {"negative and past-the-end indexes only", {-1, 3, 7, -5}, 3, false, {}},
        {"those beside real ones are left out", {1, -1, 3, 0, 1}, 3, true, {3, 0, 0}},
        {"the count given bounds the vertices", {0, 1, 2}, 2, true, {3, 0, 0}},
        {"no vertex at all", {0}, 0, false, {}},
    };
    for (const Case& c : cases) {
        std::vector<int> corners = c.corners;
        Point3 anchor = kUntouched;
        EXPECT_EQ(MarkerCentroid(vertices.data(), c.vertexCount, corners.data(), corners.size(), &anchor), c.found)
            << c.why;
        EXPECT_EQ(AnchorBits(anchor), AnchorBits(c.found ? c.centroid : kUntouched)) << c.why;
    }
}

TEST(PlainAnchorsTest, PickAnchorsTakesOneKindForBoth) {
    const Point3 sm = {1, 1, 1};  // source marker centroid
    const Point3 sb = {2, 2, 2};  // source bounds centre
    const Point3 cm = {3, 3, 3};
    const Point3 cb = {4, 4, 4};
    struct Case {
        const char* why;
        bool markerMaterial;
        bool sourceMarker, sourceBounds, cloneMarker, cloneBounds;
        bool found;
        Point3 sourceAnchor, cloneAnchor;
    };
    const std::vector<Case> cases = {
        {"markers on both", true, true, true, true, true, true, sm, cm},
        {"markers on both, without bounds", true, true, false, true, false, true, sm, cm},
        {"no marker material: bounds", false, true, true, true, true, true, sb, cb},
        {"a marker on the source only: bounds", true, true, true, false, true, true, sb, cb},
        {"a marker on the clone only: bounds", true, false, true, true, true, true, sb, cb},
        {"no bounds on the clone", true, true, true, false, false, false, {}, {}},
        {"no bounds on the source", false, false, false, false, true, false, {}, {}},
        {"nothing at all", true, false, false, false, false, false, {}, {}},
    };
    for (const Case& c : cases) {
        const ObjectAnchors source = {c.sourceMarker, sm, c.sourceBounds, sb};
        const ObjectAnchors clone = {c.cloneMarker, cm, c.cloneBounds, cb};
        Point3 sourceAnchor = kUntouched;
        Point3 cloneAnchor = kUntouched;
        EXPECT_EQ(PickAnchors(c.markerMaterial, source, clone, &sourceAnchor, &cloneAnchor), c.found) << c.why;
        EXPECT_EQ(AnchorBits(sourceAnchor), AnchorBits(c.found ? c.sourceAnchor : kUntouched)) << c.why;
        EXPECT_EQ(AnchorBits(cloneAnchor), AnchorBits(c.found ? c.cloneAnchor : kUntouched)) << c.why;
    }
}

TEST_F(AnchorsTest, MarkerFacesThatAreGoneDoNotCount) {
    // A deleted face keeps its slot and material but has no points.
    hostsim::Document document;
    hostsim::Object& object = testing::AddMesh(document, "o", {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}}, {{{0, 1, 2}, 0}});
    object.DeleteVertex(0, true);
    hostsim::StartCallLog();
    Point3 anchor = kUntouched;
    EXPECT_FALSE(GetMarkerCentroid(hostsim::ToHandle(&object), &anchor, 0));
    const auto log = hostsim::StopCallLog();
    EXPECT_EQ(AnchorBits(anchor), AnchorBits(kUntouched));
    // No vertex is read when there is nothing to average.
    EXPECT_TRUE(testing::CallsOf(log, kHost_MQObj_GetVertexArray).empty());
    EXPECT_TRUE(testing::CallsOf(log, kHost_MQObj_GetVertexCount).empty());
}

}  // namespace
}  // namespace vintrax

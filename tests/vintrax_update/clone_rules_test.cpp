// The tool's clone list and anchors against the loaded library, on random
// scenes: every clone's status, source, anchor kind and the bits the library
// moved it by must be what the tool says.
#include <bit>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "clones/clone_name.h"
#include "hostsim/plugin_host.h"
#include "obj/obj.h"
#include "tests/support/module_files.h"
#include "tools/vintrax-update/anchor_kind.h"
#include "tools/vintrax-update/anchor_point.h"
#include "tools/vintrax-update/clone_list.h"
#include "tools/vintrax-update/update_run.h"

namespace vintrax::update {
namespace {

// Parameters of one generated scene; the seed also drives, after the text is read, which objects
// the test hides, because the same generator is drawn from again.
struct RandomScene {
    unsigned seed;
    int objects;
    bool marker;   // a marker material exists
    float spread;  // the coordinates' magnitude
};

// Names sharing prefixes, differing in letter case only, or alike in their
// first bytes alone.
const std::string kLong(70, 'q');
const std::vector<std::string> kBases = {"arm", "Arm", "ARM", "ar", "arm2", kLong + "a", kLong + "b", "b"};

// Picks one of four name forms for a base: the plain base, a closed clone name built from
// kClonePrefix with a digit after the bracket, a prefix differing in letter case followed by "
// copy", or a bracket never closed; which of these count as clones is left to ListClones.
std::string NameFor(std::mt19937& random, const std::string& base) {
    switch (random() % 4) {
        case 0: return base;
        case 1: return std::string(kClonePrefix) + base + "]" + std::to_string(random() % 9);
        case 2: return "VinTrax[" + base + "] copy";
        default: return "vintrax[" + base;
    }
}

// Builds OBJ text in which about one object in five is a bare name with no geometry, and each
// other object has three to five random vertices fanned into count - 2 triangles. Each triangle
// uses the marker material about one time in three; without a marker scene that name is
// "markerless", so no face can carry kMarkerMaterialName.
std::string RandomObj(const RandomScene& c, std::mt19937& random) {
    std::string obj;
    int vertices = 0;
    const std::string marker = c.marker ? std::string(kMarkerMaterialName) : "markerless";
    std::uniform_real_distribution<float> coordinate(-c.spread, c.spread);
    for (int o = 0; o < c.objects; ++o) {
        obj += "o " + NameFor(random, kBases[random() % kBases.size()]) + "\n";
        // Skipping here leaves the vertex counter untouched, so later objects' face indices stay
        // correct.
        if (random() % 5 == 0) continue;  // an empty placeholder
        const int count = 3 + static_cast<int>(random() % 3);
        for (int v = 0; v < count; ++v)
            obj += "v " + std::to_string(coordinate(random)) + " " + std::to_string(coordinate(random)) + " " +
                   std::to_string(coordinate(random)) + "\n";
        for (int f = 0; f + 2 < count; ++f) {
            obj += random() % 3 == 0 ? "usemtl " + marker + "\n" : "usemtl body\n";
            // OBJ indices are 1-based and global, so vertices + 1 is this object's first vertex.
            // For the first object with count 4 this gives "f 1 2 3" and "f 1 3 4".
            obj += "f " + std::to_string(vertices + 1) + " " + std::to_string(vertices + f + 2) + " " +
                   std::to_string(vertices + f + 3) + "\n";
        }
        vertices += count;
    }
    return obj;
}

// The used vertices' bits, in vertex order.
std::vector<std::uint32_t> UsedBits(const scene::Object::Arrays& a) {
    std::vector<std::uint32_t> bits;
    for (std::size_t v = 0; v < a.positions.size(); ++v) {
        // Deleted vertices and vertices no face references are left out. Coordinates are compared
        // as raw bits, so a result that differs only in its last place still fails.
        if (!a.VertexLive(static_cast<int>(v)) || a.refCounts[v] <= 0) continue;
        for (const float x : {a.positions[v].x, a.positions[v].y, a.positions[v].z})
            bits.push_back(std::bit_cast<std::uint32_t>(x));
    }
    return bits;
}

// The source's used vertices moved as the library moves them, from one anchor
// to the other without forming their difference.
std::vector<std::uint32_t> Moved(const scene::Object::Arrays& a, std::optional<Point3> from, std::optional<Point3> to) {
    std::vector<std::uint32_t> bits;
    for (std::size_t v = 0; v < a.positions.size(); ++v) {
        if (!a.VertexLive(static_cast<int>(v)) || a.refCounts[v] <= 0) continue;
        const Point3 p = a.positions[v];
        // Each coordinate is rounded twice, once after the subtraction and once after the
        // addition, rather than adding a precomputed offset. With no anchor the positions stay as
        // they are; this relies on from and to being set or empty together, which the anchor-kind
        // test checks for each kind.
        const Point3 q = from ? Point3{(p.x - from->x) + to->x, (p.y - from->y) + to->y, (p.z - from->z) + to->z} : p;
        for (const float x : {q.x, q.y, q.z}) bits.push_back(std::bit_cast<std::uint32_t>(x));
    }
    return bits;
}

struct Expected {
    int object;
    int source;
    bool rebuilt;
    AnchorKind kind;
    std::vector<std::uint32_t> bits;  // rebuilt: the clone's used vertices after the run
};

// Works out each clone's expected outcome from the tool's own functions. A clone counts as rebuilt
// only when it has a source and that source has elements. The clone's geometry is taken as it was
// before the run, so this must be called before RunUpdate changes the document.
std::vector<Expected> ToolSays(const scene::Document& doc) {
    std::vector<Expected> said;
    const int marker = FindMarkerMaterial(doc);
    for (const CloneCandidate& clone : ListClones(doc)) {
        Expected e{clone.object, clone.source, false, AnchorKind::kNone, {}};
        if (clone.source >= 0 && HasElements(*doc.GetObject(clone.source))) {
            const scene::Object::Arrays source = doc.GetObject(clone.source)->View();
            const scene::Object::Arrays before = doc.GetObject(clone.object)->View();
            e.rebuilt = true;
            e.kind = FindAnchorKind(source, before, marker);
            e.bits = Moved(source, AnchorPoint(source, e.kind, marker), AnchorPoint(before, e.kind, marker));
        }
        said.push_back(std::move(e));
    }
    return said;
}

class CloneRulesTest : public ::testing::TestWithParam<RandomScene> {};

TEST_P(CloneRulesTest, TheToolAndTheLibraryAgreeOnEveryClone) {
    const RandomScene& c = GetParam();
    std::string error;
    // Loads the library module found next to the test executable; on failure, error holds the
    // reason.
    const auto host = hostsim::PluginHost::Open(testing::ModuleBesideExecutable("vintrax"), &error);
    ASSERT_NE(host, nullptr) << error;
    std::mt19937 random(c.seed);
    obj::ObjScene scene = obj::ReadObj(RandomObj(c, random), "t.obj");
    scene::Document& doc = *scene.document;
    // About one object in six is hidden after reading. Because these draws come after the scene's
    // own draws, the text stays the same for a given seed.
    for (int i = 0; i < doc.ObjectCount(); ++i) {
        if (random() % 6 == 0) doc.GetObject(i)->visible = false;
    }
    const std::vector<Expected> said = ToolSays(doc);
    const UpdateOutcome outcome = RunUpdate(*host, scene);
    // The outcome lists clones in the same order as ListClones, so the two are paired by k, while
    // rebuilt and anchor are indexed by object number.
    ASSERT_EQ(outcome.clones.size(), said.size());
    for (std::size_t k = 0; k < said.size(); ++k) {
        const Expected& e = said[k];
        const auto i = static_cast<std::size_t>(e.object);
        SCOPED_TRACE("clone " + doc.GetObject(e.object)->name);
        EXPECT_EQ(outcome.clones[k].object, e.object);
        EXPECT_EQ(outcome.clones[k].source, e.source);
        EXPECT_EQ(outcome.rebuilt[i], e.rebuilt);
        // A clone that is not rebuilt is checked only for its object and its source.
        if (!e.rebuilt) continue;
        EXPECT_EQ(outcome.anchor[i], e.kind);
        // Reads the clone back after the run and expects exactly the bits that Moved predicted.
        EXPECT_EQ(UsedBits(doc.GetObject(e.object)->View()), e.bits);
    }
}

// A triangle of the marker material (vertices 0-2) and one of another (3-5),
// less the faces of the vertices deleted.
std::unique_ptr<scene::Object> TwoTriangles(const std::vector<int>& deleted) {
    // Each vertex v sits at (v, v*v, 1), so every vertex is distinct and the two triangles have
    // different bounds.
    auto object = std::make_unique<scene::Object>();
    for (int v = 0; v < 6; ++v) object->AddVertex(Point3{static_cast<float>(v), static_cast<float>(v * v), 1});
    object->AddFace(std::vector<int>{0, 1, 2}, 0);
    object->AddFace(std::vector<int>{3, 4, 5}, 1);
    for (const int v : deleted) object->DeleteVertex(v, true);
    return object;
}

// Deleted faces, which files never hold, are what the random scenes leave out.
TEST(AnchorKindTest, TheKindIsOneWhoseAnchorsBothSidesHave) {
    struct Case {
        const char* why;
        std::vector<int> sourceDeleted;
        std::vector<int> cloneDeleted;
        int marker;
        AnchorKind kind;
    };
    // Marker 0 is the material of the first triangle and -1 means there is no marker material.
    // Deleting vertex 1 removes only the marker triangle, deleting 0 and 3 removes both triangles,
    // and so does deleting 2 and 4.
    const Case cases[] = {
        {"both have a marker face", {}, {}, 0, AnchorKind::kMarker},
        {"no marker material", {}, {}, -1, AnchorKind::kBounds},
        {"the clone's marker face deleted", {}, {1}, 0, AnchorKind::kBounds},
        {"the source's marker face deleted", {0}, {}, 0, AnchorKind::kBounds},
        {"every face of the clone deleted", {}, {0, 3}, 0, AnchorKind::kNone},
        {"every face of the source deleted", {2, 4}, {}, -1, AnchorKind::kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::unique_ptr<scene::Object> source = TwoTriangles(c.sourceDeleted);
        const std::unique_ptr<scene::Object> clone = TwoTriangles(c.cloneDeleted);
        const AnchorKind kind = FindAnchorKind(source->View(), clone->View(), c.marker);
        EXPECT_EQ(kind, c.kind);
        // A kind whose anchor either side lacks would leave a picture nothing to draw.
        EXPECT_EQ(AnchorPoint(*source, kind, c.marker).has_value(), kind != AnchorKind::kNone);
        EXPECT_EQ(AnchorPoint(*clone, kind, c.marker).has_value(), kind != AnchorKind::kNone);
    }
}

// Spreads range from 0.001 to 1e30, so the float subtraction and addition in Moved round at very
// different magnitudes, across scenes of 5 to 200 objects with and without a marker material.
INSTANTIATE_TEST_SUITE_P(Scenes, CloneRulesTest,
                         ::testing::Values(RandomScene{1, 12, true, 10.0f}, RandomScene{2, 40, true, 1e6f},
                                           RandomScene{3, 40, false, 1e6f}, RandomScene{4, 80, true, 1e30f},
                                           RandomScene{5, 80, false, 3.0f}, RandomScene{6, 200, true, 1e12f},
                                           RandomScene{7, 200, true, 0.001f}, RandomScene{8, 5, true, 1e20f}));

}  // namespace
}  // namespace vintrax::update

// The plug-in as a host loads it (the library file, through its exports) while
// memory runs out: each allocation of a run fails in turn, until a run needs
// fewer allocations than the one that would fail.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "hostsim/call_log.h"
#include "hostsim/host_call_state.h"
#include "hostsim/hostsim.h"
#include "hostsim/plugin_host.h"
#include "scene/compare.h"
#include "scene/scene.h"
#include "tests/faults/failing_allocator.h"
#include "tests/support/empty_slots.h"
#include "tests/support/module_files.h"
#include "tests/support/scenes.h"

namespace vintrax {
namespace {

using scene::Document;
using testing::AddMesh;
using testing::AllocationScope;

// A run needs a few hundred allocations; this only stops a runaway loop.
constexpr long long kMostAllocations = 100000;

struct Scene {
    const char* what;
    std::function<void(Document&)> build;
    std::vector<int> clonesWithSource;  // in object order: what a full run rebuilds
};

// Marker faces, mirrored sources shared by several clones, a placeholder
// clone, clones whose source is missing or hidden, and an empty slot.
void MarkersAndSharedSources(Document& d) {
    const int plain = d.AddMaterial("plain");
    const int marker = d.AddMaterial("VintraxMarker");
    hostsim::SetMirror(AddMesh(d, "Arm", {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {1, 1, 3}},
                               {{{0, 1, 2, 3}, marker}, {{0, 1, 4}, plain}, {{1, 2, 4}, plain}}),
                       hostsim::MirrorAxis::kX);
    AddMesh(d, "vintrax[Arm] a", {{10, 0, 0}, {12, 0, 0}, {12, 2, 0}, {10, 2, 0}, {9, 9, 9}}, {{{0, 1, 2, 3}, marker}});
    AddMesh(d, "vintrax[Missing]", {{0, 5, 0}, {1, 5, 0}, {0, 6, 0}}, {{{0, 1, 2}}});
    AddMesh(d, "vintrax[Arm] b", {{-1, -1, 18}, {1, 1, 22}, {1, -1, 18}}, {{{0, 1, 2}, plain}});
    AddMesh(d, "Leg", {{0, 0, 0}, {0, 3, 0}, {0, 0, 1}}, {{{0, 1, 2}}});
    AddMesh(d, "vintrax[Leg]", {{5, 30, 0}, {5, 31, 0}, {5, 30, 2}}, {{{0, 1, 2}}});
    AddMesh(d, "vintrax[arm]", {{7, 7, 7}, {8, 7, 7}, {7, 8, 7}}, {{{0, 1, 2}}});
    AddMesh(d, "vintrax[Arm] placeholder", {});
    AddMesh(d, "vintrax[Leg] hidden", {{1, 1, 1}, {2, 1, 1}, {1, 2, 1}}, {{{0, 1, 2}}}).visible = false;
    AddMesh(d, "vintrax[Leg] 2", {{40, 0, 0}, {41, 0, 0}, {40, 1, 0}}, {{{0, 1, 2}}});
    vintrax::testing::AddEmptyObjectSlot(d);
    AddMesh(d, "Hidden", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{{0, 1, 2}}}).visible = false;
    AddMesh(d, "vintrax[Hidden]", {{3, 3, 3}, {4, 3, 3}, {3, 4, 3}}, {{{0, 1, 2}}});
}

// No marker material; a clone before its source, and two visible objects with
// the source's name, of which the last is the source.
void ClonesBeforeTheirSource(Document& d) {
    AddMesh(d, "vintrax[Box] first", {{50, 0, 0}, {51, 0, 0}, {50, 1, 0}}, {{{0, 1, 2}}});
    AddMesh(d, "Box", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{{0, 1, 2}}});
    AddMesh(d, "vintrax[Box]", {{0, 9, 0}, {1, 9, 0}, {0, 10, 0}, {3, 3, 3}}, {{{0, 1, 2}}, {{1, 2, 3}}});
    AddMesh(d, "Box", {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {0, 0, 4}}, {{{0, 1, 2}}, {{0, 2, 3}}});
}

const Scene kScenes[] = {
    {"marker faces and shared sources", MarkersAndSharedSources, {1, 3, 5, 7, 9}},
    {"clones before their source", ClonesBeforeTheirSource, {0, 2}},
};

using Snapshot = std::vector<std::unique_ptr<scene::Object>>;

Snapshot Take(const Document& d) {
    Snapshot objects;
    for (int i = 0; i < d.ObjectCount(); ++i) {
        const scene::Object* object = d.GetObject(i);
        objects.push_back(object ? object->Clone() : nullptr);
    }
    return objects;
}

bool Same(const scene::Object* a, const scene::Object* b) {
    if (a == nullptr || b == nullptr) return a == b;
    return a->name == b->name && a->visible == b->visible && hostsim::Mirror(*a) == hostsim::Mirror(*b) &&
           scene::SameGeometry(*a, *b);
}

std::unique_ptr<hostsim::PluginHost> OpenPlugin() {
    std::string error;
    auto plugin = hostsim::PluginHost::Open(testing::ModuleBesideExecutable("vintrax"), &error);
    EXPECT_NE(plugin, nullptr) << error;
    return plugin;
}

// What a full run does to each scene, with nothing failing.
struct Reference {
    Snapshot before;
    Snapshot after;
};

Reference FullRun(const hostsim::PluginHost& plugin, const Scene& scene) {
    Document d;
    scene.build(d);
    Reference reference;
    reference.before = Take(d);
    EXPECT_EQ(plugin.Run(0, d), 1) << scene.what;
    reference.after = Take(d);
    for (int i = 0; i < d.ObjectCount(); ++i) {
        const bool listed =
            std::find(scene.clonesWithSource.begin(), scene.clonesWithSource.end(), i) != scene.clonesWithSource.end();
        // Only then does a clone that changed show that it was rebuilt.
        EXPECT_EQ(!Same(reference.before[i].get(), reference.after[i].get()), listed) << scene.what << ": object " << i;
    }
    return reference;
}

TEST(PluginFaults, EachAllocationOfTheLibraryFailsInTurn) {
    const auto plugin = OpenPlugin();
    ASSERT_NE(plugin, nullptr);
    for (const Scene& scene : kScenes) {
        SCOPED_TRACE(scene.what);
        const Reference reference = FullRun(*plugin, scene);
        ASSERT_FALSE(::testing::Test::HasFailure());
        long long n = 1;
        for (; n < kMostAllocations; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
            Document d;
            scene.build(d);
            int result = -1;
            testing::StartAllocationFaults(AllocationScope::kPlugin, n);
            try {
                result = plugin->Run(0, d);
            } catch (...) {
                ADD_FAILURE() << "an exception left MQModifyObject";
            }
            testing::StopAllocationFaults();
            const testing::AllocationCounts counts = testing::CurrentAllocationCounts();
            EXPECT_EQ(hostsim::LiveFreeObjects(), 0) << "a temporary copy outlived the run";
            EXPECT_EQ(counts.liveInScope, 0) << "blocks the library allocated are left";
            EXPECT_EQ(hostsim::HostFunctionFailures(), 0);

            // Rebuilt: a prefix of the clones with a source, in object order.
            std::vector<int> rebuilt;
            for (int i = 0; i < d.ObjectCount(); ++i) {
                const scene::Object* now = d.GetObject(i);
                if (Same(now, reference.before[i].get())) continue;
                EXPECT_TRUE(Same(now, reference.after[i].get())) << "object " << i << " is neither as it was nor "
                                                                 << "as a full run makes it";
                rebuilt.push_back(i);
            }
            const std::vector<int> prefix(
                scene.clonesWithSource.begin(),
                scene.clonesWithSource.begin() +
                    static_cast<std::ptrdiff_t>(std::min(rebuilt.size(), scene.clonesWithSource.size())));
            EXPECT_EQ(rebuilt, prefix);
            EXPECT_EQ(result, rebuilt.empty() ? 0 : 1);
            if (!counts.failed) {
                EXPECT_EQ(rebuilt, scene.clonesWithSource) << "a run that had all its memory";
                break;
            }
            if (::testing::Test::HasFailure()) break;
        }
        EXPECT_GT(n, 1) << "the library allocated nothing";
        EXPECT_LT(n, kMostAllocations);
        std::printf("%s: %lld allocation points failed in turn\n", scene.what, n - 1);
    }
}

// The invariants every host operation keeps, as far as a caller can see them.
void ExpectConsistent(const scene::Object& object, int index) {
    SCOPED_TRACE("object " + std::to_string(index));
    ASSERT_EQ(object.Positions().size(), static_cast<std::size_t>(object.VertexCount()));
    std::vector<int> uses(static_cast<std::size_t>(object.VertexCount()), 0);
    for (int f = 0; f < object.FaceCount(); ++f) {
        const auto corners = object.FacePoints(f);
        ASSERT_EQ(corners.size(), static_cast<std::size_t>(object.FacePointCount(f)));
        if (object.FaceDeleted(f)) continue;
        ASSERT_FALSE(corners.empty()) << "face " << f;
        for (const int v : corners) {
            ASSERT_TRUE(v >= 0 && v < object.VertexCount() && !object.VertexDeleted(v)) << "face " << f;
            ++uses[static_cast<std::size_t>(v)];
        }
        for (const auto extra : {object.FaceUVs(f), object.FaceNormals(f)})
            EXPECT_TRUE(extra.empty() || extra.size() == corners.size()) << "face " << f;
    }
    for (int v = 0; v < object.VertexCount(); ++v)
        EXPECT_EQ(object.VertexRefCount(v), uses[static_cast<std::size_t>(v)]) << "vertex " << v;
    // Whatever the host does next with the object must work.
    const auto copy = object.Clone();
    copy->Compact();
    EXPECT_TRUE(scene::SameGeometry(*copy, object));
}

// The stand-in host itself running out of memory inside its functions: the
// call stops, the failure is counted, and neither the process nor the
// document is the worse for it (what the library then does with a call that
// did nothing is the host's to report: the tool writes nothing).
TEST(PluginFaults, EachAllocationOfTheStandInHostFailsInTurn) {
    const auto plugin = OpenPlugin();
    ASSERT_NE(plugin, nullptr);
    for (const Scene& scene : kScenes) {
        SCOPED_TRACE(scene.what);
        const Reference reference = FullRun(*plugin, scene);
        ASSERT_FALSE(::testing::Test::HasFailure());
        long long n = 1;
        for (; n < kMostAllocations; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
            const long long failuresBefore = hostsim::HostFunctionFailures();
            int result = -1;
            {
                Document d;
                scene.build(d);
                // The call log is a host allocation too.
                hostsim::StartCallLog();
                testing::StartAllocationFaults(AllocationScope::kHost, n);
                try {
                    result = plugin->Run(0, d);
                } catch (...) {
                    ADD_FAILURE() << "an exception left MQModifyObject";
                }
                testing::StopAllocationFaults();
                hostsim::StopCallLog();
                EXPECT_TRUE(result == 0 || result == 1) << result;
                EXPECT_EQ(hostsim::LiveFreeObjects(), 0) << "a temporary copy outlived the run";
                for (int i = 0; i < d.ObjectCount(); ++i) {
                    if (const scene::Object* object = d.GetObject(i)) ExpectConsistent(*object, i);
                }
                if (!testing::CurrentAllocationCounts().failed) {
                    for (int i = 0; i < d.ObjectCount(); ++i)
                        EXPECT_TRUE(Same(d.GetObject(i), reference.after[i].get())) << "object " << i;
                }
            }
            const testing::AllocationCounts counts = testing::CurrentAllocationCounts();
            EXPECT_EQ(hostsim::HostFunctionFailures() - failuresBefore, counts.failed ? 1 : 0)
                << "the failure must be counted, once";
            EXPECT_EQ(counts.liveSinceStart, 0) << "blocks allocated during the run outlive the document";
            if (!counts.failed || ::testing::Test::HasFailure()) break;
        }
        EXPECT_GT(n, 1) << "the stand-in host allocated nothing";
        EXPECT_LT(n, kMostAllocations);
        std::printf("%s: %lld allocation points of the stand-in host failed in turn\n", scene.what, n - 1);
    }
}

}  // namespace
}  // namespace vintrax

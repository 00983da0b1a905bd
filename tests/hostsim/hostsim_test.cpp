#include "hostsim/hostsim.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/dynamic_library.h"
#include "host/host_function_table.h"
#include "host/host_interface.h"
#include "hostsim/call_log.h"
#include "hostsim/host_exports.h"
#include "hostsim/module_path.h"
#include "hostsim/plugin_host.h"
#include "scene/scene.h"
#include "tests/support/empty_slots.h"

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

namespace vintrax::hostsim {
namespace {

using scene::Document;
using scene::FaceKind;
using scene::Object;

using Ints = std::vector<int>;

Ints Points(const Object& o, int face) {
    const auto span = o.FacePoints(face);
    return {span.begin(), span.end()};
}
Ints UVs(const Object& o, int face) {
    const auto span = o.FaceUVs(face);
    return {span.begin(), span.end()};
}
Ints Normals(const Object& o, int face) {
    const auto span = o.FaceNormals(face);
    return {span.begin(), span.end()};
}

bool Same(Point3 a, Point3 b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Vertices 0..count-1 at (i, 10 i, 100 i), so a position tells its original index.
void AddNumberedVertices(Object& o, int count) {
    for (int i = 0; i < count; ++i) {
        const float f = static_cast<float>(i);
        o.AddVertex({f, 10 * f, 100 * f});
    }
}
TEST(ObjectTest, FreezeBakesTheMirrorAcrossEachAxis) {
    struct Case {
        MirrorAxis axis;
        Point3 image;  // of vertex (1, 2, 3)
    };
    for (const Case& c :
         {Case{MirrorAxis::kX, {-1, 2, 3}}, Case{MirrorAxis::kY, {1, -2, 3}}, Case{MirrorAxis::kZ, {1, 2, -3}}}) {
        SCOPED_TRACE(static_cast<int>(c.axis));
        Object o;
        vintrax::hostsim::SetMirror(o, c.axis);
        o.AddVertex({9, 9, 9});  // deleted below: no image
        o.AddVertex({1, 2, 3});
        o.AddVertex({0, 5, 0});
        o.AddVertex({4, 0, 6});
        o.AddFace(Ints{0, 1, 2});  // deleted with vertex 0: no image
        o.AddFace(Ints{1, 2, 3}, 6, {Ints{10, 11, 12}, Ints{20, 21, 22}, 4});
        o.DeleteVertex(0, true);

        Freeze(o);
        EXPECT_EQ(Mirror(o), MirrorAxis::kNone);
        ASSERT_EQ(o.VertexCount(), 7);
        EXPECT_TRUE(Same(o.Vertex(4), c.image));
        ASSERT_EQ(o.FaceCount(), 3);
        // Reversed corner order keeps the mirrored face facing outwards.
        EXPECT_EQ(Points(o, 2), (Ints{6, 5, 4}));
        EXPECT_EQ(UVs(o, 2), (Ints{12, 11, 10}));
        EXPECT_EQ(Normals(o, 2), (Ints{22, 21, 20}));
        EXPECT_EQ(o.FaceMaterial(2), 6);
        EXPECT_EQ(o.FaceTag(2), 4);
        EXPECT_EQ(Points(o, 1), (Ints{1, 2, 3}));
    }

    Object plain;
    AddNumberedVertices(plain, 2);
    plain.AddFace(Ints{0, 1});
    Freeze(plain);
    EXPECT_EQ(plain.VertexCount(), 2);
    EXPECT_EQ(plain.FaceCount(), 1);
}

// Lines, points and per-vertex tags (colours, to the OBJ tool) are the host's
// business only, but a rebuilt clone must come out with its source's. The
// untagged first vertex shows that tagging starts late without losing slots.
TEST(ObjectTest, FaceKindsAndVertexTagsTravelThroughEveryOperation) {
    Object source;
    source.AddVertex({0, 0, 0});
    source.AddVertex({1, 0, 0}, 7);
    source.AddVertex({2, 0, 0}, 8);
    source.AddVertex({3, 0, 0}, 9);  // deleted below: its tag goes with it
    source.AddFace(Ints{0, 1, 2});
    source.AddFace(Ints{1, 2}, -1, {{}, {}, 0, FaceKind::kLine});
    source.AddFace(Ints{2}, -1, {{}, {}, 0, FaceKind::kPoint});
    source.DeleteVertex(3, true);
    vintrax::hostsim::SetMirror(source, MirrorAxis::kX);

    const std::unique_ptr<Object> copy = source.Clone();
    Freeze(*copy);  // images at 4..6 keep the tags and kinds
    EXPECT_EQ(copy->VertexTag(5), 7);
    EXPECT_EQ(copy->KindOfFace(4), FaceKind::kLine);
    EXPECT_EQ(copy->KindOfFace(5), FaceKind::kPoint);

    Object dest;
    dest.AddVertex({5, 5, 5}, 3);  // tagged from its first vertex on
    EXPECT_EQ(dest.VertexTag(0), 3);
    dest.DeleteVertex(0, true);
    dest.Merge(*copy);
    dest.Compact();
    ASSERT_EQ(dest.VertexCount(), 6);
    EXPECT_EQ((Ints{dest.VertexTag(0), dest.VertexTag(1), dest.VertexTag(2), dest.VertexTag(3), dest.VertexTag(4),
                    dest.VertexTag(5)}),
              (Ints{0, 7, 8, 0, 7, 8}));
    ASSERT_EQ(dest.FaceCount(), 6);
    EXPECT_EQ(dest.KindOfFace(0), FaceKind::kPolygon);
    EXPECT_EQ(dest.KindOfFace(1), FaceKind::kLine);
    EXPECT_EQ(dest.KindOfFace(2), FaceKind::kPoint);
    EXPECT_EQ(dest.KindOfFace(4), FaceKind::kLine);
    EXPECT_EQ(dest.VertexRefCount(2), 3);  // a line and a point use it as a face does
}

// A host tells which objects a command worked on from these counts: every call
// of a changing operation counts, even one that changes nothing; reading does not.
TEST(ObjectTest, ChangesCountCallsOfTheChangingOperations) {
    Object o;
    AddNumberedVertices(o, 3);
    o.AddFace(Ints{0, 1});
    Object other;
    const std::uint64_t start = o.Changes();
    (void)o.VertexRefCount(0);
    (void)o.Positions();
    (void)o.Clone();
    EXPECT_EQ(o.Changes(), start);
    o.SetVertex(99, {1, 1, 1});  // no such vertex
    Freeze(o);                   // nothing to bake
    o.DeleteVertex(0, false);    // still used: stays
    o.Merge(other);              // nothing to merge
    o.Compact();                 // nothing to drop
    EXPECT_EQ(o.Changes(), start + 5);
    EXPECT_EQ(other.Changes(), 0u);
}

// ---------------------------------------------------------------------------
// Through the exported C functions, as the plug-in sees the document.
TEST(HostExportsTest, NamesAreTruncatedAndAlwaysTerminated) {
    Document doc;
    const std::string name = "Cl\xC3\xB6ne #1";  // any bytes but NUL
    const int length = static_cast<int>(name.size());
    Object& object = doc.AddObject(name);
    doc.AddMaterial(name);
    const MaterialHandle material = MQDoc_GetMaterial(vintrax::hostsim::ToHandle(doc), 0);

    struct Case {
        int size;
        std::string expected;  // "#" when the buffer must stay untouched
    };
    const Case cases[] = {
        {-1, "#"},                                  // nonsense size: write nothing
        {0, "#"},                                   // no room even for the NUL
        {1, ""},                                    // room for the NUL only
        {length, name.substr(0, name.size() - 1)},  // one short: last byte dropped
        {length + 1, name},                         // exact fit
        {length + 20, name},                        // room to spare
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        for (int which = 0; which < 2; ++which) {
            char buffer[64];
            std::memset(buffer, '#', sizeof buffer);
            if (which == 0) {
                MQObj_GetName(ToHandle(&object), buffer, c.size);
            } else {
                MQMat_GetName(material, buffer, c.size);
            }
            if (c.expected == "#") {
                EXPECT_EQ(buffer[0], '#');
            } else {
                EXPECT_EQ(std::string(buffer), c.expected);
            }
            // Nothing written past the given size.
            if (c.size >= 0) {
                EXPECT_EQ(buffer[c.size], '#');
            }
        }
    }
}

TEST(HostExportsTest, OutOfRangeIndexesAndNullHandlesTouchNothing) {
    Document doc;
    Object& o = doc.AddObject("o");
    AddNumberedVertices(o, 2);
    o.AddFace(Ints{0, 1}, 3);
    const ObjectHandle h = ToHandle(&o);
    const DocumentHandle d = vintrax::hostsim::ToHandle(doc);

    for (int bad : {-1, 2, INT_MAX, INT_MIN}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(MQDoc_GetObject(d, bad), nullptr);
        EXPECT_EQ(MQDoc_GetMaterial(d, bad), nullptr);
        EXPECT_EQ(MQObj_GetVertexRefCount(h, bad), 0);
        EXPECT_LE(MQObj_GetFacePointCount(h, bad), 0);
        EXPECT_EQ(MQObj_GetFaceMaterial(h, bad), -1);
        Point3 p{7, 7, 7};
        MQObj_GetVertex(h, bad, &p);
        EXPECT_TRUE(Same(p, Point3{7, 7, 7}));
        MQObj_SetVertex(h, bad, &p);
        int corners[2] = {-7, -7};
        MQObj_GetFacePointArray(h, bad, corners);
        EXPECT_EQ(corners[0], -7);
        MQObj_DeleteVertex(h, bad, 1);
    }
    EXPECT_EQ(o.VertexCount(), 2);
    EXPECT_EQ(MQObj_GetFacePointCount(h, 0), 2);

    // Null handles: zero answers, no crash.
    char name[4] = "xyz";
    MQObj_GetName(nullptr, name, 4);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(MQDoc_GetObjectCount(nullptr), 0);
    EXPECT_EQ(MQObj_GetVertexCount(nullptr), 0);
    EXPECT_EQ(MQObj_Clone(nullptr), nullptr);
    MQObj_Merge(h, nullptr);
    MQObj_Merge(nullptr, h);
    MQObj_Compact(nullptr);
    MQObj_Freeze(nullptr, kFreezeAll);
    MQObj_Delete(nullptr);
    MQObj_GetVertexArray(nullptr, nullptr);
}

TEST(HostExportsTest, DocumentSlotsIncludingEmptyOnes) {
    Document doc;
    doc.AddObject("a");
    vintrax::testing::AddEmptyObjectSlot(doc);
    vintrax::testing::AddEmptyMaterialSlot(doc);
    doc.AddMaterial("m");
    EXPECT_EQ(MQDoc_GetObjectCount(vintrax::hostsim::ToHandle(doc)), 2);
    EXPECT_EQ(MQDoc_GetObject(vintrax::hostsim::ToHandle(doc), 0), ToHandle(doc.GetObject(0)));
    EXPECT_EQ(MQDoc_GetObject(vintrax::hostsim::ToHandle(doc), 1), nullptr);
    EXPECT_EQ(MQDoc_GetMaterialCount(vintrax::hostsim::ToHandle(doc)), 2);
    EXPECT_EQ(MQDoc_GetMaterial(vintrax::hostsim::ToHandle(doc), 0), nullptr);
    EXPECT_NE(MQDoc_GetMaterial(vintrax::hostsim::ToHandle(doc), 1), nullptr);
}

TEST(HostExportsTest, VertexArrayFillsExactlyEverySlot) {
    Object o;
    AddNumberedVertices(o, 3);
    o.DeleteVertex(1, true);  // a hole still occupies its slot
    Point3 out[4];
    std::memset(out, 0xAB, sizeof out);
    const Point3 guard = out[3];
    MQObj_GetVertexArray(ToHandle(&o), out);
    EXPECT_TRUE(Same(out[0], Point3{0, 0, 0}));
    EXPECT_TRUE(Same(out[2], Point3{2, 20, 200}));
    EXPECT_TRUE(Same(out[3], guard));
}

TEST(HostExportsTest, CloneMakesAFreeObjectThatDeleteDestroys) {
    Document doc;
    Object& o = doc.AddObject("o");
    AddNumberedVertices(o, 2);
    const int before = LiveFreeObjects();

    const ObjectHandle a = MQObj_Clone(ToHandle(&o));
    const ObjectHandle b = MQObj_Clone(a);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(FromHandle(b)->VertexCount(), 2);
    EXPECT_EQ(doc.ObjectCount(), 1);  // not added to any document
    EXPECT_EQ(LiveFreeObjects(), before + 2);

    MQObj_Delete(a);
    EXPECT_EQ(LiveFreeObjects(), before + 1);
    // Not free objects (a document's, one already gone): left alone, not freed twice.
    MQObj_Delete(ToHandle(&o));
    MQObj_Delete(a);
    EXPECT_EQ(LiveFreeObjects(), before + 1);
    EXPECT_EQ(o.VertexCount(), 2);
    MQObj_Delete(b);
    EXPECT_EQ(LiveFreeObjects(), before);
}

// A host running several commands at once has many copies alive: each is
// destroyed exactly once, in whatever order, and a handle already destroyed
// stays ignored however the others come and go.
TEST(HostExportsTest, ManyFreeObjectsAreEachDestroyedOnce) {
    Document doc;
    Object& o = doc.AddObject("o");
    AddNumberedVertices(o, 2);
    const int before = LiveFreeObjects();
    std::vector<ObjectHandle> copies;
    for (int i = 0; i < 300; ++i) copies.push_back(MQObj_Clone(ToHandle(&o)));
    std::shuffle(copies.begin(), copies.end(), std::mt19937(5));
    std::vector<ObjectHandle> gone;
    while (!copies.empty()) {
        MQObj_Delete(copies.back());
        gone.push_back(copies.back());
        copies.pop_back();
        MQObj_Delete(gone[gone.size() / 2]);
        ASSERT_EQ(LiveFreeObjects(), before + static_cast<int>(copies.size()));
        for (const ObjectHandle copy : copies) ASSERT_EQ(FromHandle(copy)->VertexCount(), 2);
    }
}

TEST(CallLogTest, RecordsCallsInOrderOnlyWhileOn) {
    Document doc;
    Object& o = doc.AddObject("o");
    AddNumberedVertices(o, 2);
    const ObjectHandle h = ToHandle(&o);

    MQObj_GetVertexCount(h);  // before the log starts: not recorded
    StartCallLog();
    MQDoc_GetObject(vintrax::hostsim::ToHandle(doc), 0);
    const ObjectHandle copy = MQObj_Clone(h);
    MQObj_DeleteVertex(copy, 1, 1);
    MQObj_Merge(copy, h);
    MQObj_Delete(copy);
    const std::vector<HostCall> calls = StopCallLog();
    MQObj_GetVertexCount(h);  // after: not recorded

    struct Expected {
        HostFunctionSlot op;
        const void* target;
        int arg;
        const void* other;
        const void* result;
    };
    const Expected expected[] = {
        {kHost_MQDoc_GetObject, vintrax::hostsim::ToHandle(doc), 0, nullptr, nullptr},
        {kHost_MQObj_Clone, h, 0, nullptr, copy},
        {kHost_MQObj_DeleteVertex, copy, 1, nullptr, nullptr},
        {kHost_MQObj_Merge, copy, 0, h, nullptr},
        {kHost_MQObj_Delete, copy, 0, nullptr, nullptr},
    };
    ASSERT_EQ(calls.size(), std::size(expected));
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(kHostFunctionNames[calls[i].op]);
        EXPECT_EQ(calls[i].op, expected[i].op);
        EXPECT_EQ(calls[i].target, expected[i].target);
        EXPECT_EQ(calls[i].arg, expected[i].arg);
        EXPECT_EQ(calls[i].other, expected[i].other);
        EXPECT_EQ(calls[i].result, expected[i].result);
    }

    // Restarting clears the earlier record.
    StartCallLog();
    EXPECT_TRUE(StopCallLog().empty());
    EXPECT_STREQ(kHostFunctionNames[kHost_MQObj_Merge], "MQObj_Merge");
}

// ---------------------------------------------------------------------------
// The module a plug-in binds to.

TEST(HostModuleTest, PathNamesTheLoadedModule) {
    const std::string path = HostModulePath();
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
#if !defined(_WIN32)
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(module, nullptr) << path;
    if (module != nullptr) dlclose(module);
#endif
}

TEST(HostModuleTest, ExportsEveryHostFunctionName) {
    const ModuleHandle module = LoadModule(HostModulePath().c_str());
    ASSERT_NE(module, nullptr);
    for (const char* name : kHostFunctionNames) {
        EXPECT_NE(FindEntryPoint(module, name), nullptr) << name;
    }
    // The implemented ones are the very functions this test calls directly.
    EXPECT_EQ(reinterpret_cast<void*>(FindEntryPoint(module, "MQObj_Merge")), reinterpret_cast<void*>(&MQObj_Merge));
    // The rest exist for binding only; a call would otherwise return garbage.
    const HostEntryPoint unused = FindEntryPoint(module, "MQObj_AddFace");
    ASSERT_NE(unused, nullptr);
    EXPECT_DEATH(unused(), "stand-in host: MQObj_AddFace is not implemented");
    ReleaseModule(module);
}

TEST(PluginHostTest, LoadFailuresNameTheFileAndTheMissingExport) {
    std::string error;
    EXPECT_EQ(PluginHost::Load("/nonexistent/vintrax-missing.plugin", &error), nullptr);
    EXPECT_NE(error.find("/nonexistent/vintrax-missing.plugin"), std::string::npos) << error;

    // A library that loads but is no plug-in: the host module itself.
    const std::string host = HostModulePath();
    error.clear();
    EXPECT_EQ(PluginHost::Load(host, &error), nullptr);
    EXPECT_NE(error.find(host), std::string::npos) << error;
    EXPECT_NE(error.find("MQGetPlugInID"), std::string::npos) << error;
}

}  // namespace
}  // namespace vintrax::hostsim

#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "clones/clones.h"
#include "host/host_function_table.h"
#include "hostsim/hostsim.h"
#include "tests/support/bound_host.h"
#include "tests/support/empty_slots.h"
#include "tests/support/scenes.h"

namespace vintrax {
namespace {

using hostsim::HostCall;
using testing::BoundHostTest;
using testing::CallsOf;

class UpdateClonesTest : public BoundHostTest {};

// One object slot of a test document: nullopt for an empty slot.
struct Slot {
    std::optional<std::string> name;
    // Fill copies this into the object's visible flag. For an empty slot it is ignored.
    bool visible = true;
};
Slot Hidden(std::string name) { return Slot{std::move(name), false}; }
// Fill adds no object for this slot, so the visible value has no effect.
const Slot kEmpty{std::nullopt, true};

// Every object is a distinct triangle, so any rebuild shows in its geometry.
void Fill(scene::Document& document, const std::vector<Slot>& slots) {
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (!slots[i].name) {
            vintrax::testing::AddEmptyObjectSlot(document);
            continue;
        }
        // i counts empty slots too, so offsets follow document indexes. For example, i = 2 gives
        // (20,0,0), (21,0,0), (20,21,0). The third vertex's y grows with o, so each triangle also
        // differs in shape and a rebuild changes its bits.
        const float o = static_cast<float>(i) * 10.0f;
        scene::Object& object =
            testing::AddMesh(document, *slots[i].name, {{o, 0, 0}, {o + 1, 0, 0}, {o, 1 + o, 0}}, {{{0, 1, 2}}});
        object.visible = slots[i].visible;
    }
}

struct SourceCase {
    const char* why;
    std::vector<Slot> slots;
    // Indexes are document slots, empty ones included. A case with no pairs expects UpdateClones
    // to return 0.
    std::vector<std::pair<int, int>> rebuilds;  // (source index, clone index), in order
};

// gtest picks up this overload, so a failing case prints its why text instead of raw bytes.
void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.why; }

class SourceChoiceTest : public UpdateClonesTest, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(SourceChoiceTest, RebuildsTheRightClonesFromTheRightSources) {
    const SourceCase& c = GetParam();
    scene::Document document;
    Fill(document, c.slots);
    // Empty slots get an empty vector, which keeps before aligned with document indexes for the
    // check at the end.
    std::vector<std::vector<std::uint32_t>> before;
    for (int i = 0; i < document.ObjectCount(); ++i) {
        before.push_back(document.GetObject(i) ? testing::PositionBits(*document.GetObject(i))
                                               : std::vector<std::uint32_t>{});
    }

    hostsim::StartCallLog();
    const int result = UpdateClones(vintrax::hostsim::ToHandle(document));
    const auto log = hostsim::StopCallLog();

    std::vector<std::pair<const void*, const void*>> expected;
    // testing::Rebuilds reports handle pairs in call order, so the index pairs are turned into the
    // same handles here.
    for (auto [source, clone] : c.rebuilds) {
        expected.emplace_back(hostsim::ToHandle(document.GetObject(source)),
                              hostsim::ToHandle(document.GetObject(clone)));
    }
    EXPECT_EQ(testing::Rebuilds(log), expected) << c.why;
    EXPECT_EQ(result, c.rebuilds.empty() ? 0 : 1) << c.why;
    // Objects that were not rebuilt keep their geometry.
    for (int i = 0; i < document.ObjectCount(); ++i) {
        bool rebuilt = false;
        // Only clone indexes count as rebuilt. A source must therefore keep its own geometry too.
        for (auto [source, clone] : c.rebuilds) rebuilt |= clone == i;
        if (!rebuilt && document.GetObject(i)) {
            EXPECT_EQ(testing::PositionBits(*document.GetObject(i)), before[i]) << c.why << ", object " << i;
        }
    }
}

// Names are "Case" plus the index because the why strings contain spaces. In the "first ']'" case,
// "vintrax[vintrax[Box]]" takes the source name "vintrax[Box", which matches object 1 and not
// object 2.
INSTANTIATE_TEST_SUITE_P(
    Documents, SourceChoiceTest,
    ::testing::Values(
        SourceCase{"of two visible objects named Box, the later is the source",
                   {{"a"}, {"b"}, {"Box"}, {"c"}, {"d"}, {"Box"}, {"e"}, {"vintrax[Box]"}},
                   {{5, 7}}},
        SourceCase{"a hidden object is never the source",
                   {{"a"}, {"b"}, {"Box"}, {"c"}, {"d"}, Hidden("Box"), {"e"}, {"vintrax[Box]"}},
                   {{2, 7}}},
        SourceCase{"clones are rebuilt in ascending index, each from the same source",
                   {{"Box"},
                    {"x"},
                    {"x"},
                    {"vintrax[Box]c"},
                    {"x"},
                    {"x"},
                    {"x"},
                    {"vintrax[Box]b"},
                    {"x"},
                    {"vintrax[Box]a"}},
                   {{0, 3}, {0, 7}, {0, 9}}},
        SourceCase{"two clones with the same name are both rebuilt",
                   {{"Box"}, {"vintrax[Box]"}, {"vintrax[Box]"}},
                   {{0, 1}, {0, 2}}},
        SourceCase{"the source name is matched with its letter case", {{"Box"}, {"vintrax[box]"}}, {}},
        SourceCase{"a hidden clone is not rebuilt", {{"Box"}, Hidden("vintrax[Box]")}, {}},
        SourceCase{"a source name only a hidden object bears finds nothing", {Hidden("Box"), {"vintrax[Box]"}}, {}},
        SourceCase{"a clone without a source is skipped, the others are not",
                   {{"vintrax[Nope]"}, {"Box"}, {"vintrax[Box]"}},
                   {{1, 2}}},
        SourceCase{"the first ']' ends the source name; a clone is never a source",
                   {{"Box"}, {"vintrax[Box"}, {"vintrax[Box]"}, {"vintrax[vintrax[Box]]"}},
                   {{0, 2}, {1, 3}}},
        SourceCase{"empty slots are skipped", {kEmpty, {"Box"}, kEmpty, {"vintrax[Box]"}}, {{1, 3}}},
        SourceCase{"visible objects without clones", {{"Box"}, {"vintrax[Box"}, {"vintrax[]Box"}}, {}}),
    [](const auto& param) { return "Case" + std::to_string(param.index); });

// Installed in place of the host's object count to reach the "negative" branch.
int VINTRAX_CALL NegativeObjectCount(DocumentHandle) { return -1; }

TEST_F(UpdateClonesTest, NoObjectsMeansNoOtherCall) {
    scene::Document document;
    document.AddMaterial("vintraxMarker");
    for (const bool negative : {false, true}) {
        if (negative) {
            g_hostFunctions.slots[kHost_MQDoc_GetObjectCount] = reinterpret_cast<HostEntryPoint>(&NegativeObjectCount);
        }
        hostsim::StartCallLog();
        EXPECT_EQ(UpdateClones(vintrax::hostsim::ToHandle(document)), 0);
        const auto log = hostsim::StopCallLog();
        // Not even the materials are read.
        EXPECT_EQ(log.size(), negative ? 0u : 1u);
    }
}

TEST_F(UpdateClonesTest, CallsTheHostInTheDocumentedOrder) {
    scene::Document document;
    Fill(document, {{"Box"}, kEmpty, Hidden("Hidden"), {"vintrax[Box]"}});
    document.AddMaterial("plain");
    vintrax::testing::AddEmptyMaterialSlot(document);
    // This name differs from the marker only in letter case, yet the log expects a match at index
    // 2. Marker names are compared without regard to case, while source names are compared with
    // it.
    document.AddMaterial("VintraxMarker");
    document.AddMaterial("vintraxMarker");
    const void* doc = vintrax::hostsim::ToHandle(document);
    const void* box = hostsim::ToHandle(document.GetObject(0));
    const void* hidden = hostsim::ToHandle(document.GetObject(2));
    const void* clone = hostsim::ToHandle(document.GetObject(3));

    hostsim::StartCallLog();
    EXPECT_EQ(UpdateClones(vintrax::hostsim::ToHandle(document)), 1);
    const auto log = hostsim::StopCallLog();

    struct Expected {
        HostFunctionSlot op;
        const void* target;
        int arg;
    };
    // Objects are walked first (visible, then name with a 64-byte buffer), then materials (names
    // with a 256-byte buffer). After that come the rebuilds, each fetching its source and clone by
    // index before MQObj_Clone.
    const std::vector<Expected> expected = {
        {kHost_MQDoc_GetObjectCount, doc, 0},
        {kHost_MQDoc_GetObject, doc, 0},
        {kHost_MQObj_GetVisible, box, 0},
        {kHost_MQObj_GetName, box, 64},
        {kHost_MQDoc_GetObject, doc, 1},  // empty: nothing more is asked
        {kHost_MQDoc_GetObject, doc, 2},
        {kHost_MQObj_GetVisible, hidden, 0},  // hidden: its name is never read
        {kHost_MQDoc_GetObject, doc, 3},
        {kHost_MQObj_GetVisible, clone, 0},
        {kHost_MQObj_GetName, clone, 64},
        {kHost_MQDoc_GetMaterialCount, doc, 0},
        {kHost_MQDoc_GetMaterial, doc, 0},
        {kHost_MQMat_GetName, nullptr, 256},
        {kHost_MQDoc_GetMaterial, doc, 1},  // empty slot: no name read
        {kHost_MQDoc_GetMaterial, doc, 2},
        {kHost_MQMat_GetName, nullptr, 256},  // a match: material 3 is never asked for
        {kHost_MQDoc_GetObject, doc, 0},      // the source first,
        {kHost_MQDoc_GetObject, doc, 3},      // then the clone,
        {kHost_MQObj_Clone, box, 0},          // then the rebuild
    };
    // Only this prefix is checked. The rebuild's own calls that follow are covered by the rebuild
    // tests.
    ASSERT_GE(log.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(log[i].op, expected[i].op) << "call " << i << " is " << kHostFunctionNames[log[i].op];
        // A null target means the handle is not compared, because material handles are not
        // captured here.
        if (expected[i].target) {
            EXPECT_EQ(log[i].target, expected[i].target) << "call " << i;
        }
        EXPECT_EQ(log[i].arg, expected[i].arg) << "call " << i;
    }
}

// Unlike an empty document, a document with objects reads its materials before it is known whether
// any clone exists.
TEST_F(UpdateClonesTest, ReadsMaterialsEvenWithoutClones) {
    scene::Document document;
    Fill(document, {{"Box"}});
    document.AddMaterial("vintraxMarker");
    hostsim::StartCallLog();
    EXPECT_EQ(UpdateClones(vintrax::hostsim::ToHandle(document)), 0);
    const auto log = hostsim::StopCallLog();
    EXPECT_EQ(CallsOf(log, kHost_MQDoc_GetMaterialCount).size(), 1u);
    EXPECT_EQ(CallsOf(log, kHost_MQMat_GetName).size(), 1u);
    EXPECT_TRUE(CallsOf(log, kHost_MQObj_Clone).empty());
}

struct MarkerCase {
    std::vector<std::optional<std::string>> materials;  // nullopt: empty slot
    int expected;
    // This list shows that the search stops at the first match and skips the name of an empty slot
    // while still counting its index.
    std::vector<int> asked;  // MQDoc_GetMaterial indexes, in order
};

void PrintTo(const MarkerCase& c, std::ostream* os) { *os << c.materials.size() << " materials"; }

class FindMarkerMaterialTest : public BoundHostTest, public ::testing::WithParamInterface<MarkerCase> {};

TEST_P(FindMarkerMaterialTest, FindsTheFirstMatchAndStops) {
    const MarkerCase& c = GetParam();
    scene::Document document;
    for (const auto& name : c.materials) {
        if (name) {
            document.AddMaterial(*name);
        } else {
            vintrax::testing::AddEmptyMaterialSlot(document);
        }
    }
    hostsim::StartCallLog();
    EXPECT_EQ(FindMarkerMaterial(vintrax::hostsim::ToHandle(document)), c.expected);
    const auto log = hostsim::StopCallLog();
    std::vector<int> asked;
    for (const HostCall& call : CallsOf(log, kHost_MQDoc_GetMaterial)) asked.push_back(call.arg);
    EXPECT_EQ(asked, c.asked);
}

// The cases cover a case-insensitive first match that stops the search, an empty slot that still
// takes index 0, near-misses rejected because the whole name must match with no trimming, and an
// empty list that asks for no material.
INSTANTIATE_TEST_SUITE_P(
    Materials, FindMarkerMaterialTest,
    ::testing::Values(MarkerCase{{"a", "b", "VINTRAXMARKER", "c", "vintraxMarker"}, 2, {0, 1, 2}},
                      MarkerCase{{std::nullopt, "vintraxMarker"}, 1, {0, 1}},
                      MarkerCase{{"vintraxMarker2", "Marker", "vintraxMarker ", " vintraxMarker"}, -1, {0, 1, 2, 3}},
                      MarkerCase{{}, -1, {}}));

}  // namespace
}  // namespace vintrax

namespace vintrax {
namespace {

// A host that fills the whole name buffer and leaves out the terminating NUL.
MQObj_GetNameProc g_realObjectName = nullptr;
MQMat_GetNameProc g_realMaterialName = nullptr;
// The real name is written first. Everything from its NUL to the end of the buffer is then
// overwritten with 'x', so no byte in size is a terminator.
void VINTRAX_CALL ObjectNameWithoutNul(ObjectHandle object, char* buffer, int size) {
    g_realObjectName(object, buffer, size);
    for (char* p = buffer + std::strlen(buffer); p < buffer + size; ++p) *p = 'x';
}
void VINTRAX_CALL MaterialNameWithoutNul(MaterialHandle material, char* buffer, int size) {
    g_realMaterialName(material, buffer, size);
    for (char* p = buffer + std::strlen(buffer); p < buffer + size; ++p) *p = 'x';
}

// The source is read as "Box" followed by 'x' padding, so it no longer equals "Box" and the clone
// finds no source, giving 0. The material reads as "vintraxMarker" plus padding, which is not a
// match, giving -1.
TEST_F(UpdateClonesTest, NamesWithoutTerminatorAreReadWithinTheBuffer) {
    g_realObjectName = reinterpret_cast<MQObj_GetNameProc>(g_hostFunctions.slots[kHost_MQObj_GetName]);
    g_realMaterialName = reinterpret_cast<MQMat_GetNameProc>(g_hostFunctions.slots[kHost_MQMat_GetName]);
    g_hostFunctions.slots[kHost_MQObj_GetName] = reinterpret_cast<HostEntryPoint>(&ObjectNameWithoutNul);
    g_hostFunctions.slots[kHost_MQMat_GetName] = reinterpret_cast<HostEntryPoint>(&MaterialNameWithoutNul);
    scene::Document document;
    // Read as "vintrax[Box]xxx…" (64 bytes) and "Boxxx…": a clone without a source.
    Fill(document, {{"Box"}, {"vintrax[Box]"}});
    document.AddMaterial("vintraxMarker");
    EXPECT_EQ(UpdateClones(vintrax::hostsim::ToHandle(document)), 0);
    EXPECT_EQ(FindMarkerMaterial(vintrax::hostsim::ToHandle(document)), -1);
}

}  // namespace
}  // namespace vintrax

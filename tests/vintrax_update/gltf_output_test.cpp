// The tool's glTF output, read back with tinygltf: where each object lands,
// which meshes clones share, and what the plan refuses.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "obj/obj.h"
#include "tests/gltf/gltf_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/temporary_folder.h"
#include "tools/vintrax-update/gltf_scene.h"

namespace vintrax::update {
namespace {

namespace fs = std::filesystem;
using gltf::test::Floats;
using gltf::test::LoadGlb;
using gltf::test::LoadGltf;
using vintrax::testing::ReadFile;
using vintrax::testing::WriteFile;
using Position = std::array<float, 3>;

// Runs the update tool as a child process on small OBJ scenes inside a temporary folder, reads its
// glTF or GLB output back with tinygltf, and checks each node against the vertices the tool's OBJ
// output gives for the same scene. ObjPositions turns OBJ text into per-object point lists, World
// adds a node's translation to its mesh positions in float, and Bits and Near compare such lists
// exactly or within a number of units in the last place. Further tests cover how the output format
// is chosen, refusals that exit with status 2 and leave files untouched, node and material layout,
// the refusal to write GLB to a terminal, identical bytes across thread counts, and BuildGltfScene
// called directly. The fixture makes the temporary folder the working directory for each test and
// restores the old one afterwards. KeepSample copies outputs elsewhere only when an environment
// variable names a folder.
const std::string kLibrary = VINTRAX_LIBRARY;

// A source with a marker quad centred on (1, 1, 0); clone a has a marker quad
// centred on (11, 1, 0), clone b no marker face and a used box centred on
// (0, 0, 20). So the source needs a mesh for each kind of anchor.
const std::string kBothKinds =
    "o s\nv 0 0 0\nv 2 0 0\nv 2 2 0\nv 0 2 0\nv 1 1 4\n"
    "usemtl vintraxMarker\nf 1 2 3 4\nusemtl body\nf 1 2 5\nf 2 3 5\n"
    "o vintrax[s] a\nv 10 0 0\nv 12 0 0\nv 12 2 0\nv 10 2 0\nusemtl vintraxMarker\nf 6 7 8 9\n"
    "o vintrax[s] b\nv -1 -1 18\nv 1 1 22\nv 1 -1 18\nusemtl body\nf 10 11 12\n"
    "o tail\nv 7 7 7\nv 7 8 7\nv 8 7 7\nf 13 14 15\n";

class GltfOutputTest : public vintrax::testing::TemporaryFolderTest {
protected:
    // Runs the base setup first, then makes dir_ the working directory, so the tool is given
    // relative names like "in.obj" and relative files such as err.txt land in the folder.
    void SetUp() override {
        TemporaryFolderTest::SetUp();
        // Files are named as a user names them, from the folder they are in.
        previous_ = fs::current_path();
        fs::current_path(dir_);
    }
    // Restores the old working directory before the base teardown, so the process no longer sits
    // in dir_ when the base teardown runs; the error_code overload keeps a failed restore from
    // throwing during teardown.
    void TearDown() override {
        std::error_code ignored;
        fs::current_path(previous_, ignored);
        TemporaryFolderTest::TearDown();
    }

    // Prepends the tool's path and its plugin argument to the given arguments, feeds `input` to
    // the child's standard input and runs it in dir_; callers read status, out and err from the
    // result.
    vintrax::testing::ChildRun Tool(std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.begin(), {VINTRAX_UPDATE_TOOL, "--plugin", kLibrary});
        vintrax::testing::ChildOptions options;
        options.input = input;
        return vintrax::testing::RunChild(args, dir_, options);
    }

    // Working directory from before SetUp; TearDown returns to it.
    fs::path previous_;
};

// Each object's vertices as the OBJ update writes them, by `o` name.
std::map<std::string, std::vector<Position>> ObjPositions(const std::string& text) {
    // Vertices before any `o` line are kept under the empty name; an object with no `v` lines gets
    // no entry, because the map entry is only created on the first push_back.
    std::map<std::string, std::vector<Position>> objects;
    std::string name;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("o ", 0) == 0) name = line.substr(2);
        if (line.rfind("v ", 0) != 0) continue;
        std::istringstream numbers(line.substr(2));
        // Zero-initialised, so a `v` line with fewer than three numbers leaves the missing
        // coordinates at 0; numbers after the third, such as vertex colours, are not read.
        Position p{};
        numbers >> p[0] >> p[1] >> p[2];
        objects[name].push_back(p);
    }
    return objects;
}

// Where a node's vertices land, as a renderer adds them up in float.
std::vector<Position> World(const tinygltf::Model& m, const tinygltf::Node& node) {
    // Only translation is applied, never rotation or scale. It is narrowed from tinygltf's doubles
    // to float before adding, so the sum is the one a float renderer gets: with s's corner (0, 0,
    // 0) stored as (-1, -1, 0) in the shared mesh, clone a's translation (11, 1, 0) gives (10, 0,
    // 0), the clone's first vertex.
    std::vector<Position> out;
    if (node.mesh < 0) return out;
    Position t{0, 0, 0};
    if (!node.translation.empty())
        t = {float(node.translation[0]), float(node.translation[1]), float(node.translation[2])};
    for (const tinygltf::Primitive& primitive : m.meshes.at(static_cast<std::size_t>(node.mesh)).primitives) {
        const std::vector<float> p = Floats(m, primitive.attributes.at("POSITION"));
        // Steps through whole x, y, z triples; a trailing partial triple is dropped.
        for (std::size_t i = 0; i + 2 < p.size(); i += 3)
            out.push_back({p[i] + t[0], p[i + 1] + t[1], p[i + 2] + t[2]});
    }
    return out;
}

// Compares exact float bit patterns: any one-unit difference, or -0 against +0, makes two points
// differ; as a set, order and repeated points are ignored.
std::set<std::array<std::uint32_t, 3>> Bits(const std::vector<Position>& points) {
    std::set<std::array<std::uint32_t, 3>> bits;
    for (const Position& p : points)
        bits.insert({std::bit_cast<std::uint32_t>(p[0]), std::bit_cast<std::uint32_t>(p[1]),
                     std::bit_cast<std::uint32_t>(p[2])});
    return bits;
}

// Every point of `got` within `ulps` units in the last place (of the largest
// coordinate of `want`) of some point of `want`.
bool Near(const std::vector<Position>& got, const std::vector<Position>& want, float ulps) {
    // The tolerance scales with the largest coordinate magnitude in `want`: for largest 2 the gap
    // to the next float is 2^-22, so ulps 2 allows about 4.8e-7. With ulps 0 only equal values
    // pass; an empty `want` fails any point, and an empty `got` always passes.
    float largest = 0;
    for (const Position& p : want)
        for (const float c : p) largest = std::max(largest, std::abs(c));
    const float tolerance = ulps * (std::nextafter(largest, INFINITY) - largest);
    // Checks one direction only; callers check both ways so each set lies within tolerance of the
    // other.
    return std::all_of(got.begin(), got.end(), [&](const Position& g) {
        return std::any_of(want.begin(), want.end(), [&](const Position& w) {
            return std::abs(g[0] - w[0]) <= tolerance && std::abs(g[1] - w[1]) <= tolerance &&
                   std::abs(g[2] - w[2]) <= tolerance;
        });
    });
}

// Index of the first node with that name, or -1 when none has it.
int NodeNamed(const tinygltf::Model& m, const std::string& name) {
    for (std::size_t i = 0; i < m.nodes.size(); ++i)
        if (m.nodes[i].name == name) return static_cast<int>(i);
    return -1;
}

// Writes the file where the validator test finds it, when asked to.
void KeepSample(const std::string& name, const fs::path& file) {
    // Does nothing unless VINTRAX_GLTF_TOOL_SAMPLES is set; the copy keeps the file's extension
    // under the case name and replaces an earlier sample.
    const char* folder = std::getenv("VINTRAX_GLTF_TOOL_SAMPLES");
    if (folder == nullptr) return;
    fs::create_directories(folder);
    fs::copy_file(file, fs::path(folder) / (name + file.extension().string()), fs::copy_options::overwrite_existing);
}

// One node's expected mesh and translation, checked after the position comparison.
struct Expected {
    std::string object;
    // Compared with the name of the mesh the node uses.
    std::string meshOf;                   // whose geometry the node's mesh holds
    std::optional<Position> translation;  // none: no translation
};

// An empty `figures` skips the report check; an empty `nodes` leaves only the position comparison
// against the OBJ output.
struct ExactnessCase {
    const char* name;
    std::string scene;
    std::string figures;  // the report's "gltf" object
    std::vector<Expected> nodes;
    // A value of 4 or more also switches clones from the exact check to Near.
    float ulps;  // how far from the OBJ's text a node may land (0: bit for bit)
};

// Clones land where the OBJ update puts them, bit for bit, whether they share
// their source's mesh or have one of their own; sources and placeholders
// within two units in the last place; clones up to date within tolerance
// within that tolerance of their text.
TEST_F(GltfOutputTest, NodesLandWhereTheObjUpdatePutsThem) {
    // Coordinates this large have coarse float spacing (2^-7 near 100000), so a box centre
    // computed another way than the halved float sum would show up.
    const std::string farSource =
        "o far\nv 100000.3 -3000.7 12345.6\nv 100001.9 -3000.1 12345.6\nv 100000.3 -2999.3 12347.1\nf 1 2 3\n";
    // both_kinds gives three meshes for four nodes because b is placed by its box while a is
    // placed by its marker, so the source s needs one mesh per anchor kind.
    const std::vector<ExactnessCase> cases = {
        {"both_kinds",
         kBothKinds,
         R"({"nodes":4,"meshes":3,"shared":2,"own_mesh":[],"images":0})",
         {{"s", "s", Position{1, 1, 0}},
          {"vintrax[s] a", "s", Position{11, 1, 0}},
          {"vintrax[s] b", "s", Position{0, 0, 20}},
          {"tail", "tail", std::nullopt}},
         2},
        {"clone_before_source",
         "o vintrax[s] a\nv 10 0 0\nv 12 0 0\nv 12 2 0\nv 10 2 0\nusemtl vintraxMarker\nf 1 2 3 4\n"
         "o s\nv 0 0 0\nv 2 0 0\nv 2 2 0\nv 0 2 0\nv 1 1 4\nusemtl vintraxMarker\nf 5 6 7 8\nusemtl body\nf 5 6 9\n",
         R"({"nodes":2,"meshes":1,"shared":1,"own_mesh":[],"images":0})",
         {{"vintrax[s] a", "s", Position{11, 1, 0}}, {"s", "s", Position{1, 1, 0}}},
         2},
        {"empty_placeholder",
         kBothKinds + "o vintrax[s] e\n",
         R"({"nodes":5,"meshes":3,"shared":3,"own_mesh":[],"images":0})",
         {{"vintrax[s] e", "s", Position{1, 1, 0}}, {"s", "s", Position{1, 1, 0}}},
         2},
        {"placeholder_only",
         "o s\nv 0 0 0\nv 2 0 0\nv 0 2 0\nf 1 2 3\no vintrax[s] e\n",
         R"({"nodes":2,"meshes":1,"shared":1,"own_mesh":[],"images":0})",
         {{"s", "s", std::nullopt}, {"vintrax[s] e", "s", std::nullopt}},
         0},
        {"far_box_centres",
         farSource + "o vintrax[far] c\nv -70000.1 52.3 -9.9\nv -69998.6 53.4 -8.2\nf 4 5 4\n",
         "",
         // The halved sums of the boxes' corners, in float.
         {{"far", "far",
           Position{(100000.3f + 100001.9f) * 0.5f, (-3000.7f + -2999.3f) * 0.5f, (12345.6f + 12347.1f) * 0.5f}},
          {"vintrax[far] c", "far",
           Position{(-70000.1f + -69998.6f) * 0.5f, (52.3f + 53.4f) * 0.5f, (-9.9f + -8.2f) * 0.5f}}},
         2},
        {"up_to_date_within_tolerance",
         "o s\nv 0 0 0\nv 2 0 0\nv 0 2 0\nf 1 2 3\no vintrax[s] c\nv 10.000001 0 0\nv 12 0 0\nv 10 2 0\nf 4 5 6\n",
         "",
         {},
         4},
    };
    // Each case runs the tool twice: once to OBJ, whose vertices are the reference, and once to
    // GLB with a JSON report; the input must come out unchanged both times.
    for (const ExactnessCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir_ / "in.obj", c.scene);
        const auto obj = Tool({"in.obj", "-o", "out.obj"});
        ASSERT_EQ(obj.status, 0) << obj.err;
        const auto glb = Tool({"in.obj", "-o", "out.glb", "--report=json"});
        ASSERT_EQ(glb.status, 0) << glb.err;
        EXPECT_EQ(ReadFile(dir_ / "in.obj"), c.scene);
        KeepSample(c.name, dir_ / "out.glb");
        if (!c.figures.empty()) {
            // Plain substring search, so the report's key order and spacing must match the
            // expected text exactly.
            EXPECT_NE(glb.out.find("\"gltf\":" + c.figures), std::string::npos) << glb.out;
        }
        const tinygltf::Model m = LoadGlb(ReadFile(dir_ / "out.glb"));
        const auto want = ObjPositions(ReadFile(dir_ / "out.obj"));
        // The scene holds exactly one root node per object that has vertices in the OBJ output.
        ASSERT_EQ(m.scenes.at(0).nodes.size(), want.size());
        for (const auto& [name, positions] : want) {
            SCOPED_TRACE(name);
            const int index = NodeNamed(m, name);
            ASSERT_GE(index, 0);
            const std::vector<Position> world = World(m, m.nodes[static_cast<std::size_t>(index)]);
            // Names starting "vintrax[" are clones, except those containing "] e", the
            // placeholders of these cases; clones must match bit for bit unless the case allows 4
            // units or more.
            const bool clone = name.rfind("vintrax[", 0) == 0 && name.find("] e") == std::string::npos;
            if (clone && c.ulps < 4) {
                EXPECT_EQ(Bits(world), Bits(positions));
            } else {
                EXPECT_TRUE(Near(world, positions, c.ulps));
                EXPECT_TRUE(Near(positions, world, c.ulps));
            }
        }
        // Expected translations are compared after narrowing to float, matching World's
        // arithmetic.
        for (const Expected& e : c.nodes) {
            SCOPED_TRACE(e.object);
            const tinygltf::Node& node = m.nodes.at(static_cast<std::size_t>(NodeNamed(m, e.object)));
            EXPECT_EQ(m.meshes.at(static_cast<std::size_t>(node.mesh)).name, e.meshOf);
            if (e.translation) {
                ASSERT_EQ(node.translation.size(), 3u);
                for (int k = 0; k < 3; ++k) EXPECT_EQ(float(node.translation[k]), (*e.translation)[k]);
            } else {
                EXPECT_TRUE(node.translation.empty());
            }
        }
    }
}

// Found copies are drawn with their source's mesh: exactly where they were
// when the rule gives their bits, else within its allowance; --exact finds,
// and so moves, only the first kind.
TEST_F(GltfOutputTest, FoundCopiesShareTheirSourcesMesh) {
    // exact is box moved by (10, 0, 0); printed is box moved by (1.1, 0.7, 0.3) written with six
    // decimals, so the shift need not reproduce its bits in float; other has a taller apex and
    // different texture indices, so it is not a copy.
    const std::string scene =
        "o box\nv 0 0 0\nv 2 0 0\nv 2 2 0\nv 1 1 3\nvt 0 0\nvt 1 0\nvt 1 1\nf 1/1 2/2 3/3\nf 1/1 3/3 4/2\n"
        "o exact\nv 10 0 0\nv 12 0 0\nv 12 2 0\nv 11 1 3\nvt 0 0\nvt 1 0\nvt 1 1\nf 5/4 6/5 7/6\nf 5/4 7/6 8/5\n"
        "o printed\nv 1.100000 0.700000 0.300000\nv 3.100000 0.700000 0.300000\nv 3.100000 2.700000 0.300000\n"
        "v 2.100000 1.700000 3.300000\nf 9/1 10/2 11/3\nf 9/1 11/3 12/2\n"
        "o other\nv 0 0 9\nv 2 0 9\nv 2 2 9\nv 1 1 13\nf 13/1 14/2 15/3\nf 13/1 15/3 16/1\n";
    WriteFile(dir_ / "in.obj", scene);
    struct Case {
        bool exact;
        std::string figures;
        std::vector<std::string> shared;
    };
    // Without --exact both copies share box's mesh, leaving other as the only extra mesh; with
    // --exact printed keeps a mesh of its own.
    const Case cases[] = {
        {false,
         R"({"nodes":4,"meshes":2,"shared":0,"shared_copies":2,"own_mesh":[],"images":0})",
         {"exact", "printed"}},
        {true, R"({"nodes":4,"meshes":3,"shared":0,"shared_copies":1,"own_mesh":[],"images":0})", {"exact"}},
    };
    // The reference is the input text itself.
    const auto want = ObjPositions(scene);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exact);
        std::vector<std::string> args = {"in.obj", "--find-copies", "-o", "out.glb", "--report=json"};
        if (c.exact) args.push_back("--exact");
        const auto run = Tool(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("\"gltf\":" + c.figures), std::string::npos) << run.out;
        KeepSample(c.exact ? "copies_exact" : "copies", dir_ / "out.glb");
        const tinygltf::Model m = LoadGlb(ReadFile(dir_ / "out.glb"));
        for (const std::string name : {"exact", "printed"}) {
            SCOPED_TRACE(name);
            const tinygltf::Node& node = m.nodes.at(static_cast<std::size_t>(NodeNamed(m, name)));
            const bool shared = std::count(c.shared.begin(), c.shared.end(), name) > 0;
            // A shared node must use the mesh named "box"; otherwise its mesh carries the node's
            // own name.
            EXPECT_EQ(m.meshes.at(static_cast<std::size_t>(node.mesh)).name, shared ? "box" : name);
            const std::vector<Position> world = World(m, node);
            // exact must land bit for bit; printed only within 4 units of its text.
            if (name == "exact") {
                EXPECT_EQ(Bits(world), Bits(want.at(name)));
            } else {
                EXPECT_TRUE(Near(world, want.at(name), 4));
            }
        }
    }
}

// The format by --to, else by the -o name's ending in any letter case, else
// OBJ; the input is never touched.
TEST_F(GltfOutputTest, FormatComesFromToThenTheOutputName) {
    struct Case {
        std::vector<std::string> args;
        std::string out;  // file written, "" for standard output
        const char* format;
    };
    // --to wins over the -o ending, endings match in any case, "-o -" or no -o means standard
    // output, and an ending that names no format, such as .bin, needs --to.
    const std::vector<Case> cases = {
        {{"-o", "a.glb"}, "a.glb", "glb"},
        {{"-o", "a.GLTF"}, "a.GLTF", "gltf"},
        {{"--to", "glb", "-o", "a.bin"}, "a.bin", "glb"},
        {{"--to=gltf"}, "", "gltf"},
        {{"--to", "glb", "-o", "-"}, "", "glb"},
        {{"-o", "a.obj"}, "a.obj", "obj"},
        {{"--to", "obj", "-o", "a.txt"}, "a.txt", "obj"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.args.back());
        WriteFile(dir_ / "in.obj", kBothKinds);
        std::vector<std::string> args = c.args;
        args.push_back("in.obj");
        const auto run = Tool(args);
        ASSERT_EQ(run.status, 0) << run.err;
        // Bytes come from standard output when no file is expected.
        const std::string bytes = c.out.empty() ? run.out : ReadFile(dir_ / c.out);
        EXPECT_EQ(ReadFile(dir_ / "in.obj"), kBothKinds);
        // kBothKinds has four objects, so either glTF form must hold four nodes; OBJ output must
        // start with the first object's line.
        if (std::string(c.format) == "glb") {
            EXPECT_EQ(LoadGlb(bytes).nodes.size(), 4u);
        } else if (std::string(c.format) == "gltf") {
            EXPECT_EQ(LoadGltf(bytes).nodes.size(), 4u);
        } else {
            EXPECT_EQ(bytes.rfind("o s\n", 0), 0u);
        }
    }
}

// Refused before anything is read or written.
TEST_F(GltfOutputTest, RefusalsLeaveEverythingAsItWas) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // --to is refused when it disagrees with the -o ending (in any case, or glb against gltf),
    // when it names an unknown format, and together with --in-place or --check.
    const std::vector<Case> cases = {
        {{"--to", "glb", "-o", "x.obj"}, "contradicts the -o name"},
        {{"--to", "obj", "-o", "x.GLB"}, "contradicts the -o name"},
        {{"--to", "gltf", "-o", "x.glb"}, "contradicts the -o name"},
        {{"--to", "fbx", "-o", "x.glb"}, "--to takes obj, glb or gltf"},
        {{"--to", "glb", "--in-place"}, "--in-place"},
        {{"--to", "gltf", "--check"}, "--check"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        WriteFile(dir_ / "in.obj", kBothKinds);
        std::vector<std::string> args = c.args;
        args.push_back("in.obj");
        const auto run = Tool(args);
        // Status 2, nothing on standard output, the input unchanged and no output file created.
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty());
        EXPECT_EQ(ReadFile(dir_ / "in.obj"), kBothKinds);
        EXPECT_FALSE(fs::exists(dir_ / "x.obj") || fs::exists(dir_ / "x.glb") || fs::exists(dir_ / "x.GLB"));
    }
}

// One node per object in file order; the leading part and an empty name give
// no name, an object without elements no mesh.
TEST_F(GltfOutputTest, OneNodePerObject) {
    // The leading vertex sits outside any object, so face indices in s start at 2; "o " gives an
    // empty name and "o nothing" has no elements.
    WriteFile(dir_ / "in.obj", "v 5 5 5\no s\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 2 3 4\no \no nothing\n");
    const auto run = Tool({"in.obj", "-o", "out.gltf"});
    ASSERT_EQ(run.status, 0) << run.err;
    KeepSample("one_node_per_object", dir_ / "out.gltf");
    const tinygltf::Model m = LoadGltf(ReadFile(dir_ / "out.gltf"));
    std::vector<std::string> nodes;
    for (const tinygltf::Node& node : m.nodes) nodes.push_back(node.name + (node.mesh >= 0 ? "+mesh" : ""));
    // The leading part and the empty name both give unnamed nodes; only s has a mesh.
    EXPECT_EQ(nodes, (std::vector<std::string>{"", "s+mesh", "", "nothing"}));
    // All four nodes are roots of the scene, in file order.
    EXPECT_EQ(m.scenes.at(0).nodes, (std::vector<int>{0, 1, 2, 3}));
}

// glTF never goes over the OBJ it is made from, under whatever name.
TEST_F(GltfOutputTest, NeverOverTheInput) {
    WriteFile(dir_ / "in.obj", kBothKinds);
    // Writing to scene.glb would go through the link onto in.obj, so the first case tests refusal
    // through another name and the second names the input directly.
    fs::create_symlink("in.obj", dir_ / "scene.glb");
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"-o", "scene.glb"}, {"--to", "gltf", "-o", "in.obj"}}) {
        SCOPED_TRACE(args.back());
        std::vector<std::string> run = args;
        run.push_back("in.obj");
        const auto refused = Tool(run);
        EXPECT_EQ(refused.status, 2);
        EXPECT_FALSE(refused.err.empty());
        EXPECT_EQ(ReadFile(dir_ / "in.obj"), kBothKinds);
    }
}

// Texture coordinates, normals, colours and materials from the library beside
// the file; a textured material on faces without coordinates goes untextured.
TEST_F(GltfOutputTest, AttributesAndMaterialsComeAlong) {
    // A one-pixel PNG the textured material refers to.
    const std::string png = gltf::test::OnePixelPng(200, 100, 50);
    WriteFile(dir_ / "look.png", png);
    // A library name containing a space, which the scene's first mtllib line must take as one
    // name.
    WriteFile(dir_ / "my looks.mtl", "newmtl red\nKd 1 0 0\nnewmtl tex\nKd 1 1 1\nmap_Kd look.png\n");
    // absent.mtl is missing and must be reported, the commented line ignored, and the indented
    // line ending in CR still read; object t uses the textured material on faces without
    // coordinates.
    const std::string scene =
        "mtllib my looks.mtl\nmtllib absent.mtl\n# mtllib commented.mtl\n \tmtllib indented.mtl\r\n"
        "o s\nv 0 0 0 1 0 0\nv 1 0 0 0 1 0\nv 0 1 0 0 0 1\nv 1 1 0 1 0.5 0.5 0.5\nvt 0 0\nvt 1 0\nvt 0 1\nvn 0 0 1\n"
        "usemtl red\nf 1//1 2//1 3//1\nusemtl tex\nf 1/1 2/2 3/3\nusemtl other\nl 1 4\n"
        "o t\nusemtl tex\nf 2 4 3\n";
    WriteFile(dir_ / "in.obj", scene);
    const auto run = Tool({"in.obj", "-o", "out.gltf", "--report=json"});
    ASSERT_EQ(run.status, 0) << run.err;
    KeepSample("attributes", dir_ / "out.gltf");
    EXPECT_NE(run.out.find("absent.mtl"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("indented.mtl"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("commented.mtl"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("drawn without its texture"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"images\":1}"), std::string::npos) << run.out;
    const tinygltf::Model m = LoadGltf(ReadFile(dir_ / "out.gltf"));
    // One mesh each for s and t.
    ASSERT_EQ(m.meshes.size(), 2u);
    std::vector<std::string> materials;
    for (const tinygltf::Mesh& mesh : m.meshes) {
        for (const tinygltf::Primitive& p : mesh.primitives) {
            const tinygltf::Material& material = m.materials.at(static_cast<std::size_t>(p.material));
            const bool textured = material.pbrMetallicRoughness.baseColorTexture.index >= 0;
            materials.push_back(material.name + (textured ? "+texture" : ""));
            // A primitive carries TEXCOORD_0 exactly when its material is textured, and every
            // primitive carries COLOR_0.
            EXPECT_EQ(textured, p.attributes.count("TEXCOORD_0") == 1);
            EXPECT_EQ(p.attributes.count("COLOR_0"), 1u);
        }
    }
    // One entry per primitive in mesh order: s's red faces, textured faces and its line under an
    // unknown material, then t's faces, whose material lost its texture.
    EXPECT_EQ(materials, (std::vector<std::string>{"red", "tex+texture", "other", "tex"}));
    // red's Kd becomes the base colour with alpha 1.
    EXPECT_EQ(m.materials.at(0).pbrMetallicRoughness.baseColorFactor, (std::vector<double>{1, 0, 0, 1}));
    const std::vector<float> uv = Floats(m, m.meshes[0].primitives[1].attributes.at("TEXCOORD_0"));
    // Coordinates (0, 0), (1, 0), (0, 1) come out as (0, 1), (1, 1), (0, 0): v becomes 1 - v,
    // since glTF's texture origin is top-left where OBJ's is bottom-left.
    EXPECT_EQ(uv, (std::vector<float>{0, 1, 1, 1, 0, 0}));
    // Without --report=json the same figures appear as a line of text on standard error.
    const auto text = Tool({"in.obj", "-o", "out.glb"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.err.find("\nglTF: 2 nodes, 2 meshes, 0 drawn with their source's mesh, 0 with a mesh of their own, "
                            "1 image\n"),
              std::string::npos)
        << text.err;
}

// A GLB is never written to a terminal, however standard output is named.
TEST_F(GltfOutputTest, NoGlbOnATerminal) {
    WriteFile(dir_ / "in.obj", kBothKinds);
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--to", "glb"}, {"--to=glb", "-o", "-"}}) {
        SCOPED_TRACE(args.back());
        // A pseudo-terminal pair: the child's standard output is the slave side, so it is a
        // terminal however it is named on the command line.
        const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(terminal, 0);
        ASSERT_EQ(::grantpt(terminal), 0);
        ASSERT_EQ(::unlockpt(terminal), 0);
        const int other = ::open(::ptsname(terminal), O_RDWR | O_NOCTTY);
        ASSERT_GE(other, 0);
        std::vector<std::string> command = {VINTRAX_UPDATE_TOOL, "--plugin", kLibrary};
        command.insert(command.end(), args.begin(), args.end());
        command.push_back("in.obj");
        // Pointers into `command`, which the forked child keeps as its own copy until execv
        // replaces it.
        std::vector<char*> argv;
        for (std::string& word : command) argv.push_back(word.data());
        argv.push_back(nullptr);
        // The tool is started by hand because standard output must be the terminal; its standard
        // error goes to err.txt in dir_, the working directory.
        const pid_t child = ::fork();
        if (child == 0) {
            const int error = ::open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
            // Exits with 127 when setup or exec fails, which the status check then rejects.
            if (error < 0 || ::dup2(other, 1) < 0 || ::dup2(error, 2) < 0) ::_exit(127);
            ::close(terminal);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(other);
        int status = 0;
        // The master side is closed only once the child has been reaped.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(terminal);
        // Expects the refusal status 2 and a message mentioning binary output.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
        EXPECT_NE(ReadFile(dir_ / "err.txt").find("binary"), std::string::npos) << ReadFile(dir_ / "err.txt");
    }
}

// The same bytes whatever the number of threads.
TEST_F(GltfOutputTest, SameBytesAtAnyThreadCount) {
    // The first run's bytes are the reference the later runs must equal.
    std::string first;
    for (const char* jobs : {"1", "2", "8"}) {
        const auto run = Tool({"-j", jobs, VINTRAX_EXAMPLES_DIR "/robot_arms.obj", "-o", "arms.glb"});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string bytes = ReadFile(dir_ / "arms.glb");
        if (first.empty()) first = bytes;
        EXPECT_EQ(bytes, first) << jobs;
    }
    KeepSample("robot_arms", dir_ / "arms.glb");
}

// A clone is drawn with its source's mesh only when that gives its vertices
// bit for bit; else it keeps a mesh of its own, at no translation, and says why.
TEST(GltfSceneTest, CloneKeepsAMeshOfItsOwnUnlessExact) {
    // Calls BuildGltfScene directly on a read scene with a hand-made measurement, without running
    // the tool; the source's box centre is (1, 1, 0) and the clone is it moved by (10, 0, 0).
    const std::string source = "o s\nv 0 0 0\nv 2 0 0\nv 0 2 0\nf 1 2 3\n";
    const std::string clone = "o vintrax[s] c\nv 10 0 0\nv 12 0 0\nv 10 2 0\nf 4 5 6\n";
    struct Case {
        const char* name;
        std::string scene;
        Point3 to;        // where the clone's anchor is said to have been
        const char* why;  // "": drawn with the source's mesh
    };
    // The float just above 11, one unit off the true anchor, so translating the shared mesh can no
    // longer give the clone's vertices exactly.
    const float above11 = std::nextafter(11.0f, 12.0f);
    const std::vector<Case> cases = {
        {"exact", source + clone, {11, 1, 0}, ""},
        {"anchor a unit off", source + clone, {above11, 1, 0}, "bit for bit"},
        {"more elements", source + clone + "f 4 6 5\n", {11, 1, 0}, "elements differ"},
        {"another material",
         source + "o vintrax[s] c\nv 10 0 0\nv 12 0 0\nv 10 2 0\nusemtl red\nf 4 5 6\n",
         {11, 1, 0},
         "elements differ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const obj::ObjScene scene = obj::ReadObj(c.scene, "t.obj");
        // A single measured clone, placed by its box, with source anchor (1, 1, 0) and the anchor
        // c.to.
        const std::vector<MeasuredClone> measured = {{1, 0, AnchorKind::kBounds, Point3{1, 1, 0}, c.to}};
        const GltfScene built = BuildGltfScene(scene, "t.obj", measured);
        const std::vector<gltf::Node>& nodes = built.model.nodes;
        ASSERT_EQ(nodes.size(), 2u);
        // An empty reason means sharing: both nodes use one mesh, the clone is translated to c.to
        // and the source to its own anchor.
        if (*c.why == '\0') {
            EXPECT_TRUE(built.figures.ownMesh.empty());
            EXPECT_EQ(built.figures.shared, 1);
            EXPECT_EQ(nodes[1].mesh, nodes[0].mesh);
            EXPECT_EQ(nodes[1].translation, (std::array<float, 3>{c.to.x, c.to.y, c.to.z}));
            EXPECT_EQ(nodes[0].translation, (std::array<float, 3>{1, 1, 0}));
            continue;
        }
        // Otherwise the clone is listed with a reason, neither node is translated, and the clone's
        // mesh holds its own text, starting at x = 10.
        ASSERT_EQ(built.figures.ownMesh.size(), 1u);
        EXPECT_EQ(built.figures.ownMesh[0].object, "vintrax[s] c");
        EXPECT_NE(built.figures.ownMesh[0].reason.find(c.why), std::string::npos) << built.figures.ownMesh[0].reason;
        EXPECT_EQ(built.figures.shared, 0);
        EXPECT_NE(nodes[1].mesh, nodes[0].mesh);
        EXPECT_FALSE(nodes[0].translation.has_value());
        EXPECT_FALSE(nodes[1].translation.has_value());
        const std::vector<float>& positions =
            built.model.accessors
                .at(static_cast<std::size_t>(
                    built.model.meshes.at(static_cast<std::size_t>(nodes[1].mesh)).primitives.at(0).position))
                .floats;
        EXPECT_EQ(positions.at(0), 10.0f);
    }
}

}  // namespace
}  // namespace vintrax::update

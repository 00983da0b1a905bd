// Small scenes of every kind the tool writes, read back with tinygltf. With
// VINTRAX_GLTF_SAMPLES set to a folder, they are also written there for the
// official validator (see CMakeLists.txt).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "gltf/materials.h"
#include "gltf/primitives.h"
#include "gltf/writer.h"
#include "tests/gltf/gltf_test_support.h"

namespace vintrax::gltf {
namespace {

// Writes the binary form and checks that GlbSize predicted its exact byte count.
std::string Glb(const Model& model) {
    platform::StringSink sink;
    WriteGlb(model, sink);
    EXPECT_EQ(sink.text.size(), GlbSize(model));
    return sink.text;
}

std::string Gltf(const Model& model) {
    platform::StringSink sink;
    WriteGltf(model, sink);
    return sink.text;
}

// Saves a sample only when VINTRAX_GLTF_SAMPLES names a folder. The folder is created first so a
// new path works, and the stream is checked after close to catch a write that failed.
void Keep(const std::string& name, const std::string& bytes) {
    const char* folder = std::getenv("VINTRAX_GLTF_SAMPLES");
    if (folder == nullptr || *folder == '\0') return;
    std::filesystem::create_directories(folder);
    std::ofstream out(std::filesystem::path(folder) / name, std::ios::binary);
    out << bytes;
    out.close();
    EXPECT_TRUE(out) << "could not write " << name << " in " << folder;
}

Corner At(float x, float y, float z) {
    Corner c;
    c.position = {x, y, z};
    return c;
}

// An L-shaped slab's top (a concave face with normals and texture
// coordinates) and one side wall in a second, see-through material.
Model SharedMeshScene() {
    Model model;
    model.materials.push_back(DefaultMaterial());
    obj::MtlMaterial glass;
    // The quotes in the name have to survive JSON escaping.
    glass.name = "glass \"blue\"";
    glass.kd = std::array<float, 3>{0.2f, 0.4f, 1};
    // d 0.5 gives alpha 0.5, which reads back as BLEND. Ns 50 gives roughness sqrt(2 / 52).
    glass.d = 0.5f;
    glass.ns = 50;
    model.materials.push_back(MaterialFromMtl(glass));

    std::vector<Corner> corners;
    // An L of six corners in the plane y = 1, concave at (1, 1), so it takes 4 triangles. The
    // texture coordinates are each corner halved, mapping 0..2 onto 0..1.
    const float l[][2] = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    for (const auto& p : l) {
        Corner c = At(p[0], 1, p[1]);
        c.texcoord = {p[0] / 2, p[1] / 2};
        c.normal = {0, 1, 0};
        c.has = Corner::kTexcoord | Corner::kNormal;
        corners.push_back(c);
    }
    // The wall's four corners lie in z = 0 and carry no attributes.
    for (const auto& p : {std::array<float, 3>{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}})
        corners.push_back(At(p[0], p[1], p[2]));
    // The L uses corners 0 to 5 in material 0, and the wall uses corners 6 to 9 in material 1.
    const std::vector<Element> elements = {{ElementKind::kFace, 0, 0, 6}, {ElementKind::kFace, 1, 6, 4}};
    const std::vector<BuiltPrimitive> built = BuildPrimitives(corners, elements);

    const std::vector<SharedAccessors> shared = AddSharedAccessors(model, built);
    // The source mesh stores absolute positions, and the clone mesh stores them less `anchor`.
    // Both use the same shared accessors.
    const int source = AddMesh(model, built, shared, {0, 0, 0}, "Arm");
    const std::array<float, 3> anchor{1, 0.5f, 1};
    const int clone = AddMesh(model, built, shared, anchor, "Arm, placed");
    // The last node, with mesh -1 and no translation, is an empty node. The right clone's tiny z
    // checks a float that must read back bit for bit.
    model.nodes.push_back({"Arm", source, std::nullopt});
    model.nodes.push_back({"vintrax[Arm] left", clone, std::array<float, 3>{-5, 0.5f, 1}});
    model.nodes.push_back({"vintrax[Arm] right", clone, std::array<float, 3>{5, 0.5f, 7.038531e-26f}});
    model.nodes.push_back({"Empty", -1, std::nullopt});
    return model;
}

TEST(GltfSamples, ClonesShareAMeshAndEveryAccessorButPosition) {
    const Model model = SharedMeshScene();
    const std::string glb = Glb(model);
    const std::string gltf = Gltf(model);
    Keep("shared_mesh.glb", glb);
    Keep("shared_mesh.gltf", gltf);
    // The same checks run on both the binary and the JSON form.
    for (const tinygltf::Model& read : {test::LoadGlb(glb), test::LoadGltf(gltf)}) {
        ASSERT_EQ(read.nodes.size(), 4u);
        EXPECT_EQ(read.scenes.at(0).nodes, (std::vector<int>{0, 1, 2, 3}));
        EXPECT_EQ(read.nodes[0].mesh, 0);
        // std::nullopt writes no translation, which tinygltf reads as an empty vector.
        EXPECT_TRUE(read.nodes[0].translation.empty());
        EXPECT_EQ(read.nodes[1].mesh, 1);
        EXPECT_EQ(read.nodes[2].mesh, 1);
        EXPECT_EQ(read.nodes[3].mesh, -1);
        EXPECT_EQ(read.nodes[2].name, "vintrax[Arm] right");
        EXPECT_EQ(read.nodes[1].translation, (std::vector<double>{-5, 0.5, 1}));
        // The float widened to double must match exactly, and narrowing it back must give the same
        // float.
        EXPECT_EQ(read.nodes[2].translation, (std::vector<double>{5, 0.5, static_cast<double>(7.038531e-26f)}));
        EXPECT_EQ(static_cast<float>(read.nodes[2].translation[2]), 7.038531e-26f);

        ASSERT_EQ(read.meshes.size(), 2u);
        ASSERT_EQ(read.meshes[0].primitives.size(), 2u);
        for (std::size_t p = 0; p < 2; ++p) {
            const tinygltf::Primitive& a = read.meshes[0].primitives[p];
            const tinygltf::Primitive& b = read.meshes[1].primitives[p];
            EXPECT_EQ(a.indices, b.indices);
            EXPECT_EQ(a.material, static_cast<int>(p));
            EXPECT_EQ(a.mode, TINYGLTF_MODE_TRIANGLES);
            // Every attribute except POSITION points at the same accessor.
            EXPECT_NE(a.attributes.at("POSITION"), b.attributes.at("POSITION"));
            std::map<std::string, int> sharedA = a.attributes, sharedB = b.attributes;
            sharedA.erase("POSITION");
            sharedB.erase("POSITION");
            EXPECT_EQ(sharedA, sharedB);
            // The clone's positions are the source's less its anchor.
            const std::vector<float> absolute = test::Floats(read, a.attributes.at("POSITION"));
            const std::vector<float> relative = test::Floats(read, b.attributes.at("POSITION"));
            ASSERT_EQ(absolute.size(), relative.size());
            const float anchor[] = {1, 0.5f, 1};
            for (std::size_t k = 0; k < absolute.size(); ++k) EXPECT_EQ(relative[k], absolute[k] - anchor[k % 3]);
        }
        // The L's 4 triangles and the wall's 2; the top has normals and
        // texture coordinates, the wall neither.
        const tinygltf::Primitive& top = read.meshes[0].primitives[0];
        // Six corners give 4 triangles, or 12 indices. With only 6 vertices, 16-bit indices are
        // enough.
        EXPECT_EQ(read.accessors.at(top.indices).count, 12u);
        EXPECT_EQ(read.accessors.at(top.indices).componentType, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT);
        EXPECT_EQ(top.attributes.count("NORMAL"), 1u);
        EXPECT_EQ(top.attributes.count("TEXCOORD_0"), 1u);
        const tinygltf::Primitive& wall = read.meshes[0].primitives[1];
        EXPECT_EQ(read.accessors.at(wall.indices).count, 6u);
        // The wall has only POSITION, since none of its corners has normals or texture
        // coordinates.
        EXPECT_EQ(wall.attributes.size(), 1u);
        const tinygltf::Accessor& position = read.accessors.at(top.attributes.at("POSITION"));
        // Every L corner has y = 1, with x and z between 0 and 2.
        EXPECT_EQ(position.minValues, (std::vector<double>{0, 1, 0}));
        EXPECT_EQ(position.maxValues, (std::vector<double>{2, 1, 2}));

        ASSERT_EQ(read.materials.size(), 2u);
        // The default material has alpha 1 and a base colour of 0.8 grey.
        EXPECT_EQ(read.materials[0].alphaMode, "OPAQUE");
        EXPECT_EQ(
            read.materials[0].pbrMetallicRoughness.baseColorFactor,
            (std::vector<double>{static_cast<double>(0.8f), static_cast<double>(0.8f), static_cast<double>(0.8f), 1}));
        EXPECT_EQ(read.materials[1].name, "glass \"blue\"");
        EXPECT_EQ(read.materials[1].alphaMode, "BLEND");
        EXPECT_EQ(read.materials[1].pbrMetallicRoughness.metallicFactor, 0);
        // sqrt(2 / (50 + 2)) is computed in float and then widened, so the comparison can be
        // exact.
        EXPECT_EQ(read.materials[1].pbrMetallicRoughness.roughnessFactor, static_cast<double>(std::sqrt(2.0f / 52)));
    }
}

TEST(GltfSamples, LinesAndPoints) {
    std::vector<Corner> corners;
    for (int i = 0; i < 9; ++i) {
        // Corner i is at (i, i² / 8, 0). Even corners carry the colour (i / 8, 2, -1), which is
        // out of range in two channels.
        Corner c = At(static_cast<float>(i), static_cast<float>(i * i) / 8, 0);
        if (i % 2 == 0) {
            c.color = {static_cast<float>(i) / 8, 2, -1};
            c.has = Corner::kColor;
        }
        corners.push_back(c);
    }
    // A line over corners 0 to 3, points over 4 to 6, a 2-corner face over 7 and 8 that becomes a
    // segment, and a 1-corner face over 8 that becomes a point.
    const std::vector<Element> elements = {{ElementKind::kLine, 0, 0, 4},
                                           {ElementKind::kPoints, 0, 4, 3},
                                           {ElementKind::kFace, 0, 7, 2},
                                           {ElementKind::kFace, 0, 8, 1}};
    Model model;
    model.materials.push_back(DefaultMaterial());
    const std::vector<BuiltPrimitive> built = BuildPrimitives(corners, elements);
    AddMesh(model, built, AddSharedAccessors(model, built), {0, 0, 0}, "curve");
    model.nodes.push_back({"curve", 0, std::nullopt});
    const std::string glb = Glb(model);
    Keep("lines_points.glb", glb);
    const tinygltf::Model read = test::LoadGlb(glb);
    ASSERT_EQ(read.meshes.at(0).primitives.size(), 2u);
    const tinygltf::Primitive& lines = read.meshes[0].primitives[0];
    const tinygltf::Primitive& points = read.meshes[0].primitives[1];
    EXPECT_EQ(lines.mode, TINYGLTF_MODE_LINE);
    EXPECT_EQ(points.mode, TINYGLTF_MODE_POINTS);
    // The line gives segments 0-1, 1-2 and 2-3, and the 2-corner face gives 4-5. The points
    // primitive numbers its own vertices from 0 (corners 4, 5, 6 and 8), so their colours are
    // (0.5, 1, 0), white, (0.75, 1, 0) and (1, 1, 0).
    EXPECT_EQ(test::Indices(read, lines.indices), (std::vector<std::uint32_t>{0, 1, 1, 2, 2, 3, 4, 5}));
    EXPECT_EQ(test::Indices(read, points.indices), (std::vector<std::uint32_t>{0, 1, 2, 3}));
    // Colours clamped, white where a point has none.
    EXPECT_EQ(test::Floats(read, points.attributes.at("COLOR_0")),
              (std::vector<float>{0.5f, 1, 0, 1, 1, 1, 0.75f, 1, 0, 1, 1, 0}));
}

TEST(GltfSamples, TexturedMaterialEmbedsItsImage) {
    Model model;
    TextureFiles files;
    obj::MtlMaterial wood;
    wood.name = "wood";
    wood.mapKd = "wood.png";
    Material material = MaterialFromMtl(wood);
    // TextureForFile embeds the PNG and returns texture 0, which the material then points at.
    material.baseColorTexture = TextureForFile(model, files, wood.mapKd, test::OnePixelPng(200, 120, 40));
    model.materials.push_back(material);
    std::vector<Corner> corners;
    for (const auto& p : {std::array<float, 2>{0, 0}, {1, 0}, {1, 1}, {0, 1}}) {
        Corner c = At(p[0], p[1], 0);
        c.texcoord = p;
        c.has = Corner::kTexcoord;
        corners.push_back(c);
    }
    const std::vector<Element> elements = {{ElementKind::kFace, 0, 0, 4}};
    const std::vector<BuiltPrimitive> built = BuildPrimitives(corners, elements);
    AddMesh(model, built, AddSharedAccessors(model, built), {0, 0, 0}, "board");
    model.nodes.push_back({"board", 0, std::array<float, 3>{0, 0, -1}});
    const std::string glb = Glb(model);
    const std::string gltf = Gltf(model);
    Keep("textured.glb", glb);
    Keep("textured.gltf", gltf);
    // With decodeImages true, tinygltf decodes the PNG, so a red of 200 and a blue of 40 show the
    // image was embedded whole.
    for (const tinygltf::Model& read : {test::LoadGlb(glb, true), test::LoadGltf(gltf, true)}) {
        ASSERT_EQ(read.images.size(), 1u);
        EXPECT_EQ(read.images[0].width, 1);
        EXPECT_EQ(read.images[0].height, 1);
        ASSERT_GE(read.images[0].image.size(), 3u);
        EXPECT_EQ(read.images[0].image[0], 200);
        EXPECT_EQ(read.images[0].image[2], 40);
        EXPECT_EQ(read.materials.at(0).pbrMetallicRoughness.baseColorTexture.index, 0);
        EXPECT_EQ(read.textures.at(0).source, 0);
    }
}

TEST(GltfSamples, WideIndicesPastTheRestartValue) {
    // A strip of quads with 2 * 35,000 vertices.
    constexpr int kColumns = 35000;
    std::vector<Corner> corners;
    std::vector<Element> elements;
    // Quad x spans columns x and x + 1 on both rows. Neighbouring quads share two corners, so
    // 35,000 columns give 70,000 distinct vertices.
    for (int x = 0; x + 1 < kColumns; ++x) {
        elements.push_back({ElementKind::kFace, -1, static_cast<std::uint32_t>(corners.size()), 4});
        for (const auto& p : {std::array<int, 2>{x, 0}, {x + 1, 0}, {x + 1, 1}, {x, 1}})
            corners.push_back(At(static_cast<float>(p[0]) / 64, static_cast<float>(p[1]), 0));
    }
    Model model;
    const std::vector<BuiltPrimitive> built = BuildPrimitives(corners, elements);
    // Shared corners are merged, leaving 2 x 35,000 vertices of 3 floats each.
    ASSERT_EQ(built.at(0).positions.size(), 3u * 2 * kColumns);
    AddMesh(model, built, AddSharedAccessors(model, built), {0, 0, 0}, "strip");
    model.nodes.push_back({"strip", 0, std::nullopt});
    const std::string glb = Glb(model);
    Keep("wide_indices.glb", glb);
    const tinygltf::Model read = test::LoadGlb(glb);
    const tinygltf::Accessor& indices = read.accessors.at(read.meshes.at(0).primitives.at(0).indices);
    // 70,000 vertices are more than 16-bit indices can number (65,536 values), so 32-bit indices
    // are expected.
    EXPECT_EQ(indices.componentType, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT);
    // Two triangles for each of the 34,999 quads.
    EXPECT_EQ(indices.count, 6u * (kColumns - 1));
}

}  // namespace
}  // namespace vintrax::gltf

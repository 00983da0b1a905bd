/*
 * Tests BuildPrimitives, which groups elements into one primitive per material and drawing mode
 * and merges identical corners into vertices. It also tests AddSharedAccessors with AddMesh, which
 * put those primitives into a Model. Each With helper takes a Corner by value, sets one attribute
 * and its bit in `has`, and returns it, so the helpers nest to build corners with several
 * attributes. A corner from At carries only a position.
 */
#include "gltf/primitives.h"

#include <cmath>
#include <gtest/gtest.h>

namespace vintrax::gltf {
namespace {

Corner At(float x, float y, float z) {
    Corner c;
    c.position = {x, y, z};
    return c;
}

Corner WithUv(Corner c, float u, float v) {
    c.texcoord = {u, v};
    c.has |= Corner::kTexcoord;
    return c;
}

Corner WithNormal(Corner c, float x, float y, float z) {
    c.normal = {x, y, z};
    c.has |= Corner::kNormal;
    return c;
}

Corner WithColor(Corner c, float r, float g, float b) {
    c.color = {r, g, b};
    c.has |= Corner::kColor;
    return c;
}

// Elements over consecutive corners, each `counts[i]` long.
std::vector<Element> Elements(std::vector<std::pair<ElementKind, int>> kindsAndMaterials,
                              std::vector<std::uint32_t> counts) {
    std::vector<Element> out;
    // A running start: counts {4, 3} give elements starting at corners 0 and 4.
    std::uint32_t first = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        // Fields in order are kind, material, first corner and corner count.
        out.push_back({kindsAndMaterials[i].first, kindsAndMaterials[i].second, first, counts[i]});
        first += counts[i];
    }
    return out;
}

TEST(BuildPrimitives, OnePrimitivePerMaterialAndModeInOrderOfFirstUse) {
    std::vector<Corner> corners;
    for (int i = 0; i < 20; ++i) corners.push_back(At(static_cast<float>(i), static_cast<float>(i % 3), 0));
    using K = ElementKind;
    // With counts {4,3,3,2,2,1,1,0,2} the elements start at corners 0, 4, 7, 10, 12, 14, 15, 16
    // and 16. Material 2 has only a 1-corner line, so it gets no primitive at all.
    const auto elements = Elements({{K::kFace, 0},
                                    {K::kLine, 0},
                                    {K::kFace, 1},
                                    {K::kPoints, 0},
                                    {K::kFace, 1},
                                    {K::kFace, 0},
                                    {K::kLine, 2},
                                    {K::kFace, 0},
                                    {K::kLine, 0}},
                                   {4, 3, 3, 2, 2, 1, 1, 0, 2});
    const std::vector<BuiltPrimitive> built = BuildPrimitives(corners, elements);
    // A quad's 2 triangles; l of 3 and l of 2 give 2 + 1 segments; p of 2 and a
    // 1-corner face give 3 points; a 2-corner face one segment; an l of 1 and a
    // face of none give nothing.
    const struct {
        int material;
        Mode mode;
        std::size_t indices;
    } expected[] = {{0, Mode::kTriangles, 6},
                    {0, Mode::kLines, 6},
                    {1, Mode::kTriangles, 3},
                    {0, Mode::kPoints, 3},
                    {1, Mode::kLines, 2}};
    ASSERT_EQ(built.size(), std::size(expected));
    for (std::size_t p = 0; p < built.size(); ++p) {
        EXPECT_EQ(built[p].material, expected[p].material) << p;
        EXPECT_EQ(built[p].mode, expected[p].mode) << p;
        EXPECT_EQ(built[p].indices.size(), expected[p].indices) << p;
        // No corner sets a bit in `has`, so no attribute array is filled.
        EXPECT_TRUE(built[p].normals.empty() && built[p].texcoords.empty() && built[p].colors.empty());
    }
    // Segments join consecutive points of each line, vertices numbered as first used.
    EXPECT_EQ(built[1].indices, (std::vector<std::uint32_t>{0, 1, 1, 2, 3, 4}));
    // Corner i sits at (i, i % 3, 0). These are the line's corners 4, 5 and 6, then the last
    // line's corners 16 and 17.
    EXPECT_EQ(built[1].positions, (std::vector<float>{4, 1, 0, 5, 2, 0, 6, 0, 0, 16, 1, 0, 17, 2, 0}));
    // The points primitive holds corners 10 and 11, plus the 1-corner face's corner 14.
    EXPECT_EQ(built[3].positions, (std::vector<float>{10, 1, 0, 11, 2, 0, 14, 2, 0}));
}

TEST(BuildPrimitives, VerticesAreSharedOnlyWhenEverythingTheyCarryIsEqual) {
    // Two triangles of a quad; the corner at (1, 1) once with another texture
    // coordinate, and -0 is not 0.
    const std::vector<Corner> corners = {
        WithUv(At(0, 0, 0), 0, 0),     WithUv(At(1, 0, 0), 1, 0),    WithUv(At(1, 1, 0), 1, 1),
        WithUv(At(0, 0, 0), 0, 0),     WithUv(At(1, 1, 0), 0.5f, 1), WithUv(At(0, 1, 0), 0, 1),
        WithUv(At(-0.0f, 0, 0), 0, 0), WithUv(At(1, 0, 0), 1, 0),    WithUv(At(1, 1, 0), 1, 1)};
    const auto elements =
        Elements({{ElementKind::kFace, 0}, {ElementKind::kFace, 0}, {ElementKind::kFace, 0}}, {3, 3, 3});
    const std::vector<BuiltPrimitive> built = BuildPrimitives(corners, elements);
    ASSERT_EQ(built.size(), 1u);
    // The second triangle reuses vertex 0 but makes vertex 3 for (1, 1) with u 0.5. The third
    // triangle starts a new vertex 5 for -0, then reuses 1 and 2, giving six vertices in all.
    EXPECT_EQ(built[0].indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 3, 4, 5, 1, 2}));
    // Each v is stored as 1 - v, so (1, 1) becomes (1, 0) and (0.5, 1) becomes (0.5, 0).
    EXPECT_EQ(built[0].positions.size(), 6u * 3);
    // glTF's v runs down the image.
    EXPECT_EQ(built[0].texcoords, (std::vector<float>{0, 1, 1, 1, 1, 0, 0.5f, 0, 0, 0, 0, 1}));
}

TEST(BuildPrimitives, MissingAttributesTakeTheirDefaults) {
    // Face 1 turns towards +y: (0,0,0) (0,0,1) (1,0,0). Face 2 has no area.
    const std::vector<Corner> corners = {
        WithColor(WithNormal(At(0, 0, 0), 0, 0, 2), 2, -1, 0.5f),
        WithUv(WithNormal(At(0, 0, 1), 0, 0, 0), 0.25f, 0.25f),
        At(0, 0, 1),  // the same place again, now needing the face normal
        At(1, 0, 0),
        At(5, 5, 5),
        At(6, 6, 6),
        At(7, 7, 7),
    };
    const auto elements = Elements({{ElementKind::kFace, 0}, {ElementKind::kFace, 0}}, {4, 3});
    const std::vector<BuiltPrimitive> built = BuildPrimitives(corners, elements);
    ASSERT_EQ(built.size(), 1u);
    const BuiltPrimitive& p = built[0];
    // Corner 0's (0, 0, 2) is scaled to length 1. Corner 1's zero normal, and corners 2 and 3 that
    // have none, take the face normal (0, 1, 0). The three corners of the face with no area get
    // (0, 0, 1).
    EXPECT_EQ(p.normals, (std::vector<float>{0, 0, 1, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1}));
    // A missing coordinate comes out as (0, 0) unflipped, while corner 1's (0.25, 0.25) has its v
    // flipped to 0.75.
    EXPECT_EQ(p.texcoords, (std::vector<float>{0, 0, 0.25f, 0.75f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Every vertex is white except the first, whose (2, -1, 0.5) is clamped to (1, 0, 0.5).
    std::vector<float> colors(21, 1.0f);
    colors[1] = 0;
    colors[2] = 0.5f;
    EXPECT_EQ(p.colors, colors);
    // Corners 1 and 2 share a place but not a texture coordinate.
    EXPECT_EQ(p.positions.size(), 7u * 3);
}

TEST(BuildPrimitives, LinesWithoutNormalsFaceUp) {
    // A 2-corner face with normals puts a bent line in a primitive with normals.
    const std::vector<Corner> corners = {WithNormal(At(0, 0, 0), 1, 0, 0), WithNormal(At(1, 0, 0), 1, 0, 0),
                                         At(0, 0, 0), At(0, 1, 0), At(0, 1, 1)};
    const auto elements = Elements({{ElementKind::kFace, 0}, {ElementKind::kLine, 0}}, {2, 3});
    const std::vector<BuiltPrimitive> built = BuildPrimitives(corners, elements);
    ASSERT_EQ(built.size(), 1u);
    // The face's two corners keep (1, 0, 0), and the line's three corners get (0, 0, 1).
    EXPECT_EQ(built[0].normals, (std::vector<float>{1, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1}));
    // Corner 2 shares corner 0's place but not its normal, so it becomes vertex 2. The 3-corner
    // line gives the segments 2-3 and 3-4.
    EXPECT_EQ(built[0].indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 3, 4}));
}

TEST(BuildPrimitives, NormalsComeOutUnitLength) {
    const float huge = 3e38f, tiny = 1e-44f;
    const std::vector<Corner> corners = {WithNormal(At(0, 0, 0), 3, 4, 0), WithNormal(At(1, 0, 0), huge, huge, 0),
                                         WithNormal(At(0, 1, 0), 0, tiny, tiny)};
    // Material -1 is accepted like any other material.
    const std::vector<BuiltPrimitive> built = BuildPrimitives(corners, Elements({{ElementKind::kFace, -1}}, {3}));
    ASSERT_EQ(built.size(), 1u);
    const std::vector<float>& n = built[0].normals;
    ASSERT_EQ(n.size(), 9u);
    EXPECT_FLOAT_EQ(n[0], 0.6f);
    EXPECT_FLOAT_EQ(n[1], 0.8f);
    // 3e38 squared is past the float range and 1e-44 squared rounds to zero, yet each normal must
    // still come out at length 1.
    for (std::size_t v = 0; v < 3; ++v)
        EXPECT_NEAR(std::sqrt(n[3 * v] * n[3 * v] + n[3 * v + 1] * n[3 * v + 1] + n[3 * v + 2] * n[3 * v + 2]), 1,
                    1e-6);
}

TEST(BuildPrimitives, MeshesShareEveryAccessorButPosition) {
    const std::vector<Corner> corners = {WithNormal(At(1, 2, 3), 0, 0, 1), WithNormal(At(2, 2, 3), 0, 0, 1),
                                         WithNormal(At(1, 3, 3), 0, 0, 1), At(0.1f, 0.2f, 0.3f)};
    const auto elements = Elements({{ElementKind::kFace, 0}, {ElementKind::kPoints, 0}}, {3, 1});
    const std::vector<BuiltPrimitive> built = BuildPrimitives(corners, elements);
    Model model;
    // Built once and passed to every AddMesh, so meshes placed from the same primitives share
    // their normal, texture coordinate, colour and index accessors.
    const std::vector<SharedAccessors> shared = AddSharedAccessors(model, built);
    const int source = AddMesh(model, built, shared, {0, 0, 0}, "source");
    const float from[3] = {0.7f, 0.2f, 3};
    // This copy's positions are stored less `from`.
    const int copy = AddMesh(model, built, shared, {from[0], from[1], from[2]});
    ASSERT_EQ(model.meshes.size(), 2u);
    EXPECT_EQ(model.meshes[source].name, "source");
    for (std::size_t p = 0; p < 2; ++p) {
        const Primitive& a = model.meshes[source].primitives[p];
        const Primitive& b = model.meshes[copy].primitives[p];
        EXPECT_EQ(a.normal, b.normal);
        EXPECT_EQ(a.texcoord, b.texcoord);
        EXPECT_EQ(a.color, b.color);
        EXPECT_EQ(a.indices, b.indices);
        EXPECT_EQ(a.mode, b.mode);
        EXPECT_NE(a.position, b.position);
        const std::vector<float>& absolute = model.accessors[a.position].floats;
        const std::vector<float>& relative = model.accessors[b.position].floats;
        EXPECT_EQ(absolute, built[p].positions);
        ASSERT_EQ(relative.size(), absolute.size());
        for (std::size_t k = 0; k < relative.size(); ++k) EXPECT_EQ(relative[k], absolute[k] - from[k % 3]);
    }
    // Normals of a primitive with some, none for the points; indices always.
    EXPECT_GE(model.meshes[source].primitives[0].normal, 0);
    EXPECT_EQ(model.meshes[source].primitives[1].normal, -1);
    // Shared accessors are the face's normals and indices plus the points' indices, 3 in all.
    // Positions take one accessor per primitive per mesh, 2 x 2 = 4.
    EXPECT_EQ(model.accessors.size(), 3u + 4u);
}

}  // namespace
}  // namespace vintrax::gltf

/*
 * Checks how MTL materials become metallic-roughness materials, how image bytes are classified by
 * their leading bytes, and how TextureForFile embeds each texture file once while remembering
 * files it could not use.
 */
#include "gltf/materials.h"

#include <cmath>
#include <gtest/gtest.h>

#include "tests/gltf/gltf_test_support.h"

namespace vintrax::gltf {
namespace {

TEST(Materials, MtlStatementsMapToMetallicRoughness) {
    using F3 = std::array<float, 3>;
    // MTL fields are given by position as name, diffuse colour, d, Tr, emissive colour, Ns and
    // texture file. An empty brace leaves a field unset.
    const struct {
        const char* name;
        obj::MtlMaterial mtl;
        std::array<float, 4> baseColor;
        std::array<float, 3> emissive;
        // The expected roughness fits sqrt(2 / (Ns + 2)): Ns 6 gives sqrt(2/8) = 0.5 and Ns 198
        // gives sqrt(2/200) = 0.1, while Ns 0 and a negative Ns give 1. Tr 0.25 gives alpha 0.75,
        // but d wins when both are set.
        float roughness;
    } cases[] = {
        {"nothing", {"a", {}, {}, {}, {}, {}, ""}, {1, 1, 1, 1}, {0, 0, 0}, 1},
        {"clamped", {"b", F3{1.5f, -0.5f, 0.25f}, {}, {}, F3{2, 0.5f, -1}, {}, ""}, {1, 0, 0.25f, 1}, {1, 0.5f, 0}, 1},
        {"d wins over Tr", {"c", {}, 0.25f, 0.5f, {}, {}, ""}, {1, 1, 1, 0.25f}, {0, 0, 0}, 1},
        {"Tr", {"d", {}, {}, 0.25f, {}, {}, ""}, {1, 1, 1, 0.75f}, {0, 0, 0}, 1},
        {"Ns 0", {"e", {}, {}, {}, {}, 0.0f, ""}, {1, 1, 1, 1}, {0, 0, 0}, 1},
        {"Ns 6", {"f", {}, {}, {}, {}, 6.0f, ""}, {1, 1, 1, 1}, {0, 0, 0}, 0.5f},
        {"Ns 198", {"g", {}, {}, {}, {}, 198.0f, ""}, {1, 1, 1, 1}, {0, 0, 0}, 0.1f},
        {"Ns below 0", {"h", {}, {}, {}, {}, -5.0f, ""}, {1, 1, 1, 1}, {0, 0, 0}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Material m = MaterialFromMtl(c.mtl);
        EXPECT_EQ(m.name, c.mtl.name);
        EXPECT_EQ(m.baseColor, c.baseColor);
        EXPECT_EQ(m.emissive, c.emissive);
        EXPECT_EQ(m.metallic, 0);
        EXPECT_FLOAT_EQ(m.roughness, c.roughness);
        EXPECT_EQ(m.baseColorTexture, -1);
    }
    const Material d = DefaultMaterial();
    EXPECT_EQ(d.baseColor, (std::array<float, 4>{0.8f, 0.8f, 0.8f, 1}));
    EXPECT_EQ(d.metallic, 0);
    EXPECT_EQ(d.roughness, 1);
}

TEST(Materials, ImagesAreKnownByTheirSignature) {
    const std::string png = test::OnePixelPng(1, 2, 3);
    EXPECT_EQ(ClassifyImage(png), ImageKind::kPng);
    // A short JPEG prefix is enough, while the 4-byte PNG prefix and the 2-byte JPEG prefix below
    // are not.
    EXPECT_EQ(ClassifyImage(std::string("\xFF\xD8\xFF\xE0rest", 8)), ImageKind::kJpeg);
    for (const std::string& other : {std::string(), std::string("\x89PNG", 4), std::string("\xFF\xD8", 2),
                                     std::string("BM\x36\x00", 4), std::string("GIF89a")})
        EXPECT_EQ(ClassifyImage(other), ImageKind::kOther);
}

TEST(Materials, EachTextureFileIsEmbeddedOnce) {
    Model model;
    TextureFiles files;
    const std::string png = test::OnePixelPng(255, 0, 0);
    // The second call for wood.png returns the same texture and adds no image. The file that is
    // not an image gets -1 and no image, so the JPEG becomes image and texture 1.
    const int a = TextureForFile(model, files, "wood.png", png);
    const int b = TextureForFile(model, files, "wood.png", png);
    const int none = TextureForFile(model, files, "tiles.tga", "not an image");
    const int c = TextureForFile(model, files, "photo.jpg", std::string("\xFF\xD8\xFF\xDB", 4));
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(none, -1);
    EXPECT_EQ(c, 1);
    ASSERT_EQ(model.images.size(), 2u);
    EXPECT_EQ(model.images[0].mimeType, "image/png");
    EXPECT_EQ(model.images[0].bytes, png);
    EXPECT_EQ(model.images[1].mimeType, "image/jpeg");
    EXPECT_EQ(model.textures[1].image, 1);
    // A file that failed stays in the map as -1.
    EXPECT_EQ(files.at("tiles.tga"), -1);
}

}  // namespace
}  // namespace vintrax::gltf

/*
 * Writes small models through WriteGlb and WriteGltf into a string sink and checks the output
 * twice: byte by byte for the GLB container, and by loading it back with tinygltf through the test
 * helpers. Triangle builds the shared valid model. The tests cover float text that survives a
 * round trip, base64 endings, the choice of index width, escaping of names, and models the writer
 * must refuse before it writes a byte.
 */
#include "gltf/writer.h"

#include <bit>
#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

#include "tests/gltf/gltf_test_support.h"

namespace vintrax::gltf {
namespace {

std::string Glb(const Model& model) {
    platform::StringSink sink;
    WriteGlb(model, sink);
    return sink.text;
}

std::string Gltf(const Model& model) {
    platform::StringSink sink;
    WriteGltf(model, sink);
    return sink.text;
}

// Reads a little-endian 32-bit value: k runs from 3 down, so the byte at at + 3 ends highest, and
// bytes 02 00 00 00 give 2.
std::uint32_t U32At(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<std::uint8_t>(bytes.at(at + static_cast<std::size_t>(k)));
    return v;
}

// One triangle (3 vertices, 3 UNSIGNED_SHORT indices: 6 bytes, padded to 8)
// and a 5-byte image.
Model Triangle() {
    Model model;
    // Positions (0, 0, 0), (1, 0, 0) and (0, 2, -3), so their min is (0, 0, -3) and max (1, 2, 0).
    model.accessors.push_back({AccessorType::kVec3, {0, 0, 0, 1, 0, 0, 0, 2, -3}, {}});
    model.accessors.push_back({AccessorType::kScalar, {}, {0, 1, 2}});
    model.accessors.push_back({AccessorType::kVec3, {0, 0, 1, 0, 0, 1, 0, 0, 1}, {}});
    model.meshes.push_back({"tri", {{Mode::kTriangles, -1, 0, 2, -1, -1, 1}}});
    model.nodes.push_back({"a", 0, std::nullopt});
    model.images.push_back({"image/png", "12345"});
    return model;
}

TEST(GltfFloatText, ReadsBackAsTheWidenedFloatBitForBit) {
    // 7.038531e-26 is the float whose own shortest text, read as a double and
    // narrowed, lands on a neighbouring float.
    const float values[] = {7.038531e-26f,
                            0.0f,
                            -0.0f,
                            0.1f,
                            1.0f / 3,
                            -2.5f,
                            16777216.0f,
                            16777215.0f,
                            1e10f,
                            FLT_MAX,
                            -FLT_MAX,
                            FLT_MIN,
                            std::numeric_limits<float>::denorm_min(),
                            -std::numeric_limits<float>::denorm_min(),
                            std::bit_cast<float>(0x007FFFFFu),
                            3.4e-39f,
                            std::nextafter(1.0f, 2.0f),
                            std::nextafter(1.0f, 0.0f)};
    for (const float f : values) {
        std::string text;
        AppendFloat(text, f);
        // Read as a double, the text must give exactly the widened float, which asks more than the
        // shortest text that singles it out among floats.
        const double read = std::strtod(text.c_str(), nullptr);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(read), std::bit_cast<std::uint64_t>(static_cast<double>(f)))
            << text << " for " << static_cast<double>(f);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(static_cast<float>(read)), std::bit_cast<std::uint32_t>(f)) << text;
    }
}

TEST(GltfFloatText, RefusesWhatJsonCannotHold) {
    std::string text;
    // JSON has no literal for infinity or NaN.
    EXPECT_THROW(AppendFloat(text, std::numeric_limits<float>::infinity()), ModelError);
    EXPECT_THROW(AppendFloat(text, std::numeric_limits<float>::quiet_NaN()), ModelError);
}

TEST(GltfWriter, GlbContainerIsAlignedPaddedAndSizedAsAnnounced) {
    const Model model = Triangle();
    const std::string glb = Glb(model);
    // Views at 0 (36 bytes), 36 (6 bytes, then 2 padding), 44 (36), 80 (5).
    EXPECT_EQ(BufferSize(model), 85u);
    // Asserted, since the offsets read below assume the announced size.
    ASSERT_EQ(glb.size(), GlbSize(model));
    EXPECT_EQ(glb.substr(0, 4), "glTF");
    EXPECT_EQ(U32At(glb, 4), 2u);
    EXPECT_EQ(U32At(glb, 8), glb.size());
    const std::uint32_t jsonLength = U32At(glb, 12);
    EXPECT_EQ(glb.substr(16, 4), "JSON");
    // The JSON chunk is padded to a multiple of 4 with spaces after its closing brace, keeping the
    // BIN chunk header at 20 + jsonLength aligned.
    EXPECT_EQ(jsonLength % 4, 0u);
    const std::string json = glb.substr(20, jsonLength);
    EXPECT_EQ(json.find_last_not_of(' '), json.rfind('}'));
    const std::size_t bin = 20 + jsonLength;
    // 88 is 85 rounded up to a multiple of 4, the last 3 bytes zero; bytes 42 and 43 are the zero
    // padding after the 6-byte index view.
    EXPECT_EQ(U32At(glb, bin), 88u);
    EXPECT_EQ(glb.substr(bin + 4, 4), std::string("BIN\0", 4));
    EXPECT_EQ(bin + 8 + 88, glb.size());
    EXPECT_EQ(glb.substr(bin + 8 + 85), std::string(3, '\0'));
    EXPECT_EQ(glb.substr(bin + 8 + 42, 2), std::string(2, '\0'));

    const tinygltf::Model read = test::LoadGlb(glb);
    EXPECT_EQ(read.asset.generator, "vintrax-update");
    ASSERT_EQ(read.buffers.size(), 1u);
    EXPECT_EQ(read.buffers[0].data.size(), 85u);
    ASSERT_EQ(read.bufferViews.size(), 4u);
    const std::size_t offsets[] = {0, 36, 44, 80};
    // The image's view has no target and reads back as 0.
    const int targets[] = {TINYGLTF_TARGET_ARRAY_BUFFER, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER,
                           TINYGLTF_TARGET_ARRAY_BUFFER, 0};
    for (std::size_t v = 0; v < 4; ++v) {
        EXPECT_EQ(read.bufferViews[v].byteOffset, offsets[v]);
        EXPECT_EQ(read.bufferViews[v].target, targets[v]);
    }
    // The largest index is 2, so two-byte indices suffice.
    EXPECT_EQ(read.accessors[1].componentType, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT);
    EXPECT_EQ(test::Indices(read, 1), (std::vector<std::uint32_t>{0, 1, 2}));
    // min/max only where an accessor is a POSITION.
    EXPECT_EQ(read.accessors[0].minValues, (std::vector<double>{0, 0, -3}));
    EXPECT_EQ(read.accessors[0].maxValues, (std::vector<double>{1, 2, 0}));
    // Accessor 2 holds the normals, so it gets no bounds.
    EXPECT_TRUE(read.accessors[2].minValues.empty());
    EXPECT_EQ(read.images[0].mimeType, "image/png");
    EXPECT_EQ(read.images[0].bufferView, 3);
}

TEST(GltfWriter, GltfHoldsTheSameBufferAsBase64) {
    const Model model = Triangle();
    const std::string text = Gltf(model);
    // The .gltf text carries the buffer inline as a data URI; decoded, it must equal the GLB's
    // binary bytes.
    EXPECT_NE(text.find("\"uri\":\"data:application/octet-stream;base64,"), std::string::npos);
    const tinygltf::Model fromGltf = test::LoadGltf(text);
    const tinygltf::Model fromGlb = test::LoadGlb(Glb(model));
    EXPECT_EQ(fromGltf.buffers.at(0).data, fromGlb.buffers.at(0).data);
}

TEST(GltfWriter, Base64CoversEveryRemainder) {
    // Buffers of 21, 22 and 23 bytes (3 UNSIGNED_SHORT indices padded to 8,
    // a VEC3, then the image): every base64 ending occurs.
    for (const std::size_t imageSize : {1u, 2u, 3u}) {
        Model model;
        model.accessors.push_back({AccessorType::kScalar, {}, {7, 8, 9}});
        model.accessors.push_back({AccessorType::kVec3, {1, 2, 3}, {}});
        model.images.push_back({"image/png", std::string(imageSize, 'x')});
        const tinygltf::Model read = test::LoadGltf(Gltf(model));
        EXPECT_EQ(read.buffers.at(0).data, test::LoadGlb(Glb(model)).buffers.at(0).data) << imageSize;
        EXPECT_EQ(read.buffers.at(0).data.size(), 20 + imageSize);
    }
}

TEST(GltfWriter, IndicesWidenOnlyWhenTheRestartValueWouldBeNeeded) {
    const struct {
        std::uint32_t largest;
        int component;
    } cases[] = {{65534, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT},
                 {65535, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT},
                 {70000, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT}};
    for (const auto& c : cases) {
        Model model;
        model.accessors.push_back({AccessorType::kScalar, {}, {0, c.largest, 1}});
        const tinygltf::Model read = test::LoadGlb(Glb(model));
        EXPECT_EQ(read.accessors.at(0).componentType, c.component) << c.largest;
        EXPECT_EQ(test::Indices(read, 0), (std::vector<std::uint32_t>{0, c.largest, 1}));
    }
}

TEST(GltfWriter, NamesAreEscapedAsTheReportEscapesThem) {
    Model model;
    // Quote, backslash and tab need escaping, the lone 0xFF byte is not valid UTF-8, and the last
    // two bytes form a valid sequence.
    model.nodes.push_back({"quote\" back\\ tab\t bad\xFF end \xC3\xA9", -1, std::array<float, 3>{1, -0.0f, 2.5f}});
    model.materials.push_back({"m\"1", {0.25f, 0.5f, 1, 0.5f}, 0, 0.75f, {0.1f, 0, 0}, -1});
    for (const tinygltf::Model& read : {test::LoadGlb(Glb(model)), test::LoadGltf(Gltf(model))}) {
        ASSERT_EQ(read.nodes.size(), 1u);
        // The invalid byte comes back as U+FFFD (EF BF BD) while the valid sequence is kept.
        EXPECT_EQ(read.nodes[0].name, "quote\" back\\ tab\t bad\xEF\xBF\xBD end \xC3\xA9");
        EXPECT_EQ(read.nodes[0].translation, (std::vector<double>{1, -0.0, 2.5}));
        EXPECT_EQ(read.nodes[0].mesh, -1);
        EXPECT_EQ(read.scenes.at(0).nodes, (std::vector<int>{0}));
        // With no accessors or images there is no binary data, so no buffer is written.
        EXPECT_TRUE(read.buffers.empty());
        const tinygltf::Material& m = read.materials.at(0);
        EXPECT_EQ(m.name, "m\"1");
        EXPECT_EQ(m.pbrMetallicRoughness.baseColorFactor, (std::vector<double>{0.25, 0.5, 1, 0.5}));
        EXPECT_EQ(m.pbrMetallicRoughness.roughnessFactor, static_cast<double>(0.75f));
        EXPECT_EQ(m.emissiveFactor, (std::vector<double>{static_cast<double>(0.1f), 0, 0}));
        EXPECT_EQ(m.alphaMode, "BLEND");
    }
}

TEST(GltfWriter, RefusesModelsItCannotExpressBeforeWriting) {
    // Each case starts from the valid Triangle and spoils one thing.
    const auto broken = [](auto&& spoil) {
        Model model = Triangle();
        spoil(model);
        return model;
    };
    // Out-of-range or negative references, a material or texture pointing past its list, float
    // counts that are not whole VEC3s or disagree with the positions, non-finite floats, accessors
    // of the wrong kind in a slot, an index equal to the vertex count, and a mesh with no
    // primitives.
    const Model cases[] = {
        broken([](Model& m) { m.meshes[0].primitives[0].position = 9; }),
        broken([](Model& m) { m.meshes[0].primitives[0].normal = -2; }),
        broken([](Model& m) { m.meshes[0].primitives[0].material = 0; }),
        broken([](Model& m) { m.nodes[0].mesh = 1; }),
        broken([](Model& m) { m.accessors[0].floats.pop_back(); }),
        broken([](Model& m) { m.accessors[1].indices.clear(); }),
        broken([](Model& m) { m.accessors[0].floats[4] = std::numeric_limits<float>::infinity(); }),
        broken([](Model& m) { m.textures.push_back({1}); }),
        broken([](Model& m) {
            m.nodes[0].translation = std::array<float, 3>{0, std::nanf(""), 0};
        }),
        broken([](Model& m) { m.meshes[0].primitives[0].position = 1; }),
        broken([](Model& m) { m.meshes[0].primitives[0].texcoord = 2; }),
        broken([](Model& m) { m.meshes[0].primitives[0].indices = 0; }),
        broken([](Model& m) { m.accessors[2].floats.resize(12); }),
        broken([](Model& m) { m.accessors[1].indices[2] = 3; }),
        broken([](Model& m) { m.meshes[0].primitives.clear(); }),
    };
    for (const Model& model : cases) {
        platform::StringSink sink;
        EXPECT_THROW(WriteGlb(model, sink), ModelError);
        EXPECT_THROW(WriteGltf(model, sink), ModelError);
        // Both writers are tried on each case, yet the sink stays empty, so the whole model is
        // checked before any output.
        EXPECT_TRUE(sink.text.empty());
    }
}

}  // namespace
}  // namespace vintrax::gltf

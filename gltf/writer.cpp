/*
 * Writes a Model as glTF 2.0, either as a binary GLB or as a .gltf whose one buffer is embedded as
 * a base64 data URI. Lay checks the model and fixes a Layout first: each accessor and then each
 * image gets a view at a 4-aligned offset, index accessors become 16- or 32-bit by their largest
 * index, and accessors used as POSITION are marked for min/max. JsonUpToBuffer writes the JSON
 * from model and layout, stopping inside the buffer object so each format can finish it its own
 * way. ForEachBufferPiece then streams the bytes in the layout's order: raw after a chunk header
 * for GLB, through Base64Sink for .gltf. Every entry point calls Lay first, so a model it refuses
 * throws before the sink gets a byte.
 */
#include "gltf/writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include "obj/json_text.h"

namespace vintrax::gltf {
namespace {

// Buffers hold the host's floats and integers as they are.
static_assert(std::endian::native == std::endian::little, "glTF buffers are little-endian");

// glTF's componentType and bufferView target codes, as the format fixes them.
constexpr int kUnsignedShort = 5123;
constexpr int kUnsignedInt = 5125;
constexpr int kFloat = 5126;
constexpr int kArrayBuffer = 34962;
constexpr int kElementArrayBuffer = 34963;
// glTF forbids an index equal to its type's largest value, so an accessor whose largest index is
// 65534 stays 16-bit, while one reaching 65535 goes 32-bit.
constexpr std::uint32_t kRestartIndex = 65535;

// Rounds up to a multiple of 4: 5 gives 8, 8 stays 8.
constexpr std::uint64_t Align4(std::uint64_t n) { return (n + 3) & ~std::uint64_t{3}; }

struct View {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// Where each accessor's and then each image's bytes go in the buffer.
struct Layout {
    // Accessor a has view a, and image i has view accessors.size() + i; the JSON and the byte
    // stream both rely on this order.
    std::vector<View> views;           // accessors, then images
    std::vector<bool> wideIndices;     // per accessor: UNSIGNED_INT
    std::vector<bool> positionBounds;  // per accessor: used as POSITION, so min/max are written
    // End of the last view, without padding after it: 0 only when there are no accessors and no
    // images, since empty ones are refused.
    std::uint64_t bufferSize = 0;
};

void CheckIndex(int index, std::size_t size, bool optional, const char* what) {
    // Only -1 passes as "none", and only where optional; any other negative index fails.
    if ((optional && index == -1) || (index >= 0 && static_cast<std::size_t>(index) < size)) return;
    throw ModelError(std::string("glTF model: ") + what + " index " + std::to_string(index) + " out of range");
}

std::size_t Count(const Accessor& accessor) {
    return accessor.type == AccessorType::kScalar
               ? accessor.indices.size()
               : accessor.floats.size() / static_cast<std::size_t>(ComponentCount(accessor.type));
}

// Readers index vertex arrays by what a primitive states: an accessor of the
// wrong shape, counts that differ or an index past the vertices would make
// them read out of bounds, so such a model is refused.
void CheckPrimitive(const Model& model, const Primitive& p, const std::vector<std::uint32_t>& largestIndex) {
    const std::size_t accessors = model.accessors.size();
    CheckIndex(p.position, accessors, false, "POSITION accessor");
    CheckIndex(p.normal, accessors, true, "NORMAL accessor");
    CheckIndex(p.texcoord, accessors, true, "TEXCOORD_0 accessor");
    CheckIndex(p.color, accessors, true, "COLOR_0 accessor");
    CheckIndex(p.indices, accessors, true, "indices accessor");
    CheckIndex(p.material, model.materials.size(), true, "material");
    if (p.mode != Mode::kPoints && p.mode != Mode::kLines && p.mode != Mode::kTriangles)
        throw ModelError("glTF model: unknown primitive mode");
    // Safe to index here: POSITION was just checked as present and in range, and Lay has refused
    // ragged accessors.
    const std::size_t vertices = Count(model.accessors[p.position]);
    const struct {
        int accessor;
        AccessorType type;
        AccessorType other;
        const char* name;
    } attributes[] = {{p.position, AccessorType::kVec3, AccessorType::kVec3, "POSITION"},
                      {p.normal, AccessorType::kVec3, AccessorType::kVec3, "NORMAL"},
                      {p.texcoord, AccessorType::kVec2, AccessorType::kVec2, "TEXCOORD_0"},
                      {p.color, AccessorType::kVec3, AccessorType::kVec4, "COLOR_0"}};
    for (const auto& a : attributes) {
        if (a.accessor < 0) continue;
        const Accessor& accessor = model.accessors[a.accessor];
        if ((accessor.type != a.type && accessor.type != a.other) || Count(accessor) != vertices)
            throw ModelError(std::string("glTF model: ") + a.name + " accessor of the wrong type or count");
    }
    // largestIndex comes from Lay's first loop, which is why primitives are checked only after
    // every accessor has been sized.
    if (p.indices >= 0 &&
        (model.accessors[p.indices].type != AccessorType::kScalar || largestIndex[p.indices] >= vertices))
        throw ModelError("glTF model: indices accessor not indices, or past the primitive's vertices");
}

Layout Lay(const Model& model) {
    Layout layout;
    layout.wideIndices.resize(model.accessors.size());
    layout.positionBounds.resize(model.accessors.size());
    std::vector<std::uint32_t> largestIndex(model.accessors.size());
    std::uint64_t at = 0;
    for (std::size_t a = 0; a < model.accessors.size(); ++a) {
        const Accessor& accessor = model.accessors[a];
        std::uint64_t length = 0;
        if (accessor.type == AccessorType::kScalar) {
            if (accessor.indices.empty()) throw ModelError("glTF model: empty index accessor");
            // Computed once per accessor; it decides both the index width here and, in
            // CheckPrimitive, whether the indices stay within the vertices.
            largestIndex[a] = *std::max_element(accessor.indices.begin(), accessor.indices.end());
            layout.wideIndices[a] = largestIndex[a] >= kRestartIndex;
            length = accessor.indices.size() * (layout.wideIndices[a] ? 4u : 2u);
        } else {
            const auto components = static_cast<std::size_t>(ComponentCount(accessor.type));
            if (accessor.floats.empty() || accessor.floats.size() % components != 0)
                throw ModelError("glTF model: empty or ragged vertex accessor");
            // JSON has no NaN or infinity, and min/max are taken from these values.
            for (const float f : accessor.floats)
                if (!std::isfinite(f)) throw ModelError("glTF model: a vertex value is not finite");
            length = accessor.floats.size() * 4u;
        }
        layout.views.push_back({at, length});
        // Example: 3 narrow indices take 6 bytes at 0, so the next view starts at 8.
        at = Align4(at + length);
    }
    for (const Mesh& mesh : model.meshes) {
        if (mesh.primitives.empty()) throw ModelError("glTF model: a mesh without primitives");
        for (const Primitive& p : mesh.primitives) {
            CheckPrimitive(model, p, largestIndex);
            // Any primitive using an accessor as POSITION marks it, since glTF requires min and
            // max there.
            layout.positionBounds[static_cast<std::size_t>(p.position)] = true;
        }
    }
    for (const Node& node : model.nodes) CheckIndex(node.mesh, model.meshes.size(), true, "mesh");
    for (const Material& m : model.materials) CheckIndex(m.baseColorTexture, model.textures.size(), true, "texture");
    for (const Texture& t : model.textures) CheckIndex(t.image, model.images.size(), false, "image");
    for (const Image& image : model.images) {
        if (image.bytes.empty()) throw ModelError("glTF model: empty image");
        layout.views.push_back({at, image.bytes.size()});
        at = Align4(at + image.bytes.size());
    }
    layout.bufferSize = layout.views.empty() ? 0 : layout.views.back().offset + layout.views.back().length;
    return layout;
}

void AppendInt(std::string& out, std::uint64_t value) {
    // 24 chars hold the 20 digits of any 64-bit value.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

// Leaves a trailing comma, so the caller must write another member or finish with Close.
void AppendName(std::string& out, const std::string& name) {
    if (name.empty()) return;
    out += "\"name\":";
    out += obj::JsonString(name);
    out += ',';
}

template <std::size_t N>
void AppendFloats(std::string& out, const std::array<float, N>& values) {
    out += '[';
    for (std::size_t i = 0; i < N; ++i) {
        if (i > 0) out += ',';
        AppendFloat(out, values[i]);
    }
    out += ']';
}

// Drops the comma a list of members or elements leaves at its end.
void Close(std::string& out, char bracket) {
    // Expects `out` not to be empty; after a bare '{' nothing is dropped and "{}" results.
    if (out.back() == ',') out.pop_back();
    out += bracket;
}

// `view` is also the accessor's index, which is what indexes wideIndices and positionBounds.
void AppendAccessor(std::string& out, const Accessor& accessor, std::size_t view, const Layout& layout) {
    // The name is picked by the type's numeric value.
    static const char* const kTypes[] = {"SCALAR", "VEC2", "VEC3", "VEC4"};
    const int components = ComponentCount(accessor.type);
    const bool scalar = accessor.type == AccessorType::kScalar;
    out += "{\"bufferView\":";
    AppendInt(out, view);
    out += ",\"componentType\":";
    AppendInt(out, scalar ? (layout.wideIndices[view] ? kUnsignedInt : kUnsignedShort) : kFloat);
    out += ",\"count\":";
    AppendInt(out, scalar ? accessor.indices.size() : accessor.floats.size() / static_cast<std::size_t>(components));
    out += ",\"type\":\"";
    out += kTypes[static_cast<int>(accessor.type)];
    out += '"';
    if (!scalar && layout.positionBounds[view]) {
        std::array<float, 4> min{};
        std::array<float, 4> max{};
        // Starts from the first vertex's components, so min and max are true per-component bounds,
        // not ones clamped toward 0.
        for (int c = 0; c < components; ++c) min[c] = max[c] = accessor.floats[c];
        for (std::size_t i = 0; i < accessor.floats.size(); ++i) {
            const int c = static_cast<int>(i % static_cast<std::size_t>(components));
            min[c] = std::min(min[c], accessor.floats[i]);
            max[c] = std::max(max[c], accessor.floats[i]);
        }
        // The unused fourth slot of each array is never printed: only `components` values are.
        for (const auto& [key, values] : {std::pair{",\"min\":[", &min}, std::pair{",\"max\":[", &max}}) {
            out += key;
            for (int c = 0; c < components; ++c) {
                if (c > 0) out += ',';
                AppendFloat(out, (*values)[c]);
            }
            out += ']';
        }
    }
    out += '}';
}

void AppendPrimitive(std::string& out, const Primitive& p) {
    out += "{\"attributes\":{";
    // POSITION is always present (CheckPrimitive requires it), so the attributes object is never
    // empty after Close.
    for (const auto& [key, index] : {std::pair{"POSITION", p.position}, std::pair{"NORMAL", p.normal},
                                     std::pair{"TEXCOORD_0", p.texcoord}, std::pair{"COLOR_0", p.color}}) {
        if (index < 0) continue;
        out += '"';
        out += key;
        out += "\":";
        AppendInt(out, static_cast<std::uint64_t>(index));
        out += ',';
    }
    Close(out, '}');
    if (p.indices >= 0) {
        out += ",\"indices\":";
        AppendInt(out, static_cast<std::uint64_t>(p.indices));
    }
    if (p.material >= 0) {
        out += ",\"material\":";
        AppendInt(out, static_cast<std::uint64_t>(p.material));
    }
    out += ",\"mode\":";
    AppendInt(out, static_cast<std::uint64_t>(p.mode));
    out += '}';
}

void AppendMaterial(std::string& out, const Material& m) {
    out += '{';
    AppendName(out, m.name);
    out += "\"pbrMetallicRoughness\":{\"baseColorFactor\":";
    AppendFloats(out, m.baseColor);
    out += ",\"metallicFactor\":";
    AppendFloat(out, m.metallic);
    out += ",\"roughnessFactor\":";
    AppendFloat(out, m.roughness);
    if (m.baseColorTexture >= 0) {
        out += ",\"baseColorTexture\":{\"index\":";
        AppendInt(out, static_cast<std::uint64_t>(m.baseColorTexture));
        out += '}';
    }
    out += "},\"emissiveFactor\":";
    AppendFloats(out, m.emissive);
    // Otherwise the alphaMode is left out, which glTF reads as OPAQUE.
    if (m.baseColor[3] < 1) out += ",\"alphaMode\":\"BLEND\"";
    out += '}';
}

template <typename Item, typename Append>
void AppendList(std::string& out, const char* key, const std::vector<Item>& items, Append&& append) {
    if (items.empty()) return;  // glTF forbids empty arrays
    // Starts with a comma because every list comes after the scenes member.
    out += ",\"";
    out += key;
    out += "\":[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ',';
        append(items[i], i);
    }
    out += ']';
}

// All of the JSON up to the buffer's end, without the closing brackets:
// a .gltf adds the buffer's URI there.
std::string JsonUpToBuffer(const Model& model, const Layout& layout) {
    // One scene, listing every node as a root.
    std::string out = "{\"asset\":{\"version\":\"2.0\",\"generator\":\"vintrax-update\"},\"scene\":0,\"scenes\":[{";
    if (!model.nodes.empty()) {
        out += "\"nodes\":[";
        for (std::size_t n = 0; n < model.nodes.size(); ++n) {
            if (n > 0) out += ',';
            AppendInt(out, n);
        }
        out += ']';
    }
    out += "}]";
    AppendList(out, "nodes", model.nodes, [&](const Node& node, std::size_t) {
        out += '{';
        AppendName(out, node.name);
        if (node.mesh >= 0) {
            out += "\"mesh\":";
            AppendInt(out, static_cast<std::uint64_t>(node.mesh));
            out += ',';
        }
        // Writes no comma after the translation; Close adds '}' only.
        if (node.translation) {
            out += "\"translation\":";
            AppendFloats(out, *node.translation);
        }
        Close(out, '}');
    });
    AppendList(out, "meshes", model.meshes, [&](const Mesh& mesh, std::size_t) {
        out += '{';
        AppendName(out, mesh.name);
        out += "\"primitives\":[";
        for (std::size_t p = 0; p < mesh.primitives.size(); ++p) {
            if (p > 0) out += ',';
            AppendPrimitive(out, mesh.primitives[p]);
        }
        out += "]}";
    });
    AppendList(out, "materials", model.materials, [&](const Material& m, std::size_t) { AppendMaterial(out, m); });
    AppendList(out, "textures", model.textures, [&](const Texture& t, std::size_t) {
        out += "{\"sampler\":0,\"source\":";
        AppendInt(out, static_cast<std::uint64_t>(t.image));
        out += '}';
    });
    if (!model.textures.empty())
        out += ",\"samplers\":[{\"magFilter\":9729,\"minFilter\":9987,\"wrapS\":10497,\"wrapT\":10497}]";
    AppendList(out, "images", model.images, [&](const Image& image, std::size_t i) {
        out += "{\"bufferView\":";
        // Image views come after all accessor views, matching Lay.
        AppendInt(out, model.accessors.size() + i);
        out += ",\"mimeType\":";
        out += obj::JsonString(image.mimeType);
        out += '}';
    });
    AppendList(out, "accessors", model.accessors,
               [&](const Accessor& a, std::size_t i) { AppendAccessor(out, a, i, layout); });
    AppendList(out, "bufferViews", layout.views, [&](const View& view, std::size_t i) {
        out += "{\"buffer\":0,\"byteOffset\":";
        AppendInt(out, view.offset);
        out += ",\"byteLength\":";
        AppendInt(out, view.length);
        // Only accessor views get a target; image views carry none.
        if (i < model.accessors.size()) {
            out += ",\"target\":";
            const bool indices = model.accessors[i].type == AccessorType::kScalar;
            AppendInt(out, static_cast<std::uint64_t>(indices ? kElementArrayBuffer : kArrayBuffer));
        }
        out += '}';
    });
    // The buffer object is left open after byteLength: WriteGlb closes it, WriteGltf adds the uri
    // first.
    if (layout.bufferSize > 0) {
        out += ",\"buffers\":[{\"byteLength\":";
        AppendInt(out, layout.bufferSize);
    }
    return out;
}

std::string_view Bytes(const void* data, std::size_t size) { return {static_cast<const char*>(data), size}; }

// The buffer's bytes, in pieces, padding between views included (not after
// the last).
template <typename Put>
void ForEachBufferPiece(const Model& model, const Layout& layout, Put&& put) {
    // Padding between views is at most 3 bytes, so four zeros suffice.
    static const char kZeros[4] = {};
    std::uint64_t at = 0;
    auto pad = [&](std::uint64_t to) {
        if (to > at) put(std::string_view(kZeros, static_cast<std::size_t>(to - at)));
        at = to;
    };
    for (std::size_t a = 0; a < model.accessors.size(); ++a) {
        pad(layout.views[a].offset);
        const Accessor& accessor = model.accessors[a];
        if (accessor.type != AccessorType::kScalar) {
            put(Bytes(accessor.floats.data(), accessor.floats.size() * sizeof(float)));
        } else if (layout.wideIndices[a]) {
            put(Bytes(accessor.indices.data(), accessor.indices.size() * sizeof(std::uint32_t)));
        } else {
            // Narrows 4096 indices at a time instead of copying the whole accessor; the casts lose
            // nothing, since every index here is below 65535.
            std::array<std::uint16_t, 4096> narrow;
            for (std::size_t i = 0; i < accessor.indices.size(); i += narrow.size()) {
                const std::size_t n = std::min(narrow.size(), accessor.indices.size() - i);
                for (std::size_t k = 0; k < n; ++k) narrow[k] = static_cast<std::uint16_t>(accessor.indices[i + k]);
                put(Bytes(narrow.data(), n * sizeof(std::uint16_t)));
            }
        }
        // Moves to the view's end; the next pad call then writes the zeros up to the following
        // aligned offset.
        at += layout.views[a].length;
    }
    for (std::size_t i = 0; i < model.images.size(); ++i) {
        const View& view = layout.views[model.accessors.size() + i];
        pad(view.offset);
        put(std::string_view(model.images[i].bytes));
        at += view.length;
    }
}

void PutU32(std::string& out, std::uint64_t value) {
    // Writes the low 32 bits least significant byte first.
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// Base64 of pieces as they come, in blocks the sink takes at once. Bytes
// carried over between pieces complete their group first; whole groups are
// then encoded straight from the piece.
class Base64Sink {
public:
    explicit Base64Sink(platform::ByteSink& sink) : sink_(sink) { text_.resize(kBlock); }
    void Put(std::string_view bytes) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
        std::size_t n = bytes.size();
        // Tops up bytes left from the last piece; if this piece runs out first, they stay carried.
        while (carried_ > 0 && carried_ < 3 && n > 0) {
            carry_[carried_++] = *p++;
            --n;
        }
        if (carried_ == 3) {
            Group(carry_, 3);
            carried_ = 0;
        }
        for (; n >= 3; p += 3, n -= 3) Group(p, 3);
        // At most 2 bytes remain here, waiting for the next Put or Finish.
        for (; n > 0; --n) carry_[carried_++] = *p++;
    }
    void Finish() {
        // Finish must follow the last Put: without it the carried tail and the unflushed block are
        // lost.
        if (carried_ > 0) Group(carry_, carried_);
        carried_ = 0;
        Flush();
    }

private:
    // A group of 4 then never straddles a block's end, so Group flushes exactly when the block is
    // full.
    static constexpr std::size_t kBlock = 1 << 16;  // a multiple of 4
    void Group(const unsigned char* b, int n) {
        static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const std::uint32_t group =
            (std::uint32_t{b[0]} << 16) | (n > 1 ? std::uint32_t{b[1]} << 8 : 0u) | (n > 2 ? std::uint32_t{b[2]} : 0u);
        char* out = text_.data() + used_;
        out[0] = kDigits[(group >> 18) & 63];
        out[1] = kDigits[(group >> 12) & 63];
        // A short last group is padded with '=': 1 byte gives two digits and "==", 2 bytes three
        // digits and "=".
        out[2] = n > 1 ? kDigits[(group >> 6) & 63] : '=';
        out[3] = n > 2 ? kDigits[group & 63] : '=';
        used_ += 4;
        if (used_ == kBlock) Flush();
    }
    void Flush() {
        if (used_ > 0) sink_.Write(std::string_view(text_.data(), used_));
        used_ = 0;
    }
    platform::ByteSink& sink_;
    std::string text_;
    std::size_t used_ = 0;
    unsigned char carry_[3] = {};
    int carried_ = 0;
};

std::string JsonForGlb(const Model& model, const Layout& layout) {
    std::string json = JsonUpToBuffer(model, layout);
    if (layout.bufferSize > 0) json += "}]";
    json += '}';
    // The JSON chunk must be padded to 4 bytes with spaces.
    json.resize(static_cast<std::size_t>(Align4(json.size())), ' ');
    return json;
}

std::uint64_t GlbSizeOf(std::uint64_t jsonSize, std::uint64_t bufferSize) {
    // 12-byte file header, 8-byte JSON chunk header, then an 8-byte BIN header plus the padded
    // buffer: JSON of 100 bytes and a 10-byte buffer give 12 + 8 + 100 + 8 + 12 = 140.
    return 12 + 8 + jsonSize + (bufferSize > 0 ? 8 + Align4(bufferSize) : 0);
}

}  // namespace

void AppendFloat(std::string& out, float value) {
    if (!std::isfinite(value)) throw ModelError("glTF model: a number is not finite");
    char digits[32];
    // Printed as the double holding the float exactly, in its shortest form: 0.1f gives
    // 0.10000000149011612, which reads back as the same float.
    const auto result = std::to_chars(digits, digits + sizeof digits, static_cast<double>(value));
    out.append(digits, result.ptr);
}

// Each call runs Lay again and so checks the whole model again.
std::uint64_t BufferSize(const Model& model) { return Lay(model).bufferSize; }

std::uint64_t GlbSize(const Model& model) {
    const Layout layout = Lay(model);
    return GlbSizeOf(JsonForGlb(model, layout).size(), layout.bufferSize);
}

void WriteGlb(const Model& model, platform::ByteSink& sink) {
    const Layout layout = Lay(model);
    const std::string json = JsonForGlb(model, layout);
    const std::uint64_t size = GlbSizeOf(json.size(), layout.bufferSize);
    // Checked before any write, so an oversized model leaves the sink untouched.
    if (size >= kGlbSizeLimit)
        throw GlbTooLarge("glTF model: a GLB of " + std::to_string(size) + " bytes is past the format's 4 GiB");
    std::string head;
    PutU32(head, 0x46546C67);  // "glTF"
    PutU32(head, 2);
    PutU32(head, size);
    PutU32(head, json.size());
    PutU32(head, 0x4E4F534A);  // "JSON"
    sink.Write(head);
    sink.Write(json);
    // Without buffer bytes the GLB ends after the JSON chunk, with no BIN chunk.
    if (layout.bufferSize == 0) return;
    head.clear();
    // The chunk length is padded while the JSON's byteLength is not; glTF allows the chunk to be
    // up to 3 bytes longer.
    PutU32(head, Align4(layout.bufferSize));
    PutU32(head, 0x004E4942);  // "BIN"
    sink.Write(head);
    ForEachBufferPiece(model, layout, [&](std::string_view piece) { sink.Write(piece); });
    static const char kZeros[4] = {};
    // Zeros after the last view, which ForEachBufferPiece never pads.
    sink.Write(std::string_view(kZeros, static_cast<std::size_t>(Align4(layout.bufferSize) - layout.bufferSize)));
}

void WriteGltf(const Model& model, platform::ByteSink& sink) {
    const Layout layout = Lay(model);
    std::string json = JsonUpToBuffer(model, layout);
    if (layout.bufferSize > 0) {
        // The uri string is left open; the base64 text goes straight into it without building the
        // whole buffer in memory.
        json += ",\"uri\":\"data:application/octet-stream;base64,";
        sink.Write(json);
        Base64Sink base64(sink);
        ForEachBufferPiece(model, layout, [&](std::string_view piece) { base64.Put(piece); });
        base64.Finish();
        // Closes the uri string, the buffer object and the buffers array; the root brace follows.
        json = "\"}]";
    }
    json += "}\n";
    sink.Write(json);
}

}  // namespace vintrax::gltf

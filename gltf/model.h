// A glTF 2.0 scene as plain data: what the writer turns into JSON and one
// buffer. Indexes refer to the model's own arrays; -1 is "none".
//
// The model is made for instancing: several meshes may share every accessor
// but POSITION, so a copy of a mesh placed elsewhere costs one POSITION
// accessor and a node with a translation.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vintrax::gltf {

enum class AccessorType : std::uint8_t { kScalar, kVec2, kVec3, kVec4 };

inline int ComponentCount(AccessorType type) {
    return type == AccessorType::kScalar ? 1 : type == AccessorType::kVec2 ? 2 : type == AccessorType::kVec3 ? 3 : 4;
}

// Vertex data (VEC2, VEC3, VEC4 of FLOAT) or vertex indices (SCALAR). Indices
// are written as UNSIGNED_SHORT when all lie below 65,535, the primitive
// restart value, else as UNSIGNED_INT.
struct Accessor {
    AccessorType type = AccessorType::kVec3;
    std::vector<float> floats;           // vectors: count * components
    std::vector<std::uint32_t> indices;  // SCALAR
};

enum class Mode : std::uint8_t { kPoints = 0, kLines = 1, kTriangles = 4 };

struct Primitive {
    Mode mode = Mode::kTriangles;
    int material = -1;
    int position = -1;  // accessor indexes
    int normal = -1;
    int texcoord = -1;
    int color = -1;
    int indices = -1;
};

struct Mesh {
    std::string name;
    std::vector<Primitive> primitives;
};

struct Node {
    std::string name;
    int mesh = -1;
    std::optional<std::array<float, 3>> translation;
};

// Metallic-roughness, as the .mtl statements map to it. Alpha below 1 is
// written as alphaMode BLEND.
struct Material {
    std::string name;
    std::array<float, 4> baseColor{1, 1, 1, 1};
    float metallic = 1;
    float roughness = 1;
    std::array<float, 3> emissive{0, 0, 0};
    int baseColorTexture = -1;  // texture index
};

// An image embedded in the buffer.
struct Image {
    std::string mimeType;  // image/png or image/jpeg
    std::string bytes;
};

// Textures sample their image with one repeating, mipmapped sampler: OBJ
// texture coordinates repeat.
struct Texture {
    int image = -1;
};

// The one scene's roots are all the nodes, in order.
struct Model {
    std::vector<Accessor> accessors;
    std::vector<Mesh> meshes;
    std::vector<Node> nodes;
    std::vector<Material> materials;
    std::vector<Image> images;
    std::vector<Texture> textures;
};

}  // namespace vintrax::gltf

// OBJ-style elements as glTF primitives: one per material and mode, vertices
// numbered in order of first use by what they carry.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "gltf/model.h"

namespace vintrax::gltf {

// One corner of an element. Flags say which of the optional parts it has.
struct Corner {
    enum : std::uint8_t { kTexcoord = 1, kNormal = 2, kColor = 4 };
    std::array<float, 3> position{};
    std::array<float, 2> texcoord{};  // u, v as OBJ has them
    std::array<float, 3> normal{};
    std::array<float, 3> color{};
    std::uint8_t has = 0;
};

enum class ElementKind : std::uint8_t {
    kFace,    // n >= 3 corners: n - 2 triangles; 2: one segment; 1: one point
    kLine,    // n corners: n - 1 segments
    kPoints,  // n corners: n points
};

// corners[first .. first + count) of the corner array.
struct Element {
    ElementKind kind = ElementKind::kFace;
    int material = -1;
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

// A primitive's vertices and indices. positions are absolute, so a caller can
// make several POSITION accessors over one numbering (see AddMesh). normals,
// texcoords and colors are empty where no corner of the primitive has one;
// texcoords are glTF's (u, 1 - v), colours clamped to [0, 1], normals unit.
struct BuiltPrimitive {
    Mode mode = Mode::kTriangles;
    int material = -1;
    std::vector<float> positions;  // 3 per vertex
    std::vector<float> normals;    // 3 per vertex
    std::vector<float> texcoords;  // 2 per vertex
    std::vector<float> colors;     // 3 per vertex (RGB)
    std::vector<std::uint32_t> indices;
};

// One primitive per (material, mode), in order of first use. Where a
// primitive has normals, a corner without one (or with a zero one) takes its
// face's unit Newell normal, (0, 0, 1) for a face without area and for
// lines and points; where it has
// texture coordinates, a corner without one gets (0, 0); where it has
// colours, a corner without one is white. Elements without corners give
// nothing.
std::vector<BuiltPrimitive> BuildPrimitives(std::span<const Corner> corners, std::span<const Element> elements);

// The accessors a primitive's meshes share: all but POSITION (-1: none).
struct SharedAccessors {
    int normal = -1;
    int texcoord = -1;
    int color = -1;
    int indices = -1;
};

// Adds the shared accessors of each primitive to the model.
std::vector<SharedAccessors> AddSharedAccessors(Model& model, std::span<const BuiltPrimitive> primitives);

// Adds a mesh over the primitives and their shared accessors whose POSITION
// holds each vertex's position minus `from`, in float arithmetic; returns its
// index. A node with translation t then shows the primitives moved by t - from.
int AddMesh(Model& model, std::span<const BuiltPrimitive> primitives, std::span<const SharedAccessors> shared,
            std::array<float, 3> from, std::string name = {});

}  // namespace vintrax::gltf

#include "gltf/primitives.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>

#include "gltf/triangulate.h"
#include "obj/tables.h"

namespace vintrax::gltf {
namespace {

// A vertex is what it carries, bit for bit, after the primitive's defaults.
struct VertexKey {
    std::array<std::uint32_t, 11> bits{};
    bool operator==(const VertexKey&) const = default;
};

std::uint64_t HashOf(const VertexKey& key) {
    std::uint64_t h = 0x9E3779B97F4A7C15ull;
    for (const std::uint32_t b : key.bits) h = (h ^ b) * 0x100000001B3ull;
    return h ^ (h >> 29);
}

Mode ModeOf(const Element& element) {
    if (element.kind == ElementKind::kPoints) return Mode::kPoints;
    if (element.kind == ElementKind::kLine) return Mode::kLines;
    return element.count >= 3 ? Mode::kTriangles : element.count == 2 ? Mode::kLines : Mode::kPoints;
}

// Whether the element gives any triangle, segment or point.
bool Draws(const Element& element) {
    return element.kind == ElementKind::kLine ? element.count >= 2 : element.count >= 1;
}

// Scaled by the largest component first, so that huge or tiny vectors
// neither overflow nor vanish when squared. False for a zero vector.
bool Normalise(std::array<float, 3>& v) {
    const float m = std::max({std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2])});
    if (!(m > 0) || !std::isfinite(m)) return false;
    const float x = v[0] / m, y = v[1] / m, z = v[2] / m;
    const float length = std::sqrt(x * x + y * y + z * z);
    v = {x / length, y / length, z / length};
    return true;
}

struct Building {
    BuiltPrimitive out;
    std::uint8_t has = 0;  // Corner flags any corner of the primitive has
    // Each vertex once, numbered in order of first use: a mesh has as many as
    // it has corners, so they sit in one array and an index finds them.
    std::vector<VertexKey> vertices;
    obj::EntryIndex numbers;
};

// One primitive per (material, mode), in order of first use; primitiveOf[e]
// is where element e goes.
std::vector<Building> GroupByMaterialAndMode(std::span<const Corner> corners, std::span<const Element> elements,
                                             std::vector<std::size_t>& primitiveOf) {
    std::vector<Building> building;
    std::map<std::pair<int, Mode>, std::size_t> byKey;
    for (std::size_t e = 0; e < elements.size(); ++e) {
        const Element& element = elements[e];
        if (!Draws(element)) continue;
        const auto [it, added] = byKey.try_emplace({element.material, ModeOf(element)}, building.size());
        if (added) {
            building.emplace_back();
            building.back().out.mode = ModeOf(element);
            building.back().out.material = element.material;
        }
        primitiveOf[e] = it->second;
        for (std::uint32_t c = 0; c < element.count; ++c) building[it->second].has |= corners[element.first + c].has;
    }
    return building;
}

// The unit normal of corners without one of their own.
std::array<float, 3> FaceNormal(Mode mode, const std::vector<float>& facePositions, std::size_t count) {
    // A line's or a point set's corners bound no area: the Newell normal of a
    // bent line would be arbitrary.
    std::array<float, 3> normal = {0, 0, 1};
    if (mode == Mode::kTriangles) {
        NewellNormal(facePositions.data(), count, normal.data());
        if (!Normalise(normal)) normal = {0, 0, 1};
    }
    return normal;
}

// The element's corners as vertex numbers of its primitive, appended to
// `vertices`; a vertex not seen before is added to the primitive.
void NumberVertices(Building& b, std::span<const Corner> own, const std::vector<float>& facePositions,
                    std::vector<std::uint32_t>& vertices) {
    BuiltPrimitive& out = b.out;
    bool faceNormalKnown = false;
    std::array<float, 3> faceNormal{};
    for (const Corner& c : own) {
        VertexKey key;
        std::memcpy(key.bits.data(), c.position.data(), 12);
        std::array<float, 2> uv{0, 0};
        std::array<float, 3> normal{};
        std::array<float, 3> color{1, 1, 1};
        if ((b.has & Corner::kTexcoord) && (c.has & Corner::kTexcoord)) uv = {c.texcoord[0], 1 - c.texcoord[1]};
        if (b.has & Corner::kNormal) {
            normal = c.normal;
            if (!(c.has & Corner::kNormal) || !Normalise(normal)) {
                if (!faceNormalKnown) {
                    faceNormal = FaceNormal(out.mode, facePositions, own.size());
                    faceNormalKnown = true;
                }
                normal = faceNormal;
            }
        }
        if ((b.has & Corner::kColor) && (c.has & Corner::kColor))
            for (int k = 0; k < 3; ++k) color[k] = std::clamp(c.color[k], 0.0f, 1.0f);
        std::memcpy(key.bits.data() + 3, uv.data(), 8);
        std::memcpy(key.bits.data() + 5, normal.data(), 12);
        std::memcpy(key.bits.data() + 8, color.data(), 12);

        const std::uint64_t hash = HashOf(key);
        int number = b.numbers.Find(hash, [&](int k) { return b.vertices[static_cast<std::size_t>(k)] == key; });
        if (number < 0) {
            number = static_cast<int>(b.vertices.size());
            b.numbers.Insert(hash, number);
            b.vertices.push_back(key);
            out.positions.insert(out.positions.end(), c.position.begin(), c.position.end());
            if (b.has & Corner::kTexcoord) out.texcoords.insert(out.texcoords.end(), uv.begin(), uv.end());
            if (b.has & Corner::kNormal) out.normals.insert(out.normals.end(), normal.begin(), normal.end());
            if (b.has & Corner::kColor) out.colors.insert(out.colors.end(), color.begin(), color.end());
        }
        vertices.push_back(static_cast<std::uint32_t>(number));
    }
}

// The element's triangles, segments or points, as indices of those vertices.
// `triangles` is room for the corner numbers the triangulation writes.
void AppendIndices(BuiltPrimitive& out, const std::vector<std::uint32_t>& vertices,
                   const std::vector<float>& facePositions, std::vector<std::uint32_t>& triangles) {
    if (out.mode == Mode::kTriangles) {
        triangles.resize(3 * (vertices.size() - 2));
        const std::size_t n = Triangulate(triangles.data(), facePositions.data(), vertices.size());
        for (std::size_t i = 0; i < n; ++i) out.indices.push_back(vertices[triangles[i]]);
    } else if (out.mode == Mode::kLines) {
        for (std::size_t i = 0; i + 1 < vertices.size(); ++i) {
            out.indices.push_back(vertices[i]);
            out.indices.push_back(vertices[i + 1]);
        }
    } else {
        out.indices.insert(out.indices.end(), vertices.begin(), vertices.end());
    }
}

}  // namespace

std::vector<BuiltPrimitive> BuildPrimitives(std::span<const Corner> corners, std::span<const Element> elements) {
    std::vector<std::size_t> primitiveOf(elements.size());
    std::vector<Building> building = GroupByMaterialAndMode(corners, elements, primitiveOf);

    std::vector<float> facePositions;
    std::vector<std::uint32_t> vertices;   // the element's corners as vertex numbers
    std::vector<std::uint32_t> triangles;  // corner numbers
    for (std::size_t e = 0; e < elements.size(); ++e) {
        const Element& element = elements[e];
        if (!Draws(element)) continue;
        Building& b = building[primitiveOf[e]];
        const std::span<const Corner> own = corners.subspan(element.first, element.count);
        facePositions.clear();
        for (const Corner& c : own) facePositions.insert(facePositions.end(), c.position.begin(), c.position.end());
        vertices.clear();
        NumberVertices(b, own, facePositions, vertices);
        AppendIndices(b.out, vertices, facePositions, triangles);
    }

    std::vector<BuiltPrimitive> result;
    result.reserve(building.size());
    for (Building& b : building) result.push_back(std::move(b.out));
    return result;
}

std::vector<SharedAccessors> AddSharedAccessors(Model& model, std::span<const BuiltPrimitive> primitives) {
    std::vector<SharedAccessors> shared;
    auto add = [&](AccessorType type, const std::vector<float>& floats) {
        if (floats.empty()) return -1;
        model.accessors.push_back({type, floats, {}});
        return static_cast<int>(model.accessors.size() - 1);
    };
    for (const BuiltPrimitive& p : primitives) {
        SharedAccessors s;
        s.normal = add(AccessorType::kVec3, p.normals);
        s.texcoord = add(AccessorType::kVec2, p.texcoords);
        s.color = add(AccessorType::kVec3, p.colors);
        model.accessors.push_back({AccessorType::kScalar, {}, p.indices});
        s.indices = static_cast<int>(model.accessors.size() - 1);
        shared.push_back(s);
    }
    return shared;
}

int AddMesh(Model& model, std::span<const BuiltPrimitive> primitives, std::span<const SharedAccessors> shared,
            std::array<float, 3> from, std::string name) {
    Mesh mesh;
    mesh.name = std::move(name);
    for (std::size_t i = 0; i < primitives.size(); ++i) {
        Accessor position;
        position.type = AccessorType::kVec3;
        position.floats.resize(primitives[i].positions.size());
        for (std::size_t k = 0; k < position.floats.size(); ++k)
            position.floats[k] = primitives[i].positions[k] - from[k % 3];
        model.accessors.push_back(std::move(position));
        Primitive p;
        p.mode = primitives[i].mode;
        p.material = primitives[i].material;
        p.position = static_cast<int>(model.accessors.size() - 1);
        p.normal = shared[i].normal;
        p.texcoord = shared[i].texcoord;
        p.color = shared[i].color;
        p.indices = shared[i].indices;
        mesh.primitives.push_back(p);
    }
    model.meshes.push_back(std::move(mesh));
    return static_cast<int>(model.meshes.size() - 1);
}

}  // namespace vintrax::gltf

// Growing an object's storage: making room (one new block for all that is
// missing) and appending into room already made. Shared by building and
// editing; internal to scene/.
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "scene/object_storage.h"

namespace vintrax::scene::storage {

using Impl = Object::Impl;

inline std::uint8_t KindBits(FaceKind kind) {
    return static_cast<std::uint8_t>(static_cast<unsigned>(kind) << kFaceKindShift);
}

// A small clone's rebuild copies a dozen columns of a few bytes each: copies
// of up to 32 bytes are made here, as two fixed-size ones that may overlap,
// rather than by a call into the C library per column.
template <std::size_t N>
[[gnu::always_inline]] inline void CopyEnds(std::byte* to, const std::byte* from, std::size_t bytes) {
    std::byte head[N], tail[N];
    std::memcpy(head, from, N);
    std::memcpy(tail, from + bytes - N, N);
    std::memcpy(to, head, N);
    std::memcpy(to + bytes - N, tail, N);
}

template <typename T>
[[gnu::always_inline]] inline void Copy(T* to, const T* from, std::size_t count) {
    const std::size_t bytes = count * sizeof(T);
    auto* const d = reinterpret_cast<std::byte*>(to);
    const auto* const s = reinterpret_cast<const std::byte*>(from);
    if (bytes > 32) {
        std::memcpy(d, s, bytes);
    } else if (bytes >= 16) {
        CopyEnds<16>(d, s, bytes);
    } else if (bytes >= 8) {
        CopyEnds<8>(d, s, bytes);
    } else if (bytes >= 4) {
        CopyEnds<4>(d, s, bytes);
    } else {
        for (std::size_t i = 0; i < bytes; ++i) d[i] = s[i];
    }
}

template <typename T>
inline void Fill(T* to, T value, std::size_t count) {
    std::fill(to, to + count, value);
}

// The optional columns whose values an object holds.
inline std::uint8_t ColumnsInUse(const Impl& m) {
    return static_cast<std::uint8_t>((m.withTags ? Impl::kTagColumn : 0) | (m.withUVs ? Impl::kUVColumn : 0) |
                                     (m.withNormals ? Impl::kNormalColumn : 0));
}

inline std::uint8_t Columns(bool tags, bool uvs, bool normals) {
    return static_cast<std::uint8_t>((tags ? Impl::kTagColumn : 0) | (uvs ? Impl::kUVColumn : 0) |
                                     (normals ? Impl::kNormalColumn : 0));
}

static_assert(alignof(FaceInfo) <= 4 && alignof(Point3) <= 4 && sizeof(FaceInfo) % 4 == 0 && sizeof(Point3) % 4 == 0,
              "every column but the last starts 4-byte aligned");

// Gives `m` a block of exactly these capacities and columns, holding what
// `from` holds (its counts must fit). Allocates before it changes anything;
// `from` may be `m` itself.
void Rehouse(Impl& m, const Impl& from, int vertices, int faces, int corners, std::uint8_t columns);
// Exchanges two objects' blocks.
void SwapShapes(BlockShape& a, BlockShape& b);

// A capacity for `more` elements beyond `count`, growing geometrically so
// that appending one at a time stays amortised constant.
inline int Grown(int count, std::size_t more, int capacity) {
    const std::size_t needed = static_cast<std::size_t>(count) + more;
    // Indexes are int.
    if (needed < more || needed > static_cast<std::size_t>(INT_MAX)) throw std::bad_alloc();
    if (needed <= static_cast<std::size_t>(capacity)) return capacity;
    const std::size_t grown = static_cast<std::size_t>(capacity) + static_cast<std::size_t>(capacity) / 2;
    return static_cast<int>(std::min(std::max(needed, grown), static_cast<std::size_t>(INT_MAX)));
}

// Room for this many more vertices, faces and corners, and for the optional
// columns asked for: one new block for all of it, when any of it is missing.
inline void MakeRoom(Impl& m, std::size_t vertices, std::size_t faces, std::size_t corners, std::uint8_t columns = 0) {
    const int v = Grown(m.vertexCount, vertices, m.vertexCapacity);
    const int f = Grown(m.faceCount, faces, m.faceCapacity);
    const int c = Grown(m.cornerCount, corners, m.cornerCapacity);
    const auto wanted = static_cast<std::uint8_t>(m.columns | columns);
    if (v == m.vertexCapacity && f == m.faceCapacity && c == m.cornerCapacity && wanted == m.columns) return;
    Rehouse(m, m, v, f, c, wanted);
}

// Everything below is called only once the room for it is made, so none of it
// can throw half-way.

inline void LinkCorner(Impl& m, int corner, int face) {
    Impl::Links& l = *m.links;
    const int v = m.CornerVertices()[corner];
    l.nextLate.push_back(l.firstLate[v]);
    l.lateFace.push_back(face);
    l.firstLate[v] = corner - l.builtCorners;
}

inline void PushVertex(Impl& m, Point3 p, int tag) {
    const int v = m.vertexCount;
    m.Positions()[v] = p;
    m.RefCounts()[v] = 0;
    if (m.anyDeleted) m.DeletedFlags()[v] = 0;
    if (m.withTags) m.VertexTags()[v] = tag;
    if (m.links) m.links->firstLate.push_back(-1);
    m.vertexCount = v + 1;
}

// Room in the links (if built) for more vertices and corners. The list heads
// start with the first append after the build.
inline void MakeLinkRoom(Impl& m, std::size_t vertices, std::size_t corners) {
    if (!m.links) return;
    Impl::Links& l = *m.links;
    const auto grow = [](std::vector<int>& array, std::size_t more) {
        const std::size_t needed = array.size() + more;
        if (needed > array.capacity()) array.reserve(std::max(needed, array.capacity() + array.capacity() / 2));
    };
    if (l.firstLate.empty()) {
        l.firstLate.reserve(static_cast<std::size_t>(m.vertexCount) + vertices);
        l.firstLate.assign(static_cast<std::size_t>(m.vertexCount), -1);
    } else {
        grow(l.firstLate, vertices);
    }
    grow(l.nextLate, corners);
    grow(l.lateFace, corners);
}

// The first tag other than 0 gives every vertex a tag slot (room made above).
inline void StartTags(Impl& m) {
    if (m.withTags) return;
    Fill(m.VertexTags(), 0, static_cast<std::size_t>(m.vertexCount));
    m.withTags = true;
}

// The first face with uv (normal) indexes gives every corner a slot (room
// made above).
inline void StartCornerArrays(Impl& m, bool uvs, bool normals) {
    if (uvs && !m.withUVs) {
        Fill(m.CornerUVs(), -1, static_cast<std::size_t>(m.cornerCount));
        m.withUVs = true;
    }
    if (normals && !m.withNormals) {
        Fill(m.CornerNormals(), -1, static_cast<std::size_t>(m.cornerCount));
        m.withNormals = true;
    }
}

// Appends a face whose corners are already checked and renumbered.
template <typename CornerAt>
inline int PushFace(Impl& m, std::size_t count, CornerAt cornerAt, FaceInfo info) {
    const int face = m.faceCount;
    // Locals: the stores below could otherwise change the capacities the
    // columns' places follow from, as far as the compiler knows.
    int* const cornerVertex = m.CornerVertices();
    int* const cornerUV = m.withUVs ? m.CornerUVs() : nullptr;
    int* const cornerNormal = m.withNormals ? m.CornerNormals() : nullptr;
    int* const counts = m.RefCounts();
    const int first = m.cornerCount;
    for (std::size_t i = 0; i < count; ++i) {
        const auto [v, uv, normal] = cornerAt(i);
        const int corner = first + static_cast<int>(i);
        cornerVertex[corner] = v;
        ++counts[v];
        if (cornerUV != nullptr) cornerUV[corner] = uv;
        if (cornerNormal != nullptr) cornerNormal[corner] = normal;
    }
    m.cornerCount = first + static_cast<int>(count);
    if (m.links) {
        for (int corner = first; corner < m.cornerCount; ++corner) LinkCorner(m, corner, face);
    }
    m.FaceStarts()[face + 1] = m.cornerCount;
    m.FaceInfos()[face] = info;
    m.faceCount = face + 1;
    return face;
}

}  // namespace vintrax::scene::storage

#include "hostsim/document.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "hostsim/host_call_state_internal.h"
#include "hostsim/object_data.h"

namespace vintrax::hostsim {

namespace {

using Impl = Object::Impl;

// The faceStart of every object without a block: never written, as writing a
// face first makes room for it.
const int kNoFaces[1] = {0};
std::byte* NoBlock() { return reinterpret_cast<std::byte*>(const_cast<int*>(kNoFaces)); }

std::uint8_t KindBits(FaceKind kind) {
    return static_cast<std::uint8_t>(static_cast<unsigned>(kind) << kFaceKindShift);
}

// A small clone's rebuild copies a dozen columns of a few bytes each, and a
// call into the C library per column cost more than the copying: copies of
// up to 32 bytes are made here, as two fixed-size ones that may overlap.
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
void Fill(T* to, T value, std::size_t count) {
    std::fill(to, to + count, value);
}

// The optional columns whose values an object holds.
std::uint8_t ColumnsInUse(const Impl& m) {
    return static_cast<std::uint8_t>((m.withTags ? Impl::kTagColumn : 0) | (m.withUVs ? Impl::kUVColumn : 0) |
                                     (m.withNormals ? Impl::kNormalColumn : 0));
}

std::uint8_t Columns(bool tags, bool uvs, bool normals) {
    return static_cast<std::uint8_t>((tags ? Impl::kTagColumn : 0) | (uvs ? Impl::kUVColumn : 0) |
                                     (normals ? Impl::kNormalColumn : 0));
}

static_assert(alignof(FaceInfo) <= 4 && alignof(Point3) <= 4 && sizeof(FaceInfo) % 4 == 0 && sizeof(Point3) % 4 == 0,
              "every column but the last starts 4-byte aligned");

// The bytes of each column of a block of these capacities and columns, in
// block order (see BlockShape).
std::array<std::uint64_t, BlockShape::kColumns> ColumnBytes(const BlockShape& shape) {
    const auto v = static_cast<std::uint64_t>(shape.vertexCapacity);
    const auto c = static_cast<std::uint64_t>(shape.cornerCapacity);
    const auto f = static_cast<std::uint64_t>(shape.faceCapacity);
    const auto has = [&](std::uint8_t column) { return static_cast<std::uint64_t>(shape.Has(column)); };
    return {v * sizeof(Point3),
            v * sizeof(int),
            (v + 3) / 4 * 4,
            v * sizeof(int) * has(Impl::kTagColumn),
            (f + 1) * sizeof(int),
            f * sizeof(FaceInfo),
            c * sizeof(int),
            c * sizeof(int) * has(Impl::kUVColumn),
            c * sizeof(int) * has(Impl::kNormalColumn)};
}

// What ColumnBytes adds up to, worked out in registers: summing the array,
// which the compiler had spilled piecewise and reloaded in pairs, stalled every
// small block's allocation on store forwarding.
std::uint64_t BlockBytes(const BlockShape& shape) {
    const auto v = static_cast<std::uint64_t>(shape.vertexCapacity);
    const auto c = static_cast<std::uint64_t>(shape.cornerCapacity);
    const auto f = static_cast<std::uint64_t>(shape.faceCapacity);
    const auto has = [&](std::uint8_t column) { return static_cast<std::uint64_t>(shape.Has(column)); };
    const std::uint64_t perVertex = sizeof(Point3) + sizeof(int) * (1 + has(Impl::kTagColumn));
    const std::uint64_t perCorner = sizeof(int) * (1 + has(Impl::kUVColumn) + has(Impl::kNormalColumn));
    return v * perVertex + (v + 3) / 4 * 4 + (f + 1) * sizeof(int) + f * sizeof(FaceInfo) + c * perCorner;
}

// From this size on, an object's columns are allocations of their own.
constexpr std::uint64_t kSeparateColumnsFrom = 64 * 1024;

void FreeBlock(const BlockShape& shape) {
    if (shape.block == NoBlock()) return;
    if (shape.separate) {
        std::byte* const* const table = reinterpret_cast<std::byte* const*>(shape.block);
        for (int k = 0; k < BlockShape::kColumns; ++k) ::operator delete(table[k]);
    }
    ::operator delete(shape.block);
}

// A block of these capacities and columns, holding nothing yet.
BlockShape NewBlock(int vertices, int faces, int corners, std::uint8_t columns) {
    BlockShape next;
    next.block = NoBlock();
    next.vertexCapacity = vertices;
    next.faceCapacity = faces;
    next.cornerCapacity = corners;
    next.columns = columns;
    if (vertices == 0 && faces == 0 && corners == 0) return next;
    const std::uint64_t total = BlockBytes(next);
    assert(total == [&] {
        std::uint64_t sum = 0;
        for (const std::uint64_t b : ColumnBytes(next)) sum += b;
        return sum;
    }());
    // A 32-bit process cannot hold it.
    if (total > static_cast<std::uint64_t>(PTRDIFF_MAX)) throw std::bad_alloc();
    if (total < kSeparateColumnsFrom) {
        next.block = static_cast<std::byte*>(::operator new(static_cast<std::size_t>(total)));
        return next;
    }
    const auto bytes = ColumnBytes(next);
    // Every column and the table of them, or nothing.
    struct Made {
        std::array<std::byte*, BlockShape::kColumns + 1> at{};
        ~Made() {
            for (std::byte* p : at) ::operator delete(p);
        }
    } made;
    for (int k = 0; k < BlockShape::kColumns; ++k) {
        if (bytes[k] != 0) made.at[k] = static_cast<std::byte*>(::operator new(static_cast<std::size_t>(bytes[k])));
    }
    made.at[BlockShape::kColumns] = static_cast<std::byte*>(::operator new(sizeof(std::byte*) * BlockShape::kColumns));
    auto* const table = reinterpret_cast<std::byte**>(made.at[BlockShape::kColumns]);
    std::copy_n(made.at.begin(), BlockShape::kColumns, table);
    made.at.fill(nullptr);
    next.block = reinterpret_cast<std::byte*>(table);
    next.separate = true;
    return next;
}

// Field by field. A shape is written a field at a time just before it is
// moved, and a whole-struct copy reads it back in wider pieces, which cannot
// be forwarded from those stores: every small rebuild waited on it.
void SetShape(BlockShape& to, const BlockShape& from) {
    to.block = from.block;
    to.vertexCapacity = from.vertexCapacity;
    to.faceCapacity = from.faceCapacity;
    to.cornerCapacity = from.cornerCapacity;
    to.columns = from.columns;
    to.separate = from.separate;
}

void SwapShapes(BlockShape& a, BlockShape& b) {
    BlockShape was;
    SetShape(was, a);
    SetShape(a, b);
    SetShape(b, was);
}

// Gives `m` a block of exactly these capacities and columns, holding what
// `from` holds (its counts must fit). Allocates before it changes anything;
// `from` may be `m` itself.
void Rehouse(Impl& m, const Impl& from, int vertices, int faces, int corners, std::uint8_t columns) {
    const BlockShape next = NewBlock(vertices, faces, corners, columns);
    if (next.block != NoBlock()) {
        const auto vs = static_cast<std::size_t>(from.vertexCount);
        const auto fs = static_cast<std::size_t>(from.faceCount);
        const auto cs = static_cast<std::size_t>(from.cornerCount);
        const BlockShape::Starts to = next.AllStarts();
        const BlockShape::Starts was = from.AllStarts();
        Copy(to.faceStarts, was.faceStarts, fs + 1);
        Copy(to.faceInfos, was.faceInfos, fs);
        Copy(to.positions, was.positions, vs);
        Copy(to.refCounts, was.refCounts, vs);
        if (from.withTags) Copy(to.tags, was.tags, vs);
        Copy(to.corners, was.corners, cs);
        if (from.withUVs) Copy(to.uvs, was.uvs, cs);
        if (from.withNormals) Copy(to.normals, was.normals, cs);
        if (from.anyDeleted) Copy(to.deleted, was.deleted, vs);
    }
    FreeBlock(m);
    SetShape(m, next);
}

// A capacity for `more` elements beyond `count`, growing geometrically so
// that appending one at a time stays amortised constant.
int Grown(int count, std::size_t more, int capacity) {
    const std::size_t needed = static_cast<std::size_t>(count) + more;
    // Indexes are int.
    if (needed < more || needed > static_cast<std::size_t>(INT_MAX)) throw std::bad_alloc();
    if (needed <= static_cast<std::size_t>(capacity)) return capacity;
    const std::size_t grown = static_cast<std::size_t>(capacity) + static_cast<std::size_t>(capacity) / 2;
    return static_cast<int>(std::min(std::max(needed, grown), static_cast<std::size_t>(INT_MAX)));
}

// Room for this many more vertices, faces and corners, and for the optional
// columns asked for: one new block for all of it, when any of it is missing.
void MakeRoom(Impl& m, std::size_t vertices, std::size_t faces, std::size_t corners, std::uint8_t columns = 0) {
    const int v = Grown(m.vertexCount, vertices, m.vertexCapacity);
    const int f = Grown(m.faceCount, faces, m.faceCapacity);
    const int c = Grown(m.cornerCount, corners, m.cornerCapacity);
    const auto wanted = static_cast<std::uint8_t>(m.columns | columns);
    if (v == m.vertexCapacity && f == m.faceCapacity && c == m.cornerCapacity && wanted == m.columns) return;
    Rehouse(m, m, v, f, c, wanted);
}

}  // namespace

Object::Impl::Impl() { block = NoBlock(); }

Object::Impl::~Impl() { FreeBlock(*this); }

// Copies hold exactly what the original holds (no spare capacity, no column
// without values) and never its links, which a copy rebuilds if it ever needs
// them, nor waiting deletions.
Object::Impl::Impl(const Impl& other) : Impl() {
    other.Settle();
    Rehouse(*this, other, other.vertexCount, other.faceCount, other.cornerCount, ColumnsInUse(other));
    vertexCount = other.vertexCount;
    faceCount = other.faceCount;
    cornerCount = other.cornerCount;
    withTags = other.withTags;
    withUVs = other.withUVs;
    withNormals = other.withNormals;
    anyDeleted = other.anyDeleted;
}

namespace {

// Everything below is called only once the room for it is made, so none of it
// can throw half-way.

void LinkCorner(Impl& m, int corner, int face) {
    Impl::Links& l = *m.links;
    const int v = m.CornerVertices()[corner];
    l.nextLate.push_back(l.firstLate[v]);
    l.lateFace.push_back(face);
    l.firstLate[v] = corner - l.builtCorners;
}

void PushVertex(Impl& m, Point3 p, int tag) {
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
void MakeLinkRoom(Impl& m, std::size_t vertices, std::size_t corners) {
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
void StartTags(Impl& m) {
    if (m.withTags) return;
    Fill(m.VertexTags(), 0, static_cast<std::size_t>(m.vertexCount));
    m.withTags = true;
}

// The first face with uv (normal) indexes gives every corner a slot (room
// made above).
void StartCornerArrays(Impl& m, bool uvs, bool normals) {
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
int PushFace(Impl& m, std::size_t count, CornerAt cornerAt, FaceInfo info) {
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

// A counting sort of the corners by vertex.
void BuildLinks(Impl& m) {
    auto links = std::make_unique<Impl::Links>();
    const int vertexCount = m.vertexCount;
    links->builtVertices = vertexCount;
    links->builtCorners = m.cornerCount;
    links->start.assign(static_cast<std::size_t>(vertexCount) + 1, 0);
    links->faces.resize(static_cast<std::size_t>(m.cornerCount));
    int* start = links->start.data();
    const int* const corners = m.CornerVertices();
    for (int c = 0; c < m.cornerCount; ++c) ++start[corners[c] + 1];
    for (int v = 0; v < vertexCount; ++v) start[v + 1] += start[v];
    // start[v] serves as v's cursor, and ends up where start[v + 1] was.
    int* faces = links->faces.data();
    const int* const starts = m.FaceStarts();
    for (int f = 0; f < m.faceCount; ++f) {
        for (int c = starts[f]; c < starts[f + 1]; ++c) faces[start[corners[c]]++] = f;
    }
    for (int v = vertexCount; v > 0; --v) start[v] = start[v - 1];
    start[0] = 0;
    m.links = std::move(links);
}

// An append at least as large as the object lets the links go: keeping them
// current would cost as much as rebuilding them, and the usual next step
// (compaction after a rebuild's merge) drops them anyway.
void DropLinksBefore(Impl& m, std::size_t appendedCorners, std::size_t appendedVertices) {
    if (m.links && appendedCorners + appendedVertices >=
                       static_cast<std::size_t>(m.cornerCount) + static_cast<std::size_t>(m.vertexCount))
        m.links.reset();
}

// Appends all of `s`, which has no holes: whole arrays at a time, vertex
// numbers shifted by one offset. (Corners of faces without uv or normal indexes
// hold -1 in those arrays, so they copy as they are.)
void AppendWhole(Impl& m, const Impl& s) {
    const auto vertices = static_cast<std::size_t>(s.vertexCount);
    const auto faces = static_cast<std::size_t>(s.faceCount);
    const auto corners = static_cast<std::size_t>(s.cornerCount);
    DropLinksBefore(m, corners, vertices);
    MakeRoom(m, vertices, faces, corners, ColumnsInUse(s));
    MakeLinkRoom(m, vertices, corners);
    if (s.withTags) StartTags(m);
    StartCornerArrays(m, s.withUVs, s.withNormals);

    const int vertexBase = m.vertexCount;
    const int faceBase = m.faceCount;
    const int cornerBase = m.cornerCount;
    Copy(m.Positions() + vertexBase, s.Positions(), vertices);
    Copy(m.RefCounts() + vertexBase, s.RefCounts(), vertices);
    if (m.anyDeleted) Fill(m.DeletedFlags() + vertexBase, std::uint8_t{0}, vertices);
    if (m.withTags) {
        if (s.withTags) {
            Copy(m.VertexTags() + vertexBase, s.VertexTags(), vertices);
        } else {
            Fill(m.VertexTags() + vertexBase, 0, vertices);
        }
    }
    if (m.links) m.links->firstLate.resize(static_cast<std::size_t>(vertexBase) + vertices, -1);
    m.vertexCount += static_cast<int>(vertices);

    int* const starts = m.FaceStarts() + faceBase + 1;
    const int* const sourceStarts = s.FaceStarts() + 1;
    for (std::size_t f = 0; f < faces; ++f) starts[f] = cornerBase + sourceStarts[f];
    Copy(m.FaceInfos() + faceBase, s.FaceInfos(), faces);
    m.faceCount += static_cast<int>(faces);
    int* const out = m.CornerVertices() + cornerBase;
    const int* const in = s.CornerVertices();
    for (std::size_t c = 0; c < corners; ++c) out[c] = vertexBase + in[c];
    if (m.withUVs) {
        if (s.withUVs) {
            Copy(m.CornerUVs() + cornerBase, s.CornerUVs(), corners);
        } else {
            Fill(m.CornerUVs() + cornerBase, -1, corners);
        }
    }
    if (m.withNormals) {
        if (s.withNormals) {
            Copy(m.CornerNormals() + cornerBase, s.CornerNormals(), corners);
        } else {
            Fill(m.CornerNormals() + cornerBase, -1, corners);
        }
    }
    m.cornerCount += static_cast<int>(corners);
    if (m.links) {
        for (int face = faceBase; face < m.faceCount; ++face) {
            for (int c = starts[face - faceBase - 1]; c < starts[face - faceBase]; ++c) LinkCorner(m, c, face);
        }
    }
}

// Appends the live vertices and faces of `s`, renumbered.
void Append(Impl& m, const Impl& s) {
    // Faces are deleted only with a vertex, and compaction forgets deletions
    // with the holes: an object without them has none (a fresh copy, as
    // merged into a rebuilt clone).
    if (!s.anyDeleted) {
        AppendWhole(m, s);
        return;
    }
    const int sourceVertices = s.vertexCount;
    std::size_t liveVertices = 0;
    for (int v = 0; v < sourceVertices; ++v) liveVertices += s.Deleted(v) ? 0 : 1;
    std::size_t liveFaces = 0;
    std::size_t liveCorners = 0;
    bool uvs = false;
    bool normals = false;
    const int* const starts = s.FaceStarts();
    const FaceInfo* const info = s.FaceInfos();
    for (int f = 0; f < s.faceCount; ++f) {
        if ((info[f].flags & kFaceDeleted) != 0) continue;
        ++liveFaces;
        liveCorners += static_cast<std::size_t>(starts[f + 1] - starts[f]);
        uvs = uvs || (info[f].flags & kFaceHasUVs) != 0;
        normals = normals || (info[f].flags & kFaceHasNormals) != 0;
    }
    const bool tags = s.withTags;
    if (liveVertices == static_cast<std::size_t>(sourceVertices) &&
        liveFaces == static_cast<std::size_t>(s.faceCount)) {
        AppendWhole(m, s);
        return;
    }
    std::vector<int> renumber(static_cast<std::size_t>(sourceVertices), -1);
    DropLinksBefore(m, liveCorners, liveVertices);
    MakeRoom(m, liveVertices, liveFaces, liveCorners, Columns(tags, uvs, normals));
    MakeLinkRoom(m, liveVertices, liveCorners);
    if (tags) StartTags(m);
    StartCornerArrays(m, uvs, normals);

    const Point3* const positions = s.Positions();
    for (int v = 0; v < sourceVertices; ++v) {
        if (s.Deleted(v)) continue;
        renumber[v] = m.vertexCount;
        PushVertex(m, positions[v], s.TagOf(v));
    }
    struct Corner {
        int v, uv, normal;
    };
    const int* const corners = s.CornerVertices();
    const int* const cornerUVs = s.CornerUVs();
    const int* const cornerNormals = s.CornerNormals();
    for (int f = 0; f < s.faceCount; ++f) {
        const FaceInfo face = info[f];
        if ((face.flags & kFaceDeleted) != 0) continue;
        const int begin = starts[f];
        const bool faceUVs = (face.flags & kFaceHasUVs) != 0;
        const bool faceNormals = (face.flags & kFaceHasNormals) != 0;
        PushFace(
            m, static_cast<std::size_t>(starts[f + 1] - begin),
            [&](std::size_t i) {
                const int c = begin + static_cast<int>(i);
                return Corner{renumber[corners[c]], faceUVs ? cornerUVs[c] : -1, faceNormals ? cornerNormals[c] : -1};
            },
            face);
    }
}

}  // namespace

Object::Object(std::string objectName) : name(std::move(objectName)) {
    static_assert(sizeof(Impl) <= sizeof(storage_) && alignof(Impl) <= alignof(Object));
    new (storage_) Impl();
}
Object::Object(std::string objectName, const Impl& from) : name(std::move(objectName)) { new (storage_) Impl(from); }
Object::~Object() { ObjectData(*this).~Impl(); }

int Object::AddVertex(Point3 position, int tag) {
    Impl& m = ObjectData(*this);
    MakeRoom(m, 1, 0, 0, Columns(tag != 0, false, false));
    MakeLinkRoom(m, 1, 0);
    if (tag != 0) StartTags(m);
    PushVertex(m, position, tag);
    return m.vertexCount - 1;
}

// Bad input is a programming error of whoever builds the document: loud in debug
// builds, and in release the face is refused (-1) rather than stored half-valid.
int Object::AddFace(std::span<const int> points, int material, FaceExtras extras) {
    Impl& m = ObjectData(*this);
    bool ok = !points.empty() && (extras.uvs.empty() || extras.uvs.size() == points.size()) &&
              (extras.normals.empty() || extras.normals.size() == points.size());
    for (int v : points) ok = ok && m.LiveVertex(v);
    assert(ok && "AddFace: corners must name live vertices; uvs/normals empty or one per corner");
    if (!ok) return -1;
    const bool uvs = !extras.uvs.empty();
    const bool normals = !extras.normals.empty();
    MakeRoom(m, 0, 1, points.size(), Columns(false, uvs, normals));
    MakeLinkRoom(m, 0, points.size());
    StartCornerArrays(m, uvs, normals);
    std::uint8_t flags = KindBits(extras.kind);
    if (uvs) flags |= kFaceHasUVs;
    if (normals) flags |= kFaceHasNormals;
    struct Corner {
        int v, uv, normal;
    };
    return PushFace(
        m, points.size(),
        [&](std::size_t i) {
            return Corner{points[i], uvs ? extras.uvs[i] : -1, normals ? extras.normals[i] : -1};
        },
        FaceInfo{material, extras.tag, flags});
}

int Object::AddVertices(std::span<const Point3> positions, std::span<const int> tags) {
    Impl& m = ObjectData(*this);
    assert((tags.empty() || tags.size() == positions.size()) && "AddVertices: tags empty or one per vertex");
    if (!tags.empty() && tags.size() != positions.size()) return -1;
    const bool anyTags = std::any_of(tags.begin(), tags.end(), [](int tag) { return tag != 0; });
    const std::size_t count = positions.size();
    MakeRoom(m, count, 0, 0, Columns(anyTags, false, false));
    MakeLinkRoom(m, count, 0);
    if (anyTags) StartTags(m);
    const int first = m.vertexCount;
    Copy(m.Positions() + first, positions.data(), count);
    Fill(m.RefCounts() + first, 0, count);
    if (m.anyDeleted) Fill(m.DeletedFlags() + first, std::uint8_t{0}, count);
    if (m.withTags) {
        if (tags.empty()) {
            Fill(m.VertexTags() + first, 0, count);
        } else {
            Copy(m.VertexTags() + first, tags.data(), count);
        }
    }
    if (m.links) m.links->firstLate.resize(static_cast<std::size_t>(first) + count, -1);
    m.vertexCount += static_cast<int>(count);
    return first;
}

int Object::AddFaces(std::span<const int> starts, std::span<const int> points, std::span<const int> uvs,
                     std::span<const int> normals, std::span<const FaceAttributes> attributes) {
    Impl& m = ObjectData(*this);
    const std::size_t faces = attributes.size();
    bool ok = starts.size() == faces + 1 && starts[0] == 0 &&
              static_cast<std::size_t>(starts[faces]) == points.size() &&
              (uvs.empty() || uvs.size() == points.size()) && (normals.empty() || normals.size() == points.size());
    bool anyUVs = false;
    bool anyNormals = false;
    for (std::size_t f = 0; ok && f < faces; ++f) {
        ok = starts[f] < starts[f + 1] && (!attributes[f].uvs || !uvs.empty()) &&
             (!attributes[f].normals || !normals.empty());
        anyUVs = anyUVs || attributes[f].uvs;
        anyNormals = anyNormals || attributes[f].normals;
    }
    for (std::size_t c = 0; ok && c < points.size(); ++c) ok = m.LiveVertex(points[c]);
    assert(ok && "AddFaces: ascending starts, corners naming live vertices, uvs/normals where faces have them");
    if (!ok) return -1;
    MakeRoom(m, 0, faces, points.size(), Columns(false, anyUVs, anyNormals));
    MakeLinkRoom(m, 0, points.size());
    StartCornerArrays(m, anyUVs, anyNormals);

    const int firstFace = m.faceCount;
    const int cornerBase = m.cornerCount;
    Copy(m.CornerVertices() + cornerBase, points.data(), points.size());
    for (const int v : points) ++m.RefCounts()[v];
    const auto extras = [&](int* array, std::span<const int> values, bool Object::FaceAttributes::*has) {
        for (std::size_t f = 0; f < faces; ++f) {
            const auto begin = static_cast<std::size_t>(starts[f]);
            const auto end = static_cast<std::size_t>(starts[f + 1]);
            if (attributes[f].*has) {
                Copy(array + cornerBase + begin, values.data() + begin, end - begin);
            } else {
                Fill(array + cornerBase + begin, -1, end - begin);
            }
        }
    };
    if (m.withUVs) extras(m.CornerUVs(), uvs, &Object::FaceAttributes::uvs);
    if (m.withNormals) extras(m.CornerNormals(), normals, &Object::FaceAttributes::normals);
    m.cornerCount += static_cast<int>(points.size());
    int* const faceStarts = m.FaceStarts();
    FaceInfo* const info = m.FaceInfos();
    for (std::size_t f = 0; f < faces; ++f) {
        const FaceAttributes& a = attributes[f];
        std::uint8_t flags = KindBits(a.kind);
        if (a.uvs) flags |= kFaceHasUVs;
        if (a.normals) flags |= kFaceHasNormals;
        const int face = firstFace + static_cast<int>(f);
        faceStarts[face + 1] = cornerBase + starts[f + 1];
        info[face] = FaceInfo{a.material, a.tag, flags};
        m.faceCount = face + 1;
        if (m.links) {
            for (int c = cornerBase + starts[f]; c < cornerBase + starts[f + 1]; ++c) LinkCorner(m, c, face);
        }
    }
    return firstFace;
}

void Object::Reserve(const Capacity& capacity) {
    Impl& m = ObjectData(*this);
    const int v = std::max(m.vertexCapacity, capacity.vertices);
    const int f = std::max(m.faceCapacity, capacity.faces);
    const int c = std::max(m.cornerCapacity, capacity.corners);
    const auto columns =
        static_cast<std::uint8_t>(m.columns | Columns(capacity.vertexTags, capacity.uvs, capacity.normals));
    if (v == m.vertexCapacity && f == m.faceCapacity && c == m.cornerCapacity && columns == m.columns) return;
    Rehouse(m, m, v, f, c, columns);
}

void Object::ShrinkToFit() {
    Impl& m = ObjectData(*this);
    const std::uint8_t columns = ColumnsInUse(m);
    if (m.vertexCapacity == m.vertexCount && m.faceCapacity == m.faceCount && m.cornerCapacity == m.cornerCount &&
        columns == m.columns)
        return;
    Rehouse(m, m, m.vertexCount, m.faceCount, m.cornerCount, columns);
}

std::uint64_t Object::Changes() const { return ObjectData(*this).changes; }

Object::Arrays Object::View() const {
    const Impl& m = ObjectData(*this);
    m.Settle();
    const auto vertices = static_cast<std::size_t>(m.vertexCount);
    const auto corners = static_cast<std::size_t>(m.cornerCount);
    Arrays arrays;
    arrays.positions = {m.Positions(), vertices};
    arrays.refCounts = {m.RefCounts(), vertices};
    if (m.anyDeleted) arrays.vertexDeleted = {m.DeletedFlags(), vertices};
    if (m.withTags) arrays.vertexTags = {m.VertexTags(), vertices};
    arrays.faceStarts = {m.FaceStarts(), static_cast<std::size_t>(m.faceCount) + 1};
    arrays.corners = {m.CornerVertices(), corners};
    if (m.withUVs) arrays.cornerUVs = {m.CornerUVs(), corners};
    if (m.withNormals) arrays.cornerNormals = {m.CornerNormals(), corners};
    arrays.faces = {m.FaceInfos(), static_cast<std::size_t>(m.faceCount)};
    return arrays;
}

int Object::VertexCount() const { return ObjectData(*this).vertexCount; }

std::span<const Point3> Object::Positions() const {
    const Impl& m = ObjectData(*this);
    return {m.Positions(), static_cast<std::size_t>(m.vertexCount)};
}

Point3 Object::Vertex(int vertex) const {
    const Impl& m = ObjectData(*this);
    return m.ValidVertex(vertex) ? m.Positions()[vertex] : Point3{0.0f, 0.0f, 0.0f};
}

void Object::SetVertex(int vertex, Point3 position) {
    Impl& m = ObjectData(*this);
    ++m.changes;
    if (m.LiveVertex(vertex)) m.Positions()[vertex] = position;
}

bool Object::VertexDeleted(int vertex) const {
    // Past the end there is no vertex either.
    return !ObjectData(*this).LiveVertex(vertex);
}

int Object::VertexRefCount(int vertex) const { return ObjectData(*this).RefCount(vertex); }

int Object::VertexTag(int vertex) const {
    const Impl& m = ObjectData(*this);
    return m.ValidVertex(vertex) ? m.TagOf(vertex) : 0;
}

int Object::FaceCount() const { return ObjectData(*this).faceCount; }

bool Object::FaceDeleted(int face) const { return !ObjectData(*this).LiveFace(face); }

int Object::FacePointCount(int face) const {
    const Impl& m = ObjectData(*this);
    return m.LiveFace(face) ? m.FaceStarts()[face + 1] - m.FaceStarts()[face] : 0;
}

std::span<const int> Object::FacePoints(int face) const {
    const Impl& m = ObjectData(*this);
    if (!m.LiveFace(face)) return {};
    return m.Corners(m.CornerVertices(), face);
}

// Out of range, -1: "no material", which can never be taken for slot 0.
int Object::FaceMaterial(int face) const {
    const Impl& m = ObjectData(*this);
    return m.ValidFace(face) ? m.FaceInfos()[face].material : -1;
}

std::span<const int> Object::FaceUVs(int face) const {
    const Impl& m = ObjectData(*this);
    if (!m.LiveFace(face) || (m.FaceInfos()[face].flags & kFaceHasUVs) == 0) return {};
    return m.Corners(m.CornerUVs(), face);
}

std::span<const int> Object::FaceNormals(int face) const {
    const Impl& m = ObjectData(*this);
    if (!m.LiveFace(face) || (m.FaceInfos()[face].flags & kFaceHasNormals) == 0) return {};
    return m.Corners(m.CornerNormals(), face);
}

int Object::FaceTag(int face) const {
    const Impl& m = ObjectData(*this);
    return m.ValidFace(face) ? m.FaceInfos()[face].tag : 0;
}

FaceKind Object::KindOfFace(int face) const {
    const Impl& m = ObjectData(*this);
    if (!m.ValidFace(face)) return FaceKind::kPolygon;
    return static_cast<FaceKind>((m.FaceInfos()[face].flags & kFaceKindMask) >> kFaceKindShift);
}

std::unique_ptr<Object> Object::Clone() const {
    std::unique_ptr<Object> copy(new Object(name, ObjectData(*this)));
    copy->visible = visible;
    copy->mirror = mirror;
    return copy;
}

// Mirroring is the only modifier this model has, so every flag value bakes it;
// a caller freezing only some modifier kinds still gets the same geometry.
void Object::Freeze(int /*flags*/) {
    Impl& m = ObjectData(*this);
    ++m.changes;
    m.Settle();
    if (mirror == MirrorAxis::kNone) return;
    const int vertexCount = m.vertexCount;
    const int faceCount = m.faceCount;

    std::size_t liveVertices = 0;
    for (int v = 0; v < vertexCount; ++v) liveVertices += m.Deleted(v) ? 0 : 1;
    std::size_t liveFaces = 0;
    std::size_t liveCorners = 0;
    for (int f = 0; f < faceCount; ++f) {
        if (!m.LiveFace(f)) continue;
        ++liveFaces;
        liveCorners += static_cast<std::size_t>(m.FaceStarts()[f + 1] - m.FaceStarts()[f]);
    }
    std::vector<int> image(static_cast<std::size_t>(vertexCount), -1);
    DropLinksBefore(m, liveCorners, liveVertices);
    MakeRoom(m, liveVertices, liveFaces, liveCorners);
    MakeLinkRoom(m, liveVertices, liveCorners);

    // The room is made: the columns stay where they are while the image goes in.
    const Point3* const positions = m.Positions();
    const int* const starts = m.FaceStarts();
    const FaceInfo* const info = m.FaceInfos();
    const int* const corners = m.CornerVertices();
    const int* const cornerUVs = m.CornerUVs();
    const int* const cornerNormals = m.CornerNormals();
    for (int v = 0; v < vertexCount; ++v) {
        if (m.Deleted(v)) continue;
        Point3 p = positions[v];
        switch (mirror) {
            case MirrorAxis::kX: p.x = -p.x; break;
            case MirrorAxis::kY: p.y = -p.y; break;
            case MirrorAxis::kZ: p.z = -p.z; break;
            case MirrorAxis::kNone: break;
        }
        image[v] = m.vertexCount;
        PushVertex(m, p, m.TagOf(v));
    }
    // A mirror image turns a face inside out; reversing the corners turns it back.
    struct Corner {
        int v, uv, normal;
    };
    for (int f = 0; f < faceCount; ++f) {
        const FaceInfo face = info[f];
        if ((face.flags & kFaceDeleted) != 0) continue;
        const int end = starts[f + 1];
        const bool uvs = (face.flags & kFaceHasUVs) != 0;
        const bool normals = (face.flags & kFaceHasNormals) != 0;
        PushFace(
            m, static_cast<std::size_t>(end - starts[f]),
            [&](std::size_t i) {
                const int c = end - 1 - static_cast<int>(i);
                return Corner{image[corners[c]], uvs ? cornerUVs[c] : -1, normals ? cornerNormals[c] : -1};
            },
            FaceInfo{face.material, face.tag, static_cast<std::uint8_t>(face.flags & ~kFaceDeleted)});
    }
    mirror = MirrorAxis::kNone;
}

void Object::Impl::DeleteFacesThroughLinks(int vertex) {
    const Links& l = *links;
    // Locals, not members: the byte-sized flag stores could alias them, and
    // the compiler would then reload each one on every pass.
    FaceInfo* const info = FaceInfos();
    const int* const starts = FaceStarts();
    const int* const corners = CornerVertices();
    const std::uint8_t* const deleted = DeletedFlags();
    int* const counts = RefCounts();
    const auto deleteLive = [=](int face) {
        if ((info[face].flags & kFaceDeleted) != 0) return;
        info[face].flags |= kFaceDeleted;
        const int end = starts[face + 1];
        for (int c = starts[face]; c < end; ++c) counts[corners[c]] -= deleted[corners[c]] == 0 ? 1 : 0;
    };
    if (vertex < l.builtVertices) {
        const int* const faces = l.faces.data();
        const int end = l.start[vertex + 1];
        for (int i = l.start[vertex]; i < end; ++i) deleteLive(faces[i]);
    }
    if (!l.firstLate.empty()) {
        for (int c = l.firstLate[vertex]; c != -1; c = l.nextLate[c]) deleteLive(l.lateFace[c]);
    }
}

void Object::Impl::SettlePending() noexcept {
    // A few waiting vertices go through links (built once, kept current after);
    // many, or no memory for links, through one pass over the faces.
    bool throughLinks = listed == pendingCount && WorthListing(pendingCount);
    if (throughLinks && !links) {
        // The host's own work, whoever looked.
        const HostFunctionScope scope;
        try {
            BuildLinks(*this);
        } catch (const std::bad_alloc&) {
            throughLinks = false;
        }
    }
    const std::uint8_t* const deleted = DeletedFlags();
    if (throughLinks) {
        for (int i = 0; i < listed; ++i) DeleteFacesThroughLinks(list[i]);
    } else if (std::find(deleted, deleted + vertexCount, std::uint8_t{0}) == deleted + vertexCount) {
        // Emptied, as a clone about to be rebuilt is: every face goes, and every
        // count is already 0.
        FaceInfo* const info = FaceInfos();
        for (int f = 0; f < faceCount; ++f) info[f].flags |= kFaceDeleted;
    } else {
        FaceInfo* const info = FaceInfos();
        const int* const start = FaceStarts();
        const int* const corners = CornerVertices();
        int* const counts = RefCounts();
        const int faces = faceCount;
        for (int f = 0; f < faces; ++f) {
            if ((info[f].flags & kFaceDeleted) != 0) continue;
            const int end = start[f + 1];
            std::uint8_t gone = 0;
            for (int c = start[f]; c < end; ++c) gone |= deleted[corners[c]];
            if (!gone) continue;
            info[f].flags |= kFaceDeleted;
            for (int c = start[f]; c < end; ++c) counts[corners[c]] -= deleted[corners[c]] == 0 ? 1 : 0;
        }
    }
    listed = 0;
    pendingCount = 0;
}

// Without deleteFaces a vertex still used by a live face stays: removing it would
// leave those faces pointing at nothing, and Compact could not renumber them.
void Object::DeleteVertex(int vertex, bool deleteFaces) {
    Impl& m = ObjectData(*this);
    if (m.DeleteVertexInPlace(vertex, deleteFaces)) return;
    // Room for as many as are worth listing, and some to spare for vertices added later.
    const int capacity = std::max(m.listCapacity * 2, m.vertexCount / 8 + 16);
    std::unique_ptr<int[]> list(new int[static_cast<std::size_t>(capacity)]);
    Copy(list.get(), m.list.get(), static_cast<std::size_t>(m.listed));
    m.list = std::move(list);
    m.listCapacity = capacity;
    const bool done = m.DeleteVertexInPlace(vertex, deleteFaces);
    assert(done);
    (void)done;
}

void Object::Merge(const Object& source) {
    Impl& m = ObjectData(*this);
    ++m.changes;
    m.Settle();
    ObjectData(source).Settle();
    if (&source == this) {
        // Appending reads from the arrays being appended to; merge from a snapshot.
        const Impl snapshot(m);
        Append(m, snapshot);
        return;
    }
    Append(ObjectData(*this), ObjectData(source));
}

// Into a block of exactly the kept size: one pass, and a rebuilt clone
// (emptied, then merged into) does not keep twice the storage it needs.
void Object::Compact() {
    Impl& m = ObjectData(*this);
    ++m.changes;
    m.Settle();
    const int vertexCount = m.vertexCount;
    const int faceCount = m.faceCount;
    // Deleted vertices that are exactly a prefix (an emptied object merged
    // into) shift every corner by one offset; others need a table.
    int firstLive = 0;
    int keptVertices = vertexCount;
    if (m.anyDeleted) {
        const std::uint8_t* const flags = m.DeletedFlags();
        firstLive = static_cast<int>(std::find(flags, flags + vertexCount, std::uint8_t{0}) - flags);
        keptVertices = static_cast<int>(std::count(flags + firstLive, flags + vertexCount, std::uint8_t{0}));
    }
    const bool prefixOnly = keptVertices == vertexCount - firstLive;
    const FaceInfo* const info = m.FaceInfos();
    const int* const starts = m.FaceStarts();
    int keptFaces = 0;
    int keptCorners = 0;
    for (int f = 0; f < faceCount; ++f) {
        if ((info[f].flags & kFaceDeleted) != 0) continue;
        ++keptFaces;
        keptCorners += starts[f + 1] - starts[f];
    }
    // Nothing is waiting, and nothing will until the next deletion, which
    // makes its own room.
    m.list.reset();
    m.listCapacity = 0;
    if (keptVertices == vertexCount && keptFaces == faceCount) {
        m.anyDeleted = false;
        return;
    }

    // Everything is allocated before anything changes.
    std::vector<int> renumber;
    if (!prefixOnly) renumber.assign(static_cast<std::size_t>(vertexCount), -1);
    Impl kept;
    Rehouse(kept, kept, keptVertices, keptFaces, keptCorners, ColumnsInUse(m));
    kept.withTags = m.withTags;
    kept.withUVs = m.withUVs;
    kept.withNormals = m.withNormals;

    // Runs of kept vertices and faces go over whole.
    for (int v = firstLive; v < vertexCount;) {
        if (m.Deleted(v)) {
            ++v;
            continue;
        }
        int end = v + 1;
        while (end < vertexCount && !m.Deleted(end)) ++end;
        const int at = kept.vertexCount;
        const auto run = static_cast<std::size_t>(end - v);
        if (!prefixOnly) {
            for (int k = v; k < end; ++k) renumber[k] = at + (k - v);
        }
        Copy(kept.Positions() + at, m.Positions() + v, run);
        Copy(kept.RefCounts() + at, m.RefCounts() + v, run);
        if (m.withTags) Copy(kept.VertexTags() + at, m.VertexTags() + v, run);
        kept.vertexCount += static_cast<int>(run);
        v = end;
    }
    for (int f = 0; f < faceCount;) {
        if ((info[f].flags & kFaceDeleted) != 0) {
            ++f;
            continue;
        }
        int end = f + 1;
        while (end < faceCount && (info[end].flags & kFaceDeleted) == 0) ++end;
        const int begin = starts[f];
        const int stop = starts[end];
        const int at = kept.cornerCount;
        const int shift = begin - at;
        int* const keptStarts = kept.FaceStarts() + kept.faceCount + 1;
        for (int k = f; k < end; ++k) keptStarts[k - f] = starts[k + 1] - shift;
        Copy(kept.FaceInfos() + kept.faceCount, info + f, static_cast<std::size_t>(end - f));
        kept.faceCount += end - f;
        // A live face only uses live vertices: DeleteVertex never leaves one behind.
        int* const out = kept.CornerVertices() + at;
        const int* const in = m.CornerVertices() + begin;
        if (prefixOnly) {
            for (int k = 0; k < stop - begin; ++k) out[k] = in[k] - firstLive;
        } else {
            for (int k = 0; k < stop - begin; ++k) out[k] = renumber[in[k]];
        }
        const auto run = static_cast<std::size_t>(stop - begin);
        if (m.withUVs) Copy(kept.CornerUVs() + at, m.CornerUVs() + begin, run);
        if (m.withNormals) Copy(kept.CornerNormals() + at, m.CornerNormals() + begin, run);
        kept.cornerCount += stop - begin;
        f = end;
    }
    // The kept storage moves in; the old goes with `kept`.
    SwapShapes(m, kept);
    m.vertexCount = kept.vertexCount;
    m.faceCount = kept.faceCount;
    m.cornerCount = kept.cornerCount;
    m.anyDeleted = false;
    m.links.reset();
}

// ---------------------------------------------------------------------------

struct Document::Impl {
    std::vector<std::unique_ptr<Object>> objects;
    // unique_ptr so a handle to a material stays valid while slots are added.
    std::vector<std::unique_ptr<std::string>> materials;
};

Document::Document() : impl_(std::make_unique<Impl>()) {}
Document::~Document() = default;

int Document::AddObject(std::unique_ptr<Object> object) {
    impl_->objects.push_back(std::move(object));
    return static_cast<int>(impl_->objects.size()) - 1;
}

Object& Document::AddObject(std::string name) {
    auto object = std::make_unique<Object>(std::move(name));
    Object& added = *object;
    AddObject(std::move(object));
    return added;
}

int Document::AddEmptyObjectSlot() { return AddObject(std::unique_ptr<Object>{}); }

void Document::ReserveObjects(int count) {
    if (count > 0) impl_->objects.reserve(static_cast<std::size_t>(count));
}

std::unique_ptr<Object> Document::TakeObject(int index) {
    if (index < 0 || index >= ObjectCount()) return nullptr;
    return std::move(impl_->objects[static_cast<std::size_t>(index)]);
}

int Document::AddMaterial(std::string name) {
    impl_->materials.push_back(std::make_unique<std::string>(std::move(name)));
    return static_cast<int>(impl_->materials.size()) - 1;
}

int Document::AddEmptyMaterialSlot() {
    impl_->materials.emplace_back();
    return static_cast<int>(impl_->materials.size()) - 1;
}

int Document::ObjectCount() const { return static_cast<int>(impl_->objects.size()); }

Object* Document::GetObject(int index) {
    if (index < 0 || index >= ObjectCount()) return nullptr;
    return impl_->objects[index].get();
}

const Object* Document::GetObject(int index) const {
    if (index < 0 || index >= ObjectCount()) return nullptr;
    return impl_->objects[index].get();
}

int Document::MaterialCount() const { return static_cast<int>(impl_->materials.size()); }

const std::string* Document::MaterialName(int index) const {
    if (index < 0 || index >= MaterialCount()) return nullptr;
    return impl_->materials[index].get();
}

DocumentHandle Document::handle() { return reinterpret_cast<DocumentHandle>(this); }

}  // namespace vintrax::hostsim

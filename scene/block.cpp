#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <new>

#include "scene/object_growth.h"

namespace vintrax::scene {
namespace storage {

namespace {

// The faceStart of every object without a block: never written, as writing a
// face first makes room for it. Whether an object has a block follows from
// its capacities, never from this address, so that code linked into more
// than one module may share objects.
const int kNoFaces[1] = {0};
std::byte* NoBlock() { return reinterpret_cast<std::byte*>(const_cast<int*>(kNoFaces)); }
bool HasBlock(const BlockShape& shape) {
    return shape.vertexCapacity != 0 || shape.faceCapacity != 0 || shape.cornerCapacity != 0;
}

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

// What ColumnBytes adds up to, worked out in registers: summing that array
// would read back in pairs what was just stored piecewise, which the
// processor cannot forward from those stores, on every small block.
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
    if (!HasBlock(shape)) return;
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

// Field by field: a shape is written a field at a time just before it is
// moved, and a whole-struct copy would read it back in wider pieces, which
// the processor cannot forward from those stores.
void SetShape(BlockShape& to, const BlockShape& from) {
    to.block = from.block;
    to.vertexCapacity = from.vertexCapacity;
    to.faceCapacity = from.faceCapacity;
    to.cornerCapacity = from.cornerCapacity;
    to.columns = from.columns;
    to.separate = from.separate;
}

}  // namespace

void SwapShapes(BlockShape& a, BlockShape& b) {
    BlockShape was;
    SetShape(was, a);
    SetShape(a, b);
    SetShape(b, was);
}

void Rehouse(Impl& m, const Impl& from, int vertices, int faces, int corners, std::uint8_t columns) {
    const BlockShape next = NewBlock(vertices, faces, corners, columns);
    if (HasBlock(next)) {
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

}  // namespace storage

Object::Impl::Impl() { block = storage::NoBlock(); }

Object::Impl::~Impl() { storage::FreeBlock(*this); }

// Copies hold exactly what the original holds (no spare capacity, no column
// without values) and never its links, which a copy rebuilds if it ever needs
// them, nor waiting deletions.
Object::Impl::Impl(const Impl& other) : Impl() {
    other.Settle();
    storage::Rehouse(*this, other, other.vertexCount, other.faceCount, other.cornerCount, storage::ColumnsInUse(other));
    vertexCount = other.vertexCount;
    faceCount = other.faceCount;
    cornerCount = other.cornerCount;
    withTags = other.withTags;
    withUVs = other.withUVs;
    withNormals = other.withNormals;
    anyDeleted = other.anyDeleted;
}

}  // namespace vintrax::scene

// The storage behind scene::Object, and the inline bodies of the members a
// caller may use once per vertex. Only scene/ reads the storage; scene.h
// includes this for those bodies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "host/host_types.h"
#include "scene/scene.h"

namespace vintrax::scene {

inline constexpr std::uint8_t kFaceDeleted = 1;
inline constexpr std::uint8_t kFaceHasUVs = 2;
inline constexpr std::uint8_t kFaceHasNormals = 4;
inline constexpr std::uint8_t kFaceKindShift = 3;
inline constexpr std::uint8_t kFaceKindMask = 3 << kFaceKindShift;

using FaceInfo = Object::FaceRecord;
static_assert(kFaceDeleted == Object::Arrays::kDeleted && kFaceHasUVs == Object::Arrays::kUVs &&
              kFaceHasNormals == Object::Arrays::kNormals && kFaceKindShift == 3);

// Faces are stored CSR style: face f owns corners faceStart[f] .. faceStart[f+1]-1
// of the corner arrays, so millions of faces cost no allocation per face. All
// arrays of an object share one block: a small object (a clone's few vertices)
// is one allocation, copied, grown and given back whole, and its arrays lie
// side by side in the caches. What most objects never need has no column:
// corner uv / normal indexes until a face carries them, vertex tags until one
// is not 0. The deletion flags have one always (a byte per vertex), so that
// emptying a clone allocates nothing, but are read only once a vertex is deleted.
// The vertex -> corner links are built apart, only when a deletion must find
// the faces that use a vertex.
//
// A block holds, in this order: positions, reference counts, deletion flags
// (rounded up to 4 bytes), [vertex tags], faceStart (faceCapacity + 1 entries,
// faceStart[0] == 0), face records, corner vertices, [corner uvs], [corner
// normals]; each column as long as its capacity. Only where the block starts is
// kept: the columns' places follow from the capacities, which keeps the header
// of an object (a document may hold millions) small, and the columns the
// plug-in's per-vertex calls read are the cheapest to find.
//
// A large object's columns are each an allocation of their own instead (the
// block then holds where they are): freed blocks that large go back to the
// system and come back as fresh pages to be zeroed and mapped again, where
// blocks of one column each are reused.
struct BlockShape {
    static constexpr std::uint8_t kTagColumn = 1;
    static constexpr std::uint8_t kUVColumn = 2;
    static constexpr std::uint8_t kNormalColumn = 4;
    // The columns in block order, for a large object's table of them.
    enum Column {
        kPositions,
        kRefCounts,
        kDeleted,
        kTags,
        kFaceStarts,
        kFaceInfos,
        kCorners,
        kUVs,
        kNormals,
        kColumns
    };

    std::byte* block;  // without one, a shared 0 that serves as faceStart
    int vertexCapacity = 0;
    int faceCapacity = 0;
    int cornerCapacity = 0;
    std::uint8_t columns = 0;  // the optional columns the block has
    bool separate = false;     // `block` is a table of kColumns column pointers

    Point3* Positions() const { return reinterpret_cast<Point3*>(At(kPositions, 0)); }
    int* RefCounts() const { return reinterpret_cast<int*>(At(kRefCounts, Bytes(vertexCapacity) * 12)); }
    std::uint8_t* DeletedFlags() const {
        return reinterpret_cast<std::uint8_t*>(At(kDeleted, Bytes(vertexCapacity) * 16));
    }
    int* VertexTags() const {
        return reinterpret_cast<int*>(
            At(kTags, Bytes(vertexCapacity) * 16 + ((Bytes(vertexCapacity) + 3) & ~std::size_t{3})));
    }
    int* FaceStarts() const {
        if (separate) return reinterpret_cast<int*>(Table()[kFaceStarts]);
        return VertexTags() + Has(kTagColumn) * vertexCapacity;
    }
    FaceInfo* FaceInfos() const {
        if (separate) return reinterpret_cast<FaceInfo*>(Table()[kFaceInfos]);
        return reinterpret_cast<FaceInfo*>(FaceStarts() + faceCapacity + 1);
    }
    int* CornerVertices() const {
        if (separate) return reinterpret_cast<int*>(Table()[kCorners]);
        return reinterpret_cast<int*>(FaceInfos() + faceCapacity);
    }
    int* CornerUVs() const {
        if (separate) return reinterpret_cast<int*>(Table()[kUVs]);
        return CornerVertices() + cornerCapacity;
    }
    int* CornerNormals() const {
        if (separate) return reinterpret_cast<int*>(Table()[kNormals]);
        return CornerUVs() + Has(kUVColumn) * cornerCapacity;
    }
    // Where every column starts, found in one go (each accessor alone finds
    // the columns before its own again).
    struct Starts {
        Point3* positions;
        int* refCounts;
        std::uint8_t* deleted;
        int* tags;
        int* faceStarts;
        FaceInfo* faceInfos;
        int* corners;
        int* uvs;
        int* normals;
    };
    Starts AllStarts() const {
        return {Positions(), RefCounts(),      DeletedFlags(), VertexTags(),   FaceStarts(),
                FaceInfos(), CornerVertices(), CornerUVs(),    CornerNormals()};
    }
    int Has(std::uint8_t column) const { return (columns & column) != 0 ? 1 : 0; }
    static std::size_t Bytes(int count) { return static_cast<std::size_t>(count); }

private:
    std::byte* const* Table() const { return reinterpret_cast<std::byte* const*>(block); }
    std::byte* At(Column column, std::size_t offset) const { return separate ? Table()[column] : block + offset; }
};
static_assert(sizeof(Point3) == 12 && sizeof(FaceInfo) == 12 && sizeof(int) == 4);

struct Object::Impl : BlockShape {
    int vertexCount = 0;
    int faceCount = 0;
    int cornerCount = 0;
    // Which optional columns hold values (a column is made before its first value).
    bool withTags = false;
    bool withUVs = false;
    bool withNormals = false;
    bool anyDeleted = false;  // else no vertex is deleted, whatever the flags hold

    // Which faces use a vertex: a table for the corners there were when it was
    // built (when a few waiting deletions are settled), and a list threaded through
    // the corners appended since. So deleting vertices one by one costs time
    // linear in the object however deletions and additions interleave.
    // Compaction renumbers everything and drops it (its own linear cost pays for
    // a rebuild).
    struct Links {
        int builtVertices = 0;
        int builtCorners = 0;
        std::vector<int> start;      // builtVertices + 1 offsets into `faces`
        std::vector<int> faces;      // per vertex, a face once for each corner using it
        std::vector<int> firstLate;  // empty, or per vertex: its latest later corner, or -1
        std::vector<int> nextLate;   // per later corner: the vertex's previous one, or -1
        std::vector<int> lateFace;   // per later corner
    };
    mutable std::unique_ptr<Links> links;

    // Vertices deleted with their faces before those faces are marked. A
    // vertex's faces can only be found through links, and a clone is emptied
    // vertex by vertex, every face going; so the faces go (and the counts of
    // the vertices they used drop) when anything next looks at faces or
    // counts: in one pass over the faces when many vertices wait, else through
    // links built then.
    //
    // Hence the waiting state and the links are mutable, settled by the
    // first look, const or not, rather than by each deletion: settling changes
    // nothing a reader can see. The face flags and counts it writes lie in the
    // block, which a const object still points to. So const members are safe
    // from several threads only while nothing waits (see Object::DeleteVertex).
    mutable int pendingCount = 0;
    // The waiting vertices, listed only while few enough wait for the links
    // to pay (all of them while listed == pendingCount).
    mutable int listed = 0;
    int listCapacity = 0;
    std::unique_ptr<int[]> list;

    // Marks the faces of waiting vertices; every look at faces or counts goes
    // through it.
    void Settle() const {
        if (pendingCount != 0) SettlePending();
    }
    void SettlePending() const noexcept;

    // Object::TryDeleteVertex. Inline, as a plug-in empties a clone by a call
    // per vertex.
    bool DeleteVertexInPlace(int vertex, bool deleteFaces) {
        if (!LiveVertex(vertex)) {
            ++changes;
            return true;
        }
        // Counts are exact once settled; while deletions wait they can only be too high.
        if (!deleteFaces) Settle();
        int* const counts = RefCounts();
        const bool used = counts[vertex] > 0;
        if (used && !deleteFaces) {
            ++changes;  // still used: stays
            return true;
        }
        const bool listing = used && !links && listed == pendingCount && WorthListing(pendingCount + 1);
        if (listing && listed == listCapacity) return false;
        ++changes;
        if (!anyDeleted) StartDeletions();
        DeletedFlags()[vertex] = 1;
        counts[vertex] = 0;
        if (!used) return true;
        if (links) {
            DeleteFacesThroughLinks(vertex);
        } else {
            if (listing) list[listed++] = vertex;
            ++pendingCount;
        }
        return true;
    }
    // Whether this many waiting vertices are few enough to settle through links.
    bool WorthListing(int waiting) const { return static_cast<long long>(waiting) * 8 < vertexCount; }
    void StartDeletions() {
        std::uint8_t* const flags = DeletedFlags();
        for (int v = 0; v < vertexCount; ++v) flags[v] = 0;
        anyDeleted = true;
    }
    // Marks the live faces using `vertex` deleted, found through the links, and
    // drops the counts of the vertices they use (deleted ones stay at 0).
    void DeleteFacesThroughLinks(int vertex) const;

    // Calls of the operations that change an object (see Object::Changes).
    std::uint64_t changes = 0;

    Impl();
    Impl(const Impl& other);
    Impl& operator=(const Impl&) = delete;
    ~Impl();

    bool ValidVertex(int v) const { return v >= 0 && v < vertexCount; }
    bool Deleted(int v) const { return anyDeleted && DeletedFlags()[v] != 0; }
    bool LiveVertex(int v) const { return ValidVertex(v) && !Deleted(v); }
    bool ValidFace(int f) const { return f >= 0 && f < faceCount; }
    bool LiveFace(int f) const {
        Settle();
        return ValidFace(f) && (FaceInfos()[f].flags & kFaceDeleted) == 0;
    }
    int TagOf(int v) const { return withTags ? VertexTags()[v] : 0; }
    // A deleted vertex's count is 0: its faces went with it.
    int RefCount(int v) const {
        Settle();
        return ValidVertex(v) ? RefCounts()[v] : 0;
    }

    std::span<const int> Corners(const int* array, int face) const {
        const int* const starts = FaceStarts();
        return {array + starts[face], static_cast<std::size_t>(starts[face + 1] - starts[face])};
    }
};

inline Object::Impl& Object::Data(Object& object) { return *std::launder(reinterpret_cast<Impl*>(object.storage_)); }
inline const Object::Impl& Object::Data(const Object& object) {
    return *std::launder(reinterpret_cast<const Impl*>(object.storage_));
}

// The members a caller may use once per vertex (a plug-in's calls through the
// stand-in host), inline: each reads or writes the storage directly.
inline Point3 Object::Vertex(int vertex) const {
    const Impl& m = Data(*this);
    return m.ValidVertex(vertex) ? m.Positions()[vertex] : Point3{0.0f, 0.0f, 0.0f};
}

inline void Object::SetVertex(int vertex, Point3 position) {
    Impl& m = Data(*this);
    ++m.changes;
    if (m.LiveVertex(vertex)) m.Positions()[vertex] = position;
}

// A deleted vertex's count is 0: its faces went with it.
inline int Object::VertexRefCount(int vertex) const { return Data(*this).RefCount(vertex); }

inline bool Object::TryDeleteVertex(int vertex, bool deleteFaces) {
    return Data(*this).DeleteVertexInPlace(vertex, deleteFaces);
}

inline bool Object::DeletionsWaiting() const { return Data(*this).pendingCount != 0; }

inline void Object::SettleDeletions() const { Data(*this).Settle(); }

}  // namespace vintrax::scene

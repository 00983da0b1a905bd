// The stand-in host: an in-memory document model that takes the host modeller's
// place wherever the real one is not available (tests, benchmarks, the OBJ tool).
//
// Objects keep deleted vertices and faces as holes until Compact(), exactly like
// the host: a deleted vertex has reference count 0, a deleted face has 0 points,
// and every other index stays valid. All operations cost time linear in what they
// touch. An operation that runs out of memory throws std::bad_alloc and leaves
// the object as it was: each one makes room before it changes anything.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_types.h"
#include "hostsim/hostsim_export.h"

namespace vintrax::hostsim {

// What a face is to whoever fills the document. To the plug-in every kind is a
// face of its corners (a line of 2 or more, a point element of 1 or more).
enum class FaceKind : std::uint8_t { kPolygon, kLine, kPoint };

// Per-face data the host carries through clone, freeze, merge and compaction but
// the plug-in never reads: corner texture-coordinate and normal indexes into pools
// kept by whoever fills the document (-1 for none), one opaque tag, and the kind.
struct FaceExtras {
    std::span<const int> uvs;      // empty, or one per corner
    std::span<const int> normals;  // empty, or one per corner
    int tag = 0;
    FaceKind kind = FaceKind::kPolygon;
};

enum class MirrorAxis : int { kNone = -1, kX = 0, kY = 1, kZ = 2 };

class VINTRAX_HOSTSIM_API Object {
public:
    explicit Object(std::string name = {});

    // Object settings. A rebuild by the plug-in must never change these.
    std::string name;
    bool visible = true;
    // A modifier that only Freeze() bakes: it adds a mirrored copy of every
    // vertex and face across the plane axis = 0, so a frozen copy differs from its
    // source in a way tests can see.
    MirrorAxis mirror = MirrorAxis::kNone;

    // Building. Returns the new vertex's or face's index. Face corners must name
    // existing, non-deleted vertices. A vertex's tag is opaque data the host
    // carries with it (colours, say), as a face's extras are.
    int AddVertex(Point3 position, int tag = 0);
    int AddFace(std::span<const int> points, int material = -1, FaceExtras extras = {});

    // In bulk, checked as AddVertex and AddFace check, all or nothing. Face i
    // has corners starts[i] .. starts[i+1]-1 (starts[0] is 0) of `points`, and
    // uv / normal indexes from the same places of `uvs` / `normals` where its
    // attributes say so (each span empty when no face has them). Return the
    // first new vertex's or face's index, or -1 for bad input (adding nothing).
    struct FaceAttributes {
        int material = -1;
        int tag = 0;
        FaceKind kind = FaceKind::kPolygon;
        bool uvs = false;
        bool normals = false;
    };
    int AddVertices(std::span<const Point3> positions, std::span<const int> tags = {});
    int AddFaces(std::span<const int> starts, std::span<const int> points, std::span<const int> uvs,
                 std::span<const int> normals, std::span<const FaceAttributes> attributes);

    // Room for this many vertices, faces and corners in all (and for corner uv
    // and normal indexes and vertex tags where asked), so that building up to
    // them allocates nothing more: whoever knows an object's size up front gets
    // storage of exactly that size.
    struct Capacity {
        int vertices = 0;
        int faces = 0;
        int corners = 0;
        bool uvs = false;
        bool normals = false;
        bool vertexTags = false;
    };
    void Reserve(const Capacity& capacity);
    // Gives back storage beyond what the object holds.
    void ShrinkToFit();

    // Vertex slots, deleted ones included.
    int VertexCount() const;
    // All VertexCount() positions in index order (deleted slots keep their last
    // position). Valid until the next change to the object.
    std::span<const Point3> Positions() const;
    Point3 Vertex(int vertex) const;
    void SetVertex(int vertex, Point3 position);
    bool VertexDeleted(int vertex) const;
    // Corners of live faces using the vertex; 0 for a deleted vertex.
    int VertexRefCount(int vertex) const;
    int VertexTag(int vertex) const;

    // Face slots, deleted ones included.
    int FaceCount() const;
    bool FaceDeleted(int face) const;
    // 0 for a deleted face.
    int FacePointCount(int face) const;
    std::span<const int> FacePoints(int face) const;
    int FaceMaterial(int face) const;
    std::span<const int> FaceUVs(int face) const;      // empty when the face has none
    std::span<const int> FaceNormals(int face) const;  // empty when the face has none
    int FaceTag(int face) const;
    FaceKind KindOfFace(int face) const;

    // The host operations. Clone() copies settings and geometry (holes included).
    std::unique_ptr<Object> Clone() const;
    void Freeze(int flags);
    // With deleteFaces, every face that uses the vertex is deleted too. Those
    // faces may be marked only when the object is next read or changed, so
    // const members are safe from several threads at once only when no
    // DeleteVertex came after the last other call.
    void DeleteVertex(int vertex, bool deleteFaces);
    // Appends the live vertices and faces of `source`, renumbered.
    void Merge(const Object& source);
    // Drops deleted vertices and faces, keeping the order of the rest.
    void Compact();

    // One face's table entry (see Arrays for the flags).
    struct FaceRecord {
        int material = -1;
        int tag = 0;
        std::uint8_t flags = 0;
    };
    // All of the object at once, for whoever reads every vertex and face (a
    // writer, a comparison): arrays rather than a call per vertex or face.
    // Valid until the next change to the object.
    struct Arrays {
        std::span<const Point3> positions;            // every slot, deleted ones included
        std::span<const int> refCounts;               // 0 for a deleted vertex
        std::span<const std::uint8_t> vertexDeleted;  // empty while no vertex is deleted, else non-zero for one
        std::span<const int> vertexTags;              // empty when every tag is 0
        std::span<const int> faceStarts;              // face f has corners faceStarts[f] .. faceStarts[f+1]-1
        std::span<const int> corners;                 // the vertex of each corner
        std::span<const int> cornerUVs;               // empty when no face has them
        std::span<const int> cornerNormals;           // likewise
        std::span<const FaceRecord> faces;

        int VertexTag(int v) const { return vertexTags.empty() ? 0 : vertexTags[static_cast<std::size_t>(v)]; }
        bool VertexLive(int v) const {
            return vertexDeleted.empty() || vertexDeleted[static_cast<std::size_t>(v)] == 0;
        }
        bool FaceLive(int f) const { return (Flags(f) & kDeleted) == 0; }
        int Material(int f) const { return faces[static_cast<std::size_t>(f)].material; }
        int Tag(int f) const { return faces[static_cast<std::size_t>(f)].tag; }
        FaceKind Kind(int f) const { return static_cast<FaceKind>(Flags(f) >> 3 & 3); }
        bool FaceHasUVs(int f) const { return (Flags(f) & kUVs) != 0; }
        bool FaceHasNormals(int f) const { return (Flags(f) & kNormals) != 0; }
        std::span<const int> Of(std::span<const int> perCorner, int f) const {
            const auto begin = static_cast<std::size_t>(faceStarts[static_cast<std::size_t>(f)]);
            return perCorner.subspan(begin,
                                     static_cast<std::size_t>(faceStarts[static_cast<std::size_t>(f) + 1]) - begin);
        }

        static constexpr std::uint8_t kDeleted = 1;
        static constexpr std::uint8_t kUVs = 2;
        static constexpr std::uint8_t kNormals = 4;

    private:
        std::uint8_t Flags(int f) const { return faces[static_cast<std::size_t>(f)].flags; }
    };
    Arrays View() const;

    // How many times the host operations that change an object (SetVertex,
    // Freeze, DeleteVertex, Merge, Compact) were called on it, whether or not a
    // call changed anything: how a host tells which objects a command worked on.
    std::uint64_t Changes() const;

    struct Impl;

private:
    Object(std::string name, const Impl& from);
    friend Impl& ObjectData(Object&);
    friend const Impl& ObjectData(const Object&);
    // The Impl lives inside the object: one allocation per object, as a
    // document may hold millions of small ones.
    alignas(8) unsigned char storage_[3 * sizeof(void*) + 56];

public:
    ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
};

class VINTRAX_HOSTSIM_API Document {
public:
    Document();
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Appends an object slot and returns its index.
    int AddObject(std::unique_ptr<Object> object);
    Object& AddObject(std::string name);  // convenience: a new visible object
    int AddEmptyObjectSlot();
    // Takes the object out of its slot, leaving the slot empty (null when
    // there is none): how objects built on their own join a document.
    std::unique_ptr<Object> TakeObject(int index);
    // Room for this many objects in all, so that adding them moves none.
    void ReserveObjects(int count);

    int AddMaterial(std::string name);
    int AddEmptyMaterialSlot();

    int ObjectCount() const;
    Object* GetObject(int index);  // null for an empty slot or an index out of range
    const Object* GetObject(int index) const;
    // A loop over many objects asks for the one kObjectsAhead places on, so
    // that its cache miss (each object lies elsewhere on the heap) is over by
    // the time it is read. A hint only: never faults, whatever the index.
    static constexpr int kObjectsAhead = 16;
    void PrefetchObject(int index) const {
#if defined(__GNUC__) || defined(__clang__)
        __builtin_prefetch(GetObject(index));
#else
        (void)index;
#endif
    }
    int MaterialCount() const;
    // Null for an empty slot or an index out of range.
    const std::string* MaterialName(int index) const;

    DocumentHandle handle();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Conversions between the model and the opaque handles the plug-in sees.
// Inline: the host functions convert on every call.
inline ObjectHandle ToHandle(Object* object) { return reinterpret_cast<ObjectHandle>(object); }
inline Object* FromHandle(ObjectHandle handle) { return reinterpret_cast<Object*>(handle); }
inline Document* FromHandle(DocumentHandle handle) { return reinterpret_cast<Document*>(handle); }

// Free objects made by MQObj_Clone and not yet destroyed by MQObj_Delete.
VINTRAX_HOSTSIM_API int LiveFreeObjects();

}  // namespace vintrax::hostsim

// The scene model: a document of objects (vertices, polygons, lines and point
// elements, each with a material) and materials, held in memory for whoever
// reads, changes or writes a scene: the OBJ library fills and writes it, the
// stand-in host serves it to the plug-in through the host functions. It knows
// no file format and no host.
//
// Objects keep deleted vertices and faces as holes until Compact(), exactly like
// the host: a deleted vertex has reference count 0, a deleted face has 0 points,
// and every other index stays valid. All operations cost time linear in what they
// touch. An operation that runs out of memory throws std::bad_alloc and leaves
// the object as it was: each one makes room before it changes anything.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_types.h"

namespace vintrax::scene {

// What a face is to whoever fills the document. To the plug-in every kind is a
// face of its corners (a line of 2 or more, a point element of 1 or more).
enum class FaceKind : std::uint8_t { kPolygon, kLine, kPoint };

// Per-face data the model carries through clone, merge and compaction but the
// plug-in never reads: corner texture-coordinate and normal indexes (-1 for
// none) into the document's values where it keeps them (see
// Document::Values), else into pools kept by whoever fills it; one opaque tag;
// and the kind.
struct FaceExtras {
    std::span<const int> uvs;      // empty, or one per corner
    std::span<const int> normals;  // empty, or one per corner
    int tag = 0;
    FaceKind kind = FaceKind::kPolygon;
};

class Object {
public:
    explicit Object(std::string name = {});

    // Object settings. A rebuild by the plug-in must never change these.
    std::string name;
    bool visible = true;
    // Modifier settings of whoever serves the model (0: none). The model only
    // carries them: Clone copies them, and nothing here reads them.
    int modifiers = 0;

    // Building. Returns the new vertex's or face's index. Face corners must name
    // existing, non-deleted vertices. A vertex's tag is opaque data the model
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

    // Clone() copies settings and geometry (holes included).
    std::unique_ptr<Object> Clone() const;
    // With deleteFaces, every face that uses the vertex is deleted too. Those
    // faces may be marked only when the object is next read or changed (see
    // DeletionsWaiting), so const members are safe from several threads at
    // once only when no DeleteVertex came after the last other call.
    void DeleteVertex(int vertex, bool deleteFaces);
    // DeleteVertex without allocating: false, having done nothing, when the
    // deletion would first need room to wait in. For a caller that deletes a
    // vertex at a time and wants the rare allocation on a path of its own.
    bool TryDeleteVertex(int vertex, bool deleteFaces);
    // Whether faces of deleted vertices wait to be marked, and marking them
    // now (which may allocate, and falls back to a pass without allocating):
    // for a caller that accounts for the model's allocations by call.
    bool DeletionsWaiting() const;
    void SettleDeletions() const;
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

    // How many times the operations that change an object's geometry
    // (SetVertex, DeleteVertex, Merge, Compact, CountChange) were called on it,
    // whether or not a call changed anything: how a host tells which objects a
    // command worked on.
    std::uint64_t Changes() const;
    // Counts a call that changed nothing here (a host operation with nothing
    // to do on this object).
    void CountChange();

    // Asks for the start of the object's storage: for a loop over many objects
    // that reads each one's geometry soon after. A hint only.
    void PrefetchGeometry() const {
        const void* block;
        std::memcpy(&block, storage_, sizeof block);  // the storage's first member
#if defined(__GNUC__) || defined(__clang__)
        __builtin_prefetch(block);
#endif
    }

    struct Impl;

private:
    Object(std::string name, const Impl& from);
    static Impl& Data(Object& object);
    static const Impl& Data(const Object& object);
    // The Impl lives inside the object: one allocation per object, as a
    // document may hold millions of small ones.
    alignas(8) unsigned char storage_[3 * sizeof(void*) + 56];

public:
    ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
};

// A corner's texture coordinate: u, then v and w where given (0 where not).
struct TexCoord {
    float u = 0;
    float v = 0;
    float w = 0;
};

// Texture-coordinate and normal values, in the order of the indexes that
// corners hold: kept only where whoever fills the document asks for them (an
// output that needs the values), so that a document for OBJ text alone costs
// nothing more.
struct CornerValues {
    std::vector<TexCoord> texcoords;
    std::vector<Point3> normals;
};

class Document {
public:
    Document();
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Appends an object slot and returns its index; a null object leaves the
    // slot empty, as a host's deleted object does.
    int AddObject(std::unique_ptr<Object> object);
    Object& AddObject(std::string name);  // convenience: a new visible object
    // Takes the object out of its slot, leaving the slot empty (null when
    // there is none): how objects built on their own join a document.
    std::unique_ptr<Object> TakeObject(int index);
    // Room for this many objects in all, so that adding them moves none.
    void ReserveObjects(int count);

    int AddMaterial(std::string name);
    // Empties a material's slot, as a host's deleted material does; the
    // indexes of the others stay.
    void DropMaterial(int index);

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

    // The corners' texture-coordinate and normal values: null unless kept.
    const CornerValues* Values() const;
    // Keeps them from now on (an empty store the first time).
    CornerValues& KeepValues();
    // Takes another document's store (or none) in place of this one's.
    void TakeValues(Document& from);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vintrax::scene

// The inline bodies of the members a caller may use once per vertex.
#include "scene/object_storage.h"

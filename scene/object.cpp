/*
 * Implements building, storage and read access for Object, over an Impl placed inside the object's
 * own storage. Each append first checks its input, then calls MakeRoom and MakeLinkRoom, then
 * starts any optional column (tags, uvs, normals) the new data needs, and only then writes values
 * and raises counts. Reserve and ShrinkToFit move the data into a block of new capacities and
 * columns through Rehouse. Readers check the index first and give an empty or default value rather
 * than read outside the arrays; View also settles waiting deletions.
 */
#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <utility>

#include "scene/object_growth.h"
#include "scene/scene.h"

namespace vintrax::scene {

using namespace storage;

Object::Object(std::string objectName) : name(std::move(objectName)) {
    // Impl is built by placement new in the raw storage_, so it must fit there and be aligned at
    // least as strictly as Object.
    static_assert(sizeof(Impl) <= sizeof(storage_) && alignof(Impl) <= alignof(Object));
    new (storage_) Impl();
}
Object::Object(std::string objectName, const Impl& from) : name(std::move(objectName)) { new (storage_) Impl(from); }
// Impl lives in storage_ rather than as a member, so its destructor has to be called by hand.
Object::~Object() { Data(*this).~Impl(); }

int Object::AddVertex(Point3 position, int tag) {
    Impl& m = Data(*this);
    // Room is made before anything is written, so if growing throws, the object keeps its earlier
    // counts and contents.
    MakeRoom(m, 1, 0, 0, Columns(tag != 0, false, false));
    MakeLinkRoom(m, 1, 0);
    // A tag of 0 never starts the tag column, so objects built without tags carry none.
    if (tag != 0) StartTags(m);
    PushVertex(m, position, tag);
    // The new vertex is the last one: with 5 vertices before, it gets index 5.
    return m.vertexCount - 1;
}

// Bad input is a programming error of whoever builds the document: loud in debug
// builds, and in release the face is refused (-1) rather than stored half-valid.
int Object::AddFace(std::span<const int> points, int material, FaceExtras extras) {
    Impl& m = Data(*this);
    // A face needs at least one corner, and its uv or normal lists must be absent or give one
    // index per corner: 4 corners with 3 uvs is refused.
    bool ok = !points.empty() && (extras.uvs.empty() || extras.uvs.size() == points.size()) &&
              (extras.normals.empty() || extras.normals.size() == points.size());
    // Every corner must name an existing vertex that is not deleted.
    for (int v : points) ok = ok && m.LiveVertex(v);
    assert(ok && "AddFace: corners must name live vertices; uvs/normals empty or one per corner");
    if (!ok) return -1;
    const bool uvs = !extras.uvs.empty();
    const bool normals = !extras.normals.empty();
    MakeRoom(m, 0, 1, points.size(), Columns(false, uvs, normals));
    MakeLinkRoom(m, 0, points.size());
    StartCornerArrays(m, uvs, normals);
    // The flags byte packs the face kind together with bits saying which per-corner index lists
    // the face has.
    std::uint8_t flags = KindBits(extras.kind);
    if (uvs) flags |= kFaceHasUVs;
    if (normals) flags |= kFaceHasNormals;
    struct Corner {
        int v, uv, normal;
    };
    return PushFace(
        m, points.size(),
        [&](std::size_t i) {
            // Corners of a face without a uv or normal list store -1 there, because earlier faces
            // may already have started those columns.
            return Corner{points[i], uvs ? extras.uvs[i] : -1, normals ? extras.normals[i] : -1};
        },
        FaceInfo{material, extras.tag, flags});
}

int Object::AddVertices(std::span<const Point3> positions, std::span<const int> tags) {
    Impl& m = Data(*this);
    assert((tags.empty() || tags.size() == positions.size()) && "AddVertices: tags empty or one per vertex");
    // Asserts do nothing in release builds, so the mismatch is refused here as well.
    if (!tags.empty() && tags.size() != positions.size()) return -1;
    // Only a nonzero tag starts the tag column; all-zero tags are treated like none.
    const bool anyTags = std::any_of(tags.begin(), tags.end(), [](int tag) { return tag != 0; });
    const std::size_t count = positions.size();
    MakeRoom(m, count, 0, 0, Columns(anyTags, false, false));
    MakeLinkRoom(m, count, 0);
    if (anyTags) StartTags(m);
    const int first = m.vertexCount;
    // New vertices start unused: their reference counts begin at 0 and rise as faces name them.
    Copy(m.Positions() + first, positions.data(), count);
    Fill(m.RefCounts() + first, 0, count);
    // Once any vertex is deleted the deletion column exists, and each new vertex must be marked
    // live in it.
    if (m.anyDeleted) Fill(m.DeletedFlags() + first, std::uint8_t{0}, count);
    if (m.withTags) {
        if (tags.empty()) {
            // The tag column exists from earlier vertices, so these vertices get tag 0.
            Fill(m.VertexTags() + first, 0, count);
        } else {
            Copy(m.VertexTags() + first, tags.data(), count);
        }
    }
    // Keeps the per-vertex late-link heads in step with the vertex count, giving each new vertex
    // an empty list (-1).
    if (m.links) m.links->firstLate.resize(static_cast<std::size_t>(first) + count, -1);
    m.vertexCount += static_cast<int>(count);
    return first;
}

int Object::AddFaces(std::span<const int> starts, std::span<const int> points, std::span<const int> uvs,
                     std::span<const int> normals, std::span<const FaceAttributes> attributes) {
    Impl& m = Data(*this);
    const std::size_t faces = attributes.size();
    // starts is an offsets array: face f owns points[starts[f]] up to points[starts[f + 1]].
    // Example: starts {0,3,7} with 7 points gives a triangle and then a quad.
    bool ok = starts.size() == faces + 1 && starts[0] == 0 &&
              static_cast<std::size_t>(starts[faces]) == points.size() &&
              (uvs.empty() || uvs.size() == points.size()) && (normals.empty() || normals.size() == points.size());
    bool anyUVs = false;
    bool anyNormals = false;
    for (std::size_t f = 0; ok && f < faces; ++f) {
        // Each face needs at least one corner, and a face flagged for uvs or normals needs that
        // array to be given.
        ok = starts[f] < starts[f + 1] && (!attributes[f].uvs || !uvs.empty()) &&
             (!attributes[f].normals || !normals.empty());
        anyUVs = anyUVs || attributes[f].uvs;
        anyNormals = anyNormals || attributes[f].normals;
    }
    for (std::size_t c = 0; ok && c < points.size(); ++c) ok = m.LiveVertex(points[c]);
    assert(ok && "AddFaces: ascending starts, corners naming live vertices, uvs/normals where faces have them");
    if (!ok) return -1;
    // Every check is done before MakeRoom, so a refused call changes nothing.
    MakeRoom(m, 0, faces, points.size(), Columns(false, anyUVs, anyNormals));
    MakeLinkRoom(m, 0, points.size());
    StartCornerArrays(m, anyUVs, anyNormals);

    const int firstFace = m.faceCount;
    const int cornerBase = m.cornerCount;
    Copy(m.CornerVertices() + cornerBase, points.data(), points.size());
    // Each corner adds one use to its vertex; a vertex named twice counts twice.
    for (const int v : points) ++m.RefCounts()[v];
    // Fills a per-corner column face by face: flagged faces copy their indexes and the rest get
    // -1, so the column stays aligned with the corners.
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
    // The column may exist from earlier faces even when no new face has uvs; then every new corner
    // gets -1.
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
        // faceStarts[face] is already set as the previous face's end, so only this face's end is
        // written, shifted by the corners already present.
        faceStarts[face + 1] = cornerBase + starts[f + 1];
        info[face] = FaceInfo{a.material, a.tag, flags};
        m.faceCount = face + 1;
        // When links exist, each new corner is linked to its face, so the links stay current
        // without a rebuild.
        if (m.links) {
            for (int c = cornerBase + starts[f]; c < cornerBase + starts[f + 1]; ++c) LinkCorner(m, c, face);
        }
    }
    return firstFace;
}

void Object::Reserve(const Capacity& capacity) {
    Impl& m = Data(*this);
    // Capacities never shrink here and columns are only added, so asking for less than is present
    // keeps what is there.
    const int v = std::max(m.vertexCapacity, capacity.vertices);
    const int f = std::max(m.faceCapacity, capacity.faces);
    const int c = std::max(m.cornerCapacity, capacity.corners);
    const auto columns =
        static_cast<std::uint8_t>(m.columns | Columns(capacity.vertexTags, capacity.uvs, capacity.normals));
    if (v == m.vertexCapacity && f == m.faceCapacity && c == m.cornerCapacity && columns == m.columns) return;
    // Rehouse copies from its source into a new block, then frees the old block and takes the new
    // one, so m serves as both target and source.
    Rehouse(m, m, v, f, c, columns);
}

void Object::ShrinkToFit() {
    Impl& m = Data(*this);
    // ColumnsInUse gives the columns to keep, which may be fewer than the columns reserved.
    const std::uint8_t columns = ColumnsInUse(m);
    if (m.vertexCapacity == m.vertexCount && m.faceCapacity == m.faceCount && m.cornerCapacity == m.cornerCount &&
        columns == m.columns)
        return;
    // Capacities become the current counts, so all spare room is released.
    Rehouse(m, m, m.vertexCount, m.faceCount, m.cornerCount, columns);
}

// Raised by CountChange, Merge and Compact; callers compare two readings to tell whether the
// object was edited in between.
std::uint64_t Object::Changes() const { return Data(*this).changes; }

void Object::CountChange() { ++Data(*this).changes; }

Object::Arrays Object::View() const {
    const Impl& m = Data(*this);
    m.Settle();
    const auto vertices = static_cast<std::size_t>(m.vertexCount);
    const auto corners = static_cast<std::size_t>(m.cornerCount);
    Arrays arrays;
    arrays.positions = {m.Positions(), vertices};
    arrays.refCounts = {m.RefCounts(), vertices};
    // Optional columns stay empty spans when the object lacks them.
    if (m.anyDeleted) arrays.vertexDeleted = {m.DeletedFlags(), vertices};
    if (m.withTags) arrays.vertexTags = {m.VertexTags(), vertices};
    // There is one more start than there are faces: the corners of face f run from faceStarts[f]
    // to faceStarts[f + 1].
    arrays.faceStarts = {m.FaceStarts(), static_cast<std::size_t>(m.faceCount) + 1};
    arrays.corners = {m.CornerVertices(), corners};
    if (m.withUVs) arrays.cornerUVs = {m.CornerUVs(), corners};
    if (m.withNormals) arrays.cornerNormals = {m.CornerNormals(), corners};
    arrays.faces = {m.FaceInfos(), static_cast<std::size_t>(m.faceCount)};
    return arrays;
}

int Object::VertexCount() const { return Data(*this).vertexCount; }

// Unlike View, this does not settle, and deleted vertex slots are included.
std::span<const Point3> Object::Positions() const {
    const Impl& m = Data(*this);
    return {m.Positions(), static_cast<std::size_t>(m.vertexCount)};
}

bool Object::VertexDeleted(int vertex) const {
    // Past the end there is no vertex either.
    return !Data(*this).LiveVertex(vertex);
}

int Object::VertexTag(int vertex) const {
    const Impl& m = Data(*this);
    // An index out of range gives 0.
    return m.ValidVertex(vertex) ? m.TagOf(vertex) : 0;
}

int Object::FaceCount() const { return Data(*this).faceCount; }

// A face index out of range counts as deleted.
bool Object::FaceDeleted(int face) const { return !Data(*this).LiveFace(face); }

int Object::FacePointCount(int face) const {
    const Impl& m = Data(*this);
    // The point count is the gap between two offsets: starts 8 and 12 give 4. Deleted or
    // out-of-range faces give 0.
    return m.LiveFace(face) ? m.FaceStarts()[face + 1] - m.FaceStarts()[face] : 0;
}

std::span<const int> Object::FacePoints(int face) const {
    const Impl& m = Data(*this);
    if (!m.LiveFace(face)) return {};
    return m.Corners(m.CornerVertices(), face);
}

// Out of range, -1: "no material", which can never be taken for slot 0.
int Object::FaceMaterial(int face) const {
    const Impl& m = Data(*this);
    return m.ValidFace(face) ? m.FaceInfos()[face].material : -1;
}

std::span<const int> Object::FaceUVs(int face) const {
    const Impl& m = Data(*this);
    // A deleted face, or one without its own uv list, gives an empty span even when the column
    // exists.
    if (!m.LiveFace(face) || (m.FaceInfos()[face].flags & kFaceHasUVs) == 0) return {};
    return m.Corners(m.CornerUVs(), face);
}

std::span<const int> Object::FaceNormals(int face) const {
    const Impl& m = Data(*this);
    if (!m.LiveFace(face) || (m.FaceInfos()[face].flags & kFaceHasNormals) == 0) return {};
    return m.Corners(m.CornerNormals(), face);
}

int Object::FaceTag(int face) const {
    const Impl& m = Data(*this);
    return m.ValidFace(face) ? m.FaceInfos()[face].tag : 0;
}

FaceKind Object::KindOfFace(int face) const {
    const Impl& m = Data(*this);
    // An index out of range reads as a plain polygon.
    if (!m.ValidFace(face)) return FaceKind::kPolygon;
    // The kind sits inside the flags byte, so it is masked out and shifted down.
    return static_cast<FaceKind>((m.FaceInfos()[face].flags & kFaceKindMask) >> kFaceKindShift);
}

std::unique_ptr<Object> Object::Clone() const {
    // The Impl copy keeps only the counts and the columns in use, dropping spare capacity, links
    // and waiting deletions; visible and modifiers are copied here because they belong to Object.
    std::unique_ptr<Object> copy(new Object(name, Data(*this)));
    copy->visible = visible;
    copy->modifiers = modifiers;
    return copy;
}

}  // namespace vintrax::scene

#include "hostsim/document.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <utility>

#include "hostsim/object_data.h"

namespace vintrax::hostsim {

namespace {

// Room for `more` elements beyond the size, growing geometrically so that
// appending one at a time stays amortised constant.
template <typename T>
void MakeRoom(std::vector<T>& array, std::size_t more) {
    const std::size_t needed = array.size() + more;
    if (needed <= array.capacity()) return;
    array.reserve(std::max(needed, array.capacity() + array.capacity() / 2));
}

std::uint8_t KindBits(FaceKind kind) {
    return static_cast<std::uint8_t>(static_cast<unsigned>(kind) << kFaceKindShift);
}

}  // namespace

// Copies hold exactly what the original holds (no spare capacity) and never its
// links, which a copy rebuilds if it ever needs them.
Object::Impl::Impl(const Impl& other)
    : positions(other.positions),
      refCount(other.refCount),
      vertexDeleted(other.vertexDeleted),
      withTags(other.withTags),
      vertexTag(other.vertexTag),
      faceStart(other.faceStart),
      faceInfo(other.faceInfo),
      cornerVertex(other.cornerVertex),
      withUVs(other.withUVs),
      withNormals(other.withNormals),
      cornerUV(other.cornerUV),
      cornerNormal(other.cornerNormal) {}

namespace {

using Impl = Object::Impl;

// Everything below is called only once the room for it is made, so none of it
// can throw half-way.

void LinkCorner(Impl& m, int corner, int face) {
    Impl::Links& l = *m.links;
    const int v = m.cornerVertex[corner];
    l.nextCorner.push_back(l.firstCorner[v]);
    l.cornerFace.push_back(face);
    l.firstCorner[v] = corner;
}

void PushVertex(Impl& m, Point3 p, int tag) {
    m.positions.push_back(p);
    m.refCount.push_back(0);
    if (!m.vertexDeleted.empty()) m.vertexDeleted.push_back(0);
    if (m.withTags) m.vertexTag.push_back(tag);
    if (m.links) m.links->firstCorner.push_back(-1);
}

// Room for `vertices` more vertices, with tag slots when `tags`.
void MakeVertexRoom(Impl& m, std::size_t vertices, bool tags) {
    MakeRoom(m.positions, vertices);
    MakeRoom(m.refCount, vertices);
    if (!m.vertexDeleted.empty()) MakeRoom(m.vertexDeleted, vertices);
    if (m.withTags) {
        MakeRoom(m.vertexTag, vertices);
    } else if (tags) {
        m.vertexTag.reserve(m.positions.size() + vertices);
    }
    if (m.links) MakeRoom(m.links->firstCorner, vertices);
}

// The first tag other than 0 gives every vertex a tag slot (room made above).
void StartTags(Impl& m) {
    if (m.withTags) return;
    m.vertexTag.assign(m.positions.size(), 0);
    m.withTags = true;
}

void MakeFaceRoom(Impl& m, std::size_t faces, std::size_t corners, bool uvs, bool normals) {
    MakeRoom(m.faceStart, faces);
    MakeRoom(m.faceInfo, faces);
    MakeRoom(m.cornerVertex, corners);
    if (m.withUVs) {
        MakeRoom(m.cornerUV, corners);
    } else if (uvs) {
        m.cornerUV.reserve(m.cornerVertex.size() + corners);
    }
    if (m.withNormals) {
        MakeRoom(m.cornerNormal, corners);
    } else if (normals) {
        m.cornerNormal.reserve(m.cornerVertex.size() + corners);
    }
    if (m.links) {
        MakeRoom(m.links->nextCorner, corners);
        MakeRoom(m.links->cornerFace, corners);
    }
}

// The first face with uv (normal) indexes gives every corner a slot (room
// made above).
void StartCornerArrays(Impl& m, bool uvs, bool normals) {
    if (uvs && !m.withUVs) {
        m.cornerUV.assign(m.cornerVertex.size(), -1);
        m.withUVs = true;
    }
    if (normals && !m.withNormals) {
        m.cornerNormal.assign(m.cornerVertex.size(), -1);
        m.withNormals = true;
    }
}

// Appends a face whose corners are already checked and renumbered.
template <typename CornerAt>
int PushFace(Impl& m, std::size_t count, CornerAt cornerAt, FaceInfo info) {
    const int face = m.FaceCount();
    const bool withUVs = m.withUVs;
    const bool withNormals = m.withNormals;
    for (std::size_t i = 0; i < count; ++i) {
        const auto [v, uv, normal] = cornerAt(i);
        const int corner = m.CornerCount();
        m.cornerVertex.push_back(v);
        ++m.refCount[v];
        if (withUVs) m.cornerUV.push_back(uv);
        if (withNormals) m.cornerNormal.push_back(normal);
        if (m.links) LinkCorner(m, corner, face);
    }
    m.faceStart.push_back(m.CornerCount());
    m.faceInfo.push_back(info);
    return face;
}

void DeleteFace(Impl& m, int face) {
    m.faceInfo[face].flags |= kFaceDeleted;
    for (int c = m.faceStart[face]; c < m.faceStart[face + 1]; ++c) --m.refCount[m.cornerVertex[c]];
}

void BuildLinks(Impl& m) {
    auto links = std::make_unique<Impl::Links>();
    links->firstCorner.assign(m.positions.size(), -1);
    links->nextCorner.resize(m.cornerVertex.size());
    links->cornerFace.resize(m.cornerVertex.size());
    for (int f = 0; f < m.FaceCount(); ++f) {
        for (int c = m.faceStart[f]; c < m.faceStart[f + 1]; ++c) {
            const int v = m.cornerVertex[c];
            links->nextCorner[c] = links->firstCorner[v];
            links->cornerFace[c] = f;
            links->firstCorner[v] = c;
        }
    }
    m.links = std::move(links);
}

// An append at least as large as the object lets the links go: keeping them
// current would cost as much as rebuilding them, and the usual next step
// (compaction after a rebuild's merge) drops them anyway.
void DropLinksBefore(Impl& m, std::size_t appendedCorners, std::size_t appendedVertices) {
    if (m.links && appendedCorners + appendedVertices >= m.cornerVertex.size() + m.positions.size()) m.links.reset();
}

// Appends the live vertices and faces of `s`, renumbered.
void Append(Impl& m, const Impl& s) {
    const int sourceVertices = s.VertexCount();
    std::size_t liveVertices = 0;
    for (int v = 0; v < sourceVertices; ++v) liveVertices += s.Deleted(v) ? 0 : 1;
    std::size_t liveFaces = 0;
    std::size_t liveCorners = 0;
    bool uvs = false;
    bool normals = false;
    for (int f = 0; f < s.FaceCount(); ++f) {
        if (!s.LiveFace(f)) continue;
        ++liveFaces;
        liveCorners += static_cast<std::size_t>(s.faceStart[f + 1] - s.faceStart[f]);
        uvs = uvs || (s.faceInfo[f].flags & kFaceHasUVs) != 0;
        normals = normals || (s.faceInfo[f].flags & kFaceHasNormals) != 0;
    }
    const bool tags = s.withTags;
    std::vector<int> renumber(static_cast<std::size_t>(sourceVertices), -1);
    DropLinksBefore(m, liveCorners, liveVertices);
    MakeVertexRoom(m, liveVertices, tags);
    MakeFaceRoom(m, liveFaces, liveCorners, uvs, normals);
    if (tags) StartTags(m);
    StartCornerArrays(m, uvs, normals);

    for (int v = 0; v < sourceVertices; ++v) {
        if (s.Deleted(v)) continue;
        renumber[v] = m.VertexCount();
        PushVertex(m, s.positions[v], s.TagOf(v));
    }
    struct Corner {
        int v, uv, normal;
    };
    for (int f = 0; f < s.FaceCount(); ++f) {
        if (!s.LiveFace(f)) continue;
        const int begin = s.faceStart[f];
        const FaceInfo info = s.faceInfo[f];
        const bool faceUVs = (info.flags & kFaceHasUVs) != 0;
        const bool faceNormals = (info.flags & kFaceHasNormals) != 0;
        PushFace(
            m, static_cast<std::size_t>(s.faceStart[f + 1] - begin),
            [&](std::size_t i) {
                const int c = begin + static_cast<int>(i);
                return Corner{renumber[s.cornerVertex[c]], faceUVs ? s.cornerUV[c] : -1,
                              faceNormals ? s.cornerNormal[c] : -1};
            },
            info);
    }
}

}  // namespace

Object::Object(std::string objectName) : name(std::move(objectName)), impl_(std::make_unique<Impl>()) {}
Object::~Object() = default;

int Object::AddVertex(Point3 position, int tag) {
    Impl& m = *impl_;
    MakeVertexRoom(m, 1, tag != 0);
    if (tag != 0) StartTags(m);
    PushVertex(m, position, tag);
    return m.VertexCount() - 1;
}

// Bad input is a programming error of whoever builds the document: loud in debug
// builds, and in release the face is refused (-1) rather than stored half-valid.
int Object::AddFace(std::span<const int> points, int material, FaceExtras extras) {
    Impl& m = *impl_;
    bool ok = !points.empty() && (extras.uvs.empty() || extras.uvs.size() == points.size()) &&
              (extras.normals.empty() || extras.normals.size() == points.size());
    for (int v : points) ok = ok && m.LiveVertex(v);
    assert(ok && "AddFace: corners must name live vertices; uvs/normals empty or one per corner");
    if (!ok) return -1;
    const bool uvs = !extras.uvs.empty();
    const bool normals = !extras.normals.empty();
    MakeFaceRoom(m, 1, points.size(), uvs, normals);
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

void Object::Reserve(const Capacity& capacity) {
    Impl& m = *impl_;
    const auto at = [](int n) { return static_cast<std::size_t>(std::max(n, 0)); };
    m.positions.reserve(at(capacity.vertices));
    m.refCount.reserve(at(capacity.vertices));
    if (capacity.vertexTags || m.withTags) m.vertexTag.reserve(at(capacity.vertices));
    if (!m.vertexDeleted.empty()) m.vertexDeleted.reserve(at(capacity.vertices));
    m.faceStart.reserve(at(capacity.faces) + 1);
    m.faceInfo.reserve(at(capacity.faces));
    m.cornerVertex.reserve(at(capacity.corners));
    if (capacity.uvs || m.withUVs) m.cornerUV.reserve(at(capacity.corners));
    if (capacity.normals || m.withNormals) m.cornerNormal.reserve(at(capacity.corners));
}

void Object::ShrinkToFit() {
    Impl& m = *impl_;
    m.positions.shrink_to_fit();
    m.refCount.shrink_to_fit();
    m.vertexDeleted.shrink_to_fit();
    m.vertexTag.shrink_to_fit();
    m.faceStart.shrink_to_fit();
    m.faceInfo.shrink_to_fit();
    m.cornerVertex.shrink_to_fit();
    m.cornerUV.shrink_to_fit();
    m.cornerNormal.shrink_to_fit();
}

std::uint64_t Object::Changes() const { return impl_->changes; }

int Object::VertexCount() const { return impl_->VertexCount(); }

std::span<const Point3> Object::Positions() const { return impl_->positions; }

Point3 Object::Vertex(int vertex) const {
    return impl_->ValidVertex(vertex) ? impl_->positions[vertex] : Point3{0.0f, 0.0f, 0.0f};
}

void Object::SetVertex(int vertex, Point3 position) {
    ++impl_->changes;
    if (impl_->LiveVertex(vertex)) impl_->positions[vertex] = position;
}

bool Object::VertexDeleted(int vertex) const {
    // Past the end there is no vertex either.
    return !impl_->LiveVertex(vertex);
}

int Object::VertexRefCount(int vertex) const { return impl_->RefCount(vertex); }

int Object::VertexTag(int vertex) const { return impl_->ValidVertex(vertex) ? impl_->TagOf(vertex) : 0; }

int Object::FaceCount() const { return impl_->FaceCount(); }

bool Object::FaceDeleted(int face) const { return !impl_->LiveFace(face); }

int Object::FacePointCount(int face) const {
    if (!impl_->LiveFace(face)) return 0;
    return impl_->faceStart[face + 1] - impl_->faceStart[face];
}

std::span<const int> Object::FacePoints(int face) const {
    if (!impl_->LiveFace(face)) return {};
    return impl_->Corners(impl_->cornerVertex, face);
}

// Out of range, -1: "no material", which can never be taken for slot 0.
int Object::FaceMaterial(int face) const { return impl_->ValidFace(face) ? impl_->faceInfo[face].material : -1; }

std::span<const int> Object::FaceUVs(int face) const {
    if (!impl_->LiveFace(face) || (impl_->faceInfo[face].flags & kFaceHasUVs) == 0) return {};
    return impl_->Corners(impl_->cornerUV, face);
}

std::span<const int> Object::FaceNormals(int face) const {
    if (!impl_->LiveFace(face) || (impl_->faceInfo[face].flags & kFaceHasNormals) == 0) return {};
    return impl_->Corners(impl_->cornerNormal, face);
}

int Object::FaceTag(int face) const { return impl_->ValidFace(face) ? impl_->faceInfo[face].tag : 0; }

FaceKind Object::KindOfFace(int face) const {
    if (!impl_->ValidFace(face)) return FaceKind::kPolygon;
    return static_cast<FaceKind>((impl_->faceInfo[face].flags & kFaceKindMask) >> kFaceKindShift);
}

std::unique_ptr<Object> Object::Clone() const {
    auto copy = std::make_unique<Object>(name);
    copy->visible = visible;
    copy->mirror = mirror;
    copy->impl_ = std::make_unique<Impl>(*impl_);
    return copy;
}

// Mirroring is the only modifier this model has, so every flag value bakes it;
// a caller freezing only some modifier kinds still gets the same geometry.
void Object::Freeze(int /*flags*/) {
    Impl& m = *impl_;
    ++m.changes;
    if (mirror == MirrorAxis::kNone) return;
    const int vertexCount = m.VertexCount();
    const int faceCount = m.FaceCount();

    std::size_t liveVertices = 0;
    for (int v = 0; v < vertexCount; ++v) liveVertices += m.Deleted(v) ? 0 : 1;
    std::size_t liveFaces = 0;
    std::size_t liveCorners = 0;
    for (int f = 0; f < faceCount; ++f) {
        if (!m.LiveFace(f)) continue;
        ++liveFaces;
        liveCorners += static_cast<std::size_t>(m.faceStart[f + 1] - m.faceStart[f]);
    }
    std::vector<int> image(static_cast<std::size_t>(vertexCount), -1);
    DropLinksBefore(m, liveCorners, liveVertices);
    MakeVertexRoom(m, liveVertices, false);
    MakeFaceRoom(m, liveFaces, liveCorners, false, false);

    for (int v = 0; v < vertexCount; ++v) {
        if (m.Deleted(v)) continue;
        Point3 p = m.positions[v];
        switch (mirror) {
            case MirrorAxis::kX: p.x = -p.x; break;
            case MirrorAxis::kY: p.y = -p.y; break;
            case MirrorAxis::kZ: p.z = -p.z; break;
            case MirrorAxis::kNone: break;
        }
        image[v] = m.VertexCount();
        PushVertex(m, p, m.TagOf(v));
    }
    // A mirror image turns a face inside out; reversing the corners turns it back.
    struct Corner {
        int v, uv, normal;
    };
    for (int f = 0; f < faceCount; ++f) {
        if (!m.LiveFace(f)) continue;
        const int end = m.faceStart[f + 1];
        const FaceInfo info = m.faceInfo[f];
        const bool uvs = (info.flags & kFaceHasUVs) != 0;
        const bool normals = (info.flags & kFaceHasNormals) != 0;
        PushFace(
            m, static_cast<std::size_t>(end - m.faceStart[f]),
            [&](std::size_t i) {
                const int c = end - 1 - static_cast<int>(i);
                return Corner{image[m.cornerVertex[c]], uvs ? m.cornerUV[c] : -1, normals ? m.cornerNormal[c] : -1};
            },
            FaceInfo{info.material, info.tag, static_cast<std::uint8_t>(info.flags & ~kFaceDeleted)});
    }
    mirror = MirrorAxis::kNone;
}

// Without deleteFaces a vertex still used by a live face stays: removing it would
// leave those faces pointing at nothing, and Compact could not renumber them.
void Object::DeleteVertex(int vertex, bool deleteFaces) {
    Impl& m = *impl_;
    ++m.changes;
    if (!m.LiveVertex(vertex)) return;
    if (m.refCount[vertex] > 0 && !deleteFaces) return;
    if (m.vertexDeleted.empty()) m.vertexDeleted.assign(m.positions.size(), 0);
    if (m.refCount[vertex] > 0) {
        if (!m.links) BuildLinks(m);
        const Impl::Links& l = *m.links;
        for (int c = l.firstCorner[vertex]; c != -1; c = l.nextCorner[c]) {
            const int face = l.cornerFace[c];
            if (m.LiveFace(face)) DeleteFace(m, face);
        }
    }
    m.vertexDeleted[vertex] = 1;
    m.refCount[vertex] = 0;
}

void Object::Merge(const Object& source) {
    ++impl_->changes;
    if (&source == this) {
        // Appending reads from the arrays being appended to; merge from a snapshot.
        const Impl snapshot(*impl_);
        Append(*impl_, snapshot);
        return;
    }
    Append(*impl_, *source.impl_);
}

void Object::Compact() {
    Impl& m = *impl_;
    ++m.changes;
    const int vertexCount = m.VertexCount();
    std::vector<int> renumber;
    if (!m.vertexDeleted.empty()) renumber.assign(static_cast<std::size_t>(vertexCount), -1);
    m.links.reset();

    int keptVertices = vertexCount;
    if (!m.vertexDeleted.empty()) {
        keptVertices = 0;
        const bool tags = m.withTags;
        for (int v = 0; v < vertexCount; ++v) {
            if (m.vertexDeleted[v] != 0) continue;
            renumber[v] = keptVertices;
            m.positions[keptVertices] = m.positions[v];
            m.refCount[keptVertices] = m.refCount[v];
            if (tags) m.vertexTag[keptVertices] = m.vertexTag[v];
            ++keptVertices;
        }
        m.positions.resize(static_cast<std::size_t>(keptVertices));
        m.refCount.resize(static_cast<std::size_t>(keptVertices));
        if (tags) m.vertexTag.resize(static_cast<std::size_t>(keptVertices));
        m.vertexDeleted = {};
    }

    // Faces and corners only ever move towards the front, so compaction is in place.
    const bool hasUVs = m.withUVs;
    const bool hasNormals = m.withNormals;
    int keptFaces = 0;
    int keptCorners = 0;
    for (int f = 0; f < m.FaceCount(); ++f) {
        const int begin = m.faceStart[f];
        const int end = m.faceStart[f + 1];
        if ((m.faceInfo[f].flags & kFaceDeleted) != 0) continue;
        m.faceStart[keptFaces] = keptCorners;
        m.faceInfo[keptFaces] = m.faceInfo[f];
        for (int c = begin; c < end; ++c) {
            // A live face only uses live vertices: DeleteVertex never leaves one behind.
            const int v = m.cornerVertex[c];
            m.cornerVertex[keptCorners] = renumber.empty() ? v : renumber[v];
            if (hasUVs) m.cornerUV[keptCorners] = m.cornerUV[c];
            if (hasNormals) m.cornerNormal[keptCorners] = m.cornerNormal[c];
            ++keptCorners;
        }
        ++keptFaces;
    }
    m.faceStart[keptFaces] = keptCorners;
    m.faceStart.resize(static_cast<std::size_t>(keptFaces) + 1);
    m.faceInfo.resize(static_cast<std::size_t>(keptFaces));
    m.cornerVertex.resize(static_cast<std::size_t>(keptCorners));
    if (hasUVs) m.cornerUV.resize(static_cast<std::size_t>(keptCorners));
    if (hasNormals) m.cornerNormal.resize(static_cast<std::size_t>(keptCorners));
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

ObjectHandle ToHandle(Object* object) { return reinterpret_cast<ObjectHandle>(object); }
Object* FromHandle(ObjectHandle handle) { return reinterpret_cast<Object*>(handle); }
Document* FromHandle(DocumentHandle handle) { return reinterpret_cast<Document*>(handle); }

}  // namespace vintrax::hostsim

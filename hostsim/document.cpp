#include "hostsim/document.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <new>
#include <utility>

#include "hostsim/host_call_state_internal.h"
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
// links, which a copy rebuilds if it ever needs them, nor waiting deletions.
Object::Impl::Impl(const Impl& other)
    : positions((other.Settle(), other.positions)),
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
    l.nextLate.push_back(l.firstLate[v]);
    l.lateFace.push_back(face);
    l.firstLate[v] = corner - l.builtCorners;
}

void PushVertex(Impl& m, Point3 p, int tag) {
    m.positions.push_back(p);
    m.refCount.push_back(0);
    if (!m.vertexDeleted.empty()) m.vertexDeleted.push_back(0);
    if (m.withTags) m.vertexTag.push_back(tag);
    if (m.links) m.links->firstLate.push_back(-1);
}

// Room in the links (if built) for more vertices and corners. The list heads
// start with the first append after the build.
void MakeLinkRoom(Impl& m, std::size_t vertices, std::size_t corners) {
    if (!m.links) return;
    Impl::Links& l = *m.links;
    if (l.firstLate.empty()) {
        l.firstLate.reserve(m.positions.size() + vertices);
        l.firstLate.assign(m.positions.size(), -1);
    } else {
        MakeRoom(l.firstLate, vertices);
    }
    MakeRoom(l.nextLate, corners);
    MakeRoom(l.lateFace, corners);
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
    MakeLinkRoom(m, vertices, 0);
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
    MakeLinkRoom(m, 0, corners);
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

// A counting sort of the corners by vertex.
void BuildLinks(Impl& m) {
    auto links = std::make_unique<Impl::Links>();
    const int vertexCount = m.VertexCount();
    links->builtVertices = vertexCount;
    links->builtCorners = m.CornerCount();
    links->start.assign(static_cast<std::size_t>(vertexCount) + 1, 0);
    links->faces.resize(m.cornerVertex.size());
    int* start = links->start.data();
    for (const int v : m.cornerVertex) ++start[v + 1];
    for (int v = 0; v < vertexCount; ++v) start[v + 1] += start[v];
    // start[v] serves as v's cursor, and ends up where start[v + 1] was.
    int* faces = links->faces.data();
    for (int f = 0; f < m.FaceCount(); ++f) {
        for (int c = m.faceStart[f]; c < m.faceStart[f + 1]; ++c) faces[start[m.cornerVertex[c]]++] = f;
    }
    for (int v = vertexCount; v > 0; --v) start[v] = start[v - 1];
    start[0] = 0;
    m.links = std::move(links);
}

// An append at least as large as the object lets the links go: keeping them
// current would cost as much as rebuilding them, and the usual next step
// (compaction after a rebuild's merge) drops them anyway.
void DropLinksBefore(Impl& m, std::size_t appendedCorners, std::size_t appendedVertices) {
    if (m.links && appendedCorners + appendedVertices >= m.cornerVertex.size() + m.positions.size()) m.links.reset();
}

// Appends all of `s`, which has no holes: whole arrays at a time, vertex
// numbers shifted by one offset. (Corners of faces without uv or normal indexes
// hold -1 in those arrays, so they copy as they are.)
void AppendWhole(Impl& m, const Impl& s) {
    const std::size_t vertices = s.positions.size();
    const std::size_t faces = s.faceInfo.size();
    const std::size_t corners = s.cornerVertex.size();
    DropLinksBefore(m, corners, vertices);
    MakeVertexRoom(m, vertices, s.withTags);
    MakeFaceRoom(m, faces, corners, s.withUVs, s.withNormals);
    if (s.withTags) StartTags(m);
    StartCornerArrays(m, s.withUVs, s.withNormals);

    const int vertexBase = m.VertexCount();
    const int cornerBase = m.CornerCount();
    m.positions.insert(m.positions.end(), s.positions.begin(), s.positions.end());
    m.refCount.insert(m.refCount.end(), s.refCount.begin(), s.refCount.end());
    if (!m.vertexDeleted.empty()) m.vertexDeleted.resize(m.positions.size(), 0);
    if (m.withTags) {
        if (s.withTags) {
            m.vertexTag.insert(m.vertexTag.end(), s.vertexTag.begin(), s.vertexTag.end());
        } else {
            m.vertexTag.resize(m.positions.size(), 0);
        }
    }
    if (m.links) m.links->firstLate.resize(m.positions.size(), -1);

    m.faceStart.resize(m.faceStart.size() + faces);
    int* const starts = m.faceStart.data() + m.faceStart.size() - faces;
    for (std::size_t f = 0; f < faces; ++f) starts[f] = cornerBase + s.faceStart[f + 1];
    m.faceInfo.insert(m.faceInfo.end(), s.faceInfo.begin(), s.faceInfo.end());
    m.cornerVertex.resize(static_cast<std::size_t>(cornerBase) + corners);
    int* out = m.cornerVertex.data() + cornerBase;
    for (std::size_t c = 0; c < corners; ++c) out[c] = vertexBase + s.cornerVertex[c];
    if (m.withUVs) {
        if (s.withUVs) {
            m.cornerUV.insert(m.cornerUV.end(), s.cornerUV.begin(), s.cornerUV.end());
        } else {
            m.cornerUV.resize(m.cornerVertex.size(), -1);
        }
    }
    if (m.withNormals) {
        if (s.withNormals) {
            m.cornerNormal.insert(m.cornerNormal.end(), s.cornerNormal.begin(), s.cornerNormal.end());
        } else {
            m.cornerNormal.resize(m.cornerVertex.size(), -1);
        }
    }
    if (m.links) {
        const int faceBase = m.FaceCount() - static_cast<int>(faces);
        for (std::size_t f = 0; f < faces; ++f) {
            const int face = faceBase + static_cast<int>(f);
            for (int c = m.faceStart[face]; c < m.faceStart[face + 1]; ++c) LinkCorner(m, c, face);
        }
    }
}

// Appends the live vertices and faces of `s`, renumbered.
void Append(Impl& m, const Impl& s) {
    // Faces are deleted only with a vertex, and compaction drops the flags with
    // the holes: an object without them has none (a fresh copy, as merged into
    // a rebuilt clone).
    if (s.vertexDeleted.empty()) {
        AppendWhole(m, s);
        return;
    }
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
    if (liveVertices == static_cast<std::size_t>(sourceVertices) &&
        liveFaces == static_cast<std::size_t>(s.FaceCount())) {
        AppendWhole(m, s);
        return;
    }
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

int Object::AddVertices(std::span<const Point3> positions, std::span<const int> tags) {
    Impl& m = *impl_;
    assert((tags.empty() || tags.size() == positions.size()) && "AddVertices: tags empty or one per vertex");
    if (!tags.empty() && tags.size() != positions.size()) return -1;
    const bool anyTags = std::any_of(tags.begin(), tags.end(), [](int tag) { return tag != 0; });
    MakeVertexRoom(m, positions.size(), anyTags);
    if (anyTags) StartTags(m);
    const int first = m.VertexCount();
    m.positions.insert(m.positions.end(), positions.begin(), positions.end());
    m.refCount.resize(m.positions.size(), 0);
    if (!m.vertexDeleted.empty()) m.vertexDeleted.resize(m.positions.size(), 0);
    if (m.withTags) {
        if (tags.empty()) {
            m.vertexTag.resize(m.positions.size(), 0);
        } else {
            m.vertexTag.insert(m.vertexTag.end(), tags.begin(), tags.end());
        }
    }
    if (m.links) m.links->firstLate.resize(m.positions.size(), -1);
    return first;
}

int Object::AddFaces(std::span<const int> starts, std::span<const int> points, std::span<const int> uvs,
                     std::span<const int> normals, std::span<const FaceAttributes> attributes) {
    Impl& m = *impl_;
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
    MakeFaceRoom(m, faces, points.size(), anyUVs, anyNormals);
    StartCornerArrays(m, anyUVs, anyNormals);

    const int firstFace = m.FaceCount();
    const int cornerBase = m.CornerCount();
    m.cornerVertex.insert(m.cornerVertex.end(), points.begin(), points.end());
    for (const int v : points) ++m.refCount[v];
    const auto extras = [&](std::vector<int>& array, std::span<const int> values, bool Object::FaceAttributes::*has) {
        for (std::size_t f = 0; f < faces; ++f) {
            const auto begin = static_cast<std::size_t>(starts[f]);
            const auto end = static_cast<std::size_t>(starts[f + 1]);
            if (attributes[f].*has) {
                array.insert(array.end(), values.begin() + begin, values.begin() + end);
            } else {
                array.resize(array.size() + (end - begin), -1);
            }
        }
    };
    if (m.withUVs) extras(m.cornerUV, uvs, &Object::FaceAttributes::uvs);
    if (m.withNormals) extras(m.cornerNormal, normals, &Object::FaceAttributes::normals);
    for (std::size_t f = 0; f < faces; ++f) {
        const FaceAttributes& a = attributes[f];
        std::uint8_t flags = KindBits(a.kind);
        if (a.uvs) flags |= kFaceHasUVs;
        if (a.normals) flags |= kFaceHasNormals;
        m.faceStart.push_back(cornerBase + starts[f + 1]);
        m.faceInfo.push_back(FaceInfo{a.material, a.tag, flags});
        if (m.links) {
            for (int c = cornerBase + starts[f]; c < cornerBase + starts[f + 1]; ++c)
                LinkCorner(m, c, firstFace + static_cast<int>(f));
        }
    }
    return firstFace;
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

Object::Arrays Object::View() const {
    const Impl& m = *impl_;
    m.Settle();
    Arrays arrays;
    arrays.positions = m.positions;
    arrays.refCounts = m.refCount;
    if (m.withTags) arrays.vertexTags = m.vertexTag;
    arrays.faceStarts = m.faceStart;
    arrays.corners = m.cornerVertex;
    if (m.withUVs) arrays.cornerUVs = m.cornerUV;
    if (m.withNormals) arrays.cornerNormals = m.cornerNormal;
    arrays.faces = m.faceInfo;
    return arrays;
}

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
    m.Settle();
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

void Object::Impl::DeleteFacesThroughLinks(int vertex) {
    const Links& l = *links;
    // Locals, not members: the byte-sized flag stores could alias them, and
    // the compiler would then reload each one on every pass.
    FaceInfo* const info = faceInfo.data();
    const int* const starts = faceStart.data();
    const int* const corners = cornerVertex.data();
    const std::uint8_t* const deleted = vertexDeleted.data();
    int* const counts = refCount.data();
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
    bool throughLinks = static_cast<int>(pending.size()) == pendingCount &&
                        static_cast<std::size_t>(pendingCount) * 8 < positions.size();
    if (throughLinks && !links) {
        // The host's own work, whoever looked.
        const HostFunctionScope scope;
        try {
            BuildLinks(*this);
        } catch (const std::bad_alloc&) {
            throughLinks = false;
        }
    }
    if (throughLinks) {
        for (const int v : pending) DeleteFacesThroughLinks(v);
    } else if (std::count(vertexDeleted.begin(), vertexDeleted.end(), std::uint8_t{0}) == 0) {
        // Emptied, as a clone about to be rebuilt is: every face goes, and every
        // count is already 0.
        for (FaceInfo& info : faceInfo) info.flags |= kFaceDeleted;
    } else {
        FaceInfo* const info = faceInfo.data();
        const int* const start = faceStart.data();
        const int* const corners = cornerVertex.data();
        const std::uint8_t* const deleted = vertexDeleted.data();
        int* const counts = refCount.data();
        const int faces = FaceCount();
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
    pending.clear();
    pendingCount = 0;
}

// Without deleteFaces a vertex still used by a live face stays: removing it would
// leave those faces pointing at nothing, and Compact could not renumber them.
void Object::DeleteVertex(int vertex, bool deleteFaces) {
    Impl& m = *impl_;
    if (m.DeleteVertexInPlace(vertex, deleteFaces)) return;
    if (m.vertexDeleted.empty()) m.vertexDeleted.assign(m.positions.size(), 0);
    if (!m.links && m.pending.capacity() == 0) m.pending.reserve(m.positions.size() / 8 + 16);
    const bool done = m.DeleteVertexInPlace(vertex, deleteFaces);
    assert(done);
    (void)done;
}

void Object::Merge(const Object& source) {
    ++impl_->changes;
    impl_->Settle();
    source.impl_->Settle();
    if (&source == this) {
        // Appending reads from the arrays being appended to; merge from a snapshot.
        const Impl snapshot(*impl_);
        Append(*impl_, snapshot);
        return;
    }
    Append(*impl_, *source.impl_);
}

// Into new arrays of exactly the kept size: one pass, and a rebuilt clone
// (emptied, then merged into) does not keep twice the storage it needs.
void Object::Compact() {
    Impl& m = *impl_;
    ++m.changes;
    m.Settle();
    const int vertexCount = m.VertexCount();
    const int faceCount = m.FaceCount();
    // Deleted vertices that are exactly a prefix (an emptied object merged
    // into) shift every corner by one offset; others need a table.
    int firstLive = 0;
    int keptVertices = vertexCount;
    if (!m.vertexDeleted.empty()) {
        const auto flags = m.vertexDeleted.begin();
        firstLive = static_cast<int>(std::find(flags, m.vertexDeleted.end(), std::uint8_t{0}) - flags);
        keptVertices = static_cast<int>(std::count(flags + firstLive, m.vertexDeleted.end(), std::uint8_t{0}));
    }
    const bool prefixOnly = keptVertices == vertexCount - firstLive;
    int keptFaces = 0;
    std::size_t keptCorners = 0;
    for (int f = 0; f < faceCount; ++f) {
        if ((m.faceInfo[f].flags & kFaceDeleted) != 0) continue;
        ++keptFaces;
        keptCorners += static_cast<std::size_t>(m.faceStart[f + 1] - m.faceStart[f]);
    }
    if (keptVertices == vertexCount && keptFaces == faceCount) {
        m.vertexDeleted = {};
        return;
    }

    // Everything is allocated before anything changes.
    Impl kept;
    kept.positions.reserve(static_cast<std::size_t>(keptVertices));
    kept.refCount.reserve(static_cast<std::size_t>(keptVertices));
    if (m.withTags) kept.vertexTag.reserve(static_cast<std::size_t>(keptVertices));
    kept.faceStart.reserve(static_cast<std::size_t>(keptFaces) + 1);
    kept.faceInfo.reserve(static_cast<std::size_t>(keptFaces));
    kept.cornerVertex.reserve(keptCorners);
    if (m.withUVs) kept.cornerUV.reserve(keptCorners);
    if (m.withNormals) kept.cornerNormal.reserve(keptCorners);
    std::vector<int> renumber;
    if (!prefixOnly) renumber.assign(static_cast<std::size_t>(vertexCount), -1);

    // Runs of kept vertices and faces go over whole.
    for (int v = firstLive; v < vertexCount;) {
        if (m.Deleted(v)) {
            ++v;
            continue;
        }
        int end = v + 1;
        while (end < vertexCount && !m.Deleted(end)) ++end;
        if (!prefixOnly) {
            for (int k = v; k < end; ++k) renumber[k] = static_cast<int>(kept.positions.size()) + (k - v);
        }
        kept.positions.insert(kept.positions.end(), m.positions.begin() + v, m.positions.begin() + end);
        kept.refCount.insert(kept.refCount.end(), m.refCount.begin() + v, m.refCount.begin() + end);
        if (m.withTags) kept.vertexTag.insert(kept.vertexTag.end(), m.vertexTag.begin() + v, m.vertexTag.begin() + end);
        v = end;
    }
    for (int f = 0; f < faceCount;) {
        if ((m.faceInfo[f].flags & kFaceDeleted) != 0) {
            ++f;
            continue;
        }
        int end = f + 1;
        while (end < faceCount && (m.faceInfo[end].flags & kFaceDeleted) == 0) ++end;
        const int begin = m.faceStart[f];
        const int stop = m.faceStart[end];
        const int shift = begin - static_cast<int>(kept.cornerVertex.size());
        const std::size_t startsAt = kept.faceStart.size();
        kept.faceStart.resize(startsAt + static_cast<std::size_t>(end - f));
        int* const starts = kept.faceStart.data() + startsAt;
        for (int k = f; k < end; ++k) starts[k - f] = m.faceStart[k + 1] - shift;
        kept.faceInfo.insert(kept.faceInfo.end(), m.faceInfo.begin() + f, m.faceInfo.begin() + end);
        // A live face only uses live vertices: DeleteVertex never leaves one behind.
        const std::size_t at = kept.cornerVertex.size();
        kept.cornerVertex.resize(at + static_cast<std::size_t>(stop - begin));
        int* out = kept.cornerVertex.data() + at;
        const int* in = m.cornerVertex.data() + begin;
        if (prefixOnly) {
            for (int k = 0; k < stop - begin; ++k) out[k] = in[k] - firstLive;
        } else {
            for (int k = 0; k < stop - begin; ++k) out[k] = renumber[in[k]];
        }
        if (m.withUVs) kept.cornerUV.insert(kept.cornerUV.end(), m.cornerUV.begin() + begin, m.cornerUV.begin() + stop);
        if (m.withNormals)
            kept.cornerNormal.insert(kept.cornerNormal.end(), m.cornerNormal.begin() + begin,
                                     m.cornerNormal.begin() + stop);
        f = end;
    }
    m.positions.swap(kept.positions);
    m.refCount.swap(kept.refCount);
    m.vertexDeleted = {};
    m.vertexTag.swap(kept.vertexTag);
    m.faceStart.swap(kept.faceStart);
    m.faceInfo.swap(kept.faceInfo);
    m.cornerVertex.swap(kept.cornerVertex);
    m.cornerUV.swap(kept.cornerUV);
    m.cornerNormal.swap(kept.cornerNormal);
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

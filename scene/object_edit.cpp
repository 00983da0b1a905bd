#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "scene/object_growth.h"
#include "scene/scene.h"

namespace vintrax::scene {

using namespace storage;

namespace {

// A counting sort of the corners by vertex.
void BuildLinks(const Impl& m) {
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

// What compaction keeps of an object.
struct KeptCounts {
    int vertices = 0;
    int faces = 0;
    int corners = 0;
    // Deleted vertices that are exactly a prefix (an emptied object merged
    // into) shift every corner by one offset; others need a table.
    int firstLive = 0;
    bool prefixOnly = true;
};

KeptCounts CountKept(const Impl& m) {
    const int vertexCount = m.vertexCount;
    const int faceCount = m.faceCount;
    KeptCounts kept;
    kept.vertices = vertexCount;
    if (m.anyDeleted) {
        const std::uint8_t* const flags = m.DeletedFlags();
        kept.firstLive = static_cast<int>(std::find(flags, flags + vertexCount, std::uint8_t{0}) - flags);
        kept.vertices = static_cast<int>(std::count(flags + kept.firstLive, flags + vertexCount, std::uint8_t{0}));
    }
    kept.prefixOnly = kept.vertices == vertexCount - kept.firstLive;
    const FaceInfo* const info = m.FaceInfos();
    const int* const starts = m.FaceStarts();
    int faces = 0;
    int corners = 0;
    for (int f = 0; f < faceCount; ++f) {
        if ((info[f].flags & kFaceDeleted) != 0) continue;
        ++faces;
        corners += starts[f + 1] - starts[f];
    }
    kept.faces = faces;
    kept.corners = corners;
    return kept;
}

// Runs of kept vertices go over whole; `renumber` (unless only a prefix
// goes) learns where each one went.
void CopyKeptVertices(Impl& kept, const Impl& m, const KeptCounts& counts, std::vector<int>& renumber) {
    const int vertexCount = m.vertexCount;
    const bool prefixOnly = counts.prefixOnly;
    for (int v = counts.firstLive; v < vertexCount;) {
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
}

// Runs of kept faces go over whole, their corners renumbered.
void CopyKeptFaces(Impl& kept, const Impl& m, const KeptCounts& counts, const std::vector<int>& renumber) {
    const int faceCount = m.faceCount;
    const int firstLive = counts.firstLive;
    const bool prefixOnly = counts.prefixOnly;
    const FaceInfo* const info = m.FaceInfos();
    const int* const starts = m.FaceStarts();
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
}

}  // namespace

void Object::Impl::DeleteFacesThroughLinks(int vertex) const {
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

void Object::Impl::SettlePending() const noexcept {
    // A few waiting vertices go through links (built once, kept current after);
    // many, or no memory for links, through one pass over the faces.
    bool throughLinks = listed == pendingCount && WorthListing(pendingCount);
    if (throughLinks && !links) {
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
    Impl& m = Data(*this);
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
    Impl& m = Data(*this);
    ++m.changes;
    m.Settle();
    Data(source).Settle();
    if (&source == this) {
        // Appending reads from the arrays being appended to; merge from a snapshot.
        const Impl snapshot(m);
        Append(m, snapshot);
        return;
    }
    Append(Data(*this), Data(source));
}

// Into a block of exactly the kept size: one pass, and a rebuilt clone
// (emptied, then merged into) does not keep twice the storage it needs.
void Object::Compact() {
    Impl& m = Data(*this);
    ++m.changes;
    m.Settle();
    const KeptCounts counts = CountKept(m);
    // Nothing is waiting, and nothing will until the next deletion, which
    // makes its own room.
    m.list.reset();
    m.listCapacity = 0;
    if (counts.vertices == m.vertexCount && counts.faces == m.faceCount) {
        m.anyDeleted = false;
        return;
    }

    // Everything is allocated before anything changes.
    std::vector<int> renumber;
    if (!counts.prefixOnly) renumber.assign(static_cast<std::size_t>(m.vertexCount), -1);
    Impl kept;
    Rehouse(kept, kept, counts.vertices, counts.faces, counts.corners, ColumnsInUse(m));
    kept.withTags = m.withTags;
    kept.withUVs = m.withUVs;
    kept.withNormals = m.withNormals;

    CopyKeptVertices(kept, m, counts, renumber);
    CopyKeptFaces(kept, m, counts, renumber);
    // The kept storage moves in; the old goes with `kept`.
    SwapShapes(m, kept);
    m.vertexCount = kept.vertexCount;
    m.faceCount = kept.faceCount;
    m.cornerCount = kept.cornerCount;
    m.anyDeleted = false;
    m.links.reset();
}

}  // namespace vintrax::scene

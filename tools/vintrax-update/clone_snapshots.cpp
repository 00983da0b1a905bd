/*
 * Packs copies of chosen objects' live vertices and faces end to end in one byte block, then reads
 * each back as arrays that point into it. The constructor first measures every object's live
 * counts (on the pool when given), so the block's total size is known before its single
 * allocation, and then fills each copy. Each copy is a header of counts followed by its columns,
 * and Of reads that header back to find them again. Filling and reading both lay out the columns
 * through Place, so the two always agree on where each column starts.
 */
#include "tools/vintrax-update/clone_snapshots.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

#include "tools/vintrax-update/for_each.h"

namespace vintrax::update {
namespace {

using Arrays = scene::Object::Arrays;
using FaceRecord = scene::Object::FaceRecord;

// A copy's counts, at its start; its columns follow in the order of Arrays.
struct Header {
    int vertices = 0;
    int faces = 0;
    int corners = 0;
    bool tags = false;
    bool uvs = false;
    bool normals = false;
};

// Must add up exactly the columns Place lays out. For example, 2 vertices and 1 triangle with no
// tags, UVs or normals take the header, 2 points, 2 counts, 2 face starts, 1 face record and 3
// corners.
std::size_t Bytes(const Header& h) {
    const auto v = static_cast<std::size_t>(h.vertices);
    const auto f = static_cast<std::size_t>(h.faces);
    const auto c = static_cast<std::size_t>(h.corners);
    return sizeof(Header) + v * sizeof(Point3) + v * sizeof(int) * (h.tags ? 2 : 1) + (f + 1) * sizeof(int) +
           f * sizeof(FaceRecord) + c * sizeof(int) * (1 + (h.uvs ? 1 : 0) + (h.normals ? 1 : 0));
}

Header Measure(const Arrays& a) {
    Header h;
    for (int v = 0; v < static_cast<int>(a.positions.size()); ++v) h.vertices += a.VertexLive(v) ? 1 : 0;
    for (int f = 0; f < static_cast<int>(a.faces.size()); ++f) {
        if (!a.FaceLive(f)) continue;
        ++h.faces;
        h.corners += static_cast<int>(a.Of(a.corners, f).size());
    }
    // The optional columns follow the source's arrays being non-empty at all, not its live
    // elements.
    h.tags = !a.vertexTags.empty();
    h.uvs = !a.cornerUVs.empty();
    h.normals = !a.cornerNormals.empty();
    return h;
}

// Places columns one after another.
class Cursor {
public:
    explicit Cursor(std::byte* at) : at_(at) {}
    template <typename T>
    T* Take(std::size_t count) {
        T* const column = reinterpret_cast<T*>(at_);
        at_ += count * sizeof(T);
        return column;
    }

private:
    std::byte* at_;
};

struct Columns {
    Point3* positions;
    int* refCounts;
    int* tags;
    int* faceStarts;
    FaceRecord* faces;
    int* corners;
    int* uvs;
    int* normals;
};

Columns Place(std::byte* at, const Header& h) {
    Cursor cursor(at + sizeof(Header));
    const auto v = static_cast<std::size_t>(h.vertices);
    const auto f = static_cast<std::size_t>(h.faces);
    const auto c = static_cast<std::size_t>(h.corners);
    Columns columns{};
    columns.positions = cursor.Take<Point3>(v);
    columns.refCounts = cursor.Take<int>(v);
    // An absent column takes zero bytes, so the next column begins where it would have.
    columns.tags = cursor.Take<int>(h.tags ? v : 0);
    columns.faceStarts = cursor.Take<int>(f + 1);
    columns.faces = cursor.Take<FaceRecord>(f);
    columns.corners = cursor.Take<int>(c);
    columns.uvs = cursor.Take<int>(h.uvs ? c : 0);
    columns.normals = cursor.Take<int>(h.normals ? c : 0);
    return columns;
}

void Fill(std::byte* at, const Header& h, const Arrays& a) {
    std::memcpy(at, &h, sizeof h);
    const Columns out = Place(at, h);
    // Live vertices renumbered in order (the numbers on the stack for small objects).
    const std::size_t slots = a.positions.size();
    // Holds each old slot's new number, so it needs one entry per slot, dead ones included.
    // Objects of up to 64 slots use the stack; larger ones get a heap array.
    int inlineNumbers[64];
    std::unique_ptr<int[]> heapNumbers;
    int* numbers = inlineNumbers;
    if (slots > std::size(inlineNumbers)) {
        heapNumbers = std::make_unique<int[]>(slots);
        numbers = heapNumbers.get();
    }
    int next = 0;
    for (std::size_t v = 0; v < slots; ++v) {
        if (!a.VertexLive(static_cast<int>(v))) continue;
        numbers[v] = next;
        out.positions[next] = a.positions[v];
        out.refCounts[next] = a.refCounts[v];
        if (h.tags) out.tags[next] = a.vertexTags[v];
        ++next;
    }
    int face = 0;
    int corner = 0;
    out.faceStarts[0] = 0;
    for (int f = 0; f < static_cast<int>(a.faces.size()); ++f) {
        if (!a.FaceLive(f)) continue;
        out.faces[face] = a.faces[static_cast<std::size_t>(f)];
        const auto begin = static_cast<std::size_t>(a.faceStarts[static_cast<std::size_t>(f)]);
        const auto end = static_cast<std::size_t>(a.faceStarts[static_cast<std::size_t>(f) + 1]);
        for (std::size_t k = begin; k < end; ++k, ++corner) {
            // Corners are renumbered through numbers, which is set only for live slots.
            out.corners[corner] = numbers[a.corners[k]];
            if (h.uvs) out.uvs[corner] = a.cornerUVs[k];
            if (h.normals) out.normals[corner] = a.cornerNormals[k];
        }
        // Face k's corners run from faceStarts[k] up to faceStarts[k+1]. For example, a triangle
        // then a quad give starts 0, 3, 7.
        out.faceStarts[++face] = corner;
    }
}

// Rounds up to a multiple of the header's alignment, a power of two, so every copy's header lands
// aligned. If that alignment is 4, 13 bytes become 16.
std::size_t Aligned(std::size_t bytes) { return (bytes + alignof(Header) - 1) & ~(alignof(Header) - 1); }

}  // namespace

CloneSnapshots::CloneSnapshots(const scene::Document& document, const std::vector<int>& objects,
                               platform::TaskPool* pool) {
    std::vector<Header> headers(objects.size());
    ForEach(pool, objects.size(), [&](std::size_t k) { headers[k] = Measure(document.GetObject(objects[k])->View()); });
    offsets_.resize(objects.size() + 1);
    std::size_t size = 0;
    for (std::size_t k = 0; k < objects.size(); ++k) {
        offsets_[k] = size;
        size += Aligned(Bytes(headers[k]));
    }
    // The last entry is the total size, one past the final copy.
    offsets_.back() = size;
    // The columns are of types that need no construction: the bytes copied
    // into them make them.
    block_.reset(new std::byte[std::max<std::size_t>(size, 1)]);
    // Each fill writes only its own range of the block, so the fills can run in parallel.
    ForEach(pool, objects.size(), [&](std::size_t k) {
        Fill(block_.get() + offsets_[k], headers[k], document.GetObject(objects[k])->View());
    });
}

Arrays CloneSnapshots::Of(std::size_t k) const {
    const std::byte* const at = block_.get() + offsets_[k];
    Header h;
    std::memcpy(&h, at, sizeof h);
    // The returned arrays point into block_ and are valid only while this object lives.
    const Columns c = Place(const_cast<std::byte*>(at), h);
    const auto v = static_cast<std::size_t>(h.vertices);
    const auto f = static_cast<std::size_t>(h.faces);
    const auto n = static_cast<std::size_t>(h.corners);
    Arrays a;
    a.positions = {c.positions, v};
    a.refCounts = {c.refCounts, v};
    if (h.tags) a.vertexTags = {c.tags, v};
    a.faceStarts = {c.faceStarts, f + 1};
    a.faces = {c.faces, f};
    a.corners = {c.corners, n};
    if (h.uvs) a.cornerUVs = {c.uvs, n};
    if (h.normals) a.cornerNormals = {c.normals, n};
    return a;
}

}  // namespace vintrax::update

#include "tools/vintrax-update/copies.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <unordered_map>

#include "clones/clone_name.h"
#include "clones/clones.h"
#include "obj/escape.h"
#include "tools/vintrax-update/clone_compare.h"
#include "tools/vintrax-update/clone_list.h"
#include "tools/vintrax-update/for_each.h"

namespace vintrax::update {
namespace {

using Arrays = scene::Object::Arrays;

std::uint32_t Bits(float value) { return std::bit_cast<std::uint32_t>(value); }

std::uint64_t Mix(std::uint64_t hash, std::uint64_t value) {
    hash ^= value + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
    return hash;
}

// Spreads a combined hash over all 64 bits, so that the table's low bits
// place entries well.
std::uint64_t Finish(std::uint64_t hash) {
    hash ^= hash >> 30;
    hash *= 0xbf58476d1ce4e5b9ULL;
    hash ^= hash >> 27;
    hash *= 0x94d049bb133111ebULL;
    return hash ^ (hash >> 31);
}

constexpr int kFeatures = 9;

// What an object offers to the search, worked out once. Nothing in it depends
// on where the object lies but its anchor and largest coordinate.
struct Profile {
    std::uint64_t shape = 0;  // counts, elements and values, as a hash
    // Placed at the box's centre: the box's size, the used vertices' mean and
    // the first used vertex. Near for copies, apart for most objects that are
    // not.
    float features[kFeatures] = {};
    float largest = 0;  // the largest coordinate magnitude of the used vertices
    bool takesPart = false;
    bool mayBeCopy = false;  // every vertex is used
    // The cell it falls in first, then, for a possible copy, the cells near
    // it; none worked out ahead when there are more than fit (kMostKeys).
    static constexpr int kMostKeys = 16;
    std::uint64_t keys[kMostKeys] = {};
    int keyCount = 0;
    std::uint64_t fingerprint = 0;  // see Cells::Fingerprint
};

// Working memory of one thread, kept from object to object.
struct Scratch {
    std::vector<int> rank;
    std::vector<unsigned char> used;
    std::vector<int> corners;
    std::vector<int> order;  // used vertices, ascending
    std::vector<int> otherRank;
    std::vector<int> otherOrder;
    std::vector<Point3> expected;
};

Scratch& ThreadScratch() {
    thread_local Scratch scratch;
    return scratch;
}

// Ranks of the used vertices among themselves (-1 for the rest), and their
// indexes in order.
void RankUsed(const Arrays& a, std::vector<int>& rank, std::vector<int>& order) {
    if (rank.size() < a.positions.size()) rank.resize(a.positions.size());
    std::fill(rank.begin(), rank.begin() + static_cast<std::ptrdiff_t>(a.positions.size()), -1);
    order.clear();
    for (std::size_t v = 0; v < a.positions.size(); ++v) {
        if (a.refCounts[v] <= 0) continue;
        rank[v] = static_cast<int>(order.size());
        order.push_back(static_cast<int>(v));
    }
}

// The anchor by the command's own rule for an object on its own: its marker
// centroid when it has marker faces, else its box centre. Two objects alike
// in their elements both have marker faces or neither does, so the pair rule
// comes to the same.
struct Anchor {
    AnchorKind kind = AnchorKind::kBounds;
    Point3 at{0, 0, 0};
};

bool MeasureAnchor(const Arrays& a, int marker, Scratch& scratch, Anchor& anchor) {
    if (marker >= 0) {
        scratch.corners.clear();
        for (int face = 0; face < static_cast<int>(a.faces.size()); ++face) {
            if (!a.FaceLive(face) || a.Material(face) != marker) continue;
            const std::span<const int> of = a.Of(a.corners, face);
            scratch.corners.insert(scratch.corners.end(), of.begin(), of.end());
        }
        if (vintrax::MarkerCentroid(a.positions.data(), static_cast<int>(a.positions.size()), scratch.corners.data(),
                                    scratch.corners.size(), &anchor.at)) {
            anchor.kind = AnchorKind::kMarker;
            return true;
        }
    }
    scratch.used.resize(a.positions.size());
    for (std::size_t v = 0; v < a.positions.size(); ++v) scratch.used[v] = a.refCounts[v] > 0 ? 1 : 0;
    anchor.kind = AnchorKind::kBounds;
    return vintrax::UsedBoundsCentre(a.positions.data(), scratch.used.data(), static_cast<int>(a.positions.size()),
                                     &anchor.at);
}

std::uint64_t CellKey(std::uint64_t shape, const std::int64_t (&cells)[kFeatures]) {
    std::uint64_t key = shape;
    for (const std::int64_t cell : cells) key = key * 0x100000001b3ULL + static_cast<std::uint64_t>(cell);
    return Finish(key);
}

// Where the features are cut into cells: wide enough that a copy's features
// lie at most one cell away from its source's, and then only when near a
// border. A copy's position relative to its anchor is within the tolerance
// and a unit in the last place of its source's, its box's size within twice
// that; the mean adds rounding of its own. The tolerance of the file's
// largest coordinate bounds every pair's.
struct Cells {
    double width = 1;
    double margin = 0;
    double perWidth = 1;
    double marginInCells = 0;
    std::uint64_t nearSteps = 0;

    explicit Cells(float largest) {
        const double tolerance = SettleTolerance(largest);
        margin = 3 * tolerance;
        int exponent = 0;
        std::frexp(32 * tolerance, &exponent);
        width = std::ldexp(1.0, exponent);
        perWidth = 1 / width;  // exact: a power of two
        marginInCells = margin * perWidth;
        nearSteps = static_cast<std::uint64_t>(std::ceil(marginInCells * kFine)) + 1;
    }
    std::int64_t Of(float value) const {
        const double scaled = value * perWidth;
        const auto cell = static_cast<std::int64_t>(scaled);
        return cell - (static_cast<double>(cell) > scaled ? 1 : 0);
    }
    // Whether every feature of one object may be within the margin of
    // another's. Each feature's cell at a 64th of the width, in 6 bits: a
    // copy's lie within nearSteps of its source's (the margin is at most 6 of
    // them), and an object that is not one matches in all nine with a chance
    // of about (15/64)^9. So most of a cell's other groups are passed over
    // without reading them, for 8 bytes a group.
    std::uint64_t Fingerprint(const float (&features)[kFeatures]) const {
        std::uint64_t print = 0;
        for (int d = 0; d < kFeatures; ++d) {
            const double scaled = features[d] * perWidth * kFine;
            auto cell = static_cast<std::int64_t>(scaled);
            cell -= static_cast<double>(cell) > scaled ? 1 : 0;
            print |= (static_cast<std::uint64_t>(cell) & (kFine - 1)) << (6 * d);
        }
        return print;
    }
    bool Near(std::uint64_t a, std::uint64_t b) const {
        for (int d = 0; d < kFeatures; ++d) {
            const std::uint64_t apart = ((a >> (6 * d)) - (b >> (6 * d))) & (kFine - 1);
            if (apart > nearSteps && apart < kFine - nearSteps) return false;
        }
        return true;
    }
    static constexpr std::uint64_t kFine = 64;
    std::uint64_t OwnKey(const Profile& profile) const {
        std::int64_t own[kFeatures];
        for (int d = 0; d < kFeatures; ++d) own[d] = Of(profile.features[d]);
        return CellKey(profile.shape, own);
    }
    // Calls each(key) for the cell the profile falls in, then, with `near`,
    // for every other cell whose borders its features lie near; stops and
    // returns false when `each` does.
    template <typename Each>
    bool ForEachKey(const Profile& profile, bool near, Each each) const {
        std::int64_t own[kFeatures];
        std::int64_t other[kFeatures];
        int dims[kFeatures];
        int count = 0;
        for (int d = 0; d < kFeatures; ++d) {
            const double scaled = profile.features[d] * perWidth;
            auto cell = static_cast<std::int64_t>(scaled);
            cell -= static_cast<double>(cell) > scaled ? 1 : 0;
            own[d] = other[d] = cell;
            if (!near) continue;
            const double offset = scaled - static_cast<double>(cell);
            if (offset < marginInCells) {
                other[d] = cell - 1;
            } else if (1 - offset < marginInCells) {
                other[d] = cell + 1;
            } else {
                continue;
            }
            dims[count++] = d;
        }
        for (unsigned pick = 0; pick < (1u << count); ++pick) {
            std::int64_t key[kFeatures];
            std::copy(own, own + kFeatures, key);
            for (int i = 0; i < count; ++i) {
                if ((pick >> i & 1) != 0) key[dims[i]] = other[dims[i]];
            }
            if (!each(CellKey(profile.shape, key))) return false;
        }
        return true;
    }
};

// The object's features (see Profile) and the largest magnitude of its used
// vertices' coordinates. False when a coordinate is not finite, or so near
// the float range's ends that a feature is not: such an object gives no sure
// place to compare at.
bool Measure(const Arrays& a, int used, float (&features)[kFeatures], float& largest) {
    float low[3] = {0, 0, 0};
    float high[3] = {0, 0, 0};
    double sum[3] = {0, 0, 0};
    Point3 first{0, 0, 0};
    largest = 0;
    const int slots = static_cast<int>(a.positions.size());
    for (int v = 0, r = 0; v < slots; ++v) {
        if (a.refCounts[static_cast<std::size_t>(v)] <= 0) continue;
        const Point3 p = a.positions[static_cast<std::size_t>(v)];
        if (r++ == 0) {
            first = p;
            low[0] = high[0] = p.x;
            low[1] = high[1] = p.y;
            low[2] = high[2] = p.z;
        }
        const float c[3] = {p.x, p.y, p.z};
        for (int axis = 0; axis < 3; ++axis) {
            largest = std::max(largest, std::fabs(c[axis]));
            sum[axis] += c[axis];
            low[axis] = std::min(low[axis], c[axis]);
            high[axis] = std::max(high[axis], c[axis]);
        }
    }
    // The box's centre, whatever anchor a pair will use: it moves with a copy
    // all the same.
    const float at[3] = {(low[0] + high[0]) / 2, (low[1] + high[1]) / 2, (low[2] + high[2]) / 2};
    const double n = static_cast<double>(used);
    const float measured[kFeatures] = {
        high[0] - low[0],
        high[1] - low[1],
        high[2] - low[2],
        static_cast<float>(sum[0] / n - at[0]),
        static_cast<float>(sum[1] / n - at[1]),
        static_cast<float>(sum[2] / n - at[2]),
        first.x - at[0],
        first.y - at[1],
        first.z - at[2],
    };
    bool finite = std::isfinite(at[0]) && std::isfinite(at[1]) && std::isfinite(at[2]);
    for (int d = 0; d < kFeatures; ++d) {
        finite = finite && std::isfinite(measured[d]);
        features[d] = measured[d];
    }
    return finite;
}

class Search {
public:
    Search(const obj::ObjScene& scene, bool exact)
        : scene_(scene),
          doc_(*scene.document),
          values_(doc_.Values()),
          exact_(exact),
          marker_(FindMarkerMaterial(doc_)) {}

    Profile ProfileOf(int index, const Cells& cells) const {
        Profile profile;
        const scene::Object* object = doc_.GetObject(index);
        if (object == nullptr || !object->visible || SeenAsCloneName(object->name)) return profile;
        const Arrays a = object->View();
        const int slots = static_cast<int>(a.positions.size());
        int live = 0;
        int used = 0;
        for (int v = 0; v < slots; ++v) {
            live += a.VertexLive(v) ? 1 : 0;
            used += a.refCounts[static_cast<std::size_t>(v)] > 0 ? 1 : 0;
        }
        if (used == 0) return profile;
        profile.mayBeCopy = live == used;
        // Ranks are worked out only where some slot is not a used vertex.
        Scratch& scratch = ThreadScratch();
        const bool byIndex = used == slots;
        if (!byIndex) RankUsed(a, scratch.rank, scratch.order);

        std::uint64_t hash = static_cast<std::uint64_t>(used);
        int faces = 0;
        for (int face = 0; face < static_cast<int>(a.faces.size()); ++face) {
            if (!a.FaceLive(face)) continue;
            ++faces;
            const std::span<const int> points = a.Of(a.corners, face);
            hash = Mix(hash, points.size() << 8 | static_cast<std::uint64_t>(a.Kind(face)));
            hash = Mix(hash, static_cast<std::uint32_t>(a.Material(face)) |
                                 std::uint64_t{static_cast<std::uint32_t>(a.Tag(face))} << 32);
            for (const int point : points)
                hash = Mix(hash, static_cast<std::uint32_t>(byIndex ? point : scratch.rank[point]));
            if (a.FaceHasUVs(face)) {
                for (const int uv : a.Of(a.cornerUVs, face)) hash = Mix(hash, UvHash(uv));
            }
            if (a.FaceHasNormals(face)) {
                for (const int normal : a.Of(a.cornerNormals, face)) hash = Mix(hash, NormalHash(normal) ^ 1);
            }
        }
        hash = Mix(hash, static_cast<std::uint64_t>(faces));
        if (!scene_.vertexExtras.empty()) {
            for (int v = 0, r = 0; v < slots; ++v) {
                if (a.refCounts[static_cast<std::size_t>(v)] <= 0) continue;
                const std::string_view extras = obj::VertexExtrasText(scene_, a.VertexTag(v));
                if (!extras.empty())
                    hash = Mix(hash, Mix(static_cast<std::uint64_t>(r), std::hash<std::string_view>{}(extras)));
                ++r;
            }
        }
        profile.takesPart = Measure(a, used, profile.features, profile.largest);
        profile.shape = Finish(hash);
        if (!profile.takesPart) return profile;
        int count = 0;
        const bool all = cells.ForEachKey(profile, profile.mayBeCopy, [&](std::uint64_t key) {
            if (count == Profile::kMostKeys) return false;
            profile.keys[count++] = key;
            return true;
        });
        profile.keyCount = all ? count : -1;
        if (!all) profile.keys[0] = cells.OwnKey(profile);
        profile.fingerprint = cells.Fingerprint(profile.features);
        return profile;
    }

    // The largest coordinate magnitude of the used vertices of an object that
    // may take part: what bounds every pair's tolerance.
    float LargestCoordinate(int index) const {
        const scene::Object* object = doc_.GetObject(index);
        if (object == nullptr || !object->visible || SeenAsCloneName(object->name)) return 0;
        const Arrays a = object->View();
        float largest = 0;
        for (std::size_t v = 0; v < a.positions.size(); ++v) {
            if (a.refCounts[v] <= 0) continue;
            const Point3 p = a.positions[v];
            for (const float c : {p.x, p.y, p.z}) {
                if (std::isfinite(c)) largest = std::max(largest, std::fabs(c));
            }
        }
        return largest;
    }

    // Whether `x` is `s` moved by the anchor rule; fills `found` when it is.
    // The source's anchor is measured again here: keeping every group
    // source's profile would cost more memory than a scene's objects do.
    bool Confirm(int s, int x, const Profile& px, FoundCopy& found) const {
        const Arrays a = doc_.GetObject(s)->View();
        const Arrays b = doc_.GetObject(x)->View();
        Scratch& scratch = ThreadScratch();
        Anchor from;
        Anchor to;
        if (!MeasureAnchor(a, marker_, scratch, from) || !MeasureAnchor(b, marker_, scratch, to) ||
            from.kind != to.kind)
            return false;
        RankUsed(a, scratch.rank, scratch.order);
        RankUsed(b, scratch.otherRank, scratch.otherOrder);
        if (scratch.order.size() != scratch.otherOrder.size() || !SameElements(a, b, scratch)) return false;
        for (std::size_t r = 0; r < scratch.order.size(); ++r) {
            if (obj::VertexExtrasText(scene_, a.VertexTag(scratch.order[r])) !=
                obj::VertexExtrasText(scene_, b.VertexTag(scratch.otherOrder[r])))
                return false;
        }
        // Where a rebuild would put each vertex: its own subtraction and
        // addition, each rounded to float, as the command does.
        scratch.expected.clear();
        float largest = px.largest;
        for (const int v : scratch.order) {
            const Point3 p = a.positions[static_cast<std::size_t>(v)];
            const float dx = p.x - from.at.x;
            const float dy = p.y - from.at.y;
            const float dz = p.z - from.at.z;
            const Point3 q = {dx + to.at.x, dy + to.at.y, dz + to.at.z};
            for (const float c : {q.x, q.y, q.z}) {
                if (std::isfinite(c)) largest = std::max(largest, std::fabs(c));
            }
            scratch.expected.push_back(q);
        }
        const float tolerance = exact_ ? 0.0f : SettleTolerance(largest);
        double largestDifference = 0;
        for (std::size_t r = 0; r < scratch.expected.size(); ++r) {
            const Point3 e = scratch.expected[r];
            const Point3 p = b.positions[static_cast<std::size_t>(scratch.otherOrder[r])];
            const float es[] = {e.x, e.y, e.z};
            const float got[] = {p.x, p.y, p.z};
            for (int axis = 0; axis < 3; ++axis) {
                if (Bits(es[axis]) == Bits(got[axis])) continue;
                if (exact_ || !std::isfinite(es[axis]) || !std::isfinite(got[axis])) return false;
                const double difference = std::fabs(static_cast<double>(es[axis]) - static_cast<double>(got[axis]));
                if (difference > static_cast<double>(tolerance)) return false;
                largestDifference = std::max(largestDifference, difference);
            }
        }
        found.object = x;
        found.source = s;
        found.anchor = to.kind;
        found.from = from.at;
        found.to = to.at;
        found.translation = {to.at.x - from.at.x, to.at.y - from.at.y, to.at.z - from.at.z};
        found.largestDifference = largestDifference;
        found.tolerance = tolerance;
        return true;
    }

private:
    std::uint64_t UvHash(int uv) const {
        if (values_ == nullptr || uv < 0 || static_cast<std::size_t>(uv) >= values_->texcoords.size())
            return std::uint64_t{0xffffffff} << 32 | static_cast<std::uint32_t>(uv);
        const scene::TexCoord t = values_->texcoords[static_cast<std::size_t>(uv)];
        return Mix(std::uint64_t{Bits(t.u)} << 32 | Bits(t.v), Bits(t.w));
    }
    std::uint64_t NormalHash(int normal) const {
        if (values_ == nullptr || normal < 0 || static_cast<std::size_t>(normal) >= values_->normals.size())
            return std::uint64_t{0xffffffff} << 32 | static_cast<std::uint32_t>(normal);
        const Point3 n = values_->normals[static_cast<std::size_t>(normal)];
        return Mix(std::uint64_t{Bits(n.x)} << 32 | Bits(n.y), Bits(n.z));
    }

    // Texture coordinates and normals by value: an exporter gives each copy
    // lines of its own.
    bool SameUv(int i, int j) const {
        if (i == j) return true;
        if (values_ == nullptr || i < 0 || j < 0) return false;
        const auto& t = values_->texcoords;
        if (static_cast<std::size_t>(i) >= t.size() || static_cast<std::size_t>(j) >= t.size()) return false;
        const scene::TexCoord a = t[static_cast<std::size_t>(i)];
        const scene::TexCoord b = t[static_cast<std::size_t>(j)];
        return Bits(a.u) == Bits(b.u) && Bits(a.v) == Bits(b.v) && Bits(a.w) == Bits(b.w);
    }
    bool SameNormal(int i, int j) const {
        if (i == j) return true;
        if (values_ == nullptr || i < 0 || j < 0) return false;
        const auto& n = values_->normals;
        if (static_cast<std::size_t>(i) >= n.size() || static_cast<std::size_t>(j) >= n.size()) return false;
        const Point3 a = n[static_cast<std::size_t>(i)];
        const Point3 b = n[static_cast<std::size_t>(j)];
        return Bits(a.x) == Bits(b.x) && Bits(a.y) == Bits(b.y) && Bits(a.z) == Bits(b.z);
    }

    // Live elements in the same order, alike in kind, corners by rank,
    // material, face state, and corner values.
    bool SameElements(const Arrays& a, const Arrays& b, const Scratch& scratch) const {
        const int facesA = static_cast<int>(a.faces.size());
        const int facesB = static_cast<int>(b.faces.size());
        for (int fa = 0, fb = 0;; ++fa, ++fb) {
            while (fa < facesA && !a.FaceLive(fa)) ++fa;
            while (fb < facesB && !b.FaceLive(fb)) ++fb;
            if (fa == facesA || fb == facesB) return fa == facesA && fb == facesB;
            const std::span<const int> pa = a.Of(a.corners, fa);
            const std::span<const int> pb = b.Of(b.corners, fb);
            if (pa.size() != pb.size() || a.Kind(fa) != b.Kind(fb) || a.Material(fa) != b.Material(fb) ||
                a.Tag(fa) != b.Tag(fb) || a.FaceHasUVs(fa) != b.FaceHasUVs(fb) ||
                a.FaceHasNormals(fa) != b.FaceHasNormals(fb))
                return false;
            for (std::size_t k = 0; k < pa.size(); ++k) {
                if (scratch.rank[pa[k]] != scratch.otherRank[pb[k]]) return false;
            }
            if (a.FaceHasUVs(fa)) {
                const std::span<const int> ua = a.Of(a.cornerUVs, fa);
                const std::span<const int> ub = b.Of(b.cornerUVs, fb);
                for (std::size_t k = 0; k < ua.size(); ++k) {
                    if (!SameUv(ua[k], ub[k])) return false;
                }
            }
            if (a.FaceHasNormals(fa)) {
                const std::span<const int> na = a.Of(a.cornerNormals, fa);
                const std::span<const int> nb = b.Of(b.cornerNormals, fb);
                for (std::size_t k = 0; k < na.size(); ++k) {
                    if (!SameNormal(na[k], nb[k])) return false;
                }
            }
        }
    }

    const obj::ObjScene& scene_;
    const scene::Document& doc_;
    const scene::CornerValues* values_;
    bool exact_;
    int marker_;
};

// Group sources by the cell their profile falls in: open addressing on the
// cell's hash, each slot the newest group of a list through `next_`.
class GroupTable {
public:
    void Add(std::uint64_t key, int group) {
        if ((used_ + 1) * 2 > heads_.size()) Grow();
        const std::size_t at = SlotFor(key);
        if (heads_[at] < 0) {
            keys_[at] = Tag(key);
            ++used_;
        }
        if (next_.size() <= static_cast<std::size_t>(group)) next_.resize(static_cast<std::size_t>(group) + 1, -1);
        next_[static_cast<std::size_t>(group)] = heads_[at];
        heads_[at] = group;
    }
    // Asks for the slot `key` starts at, for a search soon after: the table
    // is far larger than the caches, and a search is a miss apiece.
    void Prefetch(std::uint64_t key) const {
        if (heads_.empty()) return;
        const std::size_t at = Tag(key) & (heads_.size() - 1);
#if defined(__GNUC__) || defined(__clang__)
        __builtin_prefetch(&heads_[at]);
        __builtin_prefetch(&keys_[at]);
#else
        (void)at;
#endif
    }
    // Newest first, while `each` returns true.
    template <typename Each>
    void ForEachIn(std::uint64_t key, Each each) const {
        if (heads_.empty()) return;
        for (int group = heads_[SlotFor(key)]; group >= 0; group = next_[static_cast<std::size_t>(group)]) {
            if (!each(group)) return;
        }
    }

private:
    // A cell is known by its key's high half, which both places it and tells
    // it apart: two cells that share one merely share a list, whose groups
    // the search checks in full.
    static std::uint32_t Tag(std::uint64_t key) { return static_cast<std::uint32_t>(key >> 32); }
    // The slot that holds `key`, or the empty one where it would go.
    std::size_t SlotFor(std::uint64_t key) const { return SlotOfTag(Tag(key)); }
    std::size_t SlotOfTag(std::uint32_t tag) const {
        const std::size_t mask = heads_.size() - 1;
        for (std::size_t at = tag & mask;; at = (at + 1) & mask) {
            if (heads_[at] < 0 || keys_[at] == tag) return at;
        }
    }
    void Grow() {
        std::vector<std::uint32_t> tags = std::move(keys_);
        std::vector<int> heads = std::move(heads_);
        heads_.assign(std::max<std::size_t>(64, heads.size() * 2), -1);
        keys_.assign(heads_.size(), 0);
        for (std::size_t i = 0; i < heads.size(); ++i) {
            if (heads[i] < 0) continue;
            const std::size_t at = SlotOfTag(tags[i]);
            keys_[at] = tags[i];
            heads_[at] = heads[i];
        }
    }
    std::vector<std::uint32_t> keys_;  // tags
    std::vector<int> heads_;           // -1: an empty slot
    std::vector<int> next_;            // by group: the group added to its cell before it
    std::size_t used_ = 0;
};

}  // namespace

CopySearch FindCopies(const obj::ObjScene& scene, bool exact, platform::TaskPool* pool) {
    CopySearch result;
    const int count = scene.document->ObjectCount();
    const Search search(scene, exact);
    // Each object is compared with the groups of the objects before it, so
    // objects are taken in order; their profiles are made ahead, a block at a
    // time, on every thread.
    constexpr int kBlock = 1 << 14;
    std::vector<float> blockLargest((static_cast<std::size_t>(count) + kBlock - 1) / kBlock);
    ForEach(pool, blockLargest.size(), [&](std::size_t b) {
        const int end = std::min(count, static_cast<int>((b + 1) * kBlock));
        for (int k = static_cast<int>(b * kBlock); k < end; ++k)
            blockLargest[b] = std::max(blockLargest[b], search.LargestCoordinate(k));
    });
    const Cells cells(blockLargest.empty() ? 0.0f : *std::max_element(blockLargest.begin(), blockLargest.end()));

    GroupTable table;
    std::vector<int> sources;           // by group
    std::vector<std::uint64_t> prints;  // by group: its source's Profile::fingerprint
    sources.reserve(static_cast<std::size_t>(count));
    prints.reserve(static_cast<std::size_t>(count));
    std::vector<int> candidates;
    std::vector<Profile> profiles(static_cast<std::size_t>(std::min(count, kBlock)));
    for (int begin = 0; begin < count; begin += kBlock) {
        const int end = std::min(count, begin + kBlock);
        ForEach(pool, static_cast<std::size_t>(end - begin),
                [&](std::size_t k) { profiles[k] = search.ProfileOf(begin + static_cast<int>(k), cells); });
        for (int x = begin; x < end; ++x) {
            constexpr int kAhead = 8;
            if (x + kAhead < end) {
                const Profile& ahead = profiles[static_cast<std::size_t>(x + kAhead - begin)];
                for (int k = 0; k < std::max(ahead.keyCount, 1); ++k) table.Prefetch(ahead.keys[k]);
            }
            const Profile& px = profiles[static_cast<std::size_t>(x - begin)];
            if (!px.takesPart) continue;
            if (px.mayBeCopy) {
                candidates.clear();
                const auto collect = [&](std::uint64_t key) {
                    table.ForEachIn(key, [&](int group) {
                        if (cells.Near(prints[static_cast<std::size_t>(group)], px.fingerprint))
                            candidates.push_back(group);
                        return true;
                    });
                    return true;
                };
                if (px.keyCount >= 0) {
                    for (int k = 0; k < px.keyCount; ++k) collect(px.keys[k]);
                } else {
                    cells.ForEachKey(px, true, collect);
                }
                std::sort(candidates.begin(), candidates.end());
                candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
                const std::size_t compared = std::min(candidates.size(), static_cast<std::size_t>(kMostCopyCandidates));
                FoundCopy found;
                bool matched = false;
                for (std::size_t c = 0; c < compared && !matched; ++c)
                    matched = search.Confirm(sources[static_cast<std::size_t>(candidates[c])], x, px, found);
                if (matched) {
                    result.copies.push_back(std::move(found));
                    continue;
                }
                if (candidates.size() > compared) ++result.stoppedAtBound;
            }
            table.Add(px.keys[0], static_cast<int>(sources.size()));
            sources.push_back(x);
            prints.push_back(px.fingerprint);
        }
    }
    return result;
}

std::string LinkedName(const std::string& sourceName, const std::string& oldName) {
    std::string name = std::string(kClonePrefix) + sourceName + kSourceNameEnd;
    if (!oldName.empty()) name += " " + oldName;
    return name;
}

namespace {

// The most bytes of a source's name a clone name carries: the prefix, the
// name and "]" within what the library sees of a name.
constexpr std::size_t kMostLinkedSourceBytes = kObjectNameBytesSeen - kClonePrefix.size() - 1;

bool IsBlankByte(char c) { return c == ' ' || c == '\t'; }

// Why no clone name can name `name` as its source, or "".
std::string WhyNoCloneCanName(const std::string& name) {
    if (name.empty()) return "its source has no name for a clone name to give";
    if (name.find(kSourceNameEnd) != std::string::npos)
        return "its source's name holds \"]\", which would end a clone's source name early";
    if (IsBlankByte(name.front()) || IsBlankByte(name.back()))
        return "its source's name begins or ends with a blank, which a clone name's line would not keep";
    if (name.find('\0') != std::string::npos) return "its source's name holds a NUL byte";
    if (name.size() > kMostLinkedSourceBytes)
        return "its source's name is " + std::to_string(name.size()) + " bytes long; a clone name carries at most " +
               std::to_string(kMostLinkedSourceBytes) + " bytes of it";
    return {};
}

// Whether the object's lines begin with a naming line to rewrite: not so for
// the unnamed part before the first o line.
bool HasNamingLine(const obj::ObjScene& scene, int object) {
    const int first = scene.objects[static_cast<std::size_t>(object)].firstSection;
    if (first < 0) return false;
    const obj::Section& section = scene.sections[static_cast<std::size_t>(first)];
    std::string_view text = scene.text.substr(section.begin, section.end - section.begin);
    if (section.begin == 0 && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    while (!text.empty() && IsBlankByte(text.front())) text.remove_prefix(1);
    const char keyword = scene.naming == obj::PartNaming::kG ? 'g' : 'o';
    return text.size() >= 1 && text[0] == keyword && (text.size() == 1 || static_cast<unsigned char>(text[1]) <= ' ');
}

}  // namespace

void LinkCopies(obj::ObjScene& scene, CopySearch& search, std::vector<bool>& renamed) {
    scene::Document& doc = *scene.document;
    const int count = doc.ObjectCount();
    const auto nameOf = [&](int object) -> const std::string& { return doc.GetObject(object)->name; };
    for (FoundCopy& copy : search.copies) {
        copy.linked = false;
        copy.reason = WhyNoCloneCanName(nameOf(copy.source));
        if (copy.reason.empty() && !HasNamingLine(scene, copy.object))
            copy.reason = "it comes before the first naming line and has none to rename";
        copy.linked = copy.reason.empty();
    }
    // The clones already there, and the names whose owner a link could change.
    std::vector<std::pair<int, std::string>> clones;
    std::unordered_map<std::string, std::pair<int, int>> owners;  // name -> last object before, after
    for (int object = 0; object < count; ++object) {
        const scene::Object* o = doc.GetObject(object);
        std::string source;
        if (o != nullptr && o->visible && ParseCloneName(NameAsSeen(o->name), &source)) {
            owners.emplace(source, std::pair{-1, -1});
            clones.emplace_back(object, std::move(source));
        }
    }
    for (const FoundCopy& copy : search.copies) owners.emplace(nameOf(copy.source), std::pair{-1, -1});
    std::vector<int> linkedCopy(static_cast<std::size_t>(count), -1);  // by object: its entry in search.copies
    for (std::size_t k = 0; k < search.copies.size(); ++k)
        linkedCopy[static_cast<std::size_t>(search.copies[k].object)] = static_cast<int>(k);

    // Unlinking a copy gives its old name back, which can take another
    // link's source: settled when a pass unlinks nothing.
    for (bool settled = false; !settled;) {
        settled = true;
        for (auto& entry : owners) entry.second = {-1, -1};
        for (int object = 0; object < count; ++object) {
            const scene::Object* o = doc.GetObject(object);
            if (o == nullptr || !o->visible) continue;
            const auto found = owners.find(std::string(NameAsSeen(o->name)));
            if (found == owners.end()) continue;
            found->second.first = object;
            const int k = linkedCopy[static_cast<std::size_t>(object)];
            if (k < 0 || !search.copies[static_cast<std::size_t>(k)].linked) found->second.second = object;
        }
        for (FoundCopy& copy : search.copies) {
            if (!copy.linked) continue;
            const int owner = owners.at(nameOf(copy.source)).second;
            if (owner == copy.source) continue;
            copy.linked = false;
            copy.reason = obj::Quoted(nameOf(owner)) + " (object " + std::to_string(owner) +
                          ") comes after its source and has the source's name: a clone would be rebuilt from it";
            settled = false;
        }
        for (const auto& [clone, source] : clones) {
            const auto [before, after] = owners.at(source);
            if (before == after || before < 0) continue;
            const int k = linkedCopy[static_cast<std::size_t>(before)];
            if (k < 0 || !search.copies[static_cast<std::size_t>(k)].linked) continue;
            FoundCopy& copy = search.copies[static_cast<std::size_t>(k)];
            copy.linked = false;
            copy.reason = "the clone " + obj::Quoted(nameOf(clone)) + " (object " + std::to_string(clone) +
                          ") is rebuilt from it, and renamed it would leave that clone without it";
            settled = false;
        }
    }
    renamed.assign(static_cast<std::size_t>(count), false);
    for (const FoundCopy& copy : search.copies) {
        if (!copy.linked) continue;
        scene::Object& object = *doc.GetObject(copy.object);
        object.name = LinkedName(nameOf(copy.source), object.name);
        renamed[static_cast<std::size_t>(copy.object)] = true;
    }
}

}  // namespace vintrax::update

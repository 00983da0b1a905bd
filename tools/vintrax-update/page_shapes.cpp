// The shapes a page draws of one file: which objects, their outlines in each
// view and where their anchors lie.
#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <span>

#include "obj/escape.h"
#include "tools/vintrax-update/anchor_point.h"
#include "tools/vintrax-update/copies.h"
#include "tools/vintrax-update/for_each.h"
#include "tools/vintrax-update/html_page.h"
#include "tools/vintrax-update/report.h"

namespace vintrax::update {
namespace {

constexpr std::uint8_t kNoRole = 0xFF;

// The outline of the vertices faces use, in each view.
ViewOutlines OutlineOf(const scene::Object::Arrays& a) {
    // A small object's points on the stack: a page draws thousands of them.
    constexpr std::size_t kFew = 32;
    Point3 fewUsed[kFew];
    std::vector<Point3> manyUsed;
    std::size_t count = 0;
    if (a.refCounts.size() <= kFew) {
        for (std::size_t v = 0; v < a.refCounts.size(); ++v) {
            if (a.refCounts[v] > 0) fewUsed[count++] = a.positions[v];
        }
    } else {
        manyUsed.reserve(a.refCounts.size());
        for (std::size_t v = 0; v < a.refCounts.size(); ++v) {
            if (a.refCounts[v] > 0) manyUsed.push_back(a.positions[v]);
        }
        count = manyUsed.size();
    }
    const std::span<const Point3> used(a.refCounts.size() <= kFew ? fewUsed : manyUsed.data(), count);
    Point2 fewPoints[kFew];
    std::vector<Point2> manyPoints(count > kFew ? count : 0);
    const std::span<Point2> points(count > kFew ? manyPoints.data() : fewPoints, count);
    ViewOutlines outlines;
    for (int view = 0; view < kViewCount; ++view) {
        for (std::size_t k = 0; k < count; ++k) points[k] = Project(used[k], static_cast<View>(view));
        outlines[static_cast<std::size_t>(view)] = ConvexHull(points);
        SimplifyOutline(outlines[static_cast<std::size_t>(view)], kOutlineCorners);
    }
    return outlines;
}

// A box seen along an axis is a rectangle: its hull without the work of one
// (a page may draw 20,000 of them).
ViewOutlines OutlineOf(const obj::Bounds& box) {
    ViewOutlines outlines;
    for (int view = 0; view < kViewCount; ++view) {
        const Point2 p = Project(box.min, static_cast<View>(view));
        const Point2 q = Project(box.max, static_cast<View>(view));
        // One place for -0 and +0, as the hull has it.
        const float left = std::min(p.a, q.a) + 0.0f;
        const float right = std::max(p.a, q.a) + 0.0f;
        const float bottom = std::min(p.b, q.b) + 0.0f;
        const float top = std::max(p.b, q.b) + 0.0f;
        std::vector<Point2>& outline = outlines[static_cast<std::size_t>(view)];
        if (left < right && bottom < top) {
            outline = {{left, bottom}, {right, bottom}, {right, top}, {left, top}};
        } else if (left < right || bottom < top) {
            outline = {{left, bottom}, {right, top}};
        } else {
            outline = {{left, bottom}};
        }
    }
    return outlines;
}

// How far a rebuilt clone lies from its source, by the report's rule; none
// for a clone with no used vertex, whose outline is empty.
bool Translation(const scene::Object& clone, const scene::Object& source, Point3& by) {
    const scene::Object::Arrays a = clone.View();
    if (std::none_of(a.refCounts.begin(), a.refCounts.end(), [](int count) { return count > 0; })) return false;
    const std::optional<Point3> translation = RebuildTranslation(clone, source);
    if (translation) by = *translation;
    return translation.has_value();
}

ViewOutlines Moved(const ViewOutlines& outlines, Point3 by) {
    ViewOutlines moved = outlines;
    for (int view = 0; view < kViewCount; ++view) {
        const Point2 step = Project(by, static_cast<View>(view));
        for (Point2& p : moved[static_cast<std::size_t>(view)]) p = {p.a + step.a, p.b + step.b};
    }
    return moved;
}

// The boxes of `objects` (ascending, each with `v` lines in its section) as
// those lines give them, read again from the text in file order. The objects a
// page draws as boxes lie all over the file, which the reader let go of behind
// it: each part of the work lets go of what it read too, so the file does not
// come back into memory whole.
std::vector<obj::Bounds> ListedBoxes(const obj::ObjScene& scene, const std::vector<int>& objects,
                                     platform::TaskPool* pool) {
    constexpr std::size_t kParts = 16;
    constexpr std::size_t kBehind = std::size_t{1} << 20;    // read before it is let go
    constexpr std::size_t kPageRoom = std::size_t{1} << 16;  // more than a page: the one cut last time goes too
    std::vector<obj::Bounds> boxes(objects.size());
    const auto section = [&](std::size_t k) -> const obj::Section& {
        const int first = scene.objects[static_cast<std::size_t>(objects[k])].firstSection;
        return scene.sections[static_cast<std::size_t>(first)];
    };
    const std::size_t parts = std::min(objects.size(), kParts);
    ForEach(pool, parts, [&](std::size_t part) {
        const std::size_t first = objects.size() * part / parts;
        const std::size_t last = objects.size() * (part + 1) / parts;
        std::size_t from = section(first).begin;
        for (std::size_t k = first; k < last; ++k) {
            boxes[k] = obj::ListedBounds(scene, objects[k]);
            const std::size_t to = k + 1 < last ? section(k + 1).begin : section(k).end;
            if (scene.input == nullptr || (to - from < kBehind && k + 1 < last)) continue;
            const std::size_t start = from > kPageRoom ? from - kPageRoom : 0;
            scene.input->Release(start, to - start);
            from = to;
        }
    });
    return boxes;
}

void Place(Shape& shape, std::size_t k, const CloneCandidate& clone, const scene::Document& doc, AnchorKind kind,
           const RunSnapshot& met) {
    shape.anchorKind = kind;
    std::optional<Point3> anchor;
    std::optional<Point3> sourceAnchor;
    if (kind == AnchorKind::kNone) {
        // Received unmoved: it lies where its source does.
        anchor = sourceAnchor = UsedBoundsCentre(*doc.GetObject(clone.object));
    } else {
        anchor = AnchorPoint(met.Before(k), kind, met.MarkerMaterial());
        sourceAnchor = met.SourceCopiedAsItIs(clone)
                           ? AnchorPoint(*doc.GetObject(clone.source), kind, met.MarkerMaterial())
                           : AnchorPoint(met.SourceAsCopied(clone), kind, met.MarkerMaterial());
    }
    shape.placed = anchor.has_value() && sourceAnchor.has_value();
    if (!shape.placed) return;
    shape.anchor = *anchor;
    shape.sourceAnchor = *sourceAnchor;
}

// What each object is on the page, by object.
struct Roles {
    std::vector<std::uint8_t> role;  // a ShapeRole, or kNoRole
    std::vector<std::uint8_t> rank;  // as Shape::rank
    std::vector<int> cloneAt;        // in outcome.clones, or -1
    std::vector<int> copyAt;         // in the copies drawn, or -1; empty without them
};

// Also each clone's anchor kind for the rows, in `anchors`.
Roles RolesOf(const UpdateOutcome& outcome, const CopySearch* copies, std::size_t count,
              std::vector<AnchorKind>& anchors) {
    Roles roles;
    std::vector<std::uint8_t>& role = roles.role;
    std::vector<std::uint8_t>& rank = roles.rank;
    role.assign(count, kNoRole);
    rank.assign(count, 2);
    roles.cloneAt.assign(count, -1);
    anchors.reserve(outcome.clones.size());
    for (std::size_t k = 0; k < outcome.clones.size(); ++k) {
        const auto i = static_cast<std::size_t>(outcome.clones[k].object);
        roles.cloneAt[i] = static_cast<int>(k);
        anchors.push_back(outcome.rebuilt[i] ? outcome.anchor[i] : AnchorKind::kNone);
        const ShapeRole r = outcome.rebuilt[i]    ? (outcome.changed[i] ? ShapeRole::kChanged : ShapeRole::kClone)
                            : outcome.heldBack[i] ? ShapeRole::kHeldBack
                                                  : ShapeRole::kNotRebuilt;
        role[i] = static_cast<std::uint8_t>(r);
        if (r != ShapeRole::kClone) rank[i] = 0;
    }
    for (const CloneCandidate& clone : outcome.clones) {
        if (clone.source < 0) continue;
        const auto s = static_cast<std::size_t>(clone.source);
        if (role[s] == kNoRole) role[s] = static_cast<std::uint8_t>(ShapeRole::kSource);
        if (rank[static_cast<std::size_t>(clone.object)] == 0) rank[s] = std::min<std::uint8_t>(rank[s], 1);
    }
    if (copies == nullptr) return roles;
    // A linked copy is a clone by now, and drawn as one.
    roles.copyAt.assign(count, -1);
    for (std::size_t k = 0; k < copies->copies.size(); ++k) {
        const FoundCopy& copy = copies->copies[k];
        const auto i = static_cast<std::size_t>(copy.object);
        const auto s = static_cast<std::size_t>(copy.source);
        if (role[i] != kNoRole) continue;
        role[i] = static_cast<std::uint8_t>(ShapeRole::kCopy);
        roles.copyAt[i] = static_cast<int>(k);
        rank[i] = 1;
        if (role[s] == kNoRole) role[s] = static_cast<std::uint8_t>(ShapeRole::kSource);
        rank[s] = std::min<std::uint8_t>(rank[s], 1);
    }
    return roles;
}

// Objects whose geometry is not kept are drawn as the boxes of their `v`
// lines, read again from the text for the few the page keeps.
bool Listed(const obj::ObjScene& scene, std::size_t i) {
    const int section = i < scene.objects.size() ? scene.objects[i].firstSection : -1;
    return scene.naming == obj::PartNaming::kO && section >= 0 &&
           scene.sections[static_cast<std::size_t>(section)].vertexCount > 0;
}

// Which of a run of ranked items stay within `most`, an item at a time,
// given how many items each rank has: as KeepWithin by count, without the
// items' ranks in a list first (a scene may have millions of objects).
class CountedSample {
public:
    CountedSample(const std::array<std::size_t, 256>& counts, std::size_t most) : room_(most) {
        for (int rank = 0; rank < 256; ++rank) {
            if (counts[static_cast<std::size_t>(rank)] > room_) {
                cut_ = rank;
                break;
            }
            room_ -= counts[static_cast<std::size_t>(rank)];
        }
        members_ = cut_ < 256 ? counts[static_cast<std::size_t>(cut_)] : 0;
    }

    bool Keep(std::uint8_t rank) {
        if (rank < cut_) return true;
        if (rank > cut_) return false;
        const bool keep = taken_ < room_ && member_ == taken_ * members_ / room_;
        taken_ += keep ? 1 : 0;
        ++member_;
        return keep;
    }

private:
    int cut_ = 256;  // the first rank that does not fit whole
    std::size_t room_;
    std::uint64_t members_ = 0;
    std::uint64_t member_ = 0;
    std::uint64_t taken_ = 0;
};

// The objects the page may draw, and of those the shapes a page keeps, in
// `picture`, with no outlines yet.
void ChooseShapes(const obj::ObjScene& scene, const Roles& roles, FilePicture& picture, platform::TaskPool* pool) {
    const scene::Document& doc = *scene.document;
    const std::size_t count = roles.role.size();
    // Each object's rank, or kNoRole for one with nothing to draw, found in
    // parts on the pool (a scene may have millions of objects): the second
    // pass, in order, reads a byte per object.
    std::vector<std::uint8_t> ranks(count, kNoRole);
    constexpr std::size_t kParts = 16;
    const std::size_t parts = std::max<std::size_t>(1, std::min(count, kParts));
    std::vector<std::array<std::size_t, 256>> partCounts(parts);
    ForEach(pool, parts, [&](std::size_t part) {
        std::array<std::size_t, 256>& counted = partCounts[part];
        counted.fill(0);
        for (std::size_t i = count * part / parts; i < count * (part + 1) / parts; ++i) {
            if (doc.GetObject(static_cast<int>(i)) == nullptr || (roles.role[i] == kNoRole && !Listed(scene, i)))
                continue;
            ranks[i] = roles.rank[i];
            ++counted[ranks[i]];
        }
    });
    std::array<std::size_t, 256> counts{};
    for (const auto& counted : partCounts) {
        for (std::size_t rank = 0; rank < counts.size(); ++rank) counts[rank] += counted[rank];
    }
    for (const std::size_t n : counts) picture.candidates += n;
    CountedSample sample(counts, kPageOutlines);
    picture.shapes.reserve(std::min(picture.candidates, kPageOutlines));
    for (std::size_t i = 0; i < count; ++i) {
        if (ranks[i] == kNoRole || !sample.Keep(ranks[i])) continue;
        Shape& shape = picture.shapes.emplace_back();
        shape.object = static_cast<int>(i);
        shape.role = roles.role[i] == kNoRole ? ShapeRole::kOther : static_cast<ShapeRole>(roles.role[i]);
        shape.rank = roles.rank[i];
        // As much as the page shows of it (see ShapeTitle): its last character
        // may end three bytes past the cut, and one byte more tells that it goes on.
        shape.name = doc.GetObject(shape.object)->name.substr(0, obj::kShownBytes + 4);
    }
}

bool Rebuilt(const Shape& shape) { return shape.role == ShapeRole::kClone || shape.role == ShapeRole::kChanged; }

// A rebuilt clone is the copy of its source moved by one translation (each
// vertex rounded on its own, so to within a unit in the last place): when
// the copy was the source as it is now, the clone's outline is the
// source's moved, and a source's hull is found once however many clones
// it has.
struct SharedHulls {
    std::vector<int> movedFrom;  // per shape: the object whose hull, moved, is its outline; -1: its own
    std::vector<Point3> moveBy;  // per shape, with movedFrom
    std::vector<int> hulls;      // the objects whose hulls are found, ascending
};

SharedHulls PlanHulls(const std::vector<Shape>& shapes, const UpdateOutcome& outcome, const std::vector<int>& cloneAt,
                      const RunSnapshot& met, const scene::Document& doc) {
    SharedHulls plan;
    plan.movedFrom.assign(shapes.size(), -1);
    plan.moveBy.resize(shapes.size());
    std::vector<int>& hulls = plan.hulls;
    for (std::size_t k = 0; k < shapes.size(); ++k) {
        const Shape& shape = shapes[k];
        if (shape.role == ShapeRole::kOther) continue;
        if (Rebuilt(shape)) {
            const CloneCandidate& clone =
                outcome.clones[static_cast<std::size_t>(cloneAt[static_cast<std::size_t>(shape.object)])];
            const scene::Object* source = doc.GetObject(clone.source);
            if (met.SourceCopiedAsItIs(clone) && Translation(*doc.GetObject(shape.object), *source, plan.moveBy[k])) {
                plan.movedFrom[k] = clone.source;
                hulls.push_back(clone.source);
                continue;
            }
        }
        hulls.push_back(shape.object);
    }
    std::sort(hulls.begin(), hulls.end());
    hulls.erase(std::unique(hulls.begin(), hulls.end()), hulls.end());
    return plan;
}

}  // namespace

std::vector<bool> KeepWithin(const std::vector<std::uint8_t>& ranks, const std::vector<std::size_t>& costs,
                             std::size_t room) {
    std::array<std::uint64_t, 256> totals{};
    for (std::size_t i = 0; i < ranks.size(); ++i) totals[ranks[i]] += costs[i];
    int cut = 256;  // the first rank that does not fit whole
    for (int rank = 0; rank < 256; ++rank) {
        if (totals[static_cast<std::size_t>(rank)] > room) {
            cut = rank;
            break;
        }
        room -= static_cast<std::size_t>(totals[static_cast<std::size_t>(rank)]);
    }
    std::vector<bool> keep(ranks.size(), false);
    std::vector<std::size_t> members;
    for (std::size_t i = 0; i < ranks.size(); ++i) {
        if (ranks[i] < cut) keep[i] = true;
        if (ranks[i] == cut) members.push_back(i);
    }
    if (members.empty()) return keep;
    // The sample of m members takes member floor(t * members / m) for t = 0,
    // 1, ... m - 1: spread evenly however many fit. The most that fit are
    // searched for between none, which does, and all, which do not.
    const std::uint64_t n = members.size();
    const auto sampled = [&](std::uint64_t m, std::uint64_t t) { return members[static_cast<std::size_t>(t * n / m)]; };
    const auto fits = [&](std::uint64_t m) {
        std::uint64_t cost = 0;
        for (std::uint64_t t = 0; t < m && cost <= room; ++t) cost += costs[sampled(m, t)];
        return cost <= room;
    };
    std::uint64_t fitting = 0;
    std::uint64_t tooMany = n;
    while (tooMany - fitting > 1) {
        const std::uint64_t m = fitting + (tooMany - fitting) / 2;
        (fits(m) ? fitting : tooMany) = m;
    }
    for (std::uint64_t t = 0; t < fitting; ++t) keep[sampled(fitting, t)] = true;
    return keep;
}

// As the sample by cost gives it when each item takes 1, in one pass over
// the items (a scene may have millions of objects).
std::vector<bool> KeepWithin(const std::vector<std::uint8_t>& ranks, std::size_t most) {
    std::array<std::size_t, 256> counts{};
    for (const std::uint8_t rank : ranks) ++counts[rank];
    CountedSample sample(counts, most);
    std::vector<bool> keep(ranks.size(), false);
    for (std::size_t i = 0; i < ranks.size(); ++i) keep[i] = sample.Keep(ranks[i]);
    return keep;
}

FilePicture DrawFile(const obj::ObjScene& scene, const UpdateOutcome& outcome, const RunSnapshot& met,
                     const CopySearch* copies, platform::TaskPool* pool) {
    const scene::Document& doc = *scene.document;
    FilePicture picture;
    const Roles roles = RolesOf(outcome, copies, static_cast<std::size_t>(doc.ObjectCount()), picture.anchors);
    ChooseShapes(scene, roles, picture, pool);
    const SharedHulls plan = PlanHulls(picture.shapes, outcome, roles.cloneAt, met, doc);
    std::vector<int> others;
    for (const Shape& shape : picture.shapes) {
        if (shape.role == ShapeRole::kOther) others.push_back(shape.object);
    }
    const std::vector<obj::Bounds> otherBoxes = ListedBoxes(scene, others, pool);
    std::vector<ViewOutlines> found(plan.hulls.size());
    ForEach(pool, plan.hulls.size(),
            [&](std::size_t j) { found[j] = OutlineOf(doc.GetObject(plan.hulls[j])->View()); });
    const auto hullOf = [&](int object) -> const ViewOutlines& {
        const auto at = std::lower_bound(plan.hulls.begin(), plan.hulls.end(), object) - plan.hulls.begin();
        return found[static_cast<std::size_t>(at)];
    };

    ForEach(pool, picture.shapes.size(), [&](std::size_t k) {
        Shape& shape = picture.shapes[k];
        const auto i = static_cast<std::size_t>(shape.object);
        if (shape.role == ShapeRole::kOther) {
            const auto at = std::lower_bound(others.begin(), others.end(), shape.object) - others.begin();
            shape.outline = OutlineOf(otherBoxes[static_cast<std::size_t>(at)]);
            return;
        }
        shape.outline =
            plan.movedFrom[k] >= 0 ? Moved(hullOf(plan.movedFrom[k]), plan.moveBy[k]) : hullOf(shape.object);
        // Vertices but no element (a source whose clones are held back): where they are listed.
        if (shape.outline[0].empty() && Listed(scene, i))
            shape.outline = OutlineOf(obj::ListedBounds(scene, shape.object));
        if (shape.role == ShapeRole::kChanged)
            shape.previous = OutlineOf(met.Before(static_cast<std::size_t>(roles.cloneAt[i])));
        if (Rebuilt(shape)) {
            const auto at = static_cast<std::size_t>(roles.cloneAt[i]);
            Place(shape, at, outcome.clones[at], doc, outcome.anchor[i], met);
        }
        if (shape.role == ShapeRole::kCopy) {
            const FoundCopy& copy = copies->copies[static_cast<std::size_t>(roles.copyAt[i])];
            shape.sourceName = doc.GetObject(copy.source)->name.substr(0, shape.name.size() + 64);
            shape.placed = true;
            shape.anchorKind = copy.anchor;
            shape.anchor = copy.to;
            shape.sourceAnchor = copy.from;
        }
    });
    return picture;
}

}  // namespace vintrax::update

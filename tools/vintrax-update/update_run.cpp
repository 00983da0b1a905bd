#include "tools/vintrax-update/update_run.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <utility>

#include "hostsim/host_call_state.h"
#include "scene/compare.h"
#include "tools/vintrax-update/clone_snapshots.h"
#include "tools/vintrax-update/for_each.h"

namespace vintrax::update {

using obj::ObjScene;
using platform::TaskPool;
namespace {

// Hides objects for the length of a run and shows them again, also when the
// run throws.
class HiddenForRun {
public:
    // Every object listed must be visible.
    HiddenForRun(scene::Document& document, std::vector<int> objects)
        : document_(document), hidden_(std::move(objects)) {}
    // Should it throw, the destructor still shows every listed object again.
    void HideAll(TaskPool* pool) {
        ForEach(pool, hidden_.size(), [&](std::size_t k) { SetVisible(k, false); });
    }
    ~HiddenForRun() {
        for (std::size_t k = 0; k < hidden_.size(); ++k) SetVisible(k, true);
    }
    HiddenForRun(const HiddenForRun&) = delete;
    HiddenForRun& operator=(const HiddenForRun&) = delete;

private:
    void SetVisible(std::size_t k, bool visible) {
        if (k + kObjectsAhead < hidden_.size()) document_.PrefetchObject(hidden_[k + kObjectsAhead]);
        document_.GetObject(hidden_[k])->visible = visible;
    }

    scene::Document& document_;
    std::vector<int> hidden_;
};

// The passes over every object are shared out: they read each object of
// the scene, however many millions, and do little else with it.
std::vector<std::uint64_t> ChangeCounts(scene::Document& doc, TaskPool* pool) {
    const auto count = static_cast<std::size_t>(doc.ObjectCount());
    std::vector<std::uint64_t> changes(count);
    ForEach(pool, count, [&](std::size_t i) {
        doc.PrefetchObject(static_cast<int>(i) + kObjectsAhead);
        if (const scene::Object* object = doc.GetObject(static_cast<int>(i))) changes[i] = object->Changes();
    });
    return changes;
}

// The library's command over the document, with `hidden` and the held-back
// clones out of its sight.
void RunCommand(const hostsim::PluginHost& host, scene::Document& doc, UpdateOutcome& outcome, std::vector<int> hidden,
                const UpdateOptions& options) {
    // The library skips hidden objects. A source with vertices but no
    // element has no anchor: its clones would land at its own place, so
    // they are hidden. So are the objects the library would only index by
    // name and never use: its index of names then holds the clones and
    // their sources alone, whatever else the scene holds.
    for (const CloneCandidate& clone : outcome.clones) {
        if (clone.source < 0 || HasElements(*doc.GetObject(clone.source))) continue;
        outcome.heldBack[static_cast<std::size_t>(clone.object)] = true;
        hidden.push_back(clone.object);
    }
    HiddenForRun hiddenForRun(doc, std::move(hidden));
    hiddenForRun.HideAll(options.pool);
    std::unique_lock<std::mutex> lock;
    if (options.command != nullptr) lock = std::unique_lock<std::mutex>(*options.command);
    const long long hostFailures = hostsim::HostFunctionFailures();
    host.Run(kUpdateClonesCommand, doc);
    // A host operation that ran out of memory did only part of what the
    // library asked for: the document is not a result.
    if (hostsim::HostFunctionFailures() != hostFailures) throw std::bad_alloc();
}

// Which objects the command rebuilt, by their counts of changes before it
// (`changes`, which this uses up).
void NoteRebuilt(scene::Document& doc, std::vector<std::uint64_t>& changes, UpdateOutcome& outcome, TaskPool* pool) {
    // Each changed object is settled here, on its own thread, so that the
    // readers below may share sources between threads.
    ForEach(pool, changes.size(), [&](std::size_t i) {
        doc.PrefetchObject(static_cast<int>(i) + kObjectsAhead);
        const scene::Object* object = doc.GetObject(static_cast<int>(i));
        const bool rebuilt = object != nullptr && object->Changes() != changes[i];
        if (rebuilt) (void)object->View();
        changes[i] = rebuilt ? 1 : 0;
    });
    for (std::size_t i = 0; i < changes.size(); ++i) outcome.rebuilt[i] = changes[i] != 0;
    // The library changes nothing but clones; should it ever, what it did is written.
    outcome.changed = outcome.rebuilt;
}

// Each rebuilt clone against what it was, and the clones left unfinished.
void CompareRebuiltClones(const ObjScene& scene, const CloneSnapshots& written, const RunSnapshot& met, int marker,
                          UpdateOutcome& outcome, const UpdateOptions& options) {
    const scene::Document& doc = *scene.document;
    // Each thread writes only its own clones' entries (a vector<bool> would
    // share words between them: the comparison goes to a plain array first).
    std::vector<char> upToDate(outcome.clones.size(), 0);
    ForEach(options.pool, outcome.clones.size(), [&](std::size_t k) {
        const CloneCandidate& clone = outcome.clones[k];
        const auto i = static_cast<std::size_t>(clone.object);
        if (!outcome.rebuilt[i]) return;
        outcome.comparison[i] = CompareWithRebuild(scene, written.Of(k), *doc.GetObject(clone.object), options.exact);
        upToDate[k] = outcome.comparison[i].upToDate ? 1 : 0;
        if (clone.source >= 0) outcome.anchor[i] = FindAnchorKind(met.SourceAsCopied(clone), written.Of(k), marker);
    });
    for (std::size_t k = 0; k < outcome.clones.size(); ++k) {
        const CloneCandidate& clone = outcome.clones[k];
        const auto i = static_cast<std::size_t>(clone.object);
        if (outcome.rebuilt[i]) {
            outcome.changed[i] = upToDate[k] == 0;
        } else if (clone.source >= 0 && !outcome.heldBack[i]) {
            outcome.unfinished.push_back(clone.object);
        }
    }
}

}  // namespace

UpdateOutcome RunUpdate(const hostsim::PluginHost& host, ObjScene& scene, const UpdateOptions& options) {
    scene::Document& doc = *scene.document;
    const auto count = static_cast<std::size_t>(doc.ObjectCount());
    UpdateOutcome outcome;
    std::vector<int> hidden;
    outcome.clones = ListClones(doc, options.pool, &hidden);
    outcome.rebuilt.assign(count, false);
    outcome.changed.assign(count, false);
    outcome.heldBack.assign(count, false);
    outcome.comparison.assign(count, CloneComparison{});
    outcome.anchor.assign(count, AnchorKind::kNone);

    // Only clones can be changed by the command; keep what they were so a
    // rebuild that reproduces them counts as no change (and a picture of the
    // run can draw them).
    std::vector<int> cloneObjects(outcome.clones.size());
    for (std::size_t k = 0; k < cloneObjects.size(); ++k) cloneObjects[k] = outcome.clones[k].object;
    const CloneSnapshots written(doc, cloneObjects, options.pool);
    cloneObjects = {};
    std::vector<std::uint64_t> changes = ChangeCounts(doc, options.pool);
    RunCommand(host, doc, outcome, std::move(hidden), options);
    NoteRebuilt(doc, changes, outcome, options.pool);
    const int marker = FindMarkerMaterial(doc);
    const RunSnapshot met(doc, outcome.clones, written, outcome.rebuilt, marker);
    CompareRebuiltClones(scene, written, met, marker, outcome, options);
    if (options.afterRun) options.afterRun(outcome, met);
    return outcome;
}

std::ptrdiff_t RunSnapshot::CopiedAt(const CloneCandidate& clone) const {
    const auto s = static_cast<std::size_t>(clone.source);
    const auto found = std::lower_bound(clones_.begin(), clones_.end(), clone.source,
                                        [](const CloneCandidate& c, int object) { return c.object < object; });
    const bool sourceRebuiltFirst = rebuilt_[s] && clone.source < clone.object;
    if (found != clones_.end() && found->object == clone.source && !sourceRebuiltFirst) return found - clones_.begin();
    return -1;
}

scene::Object::Arrays RunSnapshot::SourceAsCopied(const CloneCandidate& clone) const {
    const std::ptrdiff_t at = CopiedAt(clone);
    return at >= 0 ? before_.Of(static_cast<std::size_t>(at)) : document_.GetObject(clone.source)->View();
}

std::vector<int> ClonesOutOfFloatRange(const scene::Document& doc, const UpdateOutcome& outcome,
                                       platform::TaskPool* pool) {
    std::vector<char> outside(outcome.clones.size(), 0);
    ForEach(pool, outcome.clones.size(), [&](std::size_t k) {
        const int object = outcome.clones[k].object;
        if (!outcome.rebuilt[static_cast<std::size_t>(object)]) return;
        const scene::Object::Arrays a = doc.GetObject(object)->View();
        for (std::size_t v = 0; v < a.positions.size(); ++v) {
            if (!a.VertexLive(static_cast<int>(v))) continue;
            const Point3 p = a.positions[v];
            if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) continue;
            outside[k] = 1;
            return;
        }
    });
    std::vector<int> objects;
    for (std::size_t k = 0; k < outside.size(); ++k) {
        if (outside[k] != 0) objects.push_back(outcome.clones[k].object);
    }
    return objects;
}

}  // namespace vintrax::update

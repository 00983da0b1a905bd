#include "tools/vintrax-update/update_run.h"

#include <cstdint>
#include <memory>
#include <new>

#include "hostsim/host_call_state.h"

namespace vintrax::objtool {
namespace {

// Hides objects for the length of a run and shows them again, also when the
// run throws.
class HiddenForRun {
public:
    explicit HiddenForRun(hostsim::Document& document) : document_(document) {}
    ~HiddenForRun() {
        for (const int object : hidden_) document_.GetObject(object)->visible = true;
    }
    HiddenForRun(const HiddenForRun&) = delete;
    HiddenForRun& operator=(const HiddenForRun&) = delete;
    void Hide(int object) {
        hidden_.reserve(hidden_.size() + 1);
        document_.GetObject(object)->visible = false;
        hidden_.push_back(object);
    }

private:
    hostsim::Document& document_;
    std::vector<int> hidden_;
};

}  // namespace

UpdateOutcome RunUpdate(const hostsim::PluginHost& host, ObjScene& scene, const UpdateOptions& options) {
    hostsim::Document& doc = *scene.document;
    const auto count = static_cast<std::size_t>(doc.ObjectCount());
    UpdateOutcome outcome;
    outcome.clones = ListClones(doc);
    outcome.rebuilt.assign(count, false);
    outcome.changed.assign(count, false);
    outcome.heldBack.assign(count, false);
    outcome.comparison.assign(count, CloneComparison{});

    // Only clones can be changed by the command; keep what they were so a
    // rebuild that reproduces them counts as no change.
    std::vector<std::unique_ptr<hostsim::Object>> before(count);
    for (const CloneEntry& clone : outcome.clones) {
        before[static_cast<std::size_t>(clone.object)] = doc.GetObject(clone.object)->Clone();
    }
    std::vector<std::uint64_t> changesBefore(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (const hostsim::Object* object = doc.GetObject(static_cast<int>(i))) changesBefore[i] = object->Changes();
    }

    {
        // A source with vertices but no element has no anchor: its clones would
        // land at its own place. The library skips hidden objects.
        HiddenForRun hidden(doc);
        for (const CloneEntry& clone : outcome.clones) {
            if (clone.source < 0 || HasElements(*doc.GetObject(clone.source))) continue;
            outcome.heldBack[static_cast<std::size_t>(clone.object)] = true;
            hidden.Hide(clone.object);
        }
        const long long hostFailures = hostsim::HostFunctionFailures();
        host.Run(kUpdateClonesCommand, doc);
        // A host operation that ran out of memory did only part of what the
        // library asked for: the document is not a result.
        if (hostsim::HostFunctionFailures() != hostFailures) throw std::bad_alloc();
    }

    for (std::size_t i = 0; i < count; ++i) {
        if (const hostsim::Object* object = doc.GetObject(static_cast<int>(i)))
            outcome.rebuilt[i] = object->Changes() != changesBefore[i];
    }
    // The library changes nothing but clones; should it ever, what it did is written.
    outcome.changed = outcome.rebuilt;
    for (const CloneEntry& clone : outcome.clones) {
        const auto i = static_cast<std::size_t>(clone.object);
        if (outcome.rebuilt[i]) {
            outcome.comparison[i] = CompareWithRebuild(scene, *before[i], *doc.GetObject(clone.object), options.exact);
            outcome.changed[i] = !outcome.comparison[i].upToDate;
        } else if (clone.source >= 0 && !outcome.heldBack[i]) {
            outcome.unfinished.push_back(clone.object);
        }
    }
    return outcome;
}

}  // namespace vintrax::objtool

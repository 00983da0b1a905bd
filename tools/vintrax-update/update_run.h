#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "hostsim/plugin_host.h"
#include "obj/obj.h"
#include "platform/task_pool.h"
#include "tools/vintrax-update/anchor_kind.h"
#include "tools/vintrax-update/clone_compare.h"
#include "tools/vintrax-update/clone_list.h"
#include "tools/vintrax-update/clone_snapshots.h"

namespace vintrax::update {

struct UpdateOutcome;

// The objects as the command met them, for whoever looks at a run before the
// copies of the clones as they were are let go.
class RunSnapshot {
public:
    RunSnapshot(const scene::Document& document, const std::vector<CloneCandidate>& clones,
                const CloneSnapshots& before, const std::vector<bool>& rebuilt, int markerMaterial)
        : document_(document), clones_(clones), before_(before), rebuilt_(rebuilt), markerMaterial_(markerMaterial) {}

    // A clone (clones[k]) as it was before the command.
    scene::Object::Arrays Before(std::size_t k) const { return before_.Of(k); }
    // What the command copied for a clone: its source at that moment, already
    // rebuilt when it is itself a clone that comes first.
    scene::Object::Arrays SourceAsCopied(const CloneCandidate& clone) const;
    // Whether that was the source as the document holds it now.
    bool SourceCopiedAsItIs(const CloneCandidate& clone) const { return CopiedAt(clone) < 0; }
    int MarkerMaterial() const { return markerMaterial_; }

private:
    // The clone whose copy the source was, or -1 for the document's object.
    std::ptrdiff_t CopiedAt(const CloneCandidate& clone) const;

    const scene::Document& document_;
    const std::vector<CloneCandidate>& clones_;  // in object order
    const CloneSnapshots& before_;
    const std::vector<bool>& rebuilt_;
    int markerMaterial_;
};

struct UpdateOptions {
    bool exact = false;  // a clone is up to date only when a rebuild gives the same bits
    // When set, the work on each clone before and after the command (keeping
    // what it was, comparing what it became) is shared out on it.
    platform::TaskPool* pool = nullptr;
    // When set, held for the command itself: the library is made for one call
    // at a time. Never held while tasks run on the pool, where a task waiting
    // for it could be the one that holds it.
    std::mutex* command = nullptr;
    // When set, called once the outcome is known, with the objects as the
    // command met them (a picture of the run draws what each clone was).
    std::function<void(const UpdateOutcome&, const RunSnapshot&)> afterRun;
};

// What one run of "Update Clones" did to the document.
struct UpdateOutcome {
    std::vector<CloneCandidate> clones;  // as the name rules find them, before the run
    // Per object index:
    // - the library called the host operations that change an object on it
    //   (merge, vertex edits, deletion, compaction or freezing). The plug-in
    //   reports nothing itself: this is how the tool knows which clones it
    //   rebuilt;
    std::vector<bool> rebuilt;
    // - rebuilt into something other than what was read: written anew;
    std::vector<bool> changed;
    // - a clone whose source has no face, line or point, so no anchor: kept
    //   from the library (offered as hidden, which it skips) and left as it is;
    std::vector<bool> heldBack;
    // - how a rebuilt clone compared with what was read;
    std::vector<CloneComparison> comparison;
    // - which anchors placed a rebuilt clone.
    std::vector<AnchorKind> anchor;
    // Clones whose source exists and that were neither rebuilt nor held back:
    // the library stopped early. Nothing may be written then.
    std::vector<int> unfinished;
};

// Rebuilt clones with a coordinate that is infinite or not a number: the
// command's arithmetic left the float range (a source or a clone near its
// ends). Such a clone would be written as text the reader refuses.
std::vector<int> ClonesOutOfFloatRange(const scene::Document& doc, const UpdateOutcome& outcome,
                                       platform::TaskPool* pool = nullptr);

// Runs the library's "Update Clones" command on the scene's document.
UpdateOutcome RunUpdate(const hostsim::PluginHost& host, obj::ObjScene& scene, const UpdateOptions& options = {});

}  // namespace vintrax::update

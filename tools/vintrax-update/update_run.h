#pragma once

#include <mutex>
#include <vector>

#include "hostsim/plugin_host.h"
#include "obj/obj.h"
#include "platform/task_pool.h"
#include "tools/vintrax-update/anchor_kind.h"
#include "tools/vintrax-update/clone_compare.h"
#include "tools/vintrax-update/clone_list.h"

namespace vintrax::vintrax_update {

struct UpdateOptions {
    bool exact = false;  // a clone is up to date only when a rebuild gives the same bits
    // When set, the work on each clone before and after the command (keeping
    // what it was, comparing what it became) is shared out on it.
    platform::TaskPool* pool = nullptr;
    // When set, held for the command itself: the library is made for one call
    // at a time. Never held while tasks run on the pool, where a task waiting
    // for it could be the one that holds it.
    std::mutex* command = nullptr;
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
std::vector<int> ClonesOutOfFloatRange(const hostsim::Document& doc, const UpdateOutcome& outcome);

// Runs the library's "Update Clones" command on the scene's document.
UpdateOutcome RunUpdate(const hostsim::PluginHost& host, obj::ObjScene& scene, const UpdateOptions& options = {});

}  // namespace vintrax::vintrax_update

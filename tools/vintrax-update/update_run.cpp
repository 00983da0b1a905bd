#include "tools/vintrax-update/update_run.h"

#include <memory>
#include <unordered_map>

#include "clones/clone_name.h"
#include "hostsim/call_log.h"
#include "hostsim/geometry_compare.h"

namespace vintrax::objtool {
namespace {

bool Changes(HostFunctionSlot op) {
    switch (op) {
        case kHost_MQObj_SetVertex:
        case kHost_MQObj_Freeze:
        case kHost_MQObj_DeleteVertex:
        case kHost_MQObj_Merge:
        case kHost_MQObj_Compact: return true;
        default: return false;
    }
}

}  // namespace

UpdateOutcome RunUpdate(const hostsim::PluginHost& host, ObjScene& scene) {
    hostsim::Document& doc = *scene.document;
    const int count = doc.ObjectCount();

    // Only clone names can be changed by the command; keep what they were so a
    // rebuild that reproduces them exactly counts as no change.
    std::vector<std::unique_ptr<hostsim::Object>> before(count);
    std::unordered_map<const void*, int> indexOf;
    for (int i = 0; i < count; ++i) {
        hostsim::Object* object = doc.GetObject(i);
        if (object == nullptr) continue;
        indexOf.emplace(static_cast<const void*>(hostsim::ToHandle(object)), i);
        if (HasClonePrefix(object->name)) before[i] = object->Clone();
    }

    hostsim::StartCallLog();
    host.Run(kUpdateClonesCommand, doc);
    const std::vector<hostsim::HostCall> calls = hostsim::StopCallLog();

    UpdateOutcome outcome;
    outcome.rebuilt.assign(count, false);
    outcome.changed.assign(count, false);
    for (const hostsim::HostCall& call : calls) {
        if (!Changes(call.op)) continue;
        const auto found = indexOf.find(call.target);
        if (found != indexOf.end()) outcome.rebuilt[found->second] = true;
    }
    for (int i = 0; i < count; ++i) {
        if (!outcome.rebuilt[i]) continue;
        const hostsim::Object* now = doc.GetObject(i);
        outcome.changed[i] = before[i] == nullptr || now == nullptr || !hostsim::SameGeometry(*before[i], *now);
    }
    return outcome;
}

}  // namespace vintrax::objtool

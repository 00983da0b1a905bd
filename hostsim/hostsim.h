// The stand-in host: the host modeller's face over a scene model, wherever the
// real one is not available (tests, benchmarks, the OBJ tool). Here: the
// handles the plug-in sees, the one modifier the host has, and what tests
// count. Beside it: the 140 host functions (host_exports.h), the plug-in
// loader (plugin_host.h), the module's own path (module_path.h), the call log
// (call_log.h) and failure bookkeeping (host_call_state.h).
#pragma once

#include "host/host_types.h"
#include "hostsim/hostsim_export.h"
#include "scene/scene.h"

namespace vintrax::hostsim {

// Conversions between the model and the opaque handles the plug-in sees.
// Inline: the host functions convert on every call.
inline ObjectHandle ToHandle(scene::Object* object) { return reinterpret_cast<ObjectHandle>(object); }
inline scene::Object* FromHandle(ObjectHandle handle) { return reinterpret_cast<scene::Object*>(handle); }
inline DocumentHandle ToHandle(scene::Document& document) { return reinterpret_cast<DocumentHandle>(&document); }
inline scene::Document* FromHandle(DocumentHandle handle) { return reinterpret_cast<scene::Document*>(handle); }

// The host's one modifier: a mirror across the plane axis = 0, which only a
// freeze bakes (adding a mirrored copy of every vertex and face), so that a
// frozen copy differs from its source in a way tests can see. It lives in the
// object's modifier settings, which the model carries through Clone.
enum class MirrorAxis : int { kNone = -1, kX = 0, kY = 1, kZ = 2 };
inline void SetMirror(scene::Object& object, MirrorAxis axis) { object.modifiers = static_cast<int>(axis) + 1; }
inline MirrorAxis Mirror(const scene::Object& object) { return static_cast<MirrorAxis>(object.modifiers - 1); }

// MQObj_Freeze's work: bakes the mirror, if any, and counts as a change either
// way. Mirroring is the only modifier, so every set of flags bakes it. Throws
// std::bad_alloc, leaving the object as it was.
VINTRAX_HOSTSIM_API void Freeze(scene::Object& object);

// Free objects made by MQObj_Clone and not yet destroyed by MQObj_Delete.
VINTRAX_HOSTSIM_API int LiveFreeObjects();

}  // namespace vintrax::hostsim

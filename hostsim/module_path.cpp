#include "hostsim/module_path.h"

#include "hostsim/host_exports.h"
#include "platform/module.h"

namespace vintrax::hostsim {

// Found from the address of one of its own exports, so the answer is whatever
// file the host functions were actually loaded from.
std::string HostModulePath() { return platform::ModuleFileOf(reinterpret_cast<const void*>(&MQDoc_GetObjectCount)); }

}  // namespace vintrax::hostsim

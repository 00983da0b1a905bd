// Where the running program's modules are, for hosts that load a plug-in from
// beside themselves and hand it the module that exports the host functions.
#pragma once

#include <string>

#include "hostsim/hostsim_export.h"

namespace vintrax::hostsim {

// File name of the module that exports the 140 host functions (this library on
// Linux; the executable that links it statically on Windows): what a host passes
// to the plug-in's MQInit. On Windows it is spelled in the system code page, in
// a form that LoadLibraryA resolves to this module wherever it lives. Empty when
// it cannot be found.
VINTRAX_HOSTSIM_API std::string HostModulePath();

// The running executable's full path and its folder, in UTF-8 (empty when the
// system cannot tell). The folder has no trailing separator.
VINTRAX_HOSTSIM_API std::string ExecutablePath();
VINTRAX_HOSTSIM_API std::string ExecutableFolder();

}  // namespace vintrax::hostsim

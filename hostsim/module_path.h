// The module that exports the host functions, for hosts that hand it to a
// plug-in's MQInit.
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

}  // namespace vintrax::hostsim

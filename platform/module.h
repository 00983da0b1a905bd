// Modules and the running program, as the system names them: what a host
// needs to load a plug-in from a user's path and to hand the plug-in the module
// that exports the host functions.
#pragma once

#include <string>
#include <string_view>

#include "host/dynamic_library.h"

namespace vintrax::platform {

// A counted reference to the module at `path` (UTF-8, whatever the system code
// page; a bare name is the file in the current folder, never one the system's
// library search finds), or null with the loader's reason in *reason, as
// `show` shows text that may hold hostile bytes (as it is when null). The file
// is found as every file the tool reads is: through trusted links only.
// Released with vintrax::ReleaseModule; entry points found with
// vintrax::FindEntryPoint.
ModuleHandle LoadModuleUtf8(const std::string& path, std::string* reason,
                            std::string (*show)(std::string_view text) = nullptr);

// The file name of the module that holds `address`, spelled for the 8-bit
// loader (the system code page on Windows), in a form that loads this very
// module wherever it lives. Empty when it cannot be found.
std::string ModuleFileOf(const void* address);

// The running executable's full path and its folder, in UTF-8 (empty when the
// system cannot tell). The folder has no trailing separator.
std::string ExecutablePath();
std::string ExecutableFolder();

// How this system spells a loadable module's file name (".so", ".dll") and
// the separator between a folder and a name in the paths it gives.
extern const char* const kModuleSuffix;
extern const char* const kPathSeparator;

}  // namespace vintrax::platform

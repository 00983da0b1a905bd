// The platform's dynamic-library services: the plug-in's binding uses the 8-bit
// entry, hosts that load a plug-in from a user's path the UTF-8 one.
#pragma once

#include <string>

#include "host/host_function_table.h"

namespace vintrax {

typedef void* ModuleHandle;

// A counted reference to the named module (the same module when it is loaded
// already), or null when it cannot be loaded. The name goes to the loader
// unchanged: on Windows it is in the system code page.
ModuleHandle LoadModule(const char* fileName);

// The same for a path in UTF-8, whatever the system code page (Windows loads it
// through the wide-character loader). On failure, null and the loader's reason in
// *reason.
ModuleHandle LoadModuleUtf8(const std::string& path, std::string* reason);

// The entry point the module exports under exactly `name`, or null.
HostEntryPoint FindEntryPoint(ModuleHandle module, const char* name);

// Gives back the reference LoadModule took.
void ReleaseModule(ModuleHandle module);

}  // namespace vintrax

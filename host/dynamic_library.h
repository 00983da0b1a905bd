// The platform's dynamic-library services for the plug-in's binding, by 8-bit
// name. Hosts that load a plug-in from a user's UTF-8 path use
// platform::LoadModuleUtf8, which hands back the same kind of handle.
#pragma once

#include <string>

#include "host/host_function_table.h"

namespace vintrax {

typedef void* ModuleHandle;

// A counted reference to the named module (the same module when it is loaded
// already), or null when it cannot be loaded. The name goes to the loader
// unchanged: on Windows it is in the system code page.
ModuleHandle LoadModule(const char* fileName);

// The entry point the module exports under exactly `name`, or null.
HostEntryPoint FindEntryPoint(ModuleHandle module, const char* name);

// Gives back the reference LoadModule took.
void ReleaseModule(ModuleHandle module);

}  // namespace vintrax

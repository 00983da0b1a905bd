// Where the test's companion modules live: beside the test executable, as the
// build puts every binary in one folder.
#pragma once

#include <string>

#include "platform/module.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace vintrax::testing {

// "vintrax" -> ".../vintrax.so" or "...\vintrax.dll"
inline std::string ModuleBesideExecutable(const std::string& stem) {
    return platform::ExecutableFolder() + platform::kPathSeparator + stem + platform::kModuleSuffix;
}

// True while the process holds the module loaded (without taking a reference).
inline bool ModuleIsLoaded(const std::string& path) {
#if defined(_WIN32)
    return GetModuleHandleA(path.c_str()) != nullptr;
#else
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) dlclose(handle);
    return handle != nullptr;
#endif
}

}  // namespace vintrax::testing

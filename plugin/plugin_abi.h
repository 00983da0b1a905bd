// The seven functions the plug-in exports to the host: declared here once, with
// their function-pointer types for a host that looks them up by name. The
// definitions (plugin/plugin_exports.cpp) must match these declarations, so a
// signature that drifts does not compile. plugin/vintrax.def lists the names the
// library file exports, and the export checks read it.
//
// All take and return plain C types; nothing is thrown across them. Strings the
// plug-in hands out are NUL-terminated, live as long as the library is loaded and
// must not be written or freed.
#pragma once

#include <cstdint>

#include "host/host_types.h"

#if defined(_WIN32)
#define VINTRAX_PLUGIN_EXPORT extern "C" __declspec(dllexport)
#else
#define VINTRAX_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// Host versions below this are declined.
constexpr std::uint32_t kLowestHostVersion = 0x2490;
// MQCheckVersion's answer to an accepted host.
constexpr std::uint32_t kPluginVersionAnswer = 0x249;
constexpr std::uint32_t kPluginIdFirst = 0xB3A8500C;
constexpr std::uint32_t kPluginIdSecond = 0xC777497C;
constexpr int kPluginTypeCommand = 4;
constexpr int kUpdateClonesCommand = 0;

// X(name, result, (parameters)) for each export, in the order a host resolves them.
// clang-format off
#define VINTRAX_FOR_EACH_PLUGIN_EXPORT(X) \
    /* Writes the first identifier word through `first` and the second through `second`. */ \
    X(MQGetPlugInID, void, (std::uint32_t* first, std::uint32_t* second)) \
    /* The display name. */ \
    X(MQGetPlugInName, const char*, (void)) \
    /* 4: a plug-in whose commands run through MQModifyObject. */ \
    X(MQGetPlugInType, int, (void)) \
    /* The label of command `index`, or null past the last command (and for negatives). */ \
    X(MQEnumString, const char*, (int index)) \
    /* 0x249 for a host version of 0x2490 or above (unsigned), else 0. */ \
    X(MQCheckVersion, std::uint32_t, (std::uint32_t hostVersion)) \
    /* Binds the host functions from the module `hostModuleFileName`. 1 when all 140 */ \
    /* were found, else 0. Commands need a successful call first. */ \
    X(MQInit, int, (const char* hostModuleFileName)) \
    /* Runs command `index` on `document`. 1 when the document was changed, else 0; */ \
    /* 0 without touching anything for an unknown index or an unbound host. */ \
    X(MQModifyObject, int, (int index, DocumentHandle document))
// clang-format on

extern "C" {
#define VINTRAX_PLUGIN_PROC_TYPE(name, result, parameters) typedef result(VINTRAX_CALL* name##Proc) parameters;
VINTRAX_FOR_EACH_PLUGIN_EXPORT(VINTRAX_PLUGIN_PROC_TYPE)
#undef VINTRAX_PLUGIN_PROC_TYPE
}  // extern "C"

#define VINTRAX_PLUGIN_DECLARE(name, result, parameters) VINTRAX_PLUGIN_EXPORT result VINTRAX_CALL name parameters;
VINTRAX_FOR_EACH_PLUGIN_EXPORT(VINTRAX_PLUGIN_DECLARE)
#undef VINTRAX_PLUGIN_DECLARE

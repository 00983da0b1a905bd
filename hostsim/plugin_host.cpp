/*
 * Loads a plug-in library and drives it the way a host does. Load opens the module and binds each
 * export into a member of the same name. Open adds the handshake: a version check, MQInit with the
 * path of the module that exports the host functions, and a check of the command list. Any failing
 * step returns null and, when error is non-null, gives a reason naming the library as show renders
 * it. A returned PluginHost owns the module and unloads it when destroyed.
 */
#include "hostsim/plugin_host.h"

#include <algorithm>
#include <cstdio>

#include "hostsim/module_path.h"
#include "platform/module.h"

namespace vintrax::hostsim {

namespace {

// A null error means the caller wants no reason, and the message is dropped.
void SetError(std::string* error, std::string message) {
    if (error != nullptr) *error = std::move(message);
}

}  // namespace

std::unique_ptr<PluginHost> PluginHost::Load(const std::string& rawPath, std::string* error, Show show) {
    const std::string libraryPath = show != nullptr ? show(rawPath) : rawPath;
    std::string reason;
    ModuleHandle module = platform::LoadModuleUtf8(rawPath, &reason, show);
    if (module == nullptr) {
        SetError(error, "cannot load plug-in " + libraryPath + ": " + reason);
        return nullptr;
    }
    std::unique_ptr<PluginHost> host(new PluginHost());
    host->module_ = module;  // from here on the destructor unloads it

// A missing export returns early, and the partly filled host is destroyed on return, which
// releases the module.
#define VINTRAX_RESOLVE(name, result, parameters)                              \
    host->name = reinterpret_cast<name##Proc>(FindEntryPoint(module, #name));  \
    if (host->name == nullptr) {                                               \
        SetError(error, "plug-in " + libraryPath + " does not export " #name); \
        return nullptr;                                                        \
    }
    VINTRAX_FOR_EACH_PLUGIN_EXPORT(VINTRAX_RESOLVE)
#undef VINTRAX_RESOLVE
    return host;
}

std::unique_ptr<PluginHost> PluginHost::Open(const std::string& rawPath, std::string* error, Show show) {
    std::unique_ptr<PluginHost> host = Load(rawPath, error, show);
    const std::string libraryPath = show != nullptr ? show(rawPath) : rawPath;
    if (host == nullptr) return nullptr;
    // A zero answer declines this host version; the message prints kStandInHostVersion in hex, as
    // 0x2490.
    if (host->MQCheckVersion(kStandInHostVersion) == 0) {
        char version[16];
        std::snprintf(version, sizeof version, "0x%X", static_cast<unsigned>(kStandInHostVersion));
        SetError(error, "plug-in " + libraryPath + " declines host version " + version);
        return nullptr;
    }
    const std::string hostModule = HostModulePath();
    // An empty path is still passed when HostModulePath finds nothing; only the message
    // substitutes a placeholder.
    if (host->MQInit(hostModule.c_str()) == 0) {
        SetError(error, "plug-in " + libraryPath + " could not bind the host functions of " +
                            (hostModule.empty() ? std::string("(unknown module)") : hostModule));
        return nullptr;
    }
    const std::vector<std::string> commands = host->Commands();
    // Only the exact label "Update Clones" counts, at any index.
    if (std::find(commands.begin(), commands.end(), "Update Clones") == commands.end()) {
        SetError(error, "plug-in " + libraryPath + " has no \"Update Clones\" command");
        return nullptr;
    }
    return host;
}

PluginHost::~PluginHost() {
    if (module_ != nullptr) ReleaseModule(module_);
}

std::vector<std::string> PluginHost::Commands() const {
    std::vector<std::string> commands;
    // The bound guards against a plug-in that never answers null.
    for (int index = 0; index < 1024; ++index) {
        const char* label = MQEnumString(index);
        // The first null ends the list. Each label is copied into a std::string, so no pointer
        // into the plug-in is kept.
        if (label == nullptr) break;
        commands.emplace_back(label);
    }
    return commands;
}

}  // namespace vintrax::hostsim

#include <dlfcn.h>
#include <unistd.h>

#include <vector>

#include "platform/module.h"

namespace vintrax::platform {

const char* const kModuleSuffix = ".so";
const char* const kPathSeparator = "/";

ModuleHandle LoadModuleUtf8(const std::string& path, std::string* reason) {
    // A name without a folder would go to the system's library search (and
    // find whatever has that name there): the user means the file here.
    const std::string file = path.find('/') == std::string::npos && !path.empty() ? "./" + path : path;
    ModuleHandle module = LoadModule(file.c_str());
    if (module == nullptr && reason != nullptr) {
        const char* error = dlerror();
        *reason = error != nullptr ? error : "no file name";
    }
    return module;
}

std::string ModuleFileOf(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
    return info.dli_fname;
}

std::string ExecutablePath() {
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length <= 0) return {};
        if (static_cast<std::size_t>(length) < buffer.size())
            return std::string(buffer.data(), static_cast<std::size_t>(length));
        buffer.resize(buffer.size() * 2);
    }
}

std::string ExecutableFolder() {
    const std::string path = ExecutablePath();
    const std::size_t separator = path.rfind('/');
    if (separator == std::string::npos) return {};
    return path.substr(0, separator == 0 ? 1 : separator);
}

}  // namespace vintrax::platform

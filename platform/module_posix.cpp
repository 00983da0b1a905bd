#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "platform/module.h"
#include "platform/target_posix.h"

namespace vintrax::platform {

const char* const kModuleSuffix = ".so";
const char* const kPathSeparator = "/";

ModuleHandle LoadModuleUtf8(const std::string& path, std::string* reason, std::string (*show)(std::string_view)) {
    const auto fail = [reason, show](const std::string& why) -> ModuleHandle {
        if (reason != nullptr) *reason = show != nullptr ? show(why) : why;
        return nullptr;
    };
    // Opened as any file the tool reads, then loaded through the descriptor:
    // the loader takes exactly the file that was judged, and a bare name is
    // the file in the current folder, never one the system's library search
    // finds.
    std::string why;
    const Descriptor file = OpenToRead(path, nullptr, O_RDONLY, &why);
    if (file.get() < 0) return fail(why);
    const std::string opened = "/proc/self/fd/" + std::to_string(file.get());
    ModuleHandle module = LoadModule(opened.c_str());
    if (module == nullptr) {
        const char* error = dlerror();
        std::string text = error != nullptr ? error : "cannot load it";
        // The loader names the file by the name it was given.
        for (std::size_t at = text.find(opened); at != std::string::npos; at = text.find(opened, at + path.size()))
            text.replace(at, opened.size(), path);
        return fail(text);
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

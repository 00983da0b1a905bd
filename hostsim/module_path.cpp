#include "hostsim/module_path.h"

#include "hostsim/host_exports.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>

#include <vector>
#endif

namespace vintrax::hostsim {

#if defined(_WIN32)
namespace {

// Paths may exceed MAX_PATH; grow until the name fits.
template <typename Char, typename GetName>
std::basic_string<Char> GrowingName(GetName getName) {
    std::basic_string<Char> name(MAX_PATH, Char{});
    for (;;) {
        const DWORD length = getName(name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) return {};
        if (length < name.size()) {
            name.resize(length);
            return name;
        }
        name.resize(name.size() * 2);
    }
}

std::string Utf8(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int length = static_cast<int>(wide.size());
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, out.data(), bytes, nullptr, nullptr);
    return out;
}

}  // namespace
#endif

// The module is found from the address of one of its own exports, so the answer
// is whatever file the host functions were actually loaded from: this shared
// library on Linux, the executable that links the host in on Windows. The
// plug-in's MQInit takes an 8-bit name, so on Windows it is the system code
// page's spelling.
std::string HostModulePath() {
#if defined(_WIN32)
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&MQDoc_GetObjectCount), &module)) {
        return {};
    }
    return GrowingName<char>([module](char* buffer, DWORD size) { return GetModuleFileNameA(module, buffer, size); });
#else
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&MQDoc_GetObjectCount), &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    return info.dli_fname;
#endif
}

std::string ExecutablePath() {
#if defined(_WIN32)
    return Utf8(
        GrowingName<wchar_t>([](wchar_t* buffer, DWORD size) { return GetModuleFileNameW(nullptr, buffer, size); }));
#else
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length <= 0) return {};
        if (static_cast<std::size_t>(length) < buffer.size())
            return std::string(buffer.data(), static_cast<std::size_t>(length));
        buffer.resize(buffer.size() * 2);
    }
#endif
}

std::string ExecutableFolder() {
    const std::string path = ExecutablePath();
#if defined(_WIN32)
    const std::size_t separator = path.find_last_of("\\/");
#else
    const std::size_t separator = path.rfind('/');
#endif
    if (separator == std::string::npos) return {};
    return path.substr(0, separator == 0 ? 1 : separator);
}

}  // namespace vintrax::hostsim

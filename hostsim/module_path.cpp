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

// `wide` in the system code page, or empty when some character has no exact
// spelling there (a best-fit look-alike would name another file).
std::string SystemCodePage(const std::wstring& wide) {
    if (wide.empty()) return {};
    const UINT codePage = GetACP();
    // UTF-8 as the system code page spells everything and takes no such check.
    const DWORD flags = codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL lossy = FALSE;
    BOOL* lossyOut = codePage == CP_UTF8 ? nullptr : &lossy;
    const int length = static_cast<int>(wide.size());
    const int bytes = WideCharToMultiByte(codePage, flags, wide.data(), length, nullptr, 0, nullptr, lossyOut);
    if (bytes <= 0 || lossy) return {};
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(codePage, flags, wide.data(), length, out.data(), bytes, nullptr, lossyOut);
    return lossy ? std::string() : out;
}

}  // namespace
#endif

// The module is found from the address of one of its own exports, so the answer
// is whatever file the host functions were actually loaded from: this shared
// library on Linux, the executable that links the host in on Windows. The
// plug-in's MQInit takes an 8-bit name for LoadLibraryA, so on Windows it is
// the system code page's spelling. A folder or file name with letters outside
// that code page has none (the 8-bit API would give '?' or a look-alike, which
// names no file); the short 8.3 form of the same path is plain ASCII, and the
// loader, finding that file loaded already, hands back this very module. Where
// the volume keeps no short names, the bare file name still finds the loaded
// module, as the loader looks among loaded modules first for a name without a
// folder.
std::string HostModulePath() {
#if defined(_WIN32)
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&MQDoc_GetObjectCount), &module)) {
        return {};
    }
    const std::wstring path = GrowingName<wchar_t>(
        [module](wchar_t* buffer, DWORD size) { return GetModuleFileNameW(module, buffer, size); });
    if (std::string spelled = SystemCodePage(path); !spelled.empty()) return spelled;
    const std::wstring shortPath = GrowingName<wchar_t>(
        [&path](wchar_t* buffer, DWORD size) { return GetShortPathNameW(path.c_str(), buffer, size); });
    if (std::string spelled = SystemCodePage(shortPath); !spelled.empty()) return spelled;
    const std::size_t separator = path.find_last_of(L"\\/");
    return SystemCodePage(separator == std::wstring::npos ? path : path.substr(separator + 1));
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

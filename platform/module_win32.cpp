#include <windows.h>

#include "platform/module.h"
#include "platform/wide_text_win32.h"

namespace vintrax::platform {

const char* const kModuleSuffix = ".dll";
const char* const kPathSeparator = "\\";
namespace {

// Paths may exceed MAX_PATH; grow until the name fits.
template <typename GetName>
std::wstring GrowingName(GetName getName) {
    std::wstring name(MAX_PATH, L'\0');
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

}  // namespace

ModuleHandle LoadModuleUtf8(const std::string& path, std::string* reason, std::string (*show)(std::string_view)) {
    const auto fail = [reason, show](const std::string& why) -> ModuleHandle {
        if (reason != nullptr) *reason = show != nullptr ? show(why) : why;
        return nullptr;
    };
    if (path.empty()) return fail("no file name");
    std::wstring wide;
    if (!TryWiden(path, wide)) return fail("the path is not valid UTF-8");
    // A bare name would go to the system's search for DLLs (the exe's folder,
    // the system folders, PATH): the user means the file in the current folder.
    const std::wstring full = GrowingName(
        [&wide](wchar_t* buffer, DWORD size) { return GetFullPathNameW(wide.c_str(), size, buffer, nullptr); });
    if (full.empty()) return fail(SystemErrorText(GetLastError()));
    HMODULE module = LoadLibraryW(full.c_str());
    if (module == nullptr) return fail(SystemErrorText(GetLastError()));
    return module;
}

// The plug-in's MQInit takes an 8-bit name for LoadLibraryA, so this is the
// system code page's spelling. A folder or file name with letters outside that
// code page has none (the 8-bit API would give '?' or a look-alike, which
// names no file); the short 8.3 form of the same path is plain ASCII, and the
// loader, finding that file loaded already, hands back this very module. Where
// the volume keeps no short names, the bare file name still finds the loaded
// module, as the loader looks among loaded modules first for a name without a
// folder.
std::string ModuleFileOf(const void* address) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(address), &module)) {
        return {};
    }
    const std::wstring path =
        GrowingName([module](wchar_t* buffer, DWORD size) { return GetModuleFileNameW(module, buffer, size); });
    if (std::string spelled = SystemCodePage(path); !spelled.empty()) return spelled;
    const std::wstring shortPath =
        GrowingName([&path](wchar_t* buffer, DWORD size) { return GetShortPathNameW(path.c_str(), buffer, size); });
    if (std::string spelled = SystemCodePage(shortPath); !spelled.empty()) return spelled;
    const std::size_t separator = path.find_last_of(L"\\/");
    return SystemCodePage(separator == std::wstring::npos ? path : path.substr(separator + 1));
}

std::string ExecutablePath() {
    return Narrow(GrowingName([](wchar_t* buffer, DWORD size) { return GetModuleFileNameW(nullptr, buffer, size); }));
}

std::string ExecutableFolder() {
    const std::string path = ExecutablePath();
    const std::size_t separator = path.find_last_of("\\/");
    if (separator == std::string::npos) return {};
    return path.substr(0, separator == 0 ? 1 : separator);
}

}  // namespace vintrax::platform

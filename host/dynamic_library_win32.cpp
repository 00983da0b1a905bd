#include <windows.h>

#include "host/dynamic_library.h"

namespace vintrax {

ModuleHandle LoadModule(const char* fileName) { return LoadLibraryA(fileName); }

ModuleHandle LoadModuleUtf8(const std::string& path, std::string* reason) {
    const auto fail = [reason](const std::string& why) -> ModuleHandle {
        if (reason != nullptr) *reason = why;
        return nullptr;
    };
    if (path.empty()) return fail("no file name");
    const int bytes = static_cast<int>(path.size());
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), bytes, nullptr, 0);
    if (length <= 0) return fail("the path is not valid UTF-8");
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), bytes, wide.data(), length);
    HMODULE module = LoadLibraryW(wide.c_str());
    if (module == nullptr) return fail("Windows error " + std::to_string(GetLastError()));
    return module;
}

HostEntryPoint FindEntryPoint(ModuleHandle module, const char* name) {
    return reinterpret_cast<HostEntryPoint>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void ReleaseModule(ModuleHandle module) { FreeLibrary(static_cast<HMODULE>(module)); }

}  // namespace vintrax

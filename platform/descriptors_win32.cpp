// Windows hands a process its standard handles and no table of descriptors to
// name by path: a file is known by its volume serial and file ID, which every
// spelling of it (letter case, short names, \\?\ prefixes) leads to alike.
#include <windows.h>

#include <algorithm>
#include <mutex>

#include "platform/descriptors.h"
#include "platform/wide_text_win32.h"

namespace vintrax::platform {
namespace {

std::once_flag g_recorded;
// Written once, under g_recorded, before anything reads them.
std::optional<FileKey> g_atStart[3];
bool g_openAtStart[3] = {false, false, false};

std::optional<FileKey> KeyOf(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || GetFileInformationByHandle(handle, &info) == 0)
        return std::nullopt;
    return FileKey{info.dwVolumeSerialNumber,
                   (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

void Record() {
    const DWORD which[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int fd = 0; fd < 3; ++fd) {
        const HANDLE handle = GetStdHandle(which[fd]);
        g_openAtStart[fd] = handle != nullptr && handle != INVALID_HANDLE_VALUE;
        g_atStart[fd] = KeyOf(handle);
    }
}

// A named pipe's instance is taken by whoever opens it, even for no access:
// the device namespace is never opened just to be identified.
bool DeviceNamespace(const std::wstring& path) {
    if (path.size() < 4 || (path[0] != L'\\' && path[0] != L'/') || (path[1] != L'\\' && path[1] != L'/') ||
        (path[3] != L'\\' && path[3] != L'/'))
        return false;
    if (path[2] == L'.') return true;
    return path[2] == L'?' &&
           CompareStringOrdinal(path.c_str() + 4, std::min<int>(5, static_cast<int>(path.size()) - 4), L"pipe\\", 5,
                                TRUE) == CSTR_EQUAL;
}

}  // namespace

void RecordDescriptorsAtStart() noexcept {
    try {
        std::call_once(g_recorded, Record);
    } catch (...) {
    }
}

bool WasOpenAtStart(int fd) {
    RecordDescriptorsAtStart();
    return fd >= 0 && fd <= 2 && g_openAtStart[fd];
}

// Opened for no access at all, so a file someone else holds open is still
// identified; folders too, which need backup semantics.
std::optional<FileKey> FileKeyOf(const std::string& path) {
    std::wstring wide;
    if (!TryWiden(path, wide) || DeviceNamespace(wide)) return std::nullopt;
    const HANDLE handle = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    const std::optional<FileKey> key = KeyOf(handle);
    CloseHandle(handle);
    return key;
}

OutputLead LeadOf(const std::string& path) {
    RecordDescriptorsAtStart();
    const std::optional<FileKey> key = FileKeyOf(path);
    if (!key) return {};
    if (key == g_atStart[1]) return {1, {}};
    if (key == g_atStart[2]) return {2, {}};
    return {};
}

bool LeadsIntoDescriptorTable(const std::string&) { return false; }

bool EntryInCurrentFolder(const std::string& name) {
    std::wstring wide;
    return TryWiden(name, wide) && GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace vintrax::platform

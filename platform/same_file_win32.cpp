#include <windows.h>

#include "platform/same_file.h"
#include "platform/wide_text_win32.h"

namespace vintrax::platform {
namespace {

struct Identity {
    DWORD volume = 0;
    DWORD high = 0;
    DWORD low = 0;
};

// Folders too: opening one for its identity needs backup semantics. Opened for
// no access at all, so a file someone else holds open is still identified.
bool Identify(const std::wstring& path, Identity& identity) {
    const HANDLE handle = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    if (!known) return false;
    identity = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return true;
}

bool SameIdentity(const Identity& a, const Identity& b) {
    return a.volume == b.volume && a.high == b.high && a.low == b.low;
}

std::size_t LastSeparator(const std::wstring& path) { return path.find_last_of(L"\\/:"); }

std::wstring Folder(const std::wstring& path) {
    const std::size_t at = LastSeparator(path);
    if (at == std::wstring::npos) return L".";
    // "C:\" and "C:" are folders of their own; "\" is the current drive's root.
    return path[at] == L':' || at == 0 || (at == 2 && path[1] == L':') ? path.substr(0, at + 1) : path.substr(0, at);
}

std::wstring Entry(const std::wstring& path) {
    const std::size_t at = LastSeparator(path);
    return at == std::wstring::npos ? path : path.substr(at + 1);
}

}  // namespace

bool SameFile(const std::string& first, const std::string& second) {
    std::wstring a;
    std::wstring b;
    if (!TryWiden(first, a) || !TryWiden(second, b)) return first == second;
    Identity ia;
    Identity ib;
    const bool hasFirst = Identify(a, ia);
    const bool hasSecond = Identify(b, ib);
    if (hasFirst || hasSecond) return hasFirst && hasSecond && SameIdentity(ia, ib);
    // Names differ in letter case only: one file to the file system.
    const std::wstring ea = Entry(a);
    const std::wstring eb = Entry(b);
    return CompareStringOrdinal(ea.c_str(), static_cast<int>(ea.size()), eb.c_str(), static_cast<int>(eb.size()),
                                TRUE) == CSTR_EQUAL &&
           Identify(Folder(a), ia) && Identify(Folder(b), ib) && SameIdentity(ia, ib);
}

}  // namespace vintrax::platform

#include <windows.h>

#include "platform/descriptors.h"
#include "platform/same_file.h"
#include "platform/wide_text_win32.h"

namespace vintrax::platform {
namespace {

// By the one identity every other check uses, which never opens a pipe.
bool Identify(const std::wstring& path, FileKey& key) {
    const std::optional<FileKey> found = FileKeyOf(Narrow(path));
    if (found) key = *found;
    return found.has_value();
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
    FileKey ia;
    FileKey ib;
    const bool hasFirst = Identify(a, ia);
    const bool hasSecond = Identify(b, ib);
    if (hasFirst || hasSecond) return hasFirst && hasSecond && ia == ib;
    // Names differ in letter case only: one file to the file system.
    const std::wstring ea = Entry(a);
    const std::wstring eb = Entry(b);
    return CompareStringOrdinal(ea.c_str(), static_cast<int>(ea.size()), eb.c_str(), static_cast<int>(eb.size()),
                                TRUE) == CSTR_EQUAL &&
           Identify(Folder(a), ia) && Identify(Folder(b), ib) && ia == ib;
}

}  // namespace vintrax::platform

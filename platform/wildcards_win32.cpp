/*
 * Expands wildcard arguments on Windows. Each argument is widened to UTF-16 and split at its last
 * separator. It is searched with FindFirstFileExW only when the last component holds the wildcard.
 * It is then replaced by the sorted names of the files found, each prefixed with the argument's
 * folder part and narrowed back to UTF-8. Arguments that cannot be widened, hold no wildcard or
 * match no file are kept as given.
 */
#include <windows.h>

#include <algorithm>

#include "platform/file_error.h"
#include "platform/wide_text_win32.h"
#include "platform/wildcards.h"

namespace vintrax::platform {
namespace {

bool HasWildcard(std::wstring_view text) { return text.find_first_of(L"*?") != std::wstring_view::npos; }

// The question mark of a \\?\ prefix marks a path the system takes as it is
// spelled, never a wildcard.
std::wstring_view WithoutVerbatimPrefix(std::wstring_view folder) {
    return folder.starts_with(L"\\\\?\\") ? folder.substr(4) : folder;
}

// The order FindFirstFile gives depends on the file system; a sorted list makes
// the report the same everywhere.
bool NameBefore(const std::wstring& a, const std::wstring& b) {
    // The TRUE makes the ordinal comparison ignore case, so the order does not depend on the
    // locale.
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_LESS_THAN;
}

std::vector<std::wstring> MatchingFiles(const std::wstring& pattern) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.emplace_back(found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end(), NameBefore);
    return names;
}

}  // namespace

std::vector<std::string> ExpandWildcards(const std::vector<std::string>& arguments) {
    std::vector<std::string> expanded;
    for (const std::string& argument : arguments) {
        std::wstring pattern;
        try {
            pattern = Widen(argument);
        } catch (const FileError&) {
            expanded.push_back(argument);
            continue;
        }
        // Splits after the last backslash, slash or drive colon: "src\a?.cpp" gives the folder
        // "src\" and the last component "a?.cpp".
        const std::size_t end = pattern.find_last_of(L"\\/:");
        const std::wstring folder = end == std::wstring::npos ? std::wstring() : pattern.substr(0, end + 1);
        const std::wstring last = end == std::wstring::npos ? pattern : pattern.substr(end + 1);
        // A wildcard in a folder component is left unexpanded, because the search matches only the
        // last component.
        const std::vector<std::wstring> names = HasWildcard(last) && !HasWildcard(WithoutVerbatimPrefix(folder))
                                                    ? MatchingFiles(pattern)
                                                    : std::vector<std::wstring>();
        if (names.empty()) {
            expanded.push_back(argument);
            continue;
        }
        // cFileName holds only the name, so the folder part is put back in front: a match "ab.cpp"
        // becomes "src\ab.cpp".
        for (const std::wstring& name : names) expanded.push_back(Narrow(folder + name));
    }
    return expanded;
}

}  // namespace vintrax::platform

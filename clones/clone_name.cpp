/*
 * Recognizes clone names and the marker material's name by their bytes alone: each name is cut at
 * its first NUL, then compared with ASCII-only case folding. ParseCloneName checks the prefix
 * through HasClonePrefix, then takes the source name up to the first ']'. The std::string overload
 * copies out the view the other returns.
 */
#include "clones/clone_name.h"

#include <cassert>

namespace vintrax {
namespace {

std::string_view UpToNul(std::string_view s) { return s.substr(0, s.find('\0')); }

}  // namespace

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    // Folding keeps the byte count, so names of different lengths can never match.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldAsciiCase(static_cast<unsigned char>(a[i])) != FoldAsciiCase(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

bool HasClonePrefix(std::string_view name) {
    name = UpToNul(name);
    return name.size() >= kClonePrefix.size() &&
           EqualsIgnoringAsciiCase(name.substr(0, kClonePrefix.size()), kClonePrefix);
}

std::string_view NameAsSeen(std::string_view name) { return UpToNul(name.substr(0, kObjectNameBytesSeen)); }

bool ParseCloneName(std::string_view name, std::string_view* sourceName) {
    assert(sourceName != nullptr);
    name = UpToNul(name);
    if (!HasClonePrefix(name)) return false;
    const std::string_view rest = name.substr(kClonePrefix.size());
    const std::size_t end = rest.find(kSourceNameEnd);
    // "Vintrax[Box]x" gives rest "Box]x", end 3 and source "Box". "vintrax[]" gives end 0 and is
    // no clone name.
    if (end == std::string_view::npos || end == 0) return false;
    *sourceName = rest.substr(0, end);
    return true;
}

bool ParseCloneName(std::string_view name, std::string* sourceName) {
    assert(sourceName != nullptr);
    std::string_view source;
    if (!ParseCloneName(name, &source)) return false;
    sourceName->assign(source);
    return true;
}

bool IsMarkerMaterialName(std::string_view name) {
    // The name is first cut to what the host's buffer can hold, then cut at its first NUL.
    name = name.substr(0, kMaterialNameBufferSize - 1);
    return EqualsIgnoringAsciiCase(name.substr(0, name.find('\0')), kMarkerMaterialName);
}

}  // namespace vintrax

#include "tools/vintrax-update/interrupted.h"

#include <cstddef>

namespace vintrax::update {

using platform::FileFate;
namespace {

// A group longer than this shows its first few names and a count of the rest:
// the line is read at a glance, and the files left as they were are all there
// is to run again.
constexpr std::size_t kMostNames = 4;
constexpr std::size_t kNamesOfALongGroup = 3;

const char* Words(FileFate fate, bool one) {
    switch (fate) {
        case FileFate::kWritten: return "written";
        case FileFate::kUnchanged: return "left unchanged";
        case FileFate::kCutShort: return "cut short";
        case FileFate::kLeftAsItWas: return one ? "left as it was" : "left as they were";
    }
    return "";
}

}  // namespace

std::string InterruptedLine(const std::vector<std::string>& names, const std::vector<FileFate>& fates) {
    std::string line = "vintrax-update: interrupted: ";
    if (names.size() == 1 && fates.size() == 1) return line + names.front() + " " + Words(fates.front(), true) + "\n";
    bool first = true;
    for (const FileFate fate :
         {FileFate::kWritten, FileFate::kUnchanged, FileFate::kCutShort, FileFate::kLeftAsItWas}) {
        std::size_t count = 0;
        for (std::size_t i = 0; i < names.size() && i < fates.size(); ++i) count += fates[i] == fate ? 1 : 0;
        if (count == 0) continue;
        line += first ? "" : ", ";
        line += std::to_string(count) + (first ? count == 1 ? " file " : " files " : " ") + Words(fate, count == 1);
        first = false;
        const std::size_t shown = count <= kMostNames ? count : kNamesOfALongGroup;
        std::size_t named = 0;
        for (std::size_t i = 0; i < names.size() && i < fates.size() && named < shown; ++i) {
            if (fates[i] != fate) continue;
            line += named++ == 0 ? " (" : ", ";
            line += names[i];
        }
        if (shown < count) line += " and " + std::to_string(count - shown) + " more";
        line += ")";
    }
    return line + "\n";
}

}  // namespace vintrax::update

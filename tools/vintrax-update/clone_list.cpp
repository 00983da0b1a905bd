#include "tools/vintrax-update/clone_list.h"

#include <map>
#include <string_view>

#include "clones/clone_name.h"

namespace vintrax::objtool {
namespace {

std::string_view SeenName(const std::string& name) { return std::string_view(name).substr(0, kObjectNameBytesSeen); }

std::string Folded(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) c = static_cast<char>(FoldAsciiCase(static_cast<unsigned char>(c)));
    return folded;
}

}  // namespace

std::vector<CloneEntry> ListClones(const hostsim::Document& document) {
    // The library's index: every visible object under its name, the last one of
    // a name winning. The folded one answers "did you mean".
    std::map<std::string_view, int> exact;
    std::map<std::string, int, std::less<>> folded;
    for (int i = 0; i < document.ObjectCount(); ++i) {
        const hostsim::Object* object = document.GetObject(i);
        if (object == nullptr || !object->visible) continue;
        const std::string_view seen = SeenName(object->name);
        exact.insert_or_assign(seen, i);
        folded.insert_or_assign(Folded(seen), i);
    }

    std::vector<CloneEntry> clones;
    for (int i = 0; i < document.ObjectCount(); ++i) {
        const hostsim::Object* object = document.GetObject(i);
        if (object == nullptr || !object->visible) continue;
        const std::string_view seen = SeenName(object->name);
        if (!HasClonePrefix(seen)) continue;
        CloneEntry entry;
        entry.object = i;
        if (!ParseCloneName(seen, &entry.sourceName)) {
            entry.nameStatus = seen.find(kSourceNameEnd, kClonePrefix.size()) == std::string_view::npos
                                   ? CloneNameStatus::kNoClosingBracket
                                   : CloneNameStatus::kEmptySourceName;
        } else if (const auto found = exact.find(entry.sourceName); found != exact.end()) {
            entry.source = found->second;
        } else if (const auto near = folded.find(Folded(entry.sourceName)); near != folded.end()) {
            entry.suggestion = SeenName(document.GetObject(near->second)->name);
        }
        clones.push_back(std::move(entry));
    }
    return clones;
}

bool HasElements(const hostsim::Object& object) {
    for (int face = 0; face < object.FaceCount(); ++face) {
        if (!object.FaceDeleted(face)) return true;
    }
    return false;
}

}  // namespace vintrax::objtool

#include "tools/vintrax-update/clone_list.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "clones/clone_name.h"

namespace vintrax::vintrax_update {
namespace {

// A name as the library sees it: its first bytes only.
std::string_view SeenName(std::string_view name) { return name.substr(0, kObjectNameBytesSeen); }

std::string Folded(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) c = static_cast<char>(FoldAsciiCase(static_cast<unsigned char>(c)));
    return folded;
}

// A name index as the library keeps one: every visible object under a key,
// the last one of a key winning. Hashed: the library's ordered map already
// costs n log n on a scene of many objects, and the tool need not add as much.
class NameIndex {
public:
    explicit NameIndex(std::size_t size) { entries_.reserve(size); }
    void Add(std::string_view key, int object) { entries_.insert_or_assign(key, object); }
    int Find(std::string_view key) const {
        const auto found = entries_.find(key);
        return found == entries_.end() ? -1 : found->second;
    }

private:
    std::unordered_map<std::string_view, int> entries_;
};

}  // namespace

std::vector<CloneCandidate> ListClones(const hostsim::Document& document) {
    const auto count = static_cast<std::size_t>(document.ObjectCount());
    NameIndex exact(count);
    for (int i = 0; i < document.ObjectCount(); ++i) {
        const hostsim::Object* object = document.GetObject(i);
        if (object != nullptr && object->visible) exact.Add(SeenName(object->name), i);
    }
    // Folded names answer "did you mean", needed only for a clone without a source.
    std::vector<std::string> foldedNames;
    NameIndex folded(0);
    bool foldedMade = false;
    const auto nearName = [&](std::string_view source) {
        if (!foldedMade) {
            foldedMade = true;
            foldedNames.reserve(static_cast<std::size_t>(document.ObjectCount()));
            for (int i = 0; i < document.ObjectCount(); ++i) {
                const hostsim::Object* object = document.GetObject(i);
                if (object == nullptr || !object->visible) continue;
                foldedNames.push_back(Folded(SeenName(object->name)));
                folded.Add(foldedNames.back(), i);
            }
        }
        return folded.Find(Folded(source));
    };

    std::vector<CloneCandidate> clones;
    for (int i = 0; i < document.ObjectCount(); ++i) {
        const hostsim::Object* object = document.GetObject(i);
        if (object == nullptr || !object->visible) continue;
        const std::string_view seen = SeenName(object->name);
        if (!HasClonePrefix(seen)) continue;
        CloneCandidate entry;
        entry.object = i;
        if (!ParseCloneName(seen, &entry.sourceName)) {
            entry.nameStatus = seen.find(kSourceNameEnd, kClonePrefix.size()) == std::string_view::npos
                                   ? CloneNameStatus::kNoClosingBracket
                                   : CloneNameStatus::kEmptySourceName;
        } else if (const int source = exact.Find(entry.sourceName); source >= 0) {
            entry.source = source;
        } else if (const int near = nearName(entry.sourceName); near >= 0) {
            entry.suggestion = SeenName(document.GetObject(near)->name);
        }
        clones.push_back(std::move(entry));
    }
    return clones;
}

bool CloneNameRule::IsClone(std::string_view name, std::string& source) const {
    const std::string_view seen = SeenName(name);
    if (!HasClonePrefix(seen)) return false;
    if (!ParseCloneName(seen, &source)) source.clear();
    return true;
}

std::string_view CloneNameRule::SourceKey(std::string_view name) const { return SeenName(name); }

bool HasElements(const hostsim::Object& object) {
    for (int face = 0; face < object.FaceCount(); ++face) {
        if (!object.FaceDeleted(face)) return true;
    }
    return false;
}

}  // namespace vintrax::vintrax_update

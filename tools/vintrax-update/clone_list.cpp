#include "tools/vintrax-update/clone_list.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "clones/clone_name.h"

namespace vintrax::objtool {
namespace {

std::string_view SeenName(const std::string& name) { return std::string_view(name).substr(0, kObjectNameBytesSeen); }

std::string Folded(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) c = static_cast<char>(FoldAsciiCase(static_cast<unsigned char>(c)));
    return folded;
}

// A name index as the library keeps one: every visible object under a key,
// the last one of a key winning. A sorted array rather than a map: one
// allocation for any number of objects.
class NameIndex {
public:
    void Add(std::string_view key, int object) { entries_.emplace_back(key, object); }
    void Seal() {
        // Stable: of equal keys, the last object stays last.
        std::stable_sort(entries_.begin(), entries_.end(),
                         [](const Entry& a, const Entry& b) { return a.first < b.first; });
    }
    int Find(std::string_view key) const {
        const auto after = std::upper_bound(entries_.begin(), entries_.end(), key,
                                            [](std::string_view k, const Entry& e) { return k < e.first; });
        return after != entries_.begin() && std::prev(after)->first == key ? std::prev(after)->second : -1;
    }

private:
    using Entry = std::pair<std::string_view, int>;
    std::vector<Entry> entries_;
};

}  // namespace

std::vector<CloneEntry> ListClones(const hostsim::Document& document) {
    NameIndex exact;
    for (int i = 0; i < document.ObjectCount(); ++i) {
        const hostsim::Object* object = document.GetObject(i);
        if (object != nullptr && object->visible) exact.Add(SeenName(object->name), i);
    }
    exact.Seal();
    // Folded names answer "did you mean", needed only for a clone without a source.
    std::vector<std::string> foldedNames;
    NameIndex folded;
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
            folded.Seal();
        }
        return folded.Find(Folded(source));
    };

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
        } else if (const int source = exact.Find(entry.sourceName); source >= 0) {
            entry.source = source;
        } else if (const int near = nearName(entry.sourceName); near >= 0) {
            entry.suggestion = SeenName(document.GetObject(near)->name);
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

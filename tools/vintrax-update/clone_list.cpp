#include "tools/vintrax-update/clone_list.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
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
// the last one of a key winning. An open-addressing table of objects by the
// key's hash, the keys read from the document: the library's ordered map
// already costs n log n on a scene of many objects, and the tool need not
// add as much, nor a node and a copy per name.
template <typename KeyOf>
class NameIndex {
public:
    NameIndex(std::size_t size, KeyOf keyOf) : keyOf_(keyOf) {
        std::size_t capacity = 16;
        while (capacity < size + size / 2) capacity *= 2;
        slots_.assign(capacity, Slot{});
        mask_ = capacity - 1;
    }
    void Add(std::string_view key, int object) {
        const std::uint32_t hash = Hash(key);
        Slot* slot = &slots_[hash & mask_];
        for (; slot->object >= 0; slot = &slots_[(slot - slots_.data() + 1) & mask_]) {
            if (slot->hash == hash && keyOf_(slot->object) == key) break;
        }
        *slot = {hash, object};
    }
    int Find(std::string_view key) const {
        const std::uint32_t hash = Hash(key);
        for (std::size_t at = hash & mask_;; at = (at + 1) & mask_) {
            const Slot& slot = slots_[at];
            if (slot.object < 0) return -1;
            if (slot.hash == hash && keyOf_(slot.object) == key) return slot.object;
        }
    }

private:
    struct Slot {
        std::uint32_t hash = 0;
        int object = -1;
    };
    static std::uint32_t Hash(std::string_view key) {
        return static_cast<std::uint32_t>(std::hash<std::string_view>{}(key));
    }
    KeyOf keyOf_;
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
};

}  // namespace

std::vector<CloneCandidate> ListClones(const hostsim::Document& document) {
    const auto count = static_cast<std::size_t>(document.ObjectCount());
    const auto seenName = [&](int object) { return SeenName(document.GetObject(object)->name); };
    NameIndex exact(count, seenName);
    for (int i = 0; i < document.ObjectCount(); ++i) {
        const hostsim::Object* object = document.GetObject(i);
        if (object != nullptr && object->visible) exact.Add(SeenName(object->name), i);
    }
    // Folded names answer "did you mean", needed only for a clone without a source.
    std::vector<std::string> foldedNames;
    const auto foldedName = [&](int object) { return std::string_view(foldedNames[static_cast<std::size_t>(object)]); };
    std::unique_ptr<NameIndex<decltype(foldedName)>> folded;
    const auto nearName = [&](std::string_view source) {
        if (!folded) {
            foldedNames.resize(count);
            folded = std::make_unique<NameIndex<decltype(foldedName)>>(count, foldedName);
            for (int i = 0; i < document.ObjectCount(); ++i) {
                const hostsim::Object* object = document.GetObject(i);
                if (object == nullptr || !object->visible) continue;
                foldedNames[static_cast<std::size_t>(i)] = Folded(SeenName(object->name));
                folded->Add(foldedNames[static_cast<std::size_t>(i)], i);
            }
        }
        return folded->Find(Folded(source));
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
    // Kept through the command, whose own index of names is the run's peak.
    clones.shrink_to_fit();
    return clones;
}

bool CloneNameRule::IsClone(std::string_view name, std::string_view& source) const {
    const std::string_view seen = SeenName(name);
    source = {};
    if (!HasClonePrefix(seen)) return false;
    // The library's own parse, which copies; the source is the same bytes of the name.
    std::string parsed;
    if (ParseCloneName(seen, &parsed)) source = seen.substr(kClonePrefix.size(), parsed.size());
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

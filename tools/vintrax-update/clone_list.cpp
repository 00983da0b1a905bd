#include "tools/vintrax-update/clone_list.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <string_view>
#include <utility>

#include "clones/clone_name.h"
#include "tools/vintrax-update/for_each.h"

namespace vintrax::vintrax_update {
namespace {

// A name as the library sees it: its first bytes only, up to a NUL if any.
std::string_view SeenName(std::string_view name) {
    name = name.substr(0, kObjectNameBytesSeen);
    return name.substr(0, name.find('\0'));
}

// Most names are not clones: their first byte tells, before the library's
// comparison, which folds the letter case of the whole prefix.
static_assert(kClonePrefix[0] >= 'a' && kClonePrefix[0] <= 'z',
              "a lower-case letter, whose upper case differs by 0x20");
bool MayHaveClonePrefix(std::string_view name) {
    return !name.empty() && (static_cast<unsigned char>(name[0]) | 0x20) == kClonePrefix[0];
}

bool IsCloneName(std::string_view seen) { return MayHaveClonePrefix(seen) && HasClonePrefix(seen); }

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
std::uint32_t KeyHash(std::string_view key) { return static_cast<std::uint32_t>(std::hash<std::string_view>{}(key)); }

template <typename KeyOf>
class NameIndex {
public:
    NameIndex(std::size_t size, KeyOf keyOf) : keyOf_(keyOf) {
        std::size_t capacity = 16;
        while (capacity < size + size / 2) capacity *= 2;
        slots_.assign(capacity, Slot{});
        mask_ = capacity - 1;
    }
    void Add(std::string_view key, int object) { Add(key, KeyHash(key), object); }
    void Add(std::string_view key, std::uint32_t hash, int object) {
        Slot* slot = &slots_[hash & mask_];
        for (; slot->object >= 0; slot = &slots_[(slot - slots_.data() + 1) & mask_]) {
            if (slot->hash == hash && keyOf_(slot->object) == key) break;
        }
        *slot = {hash, object};
    }
    int Find(std::string_view key) const { return Find(key, KeyHash(key)); }
    int Find(std::string_view key, std::uint32_t hash) const {
        for (std::size_t at = hash & mask_;; at = (at + 1) & mask_) {
            const Slot& slot = slots_[at];
            if (slot.object < 0) return -1;
            if (slot.hash == hash && keyOf_(slot.object) == key) return slot.object;
        }
    }

    void Prefetch(std::uint32_t hash) const { __builtin_prefetch(&slots_[hash & mask_]); }

private:
    struct Slot {
        std::uint32_t hash = 0;
        int object = -1;
    };
    KeyOf keyOf_;
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
};

// The parts' items in order, each part given back as it is taken.
template <typename T>
std::vector<T> Joined(std::vector<std::vector<T>>& parts) {
    if (parts.size() == 1) return std::move(parts.front());
    std::size_t total = 0;
    for (const auto& part : parts) total += part.size();
    std::vector<T> all;
    all.reserve(total);
    for (auto& part : parts) {
        std::move(part.begin(), part.end(), std::back_inserter(all));
        part = {};
    }
    return all;
}

}  // namespace

std::vector<CloneCandidate> ListClones(const scene::Document& document, platform::TaskPool* pool,
                                       std::vector<int>* bystanders) {
    const auto count = static_cast<std::size_t>(document.ObjectCount());
    // Both passes over every object go in one part per thread: each object is
    // read by one thread, once per pass, however many the scene holds.
    const std::size_t threads = pool != nullptr ? static_cast<std::size_t>(std::max(pool->Threads(), 1)) : 1;
    const std::size_t parts = std::max<std::size_t>(std::min(threads, count), 1);
    const auto partBegin = [&](std::size_t p) { return static_cast<int>(count * p / parts); };
    std::vector<std::vector<CloneCandidate>> partClones(parts);
    // The hashes of the source names, made here on every thread for the one
    // that indexes them below.
    std::vector<std::vector<std::uint32_t>> partHashes(parts);
    ForEach(pool, parts, [&](std::size_t p) {
        std::vector<CloneCandidate>& found = partClones[p];
        std::vector<std::uint32_t>& hashes = partHashes[p];
        for (int i = partBegin(p); i < partBegin(p + 1); ++i) {
            document.PrefetchObject(i + kObjectsAhead);
            const scene::Object* object = document.GetObject(i);
            if (object == nullptr || !object->visible) continue;
            const std::string_view seen = SeenName(object->name);
            if (!IsCloneName(seen)) continue;
            CloneCandidate entry;
            entry.object = i;
            if (!ParseCloneName(seen, &entry.sourceName)) {
                entry.nameStatus = seen.find(kSourceNameEnd, kClonePrefix.size()) == std::string_view::npos
                                       ? CloneNameStatus::kNoClosingBracket
                                       : CloneNameStatus::kEmptySourceName;
            }
            found.push_back(std::move(entry));
            hashes.push_back(KeyHash(found.back().sourceName));
        }
    });
    const std::vector<std::uint32_t> hashes = Joined(partHashes);
    std::vector<CloneCandidate> clones = Joined(partClones);
    // Kept through the command, whose own index of names is the run's peak.
    clones.shrink_to_fit();

    // Only the names clones give are looked for, each once: the index holds no
    // more names than there are clones, however many objects the scene has.
    std::vector<std::string_view> wanted;
    const auto wantedName = [&](int name) { return wanted[static_cast<std::size_t>(name)]; };
    NameIndex wantedIndex(clones.size(), wantedName);
    std::vector<int> wantedOf(clones.size(), -1);
    bool cloneNameWanted = false;
    wanted.reserve(clones.size());
    constexpr std::size_t kHashesAhead = 8;
    for (std::size_t k = 0; k < clones.size(); ++k) {
        if (k + kHashesAhead < clones.size()) wantedIndex.Prefetch(hashes[k + kHashesAhead]);
        if (clones[k].nameStatus != CloneNameStatus::kParsed) continue;
        const std::string_view name = clones[k].sourceName;
        int at = wantedIndex.Find(name, hashes[k]);
        if (at < 0) {
            at = static_cast<int>(wanted.size());
            wanted.push_back(name);
            wantedIndex.Add(name, hashes[k], at);
            cloneNameWanted = cloneNameWanted || IsCloneName(name);
        }
        wantedOf[k] = at;
    }
    // The last visible object of each name, each part finding its own, and a
    // later part's find winning. Sources mostly come in the order their clones
    // name them: the name after the one last found is tried before any
    // hashing, so that most objects are told apart without a look into the index.
    std::vector<std::vector<int>> partFound(parts);
    std::vector<std::vector<int>> partBystanders(bystanders != nullptr ? parts : 0);
    ForEach(pool, parts, [&](std::size_t p) {
        std::vector<int>& found = partFound[p];
        found.assign(wanted.size(), -1);
        std::size_t next = 0;
        for (int i = partBegin(p); i < partBegin(p + 1); ++i) {
            document.PrefetchObject(i + kObjectsAhead);
            const scene::Object* object = document.GetObject(i);
            if (object == nullptr || !object->visible) continue;
            const std::string_view seen = SeenName(object->name);
            int at = -1;
            const bool cloneName = IsCloneName(seen);
            if (next < wanted.size() && wanted[next] == seen) {
                at = static_cast<int>(next);
            } else if (cloneNameWanted || !cloneName) {
                at = wantedIndex.Find(seen);
            }
            if (at < 0) {
                if (bystanders != nullptr && !cloneName) partBystanders[p].push_back(i);
                continue;
            }
            found[static_cast<std::size_t>(at)] = i;
            next = static_cast<std::size_t>(at) + 1;
        }
    });
    if (bystanders != nullptr) *bystanders = Joined(partBystanders);
    std::vector<int> found = std::move(partFound.front());
    for (std::size_t p = 1; p < parts; ++p) {
        for (std::size_t at = 0; at < found.size(); ++at) {
            if (partFound[p][at] >= 0) found[at] = partFound[p][at];
        }
        partFound[p] = {};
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
                const scene::Object* object = document.GetObject(i);
                if (object == nullptr || !object->visible) continue;
                foldedNames[static_cast<std::size_t>(i)] = Folded(SeenName(object->name));
                folded->Add(foldedNames[static_cast<std::size_t>(i)], i);
            }
        }
        return folded->Find(Folded(source));
    };
    for (std::size_t k = 0; k < clones.size(); ++k) {
        CloneCandidate& entry = clones[k];
        if (entry.nameStatus != CloneNameStatus::kParsed) continue;
        entry.source = found[static_cast<std::size_t>(wantedOf[k])];
        if (entry.source >= 0) continue;
        if (const int near = nearName(entry.sourceName); near >= 0)
            entry.suggestion = SeenName(document.GetObject(near)->name);
    }
    return clones;
}

bool CloneNameRule::IsClone(std::string_view name, std::string_view& source) const {
    const std::string_view seen = SeenName(name);
    source = {};
    if (!IsCloneName(seen)) return false;
    // The library's own parse, which copies; the source is the same bytes of the name.
    std::string parsed;
    if (ParseCloneName(seen, &parsed)) source = seen.substr(kClonePrefix.size(), parsed.size());
    return true;
}

std::string_view CloneNameRule::SourceKey(std::string_view name) const { return SeenName(name); }

bool HasElements(const scene::Object& object) {
    for (int face = 0; face < object.FaceCount(); ++face) {
        if (!object.FaceDeleted(face)) return true;
    }
    return false;
}

}  // namespace vintrax::vintrax_update

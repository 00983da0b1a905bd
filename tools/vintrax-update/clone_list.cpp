#include "tools/vintrax-update/clone_list.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>

#include "clones/clone_name.h"
#include "clones/clones.h"
#include "tools/vintrax-update/for_each.h"

namespace vintrax::update {
namespace {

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

// Objects [begin, end) of `count` for each of `parts` parts of about one size.
struct Parts {
    std::size_t count;
    std::size_t parts;
    int Begin(std::size_t p) const { return static_cast<int>(count * p / parts); }
};

CloneCandidate CandidateOf(int object, std::string_view seen) {
    CloneCandidate entry;
    entry.object = object;
    std::string_view source;
    if (ParseCloneName(seen, &source)) {
        entry.sourceName = source;
    } else {
        entry.nameStatus = seen.find(kSourceNameEnd, kClonePrefix.size()) == std::string_view::npos
                               ? CloneNameStatus::kNoClosingBracket
                               : CloneNameStatus::kEmptySourceName;
    }
    return entry;
}

std::vector<CloneCandidate> FindCandidates(const scene::Document& document, platform::TaskPool* pool, Parts parts) {
    std::vector<std::vector<CloneCandidate>> partClones(parts.parts);
    ForEach(pool, parts.parts, [&](std::size_t p) {
        for (int i = parts.Begin(p); i < parts.Begin(p + 1); ++i) {
            document.PrefetchObject(i + kObjectsAhead);
            const scene::Object* object = document.GetObject(i);
            if (object == nullptr || !object->visible) continue;
            const std::string_view seen = NameAsSeen(object->name);
            if (IsCloneName(seen)) partClones[p].push_back(CandidateOf(i, seen));
        }
    });
    std::vector<CloneCandidate> clones = Joined(partClones);
    // Kept through the command, whose own index of names is the run's peak.
    clones.shrink_to_fit();
    return clones;
}

// The source names clones give, each once, in the order clones first give
// them: the library's index of names, holding no more names than there are
// clones however many objects the scene has.
struct Wanted {
    std::vector<std::string_view> names;
    // Under each name the index keeps the greatest number recorded with it. Each
    // clone records how many clones with a source name come after it, so a name
    // keeps its first clone's number, which placeOf turns into its place here.
    NameIndex index;
    std::vector<int> placeOf;
    std::vector<int> of;  // per clone, its source name's place, or -1
    bool cloneNameWanted = false;

    int Find(std::string_view name) const {
        const int number = index.Find(name);
        return number < 0 ? -1 : placeOf[static_cast<std::size_t>(number)];
    }
};

// The index is filled and read a batch at a time: a scene of many clones gives
// as many names, whose slots lie all over a large table, and only the batch
// calls fetch them ahead.
void IndexWanted(const std::vector<CloneCandidate>& clones, Wanted& wanted) {
    const auto parsed =
        static_cast<std::size_t>(std::count_if(clones.begin(), clones.end(), [](const CloneCandidate& c) {
            return c.nameStatus == CloneNameStatus::kParsed;
        }));
    wanted.index.Reserve(parsed);
    wanted.placeOf.assign(parsed, -1);
    wanted.of.assign(clones.size(), -1);
    constexpr std::size_t kBatch = 256;
    std::string_view names[kBatch];
    int numbers[kBatch];
    int kept[kBatch];
    std::size_t cloneOf[kBatch];
    std::size_t given = 0;  // clones with a source name so far
    std::size_t k = 0;
    while (k < clones.size()) {
        std::size_t n = 0;
        for (; k < clones.size() && n < kBatch; ++k) {
            if (clones[k].nameStatus != CloneNameStatus::kParsed) continue;
            names[n] = clones[k].sourceName;
            numbers[n] = static_cast<int>(parsed - 1 - given++);
            cloneOf[n++] = k;
        }
        wanted.index.Add(names, numbers, n);
        wanted.index.Find(names, kept, n);
        for (std::size_t i = 0; i < n; ++i) {
            int& place = wanted.placeOf[static_cast<std::size_t>(kept[i])];
            if (kept[i] == numbers[i]) {
                place = static_cast<int>(wanted.names.size());
                wanted.names.push_back(names[i]);
                wanted.cloneNameWanted = wanted.cloneNameWanted || IsCloneName(names[i]);
            }
            wanted.of[cloneOf[i]] = place;
        }
    }
}

// The last visible object of each wanted name, each part finding its own, and
// a later part's find winning. Sources mostly come in the order their clones
// name them: the name after the one last found is tried before the index, so
// that most objects are told apart without a look into it.
std::vector<int> FindWanted(const scene::Document& document, platform::TaskPool* pool, Parts parts,
                            const Wanted& wanted, std::vector<int>* bystanders) {
    std::vector<std::vector<int>> partFound(parts.parts);
    std::vector<std::vector<int>> partBystanders(bystanders != nullptr ? parts.parts : 0);
    ForEach(pool, parts.parts, [&](std::size_t p) {
        std::vector<int>& found = partFound[p];
        found.assign(wanted.names.size(), -1);
        std::size_t next = 0;
        for (int i = parts.Begin(p); i < parts.Begin(p + 1); ++i) {
            document.PrefetchObject(i + kObjectsAhead);
            const scene::Object* object = document.GetObject(i);
            if (object == nullptr || !object->visible) continue;
            const std::string_view seen = NameAsSeen(object->name);
            int at = -1;
            const bool cloneName = IsCloneName(seen);
            if (next < wanted.names.size() && wanted.names[next] == seen) {
                at = static_cast<int>(next);
            } else if (wanted.cloneNameWanted || !cloneName) {
                at = wanted.Find(seen);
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
    for (std::size_t p = 1; p < parts.parts; ++p) {
        for (std::size_t at = 0; at < found.size(); ++at) {
            if (partFound[p][at] >= 0) found[at] = partFound[p][at];
        }
        partFound[p] = {};
    }
    return found;
}

// "Did you mean": the last visible object whose name differs from a missing
// source's only in letter case, by an index of folded names made on first need.
class NearNames {
public:
    explicit NearNames(const scene::Document& document) : document_(document) {}
    int Find(std::string_view source) {
        if (!built_) {
            built_ = true;
            for (int i = 0; i < document_.ObjectCount(); ++i) {
                const scene::Object* object = document_.GetObject(i);
                if (object != nullptr && object->visible) folded_.Add(Folded(NameAsSeen(object->name)), i);
            }
        }
        return folded_.Find(Folded(source));
    }

private:
    const scene::Document& document_;
    bool built_ = false;
    NameIndex folded_;
};

}  // namespace

std::vector<CloneCandidate> ListClones(const scene::Document& document, platform::TaskPool* pool,
                                       std::vector<int>* bystanders) {
    const auto count = static_cast<std::size_t>(document.ObjectCount());
    // Both passes over every object go in one part per thread: each object is
    // read by one thread, once per pass, however many the scene holds.
    const std::size_t threads = pool != nullptr ? static_cast<std::size_t>(std::max(pool->Threads(), 1)) : 1;
    const Parts parts{count, std::max<std::size_t>(std::min(threads, count), 1)};
    std::vector<CloneCandidate> clones = FindCandidates(document, pool, parts);
    Wanted wanted;
    IndexWanted(clones, wanted);
    const std::vector<int> found = FindWanted(document, pool, parts, wanted, bystanders);
    NearNames near(document);
    for (std::size_t k = 0; k < clones.size(); ++k) {
        CloneCandidate& entry = clones[k];
        if (entry.nameStatus != CloneNameStatus::kParsed) continue;
        entry.source = found[static_cast<std::size_t>(wanted.of[k])];
        if (entry.source >= 0) continue;
        if (const int at = near.Find(entry.sourceName); at >= 0)
            entry.suggestion = NameAsSeen(document.GetObject(at)->name);
    }
    return clones;
}

bool CloneNameRule::IsClone(std::string_view name, std::string_view& source) const {
    const std::string_view seen = NameAsSeen(name);
    source = {};
    if (!IsCloneName(seen)) return false;
    std::string_view parsed;
    if (ParseCloneName(seen, &parsed)) source = parsed;
    return true;
}

std::string_view CloneNameRule::SourceKey(std::string_view name) const { return NameAsSeen(name); }

bool HasElements(const scene::Object& object) {
    for (int face = 0; face < object.FaceCount(); ++face) {
        if (!object.FaceDeleted(face)) return true;
    }
    return false;
}

bool SeenAsCloneName(std::string_view name) {
    // The first byte is what the library sees of it, unless it ends the name.
    return MayHaveClonePrefix(name) && IsCloneName(NameAsSeen(name));
}

}  // namespace vintrax::update

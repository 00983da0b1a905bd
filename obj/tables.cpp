/*
 * Keeps materials and group/smoothing face states unique by looking each name up in an EntryIndex
 * before adding it to the document or to faceStates. The index stores only a hash and an entry
 * number per slot, and checks candidates through a callback into the table's own storage, so each
 * string is held once. StateTables first indexes whatever the scene already holds; Material and
 * Tag then find an entry or append one.
 */
#include "obj/tables.h"

#include <functional>

namespace vintrax::obj {
namespace {

// A face state's hash mixes the group's hash with the smoothing text, so one group under two
// smoothing keys gets two entries.
std::uint64_t HashOf(std::uint64_t group, std::string_view smoothing) {
    return group * 0x9E3779B97F4A7C15u ^ NameHash(smoothing);
}

// The string to keep: the one made elsewhere, or a new copy.
std::string Kept(std::string_view name, std::string* copy) {
    // An empty copy counts as none given, so the name is copied instead.
    return copy != nullptr && !copy->empty() ? std::move(*copy) : std::string(name);
}

}  // namespace

std::uint64_t NameHash(std::string_view name) { return std::hash<std::string_view>{}(name); }

void EntryIndex::Insert(std::uint64_t hash, int entry) {
    // The index grows before it would pass half full. With 64 slots and 32 used, this insert first
    // moves to 128 slots, so probing always meets an empty slot. Duplicates are not checked here.
    if ((used_ + 1) * 2 > slots_.size()) Grow(slots_.empty() ? kFirstSlots : slots_.size() * 2);
    std::size_t at = static_cast<std::size_t>(hash) & mask_;
    while (slots_[at].entry >= 0) at = (at + 1) & mask_;
    slots_[at] = {hash, entry};
    ++used_;
}

void EntryIndex::Reserve(std::size_t entries) {
    // For 100 entries starting at 64 slots, the size goes 64, 128, 256.
    std::size_t size = slots_.empty() ? kFirstSlots : slots_.size();
    while (size < entries * 2) size *= 2;
    if (size != slots_.size()) Grow(size);
}

void EntryIndex::Grow(std::size_t size) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(size, Slot{});
    // Every size is 64 doubled, so size minus one masks a hash to a slot.
    mask_ = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (slot.entry < 0) continue;
        std::size_t at = static_cast<std::size_t>(slot.hash) & mask_;
        while (slots_[at].entry >= 0) at = (at + 1) & mask_;
        slots_[at] = slot;
    }
}

StateTables::StateTables(ObjScene& scene) : scene_(scene) {
    for (int m = 0; m < scene.document->MaterialCount(); ++m) {
        if (const std::string* name = scene.document->MaterialName(m)) materials_.Insert(NameHash(*name), m);
    }
    for (std::size_t t = 0; t < scene.faceStates.size(); ++t) {
        const FaceState& state = scene.faceStates[t];
        states_.Insert(HashOf(NameHash(state.group), state.smoothing), static_cast<int>(t));
    }
}

int StateTables::Material(std::string_view name, std::uint64_t hash, std::string* copy) {
    // A bare `usemtl` goes back to no material: it is what the writer emits
    // when a rebuilt clone's faces have none but follow a usemtl line.
    if (name.empty()) return -1;
    const scene::Document& document = *scene_.document;
    const int found = materials_.Find(hash, [&](int m) { return *document.MaterialName(m) == name; });
    if (found >= 0) return found;
    const int added = scene_.document->AddMaterial(Kept(name, copy));
    materials_.Insert(hash, added);
    return added;
}

int StateTables::Tag(std::string_view group, std::uint64_t groupHash, std::string* groupCopy,
                     std::string_view smoothing) {
    const std::uint64_t hash = HashOf(groupHash, smoothing);
    const int found = states_.Find(hash, [&](int t) {
        const FaceState& state = scene_.faceStates[static_cast<std::size_t>(t)];
        // Both fields are compared because equal hashes do not prove equal states.
        return state.group == group && state.smoothing == smoothing;
    });
    if (found >= 0) return found;
    scene_.faceStates.push_back(FaceState{Kept(group, groupCopy), std::string(smoothing)});
    const int added = static_cast<int>(scene_.faceStates.size()) - 1;
    states_.Insert(hash, added);
    return added;
}

}  // namespace vintrax::obj

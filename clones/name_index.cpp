#include <algorithm>
#include <cstring>

#include "clones/clone_name.h"
#include "clones/clones.h"

namespace vintrax {
namespace {

constexpr std::size_t kFirstCapacity = 16;
// Names hashed and their slots fetched ahead at a time: enough fetches under
// way to cover a memory access, few enough that every slot fetched is still
// at hand when its name's turn comes.
constexpr std::size_t kBatch = 32;

// Eight bytes at a time, each step a multiply and a fold, so a name of up to 63
// bytes costs a handful of multiplies; the last steps spread every byte over the
// high half, which the table keeps.
std::uint32_t HashName(std::string_view name) {
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    std::uint64_t h = static_cast<std::uint64_t>(name.size()) * kMultiplier;
    std::size_t i = 0;
    for (; i + 8 <= name.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, name.data() + i, 8);
        h = (h ^ word) * kMultiplier;
        h ^= h >> 29;
    }
    if (i < name.size()) {
        std::uint64_t word = 0;
        std::memcpy(&word, name.data() + i, name.size() - i);
        h = (h ^ word) * kMultiplier;
    }
    h ^= h >> 32;
    h *= 0xBF58476D1CE4E5B9ull;
    return static_cast<std::uint32_t>(h >> 32);
}

std::uint64_t Slot(std::uint32_t hash, std::size_t entry) {
    return (static_cast<std::uint64_t>(hash) << 32) | static_cast<std::uint64_t>(entry + 1);
}

std::uint32_t SlotHash(std::uint64_t slot) { return static_cast<std::uint32_t>(slot >> 32); }
std::size_t SlotEntry(std::uint64_t slot) { return static_cast<std::size_t>(slot & 0xFFFFFFFFu) - 1; }

// At most half full, so a probe that misses meets an empty slot soon.
std::size_t CapacityFor(std::size_t names) {
    std::size_t capacity = kFirstCapacity;
    while (capacity / 2 < names) capacity *= 2;
    return capacity;
}

}  // namespace

void NameIndex::Grow(std::size_t capacity) {
    std::vector<std::uint64_t> slots(capacity, 0);
    const std::size_t mask = capacity - 1;
    for (const std::uint64_t slot : slots_) {
        if (slot == 0) continue;
        std::size_t at = SlotHash(slot) & mask;
        while (slots[at] != 0) at = (at + 1) & mask;
        slots[at] = slot;
    }
    slots_.swap(slots);
}

void NameIndex::Reserve(std::size_t count) {
    const std::size_t capacity = CapacityFor(count);
    if (capacity > slots_.size()) Grow(capacity);
    entries_.reserve(count);
}

void NameIndex::Insert(std::string_view seen, std::uint32_t hash, int object) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = hash & mask;
    for (; slots_[at] != 0; at = (at + 1) & mask) {
        if (SlotHash(slots_[at]) != hash) continue;
        Entry& entry = entries_[SlotEntry(slots_[at])];
        if (seen == std::string_view(bytes_.data() + entry.offset, static_cast<std::size_t>(entry.length))) {
            entry.object = std::max(entry.object, object);
            return;
        }
    }
    const std::size_t offset = bytes_.size();
    bytes_.insert(bytes_.end(), seen.begin(), seen.end());
    try {
        entries_.push_back({offset, static_cast<int>(seen.size()), object});
    } catch (...) {
        bytes_.resize(offset);
        throw;
    }
    slots_[at] = Slot(hash, entries_.size() - 1);
}

int NameIndex::Lookup(std::string_view seen, std::uint32_t hash) const noexcept {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask; slots_[at] != 0; at = (at + 1) & mask) {
        if (SlotHash(slots_[at]) != hash) continue;
        const Entry& entry = entries_[SlotEntry(slots_[at])];
        if (seen == std::string_view(bytes_.data() + entry.offset, static_cast<std::size_t>(entry.length)))
            return entry.object;
    }
    return -1;
}

void NameIndex::Add(std::string_view name, int object) {
    if (slots_.size() / 2 < entries_.size() + 1) Grow(CapacityFor(entries_.size() + 1));
    const std::string_view seen = NameAsSeen(name);
    Insert(seen, HashName(seen), object);
}

int NameIndex::Find(std::string_view name) const noexcept {
    if (slots_.empty()) return -1;
    const std::string_view seen = NameAsSeen(name);
    return Lookup(seen, HashName(seen));
}

void NameIndex::Add(const std::string_view* names, const int* objects, std::size_t count) {
    for (std::size_t first = 0; first < count; first += kBatch) {
        const std::size_t n = std::min(kBatch, count - first);
        // Room for the whole batch first, so the slots fetched ahead stay where they are.
        if (slots_.size() / 2 < entries_.size() + n) Grow(CapacityFor(entries_.size() + n));
        const std::size_t mask = slots_.size() - 1;
        std::string_view seen[kBatch];
        std::uint32_t hashes[kBatch];
        for (std::size_t i = 0; i < n; ++i) {
            seen[i] = NameAsSeen(names[first + i]);
            hashes[i] = HashName(seen[i]);
            __builtin_prefetch(&slots_[hashes[i] & mask], 1);
        }
        for (std::size_t i = 0; i < n; ++i) Insert(seen[i], hashes[i], objects[first + i]);
    }
}

void NameIndex::Find(const std::string_view* names, int* found, std::size_t count) const noexcept {
    if (slots_.empty()) {
        std::fill(found, found + count, -1);
        return;
    }
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t first = 0; first < count; first += kBatch) {
        const std::size_t n = std::min(kBatch, count - first);
        std::string_view seen[kBatch];
        std::uint32_t hashes[kBatch];
        for (std::size_t i = 0; i < n; ++i) {
            seen[i] = NameAsSeen(names[first + i]);
            hashes[i] = HashName(seen[i]);
            __builtin_prefetch(&slots_[hashes[i] & mask]);
        }
        // The entry a slot's hash matches is the next miss; fetch those ahead too.
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t slot = slots_[hashes[i] & mask];
            if (slot != 0 && SlotHash(slot) == hashes[i]) __builtin_prefetch(&entries_[SlotEntry(slot)]);
        }
        for (std::size_t i = 0; i < n; ++i) found[first + i] = Lookup(seen[i], hashes[i]);
    }
}

}  // namespace vintrax

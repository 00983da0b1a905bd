// The scene's material and group/smoothing tables, each entry stored once (in
// the document and in ObjScene::faceStates) and found again by its text: a
// file of millions of usemtl names or of long group names holds them once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "obj/obj.h"

namespace vintrax::obj {

// The hash the tables find a name by.
std::uint64_t NameHash(std::string_view name);

// An open-addressing index of table entries by hash; the entries themselves
// stay where they are and are compared through `same`.
class EntryIndex {
public:
    template <typename Same>
    int Find(std::uint64_t hash, Same same) const {
        if (slots_.empty()) return -1;
        for (std::size_t at = static_cast<std::size_t>(hash) & mask_;; at = (at + 1) & mask_) {
            const Slot& slot = slots_[at];
            if (slot.entry < 0) return -1;
            if (slot.hash == hash && same(slot.entry)) return slot.entry;
        }
    }
    void Insert(std::uint64_t hash, int entry);
    // Room for `entries` in all without growing.
    void Reserve(std::size_t entries);
    // Asks for the slot `hash` starts at, for an insertion or a search soon after.
    void Prefetch(std::uint64_t hash) const {
        if (!slots_.empty()) __builtin_prefetch(&slots_[static_cast<std::size_t>(hash) & mask_]);
    }

private:
    struct Slot {
        std::uint64_t hash = 0;
        int entry = -1;
    };
    static constexpr std::size_t kFirstSlots = 64;
    void Grow(std::size_t size);
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    std::size_t used_ = 0;
};

// A set of names held elsewhere (views into the text), found by hash.
class NameSet {
public:
    void Insert(std::string_view name) { Insert(name, NameHash(name)); }
    // `hash` is NameHash(name), worked out beforehand (on another thread).
    void Insert(std::string_view name, std::uint64_t hash) {
        if (Contains(name, hash)) return;
        index_.Insert(hash, static_cast<int>(names_.size()));
        names_.push_back(name);
    }
    bool Contains(std::string_view name) const { return Contains(name, NameHash(name)); }
    // Where `name` is in the order of insertion, or -1.
    int Find(std::string_view name) const {
        return index_.Find(NameHash(name), [&](int i) { return names_[static_cast<std::size_t>(i)] == name; });
    }
    std::size_t Size() const { return names_.size(); }
    void Reserve(std::size_t names) {
        names_.reserve(names);
        index_.Reserve(names);
    }
    void Prefetch(std::uint64_t hash) const { index_.Prefetch(hash); }
    std::string_view Name(std::size_t i) const { return names_[i]; }

private:
    bool Contains(std::string_view name, std::uint64_t hash) const {
        return index_.Find(hash, [&](int i) { return names_[static_cast<std::size_t>(i)] == name; }) >= 0;
    }
    std::vector<std::string_view> names_;
    EntryIndex index_;
};

// Where a statement's usemtl, g and s lines take their table entries from.
class StateSource {
public:
    virtual ~StateSource() = default;
    // The material a usemtl line names (-1 for none).
    virtual int Material(std::string_view name) = 0;
    // The face state of a group and a smoothing key.
    virtual int Tag(std::string_view group, std::string_view smoothing) = 0;
};

// The tables themselves, filled in file order.
class StateTables final : public StateSource {
public:
    explicit StateTables(ObjScene& scene);
    int Material(std::string_view name) override { return Material(name, NameHash(name), nullptr); }
    int Tag(std::string_view group, std::string_view smoothing) override {
        return Tag(group, NameHash(group), nullptr, smoothing);
    }
    // The same, with the name's hash made elsewhere and, when `copy` holds
    // the name, that string to keep (moved from) if the name is new: a long
    // name is hashed and copied by the thread that found it.
    int Material(std::string_view name, std::uint64_t hash, std::string* copy);
    int Tag(std::string_view group, std::uint64_t groupHash, std::string* groupCopy, std::string_view smoothing);

private:
    ObjScene& scene_;
    EntryIndex materials_;
    EntryIndex states_;
};

// The smoothing key of an s line's text: "", 0 and off are one state.
inline std::string_view SmoothingKey(std::string_view text) {
    return text.empty() || text == "0" ? std::string_view("off") : text;
}

}  // namespace vintrax::obj

// Which objects are clones and which object is each one's source, by the
// library's own name rules, so the tool can tell what the library should do
// before it runs and why it did what it did afterwards.
#pragma once

#include <string>
#include <vector>

#include "obj/obj.h"
#include "platform/task_pool.h"
#include "scene/scene.h"

namespace vintrax::update {

enum class CloneNameStatus {
    kParsed,            // a clone name; sourceName is set
    kNoClosingBracket,  // the prefix with no ']' after it
    kEmptySourceName,   // "vintrax[]..."
};

// A visible object whose name, as the library sees it (its first 63 bytes),
// begins with the clone prefix.
struct CloneCandidate {
    int object = -1;
    CloneNameStatus nameStatus = CloneNameStatus::kParsed;
    std::string sourceName;  // kParsed only
    int source = -1;         // the last visible object named exactly sourceName, or -1
    std::string suggestion;  // no source: the name of one that differs only in letter case
};

// In object order. One ordered lookup per clone, as the library does; the
// passes over the objects are shared out on `pool` when given.
//
// `bystanders`, when given, gets (in object order) every visible object that
// no clone can be rebuilt from and that is no clone itself: one whose name,
// as the library sees it, is neither a clone name nor any clone's source. The
// command's result does not depend on whether it sees them.
std::vector<CloneCandidate> ListClones(const scene::Document& document, platform::TaskPool* pool = nullptr,
                                       std::vector<int>* bystanders = nullptr);

// The library's rule for clone names, for the reader: a name is judged by
// what the library sees of it.
class CloneNameRule final : public obj::CloneNames {
public:
    bool IsClone(std::string_view name, std::string_view& source) const override;
    std::string_view SourceKey(std::string_view name) const override;
};

// Whether the library sees `name` as a clone's (its first 63 bytes begin
// with the clone prefix, letter case aside), well-formed or not.
bool SeenAsCloneName(std::string_view name);

// True when the object has a face, line or point (what gives it an anchor).
bool HasElements(const scene::Object& object);

inline constexpr int kObjectsAhead = scene::Document::kObjectsAhead;

}  // namespace vintrax::update

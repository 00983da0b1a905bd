// What each clone was before the command, for the up-to-date test and the
// anchor rule once the command has rebuilt it: compact copies of the clones'
// live vertices and faces, all in one block rather than an object each (a
// scene may have a million small clones).
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/task_pool.h"
#include "scene/scene.h"

namespace vintrax::update {

class CloneSnapshots {
public:
    // Copies objects[k] of the document for each k, on the pool when given.
    CloneSnapshots(const scene::Document& document, const std::vector<int>& objects, platform::TaskPool* pool);

    // Copy k as the object's arrays: its live vertices and faces in order,
    // renumbered (no deleted slots), with their counts, tags, corners,
    // texture coordinate and normal indexes.
    scene::Object::Arrays Of(std::size_t k) const;

private:
    std::unique_ptr<std::byte[]> block_;
    std::vector<std::size_t> offsets_;  // per copy, and the block's size last
};

}  // namespace vintrax::update

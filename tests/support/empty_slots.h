// Empty slots in a document, as a host's deleted objects and materials leave
// them: what tests and fuzzers build to show that nothing trips over one.
#pragma once

#include <memory>
#include <string>

#include "scene/scene.h"

namespace vintrax::testing {

inline int AddEmptyObjectSlot(scene::Document& document) {
    return document.AddObject(std::unique_ptr<scene::Object>{});
}

inline int AddEmptyMaterialSlot(scene::Document& document) {
    const int slot = document.AddMaterial(std::string{});
    document.DropMaterial(slot);
    return slot;
}

}  // namespace vintrax::testing

// A rebuilt clone must be one the next run can place again. Its anchor is the
// halved sum of its box's ends, or the mean of its marker vertices: near the
// float range's end those sums overflow although every coordinate is finite,
// and the next run would move the clone by infinity.
#pragma once

#include <string>

#include "platform/task_pool.h"
#include "tools/vintrax-update/update_run.h"

namespace vintrax::update {

// Throws platform::FileError, naming the file (`name`) and each clone written
// anew whose anchor, worked out as the next run works it out, would not be finite.
// Every rebuilt coordinate must be finite already (ClonesOutOfFloatRange).
void RefuseAnchorsThatOverflow(const scene::Document& doc, const UpdateOutcome& outcome, const std::string& name,
                               platform::TaskPool* pool = nullptr);

}  // namespace vintrax::update

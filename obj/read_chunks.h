// Reading a large file in chunks, in parallel. Internal to the OBJ library.
#pragma once

#include "obj/obj.h"

namespace vintrax::obj::reading {

// Reads the scene's text in chunks on options.pool, giving what one pass
// gives; false (the scene's tables possibly filled) where the chunks cannot
// read the file alone: the caller then reads it in one pass.
bool ReadInChunks(ObjScene& scene, const ReadOptions& options);

}  // namespace vintrax::obj::reading

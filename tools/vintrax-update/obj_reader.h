#pragma once

#include <memory>
#include <string>

#include "tools/vintrax-update/obj_scene.h"

namespace vintrax::objtool {

// Builds the document from the whole text of an OBJ file. `path` is only used in
// messages. Throws ObjError naming the line and the statement on anything it
// cannot carry through unchanged.
ObjScene ReadObj(std::unique_ptr<const InputText> input, std::string path, const ReadOptions& options = {});
ObjScene ReadObj(std::string text, std::string path, const ReadOptions& options = {});

}  // namespace vintrax::objtool

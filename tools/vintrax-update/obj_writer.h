#pragma once

#include <vector>

#include "tools/vintrax-update/byte_sink.h"
#include "tools/vintrax-update/obj_scene.h"
#include "tools/vintrax-update/task_pool.h"

namespace vintrax::objtool {

// Writes the scene back as OBJ. Objects whose fromDocument entry is false (or
// missing) keep their lines byte for byte, element lines aside when vertices
// before them changed number: those get their vertex indexes renumbered and
// nothing else. Objects marked true are written from the document: their used
// vertices where their first `v` line was, their elements (f, l, p) where their
// first element line was, both at the end of their first section when they had
// none, with the usemtl, s (and, where o lines name objects, g) lines the
// elements need; the state after each of their sections is what it was in the
// input, so later lines mean what they meant. Everything else of theirs
// (naming lines, comments, vt, vn, mtllib) stays in place.
// Throws ObjError, before writing anything, when the document holds something
// this file cannot say (a material, face state or vertex data it does not have).
// Rebuilt objects' lines are formatted in parallel on `pool` (when given), in
// ranges of `splitItems` vertices or faces; the bytes are the same whatever
// the pool and the ranges.
struct WriteOptions {
    TaskPool* pool = nullptr;
    int splitItems = 1 << 16;
};
void WriteObj(const ObjScene& scene, const std::vector<bool>& fromDocument, ByteSink& sink,
              const WriteOptions& options = {});

}  // namespace vintrax::objtool

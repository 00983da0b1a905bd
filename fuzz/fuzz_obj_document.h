// What "the same document" means for OBJ round trips, shared by the OBJ fuzz
// targets: the same objects with the same names, vertices bit for bit and faces
// (corners, texture coordinate and normal indexes, material, group/smoothing).
#pragma once

#include <string_view>

#include "obj/obj.h"
#include "scene/compare.h"

namespace vintrax::obj::fuzzing {

using scene::Object;

// Materials, group/smoothing states and a vertex's extra numbers compare by
// what they say, not by table index: a rewritten object drops usemtl lines no
// face used. Only used vertices count: an object written anew leaves out the
// ones no element uses.
inline bool SameObject(const ObjScene& sa, const Object& a, const ObjScene& sb, const Object& b) {
    if (a.name != b.name || a.visible != b.visible) return false;
    scene::GeometryMatch match;
    match.usedVerticesOnly = true;
    match.sameMaterial = [&](int ma, int mb) {
        if ((ma < 0) != (mb < 0)) return false;
        return ma < 0 || *sa.document->MaterialName(ma) == *sb.document->MaterialName(mb);
    };
    match.sameTag = [&](int ta, int tb) {
        const FaceState& fa = sa.faceStates.at(static_cast<std::size_t>(ta));
        const FaceState& fb = sb.faceStates.at(static_cast<std::size_t>(tb));
        return fa.group == fb.group && fa.smoothing == fb.smoothing;
    };
    const auto extras = [](const ObjScene& scene, int tag) {
        if (tag <= 0) return std::string_view();
        const TextSpan& span = scene.vertexExtras.at(static_cast<std::size_t>(tag) - 1);
        return scene.text.substr(span.offset, span.length);
    };
    match.sameVertexTag = [&](int ta, int tb) { return extras(sa, ta) == extras(sb, tb); };
    return scene::SameGeometry(a, b, match);
}

inline bool SameDocument(const ObjScene& a, const ObjScene& b) {
    if (a.naming != b.naming || a.document->ObjectCount() != b.document->ObjectCount() ||
        a.texcoordCount != b.texcoordCount || a.normalCount != b.normalCount)
        return false;
    for (int i = 0; i < a.document->ObjectCount(); ++i) {
        if (!SameObject(a, *a.document->GetObject(i), b, *b.document->GetObject(i))) return false;
    }
    return true;
}

}  // namespace vintrax::obj::fuzzing

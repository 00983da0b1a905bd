// An updated scene as a glTF model: one node per object, and each rebuilt
// clone drawn with its source's mesh where that gives, bit for bit, what the
// update computed. The one place the tool maps the document to glTF.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "gltf/model.h"
#include "obj/obj.h"
#include "tools/vintrax-update/report.h"
#include "tools/vintrax-update/update_run.h"

namespace vintrax::update {

// A rebuilt clone's anchors as the command measured them: its own before the
// update (where its node goes) and its source's as copied (what its mesh's
// positions are taken from).
struct MeasuredClone {
    int object = -1;
    int source = -1;
    AnchorKind kind = AnchorKind::kNone;
    std::optional<Point3> from;
    std::optional<Point3> to;
    // A found copy: its elements and values are its source's, and its
    // positions those of the source moved as a link would move it, to within
    // the tolerance the search allowed. Drawn with the source's mesh.
    bool copy = false;
};

// Found copies, each drawn with its source's mesh.
struct CopySearch;
void AddCopies(const CopySearch& copies, std::vector<MeasuredClone>& measured);

// For UpdateOptions::afterRun: what the model needs of the objects as the
// command met them, before those copies are let go.
std::vector<MeasuredClone> MeasureClones(const UpdateOutcome& outcome, const RunSnapshot& met);

struct GltfScene {
    gltf::Model model;
    GltfFigures figures;
    std::vector<std::string> notes;  // about materials and textures
};

// `scene` read with every object's geometry. Material libraries are read
// beside `input` (the current folder for standard input "-").
GltfScene BuildGltfScene(const obj::ObjScene& scene, const std::string& input,
                         const std::vector<MeasuredClone>& measured);

}  // namespace vintrax::update

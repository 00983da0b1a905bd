/*
 * Freeze bakes an object's mirror modifier into its geometry. The live vertices and faces are
 * copied, reflected, into a separate scene::Object, that copy is merged into the original, and the
 * modifier is then cleared. An object with no mirror is only counted as changed.
 */
#include <cstddef>
#include <vector>

#include "hostsim/hostsim.h"

namespace vintrax::hostsim {

// The mirrored image is built apart and merged in: merging is all or nothing,
// and counts the one change a freeze makes.
void Freeze(scene::Object& object) {
    const MirrorAxis axis = Mirror(object);
    if (axis == MirrorAxis::kNone) {
        object.CountChange();
        return;
    }
    const scene::Object::Arrays a = object.View();
    std::vector<Point3> positions;
    std::vector<int> tags;
    // Maps each source vertex to its index in the mirrored object's own vertex list. Dead vertices
    // keep -1 and get no copy, so with live vertices 0, 2 and 3 out of four, image is {0, -1, 1,
    // 2}.
    std::vector<int> image(a.positions.size(), -1);
    for (std::size_t v = 0; v < a.positions.size(); ++v) {
        if (!a.VertexLive(static_cast<int>(v))) continue;
        Point3 p = a.positions[v];
        switch (axis) {
            case MirrorAxis::kX: p.x = -p.x; break;
            case MirrorAxis::kY: p.y = -p.y; break;
            case MirrorAxis::kZ: p.z = -p.z; break;
            case MirrorAxis::kNone: break;
        }
        image[v] = static_cast<int>(positions.size());
        positions.push_back(p);
        tags.push_back(a.VertexTag(static_cast<int>(v)));
    }
    // A mirror image turns a face inside out; reversing the corners turns it back.
    std::vector<int> starts{0};
    std::vector<int> points;
    std::vector<int> uvs;
    std::vector<int> normals;
    std::vector<scene::Object::FaceAttributes> faces;
    // Appends one face's per-corner values last to first. A face without them gets -1 for each
    // corner, so the lists stay aligned with points.
    const auto reversed = [&](std::vector<int>& to, std::span<const int> perCorner, bool has, int f) {
        const std::span<const int> values = a.Of(perCorner, f);
        for (std::size_t i = values.size(); i > 0; --i) to.push_back(has ? values[i - 1] : -1);
    };
    for (int f = 0; f < static_cast<int>(a.faces.size()); ++f) {
        if (!a.FaceLive(f)) continue;
        const std::span<const int> corners = a.Of(a.corners, f);
        for (std::size_t i = corners.size(); i > 0; --i)
            points.push_back(image[static_cast<std::size_t>(corners[i - 1])]);
        if (!a.cornerUVs.empty()) reversed(uvs, a.cornerUVs, a.FaceHasUVs(f), f);
        if (!a.cornerNormals.empty()) reversed(normals, a.cornerNormals, a.FaceHasNormals(f), f);
        // After the leading 0, starts holds each face's end offset, so a triangle followed by a
        // quad gives {0, 3, 7}.
        starts.push_back(static_cast<int>(points.size()));
        faces.push_back({a.Material(f), a.Tag(f), a.Kind(f), a.FaceHasUVs(f), a.FaceHasNormals(f)});
    }
    scene::Object mirrored;
    mirrored.AddVertices(positions, tags);
    mirrored.AddFaces(starts, points, uvs, normals, faces);
    object.Merge(mirrored);
    // Cleared only after Merge has returned, so a throw leaves the mirror set; a later freeze then
    // sees kNone and adds no second copy.
    SetMirror(object, MirrorAxis::kNone);
}

}  // namespace vintrax::hostsim

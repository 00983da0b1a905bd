// A document as short text, so a table of cases can state the whole document a
// file gives in one string.
#pragma once

#include <charconv>
#include <span>
#include <string>
#include <vector>

#include "obj/obj.h"

namespace vintrax::obj::testing {

// GCC 12 at -O3 warns of an overlapping memcpy inside "literal" + std::string
// (its bug 105329); the code below is correct.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

// One line per object: `[name]: x,y,z[ extras] ... | [l:|p:]corners[/uvs][//normals] material group/smoothing ...`
// (material by name, "-" for none), then `materials: ...` in document order.
// Faces show their state by content, not by table index, so two files that say
// the same thing in a different order dump the same objects. With usedOnly,
// vertices no face uses are left out and corners count the others only.
inline std::string DumpObjects(const ObjScene& scene, bool usedOnly = false) {
    auto number = [](float v) {
        char digits[32];
        return std::string(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
    };
    auto list = [](std::span<const int> values) {
        std::string out;
        for (std::size_t i = 0; i < values.size(); ++i) out += (i ? "," : "") + std::to_string(values[i]);
        return out;
    };
    const scene::Document& doc = *scene.document;
    std::string out;
    for (int i = 0; i < doc.ObjectCount(); ++i) {
        const scene::Object& o = *doc.GetObject(i);
        out += "[" + o.name + "]:";
        std::vector<int> rank(static_cast<std::size_t>(o.VertexCount()));
        int kept = 0;
        for (int v = 0; v < o.VertexCount(); ++v) {
            rank[static_cast<std::size_t>(v)] = kept;
            if (usedOnly && o.VertexRefCount(v) <= 0) continue;
            ++kept;
            const Point3 p = o.Vertex(v);
            out += " " + number(p.x) + "," + number(p.y) + "," + number(p.z);
            if (const int tag = o.VertexTag(v); tag > 0) {
                const TextSpan& extras = scene.vertexExtras.at(static_cast<std::size_t>(tag) - 1);
                out += "[" + std::string(scene.text.substr(extras.offset, extras.length)) + "]";
            }
        }
        out += " |";
        for (int f = 0; f < o.FaceCount(); ++f) {
            std::vector<int> corners;
            for (const int point : o.FacePoints(f)) corners.push_back(rank.at(static_cast<std::size_t>(point)));
            const scene::FaceKind kind = o.KindOfFace(f);
            out += kind == scene::FaceKind::kLine ? " l:" : kind == scene::FaceKind::kPoint ? " p:" : " ";
            out += list(corners);
            if (!o.FaceUVs(f).empty()) out += "/" + list(o.FaceUVs(f));
            if (!o.FaceNormals(f).empty()) out += "//" + list(o.FaceNormals(f));
            const int m = o.FaceMaterial(f);
            out += " " + (m < 0 ? std::string("-") : *doc.MaterialName(m));
            const FaceState& state = scene.faceStates.at(static_cast<std::size_t>(o.FaceTag(f)));
            out += " " + state.group + "/" + state.smoothing;
        }
        out += "\n";
    }
    return out;
}

inline std::string Dump(const ObjScene& scene) {
    std::string out = DumpObjects(scene);
    const scene::Document& doc = *scene.document;
    if (doc.MaterialCount() > 0) {
        out += "materials:";
        for (int m = 0; m < doc.MaterialCount(); ++m) out += " " + *doc.MaterialName(m);
        out += "\n";
    }
    return out;
}

}  // namespace vintrax::obj::testing

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

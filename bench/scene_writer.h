// The scenes the end-to-end benchmark runs the tool on, generated when it runs
// (hundreds of megabytes are never committed). Each is shaped like exporter
// output and has clones the update really rebuilds: every clone was copied from
// an older version of its source, so the rebuild writes it anew.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vintrax::bench {

enum class SceneKind {
    // Parts with v, vt, vn, usemtl, s and v/vt/vn quads; every second part a
    // clone of the one before.
    kTextured,
    // One large source with v/vt quads and many empty placeholder clones: the
    // output is many times the input.
    kOneLargeSource,
    // Many small parts with v quads, every fiftieth a clone of the one before.
    kManySmall,
    // One-triangle parts, every fiftieth a clone of the one before: what the
    // tool costs per object rather than per byte.
    kTriangles,
    // The same with five times as many parts.
    kMillionTriangles,
    // Pairs of a one-triangle source and its clone: the stand-in host's cost
    // per rebuilt small clone.
    kTrianglePairs,
    // Parts of many sizes with v, vt, vn, usemtl, s and a mix of quads and
    // triangles in several corner forms; every second part a clone of the one
    // before.
    kMixed,
    // Parts of 20 x 20 vertices, each in a group of its own with a name of
    // 25 KB, every tenth a clone of the one before: what reading in chunks
    // must not copy into every chunk.
    kLongGroupNames,
    // Parts of 11 x 11 vertices whose every quad has a material of its own,
    // every fiftieth a clone of the one before.
    kManyMaterials,
    // One-triangle parts of random shapes, every tenth a copy of an earlier
    // part moved into its own place as a modeller moves one (each coordinate
    // p + t rounded to float) and written out with a name of its own, every
    // fiftieth a clone: what finding copies costs.
    kBakedCopies,
};

std::string_view SceneName(SceneKind kind);

struct SceneShape {
    int objects = 0;   // o lines, clones included
    int gridSide = 0;  // each part (kOneLargeSource: the source) is a grid of
                       // gridSide x gridSide vertices (kMixed: the sides'
                       // mean; the one-triangle kinds: unused)
};

// The shape the README's table shows.
SceneShape DefaultShape(SceneKind kind);

// Writes the scene to `path`; returns its size in bytes. Throws
// std::runtime_error when the file cannot be written.
std::uint64_t WriteScene(SceneKind kind, const SceneShape& shape, const std::string& path);

}  // namespace vintrax::bench

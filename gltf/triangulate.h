// Faces of any number of corners as triangles.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vintrax::gltf {

// The Newell normal of a polygon of `count` corners (positions: x, y, z per
// corner, in order), not normalised: its length is twice the area of a
// planar polygon, and it points the way the corners turn counter-clockwise.
void NewellNormal(const float* positions, std::size_t count, float normal[3]);

// Splits a face of `count` >= 3 corners into count - 2 triangles, writing
// 3 * (count - 2) corner numbers (0 .. count - 1) to `triangles`; returns how
// many. The triangles of a simple polygon cover its area exactly and turn as
// its corners do, convex or not: ears are clipped in the plane of the Newell
// normal. Degenerate or self-intersecting faces still give count - 2
// triangles: what no ear can be clipped from is fanned.
std::size_t Triangulate(std::uint32_t* triangles, const float* positions, std::size_t count);

}  // namespace vintrax::gltf

// The "Update Clones" command: finding clones and their sources in the open
// document, working out anchor points and rebuilding each clone from its source.
//
// The functions over handles reach the document only through the bound host
// functions (host/host_calls.h); the table must be bound (HostFunctionsCallable()).
// The plain functions below them hold the command's rules over caller-owned
// arrays, so that a caller with its own scene model gets the same bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "host/host_types.h"

namespace vintrax {

// Rebuilds every visible clone whose source is a visible object, in ascending
// object index. Returns 1 when at least one clone was rebuilt, else 0.
// Never throws: when working memory runs out the run stops, its containers are
// released, the rebuilds already made stay, and the result says whether any was.
int UpdateClones(DocumentHandle document) noexcept;

// Index of the first material whose whole name is the marker material's name
// (letter case aside), or -1. Stops reading materials at the match.
int FindMarkerMaterial(DocumentHandle document);

// Replaces `clone`'s vertices and faces by a frozen copy of `source`, translated so
// that the copy's anchor lands on the clone's anchor (marker centroids when both
// have marker faces, else bounding-box centres; untranslated when no pair exists).
// - `source` and `clone` are different objects of the same document.
// - markerIndex is a material index, or -1 when there is no marker material.
// - `source` is only copied; the clone's settings, handle and slot are kept.
// Returns false, leaving the clone untouched, only when the host could not make
// the copy. The copy is destroyed on every path, also when an allocation throws.
bool RebuildClone(ObjectHandle source, ObjectHandle clone, int markerIndex);

// MarkerCentroid over the corners of the object's faces whose material is
// markerIndex and the object's vertex positions.
bool GetMarkerCentroid(ObjectHandle object, Point3* anchor, int markerIndex);

// UsedBoundsCentre over the object's vertices, those with a reference count above
// zero being the used ones.
bool GetUsedBoundsCentre(ObjectHandle object, Point3* anchor);

// Which visible object is the source a clone names. Built from (name, object
// index) for the visible objects; a name counts as the library reads it from the
// host (NameAsSeen: up to its first NUL, at most kObjectNameBytesSeen bytes) and
// is compared byte for byte, letter case included. The index keeps its own copy
// of the names.
class NameIndex {
public:
    // Makes room for `count` distinct names. May throw std::bad_alloc.
    void Reserve(std::size_t count);
    // Records that the visible object `object` (0 or more) bears `name`. May throw
    // std::bad_alloc, leaving the index as it was.
    void Add(std::string_view name, int object);
    // The greatest object index recorded under `name`, or -1. When objects are
    // added in ascending index this is the last visible object of that name.
    int Find(std::string_view name) const noexcept;

    // The same as Add for each of names[i], objects[i] in turn, and as Find for
    // each names[i] into found[i]. A large table's slots lie far apart in memory,
    // so in a batch they are fetched ahead, all at once. Add may throw std::bad_alloc, and
    // the names added before it stay.
    void Add(const std::string_view* names, const int* objects, std::size_t count);
    void Find(const std::string_view* names, int* found, std::size_t count) const noexcept;

private:
    struct Entry {
        std::size_t offset;  // into bytes_
        int length;
        int object;
    };
    void Grow(std::size_t capacity);
    void Insert(std::string_view seen, std::uint32_t hash, int object);
    int Lookup(std::string_view seen, std::uint32_t hash) const noexcept;

    // Open addressing with linear probing: the name's 32-bit hash above the
    // entry's number plus one, 0 for an empty slot. The hash both places the
    // slot and spares reading the bytes of most names that differ.
    std::vector<std::uint64_t> slots_;
    std::vector<Entry> entries_;
    std::vector<char> bytes_;
};

// What one object offers as an anchor: its marker centroid and its used-bounds
// centre, each only when it has one.
struct ObjectAnchors {
    bool hasMarkerCentroid;
    Point3 markerCentroid;
    bool hasBoundsCentre;
    Point3 boundsCentre;
};

// The anchors by which a source's copy is aligned with its clone, both of one
// kind: marker centroids when a marker material exists and both have one, else
// used-bounds centres when both have one. Returns false, leaving the outputs
// untouched, when no such pair exists. The fields are read source before clone
// and markers before bounds, each only when the ones before have not settled
// the answer, so a caller need not work out what they settle (has... false).
bool PickAnchors(bool markerMaterialExists, const ObjectAnchors& source, const ObjectAnchors& clone,
                 Point3* sourceAnchor, Point3* cloneAnchor) noexcept;

// Centroid of the distinct vertices named by `corners` (the corners of an
// object's marker faces, in any order, repeats allowed) below vertexCount,
// summed in ascending vertex index and divided by their number. Indexes below 0
// or from vertexCount on are ignored. `corners` is sorted in place. Returns
// false, leaving *anchor untouched, when no corner names a vertex.
bool MarkerCentroid(const Point3* positions, int vertexCount, int* corners, std::size_t cornerCount,
                    Point3* anchor) noexcept;

// Centre of the bounding box of the vertices whose `used` byte is not zero (those
// faces use): per axis the halved sum of the bounds, each bound replaced by every
// coordinate not beyond it in ascending vertex order. Returns false, leaving
// *anchor untouched, when no vertex is used.
bool UsedBoundsCentre(const Point3* positions, const unsigned char* used, int vertexCount, Point3* anchor) noexcept;

}  // namespace vintrax

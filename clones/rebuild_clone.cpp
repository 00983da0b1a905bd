#include "clones/clones.h"
#include "host/host_calls.h"

namespace vintrax {
namespace {

// Measures only what PickAnchors reads: the clone's marker centroid only after the
// copy's was found, the bounds only when the markers gave no pair. So an object
// without marker faces is never scanned twice, and the host sees the same calls.
bool MeasureAnchors(ObjectHandle copy, ObjectHandle clone, int markerIndex, Point3* copyAnchor, Point3* cloneAnchor) {
    ObjectAnchors copyAnchors = {};
    ObjectAnchors cloneAnchors = {};
    const bool markerMaterialExists = markerIndex != -1;
    if (markerMaterialExists) {
        copyAnchors.hasMarkerCentroid = GetMarkerCentroid(copy, &copyAnchors.markerCentroid, markerIndex);
        if (copyAnchors.hasMarkerCentroid)
            cloneAnchors.hasMarkerCentroid = GetMarkerCentroid(clone, &cloneAnchors.markerCentroid, markerIndex);
    }
    if (!(copyAnchors.hasMarkerCentroid && cloneAnchors.hasMarkerCentroid)) {
        copyAnchors.hasBoundsCentre = GetUsedBoundsCentre(copy, &copyAnchors.boundsCentre);
        if (copyAnchors.hasBoundsCentre)
            cloneAnchors.hasBoundsCentre = GetUsedBoundsCentre(clone, &cloneAnchors.boundsCentre);
    }
    return PickAnchors(markerMaterialExists, copyAnchors, cloneAnchors, copyAnchor, cloneAnchor);
}

// Each vertex gets its own subtraction and addition, each rounded to float; the
// offset cloneAnchor - copyAnchor is never formed, since rounding it once would
// give other bits.
void TranslateUsedVertices(ObjectHandle object, const Point3& from, const Point3& to) {
    const int count = host::MQObj_GetVertexCount(object);
    for (int vertex = 0; vertex < count; ++vertex) {
        if (host::MQObj_GetVertexRefCount(object, vertex) <= 0) continue;
        Point3 p = {};
        host::MQObj_GetVertex(object, vertex, &p);
        const float dx = p.x - from.x;
        const float dy = p.y - from.y;
        const float dz = p.z - from.z;
        const Point3 q = {dx + to.x, dy + to.y, dz + to.z};
        host::MQObj_SetVertex(object, vertex, &q);
    }
}

}  // namespace

bool RebuildClone(ObjectHandle source, ObjectHandle clone, int markerIndex) {
    const ObjectHandle copy = host::MQObj_Clone(source);
    // Emptying the clone with nothing to refill it would lose the user's object.
    if (copy == nullptr) return false;
    host::MQObj_Freeze(copy, kFreezeAll);

    Point3 copyAnchor = {};
    Point3 cloneAnchor = {};
    bool anchored = false;
    try {
        // Worked out before the clone is emptied: its current place is what it keeps.
        anchored = MeasureAnchors(copy, clone, markerIndex, &copyAnchor, &cloneAnchor);
    } catch (...) {
        // An anchor routine ran out of memory; the copy never entered the document,
        // so it must not outlive this call.
        host::MQObj_Delete(copy);
        throw;
    }
    if (anchored) TranslateUsedVertices(copy, copyAnchor, cloneAnchor);

    // Deleting in ascending order keeps the other indexes valid until compaction.
    const int cloneVertexCount = host::MQObj_GetVertexCount(clone);
    for (int vertex = 0; vertex < cloneVertexCount; ++vertex) host::MQObj_DeleteVertex(clone, vertex, 1);
    host::MQObj_Merge(clone, copy);
    host::MQObj_Compact(clone);
    host::MQObj_Delete(copy);
    return true;
}

}  // namespace vintrax

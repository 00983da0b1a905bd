// The host's 140 exported functions, in the order the plug-in looks them up, and
// for the 22 it calls, their signature and what it relies on. This is the one
// place they are written: the slot numbers, the function-pointer types, the
// typed calls, the stand-in host's declarations and its call log are all
// expanded from it.
//
//   VINTRAX_HOST_FUNCTION_LIST(NAME, CALLED)
//     NAME(name) for a function the plug-in only binds, and
//     CALLED(name, result, (parameters), (arguments)) for one it calls.
//   VINTRAX_FOR_EACH_HOST_FUNCTION(X)           X(name, ...) for all 140
//   VINTRAX_FOR_EACH_CALLED_HOST_FUNCTION(X)    X(name, result, (parameters), (arguments))
//   VINTRAX_FOR_EACH_UNCALLED_HOST_FUNCTION(X)  X(name)
//
// Counts, indexes and flags are 32-bit signed; buffers and arrays belong to the
// caller. Results the plug-in never reads are declared void: under the C calling
// convention the value a host leaves in the return register is simply ignored.
//
// The order is part of the binding contract (a lookup failure leaves every
// later slot untouched), so never sort this list.
#pragma once

// clang-format off
#define VINTRAX_HOST_FUNCTION_LIST(NAME, CALLED) \
    NAME(MQ_GetWindowHandle) \
    NAME(MQ_CreateObject) \
    NAME(MQ_CreateMaterial) \
    NAME(MQ_ShowFileDialog) \
    NAME(MQ_ImportAxis) \
    NAME(MQ_ExportAxis) \
    NAME(MQ_LoadImage) \
    NAME(MQ_GetSystemPath) \
    NAME(MQ_RefreshView) \
    NAME(MQ_StationCallback) \
    NAME(MQ_SendMessage) \
    /* Count of object slots; indexes 0..count-1 may then be asked for. */ \
    CALLED(MQDoc_GetObjectCount, int, (DocumentHandle document), (document)) \
    /* The object in slot `index`, or null for an empty slot. */ \
    CALLED(MQDoc_GetObject, ObjectHandle, (DocumentHandle document, int index), (document, index)) \
    NAME(MQDoc_GetCurrentObjectIndex) \
    NAME(MQDoc_SetCurrentObjectIndex) \
    NAME(MQDoc_AddObject) \
    NAME(MQDoc_DeleteObject) \
    NAME(MQDoc_GetObjectIndex) \
    /* Count of material slots. */ \
    CALLED(MQDoc_GetMaterialCount, int, (DocumentHandle document), (document)) \
    /* The material in slot `index`, or null for an empty slot. */ \
    CALLED(MQDoc_GetMaterial, MaterialHandle, (DocumentHandle document, int index), (document, index)) \
    NAME(MQDoc_GetCurrentMaterialIndex) \
    NAME(MQDoc_SetCurrentMaterialIndex) \
    NAME(MQDoc_AddMaterial) \
    NAME(MQDoc_DeleteMaterial) \
    NAME(MQDoc_Compact) \
    NAME(MQDoc_ClearSelect) \
    NAME(MQDoc_AddSelectVertex) \
    NAME(MQDoc_DeleteSelectVertex) \
    NAME(MQDoc_IsSelectVertex) \
    NAME(MQDoc_AddSelectLine) \
    NAME(MQDoc_DeleteSelectLine) \
    NAME(MQDoc_IsSelectLine) \
    NAME(MQDoc_AddSelectFace) \
    NAME(MQDoc_DeleteSelectFace) \
    NAME(MQDoc_IsSelectFace) \
    NAME(MQDoc_AddSelectUVVertex) \
    NAME(MQDoc_DeleteSelectUVVertex) \
    NAME(MQDoc_IsSelectUVVertex) \
    NAME(MQDoc_FindMappingFile) \
    NAME(MQDoc_GetScene) \
    NAME(MQDoc_GetParentObject) \
    NAME(MQDoc_GetChildObjectCount) \
    NAME(MQDoc_GetChildObject) \
    NAME(MQDoc_GetGlobalMatrix) \
    NAME(MQDoc_GetGlobalInverseMatrix) \
    NAME(MQDoc_InsertObject) \
    NAME(MQScene_InitSize) \
    NAME(MQScene_GetProjMatrix) \
    NAME(MQScene_GetViewMatrix) \
    NAME(MQScene_FloatValue) \
    NAME(MQScene_GetVisibleFace) \
    /* Destroys a free object. */ \
    CALLED(MQObj_Delete, void, (ObjectHandle object), (object)) \
    /* A new free object, outside the document, with the argument's vertices and faces. */ \
    CALLED(MQObj_Clone, ObjectHandle, (ObjectHandle object), (object)) \
    /* Appends a copy of `source`'s vertices and faces to `destination`; `source` stays valid. */ \
    CALLED(MQObj_Merge, void, (ObjectHandle destination, ObjectHandle source), (destination, source)) \
    /* Bakes the object's modifiers into its geometry. */ \
    CALLED(MQObj_Freeze, void, (ObjectHandle object, int flags), (object, flags)) \
    /* Writes the name, truncated to fit and NUL-terminated within `size` bytes. */ \
    CALLED(MQObj_GetName, void, (ObjectHandle object, char* buffer, int size), (object, buffer, size)) \
    /* n >= 0; vertices are 0..n-1 (deleted ones keep their index until compaction). */ \
    CALLED(MQObj_GetVertexCount, int, (ObjectHandle object), (object)) \
    /* Writes the vertex position. */ \
    CALLED(MQObj_GetVertex, void, (ObjectHandle object, int vertex, Point3* position), (object, vertex, position)) \
    /* Replaces the vertex position. */ \
    CALLED(MQObj_SetVertex, void, (ObjectHandle object, int vertex, const Point3* position), (object, vertex, position)) \
    /* Fills all n positions; `positions` has room for n entries. */ \
    CALLED(MQObj_GetVertexArray, void, (ObjectHandle object, Point3* positions), (object, positions)) \
    /* Count of face slots; faces are 0..count-1. */ \
    CALLED(MQObj_GetFaceCount, int, (ObjectHandle object), (object)) \
    /* k corners; 0 or less for a face that is gone. */ \
    CALLED(MQObj_GetFacePointCount, int, (ObjectHandle object, int face), (object, face)) \
    /* Writes k vertex indexes, each in 0..n-1; `points` has room for k entries. */ \
    CALLED(MQObj_GetFacePointArray, void, (ObjectHandle object, int face, int* points), (object, face, points)) \
    NAME(MQObj_GetFaceCoordinateArray) \
    /* The face's material index. */ \
    CALLED(MQObj_GetFaceMaterial, int, (ObjectHandle object, int face), (object, face)) \
    NAME(MQObj_GetFaceUniqueID) \
    NAME(MQObj_GetFaceIndexFromUniqueID) \
    NAME(MQObj_SetName) \
    NAME(MQObj_AddVertex) \
    /* Removes the vertex (with deleteFaces != 0, also its faces); other indexes stay valid until MQObj_Compact. */ \
    CALLED(MQObj_DeleteVertex, void, (ObjectHandle object, int vertex, int deleteFaces), (object, vertex, deleteFaces)) \
    /* Face corners that use the vertex; 0 or less for a vertex no face uses. */ \
    CALLED(MQObj_GetVertexRefCount, int, (ObjectHandle object, int vertex), (object, vertex)) \
    NAME(MQObj_GetVertexUniqueID) \
    NAME(MQObj_GetVertexIndexFromUniqueID) \
    NAME(MQObj_GetVertexWeight) \
    NAME(MQObj_SetVertexWeight) \
    NAME(MQObj_CopyVertexAttribute) \
    NAME(MQObj_AddFace) \
    NAME(MQObj_DeleteFace) \
    NAME(MQObj_InvertFace) \
    NAME(MQObj_SetFaceMaterial) \
    NAME(MQObj_SetFaceCoordinateArray) \
    NAME(MQObj_GetFaceVertexColor) \
    NAME(MQObj_SetFaceVertexColor) \
    NAME(MQObj_OptimizeVertex) \
    /* Drops deleted vertices and faces and renumbers the rest. */ \
    CALLED(MQObj_Compact, void, (ObjectHandle object), (object)) \
    /* 0 when hidden, any other value when visible. */ \
    CALLED(MQObj_GetVisible, int, (ObjectHandle object), (object)) \
    NAME(MQObj_SetVisible) \
    NAME(MQObj_GetPatchType) \
    NAME(MQObj_SetPatchType) \
    NAME(MQObj_GetPatchSegment) \
    NAME(MQObj_SetPatchSegment) \
    NAME(MQObj_GetShading) \
    NAME(MQObj_SetShading) \
    NAME(MQObj_GetSmoothAngle) \
    NAME(MQObj_SetSmoothAngle) \
    NAME(MQObj_GetMirrorType) \
    NAME(MQObj_SetMirrorType) \
    NAME(MQObj_GetMirrorAxis) \
    NAME(MQObj_SetMirrorAxis) \
    NAME(MQObj_GetMirrorDistance) \
    NAME(MQObj_SetMirrorDistance) \
    NAME(MQObj_GetLatheType) \
    NAME(MQObj_SetLatheType) \
    NAME(MQObj_GetLatheAxis) \
    NAME(MQObj_SetLatheAxis) \
    NAME(MQObj_GetLatheSegment) \
    NAME(MQObj_SetLatheSegment) \
    NAME(MQObj_GetIntValue) \
    NAME(MQObj_GetFloatArray) \
    NAME(MQObj_SetIntValue) \
    NAME(MQObj_SetFloatArray) \
    NAME(MQMat_Delete) \
    NAME(MQMat_GetIntValue) \
    NAME(MQMat_GetFloatArray) \
    /* Likewise for a material. */ \
    CALLED(MQMat_GetName, void, (MaterialHandle material, char* buffer, int size), (material, buffer, size)) \
    NAME(MQMat_GetColor) \
    NAME(MQMat_GetAlpha) \
    NAME(MQMat_GetDiffuse) \
    NAME(MQMat_GetAmbient) \
    NAME(MQMat_GetEmission) \
    NAME(MQMat_GetSpecular) \
    NAME(MQMat_GetPower) \
    NAME(MQMat_GetTextureName) \
    NAME(MQMat_GetAlphaName) \
    NAME(MQMat_GetBumpName) \
    NAME(MQMat_SetIntValue) \
    NAME(MQMat_SetFloatArray) \
    NAME(MQMat_SetName) \
    NAME(MQMat_SetColor) \
    NAME(MQMat_SetAlpha) \
    NAME(MQMat_SetDiffuse) \
    NAME(MQMat_SetAmbient) \
    NAME(MQMat_SetEmission) \
    NAME(MQMat_SetSpecular) \
    NAME(MQMat_SetPower) \
    NAME(MQMat_SetTextureName) \
    NAME(MQMat_SetAlphaName) \
    NAME(MQMat_SetBumpName) \
    NAME(MQMatrix_FloatValue) \
    NAME(MQXmlElem_Value)
// clang-format on

#define VINTRAX_HOST_FUNCTION_SKIP_NAME(name)
#define VINTRAX_HOST_FUNCTION_SKIP_CALLED(name, result, parameters, arguments)
#define VINTRAX_FOR_EACH_HOST_FUNCTION(X) VINTRAX_HOST_FUNCTION_LIST(X, X)
#define VINTRAX_FOR_EACH_CALLED_HOST_FUNCTION(X) VINTRAX_HOST_FUNCTION_LIST(VINTRAX_HOST_FUNCTION_SKIP_NAME, X)
#define VINTRAX_FOR_EACH_UNCALLED_HOST_FUNCTION(X) VINTRAX_HOST_FUNCTION_LIST(X, VINTRAX_HOST_FUNCTION_SKIP_CALLED)

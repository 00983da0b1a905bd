// The host functions as C exports. They are called by foreign code, so nothing
// here trusts its arguments: null handles and out-of-range indexes read and
// write nothing, and results are 0 / null.
#include "hostsim/host_exports.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "host/host_function_list.h"
#include "host/host_function_table.h"
#include "hostsim/call_log_internal.h"
#include "hostsim/host_call_state_internal.h"
#include "hostsim/hostsim.h"
#include "scene/scene.h"

using vintrax::hostsim::FromHandle;
using vintrax::hostsim::HostFunctionScope;
using vintrax::hostsim::LogCall;
using vintrax::hostsim::RecordHostFunctionFailure;
using vintrax::hostsim::ToHandle;
using vintrax::scene::Document;
using vintrax::scene::Object;

// The exports must be callable through the plug-in's function-pointer types, and
// never throw: an exception cannot cross into a plug-in over the C boundary, and
// one escaping half-way through a rebuild would leave the clone emptied. When
// the host runs out of memory, the call stops where it is (the document stays
// consistent), the failure is counted for the host to report, and the plug-in
// goes on as if the operation had done nothing more.
template <typename Proc>
struct NoexceptProc;
template <typename R, typename... Args>
struct NoexceptProc<R(VINTRAX_CALL*)(Args...)> {
    using type = R(VINTRAX_CALL*)(Args...) noexcept;
};
#define VINTRAX_CHECK_SIGNATURE(name, ...)                                         \
    static_assert(std::is_same_v<decltype(&name), NoexceptProc<name##Proc>::type>, \
                  #name " does not match its Proc type or may throw");
VINTRAX_FOR_EACH_CALLED_HOST_FUNCTION(VINTRAX_CHECK_SIGNATURE)
#undef VINTRAX_CHECK_SIGNATURE

namespace {

// Free objects made by MQObj_Clone. MQObj_Delete destroys only what is listed
// here, so a document's own object or a stale handle passed to it is left alone
// instead of being freed twice. An open-addressing table: listing and
// unlisting the copy each rebuild makes allocates nothing once it has grown.
class ObjectSet {
public:
    // Throws std::bad_alloc, listing nothing, when the table cannot grow.
    void Insert(Object* object) {
        if ((size_ + 1) * 2 > slots_.size()) Grow();
        slots_[Find(object)] = object;
        ++size_;
    }
    bool Erase(Object* object) {
        if (slots_.empty()) return false;
        std::size_t hole = Find(object);
        if (slots_[hole] == nullptr) return false;
        // Linear probing: later entries of the same run move up into the hole
        // unless their home lies after it.
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t next = (hole + 1) & mask; slots_[next] != nullptr; next = (next + 1) & mask) {
            const std::size_t home = Home(slots_[next]);
            const bool stays = hole <= next ? hole < home && home <= next : hole < home || home <= next;
            if (stays) continue;
            slots_[hole] = slots_[next];
            hole = next;
        }
        slots_[hole] = nullptr;
        --size_;
        return true;
    }
    int Size() const { return static_cast<int>(size_); }

private:
    std::size_t Home(const Object* object) const {
        const auto bits = reinterpret_cast<std::uintptr_t>(object) >> 4;
        return static_cast<std::size_t>(bits * 2654435761u) & (slots_.size() - 1);
    }
    // The object's slot, or the empty one where it would go.
    std::size_t Find(const Object* object) const {
        const std::size_t mask = slots_.size() - 1;
        std::size_t at = Home(object);
        while (slots_[at] != nullptr && slots_[at] != object) at = (at + 1) & mask;
        return at;
    }
    void Grow() {
        const std::vector<Object*> old =
            std::exchange(slots_, std::vector<Object*>(std::max<std::size_t>(8, slots_.size() * 2), nullptr));
        for (Object* object : old) {
            if (object != nullptr) slots_[Find(object)] = object;
        }
    }

    std::vector<Object*> slots_;  // a power of two of them, null where free
    std::size_t size_ = 0;
};

struct FreeObjects {
    std::mutex mutex;
    ObjectSet live;
};
FreeObjects& Free() {
    static FreeObjects free;
    return free;
}

// An operation that may run out of memory: counted as failed, never thrown.
template <typename Operation>
void Guarded(Operation&& operation) noexcept {
    try {
        operation();
    } catch (...) {
        RecordHostFunctionFailure();
    }
}

const std::string* MaterialFromHandle(MaterialHandle handle) { return reinterpret_cast<const std::string*>(handle); }

void CopyName(const std::string* name, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return;
    std::size_t length = 0;
    if (name != nullptr) {
        length = name->size() < static_cast<std::size_t>(size) - 1 ? name->size() : static_cast<std::size_t>(size) - 1;
        std::memcpy(buffer, name->data(), length);
    }
    buffer[length] = '\0';
}

}  // namespace

namespace vintrax::hostsim {

int LiveFreeObjects() {
    FreeObjects& free = Free();
    const std::lock_guard<std::mutex> lock(free.mutex);
    return free.live.Size();
}

}  // namespace vintrax::hostsim

namespace {

// An object and its geometry lie apart on the heap, and a rebuild reads both
// of a source and a clone: the object kObjectsAhead places on is asked for
// whole (it spans two or three lines), and, as its header has had time to
// arrive, the geometry of the one half as far.
void PrefetchAhead(const Document& model, int index) {
    if (const Object* ahead = model.GetObject(index + Document::kObjectsAhead)) {
        __builtin_prefetch(ahead);
        __builtin_prefetch(reinterpret_cast<const char*>(ahead) + sizeof(Object) - 1);
    }
    if (const Object* nearer = model.GetObject(index + Document::kObjectsAhead / 2)) nearer->PrefetchGeometry();
}

}  // namespace

VINTRAX_HOST_EXPORT int VINTRAX_CALL MQDoc_GetObjectCount(DocumentHandle document) noexcept {
    const HostFunctionScope scope;
    LogCall(vintrax::kHost_MQDoc_GetObjectCount, document);
    return document != nullptr ? FromHandle(document)->ObjectCount() : 0;
}

VINTRAX_HOST_EXPORT ObjectHandle VINTRAX_CALL MQDoc_GetObject(DocumentHandle document, int index) noexcept {
    const HostFunctionScope scope;
    LogCall(vintrax::kHost_MQDoc_GetObject, document, index);
    if (document == nullptr) return nullptr;
    Document& model = *FromHandle(document);
    // Plug-ins walk the objects in order. The guard keeps index + ahead from
    // overflowing near INT_MAX.
    if (index < INT_MAX - Document::kObjectsAhead) PrefetchAhead(model, index);
    return ToHandle(model.GetObject(index));
}

VINTRAX_HOST_EXPORT int VINTRAX_CALL MQDoc_GetMaterialCount(DocumentHandle document) noexcept {
    const HostFunctionScope scope;
    LogCall(vintrax::kHost_MQDoc_GetMaterialCount, document);
    return document != nullptr ? FromHandle(document)->MaterialCount() : 0;
}

VINTRAX_HOST_EXPORT MaterialHandle VINTRAX_CALL MQDoc_GetMaterial(DocumentHandle document, int index) noexcept {
    const HostFunctionScope scope;
    LogCall(vintrax::kHost_MQDoc_GetMaterial, document, index);
    if (document == nullptr) return nullptr;
    // The handle only ever comes back to MQMat_GetName, which reads through it.
    const std::string* name = FromHandle(document)->MaterialName(index);
    return reinterpret_cast<MaterialHandle>(const_cast<std::string*>(name));
}

VINTRAX_HOST_EXPORT int VINTRAX_CALL MQObj_GetVisible(ObjectHandle object) noexcept {
    const HostFunctionScope scope;
    LogCall(vintrax::kHost_MQObj_GetVisible, object);
    return object != nullptr && FromHandle(object)->visible ? 1 : 0;
}

// A null object yields an empty name rather than leaving the buffer unwritten.
VINTRAX_HOST_EXPORT void VINTRAX_CALL MQObj_GetName(ObjectHandle object, char* buffer, int size) noexcept {
    const HostFunctionScope scope;
    LogCall(vintrax::kHost_MQObj_GetName, object, size);
    CopyName(object != nullptr ? &FromHandle(object)->name : nullptr, buffer, size);
}

VINTRAX_HOST_EXPORT void VINTRAX_CALL MQMat_GetName(MaterialHandle material, char* buffer, int size) noexcept {
    const HostFunctionScope scope;
    LogCall(vintrax::kHost_MQMat_GetName, material, size);
    CopyName(MaterialFromHandle(material), buffer, size);
}

VINTRAX_HOST_EXPORT int VINTRAX_CALL MQObj_GetVertexCount(ObjectHandle object) noexcept {
    const HostFunctionScope scope;
    LogCall(vintrax::kHost_MQObj_GetVertexCount, object);
    return object != nullptr ? FromHandle(object)->VertexCount() : 0;
}

VINTRAX_HOST_EXPORT void VINTRAX_CALL MQObj_GetVertexArray(ObjectHandle object, Point3* positions) noexcept {
    const HostFunctionScope scope;
    LogCall(vintrax::kHost_MQObj_GetVertexArray, object);
    if (object == nullptr || positions == nullptr) return;
    const auto all = FromHandle(object)->Positions();
    if (!all.empty()) std::memcpy(positions, all.data(), all.size_bytes());
}

namespace {

// Marks the faces of deleted vertices as host work when any wait: the only
// part of a per-vertex call that may allocate.
void SettleAsHost(const Object& object) noexcept {
    if (!object.DeletionsWaiting()) return;
    const HostFunctionScope scope;
    object.SettleDeletions();
}

}  // namespace

// The plug-in calls these three once per vertex: the model's inline members
// read and write its storage, and, as nothing here allocates but the settling
// above, the calls do not mark themselves as host work, which would take a
// thread-local write on entry and exit.
VINTRAX_HOST_EXPORT int VINTRAX_CALL MQObj_GetVertexRefCount(ObjectHandle object, int vertex) noexcept {
    LogCall(vintrax::kHost_MQObj_GetVertexRefCount, object, vertex);
    if (object == nullptr) return 0;
    const Object& o = *FromHandle(object);
    SettleAsHost(o);
    return o.VertexRefCount(vertex);
}

VINTRAX_HOST_EXPORT void VINTRAX_CALL MQObj_GetVertex(ObjectHandle object, int vertex, Point3* position) noexcept {
    LogCall(vintrax::kHost_MQObj_GetVertex, object, vertex);
    if (object == nullptr || position == nullptr) return;
    const Object& o = *FromHandle(object);
    if (vertex < 0 || vertex >= o.VertexCount()) return;
    *position = o.Vertex(vertex);
}

VINTRAX_HOST_EXPORT void VINTRAX_CALL MQObj_SetVertex(ObjectHandle object, int vertex,
                                                      const Point3* position) noexcept {
    LogCall(vintrax::kHost_MQObj_SetVertex, object, vertex);
    if (object == nullptr) return;
    Object& o = *FromHandle(object);
    if (position == nullptr) {
        o.CountChange();  // called on it all the same
        return;
    }
    o.SetVertex(vertex, *position);
}

VINTRAX_HOST_EXPORT int VINTRAX_CALL MQObj_GetFaceCount(ObjectHandle object) noexcept {
    const HostFunctionScope scope;
    LogCall(vintrax::kHost_MQObj_GetFaceCount, object);
    return object != nullptr ? FromHandle(object)->FaceCount() : 0;
}

VINTRAX_HOST_EXPORT int VINTRAX_CALL MQObj_GetFaceMaterial(ObjectHandle object, int face) noexcept {
    const HostFunctionScope scope;
    LogCall(vintrax::kHost_MQObj_GetFaceMaterial, object, face);
    return object != nullptr ? FromHandle(object)->FaceMaterial(face) : -1;
}

VINTRAX_HOST_EXPORT int VINTRAX_CALL MQObj_GetFacePointCount(ObjectHandle object, int face) noexcept {
    const HostFunctionScope scope;
    LogCall(vintrax::kHost_MQObj_GetFacePointCount, object, face);
    return object != nullptr ? FromHandle(object)->FacePointCount(face) : 0;
}

VINTRAX_HOST_EXPORT void VINTRAX_CALL MQObj_GetFacePointArray(ObjectHandle object, int face, int* points) noexcept {
    const HostFunctionScope scope;
    LogCall(vintrax::kHost_MQObj_GetFacePointArray, object, face);
    if (object == nullptr || points == nullptr) return;
    const auto corners = FromHandle(object)->FacePoints(face);
    if (!corners.empty()) std::memcpy(points, corners.data(), corners.size_bytes());
}

VINTRAX_HOST_EXPORT ObjectHandle VINTRAX_CALL MQObj_Clone(ObjectHandle object) noexcept {
    const HostFunctionScope scope;
    Object* copy = nullptr;
    if (object != nullptr) {
        Guarded([&] {
            std::unique_ptr<Object> made = FromHandle(object)->Clone();
            FreeObjects& free = Free();
            const std::lock_guard<std::mutex> lock(free.mutex);
            free.live.Insert(made.get());
            copy = made.release();
        });
    }
    LogCall(vintrax::kHost_MQObj_Clone, object, 0, nullptr, copy);
    return ToHandle(copy);
}

VINTRAX_HOST_EXPORT void VINTRAX_CALL MQObj_Freeze(ObjectHandle object, int flags) noexcept {
    const HostFunctionScope scope;
    LogCall(vintrax::kHost_MQObj_Freeze, object, flags);
    if (object != nullptr) Guarded([&] { vintrax::hostsim::Freeze(*FromHandle(object)); });
}

// Called once per vertex of every clone emptied: only the first deletion in an
// object may allocate, and only that one goes the long way.
VINTRAX_HOST_EXPORT void VINTRAX_CALL MQObj_DeleteVertex(ObjectHandle object, int vertex, int deleteFaces) noexcept {
    LogCall(vintrax::kHost_MQObj_DeleteVertex, object, vertex);
    if (object == nullptr) return;
    // Keeping a vertex that is still used asks for exact counts first.
    if (deleteFaces == 0) SettleAsHost(*FromHandle(object));
    if (FromHandle(object)->TryDeleteVertex(vertex, deleteFaces != 0)) return;
    const HostFunctionScope scope;
    Guarded([&] { FromHandle(object)->DeleteVertex(vertex, deleteFaces != 0); });
}

VINTRAX_HOST_EXPORT void VINTRAX_CALL MQObj_Merge(ObjectHandle destination, ObjectHandle source) noexcept {
    const HostFunctionScope scope;
    LogCall(vintrax::kHost_MQObj_Merge, destination, 0, source);
    if (destination == nullptr) return;
    if (source == nullptr) {
        FromHandle(destination)->CountChange();  // called on it all the same
        return;
    }
    Guarded([&] { FromHandle(destination)->Merge(*FromHandle(source)); });
}

VINTRAX_HOST_EXPORT void VINTRAX_CALL MQObj_Compact(ObjectHandle object) noexcept {
    const HostFunctionScope scope;
    LogCall(vintrax::kHost_MQObj_Compact, object);
    if (object != nullptr) Guarded([&] { FromHandle(object)->Compact(); });
}

VINTRAX_HOST_EXPORT void VINTRAX_CALL MQObj_Delete(ObjectHandle object) noexcept {
    const HostFunctionScope scope;
    LogCall(vintrax::kHost_MQObj_Delete, object);
    Object* doomed = FromHandle(object);
    {
        FreeObjects& free = Free();
        const std::lock_guard<std::mutex> lock(free.mutex);
        if (!free.live.Erase(doomed)) return;
    }
    delete doomed;
}

// The other host functions exist so that binding all 140 names succeeds; the
// plug-in never calls them. (A called one declared from the list but never
// defined above is not exported, which the stand-in host's own test catches.)
#define VINTRAX_STUB(name)                                                   \
    VINTRAX_HOST_EXPORT void VINTRAX_CALL name(void);                        \
    VINTRAX_HOST_EXPORT void VINTRAX_CALL name(void) {                       \
        std::fputs("stand-in host: " #name " is not implemented\n", stderr); \
        std::abort();                                                        \
    }
VINTRAX_FOR_EACH_UNCALLED_HOST_FUNCTION(VINTRAX_STUB)

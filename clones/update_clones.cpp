#include <algorithm>
#include <string_view>
#include <vector>

#include "clones/clone_name.h"
#include "clones/clones.h"
#include "host/host_calls.h"

namespace vintrax {
namespace {

struct CloneEntry {
    int cloneIndex;
    int sourceLength;
    std::size_t sourceOffset;  // into the run's one buffer of source names
};

// Names go to the index, and sources are looked up, this many at a time, so
// that the index fetches their slots ahead.
constexpr std::size_t kNamesAtOnce = 64;

}  // namespace

int UpdateClones(DocumentHandle document) noexcept {
    const int count = host::MQDoc_GetObjectCount(document);
    if (count <= 0) return 0;

    int result = 0;
    try {
        NameIndex objectNames;
        std::vector<CloneEntry> clones;
        // One buffer for every source name, rather than a string each.
        std::vector<char> sourceNames;
        char buffers[kNamesAtOnce][kObjectNameBufferSize];
        std::string_view names[kNamesAtOnce];
        int objects[kNamesAtOnce];
        std::size_t held = 0;
        for (int index = 0; index < count; ++index) {
            const ObjectHandle object = host::MQDoc_GetObject(document, index);
            if (object == nullptr || host::MQObj_GetVisible(object) == 0) continue;
            char* buffer = buffers[held];
            std::fill(buffer, buffer + kObjectNameBufferSize, '\0');
            host::MQObj_GetName(object, buffer, kObjectNameBufferSize);
            // Bounded even when a host forgets the terminating NUL.
            const std::string_view name(buffer, std::find(buffer, buffer + kObjectNameBufferSize, '\0') - buffer);
            std::string_view sourceName;
            if (ParseCloneName(name, &sourceName)) {
                clones.push_back({index, static_cast<int>(sourceName.size()), sourceNames.size()});
                sourceNames.insert(sourceNames.end(), sourceName.begin(), sourceName.end());
            }
            names[held] = name;
            objects[held] = index;
            if (++held == kNamesAtOnce) {
                objectNames.Add(names, objects, held);
                held = 0;
            }
        }
        objectNames.Add(names, objects, held);

        const int markerIndex = FindMarkerMaterial(document);

        int sources[kNamesAtOnce];
        for (std::size_t first = 0; first < clones.size(); first += kNamesAtOnce) {
            const std::size_t n = std::min(kNamesAtOnce, clones.size() - first);
            for (std::size_t i = 0; i < n; ++i) {
                const CloneEntry& entry = clones[first + i];
                names[i] = std::string_view(sourceNames.data() + entry.sourceOffset,
                                            static_cast<std::size_t>(entry.sourceLength));
            }
            objectNames.Find(names, sources, n);
            for (std::size_t i = 0; i < n; ++i) {
                if (sources[i] < 0) continue;
                const ObjectHandle source = host::MQDoc_GetObject(document, sources[i]);
                const ObjectHandle clone = host::MQDoc_GetObject(document, clones[first + i].cloneIndex);
                if (RebuildClone(source, clone, markerIndex)) result = 1;
            }
        }
    } catch (...) {
        // Only working memory can run out here. Unwinding has released the run's
        // containers; the clones rebuilt so far stay rebuilt, and the host is told so.
    }
    return result;
}

}  // namespace vintrax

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
        for (int index = 0; index < count; ++index) {
            const ObjectHandle object = host::MQDoc_GetObject(document, index);
            if (object == nullptr || host::MQObj_GetVisible(object) == 0) continue;
            char buffer[kObjectNameBufferSize] = {};
            host::MQObj_GetName(object, buffer, kObjectNameBufferSize);
            // Bounded even when a host forgets the terminating NUL.
            const std::string_view name(buffer, std::find(buffer, buffer + kObjectNameBufferSize, '\0') - buffer);
            objectNames.Add(name, index);
            std::string_view sourceName;
            if (ParseCloneName(name, &sourceName)) {
                clones.push_back({index, static_cast<int>(sourceName.size()), sourceNames.size()});
                sourceNames.insert(sourceNames.end(), sourceName.begin(), sourceName.end());
            }
        }

        const int markerIndex = FindMarkerMaterial(document);

        for (const CloneEntry& entry : clones) {
            const int sourceIndex = objectNames.Find(std::string_view(sourceNames.data() + entry.sourceOffset,
                                                                      static_cast<std::size_t>(entry.sourceLength)));
            if (sourceIndex < 0) continue;
            const ObjectHandle source = host::MQDoc_GetObject(document, sourceIndex);
            const ObjectHandle clone = host::MQDoc_GetObject(document, entry.cloneIndex);
            if (RebuildClone(source, clone, markerIndex)) result = 1;
        }
    } catch (...) {
        // Only working memory can run out here. Unwinding has released the run's
        // containers; the clones rebuilt so far stay rebuilt, and the host is told so.
    }
    return result;
}

}  // namespace vintrax

/*
 * Scans the document's materials in index order and returns the first one whose name is the marker
 * material's. Each name is read into a zeroed local buffer, and null material handles are skipped.
 */
#include <algorithm>
#include <string_view>

#include "clones/clone_name.h"
#include "clones/clones.h"
#include "host/host_calls.h"

namespace vintrax {

int FindMarkerMaterial(DocumentHandle document) {
    const int count = host::MQDoc_GetMaterialCount(document);
    for (int index = 0; index < count; ++index) {
        const MaterialHandle material = host::MQDoc_GetMaterial(document, index);
        if (material == nullptr) continue;
        // The buffer is zeroed so that a host that writes nothing leaves an empty name.
        char buffer[kMaterialNameBufferSize] = {};
        host::MQMat_GetName(material, buffer, kMaterialNameBufferSize);
        // Bounded even when a host forgets the terminating NUL.
        const std::string_view name(buffer, std::find(buffer, buffer + kMaterialNameBufferSize, '\0') - buffer);
        if (IsMarkerMaterialName(name)) return index;
    }
    return -1;
}

}  // namespace vintrax

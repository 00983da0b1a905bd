// The tool's whole update path in one process, on arbitrary bytes as an OBJ
// file: read, run the command, write the changed clones, read the result back.
// Only here does the writer meet objects whose vertex count changed, so only
// here are later face lines renumbered and pools referenced from afar. The
// output must be a file the reader accepts and that holds exactly the updated
// document, whatever the update did.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "clones/clones.h"
#include "fuzz/fuzz_obj_document.h"
#include "host/host_function_table.h"
#include "hostsim/hostsim.h"
#include "hostsim/module_path.h"
#include "obj/obj.h"
#include "tools/vintrax-update/update_run.h"

namespace {

using vintrax::obj::ObjError;
using vintrax::obj::ObjScene;
using vintrax::obj::ReadObj;
using vintrax::obj::WriteObj;
using vintrax::obj::fuzzing::SameObject;
using vintrax::platform::StringSink;
using vintrax::scene::Object;
using vintrax::scene::SameGeometry;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool bound = vintrax::BindHostFunctions(vintrax::hostsim::HostModulePath().c_str()) == 1;
    if (!bound) std::abort();

    ObjScene scene;
    try {
        scene = ReadObj(std::string(reinterpret_cast<const char*>(data), size), "in.obj");
    } catch (const ObjError&) {
        return 0;  // rejections are the round-trip target's business
    }
    const int count = scene.document->ObjectCount();
    std::vector<std::unique_ptr<Object>> before;
    for (int i = 0; i < count; ++i) before.push_back(scene.document->GetObject(i)->Clone());

    const int result = vintrax::UpdateClones(vintrax::hostsim::ToHandle(*scene.document));
    if (result != 0 && result != 1) std::abort();
    if (vintrax::hostsim::LiveFreeObjects() != 0) std::abort();

    // As the tool does: only objects whose geometry changed are written anew.
    std::vector<bool> changed(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) changed[i] = !SameGeometry(*before[i], *scene.document->GetObject(i));

    StringSink written;
    try {
        WriteObj(scene, changed, written);
    } catch (const ObjError& error) {
        // The one document an update can make that no file says: an unnamed
        // leading object whose lines were all a clone's, and the clone rebuilt
        // from a source with no used vertex. (The tool holds such clones back.)
        if (std::string_view(error.what()).find("cannot write the unnamed object") == std::string_view::npos)
            std::abort();
        return 0;
    }
    ObjScene again;
    try {
        again = ReadObj(written.text, "out.obj");
    } catch (const ObjError&) {
        std::abort();
    }
    if (again.document->ObjectCount() != count || again.texcoordCount != scene.texcoordCount ||
        again.normalCount != scene.normalCount)
        std::abort();
    for (int i = 0; i < count; ++i) {
        // A file has no holes: compare with the object as compacted.
        const std::unique_ptr<Object> updated = scene.document->GetObject(i)->Clone();
        updated->Compact();
        if (!SameObject(scene, *updated, again, *again.document->GetObject(i))) std::abort();
    }
    return 0;
}

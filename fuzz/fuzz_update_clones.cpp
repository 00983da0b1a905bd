// The whole command on documents decoded from arbitrary bytes: odd names, hidden
// objects, empty slots, mirror modifiers, NaN/infinite/denormal coordinates,
// repeated corners. Besides the sanitizers' checks: no object other than a visible
// clone ever changes, and no temporary copy outlives the run.
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "clones/clone_name.h"
#include "clones/clones.h"
#include "host/host_function_table.h"
#include "hostsim/hostsim.h"
#include "hostsim/module_path.h"
#include "scene/compare.h"
#include "scene/scene.h"
#include "tests/support/empty_slots.h"

namespace {

// Turns the fuzzer's input into a stream of decoding choices; once the data is used up every read
// gives zero, so inputs of any length still decode to a whole document.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    float Float() {
        std::uint32_t bits = 0;
        // Four bytes, first one highest, reinterpreted as a float, so any bit pattern arrives:
        // NaN, infinities, denormals and negative zero included.
        for (int i = 0; i < 4; ++i) bits = bits << 8 | Byte();
        return std::bit_cast<float>(bits);
    }
    std::string Text(std::size_t length) {
        std::string s;
        // Stops at the end of the data rather than padding with zeros, so a name can come out
        // shorter than asked.
        for (std::size_t i = 0; i < length && pos_ < size_; ++i) s.push_back(static_cast<char>(Byte()));
        return s;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

const char* const kNames[] = {"Box",
                              "box",
                              "vintrax[Box]",
                              "VINTRAX[Box]tail",
                              "vintrax[box]",
                              "vintrax[Box",
                              "vintrax[]",
                              "vintrax[vintrax[Box]]",
                              ""};
const char* const kMaterials[] = {"vintraxMarker", "VINTRAXMARKER", "plain", "vintraxMarker2"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool bound = vintrax::BindHostFunctions(vintrax::hostsim::HostModulePath().c_str()) == 1;
    if (!bound) std::abort();

    Bytes in(data, size);
    vintrax::scene::Document document;
    // Zero to four material slots; a pick of 4 mod 5 leaves an empty slot, the others name one of
    // the four table entries.
    const int materials = in.Byte() % 5;
    for (int m = 0; m < materials; ++m) {
        const std::uint8_t pick = in.Byte();
        if (pick % 5 == 4) {
            vintrax::testing::AddEmptyMaterialSlot(document);
        } else {
            document.AddMaterial(kMaterials[pick % 5]);
        }
    }
    const int objects = in.Byte() % 7;
    for (int o = 0; o < objects; ++o) {
        const std::uint8_t pick = in.Byte();
        // A pick of 0xFF makes an empty object slot instead of an object.
        if (pick == 0xFF) {
            vintrax::testing::AddEmptyObjectSlot(document);
            continue;
        }
        // Mostly names from the table, sometimes raw bytes (longer than the host's
        // name buffer included).
        const std::size_t table = sizeof(kNames) / sizeof(kNames[0]);
        // Residues 0 to 8 of pick mod 16 take the table name at that place; 9 to 15 read up to 79
        // raw bytes.
        std::string name = pick % 16 < table ? kNames[pick % 16] : in.Text(in.Byte() % 80);
        vintrax::scene::Object& object = document.AddObject(std::move(name));
        // The pick's top bit hides the object.
        object.visible = (pick & 0x80) == 0;
        vintrax::hostsim::SetMirror(object,
                                    static_cast<vintrax::hostsim::MirrorAxis>(static_cast<int>(in.Byte() % 4) - 1));
        const int vertices = in.Byte() % 12;
        for (int v = 0; v < vertices; ++v) object.AddVertex({in.Float(), in.Float(), in.Float()});
        // Faces only with vertices: each corner is a byte mod the vertex count, which would divide
        // by zero otherwise. Corners may repeat, and the material runs from -1 to 4, which can
        // exceed the slots added.
        const int faces = vertices == 0 ? 0 : in.Byte() % 6;
        for (int f = 0; f < faces; ++f) {
            const int corners = in.Byte() % 5 + 1;
            std::vector<int> points;
            for (int c = 0; c < corners; ++c) points.push_back(in.Byte() % vertices);
            object.AddFace(points, static_cast<int>(in.Byte() % 6) - 1);
        }
    }

    // Copies taken before the run; an empty slot keeps a null entry so that before[i] lines up
    // with object i.
    std::vector<std::unique_ptr<vintrax::scene::Object>> before;
    for (int i = 0; i < document.ObjectCount(); ++i) {
        const auto* object = document.GetObject(i);
        before.push_back(object ? object->Clone() : nullptr);
    }

    const int result = vintrax::UpdateClones(vintrax::hostsim::ToHandle(document));
    if (result != 0 && result != 1) std::abort();
    // Every temporary copy RebuildClone made must be deleted by now, however the run ended.
    if (vintrax::hostsim::LiveFreeObjects() != 0) std::abort();

    std::string source;
    for (int i = 0; i < document.ObjectCount(); ++i) {
        const auto* object = document.GetObject(i);
        if (object == nullptr) continue;
        const bool clone =
            object->visible && vintrax::ParseCloneName(object->name.substr(0, vintrax::kObjectNameBytesSeen), &source);
        if (!clone && !vintrax::scene::SameGeometry(*object, *before[static_cast<std::size_t>(i)])) std::abort();
    }
    return 0;
}

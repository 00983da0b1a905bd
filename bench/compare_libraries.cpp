// Runs the command of two library files side by side on the same seeded random
// scenes, each file bound to its own stand-in host document, and compares every
// resulting position, face and setting bit for bit. For checking that a change
// of the library changes no result: build the library of the older tree
// elsewhere, then
//   compare_libraries OLD/vintrax.so NEW/vintrax.so [--scenes=N] [--seed=S]
// Exit status 0 when every scene came out the same, 1 at the first difference.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "hostsim/hostsim.h"
#include "hostsim/plugin_host.h"
#include "scene/scene.h"
#include "tests/support/empty_slots.h"

namespace {

using vintrax::hostsim::PluginHost;
using vintrax::scene::Document;
using vintrax::scene::Object;

// Only the engine's own outputs, never a distribution: the two documents of a
// scene are made from the same seed and must come out the same.
class Random {
public:
    explicit Random(std::uint64_t seed) : engine_(seed) {}
    std::uint64_t Next() { return engine_(); }
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
    bool Chance(int percent) { return Below(100) < percent; }

    float Coordinate() {
        switch (Below(24)) {
            case 23:
                return Below(4) == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
            case 0: return static_cast<float>(Below(21) - 10);  // small integers, ties in the bounds
            case 1: return Below(2) == 0 ? 0.0f : -0.0f;
            case 2: return FloatFromBits(static_cast<std::uint32_t>(Next()) & 0x807FFFFFu);  // denormals
            case 3: {
                // Far from the origin: 1e6 to 1e38, either sign.
                const std::uint32_t exponent = 147u + static_cast<std::uint32_t>(Below(106));
                return FloatFromBits((static_cast<std::uint32_t>(Below(2)) << 31) | (exponent << 23) |
                                     (static_cast<std::uint32_t>(Next()) & 0x7FFFFFu));
            }
            default: {
                // Ordinary values of every mantissa: -1000 to 1000.
                const std::uint32_t exponent = 117u + static_cast<std::uint32_t>(Below(20));
                return FloatFromBits((static_cast<std::uint32_t>(Below(2)) << 31) | (exponent << 23) |
                                     (static_cast<std::uint32_t>(Next()) & 0x7FFFFFu));
            }
        }
    }

private:
    static float FloatFromBits(std::uint32_t bits) {
        float f = 0;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    std::mt19937_64 engine_;
};

// Names that share prefixes, differ in letter case or past the 63 bytes the
// library reads, or hold bytes above 0x7F.
std::string SourceName(Random& random) {
    static const char* const kStems[] = {"t_1", "t_12", "t_123", "Arm", "arm", "ARM", "Arm ", "plate", "\xC4\x80x"};
    const std::string long63(63, 'L');
    switch (random.Below(6)) {
        case 0: return long63 + static_cast<char>('a' + random.Below(3));
        case 1: return std::string(60, 'p') + std::to_string(random.Below(3));
        default: return kStems[random.Below(static_cast<int>(std::size(kStems)))];
    }
}

std::string ObjectName(Random& random) {
    static const char* const kPrefixes[] = {"vintrax[", "VINTRAX[", "vIntrax["};
    if (random.Chance(45)) return SourceName(random);
    std::string name = kPrefixes[random.Below(3)] + SourceName(random);
    switch (random.Below(5)) {
        case 0: return name;  // no closing bracket: not a clone
        case 1: return name + "] " + std::to_string(random.Below(100));
        case 2: return "vintrax[missing]";
        default: return name + "]";
    }
}

void AddGeometry(Random& random, Object& object, int materials) {
    const int vertices = random.Chance(15) ? 0 : 1 + random.Below(12);
    // Some objects lie flat in a plane through the origin, where only the sign
    // of zero tells the bounds apart.
    const int flat = random.Chance(20) ? random.Below(3) : -1;
    for (int v = 0; v < vertices; ++v) {
        float c[3] = {random.Coordinate(), random.Coordinate(), random.Coordinate()};
        if (flat >= 0) c[flat] = random.Below(2) == 0 ? 0.0f : -0.0f;
        object.AddVertex({c[0], c[1], c[2]});
    }
    if (vertices == 0) return;
    const int faces = random.Below(6);
    for (int f = 0; f < faces; ++f) {
        std::vector<int> points(static_cast<std::size_t>(1 + random.Below(4)));
        for (int& p : points) p = random.Below(vertices);
        // Corners of one face are distinct in any real mesh.
        bool distinct = true;
        for (std::size_t i = 0; i < points.size(); ++i) {
            for (std::size_t j = 0; j < i; ++j) distinct = distinct && points[i] != points[j];
        }
        if (!distinct) continue;
        object.AddFace(points, random.Below(materials + 1) - 1);
    }
    if (random.Chance(10))
        vintrax::hostsim::SetMirror(object, static_cast<vintrax::hostsim::MirrorAxis>(random.Below(3)));
}

void BuildScene(std::uint64_t seed, Document& document) {
    Random random(seed);
    const int materials = random.Below(4);
    for (int m = 0; m < materials; ++m) document.AddMaterial("plain" + std::to_string(m));
    if (random.Chance(70)) document.AddMaterial(random.Chance(50) ? "vintraxMarker" : "VINTRAXmarker");
    const int objects = 1 + random.Below(random.Chance(10) ? 400 : 40);
    for (int i = 0; i < objects; ++i) {
        if (random.Chance(3)) {
            vintrax::testing::AddEmptyObjectSlot(document);
            continue;
        }
        Object& object = document.AddObject(ObjectName(random));
        object.visible = !random.Chance(20);
        AddGeometry(random, object, document.MaterialCount());
    }
}

std::vector<std::uint32_t> Bits(const Object& object) {
    std::vector<std::uint32_t> out;
    out.push_back(static_cast<std::uint32_t>(object.visible));
    out.push_back(static_cast<std::uint32_t>(object.VertexCount()));
    for (int v = 0; v < object.VertexCount(); ++v) {
        const Point3 p = object.Vertex(v);
        for (const float f : {p.x, p.y, p.z}) {
            std::uint32_t bits = 0;
            std::memcpy(&bits, &f, sizeof bits);
            out.push_back(bits);
        }
        out.push_back(static_cast<std::uint32_t>(object.VertexDeleted(v)));
    }
    out.push_back(static_cast<std::uint32_t>(object.FaceCount()));
    for (int f = 0; f < object.FaceCount(); ++f) {
        out.push_back(static_cast<std::uint32_t>(object.FaceMaterial(f)));
        out.push_back(static_cast<std::uint32_t>(object.FaceDeleted(f)));
        for (const int p : object.FacePoints(f)) out.push_back(static_cast<std::uint32_t>(p));
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OLD_LIBRARY NEW_LIBRARY [--scenes=N] [--seed=S]\n", argv[0]);
        return 2;
    }
    long scenes = 20000;
    std::uint64_t firstSeed = 1;
    for (int i = 3; i < argc; ++i) {
        if (std::strncmp(argv[i], "--scenes=", 9) == 0) scenes = std::strtol(argv[i] + 9, nullptr, 10);
        if (std::strncmp(argv[i], "--seed=", 7) == 0) firstSeed = std::strtoull(argv[i] + 7, nullptr, 10);
    }
    std::string error;
    const std::unique_ptr<PluginHost> older = PluginHost::Open(argv[1], &error);
    if (older == nullptr) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    const std::unique_ptr<PluginHost> newer = PluginHost::Open(argv[2], &error);
    if (newer == nullptr) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }

    long objects = 0;
    long rebuilt = 0;
    for (long s = 0; s < scenes; ++s) {
        const std::uint64_t seed = firstSeed + static_cast<std::uint64_t>(s);
        Document a;
        Document b;
        BuildScene(seed, a);
        BuildScene(seed, b);
        const std::vector<std::vector<std::uint32_t>> before = [&] {
            std::vector<std::vector<std::uint32_t>> all;
            for (int i = 0; i < a.ObjectCount(); ++i)
                all.push_back(a.GetObject(i) ? Bits(*a.GetObject(i)) : std::vector<std::uint32_t>{});
            return all;
        }();
        const int resultA = older->Run(0, a);
        const int resultB = newer->Run(0, b);
        if (resultA != resultB) {
            std::printf("seed %llu: the command answered %d and %d\n", static_cast<unsigned long long>(seed), resultA,
                        resultB);
            return 1;
        }
        for (int i = 0; i < a.ObjectCount(); ++i) {
            const Object* x = a.GetObject(i);
            const Object* y = b.GetObject(i);
            if ((x == nullptr) != (y == nullptr)) return 1;
            if (x == nullptr) continue;
            ++objects;
            const std::vector<std::uint32_t> bitsA = Bits(*x);
            if (bitsA != Bits(*y) || x->name != y->name) {
                std::printf("seed %llu: object %d (%s) differs\n", static_cast<unsigned long long>(seed), i,
                            x->name.c_str());
                return 1;
            }
            if (bitsA != before[static_cast<std::size_t>(i)]) ++rebuilt;
        }
    }
    std::printf("%ld scenes from seed %llu, %ld objects, %ld of them changed by the command: the same bits\n", scenes,
                static_cast<unsigned long long>(firstSeed), objects, rebuilt);
    return 0;
}

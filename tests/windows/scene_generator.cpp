// Writes a fixed set of OBJ scenes into the current folder, the same bytes on
// every platform: numbers come from a fixed generator and are spelled with
// integer formatting only. tool_digests.cmake runs vintrax-update over them;
// the native tool and the Windows one under Wine must write the same files.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

class Numbers {
public:
    std::uint32_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint32_t>(n)); }

    // A decimal with up to `whole` integer digits and `fraction` decimals.
    std::string Decimal(int whole, int fraction) {
        std::uint32_t limit = 1;
        for (int i = 0; i < whole; ++i) limit *= 10;
        std::uint32_t scale = 1;
        for (int i = 0; i < fraction; ++i) scale *= 10;
        const bool negative = Below(2) != 0;
        const std::uint32_t integer = Next() % limit;
        const std::uint32_t decimals = Next() % scale;
        char text[64];
        std::snprintf(text, sizeof text, "%s%" PRIu32 ".%0*" PRIu32, negative ? "-" : "", integer, fraction, decimals);
        return text;
    }

    // Magnitudes from denormal to near the top of the float range.
    std::string Scientific() {
        const bool negative = Below(2) != 0;
        const int leading = 1 + Below(9);
        const int decimals = Below(1000000);
        const int exponent = Below(76) - 44;
        char text[64];
        std::snprintf(text, sizeof text, "%s%d.%06de%d", negative ? "-" : "", leading, decimals, exponent);
        return text;
    }

private:
    std::uint32_t state_ = 2463534242u;
};

struct Scene {
    std::string text;
    const char* end = "\n";
    int vertices = 0;

    void Line(const std::string& line) { text += line + end; }
    // Each number is drawn in turn: the order in which a call's arguments are
    // worked out differs between compilers.
    template <typename Draw>
    void Vertex(Draw draw, const std::string& extra = "") {
        std::string line = "v";
        for (int axis = 0; axis < 3; ++axis) line += " " + draw(axis);
        Line(line + extra);
        ++vertices;
    }
    // A face over the last `count` vertices.
    void Face(int count, const char* kind = "f") {
        std::string line = kind;
        for (int i = vertices - count + 1; i <= vertices; ++i) line += " " + std::to_string(i);
        Line(line);
    }
};

bool Write(const char* name, const std::string& text) {
    std::FILE* file = std::fopen(name, "wb");
    if (file == nullptr) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && ok;
}

// Sources with marker faces and clones scattered at decimal positions, which
// the tool writes back in their shortest float spelling.
Scene Markers(Numbers& numbers, const char* end) {
    Scene scene;
    scene.end = end;
    scene.Line("# markers");
    const char* sources[] = {"Gear", "Arm", "Plate"};
    for (const char* source : sources) {
        scene.Line(std::string("o ") + source);
        scene.Line("usemtl vintraxMarker");
        for (int i = 0; i < 4; ++i) scene.Vertex([&](int axis) { return numbers.Decimal(axis < 2 ? 2 : 1, 4); });
        scene.Face(4);
        scene.Line("usemtl body");
        for (int i = 0; i < 5; ++i) scene.Vertex([&](int) { return numbers.Decimal(3, 5); });
        scene.Face(3);
        scene.Face(4);
    }
    for (int clone = 0; clone < 12; ++clone) {
        scene.Line("o vintrax[" + std::string(sources[clone % 3]) + "] " + std::to_string(clone));
        if (clone % 4 == 3) continue;  // an empty placeholder
        scene.Line(clone % 2 ? "usemtl vintraxMarker" : "usemtl body");
        for (int i = 0; i < 3; ++i) scene.Vertex([&](int) { return numbers.Decimal(4, 3); });
        scene.Face(3);
    }
    return scene;
}

// Bounding-box anchors over every magnitude, texture coordinates and normals.
Scene Magnitudes(Numbers& numbers) {
    Scene scene;
    scene.Line("vt 0.25 0.75");
    scene.Line("vn 0 0 1");
    for (int part = 0; part < 6; ++part) {
        scene.Line("o part" + std::to_string(part));
        for (int i = 0; i < 4; ++i)
            scene.Vertex([&](int axis) { return axis < 2 ? numbers.Scientific() : numbers.Decimal(1, 9); });
        scene.Line("f " + std::to_string(scene.vertices - 3) + "/1/1 " + std::to_string(scene.vertices - 2) + "/1/1 " +
                   std::to_string(scene.vertices - 1) + "/1/1");
    }
    for (int clone = 0; clone < 10; ++clone) {
        scene.Line("o vintrax[part" + std::to_string(clone % 6) + "]");
        for (int i = 0; i < 3; ++i)
            scene.Vertex([&](int axis) {
                return axis == 0 ? numbers.Scientific() : axis == 1 ? numbers.Decimal(6, 2) : "-0";
            });
        scene.Face(3);
    }
    return scene;
}

// Parts named by g lines, lines and points, and vertex colours.
Scene Groups(Numbers& numbers) {
    Scene scene;
    scene.Line("mtllib parts.mtl");
    for (int part = 0; part < 8; ++part) {
        const bool clone = part >= 3;
        scene.Line("g " + (clone ? "vintrax[src" + std::to_string(part % 3) + "] copy" : "src" + std::to_string(part)));
        scene.Line("s " + std::to_string(part % 2));
        for (int i = 0; i < 5; ++i) {
            const std::string red = std::to_string(numbers.Below(1000));
            scene.Vertex([&](int) { return numbers.Decimal(3, 3); }, " 0." + red + " 0.5 1");
        }
        scene.Face(3);
        scene.Face(2, "l");
        if (!clone) scene.Face(1, "p");
    }
    return scene;
}

}  // namespace

int main() {
    Numbers numbers;
    const bool ok = Write("markers.obj", Markers(numbers, "\n").text) &&
                    Write("markers_crlf.obj", Markers(numbers, "\r\n").text) &&
                    Write("magnitudes.obj", Magnitudes(numbers).text) && Write("groups.obj", Groups(numbers).text);
    if (!ok) std::fprintf(stderr, "scene_generator: cannot write the scenes\n");
    return ok ? 0 : 1;
}

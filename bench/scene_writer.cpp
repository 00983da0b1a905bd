/*
 * Generates the benchmark's OBJ scenes: each SceneKind has a writer that emits objects, vertex,
 * texture and normal pools, materials and faces through a buffered SceneFile, and WriteScene picks
 * the writer and returns the byte count. Every writer seeds its own mt19937, so a given kind and
 * shape give the same text on each run. OBJ indices are 1-based and global across the file, so
 * each writer carries running bases that grow by the entries each part writes. Clones are objects
 * named vintrax[source] after the part they copy.
 */
#include "bench/scene_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <vector>

namespace vintrax::bench {
namespace {

// Buffered output with the number formatting the scenes need.
class SceneFile {
public:
    // Binary mode writes '\n' as is; the reserve leaves room for what is appended past kChunk
    // before the next spill.
    explicit SceneFile(const std::string& path) : path_(path), file_(std::fopen(path.c_str(), "wb")) {
        if (file_ == nullptr) throw std::runtime_error("cannot create " + path);
        buffer_.reserve(kChunk + 4096);
    }
    // Closes only when Close has not; buffered text is not written here, so the file is complete
    // only after Close.
    ~SceneFile() {
        if (file_ != nullptr) std::fclose(file_);
    }
    SceneFile(const SceneFile&) = delete;
    SceneFile& operator=(const SceneFile&) = delete;

    // Only string appends check the chunk limit, so a run of char and number appends, such as a
    // whole Quads call, grows the buffer past kChunk until the next string arrives.
    SceneFile& operator<<(std::string_view text) {
        buffer_.append(text);
        return Spill();
    }
    SceneFile& operator<<(char c) {
        buffer_.push_back(c);
        return *this;
    }
    // 24 characters hold any long long with its sign; to_chars returns the end of the digits it
    // wrote.
    SceneFile& operator<<(long long value) {
        char digits[24];
        buffer_.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
        return *this;
    }
    SceneFile& operator<<(int value) { return *this << static_cast<long long>(value); }
    // Shortest text that reads back as the same float: 6 to 9 digits here.
    SceneFile& operator<<(float value) {
        char digits[32];
        buffer_.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
        return *this;
    }

    // Call only once, since it leaves file_ null; a failing fclose throws after file_ is cleared,
    // so the destructor does not close again. Returns every byte written over the file's life.
    std::uint64_t Close() {
        Flush();
        const bool ok = std::fclose(file_) == 0;
        file_ = nullptr;
        if (!ok) throw std::runtime_error("cannot write " + path_);
        return written_;
    }

private:
    // A string append that leaves the buffer at 1 << 20 bytes or more triggers a write.
    static constexpr std::size_t kChunk = 1 << 20;

    SceneFile& Spill() {
        if (buffer_.size() >= kChunk) Flush();
        return *this;
    }
    // A short fwrite throws, so written_ counts only buffers that were written whole.
    void Flush() {
        if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
            throw std::runtime_error("cannot write " + path_);
        written_ += buffer_.size();
        buffer_.clear();
    }

    std::string path_;
    std::FILE* file_;
    std::string buffer_;
    // Running total returned by Close.
    std::uint64_t written_ = 0;
};

struct Vec3 {
    float x, y, z;
};

// A gently curved side x side sheet around `origin`, jittered so coordinates
// need their full digits. `bulge` tells versions of one part apart.
std::vector<Vec3> Sheet(int side, Vec3 origin, float spacing, float bulge, std::mt19937& random) {
    // The jitter of ±0.001 keeps low digits in every coordinate, so to_chars needs most of its
    // digits.
    std::uniform_real_distribution<float> jitter(-0.001f, 0.001f);
    std::vector<Vec3> points;
    points.reserve(static_cast<std::size_t>(side) * static_cast<std::size_t>(side));
    // half maps i = 0..side-1 onto u = -1..1, so the bulge term is bulge at the centre and 0 on
    // the edges; side 5 gives half 2 and u = -1, -0.5, 0, 0.5, 1.
    const float half = static_cast<float>(side - 1) * 0.5f;
    for (int i = 0; i < side; ++i) {
        for (int j = 0; j < side; ++j) {
            const float u = (static_cast<float>(i) - half) / half;
            const float v = (static_cast<float>(j) - half) / half;
            // i is the outer loop, so point i*side+j is the grid index Quads uses.
            points.push_back({origin.x + static_cast<float>(i) * spacing + jitter(random),
                              origin.y + static_cast<float>(j) * spacing + jitter(random),
                              origin.z + bulge * (1.0f - u * u) * (1.0f - v * v) + jitter(random)});
        }
    }
    return points;
}

// One v line per point in order, so point k becomes vertex base + k.
void Vertices(SceneFile& out, const std::vector<Vec3>& points) {
    for (const Vec3& p : points) out << "v " << p.x << ' ' << p.y << ' ' << p.z << '\n';
}

// Quads over a side x side grid whose first vertex is 1-based `base`; with
// `pools`, every corner also names the texture coordinate (and, if
// `normals`, the normal) of the same rank in pools starting at `poolBase`.
void Quads(SceneFile& out, int side, long long base, bool pools, long long poolBase, bool normals) {
    // Cell (i, j) has 0-based corners a, a+side, a+side+1, a+1; side 3, cell (1, 0) gives a = 3
    // and corners 3, 6, 7, 4, written as base + c.
    for (int i = 0; i + 1 < side; ++i) {
        for (int j = 0; j + 1 < side; ++j) {
            const long long a = static_cast<long long>(i) * side + j;
            const long long corners[4] = {a, a + side, a + side + 1, a + 1};
            out << 'f';
            for (const long long c : corners) {
                out << ' ' << base + c;
                // Without pools a corner is the vertex index alone; with them the texture and
                // normal indices share rank c, so each pool must hold side*side entries from
                // poolBase.
                if (!pools) continue;
                out << '/' << poolBase + c;
                if (normals) out << '/' << poolBase + c;
            }
            out << '\n';
        }
    }
}

// Even objects are sources part_N; odd ones are clones vintrax[part_N] with an older sheet, bulge
// 1.5 against 2.0, placed 10 units along x. One engine serves every part, so each part's numbers
// depend on all the parts before it.
void WriteTextured(SceneFile& out, const SceneShape& shape) {
    std::mt19937 random(1);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const int side = shape.gridSide;
    const long long perPart = static_cast<long long>(side) * side;
    out << "# vintrax benchmark scene: textured parts, every second one a clone\nmtllib scene.mtl\n";
    long long vertexBase = 1;
    std::vector<Vec3> source;
    for (int o = 0; o < shape.objects; ++o) {
        const bool clone = o % 2 == 1;
        const int part = o / 2;
        // Parts sit 30 to a row, 20 units apart; a source and its clone share one part number and
        // origin.
        const Vec3 origin{static_cast<float>(part % 30) * 20.0f, static_cast<float>(part / 30) * 20.0f, 0.0f};
        if (clone) {
            out << "o vintrax[part_" << part << "] copy\n";
            // An older version of the source, placed beside it.
            const std::vector<Vec3> older = Sheet(side, {origin.x + 10.0f, origin.y, 0.0f}, 0.37f, 1.5f, random);
            Vertices(out, older);
        } else {
            out << "o part_" << part << '\n';
            source = Sheet(side, origin, 0.37f, 2.0f, random);
            Vertices(out, source);
        }
        // Every part, clone or not, writes side*side texture coordinates and normals, so all three
        // pools grow by perPart per part.
        for (long long k = 0; k < perPart; ++k) out << "vt " << unit(random) << ' ' << unit(random) << '\n';
        for (long long k = 0; k < perPart; ++k) {
            const float nx = unit(random) * 0.2f - 0.1f;
            const float ny = unit(random) * 0.2f - 0.1f;
            out << "vn " << nx << ' ' << ny << ' ' << 0.99f << '\n';
        }
        out << "usemtl material_" << part % 7 << "\ns 1\n";
        // One base serves vertices and both pools because they advanced in step.
        Quads(out, side, vertexBase, true, vertexBase, true);
        vertexBase += perPart;
    }
}

// One Hull object with side*side vertices and texture coordinates but no normals, so its corners
// are v/vt; every further object is an empty clone vintrax[Hull] c with no geometry.
void WriteOneLargeSource(SceneFile& out, const SceneShape& shape) {
    std::mt19937 random(2);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const int side = shape.gridSide;
    const long long count = static_cast<long long>(side) * side;
    out << "# vintrax benchmark scene: one large source and placeholder clones\nmtllib scene.mtl\n";
    out << "o Hull\n";
    Vertices(out, Sheet(side, {0.0f, 0.0f, 0.0f}, 0.01f, 0.75f, random));
    for (long long k = 0; k < count; ++k) out << "vt " << unit(random) << ' ' << unit(random) << '\n';
    out << "usemtl hull\ns 1\n";
    Quads(out, side, 1, true, 1, false);
    for (int c = 1; c < shape.objects; ++c) out << "o vintrax[Hull] " << c << '\n';
}

// Each object o % 50 == 49 is a clone naming o - 1 as its source, with half the bulge, so its
// geometry differs from the source's; there are no pools, so faces are plain vertex indices.
void WriteManySmall(SceneFile& out, const SceneShape& shape) {
    std::mt19937 random(3);
    const int side = shape.gridSide;
    const long long perPart = static_cast<long long>(side) * side;
    out << "# vintrax benchmark scene: many small parts, every fiftieth a clone\nmtllib scene.mtl\n";
    long long vertexBase = 1;
    for (int o = 0; o < shape.objects; ++o) {
        // 1000 parts to a row, 3 units apart.
        const Vec3 origin{static_cast<float>(o % 1000) * 3.0f, static_cast<float>(o / 1000) * 3.0f, 0.0f};
        const bool clone = o % 50 == 49;
        if (clone) {
            out << "o vintrax[piece_" << o - 1 << "]\n";
        } else {
            out << "o piece_" << o << '\n';
        }
        Vertices(out, Sheet(side, origin, 0.25f, clone ? 0.25f : 0.5f, random));
        out << "usemtl material_" << o % 11 << '\n';
        Quads(out, side, vertexBase, false, 0, false);
        vertexBase += perPart;
    }
}

// One-triangle parts with short coordinates (round numbers, as a modeller's
// small parts have), every `cloneEvery`-th a clone of the part before it,
// placed beside it and of another size, so that every clone is rebuilt.
void WriteTriangles(SceneFile& out, const SceneShape& shape, int cloneEvery, std::string_view what) {
    // Every coordinate is a whole multiple of 0.25, exact in float and short in text; with
    // cloneEvery 50, object 49 is vintrax[t_48], shifted 1.25 in x with size 0.5.
    out << "# vintrax benchmark scene: " << what << "\nmtllib scene.mtl\n";
    long long vertexBase = 1;
    for (int o = 0; o < shape.objects; ++o) {
        // With cloneEvery 2 every odd object is a clone of the even one before it.
        const bool clone = o % cloneEvery == cloneEvery - 1;
        float x = static_cast<float>(o % 1000) * 2.5f;
        const float y = static_cast<float>(o / 1000) * 2.5f;
        float size = 1.0f;
        if (clone) {
            out << "o vintrax[t_" << o - 1 << "]\n";
            x += 1.25f;
            size = 0.5f;
        } else {
            out << "o t_" << o << '\n';
        }
        out << "v " << x << ' ' << y << " 0\nv " << x + size << ' ' << y << " 0\nv " << x << ' ' << y + size
            << " 0.5\n";
        out << "f " << vertexBase << ' ' << vertexBase + 1 << ' ' << vertexBase + 2 << '\n';
        vertexBase += 3;
    }
}

// Parts whose sides spread evenly over gridSide - 25 .. gridSide + 25, each with
// one of three corner forms (v/vt/vn, v/vt, v//vn) and only the pools it uses,
// rows of quads and rows of triangles by turns, and smoothing on or off.
void WriteMixed(SceneFile& out, const SceneShape& shape) {
    // A source and its clone share part, so they also share side, corner form and smoothing.
    std::mt19937 random(4);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    out << "# vintrax benchmark scene: parts of many sizes, every second one a clone\nmtllib scene.mtl\n";
    long long vertexBase = 1;
    long long uvBase = 1;
    long long normalBase = 1;
    for (int o = 0; o < shape.objects; ++o) {
        const bool clone = o % 2 == 1;
        const int part = o / 2;
        // part * 29 % 51 lies in 0..50 and jumps around for consecutive parts; gridSide 35 gives
        // sides 10, 39, 17 for parts 0, 1, 2, and max keeps at least 2.
        const int side = std::max(2, shape.gridSide - 25 + part * 29 % 51);
        const long long perPart = static_cast<long long>(side) * side;
        // part % 3 == 0 gives v/vt/vn, 1 gives v/vt, 2 gives v//vn.
        const bool uvs = part % 3 != 2;
        const bool normals = part % 3 != 1;
        const Vec3 origin{static_cast<float>(part % 30) * 40.0f, static_cast<float>(part / 30) * 40.0f, 0.0f};
        if (clone) {
            out << "o vintrax[mixed_" << part << "]\n";
            Vertices(out, Sheet(side, {origin.x + 20.0f, origin.y, 0.0f}, 0.29f, 1.0f, random));
        } else {
            out << "o mixed_" << part << '\n';
            Vertices(out, Sheet(side, origin, 0.29f, 1.5f, random));
        }
        if (uvs) {
            for (long long k = 0; k < perPart; ++k) out << "vt " << unit(random) << ' ' << unit(random) << '\n';
        }
        if (normals) {
            for (long long k = 0; k < perPart; ++k)
                out << "vn " << unit(random) * 0.2f - 0.1f << ' ' << unit(random) * 0.2f - 0.1f << " 0.99\n";
        }
        // Smoothing is off for every fourth part.
        out << "usemtl material_" << part % 13 << (part % 4 == 0 ? "\ns off\n" : "\ns 1\n");
        const auto corner = [&](long long c) {
            out << ' ' << vertexBase + c;
            if (uvs) out << '/' << uvBase + c;
            // A normal without a texture coordinate needs the empty slot, as v//vn.
            if (normals) out << (uvs ? "/" : "//") << normalBase + c;
        };
        for (int i = 0; i + 1 < side; ++i) {
            for (int j = 0; j + 1 < side; ++j) {
                const long long a = static_cast<long long>(i) * side + j;
                const long long quad[4] = {a, a + side, a + side + 1, a + 1};
                // (i + part) % 2 alternates rows of quads with rows of the same quads split into
                // triangles (0, 1, 2) and (0, 2, 3), starting on a different row for each part.
                if ((i + part) % 2 == 0) {
                    out << 'f';
                    for (const long long c : quad) corner(c);
                    out << '\n';
                } else {
                    out << 'f';
                    for (const int k : {0, 1, 2}) corner(quad[k]);
                    out << "\nf";
                    for (const int k : {0, 2, 3}) corner(quad[k]);
                    out << '\n';
                }
            }
        }
        // Each pool advances only when the part wrote it, since each pool is numbered on its own
        // across the file.
        vertexBase += perPart;
        if (uvs) uvBase += perPart;
        if (normals) normalBase += perPart;
    }
}

// Each object gets a g line with a 25000-letter name before its usemtl; every tenth object (o % 10
// == 9) is a clone of o - 1 with a smaller bulge.
void WriteLongGroupNames(SceneFile& out, const SceneShape& shape) {
    std::mt19937 random(4);
    const int side = shape.gridSide;
    const long long perPart = static_cast<long long>(side) * side;
    out << "# vintrax benchmark scene: parts in groups of long names, every tenth a clone\nmtllib scene.mtl\n";
    std::string name(25000, 'x');
    std::uniform_int_distribution<int> letter('a', 'z');
    long long vertexBase = 1;
    for (int o = 0; o < shape.objects; ++o) {
        if (o % 10 == 9) {
            out << "o vintrax[part_" << o - 1 << "]\n";
        } else {
            out << "o part_" << o << '\n';
        }
        // The name buffer is refilled with fresh random letters for each object.
        for (char& c : name) c = static_cast<char>(letter(random));
        out << "g group_" << o << '_' << name << "\nusemtl material_" << o % 7 << '\n';
        const Vec3 origin{static_cast<float>(o % 1000) * 8.0f, static_cast<float>(o / 1000) * 8.0f, 0.0f};
        Vertices(out, Sheet(side, origin, 0.25f, o % 10 == 9 ? 0.25f : 0.5f, random));
        Quads(out, side, vertexBase, false, 0, false);
        vertexBase += perPart;
    }
}

// Each source quad gets its own usemtl, with the material number counting up across the whole
// scene.
void WriteManyMaterials(SceneFile& out, const SceneShape& shape) {
    std::mt19937 random(5);
    const int side = shape.gridSide;
    const long long perPart = static_cast<long long>(side) * side;
    out << "# vintrax benchmark scene: a material for every quad, every fiftieth part a clone\nmtllib scene.mtl\n";
    long long vertexBase = 1;
    long long material = 0;
    for (int o = 0; o < shape.objects; ++o) {
        const bool clone = o % 50 == 49;
        if (clone) {
            out << "o vintrax[piece_" << o - 1 << "]\n";
        } else {
            out << "o piece_" << o << '\n';
        }
        const Vec3 origin{static_cast<float>(o % 1000) * 4.0f, static_cast<float>(o / 1000) * 4.0f, 0.0f};
        Vertices(out, Sheet(side, origin, 0.25f, clone ? 0.25f : 0.5f, random));
        for (int i = 0; i + 1 < side; ++i) {
            for (int j = 0; j + 1 < side; ++j) {
                // For a clone material does not advance, so each of its quads gets material -
                // (side-1)², the number its source's first quad used; side 11 after piece_48 gives
                // 4900 - 100 = material_4800.
                const long long a = vertexBase + static_cast<long long>(i) * side + j;
                // A clone's quads have its source's materials, as a copy would.
                out << "usemtl material_" << (clone ? material - (side - 1) * (side - 1) : material) << '\n';
                if (!clone) ++material;
                out << "f " << a << ' ' << a + side << ' ' << a + side + 1 << ' ' << a + 1 << '\n';
            }
        }
        vertexBase += perPart;
    }
}

// Objects o % 10 == 9 are copy_o, plain-named copies of a random earlier part moved to this slot;
// objects o % 50 == 24 are clones of the object before them, shifted 2.5 in x; the rest are random
// triangles in their own slot. The two rules never meet, since 24 % 10 is 4.
void WriteBakedCopies(SceneFile& out, const SceneShape& shape) {
    std::mt19937 random(6);
    std::uniform_real_distribution<float> corner(0.0f, 1.5f);
    out << "# vintrax benchmark scene: one-triangle parts, every tenth a baked copy, every fiftieth a clone\n";
    // Copies are not stored, so a copy is never made of a copy.
    std::vector<std::array<Vec3, 3>> parts;  // as written, for copies to be made of
    std::array<Vec3, 3> previous{};
    long long vertexBase = 1;
    for (int o = 0; o < shape.objects; ++o) {
        const Vec3 slot{static_cast<float>(o % 1000) * 2.5f, static_cast<float>(o / 1000) * 2.5f, 0.0f};
        std::array<Vec3, 3> v{};
        if (o % 10 == 9 && !parts.empty()) {
            // Moved as a modeller moves a part: p + t, each rounded to float.
            const std::size_t from = std::uniform_int_distribution<std::size_t>(0, parts.size() - 1)(random);
            // parts skips every tenth slot, holding 9 entries per 10 slots, so from / 9 * 10 +
            // from % 9 restores the slot: from 9 gives 10, from 17 gives 18.
            const int source = static_cast<int>(from / 9 * 10 + from % 9);  // the part's own slot
            // t moves the source's slot origin onto this one; adding it to each point rounds every
            // sum to float.
            const Vec3 t{slot.x - static_cast<float>(source % 1000) * 2.5f,
                         slot.y - static_cast<float>(source / 1000) * 2.5f, 0.0f};
            out << "o copy_" << o << '\n';
            v = parts[from];
            for (Vec3& p : v) p = {p.x + t.x, p.y + t.y, p.z};
        } else if (o % 50 == 24) {
            // Up to date: the part before, moved beside it.
            out << "o vintrax[t_" << o - 1 << "]\n";
            // The object before is never a copy here, since (o - 1) % 10 is 3.
            v = previous;
            for (Vec3& p : v) p = {p.x + 2.5f, p.y, p.z};
        } else {
            out << "o t_" << o << '\n';
            for (Vec3& p : v) p = {corner(random) + slot.x, corner(random) + slot.y, corner(random)};
        }
        if (o % 10 != 9) parts.push_back(v);
        previous = v;
        for (const Vec3& p : v) out << "v " << p.x << ' ' << p.y << ' ' << p.z << '\n';
        out << "f " << vertexBase << ' ' << vertexBase + 1 << ' ' << vertexBase + 2 << '\n';
        vertexBase += 3;
    }
}

}  // namespace

// "?" only for a value outside the listed enumerators.
std::string_view SceneName(SceneKind kind) {
    switch (kind) {
        case SceneKind::kTextured: return "textured";
        case SceneKind::kOneLargeSource: return "one-large-source";
        case SceneKind::kManySmall: return "many-small";
        case SceneKind::kTriangles: return "triangles";
        case SceneKind::kMillionTriangles: return "million-triangles";
        case SceneKind::kTrianglePairs: return "triangle-pairs";
        case SceneKind::kMixed: return "mixed";
        case SceneKind::kLongGroupNames: return "long-group-names";
        case SceneKind::kManyMaterials: return "many-materials";
        case SceneKind::kBakedCopies: return "baked-copies";
    }
    return "?";
}

// kTriangles and kMillionTriangles share one writer and differ only in size; the triangle writers
// and WriteBakedCopies never read gridSide.
SceneShape DefaultShape(SceneKind kind) {
    switch (kind) {
        case SceneKind::kTextured: return {900, 37};
        case SceneKind::kOneLargeSource: return {41, 500};
        case SceneKind::kManySmall: return {200000, 5};
        case SceneKind::kTriangles: return {200000, 0};
        case SceneKind::kMillionTriangles: return {1000000, 0};
        case SceneKind::kTrianglePairs: return {1600000, 0};
        case SceneKind::kMixed: return {887, 35};
        case SceneKind::kLongGroupNames: return {4000, 20};
        case SceneKind::kManyMaterials: return {20400, 11};
        case SceneKind::kBakedCopies: return {1000000, 0};
    }
    return {};
}

std::uint64_t WriteScene(SceneKind kind, const SceneShape& shape, const std::string& path) {
    SceneFile out(path);
    switch (kind) {
        case SceneKind::kTextured: WriteTextured(out, shape); break;
        case SceneKind::kOneLargeSource: WriteOneLargeSource(out, shape); break;
        case SceneKind::kManySmall: WriteManySmall(out, shape); break;
        // Both kinds fall through to the same writer with clones every fiftieth part.
        case SceneKind::kTriangles:
        case SceneKind::kMillionTriangles:
            WriteTriangles(out, shape, 50, "one-triangle parts, every fiftieth a clone");
            break;
        case SceneKind::kTrianglePairs:
            WriteTriangles(out, shape, 2, "pairs of a one-triangle part and its clone");
            break;
        case SceneKind::kMixed: WriteMixed(out, shape); break;
        case SceneKind::kLongGroupNames: WriteLongGroupNames(out, shape); break;
        case SceneKind::kManyMaterials: WriteManyMaterials(out, shape); break;
        case SceneKind::kBakedCopies: WriteBakedCopies(out, shape); break;
    }
    // If a writer throws, the SceneFile destructor closes the file without writing the buffered
    // rest.
    return out.Close();
}

}  // namespace vintrax::bench

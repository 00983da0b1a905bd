/*
 * Builds a glTF model from a read OBJ scene, with one node per document object in object order,
 * meshes made from each object's live elements, and materials taken from the file's mtllib
 * libraries and the textures they name. MeasureClones and AddCopies gather the clones and found
 * copies that BuildGltfScene receives. ChooseSharedMeshes then decides which of them can be drawn
 * with their source's mesh, and records for each source the anchors its mesh must be placed at.
 * AddNodes builds each mesh the first time a node needs it and moves shared clones' nodes to their
 * own anchor. Anything that cannot be carried over goes into the result's notes or figures.
 */
#include "tools/vintrax-update/gltf_scene.h"

#include <bit>
#include <charconv>
#include <map>
#include <span>
#include <tuple>

#include "gltf/materials.h"
#include "gltf/primitives.h"
#include "obj/escape.h"
#include "obj/mtl.h"
#include "platform/input_text.h"
#include "platform/module.h"
#include "tools/vintrax-update/anchor_point.h"
#include "tools/vintrax-update/copies.h"

namespace vintrax::update {
namespace {

using scene::Object;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Blanks are stripped from the front, but CR and LF also go from the back, so a line cut up to its
// end loses a trailing '\r'.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && (IsBlank(text.back()) || text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
    return text;
}

// The numbers of a line's rest, as many as read.
std::vector<float> Numbers(std::string_view text) {
    std::vector<float> numbers;
    const char* at = text.data();
    const char* end = at + text.size();
    while (at < end) {
        while (at < end && IsBlank(*at)) ++at;
        if (at == end) break;
        float value = 0;
        // from_chars stops at the first character that is not part of a number. A failed parse
        // ends the reading, so "1 2 x 3" gives {1, 2}.
        const auto [next, error] = std::from_chars(at, end, value);
        if (error != std::errc{}) break;
        numbers.push_back(value);
        at = next;
    }
    return numbers;
}

// What corners refer to besides positions: the vt and vn values the reader
// kept for the document, and from the text the mtllib lines, in file order.
// Read only for a glTF output.
struct TextPools {
    // These spans and the library views point into the scene's document and text, so the pools
    // must not outlive `scene`.
    std::span<const scene::TexCoord> texcoords;
    std::span<const Point3> normals;
    std::vector<std::string_view> libraries;  // each mtllib line's rest
    // By vertex tag - 1: the colour its `v` line gives, if any.
    std::vector<std::optional<std::array<float, 3>>> colours;
};

// A vertex's colour from its `v` line's extra numbers: three are rgb, four
// are w and rgb.
std::optional<std::array<float, 3>> Colour(std::string_view extras) {
    // For example, "0.5 1 0 0" has four numbers, so w is 0.5 and the colour is rgb 1 0 0. Any
    // count other than three or four gives no colour.
    const std::vector<float> n = Numbers(extras);
    if (n.size() == 3) return std::array<float, 3>{n[0], n[1], n[2]};
    if (n.size() == 4) return std::array<float, 3>{n[1], n[2], n[3]};
    return std::nullopt;
}

TextPools ReadPools(const obj::ObjScene& scene) {
    const std::string_view text = scene.text;
    TextPools pools;
    // Values() is null when the scene was read without corner values. Then both pools stay empty
    // and every corner is built without texture coordinates or normals.
    if (const scene::CornerValues* values = scene.document->Values()) {
        pools.texcoords = values->texcoords;
        pools.normals = values->normals;
    }
    // Colours are kept parallel to vertexExtras, so the vertex with tag t finds its colour at
    // colours[t - 1].
    pools.colours.reserve(scene.vertexExtras.size());
    for (const obj::TextSpan span : scene.vertexExtras)
        pools.colours.push_back(Colour(text.substr(span.offset, span.length)));
    // mtllib lines, found by their keyword: looking at every line of a large
    // file for them would cost as much as reading it.
    constexpr std::string_view kKeyword = "mtllib";
    const auto lineEnd = [&text](std::size_t at) {
        while (at < text.size() && text[at] != '\n' && text[at] != '\r') ++at;
        return at;
    };
    for (std::size_t at = text.find(kKeyword); at != std::string_view::npos; at = text.find(kKeyword, at + 1)) {
        std::size_t start = at;
        while (start > 0 && IsBlank(text[start - 1])) --start;
        // Only blanks may come before the keyword on its line, so a mention after other words or
        // after '#' is skipped.
        if (start > 0 && text[start - 1] != '\n' && text[start - 1] != '\r') continue;
        const std::size_t rest = at + kKeyword.size();
        // The keyword must be followed by a blank, a line end or the end of the text, so "mtllibs"
        // is skipped. "  mtllib a.mtl b.mtl\r\n" gives "a.mtl b.mtl".
        if (rest < text.size() && !IsBlank(text[rest]) && text[rest] != '\n' && text[rest] != '\r') continue;
        pools.libraries.push_back(Trim(text.substr(rest, lineEnd(rest) - rest)));
    }
    return pools;
}

std::string FolderOf(const std::string& path) {
    // On platforms whose separator is '\\', both slash kinds count. "models/car.obj" gives
    // "models/", and a bare name gives "".
    const std::size_t slash = path.find_last_of(platform::kPathSeparator[0] == '\\' ? "/\\" : "/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A file named in a file in `folder`: a full path as it is.
std::string Beside(const std::string& folder, const std::string& name) {
    // A path is full if it starts with '/', or, where the separator is '\\', if it starts with
    // '\\' or has a drive colon at index 1 as in "C:".
    const bool full = name.starts_with('/') || (platform::kPathSeparator[0] == '\\' &&
                                                (name.starts_with('\\') || (name.size() > 1 && name[1] == ':')));
    return full ? name : folder + name;
}

// The materials the file's usemtl names stand for, by document material.
class Materials {
public:
    // Standard input ("-") has no folder, so library names are used as written. Every library is
    // read here, before any call to For.
    Materials(const scene::Document& doc, const std::string& input, const TextPools& pools, gltf::Model& model,
              std::vector<std::string>& notes)
        : doc_(doc), model_(model), notes_(notes), folder_(input == "-" ? std::string() : FolderOf(input)) {
        for (const std::string_view line : pools.libraries) ReadLibraries(line);
    }

    // The glTF material for a document material (-1: none), textured only
    // where the primitive has texture coordinates.
    int For(int material, bool texcoords) {
        // One glTF material is made per document material, -1 included, and it is reused on every
        // later call.
        const auto [it, added] = made_.try_emplace(material, -1);
        if (added) it->second = Make(material);
        const int made = it->second;
        // A plain copy is needed only when the primitive has no texture coordinates but the
        // material does have a texture.
        if (texcoords || model_.materials[static_cast<std::size_t>(made)].baseColorTexture < 0) return made;
        // The cache is keyed by glTF material, so each textured material gets at most one
        // untextured copy and one note.
        const auto [plain, addedPlain] = untextured_.try_emplace(made, -1);
        if (addedPlain) {
            gltf::Material copy = model_.materials[static_cast<std::size_t>(made)];
            copy.baseColorTexture = -1;
            notes_.push_back("the material " + obj::Quoted(copy.name) +
                             " is drawn without its texture where faces have no texture coordinates");
            model_.materials.push_back(std::move(copy));
            plain->second = static_cast<int>(model_.materials.size()) - 1;
        }
        return plain->second;
    }

private:
    void ReadLibraries(std::string_view line) {
        const std::string whole(line);
        // The whole rest is first tried as a single name, so a library whose name contains spaces
        // is found. Only when no such file exists is the rest split on blanks: for "my lib.mtl",
        // the files "my" and "lib.mtl" are read.
        if (!whole.empty() && platform::InputExists(Beside(folder_, whole))) {
            ReadLibrary(whole);
            return;
        }
        std::size_t at = 0;
        while (at < line.size()) {
            while (at < line.size() && IsBlank(line[at])) ++at;
            // find_first_of gives npos when no blank follows, and min clamps that to the end of
            // the line.
            const std::size_t end = std::min(line.size(), line.find_first_of(" \t", at));
            if (end > at) ReadLibrary(std::string(line.substr(at, end - at)));
            at = end;
        }
    }

    void ReadLibrary(const std::string& name) {
        const std::string path = Beside(folder_, name);
        // A missing library is only noted. Materials that would have come from it are left at
        // Make's defaults.
        if (!platform::InputExists(path)) {
            notes_.push_back("the material library " + ShownPath(path) + " was not found: its materials look plain");
            return;
        }
        platform::InputState state;
        state.show = ShownPath;
        const std::unique_ptr<const platform::InputText> text = platform::ReadInput(path, &state);
        obj::MtlLibrary library = obj::ReadMtl(text->View(), ShownPath(path));
        for (std::string& note : library.notes) notes_.push_back(std::move(note));
        for (obj::MtlMaterial& material : library.materials) {
            // The first definition of a name holds.
            libraryFolders_.try_emplace(material.name, FolderOf(path));
            library_.try_emplace(material.name, std::move(material));
        }
    }

    // Every material starts from the default. Material -1 stays unnamed, and a named material
    // missing from every library keeps the defaults under its name. A library definition replaces
    // everything, then the document's name is put back.
    int Make(int material) {
        gltf::Material made = gltf::DefaultMaterial();
        const std::string* name = material >= 0 ? doc_.MaterialName(material) : nullptr;
        if (name != nullptr) {
            made.name = *name;
            if (const auto found = library_.find(*name); found != library_.end()) {
                made = gltf::MaterialFromMtl(found->second);
                made.name = *name;
                if (!found->second.mapKd.empty())
                    made.baseColorTexture = Texture(Beside(libraryFolders_[*name], found->second.mapKd));
            }
        }
        model_.materials.push_back(std::move(made));
        return static_cast<int>(model_.materials.size()) - 1;
    }

    int Texture(const std::string& path) {
        // Paths are cached by their full form, and a missing file is cached as -1, so each missing
        // texture is noted only once.
        if (const auto seen = textures_.find(path); seen != textures_.end()) return seen->second;
        if (!platform::InputExists(path)) {
            notes_.push_back("the texture " + ShownPath(path) + " was not found: left out");
            textures_.emplace(path, -1);
            return -1;
        }
        platform::InputState state;
        state.show = ShownPath;
        const std::unique_ptr<const platform::InputText> bytes = platform::ReadInput(path, &state);
        const int texture = gltf::TextureForFile(model_, textures_, path, bytes->View());
        // A negative index means no texture, and Make stores it as such in baseColorTexture.
        if (texture < 0) notes_.push_back("the texture " + ShownPath(path) + " is neither PNG nor JPEG: left out");
        return texture;
    }

    const scene::Document& doc_;
    gltf::Model& model_;
    std::vector<std::string>& notes_;
    std::string folder_;
    std::map<std::string, obj::MtlMaterial, std::less<>> library_;
    std::map<std::string, std::string, std::less<>> libraryFolders_;
    gltf::TextureFiles textures_;
    std::map<int, int> made_;
    std::map<int, int> untextured_;
};

gltf::ElementKind KindOf(scene::FaceKind kind) {
    // Every kind other than line or point becomes a face.
    return kind == scene::FaceKind::kLine    ? gltf::ElementKind::kLine
           : kind == scene::FaceKind::kPoint ? gltf::ElementKind::kPoints
                                             : gltf::ElementKind::kFace;
}

// An object's live elements as primitives, with materials resolved.
std::vector<gltf::BuiltPrimitive> PrimitivesOf(const Object& object, const TextPools& pools, Materials& materials) {
    const Object::Arrays a = object.View();
    std::vector<gltf::Corner> corners;
    std::vector<gltf::Element> elements;
    // faceStarts holds one more entry than there are faces, so face f runs from faceStarts[f] up
    // to faceStarts[f + 1].
    for (int f = 0; f + 1 < static_cast<int>(a.faceStarts.size()); ++f) {
        // Dead elements and elements with no corners give no element. The same rule is used by
        // WhyNotShared's nextLive.
        if (!a.FaceLive(f)) continue;
        const std::span<const int> points = a.Of(a.corners, f);
        if (points.empty()) continue;
        const std::span<const int> uvs = a.FaceHasUVs(f) ? a.Of(a.cornerUVs, f) : std::span<const int>();
        const std::span<const int> normals = a.FaceHasNormals(f) ? a.Of(a.cornerNormals, f) : std::span<const int>();
        // Each element records where its corners begin in `corners` and how many there are.
        elements.push_back({KindOf(a.Kind(f)), a.Material(f), static_cast<std::uint32_t>(corners.size()),
                            static_cast<std::uint32_t>(points.size())});
        for (std::size_t k = 0; k < points.size(); ++k) {
            gltf::Corner corner;
            const Point3 p = a.positions[static_cast<std::size_t>(points[k])];
            corner.position = {p.x, p.y, p.z};
            // A texcoord index that is negative or beyond the pool leaves the corner without a
            // texcoord rather than failing. Normals are handled the same way below.
            if (!uvs.empty() && uvs[k] >= 0 && static_cast<std::size_t>(uvs[k]) < pools.texcoords.size()) {
                const scene::TexCoord& uv = pools.texcoords[static_cast<std::size_t>(uvs[k])];
                corner.texcoord = {uv.u, uv.v};
                corner.has |= gltf::Corner::kTexcoord;
            }
            if (!normals.empty() && normals[k] >= 0 && static_cast<std::size_t>(normals[k]) < pools.normals.size()) {
                const Point3& n = pools.normals[static_cast<std::size_t>(normals[k])];
                corner.normal = {n.x, n.y, n.z};
                corner.has |= gltf::Corner::kNormal;
            }
            // Vertex tags count from 1 into colours. A tag of 0 or less, or a `v` line with no
            // colour, gives no colour.
            const int tag = a.VertexTag(points[k]);
            if (tag > 0 && static_cast<std::size_t>(tag) <= pools.colours.size() &&
                pools.colours[static_cast<std::size_t>(tag) - 1]) {
                corner.color = *pools.colours[static_cast<std::size_t>(tag) - 1];
                corner.has |= gltf::Corner::kColor;
            }
            corners.push_back(corner);
        }
    }
    std::vector<gltf::BuiltPrimitive> primitives = gltf::BuildPrimitives(corners, elements);
    for (gltf::BuiltPrimitive& primitive : primitives)
        primitive.material = materials.For(primitive.material, !primitive.texcoords.empty());
    return primitives;
}

// Comparing bits makes -0 and +0 different, and a NaN equal to the same NaN.
bool SameBits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

// Why the clone cannot be drawn as its source's mesh placed at `to` (whose
// positions are the source's minus `from`), or "" when it can, bit for bit.
std::string WhyNotShared(const obj::ObjScene& scene, const Object& clone, const Object& source, Point3 from,
                         Point3 to) {
    const Object::Arrays c = clone.View();
    const Object::Arrays s = source.View();
    const int cFaces = static_cast<int>(c.faceStarts.size()) - 1;
    const int sFaces = static_cast<int>(s.faceStarts.size()) - 1;
    int i = 0;
    int j = 0;
    // Dead or empty elements are skipped independently in each object, so they may differ between
    // clone and source without mattering.
    const auto nextLive = [](const Object::Arrays& a, int f, int count) {
        while (f < count && (!a.FaceLive(f) || a.Of(a.corners, f).empty())) ++f;
        return f;
    };
    for (;; ++i, ++j) {
        i = nextLive(c, i, cFaces);
        j = nextLive(s, j, sFaces);
        if (i >= cFaces || j >= sFaces) break;
        const std::span<const int> cp = c.Of(c.corners, i);
        const std::span<const int> sp = s.Of(s.corners, j);
        const auto uvs = [](const Object::Arrays& a, int f) {
            return a.FaceHasUVs(f) ? a.Of(a.cornerUVs, f) : std::span<const int>();
        };
        const auto normals = [](const Object::Arrays& a, int f) {
            return a.FaceHasNormals(f) ? a.Of(a.cornerNormals, f) : std::span<const int>();
        };
        // UV and normal indices are compared, not their values. Identical indices name the same
        // pooled values.
        if (cp.size() != sp.size() || c.Kind(i) != s.Kind(j) || c.Material(i) != s.Material(j) ||
            !std::ranges::equal(uvs(c, i), uvs(s, j)) || !std::ranges::equal(normals(c, i), normals(s, j)))
            return "its elements differ from its source's";
        for (std::size_t k = 0; k < cp.size(); ++k) {
            // Vertex extras are compared as text, which covers the colours PrimitivesOf reads from
            // them.
            if (obj::VertexExtrasText(scene, c.VertexTag(cp[k])) != obj::VertexExtrasText(scene, s.VertexTag(sp[k])))
                return "its vertex colours differ from its source's";
            const Point3 p = s.positions[static_cast<std::size_t>(sp[k])];
            const Point3 q = c.positions[static_cast<std::size_t>(cp[k])];
            // This is the viewer's sum in float: the source mesh stored relative to `from`, then
            // the node moved to `to`. With p.x = 1.5, from.x = 1 and to.x = 3, the result is 0.5 +
            // 3 = 3.5, which must match q.x bit for bit.
            const float x = (p.x - from.x) + to.x;
            const float y = (p.y - from.y) + to.y;
            const float z = (p.z - from.z) + to.z;
            if (!SameBits(x, q.x) || !SameBits(y, q.y) || !SameBits(z, q.z))
                return "moving its source's mesh does not give its positions bit for bit in float arithmetic";
        }
    }
    // One object ran out of live elements before the other, so their element counts differ.
    if (i < cFaces || j < sFaces) return "its elements differ from its source's";
    return {};
}

using Bits = std::array<std::uint32_t, 3>;
// Anchors are matched by bits, so only exactly equal anchors share a placed mesh.
Bits BitsOf(Point3 p) {
    return {std::bit_cast<std::uint32_t>(p.x), std::bit_cast<std::uint32_t>(p.y), std::bit_cast<std::uint32_t>(p.z)};
}

// Which clones are drawn with their source's mesh: decided before any
// mesh is made, so a source knows whether it needs one placed at an anchor.
struct Placement {
    bool shared = false;
    // The pointer is into the `measured` vector, which must outlive the placements.
    const MeasuredClone* clone = nullptr;
};

// By source: the anchors its shared clones use, in order of first use.
using SharedAnchors = std::map<int, std::vector<std::pair<AnchorKind, Point3>>>;

// Per object; a clone that cannot share its source's mesh is listed in
// `figures` with the reason.
std::vector<Placement> ChooseSharedMeshes(const obj::ObjScene& scene, const std::vector<MeasuredClone>& measured,
                                          SharedAnchors& anchorsOf, GltfFigures& figures) {
    const scene::Document& doc = *scene.document;
    // There is one entry per document object, and objects that are not clones stay unshared with
    // no clone.
    std::vector<Placement> placements(static_cast<std::size_t>(doc.ObjectCount()));
    for (const MeasuredClone& m : measured) {
        Placement& placement = placements[static_cast<std::size_t>(m.object)];
        placement.clone = &m;
        const Object* clone = doc.GetObject(m.object);
        const Object* source = doc.GetObject(m.source);
        std::string why;
        if (clone == nullptr || source == nullptr) {
            why = "its source is not in the document";
        } else if (m.copy) {
            // The search compared it with its source in full.
        } else if (m.kind == AnchorKind::kNone) {
            why = WhyNotShared(scene, *clone, *source, {0, 0, 0}, {0, 0, 0});
            // Unmoved: p - 0 + 0 is p.
        } else if (!m.from || !m.to) {
            why = "its anchors could not be measured";
        } else {
            why = WhyNotShared(scene, *clone, *source, *m.from, *m.to);
        }
        if (!why.empty()) {
            figures.ownMesh.push_back({clone != nullptr ? clone->name : std::string(), why});
            continue;
        }
        placement.shared = true;
        // An unmoved clone needs no anchored mesh, because it takes whatever mesh its source's own
        // node uses.
        if (m.kind == AnchorKind::kNone) continue;
        auto& anchors = anchorsOf[m.source];
        // Each distinct kind and bitwise anchor is kept once, in order of first use.
        const bool known = std::any_of(anchors.begin(), anchors.end(), [&](const auto& a) {
            return a.first == m.kind && BitsOf(a.second) == BitsOf(*m.from);
        });
        if (!known) anchors.emplace_back(m.kind, *m.from);
    }
    return placements;
}

// An object's meshes: its own at the origin, or one per anchor its clones use.
struct Made {
    // This stays -1 for an object with no primitives, and also for a source whose meshes are all
    // placed at anchors.
    int absolute = -1;
    // Each entry holds the anchor kind, the anchor's bits and the mesh made for it.
    std::vector<std::tuple<AnchorKind, Bits, int>> placed;
    Point3 first{0, 0, 0};  // where the source's node goes when placed
};

void PlaceNode(gltf::Node& node, const Made& meshes) {
    // A source with anchored meshes has no mesh at the origin. Its own node uses the first
    // anchored mesh and is moved to that anchor.
    if (meshes.placed.empty()) {
        node.mesh = meshes.absolute;
        return;
    }
    node.mesh = std::get<2>(meshes.placed.front());
    node.translation = std::array<float, 3>{meshes.first.x, meshes.first.y, meshes.first.z};
}

// One node per object, in order.
void AddNodes(GltfScene& result, const scene::Document& doc, const TextPools& pools, Materials& materials,
              const std::vector<Placement>& placements, const SharedAnchors& anchorsOf) {
    gltf::Model& model = result.model;
    // Meshes by object, made the first time a node needs them.
    std::map<int, Made> made;
    const auto meshesOf = [&](int index) -> Made& {
        // The entry is added before it is built, so a second request returns it unchanged. An
        // object with no primitives keeps the empty entry, and a node using it gets mesh -1.
        const auto [it, added] = made.try_emplace(index);
        if (!added) return it->second;
        const Object& object = *doc.GetObject(index);
        const std::vector<gltf::BuiltPrimitive> primitives = PrimitivesOf(object, pools, materials);
        if (primitives.empty()) return it->second;
        // One set of accessors is made per object and passed to each of its meshes, and each mesh
        // is given its anchor as its origin.
        const std::vector<gltf::SharedAccessors> shared = gltf::AddSharedAccessors(model, primitives);
        const auto anchors = anchorsOf.find(index);
        if (anchors == anchorsOf.end()) {
            it->second.absolute = gltf::AddMesh(model, primitives, shared, {0, 0, 0}, object.name);
            return it->second;
        }
        for (const auto& [kind, from] : anchors->second) {
            const int mesh = gltf::AddMesh(model, primitives, shared, {from.x, from.y, from.z}, object.name);
            it->second.placed.emplace_back(kind, BitsOf(from), mesh);
        }
        it->second.first = anchors->second.front().second;
        return it->second;
    };

    const int count = doc.ObjectCount();
    for (int index = 0; index < count; ++index) {
        gltf::Node node;
        const Object* object = doc.GetObject(index);
        if (object != nullptr) node.name = object->name;
        const Placement& placement = placements[static_cast<std::size_t>(index)];
        // A missing object still gets an empty, unnamed node, so node indices stay equal to object
        // indices.
        if (object == nullptr) {
        } else if (placement.shared && placement.clone->kind != AnchorKind::kNone) {
            const MeasuredClone& m = *placement.clone;
            const Made& meshes = meshesOf(m.source);
            // ChooseSharedMeshes added this clone's anchor to its source's list, so one placed
            // mesh matches it.
            for (const auto& [kind, from, mesh] : meshes.placed) {
                if (kind == m.kind && from == BitsOf(*m.from)) node.mesh = mesh;
            }
            node.translation = std::array<float, 3>{m.to->x, m.to->y, m.to->z};
            // Found copies are counted apart from clones the document already names.
            ++(m.copy ? result.figures.sharedCopies : result.figures.shared);
        } else if (placement.shared) {
            // An unmoved shared clone takes exactly the placement its source's node has.
            PlaceNode(node, meshesOf(placement.clone->source));
            ++result.figures.shared;
        } else {
            PlaceNode(node, meshesOf(index));
        }
        model.nodes.push_back(std::move(node));
    }
}

}  // namespace

// The candidate's position k, not its object, indexes met.Before. Only candidates with a source
// that were rebuilt are measured.
std::vector<MeasuredClone> MeasureClones(const UpdateOutcome& outcome, const RunSnapshot& met) {
    std::vector<MeasuredClone> measured;
    for (std::size_t k = 0; k < outcome.clones.size(); ++k) {
        const CloneCandidate& clone = outcome.clones[k];
        const auto object = static_cast<std::size_t>(clone.object);
        if (clone.source < 0 || !outcome.rebuilt[object]) continue;
        MeasuredClone m;
        m.object = clone.object;
        m.source = clone.source;
        m.kind = outcome.anchor[object];
        // The clone's anchor is measured on its geometry before the rebuild, and the source's
        // anchor on the source as it was copied. Either may be empty, which ChooseSharedMeshes
        // reports.
        m.to = AnchorPoint(met.Before(k), m.kind, met.MarkerMaterial());
        m.from = AnchorPoint(met.SourceAsCopied(clone), m.kind, met.MarkerMaterial());
        measured.push_back(std::move(m));
    }
    return measured;
}

// Copies come with both anchors set and are marked as copies, so ChooseSharedMeshes shares them
// without comparing again.
void AddCopies(const CopySearch& copies, std::vector<MeasuredClone>& measured) {
    for (const FoundCopy& copy : copies.copies) {
        MeasuredClone& m = measured.emplace_back();
        m.object = copy.object;
        m.source = copy.source;
        m.kind = copy.anchor;
        m.from = copy.from;
        m.to = copy.to;
        m.copy = true;
    }
}

GltfScene BuildGltfScene(const obj::ObjScene& scene, const std::string& input,
                         const std::vector<MeasuredClone>& measured) {
    GltfScene result;
    const TextPools pools = ReadPools(scene);
    // The material libraries are read here, so their notes come before any note about sharing.
    Materials materials(*scene.document, input, pools, result.model, result.notes);
    SharedAnchors anchorsOf;
    // Placements must be decided before AddNodes builds meshes, because a source's meshes depend
    // on the anchors its clones use.
    const std::vector<Placement> placements = ChooseSharedMeshes(scene, measured, anchorsOf, result.figures);
    AddNodes(result, *scene.document, pools, materials, placements, anchorsOf);
    // The counts are taken after all nodes exist, since meshes and images are added lazily while
    // nodes are made.
    result.figures.nodes = static_cast<int>(result.model.nodes.size());
    result.figures.meshes = static_cast<int>(result.model.meshes.size());
    result.figures.images = static_cast<int>(result.model.images.size());
    return result;
}

}  // namespace vintrax::update

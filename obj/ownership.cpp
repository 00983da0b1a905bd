// Which object owns each vertex, settled over what the pass read, where that
// is not simply the object a vertex is listed under: where g lines name
// objects, and where an element uses a vertex listed under another object
// (some exporters list one pool of vertices for several objects). Then a
// vertex belongs to the first object whose elements use it; one no element
// uses stays with the object it is listed under (o lines) or with none (g
// lines).
#include <algorithm>
#include <span>
#include <unordered_map>

#include "obj/escape.h"
#include "obj/read_pass.h"

namespace vintrax::obj::reading {
namespace {

void AddToRun(ObjectLayout& layout, int global) {
    if (!layout.vertices.empty()) {
        VertexRun& last = layout.vertices.back();
        if (last.first + last.count == global) {
            ++last.count;
            return;
        }
    }
    layout.vertices.push_back({global, 1});
}

// A document with the same materials, objects of the same names, empty, and
// the old one's corner values.
std::unique_ptr<scene::Document> EmptyLike(scene::Document& old, const std::vector<std::string>& names) {
    auto document = std::make_unique<scene::Document>();
    for (int m = 0; m < old.MaterialCount(); ++m) document->AddMaterial(*old.MaterialName(m));
    for (const std::string& name : names) document->AddObject(name);
    document->TakeValues(old);
    return document;
}

std::span<const int> PerCorner(const std::vector<int>& array, bool has, int from, int to) {
    if (!has) return {};
    return std::span<const int>(array).subspan(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
}

// Element e of the batch into `object`, its corners' vertices as `local`
// gives them.
template <typename Local>
void AddElement(scene::Object& object, const Batch& batch, std::size_t e, std::vector<int>& points, Local local) {
    const int from = batch.starts[e];
    const int to = batch.starts[e + 1];
    points.clear();
    for (int c = from; c < to; ++c) points.push_back(local(batch.points[static_cast<std::size_t>(c)]));
    const scene::Object::FaceAttributes& face = batch.faces[e];
    object.AddFace(points, face.material,
                   scene::FaceExtras{PerCorner(batch.uvs, face.uvs, from, to),
                                     PerCorner(batch.normals, face.normals, from, to), face.tag, face.kind});
}

std::uint64_t CopyKey(int global, int object) {
    return static_cast<std::uint64_t>(global) << 32 | static_cast<std::uint32_t>(object);
}

const char* ElementKeyword(scene::FaceKind kind) {
    return kind == scene::FaceKind::kLine ? "l" : kind == scene::FaceKind::kPoint ? "p" : "f";
}

// Each vertex's first user; the vertices several objects use, and their
// other users, go to the scene's tables.
std::vector<int> FirstUsers(Pass& pass) {
    ObjScene& scene = pass.scene;
    const std::vector<Section>& sections = scene.sections;
    std::vector<int> owner(static_cast<std::size_t>(pass.vertices), -1);
    std::vector<bool> shared;
    std::vector<std::pair<int, int>> otherUsers;  // (shared vertex, an object other than its owner using it)
    for (std::size_t s = 0; s < sections.size(); ++s) {
        for (const int relative : pass.recorded[s].points) {
            const auto global = static_cast<std::size_t>(sections[s].firstVertex + relative);
            int& first = owner[global];
            if (first < 0) {
                first = sections[s].object;
            } else if (first != sections[s].object) {
                // Several objects use it: each gets its own copy.
                shared.resize(owner.size());
                shared[global] = true;
                otherUsers.emplace_back(static_cast<int>(global), sections[s].object);
            }
        }
    }
    std::sort(otherUsers.begin(), otherUsers.end());
    otherUsers.erase(std::unique(otherUsers.begin(), otherUsers.end()), otherUsers.end());
    scene.sharedVertices.clear();
    for (std::size_t v = 0; v < shared.size(); ++v) {
        if (shared[v]) scene.sharedVertices.push_back(static_cast<int>(v));
    }
    scene.sharedUserStart.clear();
    scene.sharedUsers.clear();
    for (std::size_t next = 0; const int vertex : scene.sharedVertices) {
        scene.sharedUserStart.push_back(static_cast<int>(scene.sharedUsers.size()));
        for (; next < otherUsers.size() && otherUsers[next].first == vertex; ++next)
            scene.sharedUsers.push_back(otherUsers[next].second);
    }
    scene.sharedUserStart.push_back(static_cast<int>(scene.sharedUsers.size()));
    return owner;
}

}  // namespace

void SettleByUse(Pass& pass) {
    ObjScene& scene = pass.scene;
    const std::vector<Section>& sections = scene.sections;
    std::vector<int> owner = FirstUsers(pass);
    std::vector<std::string> names;
    for (int i = 0; i < scene.document->ObjectCount(); ++i) names.push_back(scene.document->GetObject(i)->name);
    auto document = EmptyLike(*scene.document, names);
    for (ObjectLayout& layout : scene.objects) layout.vertices.clear();
    // Every object's vertices in file order, copies of other objects' ones
    // included, so that a rebuild (which writes a clone's copies as its own
    // lines) reads back in the same order.
    std::vector<int> local(owner.size(), -1);
    std::unordered_map<std::uint64_t, int> copies;
    std::size_t nextShared = 0;
    for (std::size_t s = 0; s < sections.size(); ++s) {
        const Batch& batch = pass.recorded[s];
        for (int k = 0; k < sections[s].vertexCount; ++k) {
            const int global = sections[s].firstVertex + k;
            const auto g = static_cast<std::size_t>(global);
            // No element uses it: it stays with the object it is listed under.
            if (owner[g] < 0) owner[g] = sections[s].object;
            const Point3 position = batch.positions[static_cast<std::size_t>(k)];
            const int tag = batch.tags.empty() ? 0 : batch.tags[static_cast<std::size_t>(k)];
            local[g] = document->GetObject(owner[g])->AddVertex(position, tag);
            AddToRun(scene.objects[static_cast<std::size_t>(owner[g])], global);
            if (nextShared < scene.sharedVertices.size() && scene.sharedVertices[nextShared] == global) {
                for (int u = scene.sharedUserStart[nextShared]; u < scene.sharedUserStart[nextShared + 1]; ++u) {
                    const int user = scene.sharedUsers[static_cast<std::size_t>(u)];
                    copies.emplace(CopyKey(global, user), document->GetObject(user)->AddVertex(position, tag));
                }
                ++nextShared;
            }
        }
    }
    std::vector<int> points;
    for (std::size_t s = 0; s < sections.size(); ++s) {
        Batch& batch = pass.recorded[s];
        const int object = sections[s].object;
        const auto local_of = [&](int relative) {
            const int global = sections[s].firstVertex + relative;
            if (owner[static_cast<std::size_t>(global)] == object) return local[static_cast<std::size_t>(global)];
            return copies.at(CopyKey(global, object));
        };
        for (std::size_t e = 0; e < batch.faces.size(); ++e)
            AddElement(*document->GetObject(object), batch, e, points, local_of);
        batch = Batch{};
    }
    for (int i = 0; i < document->ObjectCount(); ++i) document->GetObject(i)->ShrinkToFit();
    scene.document = std::move(document);
}

namespace {

// The objects g lines name, in order: "" first if elements come before the
// first g line, then each name as first seen (a bare g is "" too).
struct GroupObjects {
    std::vector<std::string_view> names;
    std::vector<int> ofPiece;  // [0]: before the first g line; [i + 1]: marks[i]
};

GroupObjects NameGroupObjects(const Pass& pass) {
    GroupObjects result;
    std::unordered_map<std::string_view, int> byName;
    const auto named = [&](std::string_view name) {
        const auto [found, added] = byName.emplace(name, static_cast<int>(result.names.size()));
        if (added) result.names.push_back(name);
        return found->second;
    };
    const int leadingElements =
        pass.marks.empty() ? static_cast<int>(pass.batch.faces.size()) : pass.marks.front().elements;
    result.ofPiece.push_back(leadingElements > 0 ? named("") : -1);
    for (const GroupMark& mark : pass.marks) result.ofPiece.push_back(named(mark.name));
    return result;
}

// The first element of piece i, and the end of its range.
int PieceBegin(const Pass& pass, std::size_t piece) { return piece == 0 ? 0 : pass.marks[piece - 1].elements; }
int PieceEnd(const Pass& pass, std::size_t piece) {
    return piece < pass.marks.size() ? pass.marks[piece].elements : static_cast<int>(pass.batch.faces.size());
}

// One note for the file, naming each clone-like group once: a group's name
// repeats on every g line that continues it.
void NoteCloneLikeGroups(Pass& pass, const std::string& conflict, const CloneNames* clones) {
    if (clones == nullptr) return;
    std::vector<std::string_view> names;
    for (const GroupMark& mark : pass.marks) {
        std::string_view source;
        if (!clones->IsClone(mark.name, source)) continue;
        if (std::find(names.begin(), names.end(), mark.name) == names.end()) names.push_back(mark.name);
    }
    if (names.empty()) return;
    std::string list;
    for (const std::string_view name : names) list += (list.empty() ? "" : ", ") + Quoted(name);
    pass.scene.notes.push_back("g lines were read as groups within one object, not as objects, because " + conflict +
                               (names.size() == 1 ? "; the group " + list + " looks like a clone but is not one"
                                                  : "; the groups " + list + " look like clones but are not") +
                               " (name parts with o lines, or use --objects=g if each vertex belongs to one group)");
}

// The sections g lines start, in place of the one the pass made.
void SplitSections(Pass& pass, const GroupObjects& objects) {
    std::vector<Section>& sections = pass.scene.sections;
    const Section whole = sections.front();
    sections.clear();
    for (std::size_t piece = 0; piece <= pass.marks.size(); ++piece) {
        Section section = whole;
        if (piece > 0) {
            const GroupMark& mark = pass.marks[piece - 1];
            section.begin = mark.begin;
            section.firstLine = mark.line;
            section.firstVertex = mark.vertices;
            section.startMaterial = mark.material;
            section.startTag = mark.tag;
            section.lineEnd = mark.lineEnd;
        }
        if (piece < pass.marks.size()) {
            const GroupMark& next = pass.marks[piece];
            section.end = next.begin;
            section.endMaterial = next.material;
            section.endTag = next.tag;
            section.vertexCount = next.vertices - section.firstVertex;
        } else {
            section.vertexCount = pass.vertices - section.firstVertex;
        }
        section.object = objects.ofPiece[piece];
        sections.push_back(section);
    }
}

// Where the pass took g lines for groups as well: the face states with the
// group left out, as where g lines name objects the group is always "".
void DropGroupsFromTags(Pass& pass, StateSource& states) {
    std::vector<int> without(pass.scene.faceStates.size());
    for (std::size_t t = 0; t < without.size(); ++t) {
        const std::string smoothing = pass.scene.faceStates[t].smoothing;
        without[t] = states.Tag("", smoothing);
    }
    for (scene::Object::FaceAttributes& face : pass.batch.faces) face.tag = without[static_cast<std::size_t>(face.tag)];
    for (Section& section : pass.scene.sections) {
        section.startTag = without[static_cast<std::size_t>(section.startTag)];
        section.endTag = without[static_cast<std::size_t>(section.endTag)];
    }
}

void BuildGroupObjects(Pass& pass, const GroupObjects& objects, const std::vector<int>& owner) {
    ObjScene& scene = pass.scene;
    const Batch& batch = pass.batch;
    std::vector<std::string> names(objects.names.begin(), objects.names.end());
    auto document = EmptyLike(*scene.document, names);
    scene.objects.assign(names.size(), ObjectLayout{});
    for (std::size_t s = 0; s < scene.sections.size(); ++s) {
        const int object = scene.sections[s].object;
        if (object < 0) continue;
        ObjectLayout& layout = scene.objects[static_cast<std::size_t>(object)];
        if (layout.firstSection < 0) layout.firstSection = static_cast<int>(s);
        layout.hasElements = layout.hasElements || PieceEnd(pass, s) > PieceBegin(pass, s);
    }
    // A vertex no element uses is kept in place as text, in no object.
    std::vector<int> local(owner.size(), -1);
    for (std::size_t g = 0; g < owner.size(); ++g) {
        if (owner[g] < 0) continue;
        const int tag = batch.tags.empty() ? 0 : batch.tags[g];
        local[g] = document->GetObject(owner[g])->AddVertex(batch.positions[g], tag);
        AddToRun(scene.objects[static_cast<std::size_t>(owner[g])], static_cast<int>(g));
    }
    std::vector<int> points;
    const auto local_of = [&](int global) { return local[static_cast<std::size_t>(global)]; };
    for (std::size_t piece = 0; piece < objects.ofPiece.size(); ++piece) {
        for (int e = PieceBegin(pass, piece); e < PieceEnd(pass, piece); ++e)
            AddElement(*document->GetObject(objects.ofPiece[piece]), batch, static_cast<std::size_t>(e), points,
                       local_of);
    }
    for (int i = 0; i < document->ObjectCount(); ++i) document->GetObject(i)->ShrinkToFit();
    scene.document = std::move(document);
    pass.batch = Batch{};
}

}  // namespace

bool SettleGroups(Pass& pass, bool required) {
    if (!required && pass.marks.empty()) return false;
    ObjScene& scene = pass.scene;
    const Batch& batch = pass.batch;
    const GroupObjects objects = NameGroupObjects(pass);
    std::vector<int> owner(static_cast<std::size_t>(pass.vertices), -1);
    for (std::size_t piece = 0; piece < objects.ofPiece.size(); ++piece) {
        const int object = objects.ofPiece[piece];
        for (int e = PieceBegin(pass, piece); e < PieceEnd(pass, piece); ++e) {
            const auto element = static_cast<std::size_t>(e);
            for (int c = batch.starts[element]; c < batch.starts[element + 1]; ++c) {
                const int global = batch.points[static_cast<std::size_t>(c)];
                int& first = owner[static_cast<std::size_t>(global)];
                if (first < 0 || first == object) {
                    first = object;
                    continue;
                }
                const int line = batch.lines[element];
                const std::string conflict = "groups " + Quoted(objects.names[static_cast<std::size_t>(first)]) +
                                             " and " + Quoted(objects.names[static_cast<std::size_t>(object)]) +
                                             " share vertex " + std::to_string(global + 1) + " (line " +
                                             std::to_string(line) + ")";
                if (required)
                    throw ObjError(scene.path, line,
                                   std::string(ElementKeyword(batch.faces[element].kind)) + ": " + conflict +
                                       "; where g lines name objects, a vertex belongs to one object only");
                NoteCloneLikeGroups(pass, conflict, pass.keep.clones);
                return false;
            }
        }
    }
    for (const GroupMark& mark : pass.marks) {
        if (mark.name.find('\0') != std::string_view::npos)
            throw ObjError(scene.path, mark.line, "g: the group name contains a NUL byte");
    }
    SplitSections(pass, objects);
    if (pass.naming == Naming::kUndecided) DropGroupsFromTags(pass, pass.states);
    BuildGroupObjects(pass, objects, owner);
    scene.naming = PartNaming::kG;
    return true;
}

}  // namespace vintrax::obj::reading

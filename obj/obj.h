// The OBJ library: a scene is the text of an OBJ file, read once into a scene
// document (scene/scene.h), with what it takes to write every line the
// document does not change back byte for byte.
//
// What a scene holds: every object named by an `o` line (or, for files without
// them, by `g` lines whose groups share no vertex) with its vertices and its
// elements (f, l and p, each a face to the document); the usemtl/g/s state of
// each element; the extra numbers after x y z on a `v` line, as text; and where
// each object's lines are.
//
// What the reader accepts: v (3 to 7 numbers), vt, vn, f, l, p with v, v/vt,
// v//vn or v/vt/vn corners (relative indexes too), o, g, s, usemtl, mtllib,
// comments and blank lines, with LF, CRLF or a lone CR as line ends (each
// ends a line, in any mix) and an optional UTF-8 byte order mark. It refuses,
// naming the file, the line and the statement, anything it could not write
// back unchanged: free-form geometry and other statements it does not know,
// continued lines, numbers that are not finite floats, indexes out of range;
// and, in one line that says so, a file that is not text (UTF-16, a NUL byte
// in its first 4 KiB, or the signature of an archive, program or image).
//
// What the writer guarantees: lines of objects it is not told to rewrite keep
// their bytes (element lines renumbered where vertices before them changed
// number, each keeping its own line end); a rewritten object's lines stand
// where its old ones stood, and every line written for it ends as its naming
// line does; the result reads back as the same document.
//
// The library builds documents but knows no host and no plug-in.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/byte_sink.h"
#include "platform/input_text.h"
#include "platform/task_pool.h"
#include "scene/scene.h"

namespace vintrax::obj {

// Which lines name the document's objects.
enum class PartNaming {
    kAuto,  // o lines if the file has any; else g lines if no two groups share a vertex
    kO,     // each o line starts an object; g lines are groups within objects
    kG,     // each g line starts or continues the object of its name; o lines are kept as text
};

// The caller's rule for clone names (the reader knows none of its own).
class CloneNames {
public:
    virtual ~CloneNames() = default;
    // Whether the object named `name` is a clone; if it is and names a
    // source, that name (as SourceKey gives names, a part of `name`) goes to
    // `source`, else "".
    virtual bool IsClone(std::string_view name, std::string_view& source) const = 0;
    // What of an object's name is compared with a clone's source name.
    virtual std::string_view SourceKey(std::string_view name) const = 0;
};

struct ReadOptions {
    PartNaming naming = PartNaming::kAuto;
    // When set, bytes read so far are added here as reading goes (for progress).
    std::atomic<std::uint64_t>* bytesRead = nullptr;
    // When set, a file of at least 4 chunks is read in chunks of about this
    // many bytes on it; the document is the same as from one pass.
    platform::TaskPool* pool = nullptr;
    std::size_t chunkBytes = 4 << 20;
    // When set, a note names the groups that look like clones where g lines
    // could not name objects.
    const CloneNames* clones = nullptr;
    // With `clones`: only clones and the objects that may be their sources get
    // their geometry in the document; the others are read and checked all the
    // same, and hold only their names (what the command reads of them). For a
    // tool that writes unchanged objects from the input; when reading in chunks.
    bool onlyClonesAndSources = false;
    // When set, the document keeps the values of every `vt` and `vn` line
    // (scene::Document::Values), which corners' indexes refer to: for outputs
    // that need them.
    bool cornerValues = false;
};

// An axis-aligned box; empty until a point is added.
struct Bounds {
    Point3 min{0, 0, 0};
    Point3 max{0, 0, 0};
    bool empty = true;
    void Add(Point3 p) {
        if (empty) {
            min = max = p;
            empty = false;
            return;
        }
        min = {p.x < min.x ? p.x : min.x, p.y < min.y ? p.y : min.y, p.z < min.z ? p.z : min.z};
        max = {p.x > max.x ? p.x : max.x, p.y > max.y ? p.y : max.y, p.z > max.z ? p.z : max.z};
    }
};

// How a line ends. A lone CR ends a line as LF and CRLF do (old exporters
// wrote it).
enum class LineEnd : std::uint8_t { kLF, kCRLF, kCR };

inline std::string_view LineEndText(LineEnd end) {
    return end == LineEnd::kCRLF ? "\r\n" : end == LineEnd::kCR ? "\r" : "\n";
}

// The group and smoothing lines in force for a face. FaceExtras.tag indexes a
// table of these, so a rebuilt clone can say which groups its faces are in.
// Keys are the text after the keyword, blanks trimmed; "no g line yet" and a
// bare `g` are both "", and "no s line yet", `s 0` and `s off` are all "off", so
// that what the writer emits reads back as the same key. Where g lines name
// objects, the group is always "".
struct FaceState {
    std::string group;
    std::string smoothing;
};

// A run of input lines: the part before the first naming line, or a naming line
// (o or g, whichever names objects) and everything up to the next one. Each
// section belongs to at most one object; where g lines name objects, an object
// may have several sections.
struct Section {
    std::size_t begin = 0;  // byte range in ObjScene::text
    std::size_t end = 0;
    int firstLine = 1;       // line number of the section's first line
    int object = -1;         // document object, or -1 for a leading part without elements
    int firstVertex = 0;     // file-global index (0-based) of the section's first `v` line
    int vertexCount = 0;     // `v` lines in the section, whoever owns them
    int startMaterial = -1;  // usemtl state on entry and on exit (-1: none)
    int endMaterial = -1;
    int startTag = 0;  // FaceState in force on entry and on exit
    int endTag = 0;
    // How the section's first line ends; for a last line without a line end,
    // as the nearest earlier line that has one (LF if none has). Lines
    // written for a rebuilt object end as its first section's first line.
    LineEnd lineEnd = LineEnd::kLF;
};

// A byte range of ObjScene::text.
struct TextSpan {
    std::size_t offset = 0;
    std::size_t length = 0;
};

// Consecutive `v` lines of one object, by file-global index.
struct VertexRun {
    int first = 0;
    int count = 0;
};

// Where an object's lines are. Its `v` lines, ascending, are those listed in
// its section (o lines), or, where g lines name objects or elements use vertices
// listed under other objects, those its elements use first (and, with o lines,
// the unused ones listed in its section). Its elements are the f, l and p lines
// of its sections.
// An object's vertex runs, in order. Nearly every object has one run: it is
// held in place, and only a second one takes an allocation (a scene may have
// millions of objects).
class VertexRuns {
public:
    VertexRuns() = default;
    VertexRuns(const VertexRuns& other) { *this = other; }
    VertexRuns& operator=(const VertexRuns& other) {
        if (this == &other) return *this;
        first_ = other.first_;
        more_ = other.more_ ? std::make_unique<std::vector<VertexRun>>(*other.more_) : nullptr;
        return *this;
    }
    VertexRuns(VertexRuns&&) noexcept = default;
    VertexRuns& operator=(VertexRuns&&) noexcept = default;

    bool empty() const { return size() == 0; }
    std::size_t size() const { return more_ ? more_->size() : first_.count > 0 ? 1 : 0; }
    const VertexRun* begin() const { return more_ ? more_->data() : &first_; }
    const VertexRun* end() const { return begin() + size(); }
    VertexRun& back() { return more_ ? more_->back() : first_; }
    void push_back(const VertexRun& run) {
        if (!more_ && first_.count == 0) {
            first_ = run;
            return;
        }
        if (!more_) more_ = std::make_unique<std::vector<VertexRun>>(1, first_);
        more_->push_back(run);
    }
    void clear() {
        first_ = {};
        more_.reset();
    }

private:
    VertexRun first_{0, 0};                         // a run counts at least one vertex: count 0 is none
    std::unique_ptr<std::vector<VertexRun>> more_;  // all of them, once there are two
};

struct ObjectLayout {
    VertexRuns vertices;
    int firstSection = -1;
    bool hasElements = false;
};

struct ObjScene {
    std::string path;  // as shown in messages
    // The whole input; unchanged sections are written from it.
    std::unique_ptr<const platform::InputText> input;
    std::string_view text;  // input's bytes
    std::unique_ptr<scene::Document> document;
    PartNaming naming = PartNaming::kO;  // what named the objects: kO or kG
    std::vector<Section> sections;
    std::vector<ObjectLayout> objects;  // one per document object
    std::vector<FaceState> faceStates;  // [0] is the state before any g or s line
    // What a `v` line has after x y z (a w component, colours), as written; a
    // vertex tag t > 0 stands for vertexExtras[t - 1]. Empty when no vertex has any.
    std::vector<TextSpan> vertexExtras;
    // File-global indexes of vertices that elements of more than one object use,
    // ascending. Each such object has a copy; the line stays while an object
    // that uses it keeps its lines.
    std::vector<int> sharedVertices;
    // For sharedVertices[i], the objects other than the one it belongs to that
    // use it: sharedUsers[sharedUserStart[i] .. sharedUserStart[i+1]).
    std::vector<int> sharedUserStart;
    std::vector<int> sharedUsers;
    int vertexCount = 0;    // `v` lines in the file
    int texcoordCount = 0;  // `vt` lines: a file-global pool
    int normalCount = 0;    // `vn` lines: likewise
    // Things the user should know about how the file was read (for the report).
    std::vector<std::string> notes;
    int chunksRead = 1;  // how many chunks the file was read in, in parallel (see ReadOptions)
};

// The text after x y z of a `v` line whose vertex tag is `tag` ("" for 0).
inline std::string_view VertexExtrasText(const ObjScene& scene, int tag) {
    if (tag <= 0 || static_cast<std::size_t>(tag) > scene.vertexExtras.size()) return {};
    const TextSpan& span = scene.vertexExtras[static_cast<std::size_t>(tag) - 1];
    return scene.text.substr(span.offset, span.length);
}

// Bad input, or a document the writer cannot express. what() is the whole
// message: "path:line: problem" (no line part when line is 0).
class ObjError : public std::runtime_error {
public:
    ObjError(const std::string& path, int line, const std::string& problem);
    int line() const { return line_; }

private:
    int line_;
};

// Builds the document from the whole text of an OBJ file. `path` is only used in
// messages. Throws ObjError naming the line and the statement on anything it
// cannot carry through unchanged.
ObjScene ReadObj(std::unique_ptr<const platform::InputText> input, std::string path, const ReadOptions& options = {});
ObjScene ReadObj(std::string text, std::string path, const ReadOptions& options = {});

// Throws the ObjError ReadObj throws for a file that is not text, when `text`
// is. Its start is enough: a refused start is a refused file, so input that
// arrives bit by bit (a pipe, a device) is refused before the rest is read.
void RefuseWhatIsNotText(std::string_view text, const std::string& path);

// The box of the `v` lines listed in an object's section, where o lines name
// objects (else empty), each read as the reader read it. A picture of the
// scene shows the objects whose geometry is not kept by their boxes, and needs
// only those of the few it draws. The scene's text must still be there.
Bounds ListedBounds(const ObjScene& scene, int object);

// Writes the scene back as OBJ. Objects whose `changed` entry is false (or
// missing) keep their lines byte for byte, element lines aside when vertices
// before them changed number: those get their vertex indexes renumbered and
// nothing else. Objects marked true are written from the document: their used
// vertices where their first `v` line was, their elements (f, l, p) where their
// first element line was, both at the end of their first section when they had
// none, with the usemtl, s (and, where o lines name objects, g) lines the
// elements need; the state after each of their sections is what it was in the
// input, so later lines mean what they meant. Everything else of theirs
// (naming lines, comments, vt, vn, mtllib) stays in place.
// Throws ObjError, before writing anything, when the document holds something
// this file cannot say (a material, face state or vertex data it does not have;
// an unnamed object before the first o line left with no line of its own).
// Changed objects' lines are formatted in parallel on `pool` (when given), in
// ranges of `splitItems` vertices or faces; the bytes are the same whatever
// the pool and the ranges.
//
// Objects marked in `renamed` get each of their naming lines (the o line, or
// where g lines name objects every g line of theirs) written anew from their
// name in the document, keeping the line's end; nothing else of theirs
// changes unless `changed` says so.
struct WriteOptions {
    platform::TaskPool* pool = nullptr;
    int splitItems = 1 << 16;
    const std::vector<bool>* renamed = nullptr;
};
void WriteObj(const ObjScene& scene, const std::vector<bool>& changed, platform::ByteSink& sink,
              const WriteOptions& options = {});

}  // namespace vintrax::obj

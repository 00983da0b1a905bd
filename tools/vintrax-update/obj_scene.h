// An OBJ file held as a stand-in host document, plus what the writer needs to put
// every line it did not change back where it was.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "hostsim/document.h"
#include "tools/vintrax-update/input_text.h"
#include "tools/vintrax-update/task_pool.h"

namespace vintrax::objtool {

// Which lines name the document's objects.
enum class PartNaming {
    kAuto,  // o lines if the file has any; else g lines if no two groups share a vertex
    kO,     // each o line starts an object; g lines are groups within objects
    kG,     // each g line starts or continues the object of its name; o lines are kept as text
};

struct ReadOptions {
    PartNaming naming = PartNaming::kAuto;
    // When set, bytes read so far are added here as reading goes (for progress).
    std::atomic<std::uint64_t>* bytesRead = nullptr;
    // When set, a file of at least 4 chunks is read in chunks of about this
    // many bytes on it; the document is the same as from one pass.
    TaskPool* pool = nullptr;
    std::size_t chunkBytes = 4 << 20;
    // Only clones and the objects that may be their sources get their geometry
    // in the document; the others are read and checked all the same, and hold
    // only their names (what the command reads of them). For a tool that
    // writes unchanged objects from the input; when reading in chunks.
    bool onlyClonesAndSources = false;
};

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
struct ObjectLayout {
    std::vector<VertexRun> vertices;
    int firstSection = -1;
    bool hasElements = false;
};

struct ObjScene {
    std::string path;  // as shown in messages
    // The whole input; unchanged sections are written from it.
    std::unique_ptr<const InputText> input;
    std::string_view text;  // input's bytes
    std::unique_ptr<hostsim::Document> document;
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
    int vertexCount = 0;              // `v` lines in the file
    int texcoordCount = 0;            // `vt` lines: a file-global pool
    int normalCount = 0;              // `vn` lines: likewise
    std::string_view newline = "\n";  // what the input's first line ends with
    // Things the user should know about how the file was read (for the report).
    std::vector<std::string> notes;
    int chunksRead = 1;  // how many chunks the file was read in, in parallel (see ReadOptions)
};

// Bad input, or a document the writer cannot express. what() is the whole
// message: "path:line: problem" (no line part when line is 0).
class ObjError : public std::runtime_error {
public:
    ObjError(const std::string& path, int line, const std::string& problem);
    int line() const { return line_; }

private:
    int line_;
};

}  // namespace vintrax::objtool

// The reader's forward pass over the lines of a file (or of one chunk of it),
// and what it leaves for the step that settles which object owns each vertex.
// Internal to the OBJ library.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "obj/obj.h"
#include "obj/tables.h"
#include "obj/text.h"

namespace vintrax::obj::reading {

// A section's vertices and elements as read. Corners count from the
// section's first vertex; a negative one names a vertex listed before it.
struct Batch {
    std::vector<Point3> positions;
    std::vector<int> tags;  // empty while every tag is 0
    std::vector<int> starts{0};
    std::vector<int> points;
    std::vector<int> uvs;      // empty until an element has them, then -1 where one has none
    std::vector<int> normals;  // likewise
    std::vector<scene::Object::FaceAttributes> faces;
    std::vector<int> lines;    // each element's line, while g lines may yet name objects
    bool reachesBack = false;  // a corner names a vertex listed before the section
    void Clear();
};

// A g line, while g lines may yet name objects: where the section it would
// start begins, and the counts and state there.
struct GroupMark {
    std::string_view name;
    std::size_t begin = 0;
    int line = 0;
    LineEnd lineEnd = LineEnd::kLF;
    int vertices = 0;  // v lines before it
    int elements = 0;  // elements before it
    int material = -1;
    int tag = 0;
};

// Which lines name objects during the pass.
enum class Naming : unsigned char {
    kO,
    kG,
    kUndecided,  // kAuto before any o line: g lines are marked, and are groups too
};

// Where a pass starts: the whole text, or a chunk with what came before it.
struct PassStart {
    std::size_t begin = 0;
    std::size_t end = std::string_view::npos;
    int lines = 0;
    int vertices = 0;
    int texcoords = 0;
    int normals = 0;
    int material = -1;
    int tag = 0;
    std::string_view group;
    std::string_view smoothing = "off";
    LineEnd lineEnd = LineEnd::kLF;  // of the nearest line before begin that has one
};

// Which objects keep their geometry (a chunk's pass, for a tool that writes
// unchanged objects from the input).
struct KeepRule {
    const CloneNames* clones = nullptr;
    const NameSet* sources = nullptr;
    std::size_t next = 0;  // in `sources`, after the one last found
    bool Keeps(std::string_view name);
};

// vt / vn indexes that pointed past the lines read so far: checked once the
// whole file's counts are known.
struct Ahead {
    std::vector<std::pair<int, int>> texcoords;  // (line, largest index)
    std::vector<std::pair<int, int>> normals;
};

// Everything the pass keeps while it reads, and what it leaves behind.
struct Pass {
    Pass(ObjScene& into, StateSource& from, Naming named) : scene(into), states(from), naming(named) {}

    ObjScene& scene;
    StateSource& states;
    Naming naming;
    // Set for a chunk read on its own: a section that reaches back, or
    // vertex extras after the first chunk, stop it (see stopped).
    bool chunk = false;
    bool firstChunk = true;
    KeepRule keep;
    std::atomic<std::uint64_t>* bytesRead = nullptr;
    const platform::InputText* input = nullptr;  // whose pages may go once read
    // When set, the values of `vt` and `vn` lines go here (ReadOptions::cornerValues).
    scene::CornerValues* values = nullptr;

    // Where reading is.
    std::string_view statement;
    int line = 0;
    int vertices = 0;
    int material = -1;
    int tag = 0;
    std::string_view group;
    std::string_view smoothing = "off";
    LineEnd lastLineEnd = LineEnd::kLF;
    int object = -1;  // where o lines name objects: the current section's
    bool keepObject = true;

    Batch batch;
    std::vector<GroupMark> marks;
    // Where o lines name objects and an element reached back: each section's
    // batch from then on, and those before it taken back from the document.
    std::vector<Batch> recorded;
    bool deferred = false;
    bool stopped = false;  // a chunk that cannot be read alone
    Ahead ahead;
};

// Reads text[start.begin, start.end) line by line.
void RunPass(Pass& pass, const PassStart& start);

// Elements that use vertices listed under other objects, where o lines name
// objects: settled over pass.recorded (see ObjectLayout).
void SettleByUse(Pass& pass);

// Whether g lines name the objects of a file read with g lines marked, and if
// so the objects they name; else the file is one object (the pass's batch)
// with groups. Throws where g lines must name objects and cannot.
bool SettleGroups(Pass& pass, bool required);

// The object for the leading section's geometry, and the batch into it: the
// end of a pass where o lines name objects.
void CloseSection(Pass& pass, std::size_t end);

// Throws ObjError at the pass's line, naming its statement.
[[noreturn]] void Fail(const Pass& pass, const std::string& problem);

// The checks of vt / vn indexes that pointed ahead, against the file's counts.
void CheckAhead(const ObjScene& scene, const Ahead& ahead);

}  // namespace vintrax::obj::reading

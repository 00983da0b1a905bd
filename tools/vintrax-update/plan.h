// The command line, read once into what the run will do. Every refusal is
// decided here, before anything is read, loaded or written, and every target
// is classified by what it leads to, not by how it is spelled; nothing else
// reads the options.
#pragma once

#include <string>
#include <vector>

#include "obj/obj.h"
#include "tools/vintrax-update/report.h"

namespace vintrax::update {

// Where the updated scenes go.
enum class SceneTarget {
    kNone,            // --check
    kInPlace,         // each INPUT is replaced
    kFile,            // -o FILE, replaced atomically
    kDescriptor,      // -o naming a descriptor the tool was started with
    kStandardOutput,  // no -o, -o -, or a target that is standard output's file
    kStandardError,   // a target that is standard error's file
};

// What the updated scene is written as.
enum class SceneFormat {
    kObj,   // the input's text, rebuilt clones rewritten
    kGlb,   // glTF 2.0, binary
    kGltf,  // glTF 2.0, one JSON file with its buffer embedded
};

// An output file or descriptor, as typed and as found.
struct OutputPath {
    std::string path;     // as typed, for messages
    int descriptor = -1;  // written through, when the path leads to one
};

struct Plan {
    // After wildcard expansion, each file once.
    std::vector<std::string> inputs;
    // Said about each input before it is read (a repeat left out), by input.
    std::vector<std::vector<std::string>> inputNotes;
    SceneTarget scene = SceneTarget::kStandardOutput;
    OutputPath output;  // kFile, kDescriptor
    SceneFormat format = SceneFormat::kObj;
    bool page = false;  // --html
    OutputPath pagePath;
    ReportFormat report = ReportFormat::kText;
    // The report's stream: never the scene's.
    bool reportOnStandardOutput = false;
    int jobs = 1;
    std::string plugin;  // the library file to load
    obj::PartNaming naming = obj::PartNaming::kAuto;
    bool check = false;
    bool strict = false;
    bool exact = false;
    bool quiet = false;
    bool findCopies = false;  // --find-copies, or implied by --link-copies
    bool linkCopies = false;

    bool Several() const { return inputs.size() > 1; }
    bool Gltf() const { return format != SceneFormat::kObj; }
};

// Reads `arguments` (UTF-8, without the program name) into `plan`. Returns -1
// when the run goes on, else the exit status of a run that ends here (help,
// version, bad usage), its message already printed.
constexpr int kPlanned = -1;
int MakePlan(const std::vector<std::string>& arguments, Plan& plan);

// Takes no memory: this may be all there is left to say. Returns 2.
int Fail(std::string_view message);

}  // namespace vintrax::update

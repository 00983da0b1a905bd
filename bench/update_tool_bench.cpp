// The whole update of large scenes, end to end, against a yardstick: the tool
// (vintrax-update, a child process, the scene written to /dev/null) next to
// Debian's tinyobjloader only parsing the larger of the scene and the updated
// scene (tinyobj_parse), in the same run. Also the library's own share: the
// command alone on the read document, which for a scene of very many objects
// is a floor of its own (it indexes every object's name).
//
// Scenes are generated into a temporary folder (bench/scene_writer.h) and
// removed afterwards. Prints, per scene: sizes, the best wall time of each
// (of --repeat runs), their ratio, the tool's MB/s, its peak resident size
// against the larger file, and the library's time. --scaling runs each scene
// again at twice the size and prints how the times grew. --tool=DIR measures
// the vintrax-update and vintrax.so in DIR instead (another build, to compare).
// --memory runs the tool at -j1, -j2 and -j8 on the scenes that reading in
// chunks must not make larger in memory (long group names, many materials).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/scene_writer.h"
#include "hostsim/module_path.h"
#include "hostsim/plugin_host.h"
#include "obj/obj.h"
#include "platform/input_text.h"
#include "platform/module.h"
#include "tests/support/child_process.h"

namespace {

namespace fs = std::filesystem;
using vintrax::bench::SceneKind;
using vintrax::bench::SceneShape;
using vintrax::testing::ChildRun;

struct Options {
    std::string toolDir;  // another build's vintrax-update and vintrax.so, to compare
    std::vector<SceneKind> kinds;
    int repeat = 3;
    std::string dir;
    bool keep = false;
    bool scaling = false;
    bool memory = false;  // the scenes of --memory, at -j1, -j2 and -j8
};

struct Programs {
    std::string tool;
    std::string library;
    std::string tinyobj;
    std::string self;
};

struct Row {
    std::string scene;
    SceneShape shape;
    double inputBytes = 0;
    double outputBytes = 0;
    ChildRun tool;     // the best of the runs (peak: the highest)
    ChildRun tinyobj;  // on the larger file
    double librarySeconds = 0;
};

// The benchmark's working folder: the children's other streams live there.
fs::path g_workFolder;

// Runs a program with its standard output in `stdoutPath`.
ChildRun RunChild(const std::vector<std::string>& argv, const std::string& stdoutPath) {
    vintrax::testing::ChildOptions options;
    options.stdoutPath = stdoutPath;
    ChildRun run = vintrax::testing::RunChild(argv, g_workFolder, options);
    if (run.status == 127) throw std::runtime_error("cannot start " + argv[0]);
    return run;
}

double FileBytes(const std::string& path) { return static_cast<double>(fs::file_size(path)); }

// Best wall time of `repeat` runs; the peak is the highest seen.
ChildRun Best(const std::vector<std::string>& argv, int repeat) {
    ChildRun best;
    double peak = 0;
    for (int i = 0; i < repeat; ++i) {
        const ChildRun run = RunChild(argv, "/dev/null");
        if (run.status != 0) throw std::runtime_error(argv[0] + " failed with status " + std::to_string(run.status));
        if (i == 0 || run.wallSeconds < best.wallSeconds) best = run;
        peak = std::max(peak, run.peakBytes);
    }
    best.peakBytes = peak;
    return best;
}

// --library-time FILE LIBRARY: reads the scene, then times the command alone.
int LibraryTime(const std::string& path, const std::string& library) {
    using namespace vintrax;
    obj::ObjScene scene = obj::ReadObj(platform::ReadInput(path), path);
    std::string error;
    const std::unique_ptr<hostsim::PluginHost> host = hostsim::PluginHost::Open(library, &error);
    if (!host) {
        std::cerr << error << "\n";
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    host->Run(kUpdateClonesCommand, *scene.document);
    std::printf("%.6f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return 0;
}

double LibrarySeconds(const Programs& programs, const std::string& scene, const std::string& dir, int repeat) {
    const std::string out = dir + "/library-time.txt";
    double best = 0;
    for (int i = 0; i < repeat; ++i) {
        const ChildRun run = RunChild({programs.self, "--library-time", scene, programs.library}, out);
        if (run.status != 0) throw std::runtime_error("the library run failed on " + scene);
        double seconds = 0;
        std::ifstream(out) >> seconds;
        if (i == 0 || seconds < best) best = seconds;
    }
    fs::remove(out);
    return best;
}

Row Measure(SceneKind kind, const SceneShape& shape, const Options& options, const Programs& programs) {
    Row row;
    row.scene = std::string(vintrax::bench::SceneName(kind));
    row.shape = shape;
    const std::string input = options.dir + "/" + row.scene + ".obj";
    const std::string output = options.dir + "/" + row.scene + ".updated.obj";
    std::cerr << "generating " << row.scene << " (" << shape.objects << " objects)...\n";
    row.inputBytes = static_cast<double>(vintrax::bench::WriteScene(kind, shape, input));

    const std::vector<std::string> update = {programs.tool, "-q", "--plugin", programs.library, input};
    const ChildRun first = RunChild(update, output);
    if (first.status != 0) throw std::runtime_error("vintrax-update failed on " + input);
    row.outputBytes = FileBytes(output);
    const std::string larger = row.outputBytes > row.inputBytes ? output : input;
    // The files just written would otherwise be flushed to disk during the
    // timed runs, by the kernel on the same cores.
    ::sync();

    std::cerr << "timing " << row.scene << "...\n";
    row.tinyobj = Best({programs.tinyobj, larger}, options.repeat);
    row.tool = Best(update, options.repeat);
    row.librarySeconds = LibrarySeconds(programs, input, options.dir, options.repeat);
    if (!options.keep) {
        fs::remove(input);
        fs::remove(output);
    }
    return row;
}

void PrintHeader() {
    std::printf("%-18s %8s %8s %8s %8s %8s %7s %7s %8s %6s %8s\n", "scene", "objects", "in MB", "out MB", "tool s",
                "tinyobj", "ratio", "MB/s", "peak MB", "peak/", "library");
    std::printf("%-18s %8s %8s %8s %8s %8s %7s %7s %8s %6s %8s\n", "", "", "", "", "(wall)", "s", "", "", "", "larger",
                "s");
}

void PrintRow(const Row& row) {
    const double larger = std::max(row.inputBytes, row.outputBytes);
    std::printf("%-18s %8d %8.1f %8.1f %8.3f %8.3f %6.2fx %7.0f %8.1f %6.2f %8.3f\n", row.scene.c_str(),
                row.shape.objects, row.inputBytes / 1e6, row.outputBytes / 1e6, row.tool.wallSeconds,
                row.tinyobj.wallSeconds, row.tinyobj.wallSeconds / row.tool.wallSeconds,
                larger / 1e6 / row.tool.wallSeconds, row.tool.peakBytes / 1e6, row.tool.peakBytes / larger,
                row.librarySeconds);
    std::printf("%-18s %8s %8s %8s %8s %8s %7s %7s %8s %6s %8s\n", "", "", "", "",
                ("cpu " + std::to_string(row.tool.userSeconds + row.tool.systemSeconds).substr(0, 5)).c_str(), "", "",
                "", "", "", "");
    std::fflush(stdout);
}

// Twice the scene along the dimension that grows: parts, placeholder clones,
// or (a second row for the large source) the source's vertices.
std::vector<SceneShape> Doubled(SceneKind kind) {
    SceneShape shape = vintrax::bench::DefaultShape(kind);
    SceneShape more = shape;
    if (kind == SceneKind::kOneLargeSource) {
        more.objects = 2 * (shape.objects - 1) + 1;
        SceneShape larger = shape;
        larger.gridSide = 707;  // 499,849 vertices: twice the 250,000
        return {more, larger};
    }
    more.objects = 2 * shape.objects;
    return {more};
}

// The tool at -j1, -j2 and -j8 on a scene that reading in chunks must not
// make larger in memory: best wall time, that run's CPU time, and the highest
// peak resident size (the mapped input counts) against the file.
void MeasureJobs(SceneKind kind, const Options& options, const Programs& programs) {
    const std::string name(vintrax::bench::SceneName(kind));
    const std::string input = options.dir + "/" + name + ".obj";
    std::cerr << "generating " << name << "...\n";
    const double bytes =
        static_cast<double>(vintrax::bench::WriteScene(kind, vintrax::bench::DefaultShape(kind), input));
    ::sync();
    for (const int jobs : {1, 2, 8}) {
        const ChildRun run = Best(
            {programs.tool, "-q", "-j" + std::to_string(jobs), "--plugin", programs.library, input}, options.repeat);
        std::printf("%-18s %8.1f  -j%d %8.3f  cpu %6.3f %8.1f %6.2f\n", name.c_str(), bytes / 1e6, jobs,
                    run.wallSeconds, run.userSeconds + run.systemSeconds, run.peakBytes / 1e6, run.peakBytes / bytes);
        std::fflush(stdout);
    }
    if (!options.keep) fs::remove(input);
}

Programs FindPrograms(const char* argv0, const std::string& toolDir) {
    const std::string folder = vintrax::platform::ExecutableFolder();
    const std::string tools = toolDir.empty() ? folder : toolDir;
    Programs programs;
    programs.tool = tools + "/vintrax-update";
    programs.library = tools + "/vintrax.so";
    programs.tinyobj = folder + "/tinyobj_parse";
    programs.self = fs::absolute(argv0).string();
    for (const std::string& file : {programs.tool, programs.library, programs.tinyobj}) {
        if (!fs::exists(file)) throw std::runtime_error(file + " is missing: build the bench preset first");
    }
    return programs;
}

Options Parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--scenes=", 0) == 0) {
            const std::string names = arg.substr(9) + ",";
            for (std::size_t at = 0, comma; (comma = names.find(',', at)) != std::string::npos; at = comma + 1) {
                const std::string name = names.substr(at, comma - at);
                bool found = false;
                for (const SceneKind kind : {SceneKind::kTextured, SceneKind::kOneLargeSource, SceneKind::kManySmall,
                                             SceneKind::kLongGroupNames, SceneKind::kManyMaterials}) {
                    if (vintrax::bench::SceneName(kind) == name) {
                        options.kinds.push_back(kind);
                        found = true;
                    }
                }
                if (!found) throw std::runtime_error("unknown scene " + name);
            }
        } else if (arg.rfind("--repeat=", 0) == 0) {
            options.repeat = std::max(1, std::atoi(arg.c_str() + 9));
        } else if (arg.rfind("--dir=", 0) == 0) {
            options.dir = arg.substr(6);
        } else if (arg.rfind("--tool=", 0) == 0) {
            options.toolDir = arg.substr(7);
        } else if (arg == "--keep") {
            options.keep = true;
        } else if (arg == "--scaling") {
            options.scaling = true;
        } else if (arg == "--memory") {
            options.memory = true;
        } else {
            throw std::runtime_error(
                "usage: update_tool_bench [--scenes=textured,one-large-source,many-small,long-group-names,many-"
                "materials] [--repeat=N] [--scaling] [--memory] [--tool=DIR] [--dir=DIR] [--keep]");
        }
    }
    if (options.kinds.empty() && options.memory)
        options.kinds = {SceneKind::kLongGroupNames, SceneKind::kManyMaterials};
    if (options.kinds.empty())
        options.kinds = {SceneKind::kTextured, SceneKind::kOneLargeSource, SceneKind::kManySmall};
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 4 && std::string(argv[1]) == "--library-time") return LibraryTime(argv[2], argv[3]);
        Options options = Parse(argc, argv);
        const Programs programs = FindPrograms(argv[0], options.toolDir);
        bool madeDir = false;
        if (options.dir.empty()) {
            std::string pattern = (fs::temp_directory_path() / "vintrax-bench-XXXXXX").string();
            if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
            options.dir = pattern;
            madeDir = true;
        }
        g_workFolder = options.dir;
        if (options.memory) {
            std::printf("%-18s %8s %4s %8s %11s %8s %6s\n", "scene", "in MB", "jobs", "tool s", "", "peak MB",
                        "peak/in");
            for (const SceneKind kind : options.kinds) MeasureJobs(kind, options, programs);
            if (madeDir && !options.keep) fs::remove_all(options.dir);
            return 0;
        }
        PrintHeader();
        std::vector<std::string> scaling;
        for (const SceneKind kind : options.kinds) {
            const Row row = Measure(kind, vintrax::bench::DefaultShape(kind), options, programs);
            PrintRow(row);
            if (!options.scaling) continue;
            for (const SceneShape& shape : Doubled(kind)) {
                const Row twice = Measure(kind, shape, options, programs);
                PrintRow(twice);
                char line[200];
                std::snprintf(line, sizeof line,
                              "%-18s %d -> %d objects, grid %d -> %d: tool time x%.2f, library x%.2f",
                              row.scene.c_str(), row.shape.objects, shape.objects, row.shape.gridSide, shape.gridSide,
                              twice.tool.wallSeconds / row.tool.wallSeconds, twice.librarySeconds / row.librarySeconds);
                scaling.emplace_back(line);
            }
        }
        if (!scaling.empty()) std::printf("\nscaling (each doubled):\n");
        for (const std::string& line : scaling) std::printf("%s\n", line.c_str());
        if (madeDir && !options.keep) fs::remove_all(options.dir);
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "update_tool_bench: " << error.what() << "\n";
        return 1;
    }
}

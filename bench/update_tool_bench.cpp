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
// --html also times the same update writing its page (--html), and prints
// what that adds to the time and the peak, and the page's size.
//
// Also the floor no tool can go under: reading the scene and writing as many
// bytes as the updated scene has to another file (a child process of its own,
// best of the same runs), and the tool's time over it; and what the tool holds
// per object: (peak - input size - 16 B per vertex - 8 B per corner of the
// updated scene) / objects.
// --memory runs the tool at -j1, -j2 and -j8 on the scenes that reading in
// chunks must not make larger in memory (long group names, many materials).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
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
#include "tools/vintrax-update/clone_list.h"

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
    bool page = false;    // --html: also with the page
    int objects = 0;      // > 0: instead of each scene's own count
    bool memory = false;  // the scenes of --memory, at -j1, -j2 and -j8
    bool glb = false;     // each scene written as OBJ and as GLB, and what clones add to a GLB
    bool copies = false;  // --check with and without --find-copies on baked copies
};

struct Programs {
    std::string tool;
    std::string library;
    std::string tinyobj;
    std::string self;
    std::string gltfpack;  // empty when not installed: --glb then leaves it out
};

struct Row {
    std::string scene;
    SceneShape shape;
    double inputBytes = 0;
    double outputBytes = 0;
    ChildRun tool;     // the best of the runs (peak: the highest)
    ChildRun tinyobj;  // on the larger file
    ChildRun floor;    // reading the scene and writing the updated scene's size
    double librarySeconds = 0;
    ChildRun withPage;  // --html: the update that also writes its page
    double pageBytes = 0;
    double libraryCpuSeconds = 0;  // the same run's processor time, steadier on a busy machine
    // Of the updated scene.
    long long objects = 0;
    long long clones = 0;
    long long vertices = 0;
    long long corners = 0;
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

double CpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// --library-time FILE LIBRARY: reads the scene, then times the command alone
// (wall and processor seconds), as the tool runs it: with the objects that no
// clone names hidden.
int LibraryTime(const std::string& path, const std::string& library) {
    using namespace vintrax;
    obj::ObjScene scene = obj::ReadObj(platform::ReadInput(path), path);
    std::vector<int> bystanders;
    update::ListClones(*scene.document, nullptr, &bystanders);
    for (const int object : bystanders) scene.document->GetObject(object)->visible = false;
    std::string error;
    const std::unique_ptr<hostsim::PluginHost> host = hostsim::PluginHost::Open(library, &error);
    if (!host) {
        std::cerr << error << "\n";
        return 1;
    }
    const double cpu = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    host->Run(kUpdateClonesCommand, *scene.document);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.6f %.6f\n", wall, CpuSeconds() - cpu);
    return 0;
}

// --floor IN OUT BYTES: reads IN and writes BYTES bytes to OUT (the last block
// read again and again once IN is used up), as a plain copy would.
int Floor(const std::string& in, const std::string& out, long long bytes) {
    const int from = ::open(in.c_str(), O_RDONLY);
    const int to = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (from < 0 || to < 0) return 1;
    std::vector<char> block(1 << 20);
    std::size_t filled = 0;
    bool ended = false;
    while (bytes > 0) {
        if (!ended) {
            const ssize_t got = ::read(from, block.data(), block.size());
            if (got < 0) return 1;
            if (got > 0) filled = static_cast<std::size_t>(got);
            ended = got == 0;
            if (ended && filled == 0) return 1;
            if (ended) continue;
        }
        const std::size_t length = std::min(filled, static_cast<std::size_t>(bytes));
        if (::write(to, block.data(), length) != static_cast<ssize_t>(length)) return 1;
        bytes -= static_cast<long long>(length);
    }
    return ::close(from) == 0 && ::close(to) == 0 ? 0 : 1;
}

// Objects, clones (o lines naming one), vertices and element corners of a
// generated scene, by its lines.
void CountScene(const std::string& path, Row& row) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) throw std::runtime_error("cannot read " + path);
    std::vector<char> block(1 << 20);
    std::string line;
    const auto count = [&](std::string_view text) {
        if (text.size() < 2 || text[1] != ' ') return;
        switch (text[0]) {
            case 'o':
                ++row.objects;
                row.clones += text.rfind("o vintrax[", 0) == 0 ? 1 : 0;
                break;
            case 'v': ++row.vertices; break;
            case 'f':
            case 'l':
            case 'p':
                for (std::size_t i = 1; i + 1 < text.size(); ++i) row.corners += text[i] == ' ' && text[i + 1] != ' ';
                break;
            default: break;
        }
    };
    for (std::size_t got; (got = std::fread(block.data(), 1, block.size(), file)) > 0;) {
        std::string_view rest(block.data(), got);
        for (std::size_t end; (end = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(end + 1)) {
            if (line.empty()) {
                count(rest.substr(0, end));
            } else {
                line.append(rest.substr(0, end));
                count(line);
                line.clear();
            }
        }
        line.append(rest);
    }
    count(line);
    std::fclose(file);
}

// The best wall and processor times of the command alone.
void LibrarySeconds(const Programs& programs, const std::string& scene, const std::string& dir, int repeat, Row& row) {
    const std::string out = dir + "/library-time.txt";
    for (int i = 0; i < repeat; ++i) {
        const ChildRun run = RunChild({programs.self, "--library-time", scene, programs.library}, out);
        if (run.status != 0) throw std::runtime_error("the library run failed on " + scene);
        double wall = 0;
        double cpu = 0;
        std::ifstream(out) >> wall >> cpu;
        if (i == 0 || wall < row.librarySeconds) row.librarySeconds = wall;
        if (i == 0 || cpu < row.libraryCpuSeconds) row.libraryCpuSeconds = cpu;
    }
    fs::remove(out);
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
    CountScene(output, row);
    ::sync();

    std::cerr << "timing " << row.scene << "...\n";
    const std::string copy = options.dir + "/floor.out";
    row.floor = Best({programs.self, "--floor", input, copy, std::to_string(static_cast<long long>(row.outputBytes))},
                     options.repeat);
    fs::remove(copy);
    ::sync();
    row.tinyobj = Best({programs.tinyobj, larger}, options.repeat);
    row.tool = Best(update, options.repeat);
    LibrarySeconds(programs, input, options.dir, options.repeat, row);
    if (options.page) {
        const std::string page = options.dir + "/" + row.scene + ".html";
        std::vector<std::string> withPage = update;
        withPage.insert(withPage.begin() + 1, {"--html", page});
        row.withPage = Best(withPage, options.repeat);
        row.pageBytes = FileBytes(page);
        if (!options.keep) fs::remove(page);
    }
    if (!options.keep) {
        fs::remove(input);
        fs::remove(output);
    }
    return row;
}

void PrintHeader() {
    std::printf("%-18s %8s %7s %7s %7s %7s %6s %5s %7s %6s %6s %7s %7s %6s\n", "scene", "objects", "in MB", "out MB",
                "tool s", "tinyobj", "ratio", "MB/s", "peak MB", "peak/", "peak/", "library", "floor s", "tool/");
    std::printf("%-18s %8s %7s %7s %7s %7s %6s %5s %7s %6s %6s %7s %7s %6s\n", "", "", "", "", "(wall)", "s", "", "",
                "", "larger", "goal", "s", "", "floor");
}

void PrintRow(const Row& row) {
    const double larger = std::max(row.inputBytes, row.outputBytes);
    // The peak goal's yardstick: the larger file or tinyobjloader's own peak.
    const double yardstick = std::max(larger, row.tinyobj.peakBytes);
    std::printf("%-18s %8lld %7.1f %7.1f %7.3f %7.3f %5.2fx %5.0f %7.1f %6.2f %6.2f %7.3f %7.3f %5.2fx\n",
                row.scene.c_str(), row.objects, row.inputBytes / 1e6, row.outputBytes / 1e6, row.tool.wallSeconds,
                row.tinyobj.wallSeconds, row.tinyobj.wallSeconds / row.tool.wallSeconds,
                larger / 1e6 / row.tool.wallSeconds, row.tool.peakBytes / 1e6, row.tool.peakBytes / larger,
                row.tool.peakBytes / yardstick, row.librarySeconds, row.floor.wallSeconds,
                row.tool.wallSeconds / row.floor.wallSeconds);
    const double held = row.tool.peakBytes - row.inputBytes - 16.0 * static_cast<double>(row.vertices) -
                        8.0 * static_cast<double>(row.corners);
    const double clones = static_cast<double>(std::max(row.clones, 1LL));
    std::printf(
        "%-18s %lld clones; tool cpu %.2f s; tinyobj peak %.1f MB; library cpu %.3f s, %.2f us/clone "
        "(wall %.2f); %.0f B/object\n",
        "", row.clones, row.tool.userSeconds + row.tool.systemSeconds, row.tinyobj.peakBytes / 1e6,
        row.libraryCpuSeconds, row.libraryCpuSeconds / clones * 1e6, row.librarySeconds / clones * 1e6,
        held / static_cast<double>(std::max(row.objects, 1LL)));
    if (row.withPage.wallSeconds > 0) {
        const double cpu = row.tool.userSeconds + row.tool.systemSeconds;
        const double cpuWithPage = row.withPage.userSeconds + row.withPage.systemSeconds;
        std::printf("%-18s with --html: %.3f s (%+.1f%%), cpu %.3f s (%+.1f%%), peak %.1f MB (%+.1f%%), page %.2f MB\n",
                    "", row.withPage.wallSeconds, 100 * (row.withPage.wallSeconds / row.tool.wallSeconds - 1),
                    cpuWithPage, 100 * (cpuWithPage / cpu - 1), row.withPage.peakBytes / 1e6,
                    100 * (row.withPage.peakBytes / row.tool.peakBytes - 1), row.pageBytes / 1e6);
    }
    std::fflush(stdout);
}

// Twice the scene along the dimension that grows: parts, placeholder clones,
// or (a second row for the large source) the source's vertices.
std::vector<SceneShape> Doubled(SceneKind kind, const SceneShape& shape) {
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
    if (fs::exists("/usr/bin/gltfpack")) programs.gltfpack = "/usr/bin/gltfpack";
    return programs;
}

constexpr SceneKind kAllScenes[] = {SceneKind::kTextured,  SceneKind::kOneLargeSource,   SceneKind::kManySmall,
                                    SceneKind::kTriangles, SceneKind::kMillionTriangles, SceneKind::kTrianglePairs,
                                    SceneKind::kMixed};
// What reading in chunks must not make larger in memory.
constexpr SceneKind kMemoryScenes[] = {SceneKind::kLongGroupNames, SceneKind::kManyMaterials};
constexpr SceneKind kEveryScene[] = {SceneKind::kTextured,   SceneKind::kOneLargeSource,   SceneKind::kManySmall,
                                     SceneKind::kTriangles,  SceneKind::kMillionTriangles, SceneKind::kTrianglePairs,
                                     SceneKind::kMixed,      SceneKind::kLongGroupNames,   SceneKind::kManyMaterials,
                                     SceneKind::kBakedCopies};

// Finding copies on a scene of baked copies: --check with and without
// --find-copies, best wall time and highest peak, against tinyobjloader's
// peak on the same file. Returns 1 when a goal printed is missed.
int MeasureCopies(const Options& options, const Programs& programs) {
    SceneShape shape = vintrax::bench::DefaultShape(SceneKind::kBakedCopies);
    if (options.objects > 0) shape.objects = options.objects;
    const std::string input = options.dir + "/baked-copies.obj";
    std::cerr << "generating baked-copies (" << shape.objects << " objects)...\n";
    const double bytes = static_cast<double>(vintrax::bench::WriteScene(SceneKind::kBakedCopies, shape, input));
    const std::vector<std::string> check = {programs.tool, "-q", "--check", "--plugin", programs.library, input};
    std::vector<std::string> find = check;
    find.push_back("--find-copies");
    const ChildRun plain = Best(check, options.repeat);
    const ChildRun copies = Best(find, options.repeat);
    const ChildRun tinyobj = Best({programs.tinyobj, input}, options.repeat);
    const double ratio = copies.wallSeconds / plain.wallSeconds;
    const double peak = copies.peakBytes / tinyobj.peakBytes;
    std::printf("baked-copies: %d objects, %.1f MB\n", shape.objects, bytes / 1e6);
    std::printf("  --check                %8.3f s  cpu %7.3f s  peak %8.1f MB\n", plain.wallSeconds,
                plain.userSeconds + plain.systemSeconds, plain.peakBytes / 1e6);
    std::printf("  --check --find-copies  %8.3f s  cpu %7.3f s  peak %8.1f MB  (x%.2f time, at most 1.5)\n",
                copies.wallSeconds, copies.userSeconds + copies.systemSeconds, copies.peakBytes / 1e6, ratio);
    std::printf("  tinyobjloader          %8.3f s  cpu %7.3f s  peak %8.1f MB  (tool peak x%.2f of it, at most 1)\n",
                tinyobj.wallSeconds, tinyobj.userSeconds + tinyobj.systemSeconds, tinyobj.peakBytes / 1e6, peak);
    if (!options.keep) fs::remove(input);
    return ratio <= 1.5 && peak <= 1.0 ? 0 : 1;
}

// Each scene written as OBJ and as GLB: time, peak and size.
void MeasureGlb(SceneKind kind, const Options& options, const Programs& programs) {
    SceneShape shape = vintrax::bench::DefaultShape(kind);
    if (options.objects > 0) shape.objects = options.objects;
    const std::string scene(vintrax::bench::SceneName(kind));
    const std::string input = options.dir + "/" + scene + ".obj";
    std::cerr << "generating " << scene << " (" << shape.objects << " objects)...\n";
    const double inputBytes = static_cast<double>(vintrax::bench::WriteScene(kind, shape, input));
    const std::string updated = options.dir + "/" + scene + ".updated.obj";
    for (const char* ending : {".obj", ".glb"}) {
        const std::string output = options.dir + "/" + scene + ".updated" + ending;
        const ChildRun run =
            Best({programs.tool, "-q", "--plugin", programs.library, input, "-o", output}, options.repeat);
        std::printf("%-18s %7.1f %5s %8.3f %8.1f %8.1f\n", scene.c_str(), inputBytes / 1e6, ending + 1, run.wallSeconds,
                    run.peakBytes / 1e6, FileBytes(output) / 1e6);
        if (!options.keep && output != updated) fs::remove(output);
    }
    // Debian's gltfpack (one thread) turning the updated OBJ into a GLB with
    // no quantisation: what converting the file without the tool costs.
    const std::string packed = options.dir + "/" + scene + ".gltfpack.glb";
    if (!programs.gltfpack.empty()) {
        const ChildRun run = Best({programs.gltfpack, "-noq", "-i", updated, "-o", packed}, options.repeat);
        std::printf("%-18s %7.1f %5s %8.3f %8.1f %8.1f  (gltfpack -noq on the updated OBJ)\n", scene.c_str(),
                    FileBytes(updated) / 1e6, "glb", run.wallSeconds, run.peakBytes / 1e6, FileBytes(packed) / 1e6);
        if (!options.keep) fs::remove(packed);
    }
    if (!options.keep) {
        fs::remove(updated);
        fs::remove(input);
    }
}

// What clones add to a GLB: one source of 20,000 triangles (a 100 x 100 grid
// of quads) with 500 one-triangle clones, against the same file without them:
// a clone should cost a node and a translation, not a copy of the geometry.
// Returns 1 when clones cost more than the goal printed.
int GlbCloneCost(const Options& options, const Programs& programs) {
    constexpr int kSide = 100;
    constexpr int kClones = 500;
    std::string source = "o source\n";
    for (int j = 0; j <= kSide; ++j) {
        for (int i = 0; i <= kSide; ++i) {
            source += "v " + std::to_string(i * 0.25) + " " + std::to_string(j * 0.25) + " " +
                      std::to_string(((i * 7 + j * 13) % 17) * 0.03) + "\n";
        }
    }
    for (int j = 0; j < kSide; ++j) {
        for (int i = 0; i < kSide; ++i) {
            const int a = j * (kSide + 1) + i + 1;
            const int c = a + kSide + 2;
            source += "f " + std::to_string(a) + " " + std::to_string(a + 1) + " " + std::to_string(c) + "\nf " +
                      std::to_string(a) + " " + std::to_string(c) + " " + std::to_string(c - 1) + "\n";
        }
    }
    std::string clones;
    for (int k = 0; k < kClones; ++k) {
        const std::string x = std::to_string((k % 25) * 40 + 40);
        const std::string y = std::to_string((k / 25) * 40);
        clones += "o vintrax[source] " + std::to_string(k) + "\nv " + x + " " + y + " 0\nv " + x + ".5 " + y +
                  " 0\nv " + x + " " + y + ".5 0\nf -3 -2 -1\n";
    }
    double bytes[2] = {};
    for (int with = 0; with < 2; ++with) {
        const std::string input = options.dir + "/clone-cost" + std::to_string(with) + ".obj";
        const std::string output = options.dir + "/clone-cost" + std::to_string(with) + ".glb";
        std::ofstream(input, std::ios::binary) << source << (with == 1 ? clones : "");
        const ChildRun run =
            RunChild({programs.tool, "-q", "--plugin", programs.library, input, "-o", output}, "/dev/null");
        if (run.status != 0) throw std::runtime_error("vintrax-update failed on " + input);
        bytes[with] = FileBytes(output);
        if (!options.keep) {
            fs::remove(input);
            fs::remove(output);
        }
    }
    const double perClone = (bytes[1] - bytes[0]) / kClones;
    std::printf(
        "\nGLB of 20,000 triangles: %.0f bytes; with %d clones: %.0f bytes, %.1f bytes per clone (at most 200)\n",
        bytes[0], kClones, bytes[1], perClone);
    return perClone <= 200 ? 0 : 1;
}

Options Parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--objects=", 0) == 0) {
            options.objects = std::max(1, std::atoi(arg.c_str() + 10));
        } else if (arg.rfind("--scenes=", 0) == 0) {
            const std::string names = arg.substr(9) + ",";
            for (std::size_t at = 0, comma; (comma = names.find(',', at)) != std::string::npos; at = comma + 1) {
                const std::string name = names.substr(at, comma - at);
                bool found = false;
                for (const SceneKind kind : kEveryScene) {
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
        } else if (arg == "--html") {
            options.page = true;
        } else if (arg == "--memory") {
            options.memory = true;
        } else if (arg == "--glb") {
            options.glb = true;
        } else if (arg == "--copies") {
            options.copies = true;
        } else {
            throw std::runtime_error(
                "usage: update_tool_bench [--scenes=NAME,...] [--objects=N] [--repeat=N] [--scaling] [--memory] "
                "[--glb] [--copies] [--tool=DIR] [--dir=DIR] [--keep] [--html]\n"
                "scenes: textured, one-large-source, many-small, triangles, million-triangles, "
                "triangle-pairs, mixed (the default ones), long-group-names, many-materials (--memory's), baked-copies "
                "(--copies')");
        }
    }
    if (options.kinds.empty() && options.memory)
        options.kinds.assign(std::begin(kMemoryScenes), std::end(kMemoryScenes));
    if (options.kinds.empty()) options.kinds.assign(std::begin(kAllScenes), std::end(kAllScenes));
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 4 && std::string(argv[1]) == "--library-time") return LibraryTime(argv[2], argv[3]);
        if (argc == 5 && std::string(argv[1]) == "--floor") return Floor(argv[2], argv[3], std::atoll(argv[4]));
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
        if (options.copies) {
            const int status = MeasureCopies(options, programs);
            if (madeDir && !options.keep) fs::remove_all(options.dir);
            return status;
        }
        if (options.glb) {
            std::printf("%-18s %7s %5s %8s %8s %8s\n", "scene", "in MB", "to", "tool s", "peak MB", "out MB");
            for (const SceneKind kind : options.kinds) MeasureGlb(kind, options, programs);
            const int status = GlbCloneCost(options, programs);
            if (madeDir && !options.keep) fs::remove_all(options.dir);
            return status;
        }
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
            SceneShape shape = vintrax::bench::DefaultShape(kind);
            if (options.objects > 0) shape.objects = options.objects;
            const Row row = Measure(kind, shape, options, programs);
            PrintRow(row);
            if (!options.scaling) continue;
            for (const SceneShape& twiceShape : Doubled(kind, shape)) {
                const Row twice = Measure(kind, twiceShape, options, programs);
                PrintRow(twice);
                char line[240];
                std::snprintf(line, sizeof line,
                              "%-18s %d -> %d objects, grid %d -> %d: tool time x%.2f, cpu x%.2f, peak x%.2f, "
                              "library x%.2f (cpu x%.2f)",
                              row.scene.c_str(), row.shape.objects, twiceShape.objects, row.shape.gridSide,
                              twiceShape.gridSide, twice.tool.wallSeconds / row.tool.wallSeconds,
                              (twice.tool.userSeconds + twice.tool.systemSeconds) /
                                  (row.tool.userSeconds + row.tool.systemSeconds),
                              twice.tool.peakBytes / row.tool.peakBytes, twice.librarySeconds / row.librarySeconds,
                              twice.libraryCpuSeconds / row.libraryCpuSeconds);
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

// vintrax-update: runs the vintrax library's "Update Clones" on an OBJ scene,
// loading the library exactly as the modeller does.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "hostsim/module_path.h"
#include "hostsim/plugin_host.h"
#include "tools/vintrax-update/atomic_file.h"
#include "tools/vintrax-update/obj_reader.h"
#include "tools/vintrax-update/obj_writer.h"
#include "tools/vintrax-update/report.h"
#include "tools/vintrax-update/update_run.h"

namespace {

using namespace vintrax;
using namespace vintrax::objtool;

// Exit statuses as the help text gives them; 1 comes only from --check finding a clone that would
// change.
constexpr int kExitOk = 0;
constexpr int kExitOutOfDate = 1;
constexpr int kExitFailure = 2;

#if defined(_WIN32)
constexpr const char* kLibraryFileName = "vintrax.dll";
#else
constexpr const char* kLibraryFileName = "vintrax.so";
#endif

// The library installed beside the tool, else the one this build made.
std::string DefaultLibrary() {
    // The tool's own folder comes first, so an installed tool finds the library beside it.
    // VINTRAX_BUILD_TREE_PLUGIN, a build-time macro, is used when no readable file sits there.
    const std::string beside = hostsim::ExecutableFolder() + "/" + kLibraryFileName;
    if (::access(beside.c_str(), R_OK) == 0) return beside;
    return VINTRAX_BUILD_TREE_PLUGIN;
}

// Every failure ends here: one line on standard error prefixed with the tool's name, and status 2.
int Fail(const std::string& message) {
    std::cerr << "vintrax-update: " << message << "\n";
    return kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Rebuilds every clone in an OBJ scene from its source with the vintrax library, as the\n"
        "modeller's \"Update Clones\" command does, and writes the scene back. The report goes\n"
        "to standard error (a JSON report to standard output when the scene does not).\n\n"
        "Exit status: 0 done (or --check: all clones up to date), 1 --check: some clone\n"
        "would change, 2 bad usage, bad input, library not loaded, a clone the library\n"
        "left unbuilt, or a failed write.",
        "vintrax-update"};
    std::string input;
    std::string output;
    std::string library;
    std::string reportFormat = "text";
    bool inPlace = false;
    bool check = false;
    bool quiet = false;
    bool exact = false;
    std::string naming = "auto";
    app.add_option("INPUT", input, "OBJ file to update, or - for standard input")->required();
    CLI::Option* outputOption =
        app.add_option("-o,--output", output, "Write the updated scene to FILE (default: standard output)")
            ->type_name("FILE");
    CLI::Option* inPlaceOption = app.add_flag("--in-place", inPlace, "Replace INPUT with the updated scene");
    CLI::Option* checkOption =
        app.add_flag("--check", check, "Write no scene; exit 1 when some clone is not up to date");
    app.add_option("--plugin", library,
                   std::string("The vintrax library to load (default: ") + kLibraryFileName + " beside this tool)")
        ->type_name("PATH");
    app.add_option("--report", reportFormat, "Report format: text or json")
        ->check(CLI::IsMember({"text", "json"}))
        ->type_name("FORMAT");
    app.add_option("--objects", naming,
                   "Which lines name objects: o, g, or auto (o lines if the file has any, else g lines unless "
                   "groups share vertices)")
        ->check(CLI::IsMember({"auto", "o", "g"}))
        ->type_name("KIND");
    app.add_flag("--exact", exact,
                 "A clone is up to date only when a rebuild gives the same bits (default: within a few units in "
                 "the last place)");
    app.add_flag("-q,--quiet", quiet, "No text report (errors are still shown)");
    app.set_version_flag("--version", std::string("vintrax-update ") + VINTRAX_VERSION);
    // --output, --in-place and --check name three places for the scene (a file, the input,
    // nowhere), and CLI11 rejects any two of them together at parse time.
    outputOption->excludes(inPlaceOption);
    checkOption->excludes(outputOption)->excludes(inPlaceOption);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // app.exit prints the help, the version or the parse error. A 0 from it (--help,
        // --version) ends the run successfully; anything else is bad usage, status 2.
        return app.exit(error) == 0 ? kExitOk : kExitFailure;
    }
    // Standard input cannot be replaced, so this is refused before anything is read.
    if (inPlace && input == "-") return Fail("--in-place needs an input file, not standard input");

    // A closed pipe on standard output is a failed write, reported like any other.
    std::signal(SIGPIPE, SIG_IGN);

    try {
        const std::string displayName = input == "-" ? "<stdin>" : input;
        ReadOptions readOptions;
        // Maps the --objects string, already limited to auto, o or g by CLI::IsMember, onto the
        // reader's enum.
        readOptions.naming = naming == "o" ? PartNaming::kO : naming == "g" ? PartNaming::kG : PartNaming::kAuto;
        ObjScene scene = ReadObj(ReadInput(input), displayName, readOptions);

        // The library is resolved and loaded only after the scene has been read, so unreadable or
        // invalid input fails without loading anything.
        if (library.empty()) library = DefaultLibrary();
        std::string error;
        const std::unique_ptr<hostsim::PluginHost> host = hostsim::PluginHost::Open(library, &error);
        if (!host) return Fail(error);

        UpdateOptions updateOptions;
        updateOptions.exact = exact;
        const UpdateOutcome outcome = RunUpdate(*host, scene, updateOptions);
        FileReport report;
        report.path = input;
        report.lines = DescribeClones(*scene.document, outcome);
        report.notes = scene.notes;
        bool anyChange = false;
        // True when any object was rebuilt into something new. Under --check it decides between
        // status 0 and 1.
        for (const bool changed : outcome.changed) anyChange = anyChange || changed;

        // A run the library did not finish is not a result: writing it would
        // pass off stale clones as updated.
        if (!outcome.unfinished.empty()) {
            // Lists every clone the report marks as not rebuilt, each as "name" (object N),
            // separated by commas.
            std::string names;
            for (const CloneLine& line : report.lines) {
                if (line.status != CloneStatus::kNotRebuilt) continue;
                names += (names.empty() ? "" : ", ") + std::string("\"") + line.name + "\" (object " +
                         std::to_string(line.object) + ")";
            }
            return Fail(displayName + ": the library stopped before rebuilding " + names +
                        ", although its source exists; nothing was written");
        }

        // Under --check no scene is written; only the report and the exit status carry the result.
        if (!check) {
            // Objects the library rebuilt into exactly what they were keep their text.
            if (inPlace || (!output.empty() && output != "-")) {
                // A named output file or --in-place goes through an AtomicFile. Commit is reached
                // only when WriteObj returns without throwing.
                AtomicFile file(inPlace ? input : output);
                WriteObj(scene, outcome.changed, file);
                file.Commit();
            } else {
                // With no -o, or with -o -, the scene is written straight to the standard output
                // descriptor.
                DescriptorSink standardOutput(STDOUT_FILENO, "standard output");
                WriteObj(scene, outcome.changed, standardOutput);
            }
        }

        // When the scene goes to standard output, a JSON report goes to standard error so the two
        // do not mix. Otherwise JSON goes to standard output. --quiet never silences JSON.
        const bool sceneOnStandardOutput = !check && !inPlace && (output.empty() || output == "-");
        if (reportFormat == "json") {
            (sceneOnStandardOutput ? std::cerr : std::cout) << FormatJsonReport({report}, check) << std::flush;
        } else if (!quiet) {
            // The text report always goes to standard error, and only without --quiet.
            std::cerr << FormatTextReport({report}, check);
        }
        // A normal run that changed clones still ends with 0; 1 needs both --check and at least
        // one changed object.
        return check && anyChange ? kExitOutOfDate : kExitOk;
    } catch (const ObjError& error) {
        // Reader errors already carry the path and, where known, the line; FileError names the
        // file.
        return Fail(error.what());
    } catch (const FileError& error) {
        return Fail(error.what());
    } catch (const std::bad_alloc&) {
        // Allocation failure gets a fixed message instead of what() of bad_alloc.
        return Fail("out of memory");
    } catch (const std::exception& error) {
        // Anything else is still a failure the caller must see as one, never an abort.
        return Fail(error.what());
    }
}

#include "tools/vintrax-update/tool.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>

#include "hostsim/plugin_host.h"
#include "obj/escape.h"
#include "obj/obj.h"
#include "platform/atomic_file.h"
#include "platform/input_text.h"
#include "platform/module.h"
#include "platform/task_pool.h"
#include "platform/wildcards.h"
#include "tools/vintrax-update/clone_list.h"
#include "tools/vintrax-update/progress.h"
#include "tools/vintrax-update/report.h"
#include "tools/vintrax-update/update_run.h"

namespace vintrax::vintrax_update {

using obj::ObjError;
using obj::ObjScene;
using obj::PartNaming;
using obj::ReadObj;
using obj::ReadOptions;
using obj::WriteObj;
using obj::WriteOptions;
using platform::AtomicFile;
using platform::ExpandWildcards;
using platform::FileError;
using platform::InputExists;
using platform::ReadInput;
using platform::StandardOutputSink;
using platform::TaskPool;
namespace {

constexpr int kExitOk = 0;
constexpr int kExitOutOfDate = 1;
constexpr int kExitFailure = 2;

struct Options {
    std::vector<std::string> inputs;
    std::string output;
    std::string library;
    std::string reportFormat = "text";
    std::string naming = "auto";
    bool inPlace = false;
    bool check = false;
    bool quiet = false;
    bool exact = false;
    int jobs = 0;
};

// Everything the files share while they are handled in parallel.
struct Shared {
    const Options& options;
    const hostsim::PluginHost& host;
    // The library is made for one command at a time, on one thread.
    std::mutex command;
    Progress& progress;
    ReportFormat format;
    // Files are handled on it, and each file's reading and writing split their
    // own work onto it: the machine is never asked for more threads than this.
    TaskPool& pool;
};

// The library installed beside the tool (also where `cmake --install` puts it,
// relative to bin/), else the one this build made.
std::string DefaultLibrary() {
    const std::string folder = platform::ExecutableFolder();
    const std::string file = std::string("vintrax") + platform::kModuleSuffix;
    const std::string separator = platform::kPathSeparator;
    for (const std::string& candidate : {folder + separator + file, folder + separator + ".." + separator + "lib" +
                                                                        separator + "vintrax" + separator + file}) {
        if (InputExists(candidate)) return candidate;
    }
    return VINTRAX_BUILD_TREE_PLUGIN;
}

std::string DisplayName(const std::string& input) { return input == "-" ? "<stdin>" : input; }

void UpdateFile(const std::string& input, Shared& shared, ReportedFile& result) {
    const Options& options = shared.options;
    const std::string name = DisplayName(input);
    ReadOptions readOptions;
    readOptions.naming = options.naming == "o"   ? PartNaming::kO
                         : options.naming == "g" ? PartNaming::kG
                                                 : PartNaming::kAuto;
    readOptions.bytesRead = &shared.progress.BytesRead();
    readOptions.pool = &shared.pool;
    // Unchanged objects are written from the input: only what the command
    // reads needs to be in the document.
    static const CloneNameRule kCloneNames;
    readOptions.clones = &kCloneNames;
    readOptions.onlyClonesAndSources = true;
    ObjScene scene = ReadObj(ReadInput(input), name, readOptions);

    UpdateOptions updateOptions;
    updateOptions.exact = options.exact;
    updateOptions.pool = &shared.pool;
    updateOptions.command = &shared.command;
    const UpdateOutcome outcome = RunUpdate(shared.host, scene, updateOptions);
    result.report.lines = DescribeClones(*scene.document, outcome);
    result.report.notes = scene.notes;

    // A run the library did not finish is not a result: writing it would pass
    // off stale clones as updated.
    if (!outcome.unfinished.empty()) {
        std::string names;
        for (const CloneLine& line : result.report.lines) {
            if (line.status != CloneStatus::kNotRebuilt) continue;
            names +=
                (names.empty() ? "" : ", ") + obj::Quoted(line.name) + " (object " + std::to_string(line.object) + ")";
        }
        throw FileError(name + ": the library stopped before rebuilding " + names +
                        ", although its source exists; nothing was written");
    }
    // Before the file is written: see ReportedFile.
    result.entry = FormatReportEntry(result.report, shared.format, options.check, options.inputs.size() > 1);
    result.totals = CountClones(result.report);
    if (options.check) return;

    // Clones the library rebuilt into what they were keep their text.
    WriteOptions writeOptions;
    writeOptions.pool = &shared.pool;
    if (options.inPlace || (!options.output.empty() && options.output != "-")) {
        AtomicFile file(options.inPlace ? input : options.output);
        WriteObj(scene, outcome.changed, file, writeOptions);
        file.Commit();
    } else {
        StandardOutputSink standardOutput;
        WriteObj(scene, outcome.changed, standardOutput, writeOptions);
    }
}

std::string Message(const std::exception_ptr& error, const std::string& input) {
    try {
        std::rethrow_exception(error);
    } catch (const ObjError& failure) {
        return failure.what();
    } catch (const FileError& failure) {
        return failure.what();
    } catch (const std::bad_alloc&) {
        return DisplayName(input) + ": out of memory";
    } catch (const std::length_error&) {
        // A string or vector beyond what the address space allows: in a 32-bit
        // process that is 1 GB for a string.
        return DisplayName(input) + ": out of memory";
    } catch (const std::exception& failure) {
        return DisplayName(input) + ": " + failure.what();
    } catch (...) {
        return DisplayName(input) + ": failed";
    }
}

// One file's whole handling; whatever goes wrong fails that file only.
void HandleFile(const std::string& input, Shared& shared, ReportedFile& result) noexcept {
    std::exception_ptr error;
    try {
        UpdateFile(input, shared, result);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        result.report.failed = true;
        result.totals = {};
        result.entry.clear();
        try {
            result.report.error = Message(error, input);
            result.entry =
                FormatReportEntry(result.report, shared.format, shared.options.check, shared.options.inputs.size() > 1);
        } catch (...) {
            // Out of memory even for the message: the report says so without one.
            result.report.error.clear();
            result.entry.clear();
        }
    }
    shared.progress.FileDone();
}

// Takes no memory: this may be all there is left to say.
int Fail(std::string_view message) {
    std::cerr << "vintrax-update: ";
    std::cerr.write(message.data(), static_cast<std::streamsize>(message.size()));
    std::cerr << "\n";
    return kExitFailure;
}

int FailFile(const ReportedFile& file) {
    std::cerr << "vintrax-update: ";
    WriteFileError(std::cerr, file);
    std::cerr << "\n";
    return kExitFailure;
}

int Run(const std::vector<std::string>& arguments) {
    CLI::App app{
        "Rebuilds every clone in OBJ scenes from its source with the vintrax library, as the\n"
        "modeller's \"Update Clones\" command does, and writes the scenes back. The report goes\n"
        "to standard error (a JSON report to standard output when the scene does not).\n\n"
        "Exit status: 0 done (or --check: all clones up to date), 1 --check: some clone\n"
        "would change, 2 bad usage, or a file that failed: bad input, library not loaded, a\n"
        "clone the library left unbuilt, or a failed write.",
        "vintrax-update"};
    Options options;
    app.add_option("INPUT", options.inputs,
                   "OBJ files to update, or - for standard input; several need --in-place or --check")
        ->required();
    CLI::Option* outputOption =
        app.add_option("-o,--output", options.output,
                       "Write the updated scene to FILE (default: standard output); one INPUT only")
            ->type_name("FILE");
    CLI::Option* inPlaceOption =
        app.add_flag("--in-place", options.inPlace, "Replace each INPUT with its updated scene");
    CLI::Option* checkOption =
        app.add_flag("--check", options.check, "Write no scene; exit 1 when some clone is not up to date");
    app.add_option("--plugin", options.library,
                   std::string("The vintrax library to load (default: vintrax") + platform::kModuleSuffix +
                       " beside this tool)")
        ->type_name("PATH");
    app.add_option("--report", options.reportFormat, "Report format: text or json")
        ->check(CLI::IsMember({"text", "json"}))
        ->type_name("FORMAT");
    app.add_option("--objects", options.naming,
                   "Which lines name objects: o, g, or auto (o lines if the file has any, else g lines unless "
                   "groups share vertices)")
        ->check(CLI::IsMember({"auto", "o", "g"}))
        ->type_name("KIND");
    app.add_flag("--exact", options.exact,
                 "A clone is up to date only when a rebuild gives the same bits (default: within a few units in "
                 "the last place)");
    app.add_option("-j,--jobs", options.jobs, "Files (and parts of a file) handled at once (default: cores)")
        ->check(CLI::PositiveNumber)
        ->type_name("N");
    app.add_flag("-q,--quiet", options.quiet, "No text report (errors are still shown)");
    app.set_version_flag("--version", std::string("vintrax-update ") + VINTRAX_VERSION);
    outputOption->excludes(inPlaceOption);
    checkOption->excludes(outputOption)->excludes(inPlaceOption);
    try {
        // CLI11 takes the arguments last first, without the program name.
        std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
        app.parse(reversed);
    } catch (const CLI::ParseError& error) {
        return app.exit(error) == 0 ? kExitOk : kExitFailure;
    }
    options.inputs = ExpandWildcards(options.inputs);
    const std::size_t count = options.inputs.size();
    if (count > 1 && !options.inPlace && !options.check)
        return Fail("several inputs need --in-place or --check (the scenes cannot all go to one output)");
    if (count > 1 && std::count(options.inputs.begin(), options.inputs.end(), "-") > 0)
        return Fail("standard input (-) can only be the one input");
    if (options.inPlace && options.inputs.front() == "-")
        return Fail("--in-place needs an input file, not standard input");

    if (options.library.empty()) options.library = DefaultLibrary();
    std::string error;
    const std::unique_ptr<hostsim::PluginHost> host = hostsim::PluginHost::Open(options.library, &error);
    if (!host) return Fail(error);

    const bool json = options.reportFormat == "json";
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    TaskPool pool(options.jobs > 0 ? options.jobs : cores);
    std::vector<ReportedFile> results(count);
    for (std::size_t i = 0; i < count; ++i) results[i].report.path = options.inputs[i];
    {
        Progress progress(!options.quiet && !json, static_cast<int>(count));
        Shared shared{options, *host, {}, progress, json ? ReportFormat::kJson : ReportFormat::kText, pool};
        std::vector<std::function<void()>> tasks;
        tasks.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            tasks.emplace_back([&, i] { HandleFile(options.inputs[i], shared, results[i]); });
        }
        pool.Run(std::move(tasks));
    }

    // Files may have been replaced by now: from here on nothing needs memory.
    bool failed = false;
    bool stale = false;
    for (const ReportedFile& result : results) {
        failed = failed || result.report.failed;
        stale = stale || result.totals.changed > 0;
    }
    const bool sceneOnStandardOutput =
        !options.check && !options.inPlace && (options.output.empty() || options.output == "-");
    if (json) {
        std::ostream& out = sceneOnStandardOutput ? std::cerr : std::cout;
        WriteReport(out, results, ReportFormat::kJson, options.check);
        out.flush();
    }
    if (count == 1 && failed) {
        FailFile(results.front());
    } else if (!json && !options.quiet) {
        WriteReport(std::cerr, results, ReportFormat::kText, options.check);
    } else {
        for (const ReportedFile& result : results) {
            if (result.report.failed) FailFile(result);
        }
    }
    if (failed) return kExitFailure;
    return options.check && stale ? kExitOutOfDate : kExitOk;
}

}  // namespace

int RunTool(const std::vector<std::string>& arguments) noexcept {
    // Until the files are handled nothing has been written, so any failure
    // here, running out of memory while reading the options included, leaves
    // everything as it was.
    try {
        return Run(arguments);
    } catch (const std::bad_alloc&) {
        return Fail("out of memory");
    } catch (const std::length_error&) {
        return Fail("out of memory");
    } catch (const std::exception& error) {
        return Fail(error.what());
    } catch (...) {
        return Fail("failed");
    }
}

}  // namespace vintrax::vintrax_update

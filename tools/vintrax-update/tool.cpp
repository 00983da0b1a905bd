#include "tools/vintrax-update/tool.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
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
#include "platform/interrupt.h"
#include "platform/module.h"
#include "platform/same_file.h"
#include "platform/task_pool.h"
#include "platform/wildcards.h"
#include "tools/vintrax-update/anchor_overflow.h"
#include "tools/vintrax-update/clone_list.h"
#include "tools/vintrax-update/html_page.h"
#include "tools/vintrax-update/interrupted.h"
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
using platform::FileFate;
using platform::InputExists;
using platform::ReadInput;
using platform::StandardOutputSink;
using platform::TaskPool;
namespace {

constexpr int kExitOk = 0;
constexpr int kExitOutOfDate = 1;
constexpr int kExitFailure = 2;

bool leaveDocument = false;
// Never freed: see LeaveDocumentToExit. Volatile, or the compiler drops the
// store to a pointer nothing reads, and the document is lost to leak checkers.
hostsim::Document* volatile leftDocument = nullptr;

struct Options {
    std::vector<std::string> inputs;
    std::string output;
    std::string library;
    std::string reportFormat = "text";
    std::string naming = "auto";
    std::string page;       // --html
    bool wantPage = false;  // --html was given (even empty, which is refused)
    bool inPlace = false;
    bool check = false;
    bool quiet = false;
    bool exact = false;
    bool strict = false;
    std::string jobs;
    // -o /dev/stderr or /dev/fd/2: the reports go to standard output instead.
    bool sceneOnStandardError = false;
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
    // With --html: what the page shows of each file, by input.
    std::vector<FilePicture>* pictures;
    // What became of each file so far, by input, for the last line of a run
    // that an interrupt ends.
    platform::InterruptWatch& interrupts;
};

// The library installed beside the tool, else where `cmake --install` puts it,
// relative to bin/. Never a folder named when the tool was built: whoever could
// make that path later would run code in every run of the tool.
std::string DefaultLibrary() {
    const std::string folder = platform::ExecutableFolder();
    const std::string file = std::string("vintrax") + platform::kModuleSuffix;
    const std::string separator = platform::kPathSeparator;
    for (const std::string& candidate : {folder + separator + file, folder + separator + ".." + separator + "lib" +
                                                                        separator + "vintrax" + separator + file}) {
        if (InputExists(candidate)) return candidate;
    }
    return {};
}

// Passes the writer's bytes on, counting them for the progress line.
class CountingSink final : public platform::ByteSink {
public:
    CountingSink(platform::ByteSink& sink, std::atomic<std::uint64_t>& count) : sink_(sink), count_(count) {}
    void Write(std::string_view bytes) override {
        sink_.Write(bytes);
        count_.fetch_add(bytes.size(), std::memory_order_relaxed);
    }

private:
    platform::ByteSink& sink_;
    std::atomic<std::uint64_t>& count_;
};

// The inputs' sizes added up, or -1 when one has none before it is read.
std::int64_t TotalSize(const std::vector<std::string>& inputs) {
    std::int64_t total = 0;
    for (const std::string& input : inputs) {
        const std::int64_t size = platform::InputSize(input);
        if (size < 0) return -1;
        total += size;
    }
    return total;
}

// -j: any whole number from 1 (more than the pool's most start no more
// threads); 0 when the text is not one.
int Jobs(const std::string& text) {
    if (text.empty() || text.size() > 1000 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        text.find_first_not_of('0') == std::string::npos)
        return 0;
    const std::string digits = text.substr(text.find_first_not_of('0'));
    return digits.size() > 3 ? TaskPool::kMostThreads : std::min(std::stoi(digits), TaskPool::kMostThreads);
}

// Clones whose coordinates the command took past the float range: written,
// they would be text that no reader, this one included, takes back.
void RefuseCoordinatesOutOfRange(const ObjScene& scene, const UpdateOutcome& outcome, const std::string& name,
                                 platform::TaskPool* pool) {
    const std::vector<int> objects = ClonesOutOfFloatRange(*scene.document, outcome, pool);
    if (objects.empty()) return;
    std::string names;
    for (const int object : objects) {
        names += (names.empty() ? "" : ", ") + obj::Quoted(scene.document->GetObject(object)->name) + " (object " +
                 std::to_string(object) + ")";
    }
    throw FileError(name + ": rebuilding " + names +
                    " puts its coordinates outside the float range (the source or the clone lies too near its "
                    "ends); nothing was written");
}

// Only the one file's: the documents of a run of many would add up.
void LeaveDocument(ObjScene& scene, const Options& options) {
    if (leaveDocument && options.inputs.size() == 1) leftDocument = scene.document.release();
}

void UpdateRead(std::size_t index, const std::string& input, Shared& shared, ReportedFile& result, FilePicture* picture,
                platform::InputState& state) {
    const Options& options = shared.options;
    const std::string name = ShownName(input);
    ReadOptions readOptions;
    readOptions.naming = options.naming == "o"   ? PartNaming::kO
                         : options.naming == "g" ? PartNaming::kG
                                                 : PartNaming::kAuto;
    readOptions.bytesRead = &shared.progress.BytesRead();
    readOptions.pool = &shared.pool;
    // A scene of many small objects is read in chunks from a few megabytes on:
    // besides the second core, chunks keep only clones' and sources' geometry.
    readOptions.chunkBytes = 1 << 20;
    // Unchanged objects are written from the input: only what the command
    // reads needs to be in the document.
    static const CloneNameRule kCloneNames;
    readOptions.clones = &kCloneNames;
    readOptions.onlyClonesAndSources = true;
    ObjScene scene = ReadObj(ReadInput(input, &state), name, readOptions);
    shared.progress.SetPhase(Phase::kUpdating);

    UpdateOptions updateOptions;
    updateOptions.exact = options.exact;
    updateOptions.pool = &shared.pool;
    updateOptions.command = &shared.command;
    if (picture != nullptr) {
        updateOptions.afterRun = [&](const UpdateOutcome& outcome, const RunSnapshot& met) {
            *picture = DrawFile(scene, outcome, met, &shared.pool);
        };
    }
    const UpdateOutcome outcome = RunUpdate(shared.host, scene, updateOptions);
    result.report.lines = DescribeClones(*scene.document, outcome, &shared.pool);
    result.report.notes = scene.notes;
    for (std::string& note : DocumentNotes(*scene.document)) result.report.notes.push_back(std::move(note));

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
    RefuseCoordinatesOutOfRange(scene, outcome, name, &shared.pool);
    RefuseAnchorsThatOverflow(*scene.document, outcome, name, &shared.pool);
    // Before the file is written: see ReportedFile.
    const auto finishReport = [&] {
        if (state.shrank.load()) throw FileError(name);
        // -q prints no text report: its lines are not made.
        if (shared.format == ReportFormat::kJson || !options.quiet)
            result.entry = FormatReportEntry(result.report, shared.format, options.check, options.inputs.size() > 1);
        result.totals = CountClones(result.report);
        if (options.strict) result.strictLines = FormatStrictLines(result.report);
    };
    if (options.check) {
        finishReport();
        shared.interrupts.Mark(index, FileFate::kUnchanged);
        LeaveDocument(scene, options);
        return;
    }

    // Clones the library rebuilt into what they were keep their text.
    WriteOptions writeOptions;
    writeOptions.pool = &shared.pool;
    shared.progress.SetPhase(Phase::kWriting);
    if (options.inPlace || (!options.output.empty() && options.output != "-")) {
        platform::ReplaceOptions replace;
        replace.show = ShownPath;
        replace.keepUnchanged = options.inPlace;
        replace.previous = scene.input.get();
        replace.expected = options.inPlace ? &state.identity : nullptr;
        replace.create = !options.inPlace;
        replace.onReplaced = [&shared, index] { shared.interrupts.Mark(index, FileFate::kWritten); };
        AtomicFile file(options.inPlace ? input : options.output, replace);
        if (file.WritesDirectly()) shared.interrupts.Mark(index, FileFate::kCutShort);
        CountingSink counted(file, shared.progress.BytesWritten());
        WriteObj(scene, outcome.changed, counted, writeOptions);
        result.report.written = file.Replaces();
        result.report.ownerChange = file.OwnerChange();
        finishReport();
        file.Commit();
        if (!*result.report.written) shared.interrupts.Mark(index, FileFate::kUnchanged);
    } else {
        finishReport();
        result.report.written = true;
        StandardOutputSink standardOutput;
        CountingSink counted(standardOutput, shared.progress.BytesWritten());
        shared.interrupts.Mark(index, FileFate::kCutShort);
        WriteObj(scene, outcome.changed, counted, writeOptions);
        shared.interrupts.Mark(index, FileFate::kWritten);
    }
    LeaveDocument(scene, options);
}

void UpdateFile(std::size_t index, const std::string& input, Shared& shared, ReportedFile& result,
                FilePicture* picture) {
    platform::InputState state;
    state.regularOnly = shared.options.inPlace;
    state.show = ShownPath;
    try {
        UpdateRead(index, input, shared, result, picture, state);
    } catch (...) {
        // Whatever else went wrong with a file cut short came from that.
        if (state.shrank.load())
            throw FileError(ShownName(input) +
                            ": the file got shorter while it was read (another program changed it); nothing was "
                            "written");
        throw;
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
        return ShownName(input) + ": out of memory";
    } catch (const std::length_error&) {
        // A string or vector beyond what the address space allows: in a 32-bit
        // process that is 1 GB for a string.
        return ShownName(input) + ": out of memory";
    } catch (const std::exception& failure) {
        return ShownName(input) + ": " + failure.what();
    } catch (...) {
        return ShownName(input) + ": failed";
    }
}

// One file's whole handling; whatever goes wrong fails that file only.
void HandleFile(std::size_t index, const std::string& input, Shared& shared, ReportedFile& result,
                FilePicture* picture) noexcept {
    std::exception_ptr error;
    try {
        UpdateFile(index, input, shared, result, picture);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        if (picture != nullptr) *picture = {};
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

// Why the page may not be written where --html says, or "": never over a file
// the run reads or writes, whatever the spelling.
std::string PageClash(const Options& options) {
    if (options.page == "-") return "--html needs a file name: standard output is for the scene or the report";
    for (const std::string& input : options.inputs) {
        if (input != "-" && platform::SameFile(options.page, input))
            return "--html " + options.page + " is the input " + input + "; the page must go to a file of its own";
    }
    if (!options.output.empty() && options.output != "-" && platform::SameFile(options.page, options.output))
        return "--html " + options.page + " is the -o target " + options.output +
               "; the page must go to a file of its own";
    return {};
}

// What the last line of an interrupted run calls each file the run writes
// (or, with --check, reads), by input, and then the page.
std::vector<std::string> FileNames(const Options& options) {
    std::vector<std::string> names;
    const bool toOutput = !options.inPlace && !options.check && !options.output.empty() && options.output != "-";
    const bool toStandardOutput = !options.inPlace && !options.check && !toOutput;
    for (const std::string& input : options.inputs) {
        names.push_back(toStandardOutput ? "standard output" : toOutput ? ShownPath(options.output) : ShownName(input));
    }
    if (options.wantPage) names.push_back(ShownPath(options.page));
    return names;
}

// On the watch's thread, while the run's other threads may still be at work.
void SayInterrupted(const std::vector<std::string>& names, const std::vector<FileFate>& fates) {
    EndProgressLine();
    std::string line;
    try {
        line = InterruptedLine(names, fates);
    } catch (...) {
        // Without memory for the names, the news alone.
        std::cerr << "vintrax-update: interrupted\n";
        return;
    }
    std::cerr.write(line.data(), static_cast<std::streamsize>(line.size()));
    std::cerr.flush();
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

// The help as tools/vintrax-update/README.md lists the options: the synopsis
// first, each option with its value's name and nothing else, the exit status last.
class HelpFormatter final : public CLI::Formatter {
public:
    std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override {
        if (mode != CLI::AppFormatMode::Normal) return CLI::Formatter::make_help(app, name, mode);
        return make_usage(app, name) + make_description(app) + make_positionals(app) + make_groups(app, mode) +
               make_footer(app);
    }
    std::string make_usage(const CLI::App*, std::string) const override {
        return "Usage: vintrax-update [options] INPUT...\n\n";
    }
    // CLI11 adds the checks' own text ("N:POSITIVE"); the descriptions say it better.
    std::string make_option_opts(const CLI::Option* option) const override {
        const std::string type = option->get_type_name();
        return type.empty() ? "" : " " + type.substr(0, type.find(':'));
    }
};

constexpr int kParsed = -1;

// Reads the command line into `options`; returns kParsed, or the exit status
// when the run ends here (help, version, bad usage).
int ParseOptions(const std::vector<std::string>& arguments, Options& options) {
    CLI::App app{
        "Rebuilds every clone in OBJ scenes from its source with the vintrax library, as the\n"
        "modeller's \"Update Clones\" command does, and writes the scenes back. The report goes\n"
        "to standard error (a JSON report to standard output when the scene does not).",
        "vintrax-update"};
    app.formatter(std::make_shared<HelpFormatter>());
    app.get_formatter()->column_width(26);
    app.footer(
        "\nExit status: 0 done; 1 with --check, some clone would change, or with --strict, some\n"
        "clone was neither rebuilt nor up to date; 2 bad usage, or a file that failed: bad\n"
        "input, library not loaded, a clone the library left unbuilt, or a failed write.\n"
        "2 wins over 1. Ctrl-C, SIGTERM or SIGHUP: a last line names the files written, left\n"
        "unchanged and left as they were, and the tool ends by that signal.");
    app.add_option("INPUT", options.inputs, "OBJ files, or - for standard input; several need --in-place or --check")
        ->type_name("");
    CLI::Option* outputOption =
        app.add_option("-o,--output", options.output,
                       "Write the updated scene to FILE (- for standard output); one INPUT only (default: standard "
                       "output)")
            ->type_name("FILE");
    CLI::Option* inPlaceOption =
        app.add_flag("--in-place", options.inPlace, "Replace each INPUT with its updated scene (not with -)");
    CLI::Option* checkOption =
        app.add_flag("--check", options.check, "Write no scene; exit 1 when some clone is not up to date");
    app.add_flag("--strict", options.strict,
                 "Exit 1 when some clone was neither rebuilt nor up to date: no source, an empty source name, no ], "
                 "held back (with an update, the files are still written)");
    app.add_flag("--exact", options.exact,
                 "A clone is up to date only when a rebuild gives the same bits, not within a few units in the last "
                 "place");
    app.add_option("--objects", options.naming,
                   "Which lines name objects: o, g, or auto: o lines if the file has any, else g lines unless "
                   "groups share vertices (default: auto)")
        ->check(CLI::IsMember({"auto", "o", "g"}))
        ->type_name("KIND");
    app.add_option("--plugin", options.library,
                   std::string("The vintrax library file to load; a bare name is a file in the current folder "
                               "(default: vintrax") +
                       platform::kModuleSuffix + " beside the tool, then in ../lib/vintrax/)")
        ->type_name("PATH");
    app.add_option("--report", options.reportFormat, "Report format: text or json (default: text)")
        ->check(CLI::IsMember({"text", "json"}))
        ->type_name("FORMAT");
    app.add_option("-j,--jobs", options.jobs,
                   "Threads for files, and for parts of one file; any N from 1, but at most " +
                       std::to_string(TaskPool::kMostThreads) + " are started (default: the machine's cores)")
        ->type_name("N");
    app.add_flag("-q,--quiet", options.quiet,
                 "No text report (errors, with --strict the clones it fails on, and an interrupted run's "
                 "last line are still shown)");
    CLI::Option* pageOption =
        app.add_option("--html", options.page,
                       "Also draw the run on a self-contained HTML page in FILE: three views of each file and a "
                       "table of its clones")
            ->type_name("FILE");
    app.set_version_flag("--version", std::string("vintrax-update ") + VINTRAX_VERSION, "Print the version and exit");
    app.set_help_flag("-h,--help", "Print this help and exit");
    outputOption->excludes(inPlaceOption);
    checkOption->excludes(outputOption)->excludes(inPlaceOption);
    // Unknown options are named by the tool itself, before a missing INPUT
    // (which an unknown option may well be meant as).
    app.allow_extras();
    try {
        // CLI11 takes the arguments last first, without the program name.
        std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
        app.parse(reversed);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0) return app.exit(error) == 0 ? kExitOk : kExitFailure;
        return Fail(std::string(error.what()) + " (see --help)");
    }
    std::vector<std::string> extra = app.remaining();
    extra.erase(std::remove(extra.begin(), extra.end(), "--"), extra.end());
    if (!extra.empty()) {
        const std::string& first = extra.front();
        if (first.rfind("--", 0) == 0)
            return Fail("unknown option " + obj::Quoted(first.substr(0, first.find('='))) + " (see --help)");
        // Most likely a file, such as -old.obj.
        if (first.size() > 1 && first[0] == '-') {
            return Fail("unknown option " + obj::Quoted(first) +
                        "; to name a file that begins with -, put -- before it (vintrax-update -- " + first + ")");
        }
        return Fail("unexpected argument " + obj::Quoted(first) + " (see --help)");
    }
    if (options.inputs.empty()) return Fail("no INPUT: name OBJ files, or - for standard input (see --help)");
    options.wantPage = pageOption->count() > 0;
    if (!options.jobs.empty() && Jobs(options.jobs) == 0)
        return Fail("-j needs a whole number from 1, not " + obj::Quoted(options.jobs));
    if (const int descriptor = platform::DescriptorNamedBy(options.output); descriptor == 1) {
        // The scene goes to standard output, whatever file that is: replacing
        // the file would lose what others wrote to it.
        options.output = "-";
    } else {
        options.sceneOnStandardError = descriptor == 2;
    }
    return kParsed;
}

int Run(const std::vector<std::string>& arguments) {
    Options options;
    if (const int status = ParseOptions(arguments, options); status != kParsed) return status;
    options.inputs = ExpandWildcards(options.inputs);
    const std::size_t count = options.inputs.size();
    if (count > 1 && !options.inPlace && !options.check)
        return Fail("several inputs need --in-place or --check (the scenes cannot all go to one output)");
    if (count > 1 && std::count(options.inputs.begin(), options.inputs.end(), "-") > 0)
        return Fail("standard input (-) can only be the one input");
    if (options.inPlace && options.inputs.front() == "-")
        return Fail("--in-place needs an input file, not standard input");
    const bool wantPage = options.wantPage;
    if (wantPage) {
        if (const std::string clash = PageClash(options); !clash.empty()) return Fail(clash);
    }

    if (options.library.empty()) {
        options.library = DefaultLibrary();
        if (options.library.empty())
            return Fail(std::string("no vintrax") + platform::kModuleSuffix +
                        " beside this tool or in ../lib/vintrax/ from it; name the library with --plugin PATH");
    }
    std::string error;
    const std::unique_ptr<hostsim::PluginHost> host = hostsim::PluginHost::Open(options.library, &error);
    if (!host) return Fail(error);

    const bool json = options.reportFormat == "json";
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int jobs = options.jobs.empty() ? 0 : Jobs(options.jobs);
    // Before any other thread starts, which all take the signals' blocking from
    // this one. With --report=json too the last line is text: the report itself
    // is never printed for a run that did not finish.
    const std::vector<std::string> names = FileNames(options);
    platform::InterruptWatch interrupts(names.size(),
                                        [&names](const std::vector<FileFate>& fates) { SayInterrupted(names, fates); });
    TaskPool pool(jobs > 0 ? jobs : cores);
    std::vector<ReportedFile> results(count);
    for (std::size_t i = 0; i < count; ++i) results[i].report.path = options.inputs[i];
    // Opened first, so that a page that cannot be written stops the run
    // before any scene is.
    std::unique_ptr<AtomicFile> page;
    std::vector<FilePicture> pictures;
    if (wantPage) {
        platform::ReplaceOptions replace;
        replace.show = ShownPath;
        replace.create = true;
        replace.onReplaced = [&interrupts, count] { interrupts.Mark(count, FileFate::kWritten); };
        page = std::make_unique<AtomicFile>(options.page, replace);
        pictures.resize(count);
    }
    {
        Progress progress(!options.quiet && !json && !options.sceneOnStandardError, static_cast<int>(count),
                          TotalSize(options.inputs));
        Shared shared{options,
                      *host,
                      {},
                      progress,
                      json ? ReportFormat::kJson : ReportFormat::kText,
                      pool,
                      wantPage ? &pictures : nullptr,
                      interrupts};
        std::vector<std::function<void()>> tasks;
        tasks.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            tasks.emplace_back(
                [&, i] { HandleFile(i, options.inputs[i], shared, results[i], wantPage ? &pictures[i] : nullptr); });
        }
        pool.Run(std::move(tasks));
    }
    std::string pageError;
    if (page) {
        try {
            WritePage(*page, results, pictures, options.check);
            page->Commit();
        } catch (const FileError& failure) {
            pageError = failure.what();
        } catch (const std::exception&) {
            pageError = options.page + ": out of memory";
        }
        page.reset();
        pictures = {};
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
    // The reports never mix into the scene's stream.
    std::ostream& reportStream = options.sceneOnStandardError ? std::cout : std::cerr;
    if (json) {
        std::ostream& out = sceneOnStandardOutput ? std::cerr : std::cout;
        WriteReport(out, results, ReportFormat::kJson, options.check);
        out.flush();
    }
    if (count == 1 && failed) {
        FailFile(results.front());
    } else if (!json && !options.quiet) {
        WriteReport(reportStream, results, ReportFormat::kText, options.check);
    } else {
        for (const ReportedFile& result : results) {
            if (result.report.failed) FailFile(result);
        }
    }
    int strictFailures = 0;
    for (const ReportedFile& result : results) strictFailures += result.totals.strictFailures;
    if (options.strict && strictFailures > 0) {
        // Without a text report the failing clones would go unseen.
        if (json || options.quiet) {
            for (const ReportedFile& result : results) std::cerr << result.strictLines;
        }
        WriteStrictSummary(std::cerr, results);
    }
    if (!pageError.empty()) return Fail(pageError);
    if (failed) return kExitFailure;
    return (options.check && stale) || (options.strict && strictFailures > 0) ? kExitOutOfDate : kExitOk;
}

}  // namespace

void LeaveDocumentToExit() { leaveDocument = true; }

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

#include "tools/vintrax-update/tool.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>

#include "gltf/writer.h"
#include "hostsim/plugin_host.h"
#include "obj/escape.h"
#include "obj/obj.h"
#include "platform/atomic_file.h"
#include "platform/descriptors.h"
#include "platform/input_text.h"
#include "platform/interrupt.h"
#include "platform/module.h"
#include "platform/task_pool.h"
#include "platform/test_pause.h"
#include "tools/vintrax-update/anchor_overflow.h"
#include "tools/vintrax-update/clone_list.h"
#include "tools/vintrax-update/copies.h"
#include "tools/vintrax-update/gltf_scene.h"
#include "tools/vintrax-update/html_page.h"
#include "tools/vintrax-update/interrupted.h"
#include "tools/vintrax-update/plan.h"
#include "tools/vintrax-update/progress.h"
#include "tools/vintrax-update/report.h"
#include "tools/vintrax-update/update_run.h"

namespace vintrax::update {

using obj::ObjError;
using obj::ObjScene;
using obj::ReadObj;
using obj::ReadOptions;
using obj::WriteObj;
using obj::WriteOptions;
using platform::AtomicFile;
using platform::FileError;
using platform::FileFate;
using platform::ReadInput;
using platform::StandardStreamSink;
using platform::TaskPool;
namespace {

constexpr int kExitOk = 0;
constexpr int kExitOutOfDate = 1;
constexpr int kExitFailure = 2;

bool leaveDocument = false;
// Never freed: see LeaveDocumentToExit. Volatile, or the compiler drops the
// store to a pointer nothing reads, and the document is lost to leak checkers.
scene::Document* volatile leftDocument = nullptr;
// Likewise the page's pictures, once the page is written.
std::vector<FilePicture>* volatile leftPictures = nullptr;

// Everything the files share while they are handled in parallel.
struct Shared {
    const Plan& plan;
    const hostsim::PluginHost& host;
    // The library is made for one command at a time, on one thread.
    std::mutex command;
    Progress& progress;
    // Files are handled on it, and each file's reading and writing split their
    // own work onto it: the machine is never asked for more threads than this.
    TaskPool& pool;
    // With --html: what the page shows of each file, by input.
    std::vector<FilePicture>* pictures;
    // What became of each file so far, by input, for the last line of a run
    // that an interrupt ends.
    platform::InterruptWatch& interrupts;
};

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

// An input another program cut short or wrote to while it was read: whatever
// was made from its mapped bytes may mix two versions of it.
class InputChanged final : public FileError {
public:
    using FileError::FileError;
};

// `sentTo` names where the scene already went, if it did.
void RefuseChangedInput(const ObjScene& scene, const std::string& name, const std::string* sentTo = nullptr) {
    const platform::InputChange change = scene.input->Change();
    if (change == platform::InputChange::kNone) return;
    throw InputChanged(name + ": the file " +
                       (change == platform::InputChange::kShorter
                            ? "got shorter while it was read (another program changed it); "
                            : "changed while it was read (another program wrote to it); ") +
                       (sentTo != nullptr ? "the scene written to " + *sentTo + " is not to be used"
                                          : std::string("nothing was written")));
}

// Only the one file's: the documents of a run of many would add up.
void LeaveDocument(ObjScene& scene, const Plan& plan) {
    if (leaveDocument && !plan.Several()) leftDocument = scene.document.release();
}

// Where the scene goes, whatever its format: a file replaced atomically (or a
// descriptor written through), or a standard stream. The input is checked
// again before anything made from it is kept, on every path.
template <typename FinishReport>
void WriteScene(std::size_t index, const std::string& input, Shared& shared, ReportedFile& result,
                const ObjScene& scene, const platform::InputState& state, const FinishReport& finishReport,
                const std::function<void(platform::ByteSink&)>& write) {
    const Plan& plan = shared.plan;
    const std::string name = ShownName(input);
    shared.progress.SetPhase(Phase::kWriting);
    const bool inPlace = plan.scene == SceneTarget::kInPlace;
    if (inPlace || plan.scene == SceneTarget::kFile || plan.scene == SceneTarget::kDescriptor) {
        platform::ReplaceOptions replace;
        replace.show = ShownPath;
        replace.descriptor = plan.output.descriptor;
        replace.keepUnchanged = inPlace;
        replace.previous = scene.input.get();
        replace.expected = inPlace ? &state.identity : nullptr;
        replace.create = !inPlace;
        replace.onReplaced = [&shared, index] { shared.interrupts.Mark(index, FileFate::kWritten); };
        const std::string target = ShownPath(inPlace ? input : plan.output.path);
        bool direct = false;
        replace.lastCheck = [&] { RefuseChangedInput(scene, name, direct ? &target : nullptr); };
        AtomicFile file(inPlace ? input : plan.output.path, replace);
        direct = file.WritesDirectly();
        if (direct) shared.interrupts.Mark(index, FileFate::kCutShort);
        CountingSink counted(file, shared.progress.BytesWritten());
        platform::TestPause("writing");
        write(counted);
        result.report.written = file.Replaces();
        result.report.ownerChange = file.OwnerChange();
        finishReport();
        file.Commit();
        if (!*result.report.written) shared.interrupts.Mark(index, FileFate::kUnchanged);
        return;
    }
    finishReport();
    result.report.written = true;
    StandardStreamSink stream(plan.scene == SceneTarget::kStandardError ? 2 : 1);
    CountingSink counted(stream, shared.progress.BytesWritten());
    shared.interrupts.Mark(index, FileFate::kCutShort);
    const std::string streamName = plan.scene == SceneTarget::kStandardError ? "standard error" : "standard output";
    platform::TestPause("writing");
    try {
        write(counted);
    } catch (...) {
        RefuseChangedInput(scene, name, &streamName);
        throw;
    }
    RefuseChangedInput(scene, name, &streamName);
    shared.interrupts.Mark(index, FileFate::kWritten);
}

// The scene as glTF, refused before anything is written when the format
// cannot hold it. The input is left as it is.
template <typename FinishReport>
void WriteGltfScene(std::size_t index, const std::string& input, Shared& shared, ReportedFile& result, ObjScene& scene,
                    const platform::InputState& state, const std::vector<MeasuredClone>& measured,
                    const FinishReport& finishReport) {
    const Plan& plan = shared.plan;
    const std::string name = ShownName(input);
    GltfScene gltfScene = BuildGltfScene(scene, input, measured);
    // The model holds all the file gives: the document and the text's pages
    // are not needed again, and a scene of many objects would hold all three
    // at once while its JSON is made.
    scene.document.reset();
    scene.input->Release(0, scene.text.size());
    for (std::string& note : gltfScene.notes) result.report.notes.push_back(std::move(note));
    result.report.gltf = std::move(gltfScene.figures);
    const bool glb = plan.format == SceneFormat::kGlb;
    if (!glb && gltf::BufferSize(gltfScene.model) > gltf::kGltfBufferLimit)
        throw FileError(name +
                        ": the .gltf buffer would pass 256 MiB, more than readers take as base64 text; write a .glb "
                        "instead; nothing was written");
    WriteScene(index, input, shared, result, scene, state, finishReport, [&](platform::ByteSink& sink) {
        if (glb) {
            // Refused before a byte reaches the sink.
            try {
                gltf::WriteGlb(gltfScene.model, sink);
            } catch (const gltf::GlbTooLarge&) {
                throw FileError(name +
                                ": the GLB would reach 4 GiB, more than the format can hold; nothing was written");
            }
        } else {
            gltf::WriteGltf(gltfScene.model, sink);
        }
    });
}

// A file's handling, step by step: read, update, describe, write.

ObjScene ReadStep(const std::string& input, Shared& shared, platform::InputState& state) {
    const Plan& plan = shared.plan;
    ReadOptions readOptions;
    readOptions.naming = plan.naming;
    readOptions.bytesRead = &shared.progress.BytesRead();
    readOptions.pool = &shared.pool;
    // A scene of many small objects is read in chunks from a few megabytes on:
    // besides the second core, chunks keep only clones' and sources' geometry.
    readOptions.chunkBytes = 1 << 20;
    // Unchanged objects are written from the input: only what the command
    // reads needs to be in the document.
    static const CloneNameRule kCloneNames;
    readOptions.clones = &kCloneNames;
    // Copies are compared by their texture coordinates' and normals' values.
    readOptions.onlyClonesAndSources = !plan.Gltf() && !plan.findCopies;
    readOptions.cornerValues = plan.Gltf() || plan.findCopies;
    return ReadObj(ReadInput(input, &state), ShownName(input), readOptions);
}

// The copies an exporter baked, found before the command runs: linked ones
// are clones of their sources by the time it does.
CopySearch CopyStep(ObjScene& scene, Shared& shared, ReportedFile& result, std::vector<bool>& renamed) {
    const Plan& plan = shared.plan;
    CopySearch search = FindCopies(scene, plan.exact, &shared.pool);
    result.report.copies = DescribeCopies(*scene.document, search);
    if (!plan.linkCopies) return search;
    LinkCopies(scene, search, renamed);
    for (std::size_t k = 0; k < search.copies.size(); ++k) {
        result.report.copies[k].linked = search.copies[k].linked;
        result.report.copies[k].reason = search.copies[k].reason;
    }
    return search;
}

// The command on the scene; with the page or glTF, what they need of the
// objects as the command met them, taken before those copies go.
UpdateOutcome UpdateStep(ObjScene& scene, Shared& shared, const CopySearch& copies, FilePicture* picture,
                         std::vector<MeasuredClone>& measured) {
    const Plan& plan = shared.plan;
    shared.progress.SetPhase(Phase::kUpdating);
    UpdateOptions updateOptions;
    updateOptions.exact = plan.exact;
    updateOptions.pool = &shared.pool;
    updateOptions.command = &shared.command;
    if (picture != nullptr || plan.Gltf()) {
        updateOptions.afterRun = [&](const UpdateOutcome& outcome, const RunSnapshot& met) {
            if (picture != nullptr)
                *picture = DrawFile(scene, outcome, met, shared.plan.findCopies ? &copies : nullptr, &shared.pool);
            if (plan.Gltf()) measured = MeasureClones(outcome, met);
        };
    }
    return RunUpdate(shared.host, scene, updateOptions);
}

// The report's lines and notes, and the refusals of what must not be
// written.
void DescribeStep(std::size_t index, const ObjScene& scene, const UpdateOutcome& outcome, const CopySearch& copies,
                  Shared& shared, ReportedFile& result) {
    const std::string name = ShownName(result.report.path);
    result.report.lines = DescribeClones(*scene.document, outcome, &shared.pool);
    result.report.notes = shared.plan.inputNotes[index];
    for (const std::string& note : scene.notes) result.report.notes.push_back(note);
    for (std::string& note : DocumentNotes(*scene.document)) result.report.notes.push_back(std::move(note));
    if (copies.stoppedAtBound > 0)
        result.report.notes.push_back(
            std::to_string(copies.stoppedAtBound) + (copies.stoppedAtBound == 1 ? " object was" : " objects were") +
            " compared with the first " + std::to_string(kMostCopyCandidates) +
            " earlier objects like it, of more, and matched none: a copy among them may have been missed");

    // A run the plug-in did not finish is not a result: writing it would pass
    // off stale clones as updated.
    if (!outcome.unfinished.empty()) {
        std::string names;
        for (const CloneLine& line : result.report.lines) {
            if (line.status != CloneStatus::kNotRebuilt) continue;
            names +=
                (names.empty() ? "" : ", ") + obj::Quoted(line.name) + " (object " + std::to_string(line.object) + ")";
        }
        throw FileError(name + ": the plug-in stopped before rebuilding " + names +
                        ", although its source exists; nothing was written");
    }
    RefuseCoordinatesOutOfRange(scene, outcome, name, &shared.pool);
    RefuseAnchorsThatOverflow(*scene.document, outcome, name, &shared.pool);
}

void WriteStep(std::size_t index, const std::string& input, Shared& shared, ReportedFile& result, ObjScene& scene,
               const platform::InputState& state, const UpdateOutcome& outcome,
               const std::vector<MeasuredClone>& measured, const std::vector<bool>& renamed) {
    const Plan& plan = shared.plan;
    // Before the file is written: see ReportedFile.
    const auto finishReport = [&] {
        RefuseChangedInput(scene, ShownName(input));
        // -q prints no text report: its lines are not made.
        if (plan.report == ReportFormat::kJson || !plan.quiet)
            result.entry = FormatReportEntry(result.report, plan.report, plan.check, plan.Several());
        result.totals = CountClones(result.report);
        if (plan.strict) result.strictLines = FormatStrictLines(result.report);
    };
    if (plan.scene == SceneTarget::kNone) {
        finishReport();
        shared.interrupts.Mark(index, FileFate::kUnchanged);
    } else if (plan.Gltf()) {
        WriteGltfScene(index, input, shared, result, scene, state, measured, finishReport);
    } else {
        // Clones the plug-in rebuilt into what they were keep their text.
        WriteOptions writeOptions;
        writeOptions.pool = &shared.pool;
        writeOptions.renamed = &renamed;
        WriteScene(index, input, shared, result, scene, state, finishReport,
                   [&](platform::ByteSink& sink) { WriteObj(scene, outcome.changed, sink, writeOptions); });
    }
}

// The steps, with what a file that shrank while it was read did to them
// said as that.
void RunSteps(std::size_t index, const std::string& input, Shared& shared, ReportedFile& result, FilePicture* picture) {
    platform::InputState state;
    state.regularOnly = shared.plan.scene == SceneTarget::kInPlace;
    state.show = ShownPath;
    const std::string name = ShownName(input);
    state.checkStart = [&name](std::string_view start) { obj::RefuseWhatIsNotText(start, name); };
    try {
        ObjScene scene = ReadStep(input, shared, state);
        std::vector<bool> renamed;
        const CopySearch copies = shared.plan.findCopies ? CopyStep(scene, shared, result, renamed) : CopySearch{};
        std::vector<MeasuredClone> measured;
        const UpdateOutcome outcome = UpdateStep(scene, shared, copies, picture, measured);
        if (shared.plan.Gltf()) AddCopies(copies, measured);
        DescribeStep(index, scene, outcome, copies, shared, result);
        WriteStep(index, input, shared, result, scene, state, outcome, measured, renamed);
        LeaveDocument(scene, shared.plan);
    } catch (const InputChanged&) {
        throw;
    } catch (...) {
        // Whatever else went wrong with a file cut short came from that.
        if (state.shrank.load())
            throw FileError(name +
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
        RunSteps(index, input, shared, result, picture);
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
                FormatReportEntry(result.report, shared.plan.report, shared.plan.check, shared.plan.Several());
        } catch (...) {
            // Out of memory even for the message: the report says so without one.
            result.report.error.clear();
            result.entry.clear();
        }
    }
    shared.progress.FileDone();
}

// What the last line of an interrupted run calls each file the run writes
// (or, with --check, reads), by input, and then the page.
std::vector<std::string> FileNames(const Plan& plan) {
    std::vector<std::string> names;
    for (const std::string& input : plan.inputs) {
        switch (plan.scene) {
            case SceneTarget::kStandardOutput: names.emplace_back("standard output"); break;
            case SceneTarget::kStandardError: names.emplace_back("standard error"); break;
            case SceneTarget::kFile:
            case SceneTarget::kDescriptor: names.push_back(ShownPath(plan.output.path)); break;
            case SceneTarget::kInPlace:
            case SceneTarget::kNone: names.push_back(ShownName(input)); break;
        }
    }
    if (plan.page) names.push_back(ShownPath(plan.pagePath.path));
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

int FailFile(const ReportedFile& file) {
    std::cerr << "vintrax-update: ";
    WriteFileError(std::cerr, file);
    std::cerr << "\n";
    return kExitFailure;
}

// Opened before any file is handled, so that a page that cannot be written
// stops the run before any scene is.
std::unique_ptr<AtomicFile> OpenPage(const Plan& plan, platform::InterruptWatch& interrupts) {
    if (!plan.page) return nullptr;
    const std::size_t count = plan.inputs.size();
    platform::ReplaceOptions replace;
    replace.show = ShownPath;
    replace.descriptor = plan.pagePath.descriptor;
    replace.create = true;
    replace.onReplaced = [&interrupts, count] { interrupts.Mark(count, FileFate::kWritten); };
    return std::make_unique<AtomicFile>(plan.pagePath.path, replace);
}

// Every file, in parallel on the pool.
void HandleFiles(const Plan& plan, const hostsim::PluginHost& host, TaskPool& pool,
                 platform::InterruptWatch& interrupts, std::vector<ReportedFile>& results,
                 std::vector<FilePicture>& pictures) {
    const std::size_t count = plan.inputs.size();
    Progress progress(!plan.quiet && plan.report != ReportFormat::kJson && plan.scene != SceneTarget::kStandardError,
                      static_cast<int>(count), TotalSize(plan.inputs));
    Shared shared{plan, host, {}, progress, pool, plan.page ? &pictures : nullptr, interrupts};
    std::vector<std::function<void()>> tasks;
    tasks.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        tasks.emplace_back(
            [&, i] { HandleFile(i, plan.inputs[i], shared, results[i], plan.page ? &pictures[i] : nullptr); });
    }
    pool.Run(std::move(tasks));
}

// The page, after every file: what went wrong with it, if anything.
std::string FinishPage(const Plan& plan, std::unique_ptr<AtomicFile>& page, const std::vector<ReportedFile>& results,
                       std::vector<FilePicture>& pictures, TaskPool& pool) {
    if (!page) return {};
    std::string pageError;
    try {
        WritePage(*page, results, pictures, plan.check, &pool);
        page->Commit();
    } catch (const FileError& failure) {
        pageError = failure.what();
    } catch (const std::exception&) {
        pageError = ShownPath(plan.pagePath.path) + ": out of memory";
    }
    page.reset();
    // Nothing reads them again: with the document, they are left to the
    // process's end rather than freed a block at a time (tens of thousands
    // of outlines).
    if (leaveDocument) {
        try {
            leftPictures = new std::vector<FilePicture>(std::move(pictures));
        } catch (const std::bad_alloc&) {
            // Then they are freed here after all.
        }
    }
    pictures = {};
    return pageError;
}

// The report, the errors and the exit status. Files may have been replaced
// by now: from here on nothing needs memory.
int Conclude(const Plan& plan, const std::vector<ReportedFile>& results, const std::string& pageError) {
    const bool json = plan.report == ReportFormat::kJson;
    const RunSummary run = SummarizeRun(results);
    const bool failed = run.failed > 0;
    const bool stale = run.totals.changed > 0;
    const int strictFailures = run.totals.strictFailures;
    std::ostream& reportStream = plan.reportOnStandardOutput ? std::cout : std::cerr;
    // The JSON report is the run's result for whoever reads it: one that could
    // not be written fails the run, as a scene that could not be would.
    bool reportLost = false;
    if (json) {
        WriteReport(reportStream, results, ReportFormat::kJson, plan.check);
        reportStream.flush();
        reportLost = !reportStream;
    }
    if (results.size() == 1 && failed) {
        FailFile(results.front());
    } else if (!json && !plan.quiet) {
        WriteReport(reportStream, results, ReportFormat::kText, plan.check);
    } else {
        for (const ReportedFile& result : results) {
            if (result.report.failed) FailFile(result);
        }
    }
    if (plan.strict && strictFailures > 0) {
        // Without a text report the failing clones would go unseen.
        if (json || plan.quiet) {
            for (const ReportedFile& result : results) std::cerr << result.strictLines;
        }
        WriteStrictSummary(std::cerr, results);
    }
    if (reportLost)
        Fail(std::string("cannot write the report to standard ") + (plan.reportOnStandardOutput ? "output" : "error"));
    if (!pageError.empty()) return Fail(pageError);
    if (failed || reportLost) return kExitFailure;
    return (plan.check && stale) || (plan.strict && strictFailures > 0) ? kExitOutOfDate : kExitOk;
}

int Run(const std::vector<std::string>& arguments) {
    Plan plan;
    if (const int status = MakePlan(arguments, plan); status != kPlanned) return status;
    std::string error;
    const std::unique_ptr<hostsim::PluginHost> host = hostsim::PluginHost::Open(plan.plugin, &error, ShownPath);
    if (!host) return Fail(error);

    // Before any other thread starts, which all take the signals' blocking from
    // this one. With --report=json too the last line is text: the report itself
    // is never printed for a run that did not finish.
    const std::vector<std::string> names = FileNames(plan);
    platform::InterruptWatch interrupts(names.size(),
                                        [&names](const std::vector<FileFate>& fates) { SayInterrupted(names, fates); });
    TaskPool pool(plan.jobs);
    std::vector<ReportedFile> results(plan.inputs.size());
    for (std::size_t i = 0; i < results.size(); ++i) {
        results[i].report.path = plan.inputs[i];
        results[i].report.findCopies = plan.findCopies;
        results[i].report.linkCopies = plan.linkCopies;
    }
    std::unique_ptr<AtomicFile> page = OpenPage(plan, interrupts);
    std::vector<FilePicture> pictures(plan.page ? plan.inputs.size() : 0);
    HandleFiles(plan, *host, pool, interrupts, results, pictures);
    const std::string pageError = FinishPage(plan, page, results, pictures, pool);
    return Conclude(plan, results, pageError);
}

}  // namespace

void LeaveDocumentToExit() { leaveDocument = true; }

int RunTool(const std::vector<std::string>& arguments) noexcept {
    platform::RecordDescriptorsAtStart();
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

}  // namespace vintrax::update

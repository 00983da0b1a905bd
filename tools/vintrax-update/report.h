// What the tool tells the user about each object with a clone name. The plug-in
// says nothing itself: which clones it rebuilt comes from the host operations it
// called, why others were left alone from the name rules.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/task_pool.h"
#include "scene/scene.h"
#include "tools/vintrax-update/update_run.h"

namespace vintrax::update {

enum class CloneStatus {
    kRebuilt,
    kNoClosingBracket,  // the prefix with no ']' after it
    kEmptySourceName,   // "vintrax[]..."
    kNoSource,          // no visible object has exactly the source name
    kHeldBack,          // its source has no face, line or point: left as it is
    kNotRebuilt,        // a source exists, yet the library left the clone alone
};

struct CloneLine {
    int object = -1;
    std::string name;           // in full, as in the file
    bool nameCutShort = false;  // longer than the library sees
    CloneStatus status = CloneStatus::kNotRebuilt;
    std::string sourceName;  // empty unless the name parses as a clone
    int sourceObject = -1;
    std::string suggestion;  // kNoSource: a name that differs only in letter case
    bool changed = false;    // kRebuilt: written anew (not up to date)
    int vertices = 0;        // kRebuilt: the clone's used vertices and its elements now
    int faces = 0;
    bool hasTranslation = false;  // kRebuilt: how far the copy was moved
    Point3 translation = {0, 0, 0};
    double largestDifference = 0;  // kRebuilt, up to date: what was let stand, and the most that would be
    float tolerance = 0;
    AnchorKind anchor = AnchorKind::kNone;  // kRebuilt: which anchors placed it
    // Neither rebuilt nor up to date, so a --strict run fails on it. A name with
    // no ']' is not, when it names the source of a rebuilt clone: such names
    // ("vintrax[Box") may be sources.
    bool strictFailure = false;
};

// An object --find-copies found to be an earlier one moved.
struct CopyLine {
    int object = -1;
    std::string name;  // as read
    int sourceObject = -1;
    std::string sourceName;
    Point3 translation = {0, 0, 0};  // its anchor minus its source's
    // What was let stand, and the most that would be (0 when compared exactly).
    double largestDifference = 0;
    float tolerance = 0;
    // With --link-copies: renamed into a clone of its source, or why not.
    std::optional<bool> linked;
    std::string reason;
};

// What a glTF output holds: nodes, meshes, clones drawn with their source's
// mesh, clones given a mesh of their own (and why), embedded images.
struct GltfFigures {
    struct OwnMesh {
        std::string object;  // the clone's name
        std::string reason;
    };
    int nodes = 0;
    int meshes = 0;
    int shared = 0;
    int sharedCopies = 0;  // found copies drawn with their source's mesh
    std::vector<OwnMesh> ownMesh;
    int images = 0;
};

// One input file: what was found in it, or why it failed.
struct FileReport {
    std::string path;  // as given on the command line ("-" for standard input)
    bool failed = false;
    std::string error;  // when failed: the whole message
    std::vector<CloneLine> lines;
    std::vector<std::string> notes;  // about how the file was read
    bool findCopies = false;         // --find-copies: the copies below were looked for
    bool linkCopies = false;         // --link-copies: and linked where they could be
    std::vector<CopyLine> copies;
    // An update that wrote to a file: false when its bytes came out the same
    // and it was left untouched.
    std::optional<bool> written;
    std::optional<GltfFigures> gltf;  // a run that wrote glTF
    std::string ownerChange;          // the replaced file could not keep its owner: "was ..., now ..."
};

// The status as the JSON report names it: "rebuilt", "no_source", ...
const char* StatusCode(CloneStatus status);
// Why the clone was left alone, as the report says it; empty when rebuilt.
std::string Reason(const CloneLine& line);
// A path as messages show it: as typed, unless it holds bytes that would act
// on a terminal or are no text, which are escaped.
std::string ShownPath(std::string_view path);
// An input as messages name it: standard input ("-") as <stdin>.
std::string ShownName(const std::string& input);

// How far a rebuilt clone lies from its source: the one translation that
// moved the source's vertices; none when their live vertices do not pair up.
std::optional<Point3> RebuildTranslation(const scene::Object& clone, const scene::Object& source);
// The report's lines for a run's clones, made on `pool` when given.
std::vector<CloneLine> DescribeClones(const scene::Document& doc, const UpdateOutcome& outcome,
                                      platform::TaskPool* pool = nullptr);

// The report's lines for the copies of `search`, with their names as they
// are now (before a link renames them).
struct CopySearch;
std::vector<CopyLine> DescribeCopies(const scene::Document& doc, const CopySearch& search);

// Notes about the document a user should see beside the reader's: a material
// that looks like the marker but is not it.
std::vector<std::string> DocumentNotes(const scene::Document& doc);

enum class ReportFormat { kText, kJson };

struct ReportTotals {
    int clones = 0;
    int rebuilt = 0;
    int changed = 0;
    int strictFailures = 0;  // lines with strictFailure
    int copies = 0;
    int linked = 0;
};
ReportTotals CountClones(const FileReport& file);

// The report is made in two steps. Each file's entry is formatted as soon as the
// file has been handled, before it is written; the rest (the frame and the
// summary) is written at the end without needing memory. So a run that has
// replaced its files cannot then fail for lack of memory and look as if it had
// not.
struct ReportedFile {
    FileReport report;
    // Its part of the report. Empty when the file failed for lack of memory
    // before even that could be made: then the report says so without it.
    std::string entry;
    ReportTotals totals;
    // One error line per clone a --strict run fails on, for runs without a
    // text report (-q, JSON), where they would otherwise go unseen.
    std::string strictLines;
};

// The whole run in figures, which the report, the page and the exit status
// all read: made without memory, as the report's end must be.
struct RunSummary {
    ReportTotals totals;  // every file's added up
    int failed = 0;       // files
};
RunSummary SummarizeRun(const std::vector<ReportedFile>& files);

// Text: the file's notes and one line per clone name, headed by the file's
// name when there are `several` files. JSON: the file's object. `check` words
// it as a check that changed nothing.
std::string FormatReportEntry(const FileReport& file, ReportFormat format, bool check, bool several);

// The entries and one summary; JSON as one document, whose "version" changes
// only when a field changes meaning or goes away.
void WriteReport(std::ostream& out, const std::vector<ReportedFile>& files, ReportFormat format, bool check);

// A file's ReportedFile::strictLines.
std::string FormatStrictLines(const FileReport& file);

// The last line of a --strict run that failed: how many clones it failed on.
void WriteStrictSummary(std::ostream& out, const std::vector<ReportedFile>& files);

// A failed file's error message, as the report gives it.
void WriteFileError(std::ostream& out, const ReportedFile& file);

inline constexpr int kJsonReportVersion = 1;

}  // namespace vintrax::update

// What the tool tells the user about each object with a clone name. The plug-in
// says nothing itself: which clones it rebuilt comes from the host operations it
// called, why others were left alone from the name rules.
#pragma once

#include <string>
#include <vector>

#include "hostsim/document.h"
#include "tools/vintrax-update/update_run.h"

namespace vintrax::objtool {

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
};

// One input file: what was found in it, or why it failed.
struct FileReport {
    std::string path;  // as given on the command line ("-" for standard input)
    bool failed = false;
    std::string error;  // when failed: the whole message
    std::vector<CloneLine> lines;
    std::vector<std::string> notes;  // about how the file was read
};

std::vector<CloneLine> DescribeClones(const hostsim::Document& doc, const UpdateOutcome& outcome);

// Per file, one line per clone name (and the notes), then one summary. With a
// single file there is no file heading. `check` words it as a check that
// changed nothing.
std::string FormatTextReport(const std::vector<FileReport>& files, bool check);

// The same as one JSON document; "version" changes only when a field changes
// meaning or goes away.
std::string FormatJsonReport(const std::vector<FileReport>& files, bool check);

inline constexpr int kJsonReportVersion = 1;

}  // namespace vintrax::objtool

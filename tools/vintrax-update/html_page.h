// A picture of a run: one HTML page, complete in itself, that shows for each
// file where every clone sits and what the update did to it, in three
// orthographic views, and lists the clones in a table. Nothing on it depends
// on the time, the machine or the number of threads: the same run gives the
// same bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "obj/obj.h"
#include "platform/byte_sink.h"
#include "platform/task_pool.h"
#include "tools/vintrax-update/anchor_kind.h"
#include "tools/vintrax-update/outline.h"
#include "tools/vintrax-update/report.h"
#include "tools/vintrax-update/update_run.h"

namespace vintrax::update {

// What one page holds at most, so that it stays quick to open. Beyond that,
// changed and failed clones come first, then their sources, then an even
// sample of the rest; the page says how many it left out.
inline constexpr std::size_t kPageOutlines = 20000;
inline constexpr std::size_t kPageRows = 20000;
// And in bytes, whatever the names and the outlines' sizes: the tables of all
// files take at most kPageTableBytes, and the drawings what is left of
// kPageBytes, so that a page stays under 20 MB.
inline constexpr std::size_t kPageBytes = 19'500'000;
inline constexpr std::size_t kPageTableBytes = 8'000'000;
// Corners per outline: enough to recognise a shape, few enough for 20,000.
inline constexpr std::size_t kOutlineCorners = 24;

enum class ShapeRole : std::uint8_t {
    kOther,       // neither clone nor source: the box of its vertices
    kSource,      // the source of some clone
    kClone,       // rebuilt into what it was
    kChanged,     // rebuilt into something new (with --check: out of date)
    kNotRebuilt,  // no source, no "]", or an empty source name
    kHeldBack,    // its source has no face, line or point
    kCopy,        // found by --find-copies: an earlier object moved
};

using ViewOutlines = std::array<std::vector<Point2>, kViewCount>;

// One object as the views draw it.
struct Shape {
    int object = -1;
    ShapeRole role = ShapeRole::kOther;
    std::uint8_t rank = 2;   // who stays on a full page: 0 changed and failed clones, 1 their sources, 2 the rest
    std::string name;        // its first bytes: enough for the page to show it as the report does
    std::string sourceName;  // kCopy: its source's, as `name`
    ViewOutlines outline;
    ViewOutlines previous;  // kChanged: the clone before the command
    // A rebuilt clone: the anchors that placed it, its own as it was and its
    // source's (for AnchorKind::kNone both are where it now lies). A copy:
    // its anchor and its source's.
    bool placed = false;
    AnchorKind anchorKind = AnchorKind::kNone;
    Point3 anchor{0, 0, 0};
    Point3 sourceAnchor{0, 0, 0};
};

// What the page shows of one file, gathered while the file is handled (its
// geometry goes with it).
struct FilePicture {
    std::vector<Shape> shapes;        // in object order, at most kPageOutlines
    std::size_t candidates = 0;       // objects with something to draw, shapes or not
    std::vector<AnchorKind> anchors;  // per clone, in the report's order (kNone unless rebuilt)
};

// After the command, while the objects as it met them and the scene's text
// are still there. Objects that are neither clones nor sources are drawn as
// the boxes of their `v` lines (obj::ListedBounds), since their geometry is
// not kept.
// `copies`, when given, are drawn joined to their sources, ranked with
// those sources after changed and failed clones.
struct CopySearch;
FilePicture DrawFile(const obj::ObjScene& scene, const UpdateOutcome& outcome, const RunSnapshot& met,
                     const CopySearch* copies, platform::TaskPool* pool);

// Which of the items, ranked 0 (first to stay) upwards, fit in `most`: every
// item of the lowest ranks while they all fit, an even sample of the first
// rank that does not, none of the ranks after it.
std::vector<bool> KeepWithin(const std::vector<std::uint8_t>& ranks, std::size_t most);
// The same when item i takes `costs[i]` of `room`.
std::vector<bool> KeepWithin(const std::vector<std::uint8_t>& ranks, const std::vector<std::size_t>& costs,
                             std::size_t room);

// `text` as the text of an element, never an attribute value: the characters
// that could start markup there as references (quotes end nothing in element
// text, and a page of 20,000 rows must not grow fivefold with names of
// quotes), and what the report shows as \xHH per byte (control bytes, bytes
// that are not UTF-8, characters that reorder text) the same way.
std::string HtmlText(std::string_view text);

// The whole page. `pictures[i]` belongs to `files[i]`; `check` words it as a
// check that changed nothing. The same bytes with a pool or without.
void WritePage(platform::ByteSink& sink, const std::vector<ReportedFile>& files,
               const std::vector<FilePicture>& pictures, bool check, platform::TaskPool* pool = nullptr);

}  // namespace vintrax::update

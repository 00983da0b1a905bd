/*
 * Turns the outcome of an update into its report, as text or JSON. DescribeClones, DescribeCopies
 * and DocumentNotes turn the update outcome, the copy search and the document's materials into
 * CloneLine, CopyLine and note records. FormatReportEntry renders one file's records, either as a
 * block of text lines or as one JSON object. WriteReport later writes those entries in order and
 * adds a run summary, whose figures SummarizeRun adds up from each file's CountClones totals. A
 * failed file whose entry is empty is written piece by piece from its path through stack buffers,
 * and --strict gets its own error lines and closing count.
 */
#include "tools/vintrax-update/report.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string_view>

#include "clones/clone_name.h"
#include "obj/escape.h"
#include "obj/json_text.h"
#include "tools/vintrax-update/copies.h"
#include "tools/vintrax-update/for_each.h"

namespace vintrax::update {
namespace {

// After a rebuild the clone's vertices are the source's, in the source's order,
// moved by one translation (OBJ objects have no modifiers, so freezing adds
// none). Its first referenced vertex against the source's matching one gives it.
std::optional<Point3> RebuildTranslation(const scene::Object::Arrays& c, const scene::Object::Arrays& s) {
    // The i-th live vertex of the clone pairs with the i-th live vertex of the source only when
    // both objects have the same number of live vertices; otherwise no single translation can be
    // read and nullopt is returned.
    int live = 0;
    for (int v = 0; v < static_cast<int>(c.positions.size()); ++v) live += c.VertexLive(v) ? 1 : 0;
    int sourceLive = 0;
    for (int v = 0; v < static_cast<int>(s.positions.size()); ++v) sourceLive += s.VertexLive(v) ? 1 : 0;
    if (sourceLive != live) return std::nullopt;
    // The i-th live vertex of each, side by side.
    int sv = 0;
    // Walks the clone's live vertices while sv steps to the source's live vertex of the same rank;
    // the equal live counts checked above keep sv in range. For example, clone (3, 2, 1) against
    // source (1, 2, 1) gives (2, 0, 0).
    for (int cv = 0; cv < static_cast<int>(c.positions.size()); ++cv) {
        if (!c.VertexLive(cv)) continue;
        while (!s.VertexLive(sv)) ++sv;
        // A live vertex that no face, line or point references is skipped, but sv still moves on
        // with it, so the pairing by rank holds.
        if (c.refCounts[static_cast<std::size_t>(cv)] > 0) {
            const Point3 to = c.positions[static_cast<std::size_t>(cv)];
            const Point3 from = s.positions[static_cast<std::size_t>(sv)];
            return Point3{to.x - from.x, to.y - from.y, to.z - from.z};
        }
        ++sv;
    }
    // Reached only when no live vertex of the clone is referenced, so no vertex can show a
    // movement.
    return Point3{0, 0, 0};  // nothing referenced: merged where it was
}

}  // namespace

// The public form reads both objects through their View arrays and pairs them as above.
std::optional<Point3> RebuildTranslation(const scene::Object& clone, const scene::Object& source) {
    return RebuildTranslation(clone.View(), source.View());
}

namespace {

// Paths are the user's own arguments (or what the shell found for them): shown
// in full up to the longest a system takes.
constexpr std::size_t kShownPathBytes = 4096;

// Counts of what the clone uses now.
void MeasureRebuild(const scene::Object& clone, const scene::Object* source, CloneLine& line) {
    // Vertices are counted here by reference count, not by liveness, so a live vertex that nothing
    // uses is not included. Faces are counted by FaceLive.
    const scene::Object::Arrays c = clone.View();
    line.vertices = 0;
    for (std::size_t v = 0; v < c.positions.size(); ++v) line.vertices += c.refCounts[v] > 0 ? 1 : 0;
    line.faces = 0;
    for (int f = 0; f < static_cast<int>(c.faces.size()); ++f) line.faces += c.FaceLive(f) ? 1 : 0;
    // Without a source (a negative index) only the counts are set, and the translation fields are
    // not touched.
    if (source == nullptr) return;
    // When the live vertex counts differ, RebuildTranslation returns nothing and hasTranslation is
    // left as it was.
    if (const std::optional<Point3> by = RebuildTranslation(c, source->View())) {
        line.translation = *by;
        line.hasTranslation = true;
    }
}

// "1 face", "3 faces".
std::string Count(int n, std::string_view one, std::string_view many) {
    // Zero takes the plural: Count(0, "face", "faces") gives "0 faces", and Count(1, ...) gives "1
    // face".
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}
const char* Plural(int n, const char* one, const char* many) { return n == 1 ? one : many; }

// std::to_chars without a precision writes the shortest text that reads back to the same value, so
// 0.1f comes out as "0.1".
template <typename Float>
std::string Number(Float value) {
    char digits[40];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    return std::string(digits, result.ptr);
}

using obj::AppendJsonText;
using obj::JsonString;

// JSON has no NaN or infinity, so any value that is not finite is written as null.
template <typename Float>
std::string JsonNumber(Float value) {
    return std::isfinite(value) ? Number(value) : "null";
}

}  // namespace

// These codes are the JSON "status" values. The return after the switch covers a value that is
// none of the enumerators.
const char* StatusCode(CloneStatus status) {
    switch (status) {
        case CloneStatus::kRebuilt: return "rebuilt";
        case CloneStatus::kNoClosingBracket: return "no_closing_bracket";
        case CloneStatus::kEmptySourceName: return "empty_source_name";
        case CloneStatus::kNoSource: return "no_source";
        case CloneStatus::kHeldBack: return "held_back";
        case CloneStatus::kNotRebuilt: return "not_rebuilt";
    }
    return "not_rebuilt";
}

// Returns nothing for a rebuilt clone. For kNoSource it quotes the missing name and adds a "did
// you mean" when a suggestion exists. Any status can end with the note that the name is longer
// than the library reads.
std::string Reason(const CloneLine& line) {
    std::string reason;
    switch (line.status) {
        case CloneStatus::kRebuilt: return {};
        case CloneStatus::kNoClosingBracket: reason = "no \"]\" closes the source name"; break;
        case CloneStatus::kEmptySourceName: reason = "the source name is empty"; break;
        case CloneStatus::kNoSource:
            reason = "no visible object is named exactly " + obj::Quoted(line.sourceName);
            if (!line.suggestion.empty()) reason += " (did you mean " + obj::Quoted(line.suggestion) + "?)";
            break;
        case CloneStatus::kHeldBack:
            reason = "its source " + obj::Quoted(line.sourceName) + " (object " + std::to_string(line.sourceObject) +
                     ") has no face, line or point, so no anchor to place it by; left as it is";
            break;
        case CloneStatus::kNotRebuilt:
            reason = "the library stopped before rebuilding it from " + obj::Quoted(line.sourceName) + " (object " +
                     std::to_string(line.sourceObject) + ")";
            break;
    }
    // Shows both lengths, for example a 300-byte name against the kObjectNameBytesSeen bytes the
    // library sees.
    if (line.nameCutShort)
        reason += "; the name is " + std::to_string(line.name.size()) +
                  " bytes long and the library sees only its first " + std::to_string(kObjectNameBytesSeen);
    return reason;
}

namespace {

// A clone that was not rebuilt, as both the report and --strict's errors say it.
std::string NotRebuilt(const CloneLine& line) {
    // The same wording serves the report's line and --strict's error line, so the two always
    // match.
    return (line.status == CloneStatus::kHeldBack ? "held back: " : "not rebuilt: ") + Reason(line);
}

// What a kept clone's positions were allowed to differ by, for the report.
std::string Settled(const CloneLine& line) {
    // A zero difference means the positions matched a rebuild exactly, and nothing is added.
    // Otherwise the difference is shown as a float next to the tolerance that let it stand.
    if (line.largestDifference == 0) return {};
    return "; positions within " + Number(static_cast<float>(line.largestDifference)) + " of a rebuild (up to " +
           Number(line.tolerance) + " is let stand)";
}

}  // namespace

// Every copy counts, but linked counts only a linked value that is present and true; a missing
// value compares unequal to true. Strict failures are counted over all clones, while rebuilt and
// changed are counted only over rebuilt clones.
ReportTotals CountClones(const FileReport& file) {
    ReportTotals totals;
    for (const CopyLine& copy : file.copies) {
        ++totals.copies;
        totals.linked += copy.linked == true ? 1 : 0;
    }
    for (const CloneLine& line : file.lines) {
        ++totals.clones;
        totals.strictFailures += line.strictFailure ? 1 : 0;
        if (line.status != CloneStatus::kRebuilt) continue;
        ++totals.rebuilt;
        totals.changed += line.changed ? 1 : 0;
    }
    return totals;
}

namespace {

std::string Triple(const Point3& p) {
    std::string out = "(";
    out += Number(p.x);
    out += ", ";
    out += Number(p.y);
    out += ", ";
    out += Number(p.z);
    return out + ")";
}

// CopiesCount(3, 1, true) gives "3 copies found (1 linked)". With linking off, the part in
// brackets is left out.
std::string CopiesCount(int copies, int linked, bool linking) {
    std::string out = std::to_string(copies) + (copies == 1 ? " copy" : " copies") + " found";
    if (linking) out += " (" + std::to_string(linked) + " linked)";
    return out;
}

// Writes nothing unless copies were searched for. The closing count line is added only for several
// files.
void CopyLines(const FileReport& file, bool several, std::string& out) {
    if (!file.findCopies) return;
    int linked = 0;
    for (const CopyLine& copy : file.copies) {
        out += obj::Quoted(copy.name) + " (object " + std::to_string(copy.object) + "): a copy of " +
               obj::Quoted(copy.sourceName) + " (object " + std::to_string(copy.sourceObject) + "), moved by " +
               Triple(copy.translation);
        if (copy.largestDifference != 0)
            out += "; positions within " + Number(static_cast<float>(copy.largestDifference)) +
                   " of its source moved (up to " + Number(copy.tolerance) + " is let stand)";
        // An unset linked value means linking was not tried, so neither "linked" nor a reason is
        // written.
        if (copy.linked.has_value()) {
            linked += *copy.linked ? 1 : 0;
            out += *copy.linked ? "; linked" : "; not linkable: " + copy.reason;
        }
        out += "\n";
    }
    if (several) out += CopiesCount(static_cast<int>(file.copies.size()), linked, file.linkCopies) + "\n";
}

// Writes, in order: the notes, each clone (or "no clone"), the copies, the not-rewritten line, the
// glTF figures, and the owner note.
void TextLines(const FileReport& file, bool check, bool several, std::string& out) {
    for (const std::string& note : file.notes) out += "note: " + note + "\n";
    if (file.lines.empty()) out += "no clone: no object is named vintrax[...]\n";
    for (const CloneLine& line : file.lines) {
        out += obj::Quoted(line.name) + " (object " + std::to_string(line.object) + "): ";
        if (line.status != CloneStatus::kRebuilt) {
            out += NotRebuilt(line) + "\n";
            continue;
        }
        const std::string source = obj::Quoted(line.sourceName) + " (object " + std::to_string(line.sourceObject) + ")";
        const std::string anchor = std::string("anchor: ") + AnchorKindName(line.anchor);
        // In check mode an unchanged rebuilt clone is reported as up to date. A changed one reads,
        // for example: out of date; rebuilding from "a" (object 2) gives 8 vertices, 6 faces,
        // anchor: ...
        if (check && !line.changed) {
            out += "up to date with " + source + ", " + anchor + Settled(line) + "\n";
            continue;
        }
        out += check ? "out of date; rebuilding from " + source + " gives " : "rebuilt from " + source + ": ";
        out += Count(line.vertices, "vertex", "vertices") + ", " + Count(line.faces, "face", "faces") + ", " + anchor;
        if (line.hasTranslation) {
            out += ", moved by (" + Number(line.translation.x) + ", " + Number(line.translation.y) + ", " +
                   Number(line.translation.z) + ")";
        }
        // In update mode an unchanged clone gets "; no change" and its settled difference after
        // the counts.
        if (!check && !line.changed) out += "; no change" + Settled(line);
        out += "\n";
    }
    CopyLines(file, several, out);
    // written is an optional: an unset value does not equal false, so only an explicit false
    // prints this line.
    if (file.written == false) out += "unchanged, not rewritten\n";
    if (file.gltf) {
        const GltfFigures& g = *file.gltf;
        out += "glTF: " + Count(g.nodes, "node", "nodes") + ", " + Count(g.meshes, "mesh", "meshes") + ", " +
               std::to_string(g.shared) + " drawn with their source's mesh, " + std::to_string(g.ownMesh.size()) +
               " with a mesh of their own, " + Count(g.images, "image", "images");
        if (file.findCopies)
            out += ", " + std::to_string(g.sharedCopies) + (g.sharedCopies == 1 ? " copy" : " copies") +
                   " drawn with their source's mesh";
        out += "\n";
        for (const GltfFigures::OwnMesh& own : g.ownMesh)
            out += "glTF: " + obj::Quoted(own.object) + " has a mesh of its own: " + own.reason + "\n";
    }
    if (!file.ownerChange.empty()) out += "note: the new file could not keep its owner: " + file.ownerChange + "\n";
}

}  // namespace

// Each task writes only lines[k], so ForEach can share the work across threads without locking.
// The strict flags need every line's status, so they are set afterwards on one thread.
std::vector<CloneLine> DescribeClones(const scene::Document& doc, const UpdateOutcome& outcome,
                                      platform::TaskPool* pool) {
    // Each line reads its clone and source, which lie all over the heap: the
    // lines are made on every thread.
    std::vector<CloneLine> lines(outcome.clones.size());
    ForEach(pool, lines.size(), [&](std::size_t k) {
        const CloneCandidate& entry = outcome.clones[k];
        // The outcome's per-object arrays are indexed by object index, not by the position of the
        // clone in outcome.clones.
        const auto i = static_cast<std::size_t>(entry.object);
        const scene::Object& object = *doc.GetObject(entry.object);
        CloneLine& line = lines[k];
        line.object = entry.object;
        line.name = object.name;
        line.nameCutShort = object.name.size() > kObjectNameBytesSeen;
        line.sourceName = entry.sourceName;
        line.sourceObject = entry.source;
        line.suggestion = entry.suggestion;
        // Name problems are checked first, then rebuilt, then held back. Whatever is left is
        // kNoSource when no source was found and kNotRebuilt when one was.
        if (entry.nameStatus == CloneNameStatus::kNoClosingBracket) {
            line.status = CloneStatus::kNoClosingBracket;
        } else if (entry.nameStatus == CloneNameStatus::kEmptySourceName) {
            line.status = CloneStatus::kEmptySourceName;
        } else if (outcome.rebuilt[i]) {
            line.status = CloneStatus::kRebuilt;
            line.changed = outcome.changed[i];
            line.largestDifference = outcome.comparison[i].largestDifference;
            line.tolerance = outcome.comparison[i].tolerance;
            line.anchor = outcome.anchor[i];
            MeasureRebuild(object, entry.source >= 0 ? doc.GetObject(entry.source) : nullptr, line);
        } else if (outcome.heldBack[i]) {
            line.status = CloneStatus::kHeldBack;
        } else {
            line.status = entry.source < 0 ? CloneStatus::kNoSource : CloneStatus::kNotRebuilt;
        }
    });
    // Marks every object that served as the source of a rebuilt clone.
    std::vector<bool> sourceOfRebuilt(static_cast<std::size_t>(doc.ObjectCount()), false);
    for (const CloneLine& line : lines) {
        if (line.status == CloneStatus::kRebuilt && line.sourceObject >= 0)
            sourceOfRebuilt[static_cast<std::size_t>(line.sourceObject)] = true;
    }
    // Any clone that was not rebuilt is a strict failure, with one exception: a name without a
    // closing bracket is excused when that object is itself the source of a rebuilt clone. For
    // example, "vintrax[a" rebuilt into another clone is not counted.
    for (CloneLine& line : lines) {
        line.strictFailure =
            line.status != CloneStatus::kRebuilt &&
            !(line.status == CloneStatus::kNoClosingBracket && sourceOfRebuilt[static_cast<std::size_t>(line.object)]);
    }
    return lines;
}

// Copy lines follow the search's order, and names are looked up by object index for both the copy
// and its source.
std::vector<CopyLine> DescribeCopies(const scene::Document& doc, const CopySearch& search) {
    std::vector<CopyLine> lines;
    lines.reserve(search.copies.size());
    for (const FoundCopy& copy : search.copies) {
        CopyLine& line = lines.emplace_back();
        line.object = copy.object;
        line.name = doc.GetObject(copy.object)->name;
        line.sourceObject = copy.source;
        line.sourceName = doc.GetObject(copy.source)->name;
        line.translation = copy.translation;
        line.largestDifference = copy.largestDifference;
        line.tolerance = copy.tolerance;
    }
    return lines;
}

std::vector<std::string> DocumentNotes(const scene::Document& doc) {
    std::vector<std::string> notes;
    // Adds one note for each material whose name LooksLikeTheMarker accepts. Materials without a
    // name (a null pointer) are skipped.
    for (int index = 0; index < doc.MaterialCount(); ++index) {
        const std::string* name = doc.MaterialName(index);
        if (name == nullptr || !LooksLikeTheMarker(*name)) continue;
        notes.push_back("the material " + obj::Quoted(*name) + " is not the marker: only a material named exactly " +
                        obj::Quoted(kMarkerMaterialName) +
                        " (letter case aside) places clones, and all of a usemtl line after the keyword, a \"#\" "
                        "too, is the material's name");
    }
    return notes;
}

namespace {

// A failed file's entry holds only "file" and "error". Other fields appear only when they apply:
// source fields need a name or index, and "reason" appears for clones that were not rebuilt.
void JsonEntry(const FileReport& file, std::string& out) {
    out += "\n{\"file\":" + JsonString(file.path);
    if (file.failed) {
        out += ",\"error\":" + JsonString(file.error) + "}";
        return;
    }
    out += ",\"notes\":[";
    for (std::size_t n = 0; n < file.notes.size(); ++n) {
        if (n > 0) out += ',';
        out += JsonString(file.notes[n]);
    }
    out += "],\"clones\":[";
    for (std::size_t n = 0; n < file.lines.size(); ++n) {
        const CloneLine& line = file.lines[n];
        if (n > 0) out += ',';
        out += "\n{\"object\":" + std::to_string(line.object) + ",\"name\":" + JsonString(line.name) +
               ",\"status\":\"" + StatusCode(line.status) + "\"";
        if (!line.sourceName.empty()) out += ",\"source\":" + JsonString(line.sourceName);
        if (line.sourceObject >= 0) out += ",\"source_object\":" + std::to_string(line.sourceObject);
        if (line.status == CloneStatus::kRebuilt) {
            out += std::string(",\"changed\":") + (line.changed ? "true" : "false");
            out += ",\"vertices\":" + std::to_string(line.vertices) + ",\"faces\":" + std::to_string(line.faces);
            out += std::string(",\"anchor\":\"") + AnchorKindName(line.anchor) + "\"";
            if (line.hasTranslation) {
                out += ",\"translation\":[" + JsonNumber(line.translation.x) + "," + JsonNumber(line.translation.y) +
                       "," + JsonNumber(line.translation.z) + "]";
            }
            // The settled difference and tolerance are written only for rebuilt clones that did
            // not change, the same case where the text report shows them.
            if (!line.changed) {
                out += ",\"largest_difference\":" + JsonNumber(static_cast<float>(line.largestDifference)) +
                       ",\"tolerance\":" + JsonNumber(line.tolerance);
            }
        } else {
            out += ",\"reason\":" + JsonString(Reason(line));
        }
        if (!line.suggestion.empty()) out += ",\"suggestion\":" + JsonString(line.suggestion);
        if (line.nameCutShort) out += ",\"name_cut_short\":true";
        out += "}";
    }
    out += "]";
    if (file.findCopies) {
        out += ",\"copies\":[";
        for (std::size_t n = 0; n < file.copies.size(); ++n) {
            const CopyLine& copy = file.copies[n];
            if (n > 0) out += ',';
            out += "\n{\"object\":";
            out += std::to_string(copy.object);
            out += ",\"name\":";
            out += JsonString(copy.name);
            out += ",\"source\":";
            out += JsonString(copy.sourceName);
            out += ",\"source_object\":";
            out += std::to_string(copy.sourceObject);
            out += ",\"translation\":[";
            out += JsonNumber(copy.translation.x);
            out += ',';
            out += JsonNumber(copy.translation.y);
            out += ',';
            out += JsonNumber(copy.translation.z);
            out += "],\"largest_difference\":";
            out += JsonNumber(static_cast<float>(copy.largestDifference));
            out += ",\"tolerance\":";
            out += JsonNumber(copy.tolerance);
            if (copy.linked.has_value()) {
                out += std::string(",\"linked\":") + (*copy.linked ? "true" : "false");
                if (!*copy.linked) out += ",\"reason\":" + JsonString(copy.reason);
            }
            out += "}";
        }
        out += "]";
    }
    // Lists the object indices of the clones that --strict counts as failures, in clone order.
    out += ",\"strict_failures\":[";
    bool first = true;
    for (const CloneLine& line : file.lines) {
        if (!line.strictFailure) continue;
        if (!first) out += ',';
        out += std::to_string(line.object);
        first = false;
    }
    out += "]";
    // Left out when written is unset, so JSON separates "not decided" from false.
    if (file.written.has_value()) out += std::string(",\"written\":") + (*file.written ? "true" : "false");
    if (!file.ownerChange.empty()) out += ",\"owner_change\":" + JsonString(file.ownerChange);
    if (file.gltf) {
        const GltfFigures& g = *file.gltf;
        out += ",\"gltf\":{\"nodes\":" + std::to_string(g.nodes) + ",\"meshes\":" + std::to_string(g.meshes) +
               ",\"shared\":" + std::to_string(g.shared);
        if (file.findCopies) out += ",\"shared_copies\":" + std::to_string(g.sharedCopies);
        out += ",\"own_mesh\":[";
        for (std::size_t i = 0; i < g.ownMesh.size(); ++i) {
            out += (i == 0 ? "" : ",") + std::string("{\"object\":") + JsonString(g.ownMesh[i].object) +
                   ",\"reason\":" + JsonString(g.ownMesh[i].reason) + "}";
        }
        out += "],\"images\":" + std::to_string(g.images) + "}";
    }
    // The per-file summary takes not_rebuilt as all clones minus rebuilt ones, so name errors and
    // held-back clones are included.
    const ReportTotals totals = CountClones(file);
    out += ",\"summary\":{\"rebuilt\":" + std::to_string(totals.rebuilt) +
           ",\"changed\":" + std::to_string(totals.changed) +
           ",\"not_rebuilt\":" + std::to_string(totals.clones - totals.rebuilt);
    if (file.findCopies)
        out += ",\"copies\":" + std::to_string(totals.copies) + ",\"linked\":" + std::to_string(totals.linked);
    out += "}}";
}

// The name of a file that failed for lack of memory, written without any:
// bytes other than printable ASCII as \xHH.
template <typename Put>
void PutNameWithoutMemory(const std::string& path, Put&& put) {
    // Standard input's "-" is shown as <stdin>. A printable ASCII byte is passed through alone;
    // any other byte becomes four characters, so byte 0xE9 is written as \xE9.
    if (path == "-") return put("<stdin>");
    static const char kHex[] = "0123456789ABCDEF";
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            put(std::string_view(&c, 1));
        } else {
            const char escaped[] = {'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
            put(std::string_view(escaped, sizeof escaped));
        }
    }
}

// Writes the view's bytes as they are, with no formatting and no terminator needed.
void Put(std::ostream& out, std::string_view text) {
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace

// A JSON entry is returned without a separator, since WriteReport adds the commas. A text entry in
// a run of several files begins with the shown name and a colon.
std::string FormatReportEntry(const FileReport& file, ReportFormat format, bool check, bool several) {
    std::string out;
    if (format == ReportFormat::kJson) {
        JsonEntry(file, out);
        return out;
    }
    if (several) out += std::string(ShownName(file.path)) + ":\n";
    if (file.failed) {
        out += "failed: " + file.error + "\n";
    } else {
        TextLines(file, check, several, out);
    }
    return out;
}

// Adds up the totals already stored with each file instead of recounting, and counts the files
// whose report failed.
RunSummary SummarizeRun(const std::vector<ReportedFile>& files) {
    RunSummary run;
    for (const ReportedFile& file : files) {
        run.failed += file.report.failed ? 1 : 0;
        run.totals.clones += file.totals.clones;
        run.totals.rebuilt += file.totals.rebuilt;
        run.totals.changed += file.totals.changed;
        run.totals.strictFailures += file.totals.strictFailures;
        run.totals.copies += file.totals.copies;
        run.totals.linked += file.totals.linked;
    }
    return run;
}

// All fixed text goes through one 256-byte stack buffer. Each file's prepared entry is written as
// it is; for a failed file with no entry, the entry is built piece by piece from its path. In
// JSON, the commas between files come before each entry.
void WriteReport(std::ostream& out, const std::vector<ReportedFile>& files, ReportFormat format, bool check) {
    const RunSummary run = SummarizeRun(files);
    const ReportTotals& all = run.totals;
    const int failed = run.failed;
    const bool json = format == ReportFormat::kJson;
    char text[256];
    if (json) {
        std::snprintf(text, sizeof text, "{\"version\":%d,\"mode\":\"%s\",\"files\":[", kJsonReportVersion,
                      check ? "check" : "update");
        Put(out, text);
    }
    for (std::size_t f = 0; f < files.size(); ++f) {
        const ReportedFile& file = files[f];
        if (json && f > 0) Put(out, ",");
        if (!file.entry.empty()) {
            Put(out, file.entry);
        } else if (json && file.report.failed) {
            // Not even the entry could be made: the file failed for lack of memory.
            const auto put = [&](std::string_view piece) { Put(out, piece); };
            // The path is written once as it is (JSON-escaped) and once, inside the error, in its
            // byte-escaped form and then JSON-escaped again.
            Put(out, "\n{\"file\":\"");
            AppendJsonText(file.report.path, put);
            Put(out, "\",\"error\":\"");
            PutNameWithoutMemory(file.report.path, [&](std::string_view piece) { AppendJsonText(piece, put); });
            Put(out, ": out of memory\"}");
        } else if (file.report.failed) {
            // As in FormatReportEntry, the name header appears only when there are several files.
            if (files.size() > 1) {
                PutNameWithoutMemory(file.report.path, [&](std::string_view piece) { Put(out, piece); });
                Put(out, ":\n");
            }
            Put(out, "failed: ");
            WriteFileError(out, file);
            Put(out, "\n");
        }
    }
    const int notRebuilt = all.clones - all.rebuilt;
    char* summary = text;
    // Whether copy figures are shown is taken from the first file's report; an empty run shows
    // none.
    const bool copies = !files.empty() && files.front().report.findCopies;
    if (json) {
        // Closes the files array and opens the run summary, for example
        // "summary":{"files":2,"failed":0,... before the closing braces.
        std::snprintf(summary, sizeof text,
                      "],\n\"summary\":{\"files\":%zu,\"failed\":%d,\"rebuilt\":%d,\"changed\":%d,\"not_rebuilt\":%d",
                      files.size(), failed, all.rebuilt, all.changed, notRebuilt);
        Put(out, summary);
        if (copies) {
            std::snprintf(summary, sizeof text, ",\"copies\":%d,\"linked\":%d", all.copies, all.linked);
            Put(out, summary);
        }
        std::snprintf(summary, sizeof text, "}}\n");
    } else if (check) {
        // With 6 clones, 5 rebuilt and 2 changed, this gives "check: 2 clones out of date, 3 up to
        // date, 1 not rebuilt".
        std::snprintf(summary, sizeof text, "check: %d %s out of date, %d up to date, %d not rebuilt", all.changed,
                      Plural(all.changed, "clone", "clones"), all.rebuilt - all.changed, notRebuilt);
    } else {
        std::snprintf(summary, sizeof text, "%d %s rebuilt (%d changed), %d not rebuilt", all.rebuilt,
                      Plural(all.rebuilt, "clone", "clones"), all.changed, notRebuilt);
    }
    Put(out, summary);
    // The JSON text ended above with its own newline. The text summary goes on to add copies and
    // files.
    if (json) return;
    if (copies) {
        std::snprintf(summary, sizeof text, ", %d %s found", all.copies, Plural(all.copies, "copy", "copies"));
        Put(out, summary);
        if (files.front().report.linkCopies) {
            std::snprintf(summary, sizeof text, " (%d linked)", all.linked);
            Put(out, summary);
        }
    }
    // With three files and one failed, the line ends ", in 3 files (1 failed)".
    if (files.size() > 1) {
        std::snprintf(summary, sizeof text, ", in %zu files", files.size());
        Put(out, summary);
        if (failed > 0) {
            std::snprintf(summary, sizeof text, " (%d failed)", failed);
            Put(out, summary);
        }
    }
    Put(out, "\n");
}

// Writes one error line per strict failure, naming the tool, the shown path and the clone, with
// the same wording the report uses.
std::string FormatStrictLines(const FileReport& file) {
    std::string out;
    for (const CloneLine& line : file.lines) {
        if (!line.strictFailure) continue;
        out += "vintrax-update: " + std::string(ShownName(file.path)) + ": " + obj::Quoted(line.name) + " (object " +
               std::to_string(line.object) + "): " + NotRebuilt(line) + "\n";
    }
    return out;
}

// The count is taken from the stored totals of all files, and is written even when it is zero.
void WriteStrictSummary(std::ostream& out, const std::vector<ReportedFile>& files) {
    const int failures = SummarizeRun(files).totals.strictFailures;
    char text[96];
    std::snprintf(text, sizeof text, "vintrax-update: --strict: %d %s neither rebuilt nor up to date\n", failures,
                  Plural(failures, "clone", "clones"));
    Put(out, text);
}

// Standard input is named <stdin>, and every other input goes through ShownPath.
std::string ShownName(const std::string& input) { return input == "-" ? "<stdin>" : ShownPath(input); }

// Builds the path with only backslashes and quotes escaped. If obj::Escaped gives exactly that,
// nothing else needed escaping and the path is shown as typed, so C:\a\b.obj stays readable.
// Otherwise the escaped form, cut at kShownPathBytes, is shown.
std::string ShownPath(std::string_view path) {
    // Backslashes (Windows folders) and quotes are shown as typed; anything
    // else the escaping touches makes the whole path escaped.
    std::string plain;
    for (const char c : path) {
        if (c == '\\' || c == '"') plain += '\\';
        plain += c;
    }
    std::string escaped = obj::Escaped(path, kShownPathBytes);
    return escaped == plain ? std::string(path) : escaped;
}

// Uses the file's error text when it has one. Otherwise the file failed for lack of memory, so its
// name is written byte-escaped with ": out of memory".
void WriteFileError(std::ostream& out, const ReportedFile& file) {
    if (!file.report.error.empty()) {
        Put(out, file.report.error);
        return;
    }
    PutNameWithoutMemory(file.report.path, [&](std::string_view piece) { Put(out, piece); });
    Put(out, ": out of memory");
}

}  // namespace vintrax::update

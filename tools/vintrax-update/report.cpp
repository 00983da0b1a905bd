#include "tools/vintrax-update/report.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "clones/clone_name.h"
#include "hostsim/geometry_compare.h"

namespace vintrax::objtool {
namespace {

// After a rebuild the clone's vertices are the source's, in the source's order,
// moved by one translation (OBJ objects have no modifiers, so freezing adds
// none). Its first referenced vertex against the source's matching one gives it.
void MeasureRebuild(const hostsim::Object& clone, const hostsim::Object* source, CloneLine& line) {
    const std::vector<int> cloneLive = hostsim::LiveVertices(clone);
    line.vertices = static_cast<int>(hostsim::LiveVertices(clone, true).size());
    line.faces = 0;
    for (int f = 0; f < clone.FaceCount(); ++f) line.faces += clone.FaceDeleted(f) ? 0 : 1;
    if (source == nullptr) return;
    const std::vector<int> sourceLive = hostsim::LiveVertices(*source);
    if (sourceLive.size() != cloneLive.size()) return;
    for (std::size_t i = 0; i < cloneLive.size(); ++i) {
        if (clone.VertexRefCount(cloneLive[i]) <= 0) continue;
        const Point3 to = clone.Vertex(cloneLive[i]);
        const Point3 from = source->Vertex(sourceLive[i]);
        line.translation = {to.x - from.x, to.y - from.y, to.z - from.z};
        line.hasTranslation = true;
        return;
    }
    line.hasTranslation = true;  // nothing referenced: merged where it was
}

template <typename Float>
std::string Number(Float value) {
    char digits[40];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    return std::string(digits, result.ptr);
}

// A name for a terminal: quoted, with quotes, backslashes and control bytes escaped.
std::string TextQuoted(std::string_view s) {
    std::string out = "\"";
    for (const char c : s) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            static const char kHex[] = "0123456789ABCDEF";
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

// Length of the valid UTF-8 sequence at s[i], or 0.
std::size_t Utf8Length(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t length = 0;
    std::uint32_t min = 0;
    std::uint32_t code = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        code = b0 & 0x1F;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        code = b0 & 0x0F;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        code = b0 & 0x07;
        min = 0x10000;
    } else
        return 0;
    if (i + length > s.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        code = (code << 6) | (b & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

// JSON strings must be Unicode: bytes that are not UTF-8 (names in another code
// page) become U+FFFD; the object index still identifies the object.
std::string JsonString(std::string_view s) {
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size();) {
        const auto byte = static_cast<unsigned char>(s[i]);
        if (byte < 0x80) {
            if (s[i] == '"' || s[i] == '\\') {
                out += '\\';
                out += s[i];
            } else if (byte < 0x20 || byte == 0x7F) {
                static const char kHex[] = "0123456789abcdef";
                out += "\\u00";
                out += kHex[byte >> 4];
                out += kHex[byte & 15];
            } else {
                out += s[i];
            }
            ++i;
            continue;
        }
        const std::size_t length = Utf8Length(s, i);
        if (length == 0) {
            out += "\\ufffd";
            ++i;
        } else {
            out.append(s.substr(i, length));
            i += length;
        }
    }
    out += '"';
    return out;
}

template <typename Float>
std::string JsonNumber(Float value) {
    return std::isfinite(value) ? Number(value) : "null";
}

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

std::string Reason(const CloneLine& line) {
    std::string reason;
    switch (line.status) {
        case CloneStatus::kRebuilt: return {};
        case CloneStatus::kNoClosingBracket: reason = "no \"]\" closes the source name"; break;
        case CloneStatus::kEmptySourceName: reason = "the source name is empty"; break;
        case CloneStatus::kNoSource:
            reason = "no visible object is named exactly " + TextQuoted(line.sourceName);
            if (!line.suggestion.empty()) reason += " (did you mean " + TextQuoted(line.suggestion) + "?)";
            break;
        case CloneStatus::kHeldBack:
            reason = "its source " + TextQuoted(line.sourceName) + " (object " + std::to_string(line.sourceObject) +
                     ") has no face, line or point, so no anchor to place it by; left as it is";
            break;
        case CloneStatus::kNotRebuilt:
            reason = "the library stopped before rebuilding it from " + TextQuoted(line.sourceName) + " (object " +
                     std::to_string(line.sourceObject) + ")";
            break;
    }
    if (line.nameCutShort)
        reason += "; the name is " + std::to_string(line.name.size()) +
                  " bytes long and the library sees only its first " + std::to_string(kObjectNameBytesSeen);
    return reason;
}

// What a kept clone's positions were allowed to differ by, for the report.
std::string Settled(const CloneLine& line) {
    if (line.largestDifference == 0) return {};
    return "; positions within " + Number(static_cast<float>(line.largestDifference)) + " of a rebuild (up to " +
           Number(line.tolerance) + " is let stand)";
}

struct Totals {
    int clones = 0;
    int rebuilt = 0;
    int changed = 0;
};

Totals Count(const FileReport& file) {
    Totals totals;
    for (const CloneLine& line : file.lines) {
        ++totals.clones;
        if (line.status != CloneStatus::kRebuilt) continue;
        ++totals.rebuilt;
        totals.changed += line.changed ? 1 : 0;
    }
    return totals;
}

void TextLines(const FileReport& file, bool check, std::string& out) {
    for (const std::string& note : file.notes) out += "note: " + note + "\n";
    for (const CloneLine& line : file.lines) {
        out += TextQuoted(line.name) + " (object " + std::to_string(line.object) + "): ";
        if (line.status != CloneStatus::kRebuilt) {
            out += (line.status == CloneStatus::kHeldBack ? "held back: " : "not rebuilt: ") + Reason(line) + "\n";
            continue;
        }
        const std::string source = TextQuoted(line.sourceName) + " (object " + std::to_string(line.sourceObject) + ")";
        if (check && !line.changed) {
            out += "up to date with " + source + Settled(line) + "\n";
            continue;
        }
        out += check ? "out of date; rebuilding from " + source + " gives " : "rebuilt from " + source + ": ";
        out += std::to_string(line.vertices) + " vertices, " + std::to_string(line.faces) + " faces";
        if (line.hasTranslation) {
            out += ", moved by (" + Number(line.translation.x) + ", " + Number(line.translation.y) + ", " +
                   Number(line.translation.z) + ")";
        }
        if (!check && !line.changed) out += "; no change" + Settled(line);
        out += "\n";
    }
}

}  // namespace

std::vector<CloneLine> DescribeClones(const hostsim::Document& doc, const UpdateOutcome& outcome) {
    std::vector<CloneLine> lines;
    for (const CloneEntry& entry : outcome.clones) {
        const auto i = static_cast<std::size_t>(entry.object);
        const hostsim::Object& object = *doc.GetObject(entry.object);
        CloneLine line;
        line.object = entry.object;
        line.name = object.name;
        line.nameCutShort = object.name.size() > kObjectNameBytesSeen;
        line.sourceName = entry.sourceName;
        line.sourceObject = entry.source;
        line.suggestion = entry.suggestion;
        if (entry.nameStatus == CloneNameStatus::kNoClosingBracket) {
            line.status = CloneStatus::kNoClosingBracket;
        } else if (entry.nameStatus == CloneNameStatus::kEmptySourceName) {
            line.status = CloneStatus::kEmptySourceName;
        } else if (outcome.rebuilt[i]) {
            line.status = CloneStatus::kRebuilt;
            line.changed = outcome.changed[i];
            line.largestDifference = outcome.comparison[i].largestDifference;
            line.tolerance = outcome.comparison[i].tolerance;
            MeasureRebuild(object, entry.source >= 0 ? doc.GetObject(entry.source) : nullptr, line);
        } else if (outcome.heldBack[i]) {
            line.status = CloneStatus::kHeldBack;
        } else {
            line.status = entry.source < 0 ? CloneStatus::kNoSource : CloneStatus::kNotRebuilt;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string FormatTextReport(const std::vector<FileReport>& files, bool check) {
    std::string out;
    Totals all;
    int failed = 0;
    for (const FileReport& file : files) {
        if (files.size() > 1) out += file.path + ":\n";
        if (file.failed) {
            ++failed;
            out += "failed: " + file.error + "\n";
            continue;
        }
        TextLines(file, check, out);
        const Totals totals = Count(file);
        all.clones += totals.clones;
        all.rebuilt += totals.rebuilt;
        all.changed += totals.changed;
    }
    const int notRebuilt = all.clones - all.rebuilt;
    if (check) {
        out += "check: " + std::to_string(all.changed) + " clone(s) out of date, " +
               std::to_string(all.rebuilt - all.changed) + " up to date, " + std::to_string(notRebuilt) +
               " not rebuilt";
    } else {
        out += std::to_string(all.rebuilt) + " clone(s) rebuilt (" + std::to_string(all.changed) + " changed), " +
               std::to_string(notRebuilt) + " not rebuilt";
    }
    if (files.size() > 1) {
        out += ", in " + std::to_string(files.size()) + " files";
        if (failed > 0) out += " (" + std::to_string(failed) + " failed)";
    }
    out += "\n";
    return out;
}

std::string FormatJsonReport(const std::vector<FileReport>& files, bool check) {
    std::string out = "{\"version\":" + std::to_string(kJsonReportVersion) + ",\"mode\":";
    out += check ? "\"check\"" : "\"update\"";
    out += ",\"files\":[";
    Totals all;
    int failed = 0;
    for (std::size_t f = 0; f < files.size(); ++f) {
        const FileReport& file = files[f];
        if (f > 0) out += ',';
        out += "\n{\"file\":" + JsonString(file.path);
        if (file.failed) {
            ++failed;
            out += ",\"error\":" + JsonString(file.error) + "}";
            continue;
        }
        out += ",\"notes\":[";
        for (std::size_t n = 0; n < file.notes.size(); ++n) {
            // Appended piece by piece: `const char* + std::string` here trips
            // g++ 12's -Wrestrict at -O3, a false alarm that stops the bench build.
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
                if (line.hasTranslation) {
                    out += ",\"translation\":[" + JsonNumber(line.translation.x) + "," +
                           JsonNumber(line.translation.y) + "," + JsonNumber(line.translation.z) + "]";
                }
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
        const Totals totals = Count(file);
        all.clones += totals.clones;
        all.rebuilt += totals.rebuilt;
        all.changed += totals.changed;
        out += "],\"summary\":{\"rebuilt\":" + std::to_string(totals.rebuilt) +
               ",\"changed\":" + std::to_string(totals.changed) +
               ",\"not_rebuilt\":" + std::to_string(totals.clones - totals.rebuilt) + "}}";
    }
    out += "],\n\"summary\":{\"files\":" + std::to_string(files.size()) + ",\"failed\":" + std::to_string(failed) +
           ",\"rebuilt\":" + std::to_string(all.rebuilt) + ",\"changed\":" + std::to_string(all.changed) +
           ",\"not_rebuilt\":" + std::to_string(all.clones - all.rebuilt) + "}}\n";
    return out;
}

}  // namespace vintrax::objtool

/*
 * Writes the HTML page for an update or check run. AppendHtmlText and AppendShownName turn names
 * and report text into markup. Prepare decides, over all files together, which outlines and table
 * rows stay: first by count through KeepWithin on their ranks, then by written bytes, with the
 * rows given their budget before the drawings. It renders each kept shape and row on the task
 * pool. WritePage then writes the head, summary and legend, then each file's section with its
 * figures, views and sortable table, one section at a time, and the script last. Prepare must run
 * first, because PageHead counts what was left out from its fit flags.
 */
#include "tools/vintrax-update/html_page.h"

#include <algorithm>
#include <charconv>

#include "obj/escape.h"
#include "tools/vintrax-update/for_each.h"
#include "tools/vintrax-update/page_views.h"

namespace vintrax::update {

using namespace std::string_view_literals;

// Escapes text as HTML content. "&", "<" and ">" become entities, and other control bytes and DEL
// are written as "\x" plus two hex digits, so a tab becomes "\x09". A multi-byte UTF-8 sequence
// stays as it is only if obj::Escaped leaves it unchanged; otherwise each of its bytes is hexed.
void AppendHtmlText(std::string& out, std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    // High nibble first, then low: byte 0xE9 gives "\xE9".
    const auto hex = [&](unsigned char byte) {
        out += "\\x";
        out += kHex[byte >> 4];
        out += kHex[byte & 15];
    };
    for (std::size_t at = 0; at < text.size();) {
        // Runs of what is written as it is go in one step.
        std::size_t plain = at;
        while (plain < text.size()) {
            const auto byte = static_cast<unsigned char>(text[plain]);
            // The plain run stops at the first byte that needs handling. 0x7F stops it too and is
            // hexed below as "\x7F".
            if (byte < 0x20 || byte >= 0x7F || byte == '&' || byte == '<' || byte == '>') break;
            ++plain;
        }
        out.append(text.data() + at, plain - at);
        at = plain;
        // The rest of the text was all plain.
        if (at == text.size()) break;
        const auto byte = static_cast<unsigned char>(text[at]);
        // An ASCII byte that stopped the run is either a markup character or a control byte.
        if (byte < 0x80) {
            switch (byte) {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                default: hex(byte);
            }
            ++at;
            continue;
        }
        // What the report would not show as it is, the page does not either.
        const std::size_t length = obj::Utf8SequenceLength(text, at);
        const std::string_view sequence = text.substr(at, length == 0 ? 1 : length);
        // A length of 0 is taken as a malformed lead byte. That single byte is hexed, and the scan
        // moves on by one.
        if (length == 0 || obj::Escaped(sequence) != sequence) {
            for (const char c : sequence) hex(static_cast<unsigned char>(c));
        } else {
            out += sequence;
        }
        at += sequence.size();
    }
}

// Fast path: a name no longer than obj::kShownBytes, made only of printable ASCII other than
// quote, backslash and the three markup characters, is copied as it is. Any other name goes
// through obj::Escaped and then AppendHtmlText. The backslashes that Escaped may produce are plain
// to AppendHtmlText and pass through unchanged.
void AppendShownName(std::string& out, std::string_view name) {
    // Most names are short and plain: nothing to cut, escape or refer to, and
    // a full page shows 20,000 of them.
    const bool plain = name.size() <= obj::kShownBytes && std::all_of(name.begin(), name.end(), [](char c) {
                           const auto byte = static_cast<unsigned char>(c);
                           return byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\' && byte != '&' &&
                                  byte != '<' && byte != '>';
                       });
    if (plain) {
        out += name;
        return;
    }
    AppendHtmlText(out, obj::Escaped(name));
}

std::string HtmlText(std::string_view text) {
    std::string out;
    // The input size is only a lower bound, since escapes lengthen the text.
    out.reserve(text.size());
    AppendHtmlText(out, text);
    return out;
}

namespace {

// ---- Writing the page ----------------------------------------------------------

const char* const kStyle =
    ":root{color-scheme:light}"
    "body{font:14px/1.45 system-ui,sans-serif;margin:1.5em;color:#1a1a1a;background:#fff}"
    "h1{font-size:1.4em;margin:0 0 .3em}"
    "h2{font-size:1.15em;margin:1.8em 0 .3em;overflow-wrap:anywhere}"
    "p{margin:.3em 0}"
    ".legend{display:flex;flex-wrap:wrap;gap:.3em 1.4em;padding:0;margin:.6em 0;list-style:none;font-size:.9em}"
    ".legend li{display:flex;align-items:center;gap:.4em}"
    "svg.views{display:block;margin:.6em 0;max-width:100%;height:auto}"
    ".frame{fill:#fff;stroke:#c8c8c8}"
    "path{stroke-width:1.2;stroke-linejoin:round;stroke-linecap:round}"
    ".o{fill:#ececec;stroke:#b4b4b4;stroke-width:1}"
    ".s{fill:rgba(0,114,178,.22);stroke:#0072b2}"
    ".c,.x{fill:rgba(230,159,0,.3);stroke:#e69f00}"
    ".x{stroke-width:2}"
    ".n{fill:rgba(204,121,167,.3);stroke:#cc79a7}"
    ".h{fill:rgba(0,158,115,.3);stroke:#009e73}"
    ".p{fill:none;stroke:#000;stroke-width:1;stroke-dasharray:4 3}"
    ".l{fill:none;stroke:#555;stroke-width:.8}"
    ".sm,.sb,.cm,.cb{fill:none;stroke-width:7}"
    ".sb,.cb{stroke-linecap:square;stroke-width:6}"
    ".sm,.sb{stroke:#0072b2}"
    ".cm,.cb{stroke:#d55e00}"
    ".cn{fill:none;stroke:#000;stroke-width:1.5;stroke-linecap:butt}"
    ".bar{fill:none;stroke:#000;stroke-width:1.5;stroke-linecap:butt}"
    // The shapes' group is drawn at a tenth: its lines as wide as the legend's.
    ".t path{stroke-width:12}"
    ".t .o,.t .p{stroke-width:10}"
    ".t .x{stroke-width:20}"
    ".t .p{stroke-dasharray:40 30}"
    ".t .l{stroke-width:8}"
    ".t .sm,.t .cm{stroke-width:70}"
    ".t .sb,.t .cb{stroke-width:60}"
    ".t .cn{stroke-width:15}"
    "text{font:12px system-ui,sans-serif;fill:#444}"
    "table{border-collapse:collapse;font-size:.85em;margin:.6em 0}"
    "th,td{border:1px solid #d4d4d4;padding:.15em .5em;text-align:left;vertical-align:top}"
    "td:nth-child(1),td:nth-child(7),td:nth-child(8){text-align:right;font-variant-numeric:tabular-nums}"
    "th{background:#f2f2f2;cursor:pointer;user-select:none}"
    "th[aria-sort=ascending]::after{content:\" \\2191\"}"
    "th[aria-sort=descending]::after{content:\" \\2193\"}"
    "tr.c td:first-child,tr.x td:first-child{box-shadow:inset 4px 0 #e69f00}"
    "tr.n td:first-child{box-shadow:inset 4px 0 #cc79a7}"
    "tr.h td:first-child{box-shadow:inset 4px 0 #009e73}"
    ".error{color:#a00000}"
    ".left{color:#444;font-style:italic}"
    "@media print{body{margin:0;font-size:9pt}"
    "*{-webkit-print-color-adjust:exact;print-color-adjust:exact}"
    "th{cursor:auto}th::after{content:none!important}"
    "svg.views,tr{break-inside:avoid}"
    "section+section{break-before:page}}";

// Sorts a table by the column whose heading is clicked; numbers as numbers.
// It reads only the table's own cells: no name is ever written into it.
const char* const kScript =
    "document.querySelectorAll('table.clones').forEach(function(t){"
    "var hs=t.querySelectorAll('th');"
    "hs.forEach(function(h,i){h.addEventListener('click',function(){"
    "var up=h.getAttribute('aria-sort')!=='ascending';"
    "hs.forEach(function(o){o.removeAttribute('aria-sort')});"
    "h.setAttribute('aria-sort',up?'ascending':'descending');"
    "var b=t.tBodies[0],rows=Array.prototype.slice.call(b.rows);"
    "rows.sort(function(x,y){var p=x.cells[i].textContent,q=y.cells[i].textContent,"
    "m=parseFloat(p),n=parseFloat(q),r=!isNaN(m)&&!isNaN(n)?m-n:p<q?-1:p>q?1:0;return up?r:-r});"
    "rows.forEach(function(r){b.appendChild(r)})})})});";

// Maps a line to the CSS class of its row and outline. A rebuilt, changed clone is "x", a rebuilt,
// unchanged one "c", held back "h", and any other status "n", matching the style rules and the
// legend.
const char* RowClass(const CloneLine& line) {
    if (line.status == CloneStatus::kRebuilt) return line.changed ? "x" : "c";
    return line.status == CloneStatus::kHeldBack ? "h" : "n";
}

// std::to_chars with no precision writes the shortest text that reads back to the same float,
// independent of locale: 0.1f gives "0.1". Forty bytes hold any float written this way.
void AppendNumber(std::string& out, float value) {
    char digits[40];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, static_cast<std::size_t>(result.ptr - digits));
}

// Binary search, so `lines` must be sorted by object, ascending. It returns null for an object
// without a clone line, such as a source or any other object.
const CloneLine* LineOf(const std::vector<CloneLine>& lines, int object) {
    const auto found = std::lower_bound(lines.begin(), lines.end(), object,
                                        [](const CloneLine& line, int o) { return line.object < o; });
    return found != lines.end() && found->object == object ? &*found : nullptr;
}

void AppendStatus(std::string& out, const CloneLine& line, bool check) {
    // In check mode a rebuilt clone is described by whether the rebuild would change it.
    if (line.status == CloneStatus::kRebuilt && check) {
        out += line.changed ? "out of date"sv : "up to date"sv;
        return;
    }
    const std::size_t start = out.size();
    out += StatusCode(line.status);
    // Only the text just appended is touched, from `start` on; earlier cells of the row keep their
    // underscores.
    std::replace(out.begin() + static_cast<std::ptrdiff_t>(start), out.end(), '_', ' ');
}

// One table row whose ten cells follow the header's order. Anchors, translation, vertices, faces
// and the changed flag are filled only for rebuilt clones; other rows leave them empty. The style
// right-aligns cells 1, 7 and 8 (object, vertices, faces) as numbers.
void AppendRow(std::string& out, const CloneLine& line, AnchorKind anchor, bool check) {
    const bool rebuilt = line.status == CloneStatus::kRebuilt;
    // About what a row of short names takes, rather than growing it step by step.
    out.reserve(out.size() + 224 + line.name.size() + line.sourceName.size());
    out += "<tr class=\""sv;
    out += RowClass(line);
    out += "\"><td>"sv;
    AppendWhole(out, line.object);
    out += "</td><td>"sv;
    AppendShownName(out, line.name);
    out += "</td><td>"sv;
    AppendStatus(out, line, check);
    out += "</td><td>"sv;
    AppendShownName(out, line.sourceName);
    // A negative source object means there is none, and no number is shown.
    if (line.sourceObject >= 0) {
        out += " ("sv;
        AppendWhole(out, line.sourceObject);
        out += ')';
    }
    out += "</td><td>"sv;
    if (rebuilt) out += AnchorKindName(anchor);
    out += "</td><td>"sv;
    if (rebuilt && line.hasTranslation) {
        out += '(';
        AppendNumber(out, line.translation.x);
        out += ", "sv;
        AppendNumber(out, line.translation.y);
        out += ", "sv;
        AppendNumber(out, line.translation.z);
        out += ')';
    }
    out += "</td><td>"sv;
    if (rebuilt) AppendWhole(out, line.vertices);
    out += "</td><td>"sv;
    if (rebuilt) AppendWhole(out, line.faces);
    out += "</td><td>"sv;
    if (rebuilt) out += line.changed ? "yes"sv : "no"sv;
    out += "</td><td>"sv;
    // The reason is escaped but not passed through AppendShownName, so it is not cut to the shown
    // length.
    AppendHtmlText(out, Reason(line));
    out += "</td></tr>"sv;
}

// 20,000 rather than 20000.
std::string Grouped(std::size_t n) {
    // A comma goes before each digit that has a multiple of three digits after it. For 20000 (five
    // digits) that happens only at k = 2, giving "20,000"; 999 gets none.
    const std::string digits = std::to_string(n);
    std::string grouped;
    for (std::size_t k = 0; k < digits.size(); ++k) {
        if (k > 0 && (digits.size() - k) % 3 == 0) grouped += ',';
        grouped += digits[k];
    }
    return grouped;
}

std::string Counted(std::size_t n, const char* one, const char* many) {
    // Only exactly 1 takes the singular; 0 takes the plural, as in "0 clones".
    return Grouped(n) + " " + (n == 1 ? one : many);
}

// The legend's swatches use the same classes as the drawings. The copy swatch's class "k" is
// styled only when PageHead adds that rule, under the same `copies` condition.
void AppendLegend(std::string& out, bool check, bool copies) {
    struct Item {
        const char* drawing;
        const char* text;
    };
    const Item items[] = {
        {"<path class=\"s\" d=\"M3,3H25V15H3Z\"/>", "source"},
        {"<path class=\"c\" d=\"M3,3H25V15H3Z\"/>", check ? "clone, up to date" : "rebuilt clone, no change"},
        {"<path class=\"x\" d=\"M3,6H20V16H3Z\"/><path class=\"p\" d=\"M9,2H26V12H9Z\"/>",
         check ? "clone out of date: a rebuild (solid) and now (dashed)" : "changed clone: now and before (dashed)"},
        {"<path class=\"n\" d=\"M3,3H25V15H3Z\"/>", "not rebuilt (no source, no \u201c]\u201d, empty name)"},
        {"<path class=\"h\" d=\"M3,3H25V15H3Z\"/>", "held back (its source has no face, line or point)"},
        {"<path class=\"o\" d=\"M3,3H25V15H3Z\"/>", "any other object: the box of its vertices"},
        {"<path class=\"l\" d=\"M5,9H23\"/><path class=\"sm\" d=\"M5,9h.01\"/><path class=\"cm\" d=\"M23,9h.01\"/>",
         "anchors of source and clone, joined: marker centroids"},
        {"<path class=\"sb\" d=\"M6,9h.01\"/><path class=\"cb\" d=\"M22,9h.01\"/>", "bounding-box centres"},
        {"<path class=\"cn\" d=\"M10,9h8M14,5v8\"/>", "no anchor: received unmoved"},
    };
    out += "<ul class=\"legend\">";
    const Item copy = {"<path class=\"k\" d=\"M3,3H25V15H3Z\"/>",
                       "copy of an earlier object (--find-copies), joined to its source"};
    for (const Item& item : items) {
        // After the clones' kinds, when copies were looked for.
        if (copies && &item == &items[5]) {
            out += "<li><svg width=\"28\" height=\"18\" viewBox=\"0 0 28 18\" aria-hidden=\"true\">";
            out += copy.drawing;
            out += "</svg>";
            out += copy.text;
            out += "</li>";
        }
        out += "<li><svg width=\"28\" height=\"18\" viewBox=\"0 0 28 18\" aria-hidden=\"true\">";
        out += item.drawing;
        out += "</svg>";
        out += item.text;
        out += "</li>";
    }
    // The corner limit is the same kOutlineCorners constant the outlines are built with.
    out += "</ul><p>Each outline is the convex hull of the object\u2019s used vertices in that view, at most " +
           std::to_string(kOutlineCorners) + " corners; hover over one for its name.</p>";
}

std::string Summary(const ReportTotals& totals, bool check) {
    const auto n = [](int count) { return static_cast<std::size_t>(count); };
    // Clones that were not rebuilt are found by subtraction. With 10 clones, 8 rebuilt and 3
    // changed, check mode gives "3 clones out of date, 5 up to date, 2 not rebuilt". An update
    // gives "8 clones rebuilt (3 changed), 2 not rebuilt".
    const int notRebuilt = totals.clones - totals.rebuilt;
    if (check) {
        return Counted(n(totals.changed), "clone", "clones") + " out of date, " +
               Grouped(n(totals.rebuilt - totals.changed)) + " up to date, " + Grouped(n(notRebuilt)) + " not rebuilt";
    }
    return Counted(n(totals.rebuilt), "clone", "clones") + " rebuilt (" + Grouped(n(totals.changed)) + " changed), " +
           Grouped(n(notRebuilt)) + " not rebuilt";
}

}  // namespace

namespace {

// What one file's section shows, written before the page is: which of it
// stays is decided by its size over the whole page.
struct FileShown {
    Views views;
    std::vector<const Shape*> shapes;  // those the count allows
    std::vector<ShapeText> drawn;      // of each of `shapes`
    std::vector<std::string> rows;     // of the lines the count allows, in order
    // Parallel to `drawn` and `rows`: whether each also fits the page's byte budget.
    std::vector<bool> shapeFits;
    std::vector<bool> rowFits;
};

// Both passes walk the non-failed files in order, so the flat rank, keep and fit vectors line up
// with files, shapes and lines.
std::vector<FileShown> Prepare(const std::vector<ReportedFile>& files, const std::vector<FilePicture>& pictures,
                               bool check, platform::TaskPool* pool) {
    // Which outlines and rows stay, over the whole page: first by count...
    std::vector<std::uint8_t> shapeRanks;
    std::vector<std::uint8_t> rowRanks;
    const auto rowRank = [](const CloneLine& line) -> std::uint8_t {
        // Every line ranks 0 except a rebuilt clone with no change, which ranks 1.
        return line.status == CloneStatus::kRebuilt && !line.changed ? 1 : 0;
    };
    for (std::size_t f = 0; f < files.size(); ++f) {
        if (files[f].report.failed) continue;
        for (const Shape& shape : pictures[f].shapes) shapeRanks.push_back(shape.rank);
        for (const CloneLine& line : files[f].report.lines) rowRanks.push_back(rowRank(line));
    }
    const std::vector<bool> shapeKept = KeepWithin(shapeRanks, kPageOutlines);
    const std::vector<bool> rowKept = KeepWithin(rowRanks, kPageRows);

    // ...then by the bytes they take as written.
    std::vector<FileShown> shown(files.size());
    std::vector<std::uint8_t> drawnRanks;
    std::vector<std::size_t> drawnBytes;
    std::vector<std::uint8_t> keptRowRanks;
    std::vector<std::size_t> rowBytes;
    // `s` and `r` step through shapeKept and rowKept in the order the first loop filled them.
    // Failed files are skipped in both loops, which keeps the indexes aligned.
    for (std::size_t f = 0, s = 0, r = 0; f < files.size(); ++f) {
        const FileReport& report = files[f].report;
        if (report.failed) continue;
        const FilePicture& picture = pictures[f];
        FileShown& file = shown[f];
        for (const Shape& shape : picture.shapes) {
            if (shapeKept[s++]) file.shapes.push_back(&shape);
        }
        file.views = LayOut(file.shapes);
        // With empty views nothing is drawn and no byte entries are added, so `drawn` stays empty
        // and takes no fit flags.
        if (!file.views.empty) {
            file.drawn.resize(file.shapes.size());
            // `drawn` is sized first; each task writes only its own slot, and the vector is not
            // reallocated while they run.
            ForEach(pool, file.shapes.size(), [&](std::size_t k) {
                const Shape& shape = *file.shapes[k];
                file.drawn[k] = DrawShape(shape, file.views, LineOf(report.lines, shape.object), check);
            });
            // Ranks and sizes are collected after the parallel step, in shape order.
            for (std::size_t k = 0; k < file.shapes.size(); ++k) {
                drawnRanks.push_back(file.shapes[k]->rank);
                drawnBytes.push_back(file.drawn[k].text.size());
            }
        }
        std::vector<std::size_t> lines;
        for (std::size_t k = 0; k < report.lines.size(); ++k) {
            if (rowKept[r++]) lines.push_back(k);
        }
        file.rows.resize(lines.size());
        ForEach(pool, lines.size(), [&](std::size_t j) {
            const std::size_t k = lines[j];
            AppendRow(file.rows[j], report.lines[k],
                      k < picture.anchors.size() ? picture.anchors[k] : AnchorKind::kNone, check);
            // The newline is part of the row's counted bytes.
            file.rows[j] += '\n';
        });
        for (std::size_t j = 0; j < lines.size(); ++j) {
            keptRowRanks.push_back(rowRank(report.lines[lines[j]]));
            rowBytes.push_back(file.rows[j].size());
        }
    }
    // The rows first: they say in words what the drawing shows.
    const std::vector<bool> rowFits = KeepWithin(keptRowRanks, rowBytes, kPageTableBytes);
    std::size_t table = 0;
    for (std::size_t k = 0; k < rowFits.size(); ++k) table += rowFits[k] ? rowBytes[k] : 0;
    const std::vector<bool> shapeFits = KeepWithin(drawnRanks, drawnBytes, kPageBytes - table);
    // Splits the flat fit flags back per file. Failed files and files with empty views take empty
    // slices, because their `drawn` or `rows` are empty.
    for (std::size_t f = 0, s = 0, r = 0; f < files.size(); ++f) {
        FileShown& file = shown[f];
        file.shapeFits.assign(shapeFits.begin() + static_cast<std::ptrdiff_t>(s),
                              shapeFits.begin() + static_cast<std::ptrdiff_t>(s + file.drawn.size()));
        file.rowFits.assign(rowFits.begin() + static_cast<std::ptrdiff_t>(r),
                            rowFits.begin() + static_cast<std::ptrdiff_t>(r + file.rows.size()));
        s += file.drawn.size();
        r += file.rows.size();
    }
    return shown;
}

std::size_t Kept(const std::vector<bool>& fits) {
    return static_cast<std::size_t>(std::count(fits.begin(), fits.end(), true));
}

// The page up to the files' sections: its head, the summary of all files and
// what a full page left out, and the legend.
std::string PageHead(const std::vector<ReportedFile>& files, const std::vector<FilePicture>& pictures,
                     const std::vector<FileShown>& shown, bool check) {
    const RunSummary run = SummarizeRun(files);
    const ReportTotals& all = run.totals;
    const int failed = run.failed;
    // Whether copies were looked for is read from the first file only.
    const bool copies = !files.empty() && files.front().report.findCopies;
    std::size_t shapesLeftOut = 0;
    std::size_t rowsLeftOut = 0;
    for (std::size_t f = 0; f < files.size(); ++f) {
        if (files[f].report.failed) continue;
        // Outlines left out are counted against all candidate objects, not only those kept by
        // count.
        shapesLeftOut += pictures[f].candidates - Kept(shown[f].shapeFits);
        rowsLeftOut += files[f].report.lines.size() - Kept(shown[f].rowFits);
    }

    // The policy allows only the inline style and script, so the page loads nothing else.
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
        "script-src 'unsafe-inline'\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>vintrax-update: ";
    out += check ? "check" : "update";
    out += "</title>\n<style>";
    out += kStyle;
    // Sky blue, the one colour of the palette the other kinds leave.
    if (copies) out += ".k{fill:rgba(86,180,233,.3);stroke:#56b4e9}";
    out += "</style>\n</head>\n<body>\n<h1>vintrax-update";
    // The heading names the check mode with its flag, as the command line does.
    out += check ? " --check" : "";
    out += "</h1>\n<p>" + Summary(all, check) + ", in " + Counted(files.size(), "file", "files");
    // `failed` comes from SummarizeRun over all files.
    if (failed > 0) out += " (" + std::to_string(failed) + " failed)";
    out += ".</p>\n";
    // This note is written only when something was cut, and it names only the kinds that were.
    if (shapesLeftOut > 0 || rowsLeftOut > 0) {
        std::string what;
        if (shapesLeftOut > 0) what = Counted(shapesLeftOut, "object", "objects") + " from the views";
        if (shapesLeftOut > 0 && rowsLeftOut > 0) what += " and ";
        if (rowsLeftOut > 0) what += Counted(rowsLeftOut, "clone", "clones") + " from the tables";
        out += "<p class=\"left\">To stay quick to open, the page shows at most " + Grouped(kPageOutlines) +
               " outlines and " + Grouped(kPageRows) + " table rows, in about 20 MB at most: it leaves out " + what +
               ". Changed and failed clones come first, then their sources, then an even sample of the rest.</p>\n";
    }
    AppendLegend(out, check, copies);
    out += '\n';
    return out;
}

// A file's line of figures, its notes and its views.
void AppendFileViews(std::string& out, const ReportedFile& reported, const FilePicture& picture, const FileShown& file,
                     bool check) {
    // Only shapes that passed both the count and the byte budget are drawn, in their original
    // order.
    const FileReport& report = reported.report;
    std::vector<const Shape*> shapes;
    std::vector<const ShapeText*> texts;
    for (std::size_t k = 0; k < file.drawn.size(); ++k) {
        if (!file.shapeFits[k]) continue;
        shapes.push_back(file.shapes[k]);
        texts.push_back(&file.drawn[k]);
    }
    std::size_t heldBack = 0;
    std::vector<int> sourceObjects;
    for (const CloneLine& line : report.lines) {
        heldBack += line.status == CloneStatus::kHeldBack ? 1 : 0;
        if (line.sourceObject >= 0) sourceObjects.push_back(line.sourceObject);
    }
    // Distinct sources are counted by sorting and dropping repeats, so a source shared by many
    // clones counts once.
    std::sort(sourceObjects.begin(), sourceObjects.end());
    const auto sources =
        static_cast<std::size_t>(std::unique(sourceObjects.begin(), sourceObjects.end()) - sourceObjects.begin());
    out += "<p>" + Summary(reported.totals, check);
    if (heldBack > 0) out += " (" + std::to_string(heldBack) + " held back)";
    out += "; " + Counted(sources, "source", "sources");
    if (report.findCopies) {
        out += "; " + Counted(report.copies.size(), "copy", "copies") + " of earlier objects found";
        // The linked count is shown only when copies were also linked.
        if (report.linkCopies) out += " (" + Grouped(static_cast<std::size_t>(reported.totals.linked)) + " linked)";
    }
    out += ".</p>\n";
    // Notes are report text, escaped like the reasons.
    for (const std::string& note : report.notes) out += "<p class=\"note\">Note: " + HtmlText(note) + "</p>\n";
    // Compared with all candidates, so objects dropped by count or by size are both reported.
    if (shapes.size() < picture.candidates) {
        out += "<p class=\"left\">The views show " + Grouped(shapes.size()) + " of " + Grouped(picture.candidates) +
               " objects.</p>\n";
    }
    AppendViews(out, file.views, shapes, texts);
    out += '\n';
}

// The table of a file's clones, the rows that fit.
void AppendFileTable(std::string& out, const FileReport& report, const FileShown& file, bool check) {
    // A file with no clone lines gets a sentence instead of an empty table.
    if (report.lines.empty()) {
        out += "<p>No object has a clone name.</p>\n";
        return;
    }
    const std::size_t rows = Kept(file.rowFits);
    if (rows < report.lines.size()) {
        out += "<p class=\"left\">The table shows " + Grouped(rows) + " of " + Grouped(report.lines.size()) +
               " clones.</p>\n";
    }
    out +=
        "<table class=\"clones\"><thead><tr><th>object</th><th>name</th><th>status</th><th>source</th>"
        "<th>anchors</th><th>translation</th><th>vertices</th><th>faces</th><th>";
    out += check ? "out of date" : "changed";
    out += "</th><th>reason</th></tr></thead><tbody>\n";
    // Each row already ends in a newline.
    for (std::size_t k = 0; k < file.rows.size(); ++k) {
        if (file.rowFits[k]) out += file.rows[k];
    }
    out += "</tbody></table>\n";
}

}  // namespace

// Each section is built in `out` and written to the sink before the next is started, so the whole
// page is never held at once. Only the prepared shapes and rows are shared between sections.
void WritePage(platform::ByteSink& sink, const std::vector<ReportedFile>& files,
               const std::vector<FilePicture>& pictures, bool check, platform::TaskPool* pool) {
    std::vector<FileShown> shown = Prepare(files, pictures, check, pool);
    std::string out = PageHead(files, pictures, shown, check);
    sink.Write(out);

    for (std::size_t f = 0; f < files.size(); ++f) {
        const FileReport& report = files[f].report;
        // The standard input path "-" is shown as "<stdin>", escaped like any path.
        out = "<section>\n<h2>" + HtmlText(report.path == "-" ? "<stdin>" : report.path) + "</h2>\n";
        if (report.failed) {
            // A failed file with an empty error message is reported as out of memory.
            const std::string error = report.error.empty()
                                          ? (report.path == "-" ? "<stdin>" : report.path) + ": out of memory"
                                          : report.error;
            out += "<p class=\"error\">Failed: " + HtmlText(error) + "</p>\n</section>\n";
            sink.Write(out);
            continue;
        }
        AppendFileViews(out, files[f], pictures[f], shown[f], check);
        AppendFileTable(out, report, shown[f], check);
        out += "</section>\n";
        sink.Write(out);
    }
    // The script comes after every table, so all of them exist in the document when it runs.
    sink.Write(std::string("<script>") + kScript + "</script>\n</body>\n</html>\n");
}

}  // namespace vintrax::update

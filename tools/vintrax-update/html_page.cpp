#include "tools/vintrax-update/html_page.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>
#include <span>
#include <type_traits>
#include <utility>

#include "obj/escape.h"
#include "tools/vintrax-update/for_each.h"

namespace vintrax::update {

void AppendHtmlText(std::string& out, std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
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
            if (byte < 0x20 || byte >= 0x7F || byte == '&' || byte == '<' || byte == '>') break;
            ++plain;
        }
        out.append(text.data() + at, plain - at);
        at = plain;
        if (at == text.size()) break;
        const auto byte = static_cast<unsigned char>(text[at]);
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
        if (length == 0 || obj::Escaped(sequence) != sequence) {
            for (const char c : sequence) hex(static_cast<unsigned char>(c));
        } else {
            out += sequence;
        }
        at += sequence.size();
    }
}

std::string HtmlText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    AppendHtmlText(out, text);
    return out;
}

namespace {

// ---- Writing the page ----------------------------------------------------------

// Each view at most this many pixels across, at the file's one scale.
constexpr double kViewPixels = 540;
constexpr double kMargin = 12;
// The scale bar at most this long, and the room it takes.
constexpr double kBarPixels = 150;
constexpr double kBarRoom = 40;
constexpr double kCaption = 20;
constexpr double kCaptionWidth = 240;
constexpr double kGap = 14;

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

const char* RoleClass(ShapeRole role) {
    switch (role) {
        case ShapeRole::kOther: return "o";
        case ShapeRole::kSource: return "s";
        case ShapeRole::kClone: return "c";
        case ShapeRole::kChanged: return "x";
        case ShapeRole::kNotRebuilt: return "n";
        case ShapeRole::kHeldBack: return "h";
    }
    return "o";
}

const char* RowClass(const CloneLine& line) {
    if (line.status == CloneStatus::kRebuilt) return line.changed ? "x" : "c";
    return line.status == CloneStatus::kHeldBack ? "h" : "n";
}

template <typename Float>
std::string Number(Float value) {
    char digits[40];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    return std::string(digits, result.ptr);
}

// Pixels to a tenth, rounded by integer steps: what is written does not
// depend on how a C runtime prints a double.
long long Tenths(double pixels) { return static_cast<long long>(std::floor(pixels * 10 + 0.5)); }

// A count of tenths as a number of pixels: "-12.3", "4", "0.5".
void AppendTenths(std::string& out, long long tenths) {
    char text[24];
    char* const end = text + sizeof text;
    char* p = end;
    unsigned long long magnitude =
        tenths < 0 ? 0ull - static_cast<unsigned long long>(tenths) : static_cast<unsigned long long>(tenths);
    if (magnitude % 10 != 0) {
        *--p = static_cast<char>('0' + magnitude % 10);
        *--p = '.';
    }
    magnitude /= 10;
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (tenths < 0) *--p = '-';
    out.append(p, end);
}

void AppendWhole(std::string& out, long long n) {
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, n);
    out.append(text, result.ptr);
}

void AppendPixels(std::string& out, double pixels) { AppendTenths(out, Tenths(pixels)); }

// The extent of one axis of the drawing, in scene units.
struct Range {
    double min = 0;
    double max = 0;
    bool empty = true;

    void Add(float value) {
        if (!std::isfinite(value)) return;
        if (empty) {
            min = max = value;
            empty = false;
            return;
        }
        min = std::min<double>(min, value);
        max = std::max<double>(max, value);
    }
    double Size() const { return max - min; }
};

// One view's place in the drawing: where its a and b axes start and how far
// they run, and the corner of its frame, in pixels.
struct ViewBox {
    double aMin = 0;
    double aSize = 0;
    double bMax = 0;
    double bSize = 0;
    double scale = 1;
    double left = 0;
    double top = 0;

    double Width() const { return std::ceil(aSize * scale + 2 * kMargin); }
    double Height() const { return std::ceil(bSize * scale + 2 * kMargin); }
    double X(float value) const { return left + kMargin + (static_cast<double>(value) - aMin) * scale; }
    double Y(float value) const { return top + kMargin + (bMax - static_cast<double>(value)) * scale; }
};

bool Finite(Point2 p) { return std::isfinite(p.a) && std::isfinite(p.b); }

// A line a hundredth of a pixel long, in the tenths the shapes are drawn in:
// its caps draw it as a dot. (A line of no length at all shows on screen but
// is left out when the page is printed.)
constexpr const char* kDot = "h.1";

// An outline as one more part of a path: closed when it has an inside, a dot
// when it is one point. Its first corner is placed, the others are steps from
// the corner before, as whole numbers of tenths of a pixel (the shapes' group
// is drawn at a tenth): a full page has 20,000 outlines, most of them a few
// pixels across, and short steps with no decimal point write the fewest bytes.
void AppendOutline(std::string& out, const ViewBox& box, std::span<const Point2> outline) {
    if (outline.empty()) return;
    // Each number at most 20 digits and a sign, and one separator: written in
    // place rather than appended a piece at a time (a full page writes a
    // million of them).
    const std::size_t start = out.size();
    out.resize(start + 8 + 44 * outline.size());
    char* p = out.data() + start;
    const auto whole = [&p](long long n) { p = std::to_chars(p, p + 21, n).ptr; };
    long long x = Tenths(box.X(outline[0].a));
    long long y = Tenths(box.Y(outline[0].b));
    *p++ = 'M';
    whole(x);
    *p++ = ',';
    whole(y);
    if (outline.size() == 1) {
        for (const char* dot = kDot; *dot != 0; ++dot) *p++ = *dot;
        out.resize(static_cast<std::size_t>(p - out.data()));
        return;
    }
    *p++ = 'l';
    for (std::size_t k = 1; k < outline.size(); ++k) {
        const long long toX = Tenths(box.X(outline[k].a));
        const long long toY = Tenths(box.Y(outline[k].b));
        // A minus sign parts two numbers as well as a comma does.
        if (k > 1 && toX >= x) *p++ = ',';
        whole(toX - x);
        if (toY >= y) *p++ = ',';
        whole(toY - y);
        x = toX;
        y = toY;
    }
    if (outline.size() > 2) *p++ = 'Z';
    out.resize(static_cast<std::size_t>(p - out.data()));
}

// A dot, or for "no anchor" a cross.
void AppendMark(std::string& out, const ViewBox& box, Point2 p, AnchorKind kind) {
    if (!Finite(p)) return;
    const long long x = Tenths(box.X(p.a));
    const long long y = Tenths(box.Y(p.b));
    out += 'M';
    if (kind == AnchorKind::kNone) {
        AppendWhole(out, x - 40);
        out += ',';
        AppendWhole(out, y);
        out += "h80M";
        AppendWhole(out, x);
        out += ',';
        AppendWhole(out, y - 40);
        out += "v80";
        return;
    }
    AppendWhole(out, x);
    out += ',';
    AppendWhole(out, y);
    out += kDot;
}

const char* MarkClass(AnchorKind kind, bool source) {
    switch (kind) {
        case AnchorKind::kMarker: return source ? "sm" : "cm";
        case AnchorKind::kBounds: return source ? "sb" : "cb";
        case AnchorKind::kNone: break;
    }
    return "cn";
}

// A path of class `cls` whose data `draw` appends to `out`, written in place:
// a full page has tens of thousands. Left out when `draw` adds nothing; with
// the text `title` appends, if it is given one.
template <typename Draw, typename Title>
void AppendPath(std::string& out, const char* cls, Draw&& draw, Title&& title) {
    const std::size_t start = out.size();
    out += "<path class=\"";
    out += cls;
    out += "\" d=\"";
    const std::size_t data = out.size();
    draw(out);
    if (out.size() == data) {
        out.resize(start);
        return;
    }
    if constexpr (std::is_same_v<std::decay_t<Title>, std::nullptr_t>) {
        out += "\"/>";
    } else {
        out += "\"><title>";
        title(out);
        out += "</title></path>";
    }
}

template <typename Draw>
void AppendPath(std::string& out, const char* cls, Draw&& draw) {
    AppendPath(out, cls, std::forward<Draw>(draw), nullptr);
}

// The text that shows on hover over an object.
void AppendShapeTitle(std::string& out, const Shape& shape, const CloneLine* line, bool check) {
    // Names are cut short as the report cuts them: a page of 20,000 outlines
    // must not grow with names of any length.
    AppendHtmlText(out, obj::Escaped(shape.name));
    out += " (object ";
    AppendWhole(out, shape.object);
    out += ')';
    switch (shape.role) {
        case ShapeRole::kOther: return;
        case ShapeRole::kSource: out += ": source"; return;
        case ShapeRole::kClone:
        case ShapeRole::kChanged:
            if (line == nullptr) return;
            out += check ? ": checked against " : ": rebuilt from ";
            AppendHtmlText(out, obj::Quoted(line->sourceName));
            out += ", anchors: ";
            out += AnchorKindName(shape.anchorKind);
            if (shape.role == ShapeRole::kChanged)
                out += check ? "; out of date (dashed: now)" : "; changed (dashed: before)";
            return;
        case ShapeRole::kNotRebuilt:
        case ShapeRole::kHeldBack:
            if (line == nullptr) return;
            out += shape.role == ShapeRole::kHeldBack ? ": held back: " : ": not rebuilt: ";
            AppendHtmlText(out, Reason(*line));
            return;
    }
}

const char* const kViewCaptions[kViewCount] = {
    "Top: looking down (X \u2192, Z \u2193)",
    "Front: looking along \u2212Z (X \u2192, Y \u2191)",
    "Side: from the right, looking along \u2212X (Z \u2190, Y \u2191)",
};

// 10^k by integer steps: exact for |k| up to 22, the same everywhere beyond.
double PowerOfTen(int k) {
    double p = 1;
    for (int i = 0; i < (k < 0 ? -k : k); ++i) p *= 10;
    return k < 0 ? 1 / p : p;
}

// d x 10^k as a person writes it.
std::string Decimal(int d, int k) {
    if (k >= 0 && k <= 6) return std::to_string(d) + std::string(static_cast<std::size_t>(k), '0');
    if (k < 0 && k >= -6) return "0." + std::string(static_cast<std::size_t>(-k - 1), '0') + std::to_string(d);
    return std::to_string(d) + "e" + std::to_string(k);
}

// The longest 1, 2 or 5 x 10^k scene units that fit in kBarPixels, with its
// left end at (x, y).
void AppendScaleBar(std::string& out, double scale, double x, double y) {
    const double most = kBarPixels / scale;
    int k = 0;
    while (k < 40 && PowerOfTen(k + 1) <= most) ++k;
    while (k > -50 && PowerOfTen(k) > most) --k;
    int d = 1;
    if (5 * PowerOfTen(k) <= most) {
        d = 5;
    } else if (2 * PowerOfTen(k) <= most) {
        d = 2;
    }
    const double end = x + d * PowerOfTen(k) * scale;
    out += "<path class=\"bar\" d=\"M";
    AppendPixels(out, x);
    out += ',';
    AppendPixels(out, y - 5);
    out += "v10M";
    AppendPixels(out, x);
    out += ',';
    AppendPixels(out, y);
    out += 'H';
    AppendPixels(out, end);
    out += 'M';
    AppendPixels(out, end);
    out += ',';
    AppendPixels(out, y - 5);
    out += "v10\"/><text x=\"";
    AppendPixels(out, x);
    out += "\" y=\"";
    AppendPixels(out, y + 18);
    out += "\">" + Decimal(d, k) + (d == 1 && k == 0 ? " unit" : " units") + " (all three views)</text>";
}

const CloneLine* LineOf(const std::vector<CloneLine>& lines, int object) {
    const auto found = std::lower_bound(lines.begin(), lines.end(), object,
                                        [](const CloneLine& line, int o) { return line.object < o; });
    return found != lines.end() && found->object == object ? &*found : nullptr;
}

// One file's three views, laid out at one scale for the shapes it may draw.
struct Views {
    bool empty = true;
    ViewBox boxes[kViewCount];
    std::string head;  // the drawing up to its shapes: frames, captions, scale bar
};

Views LayOut(const std::vector<const Shape*>& shapes) {
    // The views share their axes: top and front X, front and side Y, top and
    // side Z (as -Z in the views' coordinates).
    Range axes[3];  // x, y, -z
    constexpr int kAxesOf[kViewCount][2] = {{0, 2}, {0, 1}, {2, 1}};
    const auto add = [&](int view, Point2 p) {
        if (!Finite(p)) return;
        axes[kAxesOf[view][0]].Add(p.a);
        axes[kAxesOf[view][1]].Add(p.b);
    };
    for (const Shape* shape : shapes) {
        for (int view = 0; view < kViewCount; ++view) {
            for (const Point2 p : shape->outline[static_cast<std::size_t>(view)]) add(view, p);
            for (const Point2 p : shape->previous[static_cast<std::size_t>(view)]) add(view, p);
            if (!shape->placed) continue;
            add(view, Project(shape->anchor, static_cast<View>(view)));
            add(view, Project(shape->sourceAnchor, static_cast<View>(view)));
        }
    }
    Views views;
    views.empty = axes[0].empty;
    if (views.empty) return views;
    const double largest = std::max({axes[0].Size(), axes[1].Size(), axes[2].Size()});
    // Everything at one point: any scale shows it.
    const double scale = largest > 0 ? kViewPixels / largest : 1;
    ViewBox* const boxes = views.boxes;
    for (int view = 0; view < kViewCount; ++view) {
        const Range& a = axes[kAxesOf[view][0]];
        const Range& b = axes[kAxesOf[view][1]];
        boxes[view].aMin = a.min;
        boxes[view].aSize = a.Size();
        boxes[view].bMax = b.max;
        boxes[view].bSize = b.Size();
        boxes[view].scale = scale;
    }

    // Third-angle layout: the top view above the front view, the side view to
    // its right, the scale bar in the corner between.
    const double topRow = std::max(boxes[0].Height() + kCaption, kBarRoom);
    boxes[1].top = boxes[2].top = topRow + kGap;
    // However narrow a view, its caption fits beside or below it.
    boxes[2].left = std::max(boxes[1].Width(), kCaptionWidth) + kGap;
    const double width = boxes[2].left + std::max(boxes[2].Width(), kCaptionWidth + 60);
    const double height = boxes[1].top + boxes[1].Height() + kCaption;
    const std::string w = std::to_string(static_cast<long long>(width));
    const std::string h = std::to_string(static_cast<long long>(height));
    std::string& out = views.head;
    out += "<svg class=\"views\" width=\"" + w + "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " + h +
           "\" role=\"img\" aria-label=\"top, front and side views\">";
    for (int view = 0; view < kViewCount; ++view) {
        const ViewBox& box = boxes[view];
        out += "<rect class=\"frame\" x=\"";
        AppendPixels(out, box.left + 0.5);
        out += "\" y=\"";
        AppendPixels(out, box.top + 0.5);
        out += "\" width=\"";
        AppendPixels(out, box.Width() - 1);
        out += "\" height=\"";
        AppendPixels(out, box.Height() - 1);
        out += "\"/><text x=\"";
        AppendPixels(out, box.left);
        out += "\" y=\"";
        AppendPixels(out, box.top + box.Height() + 14);
        out += "\">";
        out += kViewCaptions[view];
        out += "</text>";
    }
    AppendScaleBar(out, scale, boxes[2].left + kMargin, topRow - kBarRoom + 12);
    out += "<g class=\"t\" transform=\"scale(.1)\">";
    return views;
}

// One shape's parts of a drawing, written once: what a full page keeps is
// decided by their size, and they are drawn in layers.
struct ShapeText {
    enum Part { kOutline, kBefore, kAnchorLine, kSourceMark, kMark, kParts };
    std::string text;
    std::array<std::size_t, kParts> ends{};

    std::string_view Get(Part part) const {
        const std::size_t from = part == kOutline ? 0 : ends[static_cast<std::size_t>(part) - 1];
        return std::string_view(text).substr(from, ends[part] - from);
    }
};

ShapeText DrawShape(const Shape& shape, const Views& views, const CloneLine* line, bool check) {
    const ViewBox* const boxes = views.boxes;
    ShapeText drawn;
    std::string& out = drawn.text;
    const auto across = [&](const ViewOutlines& outlines) {
        return [&boxes, all = &outlines](std::string& d) {
            for (int view = 0; view < kViewCount; ++view)
                AppendOutline(d, boxes[view], (*all)[static_cast<std::size_t>(view)]);
        };
    };
    AppendPath(out, RoleClass(shape.role), across(shape.outline),
               [&](std::string& to) { AppendShapeTitle(to, shape, line, check); });
    drawn.ends[ShapeText::kOutline] = out.size();
    if (shape.role == ShapeRole::kChanged) AppendPath(out, "p", across(shape.previous));
    drawn.ends[ShapeText::kBefore] = out.size();
    const bool joined = shape.placed && shape.anchorKind != AnchorKind::kNone;
    if (joined) {
        AppendPath(out, "l", [&](std::string& d) {
            for (int view = 0; view < kViewCount; ++view) {
                const Point2 ends[] = {Project(shape.sourceAnchor, static_cast<View>(view)),
                                       Project(shape.anchor, static_cast<View>(view))};
                if (Finite(ends[0]) && Finite(ends[1])) AppendOutline(d, boxes[view], ends);
            }
        });
    }
    drawn.ends[ShapeText::kAnchorLine] = out.size();
    if (joined) {
        AppendPath(out, MarkClass(shape.anchorKind, true), [&](std::string& d) {
            for (int view = 0; view < kViewCount; ++view)
                AppendMark(d, boxes[view], Project(shape.sourceAnchor, static_cast<View>(view)), shape.anchorKind);
        });
    }
    drawn.ends[ShapeText::kSourceMark] = out.size();
    if (shape.placed) {
        AppendPath(out, MarkClass(shape.anchorKind, false), [&](std::string& d) {
            for (int view = 0; view < kViewCount; ++view)
                AppendMark(d, boxes[view], Project(shape.anchor, static_cast<View>(view)), shape.anchorKind);
        });
    }
    drawn.ends[ShapeText::kMark] = out.size();
    return drawn;
}

// The drawing of the shapes kept, each object one path across the views with
// its name once.
void AppendViews(std::string& out, const Views& views, const std::vector<const Shape*>& shapes,
                 const std::vector<const ShapeText*>& texts) {
    if (views.empty) {
        out += "<p>Nothing to draw: no object has a vertex that a face, line or point uses.</p>";
        return;
    }
    out += views.head;
    // Back to front: what only gives context first, sources last, so that one
    // still shows where a clone received it unmoved and covers it.
    for (const ShapeRole role : {ShapeRole::kOther, ShapeRole::kHeldBack, ShapeRole::kNotRebuilt, ShapeRole::kClone,
                                 ShapeRole::kChanged, ShapeRole::kSource}) {
        for (std::size_t k = 0; k < shapes.size(); ++k) {
            if (shapes[k]->role == role) out += texts[k]->Get(ShapeText::kOutline);
        }
    }
    for (const ShapeText* text : texts) out += text->Get(ShapeText::kBefore);
    for (const ShapeText* text : texts) out += text->Get(ShapeText::kAnchorLine);
    // A source's anchor once, however many clones it placed.
    std::set<std::string_view> sourceMarks;
    for (const ShapeText* text : texts) {
        const std::string_view mark = text->Get(ShapeText::kSourceMark);
        if (!mark.empty() && sourceMarks.insert(mark).second) out += mark;
    }
    for (const ShapeText* text : texts) out += text->Get(ShapeText::kMark);
    out += "</g></svg>";
}

std::string StatusText(const CloneLine& line, bool check) {
    if (line.status == CloneStatus::kRebuilt && check) return line.changed ? "out of date" : "up to date";
    std::string status = StatusCode(line.status);
    std::replace(status.begin(), status.end(), '_', ' ');
    return status;
}

void AppendRow(std::string& out, const CloneLine& line, AnchorKind anchor, bool check) {
    const bool rebuilt = line.status == CloneStatus::kRebuilt;
    out += "<tr class=\"";
    out += RowClass(line);
    out += "\"><td>";
    AppendWhole(out, line.object);
    out += "</td><td>";
    AppendHtmlText(out, obj::Escaped(line.name));
    out += "</td><td>";
    out += StatusText(line, check);
    out += "</td><td>";
    if (!line.sourceName.empty()) AppendHtmlText(out, obj::Escaped(line.sourceName));
    if (line.sourceObject >= 0) {
        out += " (";
        AppendWhole(out, line.sourceObject);
        out += ')';
    }
    out += "</td><td>";
    if (rebuilt) out += AnchorKindName(anchor);
    out += "</td><td>";
    if (rebuilt && line.hasTranslation) {
        out += '(';
        out += Number(line.translation.x);
        out += ", ";
        out += Number(line.translation.y);
        out += ", ";
        out += Number(line.translation.z);
        out += ')';
    }
    out += "</td><td>";
    if (rebuilt) AppendWhole(out, line.vertices);
    out += "</td><td>";
    if (rebuilt) AppendWhole(out, line.faces);
    out += "</td><td>";
    if (rebuilt) out += line.changed ? "yes" : "no";
    out += "</td><td>";
    AppendHtmlText(out, Reason(line));
    out += "</td></tr>";
}

// 20,000 rather than 20000.
std::string Grouped(std::size_t n) {
    const std::string digits = std::to_string(n);
    std::string grouped;
    for (std::size_t k = 0; k < digits.size(); ++k) {
        if (k > 0 && (digits.size() - k) % 3 == 0) grouped += ',';
        grouped += digits[k];
    }
    return grouped;
}

std::string Counted(std::size_t n, const char* one, const char* many) {
    return Grouped(n) + " " + (n == 1 ? one : many);
}

void AppendLegend(std::string& out, bool check) {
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
    for (const Item& item : items) {
        out += "<li><svg width=\"28\" height=\"18\" viewBox=\"0 0 28 18\" aria-hidden=\"true\">";
        out += item.drawing;
        out += "</svg>";
        out += item.text;
        out += "</li>";
    }
    out += "</ul><p>Each outline is the convex hull of the object\u2019s used vertices in that view, at most " +
           std::to_string(kOutlineCorners) + " corners; hover over one for its name.</p>";
}

std::string Summary(const ReportTotals& totals, bool check) {
    const auto n = [](int count) { return static_cast<std::size_t>(count); };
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
    std::vector<bool> shapeFits;
    std::vector<bool> rowFits;
};

std::vector<FileShown> Prepare(const std::vector<ReportedFile>& files, const std::vector<FilePicture>& pictures,
                               bool check, platform::TaskPool* pool) {
    // Which outlines and rows stay, over the whole page: first by count...
    std::vector<std::uint8_t> shapeRanks;
    std::vector<std::uint8_t> rowRanks;
    const auto rowRank = [](const CloneLine& line) -> std::uint8_t {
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
    for (std::size_t f = 0, s = 0, r = 0; f < files.size(); ++f) {
        const FileReport& report = files[f].report;
        if (report.failed) continue;
        const FilePicture& picture = pictures[f];
        FileShown& file = shown[f];
        for (const Shape& shape : picture.shapes) {
            if (shapeKept[s++]) file.shapes.push_back(&shape);
        }
        file.views = LayOut(file.shapes);
        if (!file.views.empty) {
            file.drawn.resize(file.shapes.size());
            ForEach(pool, file.shapes.size(), [&](std::size_t k) {
                const Shape& shape = *file.shapes[k];
                file.drawn[k] = DrawShape(shape, file.views, LineOf(report.lines, shape.object), check);
            });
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
    ReportTotals all;
    int failed = 0;
    std::size_t shapesLeftOut = 0;
    std::size_t rowsLeftOut = 0;
    for (std::size_t f = 0; f < files.size(); ++f) {
        failed += files[f].report.failed ? 1 : 0;
        all.clones += files[f].totals.clones;
        all.rebuilt += files[f].totals.rebuilt;
        all.changed += files[f].totals.changed;
        if (files[f].report.failed) continue;
        shapesLeftOut += pictures[f].candidates - Kept(shown[f].shapeFits);
        rowsLeftOut += files[f].report.lines.size() - Kept(shown[f].rowFits);
    }

    std::string out =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
        "script-src 'unsafe-inline'\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>vintrax-update: ";
    out += check ? "check" : "update";
    out += "</title>\n<style>";
    out += kStyle;
    out += "</style>\n</head>\n<body>\n<h1>vintrax-update";
    out += check ? " --check" : "";
    out += "</h1>\n<p>" + Summary(all, check) + ", in " + Counted(files.size(), "file", "files");
    if (failed > 0) out += " (" + std::to_string(failed) + " failed)";
    out += ".</p>\n";
    if (shapesLeftOut > 0 || rowsLeftOut > 0) {
        std::string what;
        if (shapesLeftOut > 0) what = Counted(shapesLeftOut, "object", "objects") + " from the views";
        if (shapesLeftOut > 0 && rowsLeftOut > 0) what += " and ";
        if (rowsLeftOut > 0) what += Counted(rowsLeftOut, "clone", "clones") + " from the tables";
        out += "<p class=\"left\">To stay quick to open, the page shows at most " + Grouped(kPageOutlines) +
               " outlines and " + Grouped(kPageRows) + " table rows, in about 20 MB at most: it leaves out " + what +
               ". Changed and failed clones come first, then their sources, then an even sample of the rest.</p>\n";
    }
    AppendLegend(out, check);
    out += '\n';
    return out;
}

// A file's line of figures, its notes and its views.
void AppendFileViews(std::string& out, const ReportedFile& reported, const FilePicture& picture, const FileShown& file,
                     bool check) {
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
    std::sort(sourceObjects.begin(), sourceObjects.end());
    const auto sources =
        static_cast<std::size_t>(std::unique(sourceObjects.begin(), sourceObjects.end()) - sourceObjects.begin());
    out += "<p>" + Summary(reported.totals, check);
    if (heldBack > 0) out += " (" + std::to_string(heldBack) + " held back)";
    out += "; " + Counted(sources, "source", "sources") + ".</p>\n";
    for (const std::string& note : report.notes) out += "<p class=\"note\">Note: " + HtmlText(note) + "</p>\n";
    if (shapes.size() < picture.candidates) {
        out += "<p class=\"left\">The views show " + Grouped(shapes.size()) + " of " + Grouped(picture.candidates) +
               " objects.</p>\n";
    }
    AppendViews(out, file.views, shapes, texts);
    out += '\n';
}

// The table of a file's clones, the rows that fit.
void AppendFileTable(std::string& out, const FileReport& report, const FileShown& file, bool check) {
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
    for (std::size_t k = 0; k < file.rows.size(); ++k) {
        if (file.rowFits[k]) out += file.rows[k];
    }
    out += "</tbody></table>\n";
}

}  // namespace

void WritePage(platform::ByteSink& sink, const std::vector<ReportedFile>& files,
               const std::vector<FilePicture>& pictures, bool check, platform::TaskPool* pool) {
    std::vector<FileShown> shown = Prepare(files, pictures, check, pool);
    std::string out = PageHead(files, pictures, shown, check);
    sink.Write(out);

    for (std::size_t f = 0; f < files.size(); ++f) {
        const FileReport& report = files[f].report;
        out = "<section>\n<h2>" + HtmlText(report.path == "-" ? "<stdin>" : report.path) + "</h2>\n";
        if (report.failed) {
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
    sink.Write(std::string("<script>") + kScript + "</script>\n</body>\n</html>\n");
}

}  // namespace vintrax::update

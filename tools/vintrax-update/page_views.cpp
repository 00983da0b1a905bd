#include "tools/vintrax-update/page_views.h"

#include <algorithm>
#include <set>
#include <span>
#include <type_traits>
#include <utility>

namespace vintrax::update {
namespace {

using namespace std::string_view_literals;

// Each view at most this many pixels across, at the file's one scale.
constexpr double kViewPixels = 540;
// The scale bar at most this long, and the room it takes.
constexpr double kBarPixels = 150;
constexpr double kBarRoom = 40;
constexpr double kCaption = 20;
constexpr double kCaptionWidth = 240;
constexpr double kGap = 14;

const char* RoleClass(ShapeRole role) {
    switch (role) {
        case ShapeRole::kOther: return "o";
        case ShapeRole::kSource: return "s";
        case ShapeRole::kClone: return "c";
        case ShapeRole::kChanged: return "x";
        case ShapeRole::kNotRebuilt: return "n";
        case ShapeRole::kHeldBack: return "h";
        case ShapeRole::kCopy: return "k";
    }
    return "o";
}

// Pixels to a tenth, rounded by integer steps: what is written does not
// depend on how a C runtime prints a double.
long long Tenths(double pixels) {
    const double tenths = pixels * 10 + 0.5;
    // std::floor is a call into the C library here, and a full page rounds a
    // few hundred thousand numbers: the truncation, one down below zero.
    if (!(std::fabs(tenths) < 0x1p62)) return static_cast<long long>(std::floor(tenths));
    const auto whole = static_cast<long long>(tenths);
    return static_cast<double>(whole) > tenths ? whole - 1 : whole;
}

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
    // Written on the stack and appended in one piece (a full page writes a
    // million numbers): each step at most two numbers of 20 digits and a sign,
    // and a separator each.
    constexpr std::size_t kMostStep = 44;
    char text[1024];
    char* p = text;
    char* const full = text + sizeof text - kMostStep - 8;
    long long x = Tenths(box.X(outline[0].a));
    long long y = Tenths(box.Y(outline[0].b));
    *p++ = 'M';
    p = PutWhole(p, x);
    *p++ = ',';
    p = PutWhole(p, y);
    if (outline.size() == 1) {
        for (const char* dot = kDot; *dot != 0; ++dot) *p++ = *dot;
        out.append(text, static_cast<std::size_t>(p - text));
        return;
    }
    *p++ = 'l';
    for (std::size_t k = 1; k < outline.size(); ++k) {
        const long long toX = Tenths(box.X(outline[k].a));
        const long long toY = Tenths(box.Y(outline[k].b));
        // A minus sign parts two numbers as well as a comma does.
        if (k > 1 && toX >= x) *p++ = ',';
        p = PutWhole(p, toX - x);
        if (toY >= y) *p++ = ',';
        p = PutWhole(p, toY - y);
        x = toX;
        y = toY;
        if (p > full) {
            out.append(text, static_cast<std::size_t>(p - text));
            p = text;
        }
    }
    if (outline.size() > 2) *p++ = 'Z';
    out.append(text, static_cast<std::size_t>(p - text));
}

// A dot, or for "no anchor" a cross.
void AppendMark(std::string& out, const ViewBox& box, Point2 p, AnchorKind kind) {
    if (!Finite(p)) return;
    const long long x = Tenths(box.X(p.a));
    const long long y = Tenths(box.Y(p.b));
    char text[128];
    char* at = text;
    *at++ = 'M';
    const auto put = [&at](std::string_view part) {
        for (const char c : part) *at++ = c;
    };
    if (kind == AnchorKind::kNone) {
        at = PutWhole(at, x - 40);
        *at++ = ',';
        at = PutWhole(at, y);
        put("h80M");
        at = PutWhole(at, x);
        *at++ = ',';
        at = PutWhole(at, y - 40);
        put("v80");
    } else {
        at = PutWhole(at, x);
        *at++ = ',';
        at = PutWhole(at, y);
        put(kDot);
    }
    out.append(text, static_cast<std::size_t>(at - text));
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
    out += "<path class=\""sv;
    out += cls;
    out += "\" d=\""sv;
    const std::size_t data = out.size();
    draw(out);
    if (out.size() == data) {
        out.resize(start);
        return;
    }
    if constexpr (std::is_same_v<std::decay_t<Title>, std::nullptr_t>) {
        out += "\"/>"sv;
    } else {
        out += "\"><title>"sv;
        title(out);
        out += "</title></path>"sv;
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
    AppendShownName(out, shape.name);
    out += " (object "sv;
    AppendWhole(out, shape.object);
    out += ')';
    switch (shape.role) {
        case ShapeRole::kOther: return;
        case ShapeRole::kSource: out += ": source"sv; return;
        case ShapeRole::kClone:
        case ShapeRole::kChanged:
            if (line == nullptr) return;
            out += check ? ": checked against \""sv : ": rebuilt from \""sv;
            AppendShownName(out, line->sourceName);
            out += '"';
            out += ", anchors: "sv;
            out += AnchorKindName(shape.anchorKind);
            if (shape.role == ShapeRole::kChanged)
                out += check ? "; out of date (dashed: now)"sv : "; changed (dashed: before)"sv;
            return;
        case ShapeRole::kNotRebuilt:
        case ShapeRole::kHeldBack:
            if (line == nullptr) return;
            out += shape.role == ShapeRole::kHeldBack ? ": held back: " : ": not rebuilt: ";
            AppendHtmlText(out, Reason(*line));
            return;
        case ShapeRole::kCopy:
            out += ": a copy of \""sv;
            AppendShownName(out, shape.sourceName);
            out += "\", anchors: "sv;
            out += AnchorKindName(shape.anchorKind);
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
    // Appended in place: GCC 12 warns falsely about a sum of temporaries here.
    std::string text;
    if (k >= 0 && k <= 6) {
        text = std::to_string(d);
        text.append(static_cast<std::size_t>(k), '0');
    } else if (k < 0 && k >= -6) {
        text = "0.";
        text.append(static_cast<std::size_t>(-k - 1), '0');
        text += std::to_string(d);
    } else {
        text = std::to_string(d);
        text += 'e';
        text += std::to_string(k);
    }
    return text;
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

}  // namespace

Views LayOut(const std::vector<const Shape*>& shapes) {
    // Each view's extent first, in floats, then those into the shared axes:
    // the same extent, with a few comparisons per corner of 20,000 outlines.
    struct Extent {
        Point2 low;
        Point2 high;
        bool any = false;

        void Add(Point2 p) {
            if (!Finite(p)) return;
            if (!any) {
                low = high = p;
                any = true;
                return;
            }
            low = {std::min(low.a, p.a), std::min(low.b, p.b)};
            high = {std::max(high.a, p.a), std::max(high.b, p.b)};
        }
    };
    Extent extents[kViewCount];
    for (const Shape* shape : shapes) {
        for (int view = 0; view < kViewCount; ++view) {
            Extent& extent = extents[view];
            for (const Point2 p : shape->outline[static_cast<std::size_t>(view)]) extent.Add(p);
            for (const Point2 p : shape->previous[static_cast<std::size_t>(view)]) extent.Add(p);
            if (!shape->placed) continue;
            extent.Add(Project(shape->anchor, static_cast<View>(view)));
            extent.Add(Project(shape->sourceAnchor, static_cast<View>(view)));
        }
    }
    // The views share their axes: top and front X, front and side Y, top and
    // side Z (as -Z in the views' coordinates).
    Range axes[3];  // x, y, -z
    constexpr int kAxesOf[kViewCount][2] = {{0, 2}, {0, 1}, {2, 1}};
    for (int view = 0; view < kViewCount; ++view) {
        if (!extents[view].any) continue;
        for (const Point2 p : {extents[view].low, extents[view].high}) {
            axes[kAxesOf[view][0]].Add(p.a);
            axes[kAxesOf[view][1]].Add(p.b);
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

ShapeText DrawShape(const Shape& shape, const Views& views, const CloneLine* line, bool check) {
    const ViewBox* const boxes = views.boxes;
    ShapeText drawn;
    std::string& out = drawn.text;
    // About what it takes, so that the text is not grown step by step.
    std::size_t corners = 0;
    for (int view = 0; view < kViewCount; ++view) {
        corners += shape.outline[static_cast<std::size_t>(view)].size();
        corners += shape.previous[static_cast<std::size_t>(view)].size();
    }
    out.reserve(96 + shape.name.size() + 10 * corners + (shape.placed ? 224 : 0));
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

void AppendViews(std::string& out, const Views& views, const std::vector<const Shape*>& shapes,
                 const std::vector<const ShapeText*>& texts) {
    if (views.empty) {
        out += "<p>Nothing to draw: no object has a vertex that a face, line or point uses.</p>";
        return;
    }
    std::size_t size = views.head.size() + 16;
    for (const ShapeText* text : texts) size += text->text.size();
    out.reserve(out.size() + size);
    out += views.head;
    // Back to front: what only gives context first, sources last, so that one
    // still shows where a clone received it unmoved and covers it.
    for (const ShapeRole role : {ShapeRole::kOther, ShapeRole::kHeldBack, ShapeRole::kNotRebuilt, ShapeRole::kCopy,
                                 ShapeRole::kClone, ShapeRole::kChanged, ShapeRole::kSource}) {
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

}  // namespace vintrax::update

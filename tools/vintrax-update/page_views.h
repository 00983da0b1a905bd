// The three views of one file's shapes on the page, as SVG: laid out at one
// scale, each shape drawn once in parts, so that a full page keeps what fits
// and draws the parts in layers. Internal to the page.
#pragma once

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tools/vintrax-update/html_page.h"

namespace vintrax::update {

// Room between a view's frame and its drawing, in pixels.
inline constexpr double kMargin = 12;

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

// One file's three views, laid out at one scale for the shapes it may draw.
struct Views {
    bool empty = true;
    ViewBox boxes[kViewCount];
    std::string head;  // the drawing up to its shapes: frames, captions, scale bar
};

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

Views LayOut(const std::vector<const Shape*>& shapes);

ShapeText DrawShape(const Shape& shape, const Views& views, const CloneLine* line, bool check);

// The drawing of the shapes kept, each object one path across the views with
// its name once.
void AppendViews(std::string& out, const Views& views, const std::vector<const Shape*>& shapes,
                 const std::vector<const ShapeText*>& texts);

// `text` as HtmlText gives it, appended to `out`.
void AppendHtmlText(std::string& out, std::string_view text);

// A name as the page shows it: cut short and escaped as the report does,
// then as element text.
void AppendShownName(std::string& out, std::string_view name);

// Writes `n` in decimal at `at`, at most 20 bytes, and returns where it ends.
inline char* PutWhole(char* at, long long n) {
    auto magnitude = static_cast<unsigned long long>(n);
    if (n < 0) {
        *at++ = '-';
        magnitude = 0ull - magnitude;
    }
    // Most numbers a page writes are steps of a few pixels, in tenths.
    if (magnitude < 10) {
        *at = static_cast<char>('0' + magnitude);
        return at + 1;
    }
    // And corners' places, at most a few thousand tenths.
    if (magnitude < 10000) {
        const int digits = magnitude < 100 ? 2 : magnitude < 1000 ? 3 : 4;
        for (int k = digits - 1; k >= 0; --k) {
            at[k] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        }
        return at + digits;
    }
    return std::to_chars(at, at + 20, magnitude).ptr;
}

inline void AppendWhole(std::string& out, long long n) {
    char text[24];
    out.append(text, static_cast<std::size_t>(PutWhole(text, n) - text));
}

}  // namespace vintrax::update

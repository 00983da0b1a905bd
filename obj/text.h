// Line-level helpers the reader and the writer share, so both agree on where
// a line ends and what its statement is.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "obj/obj.h"

namespace vintrax::obj {

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

inline std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// The statement keyword of a line ("v", "f", "usemtl", ...); empty for blank and
// comment lines.
inline std::string_view Keyword(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i == line.size() || line[i] == '#') return {};
    std::size_t k = i;
    while (k < line.size() && !IsBlank(line[k])) ++k;
    return line.substr(i, k - i);
}

// The first LF or CR at or after p, or end. Sixteen (or eight) bytes at a
// time: lines are short, and a call per line is most of what splitting a
// file costs.
inline const char* FindLineBreak(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i lfs = _mm_set1_epi8('\n');
    const __m128i crs = _mm_set1_epi8('\r');
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int found = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, lfs), _mm_cmpeq_epi8(bytes, crs)));
        if (found != 0) return p + std::countr_zero(static_cast<unsigned>(found));
        p += 16;
    }
#endif
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHigh = 0x8080808080808080u;
    if constexpr (std::endian::native == std::endian::little) {
        while (end - p >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, p, 8);
            const std::uint64_t lf = word ^ (kOnes * '\n');
            const std::uint64_t cr = word ^ (kOnes * '\r');
            // A zero byte in either; exact for the first one, which is all
            // that is used.
            const std::uint64_t found = ((lf - kOnes) & ~lf & kHigh) | ((cr - kOnes) & ~cr & kHigh);
            if (found != 0) return p + std::countr_zero(found) / 8;
            p += 8;
        }
    }
    while (p != end && *p != '\n' && *p != '\r') ++p;
    return p;
}

// One line of a text: its content without the line end, the line end's
// kind, and where the next line starts.
struct Line {
    std::string_view content;
    std::size_t start = 0;
    std::size_t next = 0;
    LineEnd end = LineEnd::kLF;
    bool ended = false;  // false for a last line without a line end
};

// The line that starts at `start` (< text.size()).
inline Line LineAt(std::string_view text, std::size_t start) {
    const char* const base = text.data();
    const char* const breakAt = FindLineBreak(base + start, base + text.size());
    Line line;
    line.start = start;
    line.content = std::string_view(base + start, static_cast<std::size_t>(breakAt - base) - start);
    std::size_t next = static_cast<std::size_t>(breakAt - base);
    if (next < text.size()) {
        line.ended = true;
        if (text[next] == '\n') {
            line.end = LineEnd::kLF;
            ++next;
        } else if (next + 1 < text.size() && text[next + 1] == '\n') {
            line.end = LineEnd::kCRLF;
            next += 2;
        } else {
            line.end = LineEnd::kCR;
            ++next;
        }
    }
    line.next = next;
    return line;
}

// The UTF-8 byte order mark: it stays in the text (and so in the output), but
// is no part of the first line's statement.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace vintrax::obj

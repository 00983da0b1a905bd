// The numbers of the lines that make up nearly all of a large file (v, vt, vn,
// f), read without std::from_chars where that is exact. Each function either
// reads a plain number, the way std::from_chars would, or returns false having
// read nothing: the reader then reads the line the general way, which gives
// the same value or the precise error.
//
// Written by hand because the float parse is most of a large file's reading:
// std::from_chars takes some 250 instructions per number, and a general
// library (fast_float) about 200, while decimal texts of up to 15 digits with
// a small power of ten, which is what exporters write, take a few dozen here.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

namespace vintrax::obj {

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The run of digits that starts at p, up to eight of them: its length, and
// its value in `value`. Reads the eight bytes at p, which must be readable;
// the usual eight-bytes-at-once arithmetic, for little-endian machines.
inline int ReadDigitRun(const char* p, std::uint64_t& value) {
    std::uint64_t v = 0;
    std::memcpy(&v, p, 8);
    const std::uint64_t x = v ^ 0x3030303030303030u;  // a digit byte becomes its value
    // Bytes whose value is 10 or more (no carries: the high bit is masked first).
    const std::uint64_t other = (((x & 0x7F7F7F7F7F7F7F7Fu) + 0x7676767676767676u) | x) & 0x8080808080808080u;
    const int length = other == 0 ? 8 : std::countr_zero(other) / 8;
    if (length == 0) return 0;
    // The digits to the top, zeros (leading zero digits) below them.
    std::uint64_t d = length == 8 ? x : x << (8 * (8 - length));
    d = d * 10 + (d >> 8);
    value = (((d & 0x000000FF000000FFu) * (100 + (1000000ull << 32))) +
             (((d >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32)))) >>
            32;
    return length;
}

// A positive index of one to seven digits without leading zeros at p, where
// eight bytes are readable: little-endian only, for the bulk of element lines.
inline bool ReadShortIndex(const char*& p, int& out) {
    std::uint64_t value = 0;
    const int length = ReadDigitRun(p, value);
    if (length == 0 || length == 8 || *p == '0') return false;
    out = static_cast<int>(value);
    p += length;
    return true;
}

// Appends the digits at p (to `end`) to mantissa, keeping it below 10^15 (so
// an exact double), counting them into `count`. False past 15 significant
// digits. Bytes up to `readable` may be read (a digit run ends at `end`,
// which is a line's end or the text's).
inline bool ReadDigits(const char*& p, const char* end, const char* readable, std::uint64_t& mantissa, int& count) {
    static constexpr std::uint64_t kLimit[] = {1000000000000000u, 100000000000000u, 10000000000000u,
                                               1000000000000u,    100000000000u,    10000000000u,
                                               1000000000u,       100000000u,       10000000u};
    static constexpr std::uint64_t kScale[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
    if constexpr (std::endian::native == std::endian::little) {
        while (readable - p >= 8) {
            std::uint64_t value = 0;
            const int length = ReadDigitRun(p, value);
            if (length == 0) return true;
            if (mantissa >= kLimit[length]) return false;
            mantissa = mantissa * kScale[length] + value;
            p += length;
            count += length;
            if (length < 8) return true;
        }
    }
    for (; p != end && IsDigit(*p); ++p) {
        if (mantissa >= 100000000000000u) return false;
        mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
        ++count;
    }
    return true;
}

// [-]digits[.digits][(e|E)[+|-]digits] ending at `end` or a blank, with at
// most 15 significant digits and a result in the normal float range (or a
// zero). Then the text is m * 10^e with m and 10^|e| exact doubles, so one
// IEEE multiplication or division rounds it once to the nearest double d. d
// rounds to the same float as the exact value unless d lies exactly halfway
// between two floats (a double always lies on the same side of any such
// midpoint as the value it rounds), and those are left to std::from_chars.
// (Division is used only near such midpoints; see below.)
// Bytes up to `readable` (at least `end`) may be read, as ReadDigits says.
inline bool ReadPlainFloat(const char*& at, const char* end, float& out, const char* readable = nullptr) {
    if (readable == nullptr) readable = end;
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    static constexpr double kInversePowers[] = {1e0,   1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,
                                                1e-8,  1e-9,  1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15,
                                                1e-16, 1e-17, 1e-18, 1e-19, 1e-20, 1e-21, 1e-22};
    const char* p = at;
    const bool negative = p != end && *p == '-';
    if (negative) ++p;
    std::uint64_t mantissa = 0;
    int integerDigits = 0;
    int fractionDigits = 0;
    if (!ReadDigits(p, end, readable, mantissa, integerDigits)) return false;
    if (p != end && *p == '.') {
        ++p;
        if (!ReadDigits(p, end, readable, mantissa, fractionDigits)) return false;
    }
    if (integerDigits + fractionDigits == 0) return false;
    int exponent = -fractionDigits;
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool down = p != end && *p == '-';
        if (p != end && (*p == '-' || *p == '+')) ++p;
        if (p == end || !IsDigit(*p)) return false;
        int power = 0;
        for (; p != end && IsDigit(*p); ++p) {
            if (power > 1000) return false;
            power = power * 10 + (*p - '0');
        }
        exponent += down ? -power : power;
    }
    if (p != end && *p != ' ' && *p != '\t') return false;
    if (mantissa == 0) {
        out = negative ? -0.0f : 0.0f;
        at = p;
        return true;
    }
    if (exponent < -22 || exponent > 22) return false;
    const double m = static_cast<double>(mantissa);
    double d = 0;
    if (exponent >= 0) {
        d = m * kPowers[exponent];
    } else {
        // A product with the rounded reciprocal is within 2 double ulps of
        // the exact quotient, and a division takes several times as long. It
        // rounds to the same float unless it lies within those ulps of a
        // midpoint between floats: then the exactly rounded division decides.
        d = m * kInversePowers[-exponent];
        const std::uint64_t low = std::bit_cast<std::uint64_t>(d) & 0x1FFFFFFFu;
        if (low - (0x10000000u - 4) <= 8) d = m / kPowers[-exponent];
    }
    if (!(d >= static_cast<double>(std::numeric_limits<float>::min()) &&
          d <= static_cast<double>(std::numeric_limits<float>::max())))
        return false;
    // The 29 bits of a normal double below a float's precision, halfway.
    if ((std::bit_cast<std::uint64_t>(d) & 0x1FFFFFFFu) == 0x10000000u) return false;
    const float f = static_cast<float>(d);
    out = negative ? -f : f;
    at = p;
    return true;
}

// After the run of digits at p (ending at `end` or before): eight bytes at
// a time where bytes up to `readable` may be read, as ReadDigits does.
inline const char* SkipDigits(const char* p, const char* end, const char* readable) {
    if constexpr (std::endian::native == std::endian::little) {
        while (readable - p >= 8) {
            std::uint64_t v = 0;
            std::memcpy(&v, p, 8);
            const std::uint64_t x = v ^ 0x3030303030303030u;
            const std::uint64_t other = (((x & 0x7F7F7F7F7F7F7F7Fu) + 0x7676767676767676u) | x) & 0x8080808080808080u;
            if (other != 0) return p + std::countr_zero(other) / 8;
            p += 8;
        }
    }
    while (p != end && IsDigit(*p)) ++p;
    return p;
}

// Passes over [-]digits[.digits] ending at `end` or a blank, with at least
// one digit and at most 38 before the point: a text std::from_chars reads as
// a finite float below 10^38, or as one too small for a float, which the
// reader takes as a zero. Either way the general reading accepts it. For the
// numbers that are only counted (vt, vn), where the value's conversion is
// most of the cost. False, having passed nothing, for anything else (an
// exponent too), which the caller reads the full way.
inline bool SkipPlainNumber(const char*& at, const char* end, const char* readable) {
    const char* p = at;
    if (p != end && *p == '-') ++p;
    const char* const integer = p;
    p = SkipDigits(p, end, readable);
    const auto integerDigits = p - integer;
    auto digits = integerDigits;
    if (p != end && *p == '.') {
        const char* const fraction = ++p;
        p = SkipDigits(p, end, readable);
        digits += p - fraction;
    }
    if (digits == 0 || integerDigits > 38) return false;
    if (p != end && *p != ' ' && *p != '\t') return false;
    at = p;
    return true;
}

// [-]digits, at most 9 of them (so it never overflows), not 0. What follows
// is for the caller to check. Bytes up to `readable` may be read. Inline and
// without ReadDigits' mantissa bookkeeping: an element line is mostly these.
inline bool ReadPlainIndex(const char*& at, const char* end, int& out, const char* readable = nullptr) {
    if (readable == nullptr) readable = end;
    const char* p = at;
    const bool negative = p != end && *p == '-';
    if (negative) ++p;
    const char* const first = p;
    std::uint64_t value = 0;
    bool more = true;
    if constexpr (std::endian::native == std::endian::little) {
        if (readable - p >= 8) {
            const int length = ReadDigitRun(p, value);
            p += length;
            more = length == 8;
        }
    }
    // Past eight digits (or near the end of the text) a digit at a time; a
    // tenth digit is a refusal, so at most ten are read.
    if (more) {
        for (; p != end && IsDigit(*p) && p - first < 10; ++p) value = value * 10 + static_cast<unsigned>(*p - '0');
    }
    if (p == first || p - first > 9 || value == 0) return false;
    out = negative ? -static_cast<int>(value) : static_cast<int>(value);
    at = p;
    return true;
}

}  // namespace vintrax::obj

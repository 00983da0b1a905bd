// Float text for generated lines. Internal to the OBJ library.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace vintrax::obj {

// The eight decimal digits of value (below 10^8, with leading zeros) as the
// bytes of one little-endian word, the first digit lowest: halves of four
// digits, then pairs, then digits, each split by a multiply (x * 10486 >> 20
// is x / 100 below 10^4, x * 103 >> 10 is x / 10 below 100).
inline std::uint64_t EightDigits(std::uint64_t value) {
    std::uint64_t x = (value / 10000) | ((value % 10000) << 32);
    const std::uint64_t hundreds = ((x * 10486) >> 20) & 0x0000007F0000007Full;
    x = hundreds | ((x - hundreds * 100) << 16);
    const std::uint64_t tens = ((x * 103) >> 10) & 0x000F000F000F000Full;
    x = tens | ((x - tens * 10) << 8);
    return x + 0x3030303030303030ull;
}

// The number of decimal digits of value (at least one).
inline int DecimalLength(std::uint64_t value) {
    static constexpr std::uint64_t kPowers[] = {1ull,
                                                10ull,
                                                100ull,
                                                1000ull,
                                                10000ull,
                                                100000ull,
                                                1000000ull,
                                                10000000ull,
                                                100000000ull,
                                                1000000000ull,
                                                10000000000ull,
                                                100000000000ull,
                                                1000000000000ull,
                                                10000000000000ull,
                                                100000000000000ull,
                                                1000000000000000ull,
                                                10000000000000000ull,
                                                100000000000000000ull,
                                                1000000000000000000ull,
                                                10000000000000000000ull};
    // 1233 / 4096 is just above log10(2): the count from the bit length, one
    // short at most.
    int length = static_cast<int>((std::bit_width(value | 1) * 1233) >> 12);
    if (length < 20 && value >= kPowers[length]) ++length;
    return length == 0 ? 1 : length;
}

// digits * 10^power (digits > 0, at most nine of them, no trailing zeros) in
// std::to_chars' form for a float's shortest text: fixed unless scientific
// is shorter, and a float's exponent has two digits. Writes up to 32 bytes
// from `at`, past the text's end too.
inline char* PutDecimalForm(char* at, std::uint64_t digits, int power) {
    const int count = DecimalLength(digits);
    // The digits from text[0], then zeros: whole words of them are copied.
    char text[24] = {};
    if constexpr (std::endian::native == std::endian::little) {
        const std::uint64_t low = count == 9 ? digits % 100000000 : digits;
        const std::uint64_t word = EightDigits(low) >> (count >= 8 ? 0 : 8 * (8 - count));
        if (count == 9) {
            text[0] = static_cast<char>('0' + digits / 100000000);
            std::memcpy(text + 1, &word, 8);
        } else {
            std::memcpy(text, &word, 8);
        }
    } else {
        std::uint64_t rest = digits;
        for (int i = count - 1; i >= 0; --i, rest /= 10) text[i] = static_cast<char>('0' + rest % 10);
    }
    const int scientificExponent = power + count - 1;
    const int scientificLength = count + (count > 1 ? 1 : 0) + 4;  // d.ddde+XX
    const int fixedLength =
        scientificExponent >= 0 ? (power >= 0 ? count + power : count + 1) : count + 1 - scientificExponent;
    if (fixedLength <= scientificLength) {
        if (scientificExponent < 0) {
            // At most three zeros after the point: more, and scientific is shorter.
            std::memcpy(at, "0.000000", 8);
            at += 1 - scientificExponent;
            std::memcpy(at, text, 16);
            return at + count;
        }
        if (power >= 0) {
            // At most five zeros: more, and scientific is shorter.
            std::memcpy(at, text, 16);
            std::memcpy(at + count, "00000000", 8);
            return at + count + power;
        }
        const int whole = scientificExponent + 1;
        std::memcpy(at, text, 16);
        at[whole] = '.';
        std::memcpy(at + whole + 1, text + whole, 16);
        return at + count + 1;
    }
    *at = text[0];
    int length = 1;
    if (count > 1) {
        at[1] = '.';
        std::memcpy(at + 2, text + 1, 16);
        length = count + 1;
    }
    at += length;
    *at++ = 'e';
    *at++ = scientificExponent < 0 ? '-' : '+';
    const int magnitude = scientificExponent < 0 ? -scientificExponent : scientificExponent;
    *at++ = static_cast<char>('0' + magnitude / 10);
    *at++ = static_cast<char>('0' + magnitude % 10);
    return at;
}

// `value` as std::to_chars writes it, where it is exactly a decimal of at
// most seven significant digits (0.5, 3.75, 120: what people and many
// exporters write, and what moving such a part by such a step gives); null
// for any other value (having maybe written a sign, which the caller's
// fallback writes over). Such a decimal is the shortest text that reads back
// as the value: a shorter one lies at least a unit of its last digit away,
// more than half the float's spacing there.
inline char* PutShortDecimal(char* at, float value) {
    static constexpr std::uint64_t kPowersOf5[] = {1, 5, 25, 125, 625, 3125, 15625, 78125, 390625, 1953125, 9765625};
    const auto bits = std::bit_cast<std::uint32_t>(value);
    const int biased = static_cast<int>(bits >> 23 & 0xFF);
    const bool negative = (bits >> 31) != 0;
    if (biased == 0xFF || (biased == 0 && (bits & 0x7FFFFFFF) != 0)) return nullptr;  // not finite, or subnormal
    if (negative) *at++ = '-';
    if (biased == 0) {
        *at++ = '0';
        return at;
    }
    // value = digits * 10^power exactly, digits without trailing zeros.
    std::uint64_t digits = (bits & 0x7FFFFF) | 0x800000;
    int exponent = biased - 150;
    const int zeroBits = std::countr_zero(digits);
    digits >>= zeroBits;
    exponent += zeroBits;
    int power = 0;
    if (exponent >= 0) {
        if (exponent > 39) return nullptr;
        digits <<= exponent;
        while (digits % 10 == 0) {
            digits /= 10;
            ++power;
        }
    } else {
        // An odd multiple of 2^exponent is one of 10^exponent times 5^-exponent.
        if (exponent < -10) return nullptr;
        digits *= kPowersOf5[-exponent];
        power = exponent;
    }
    if (digits >= 10000000) return nullptr;
    return PutDecimalForm(at, digits, power);
}

// `value` as std::to_chars writes it, for a finite float from about 3e-8 to
// 2.7e8 whose shortest text has no digits left of a zero exponent (so not
// 1.2345679e+08, whose fixed form std::to_chars writes as the exact integer);
// null otherwise (having maybe written a sign). The rebuilt coordinates of a
// large part are mostly such values, and std::to_chars' general search takes
// some 400 instructions each; this takes a few dozen.
//
// The shortest text is the decimal with fewest digits inside the interval of
// reals that round to the value (its ends included when the value's
// significand is even), and of those the nearest to the value, ties to an
// even last digit. Here in exact integer arithmetic: the value and the
// interval's ends are scaled by 10^-k for a k at which the interval spans
// more than one unit, so it holds a grid point; then, while it still holds a
// multiple of ten, one digit more is dropped, keeping what rounding the value
// needs (the last digit dropped, and whether any below it was not zero).
inline char* PutShortestFloat(char* at, float value) {
    static constexpr std::uint64_t kPowersOf5[] = {1,         5,          25,         125,        625,     3125,
                                                   15625,     78125,      390625,     1953125,    9765625, 48828125,
                                                   244140625, 1220703125, 6103515625, 30517578125};
    const auto bits = std::bit_cast<std::uint32_t>(value);
    const int biased = static_cast<int>(bits >> 23 & 0xFF);
    if (biased == 0xFF || biased == 0) return nullptr;
    if ((bits >> 31) != 0) *at++ = '-';
    const std::uint64_t significand = (bits & 0x7FFFFF) | 0x800000;
    // In units of a quarter of the value's spacing: the value, and the ends
    // halfway to its neighbours (the one below is nearer at a power of two).
    const std::uint64_t middle = significand * 4;
    const std::uint64_t low = middle - ((bits & 0x7FFFFF) == 0 && biased > 1 ? 1 : 2);
    const std::uint64_t high = middle + 2;
    const bool endsIncluded = (significand & 1) == 0;
    const int unit = biased - 152;  // a quarter of the spacing is 2^unit
    // 10^k <= 2^(unit + 1), less than the interval's width (3 or 4 units).
    // 78913 / 2^18 is just above log10(2); the shift floors negatives too.
    int k = ((unit + 1) * 78913) >> 18;
    if (k > 0 || k < -15) return nullptr;
    const int shift = -(unit - k);  // scaled = x * 5^-k * 2^(unit - k)
    std::uint64_t lowFloor, highFloor, floor;
    bool lowExact, highExact;
    int above;        // the value's scaled fraction against one half: -1, 0, 1
    bool belowExact;  // whether that fraction is zero
    const std::uint64_t five = kPowersOf5[-k];
    if (shift <= 0) {
        lowFloor = (low * five) << -shift;
        highFloor = (high * five) << -shift;
        floor = (middle * five) << -shift;
        lowExact = highExact = belowExact = true;
        above = -1;
    } else {
        const std::uint64_t mask = (std::uint64_t{1} << shift) - 1;
        const std::uint64_t half = std::uint64_t{1} << (shift - 1);
        const std::uint64_t l = low * five, h = high * five, m = middle * five;
        lowFloor = l >> shift;
        highFloor = h >> shift;
        floor = m >> shift;
        lowExact = (l & mask) == 0;
        highExact = (h & mask) == 0;
        belowExact = (m & mask) == 0;
        above = (m & mask) > half ? 1 : (m & mask) == half ? 0 : -1;
    }
    // The grid points inside the interval.
    std::uint64_t first = lowFloor + (lowExact && endsIncluded ? 0 : 1);
    std::uint64_t last = highFloor - (highExact && !endsIncluded ? 1 : 0);
    if (first > last) return nullptr;
    while ((first + 9) / 10 <= last / 10) {
        first = (first + 9) / 10;
        last /= 10;
        const auto dropped = static_cast<int>(floor % 10);
        floor /= 10;
        above = dropped > 5 || (dropped == 5 && !belowExact) ? 1 : dropped == 5 ? 0 : -1;
        belowExact = belowExact && dropped == 0;
        ++k;
    }
    if (k > 0) return nullptr;
    std::uint64_t digits = floor + (above > 0 || (above == 0 && (floor & 1) != 0) ? 1 : 0);
    digits = std::clamp(digits, first, last);
    return PutDecimalForm(at, digits, k);
}

}  // namespace vintrax::obj

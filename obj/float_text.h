// Float text for generated lines. Internal to the OBJ library.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

namespace vintrax::obj {

// `value` as std::to_chars writes it, where it is exactly a decimal of at
// most seven significant digits (0.5, 3.75, 120: what people and many
// exporters write, and what moving such a part by such a step gives); null,
// having written nothing, for any other value. Such a decimal is the shortest
// text that reads back as the value: a shorter one lies at least a unit of
// its last digit away, more than half the float's spacing there. Then the
// form is std::to_chars' own choice: fixed unless scientific is shorter.
// std::to_chars' general search takes some 400 instructions a number.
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
    char text[8];
    int count = 0;
    for (std::uint64_t rest = digits; rest > 0; rest /= 10) text[7 - count++] = static_cast<char>('0' + rest % 10);
    const char* const first = text + 8 - count;
    const int scientificExponent = power + count - 1;
    const int scientificLength = count + (count > 1 ? 1 : 0) + 4;  // d.ddde+XX: a float's exponent has two digits
    const int fixedLength =
        scientificExponent >= 0 ? (power >= 0 ? count + power : count + 1) : count + 1 - scientificExponent;
    if (fixedLength <= scientificLength) {
        if (scientificExponent < 0) {
            *at++ = '0';
            *at++ = '.';
            for (int i = 0; i < -scientificExponent - 1; ++i) *at++ = '0';
            return std::copy(first, first + count, at);
        }
        for (int i = 0; i < count; ++i) {
            if (i == scientificExponent + 1) *at++ = '.';
            *at++ = first[i];
        }
        for (int i = 0; i < power; ++i) *at++ = '0';
        return at;
    }
    *at++ = first[0];
    if (count > 1) {
        *at++ = '.';
        at = std::copy(first + 1, first + count, at);
    }
    *at++ = 'e';
    *at++ = scientificExponent < 0 ? '-' : '+';
    const int magnitude = scientificExponent < 0 ? -scientificExponent : scientificExponent;
    *at++ = static_cast<char>('0' + magnitude / 10);
    *at++ = static_cast<char>('0' + magnitude % 10);
    return at;
}

}  // namespace vintrax::obj

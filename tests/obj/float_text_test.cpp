#include "obj/float_text.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>

namespace vintrax::obj {
namespace {

std::string Standard(float value) {
    char text[64];
    return std::string(text, static_cast<std::size_t>(std::to_chars(text, text + sizeof text, value).ptr - text));
}

// The short text, or "" where the general formatting is left to do it.
std::string Short(float value) {
    char text[64];
    char* end = PutShortDecimal(text, value);
    return end == nullptr ? std::string() : std::string(text, static_cast<std::size_t>(end - text));
}

TEST(ObjFloatText, ShortDecimalsAreWrittenAsToCharsWritesThemAndTheRestAreLeftToIt) {
    struct Case {
        float value;
        const char* text;  // "" for a value left to std::to_chars
    };
    const Case cases[] = {
        {0.0f, "0"},
        {-0.0f, "-0"},
        {3.75f, "3.75"},
        {-0.5f, "-0.5"},
        {120.0f, "120"},
        {1234567.0f, "1234567"},
        {0.0078125f, "0.0078125"},
        {0.0001f, ""},                    // not exactly a decimal
        {0.1f, ""},                       // likewise
        {1e7f, "1e+07"},                  // scientific is shorter
        {12000000.0f, "1.2e+07"},         // likewise
        {1200000.0f, "1200000"},          // a tie with "1.2e+06": fixed
        {100.0f, "100"},                  // shorter than "1e+02"
        {10000.0f, "10000"},              // a tie with "1e+04"
        {100000.0f, "1e+05"},             // shorter than "100000"
        {0.0009765625f, "0.0009765625"},  // 2^-10: seven digits, a tie with "9.765625e-04"
        {0.00048828125f, ""},             // 2^-11: eight digits
        {1.2345678e9f, ""},               // eight significant digits
        {16777216.0f, ""},                // 2^24: eight digits
        {std::numeric_limits<float>::infinity(), ""},
        {std::numeric_limits<float>::quiet_NaN(), ""},
        {std::numeric_limits<float>::denorm_min(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Standard(c.value));
        const std::string made = Short(c.value);
        EXPECT_EQ(made, c.text);
        if (!made.empty()) {
            EXPECT_EQ(made, Standard(c.value));
        }
    }
}

// Every float it takes, in ranges and at random: the same text as std::to_chars.
TEST(ObjFloatText, EveryValueItWritesMatchesToChars) {
    int written = 0;
    const auto check = [&](float value) {
        const std::string made = Short(value);
        if (made.empty()) return;
        ++written;
        ASSERT_EQ(made, Standard(value)) << std::bit_cast<std::uint32_t>(value);
    };
    // Steps of a power of two below one and above, where most short decimals lie.
    for (int step = -12; step <= 12; step += 3) {
        for (int k = -5000; k <= 5000; ++k) check(std::ldexp(static_cast<float>(k), step));
    }
    std::mt19937 random(7);
    for (int i = 0; i < 2000000; ++i) check(std::bit_cast<float>(static_cast<std::uint32_t>(random())));
    EXPECT_GT(written, 50000);
}

std::string Shortest(float value) {
    char text[64];
    char* end = PutShortestFloat(text, value);
    return end == nullptr ? std::string() : std::string(text, static_cast<std::size_t>(end - text));
}

// The cases where the nearest shortest decimal is not the value rounded at
// the interval's scale, and the forms: the same text as std::to_chars.
TEST(ObjFloatText, ShortestDigitsAreWrittenAsToCharsWritesThem) {
    struct Case {
        float value;
        const char* text;  // "" for a value left to std::to_chars
    };
    const Case cases[] = {
        {0.1f, "0.1"},                      // the interval holds a much shorter decimal than its scale
        {-0.3f, "-0.3"},                    //
        {2097152.2f, "2097152.2"},          // 2^21 + 0.25: a tie of .2 and .3, to the even digit
        {2097152.8f, "2097152.8"},          // 2^21 + 0.75: a tie of .7 and .8
        {8388608.0f, "8388608"},            // 2^23: the gap below is half the gap above
        {0.00012801023f, "0.00012801023"},  // three zeros after the point: still fixed
        {1.2345678e-5f, "1.2345678e-05"},   // four: scientific is shorter
        {123456.79f, "123456.79"},          //
        {4.9898067f, "4.9898067"},          //
        {16777216.0f, "16777216"},          // 2^24
        {3e-8f, "3e-08"},                   // near the lower end of the range it takes
        {1e-9f, ""},                        // below it
        {1.2345679e8f, ""},                 // digits left of a zero exponent: exact integer in fixed form
        {std::numeric_limits<float>::infinity(), ""},
        {std::numeric_limits<float>::denorm_min(), ""},
        {0.0f, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Standard(c.value));
        const std::string made = Shortest(c.value);
        EXPECT_EQ(made, c.text);
        if (!made.empty()) {
            EXPECT_EQ(made, Standard(c.value));
        }
    }
}

// Every float in its range was compared once (845,571,688 of them, all the
// same); here a stratified sample: every 2^k-th bit pattern with a prime
// stride offset, the neighbours of every power of two and of ten, and random.
TEST(ObjFloatText, EveryShortestValueItWritesMatchesToChars) {
    long written = 0;
    const auto check = [&](std::uint32_t bits) {
        const float value = std::bit_cast<float>(bits);
        const std::string made = Shortest(value);
        if (made.empty()) return;
        ++written;
        ASSERT_EQ(made, Standard(value)) << bits;
    };
    for (std::uint64_t bits = 0; bits < (std::uint64_t{1} << 32); bits += 4093) check(static_cast<std::uint32_t>(bits));
    for (int exponent = 1; exponent < 255; ++exponent) {
        for (std::uint32_t sign = 0; sign < 2; ++sign) {
            const std::uint32_t power = sign << 31 | static_cast<std::uint32_t>(exponent) << 23;
            for (std::uint32_t d = 0; d < 64; ++d) {
                check(power + d);
                check(power - d);
            }
        }
    }
    for (int power = -10; power <= 10; ++power) {
        const auto bits = std::bit_cast<std::uint32_t>(std::pow(10.0f, static_cast<float>(power)));
        for (std::uint32_t d = 0; d < 4096; ++d) {
            check(bits + d);
            check(bits - d);
        }
    }
    std::mt19937 random(11);
    for (int i = 0; i < 2000000; ++i) check(static_cast<std::uint32_t>(random()));
    EXPECT_GT(written, 500000);
}

}  // namespace
}  // namespace vintrax::obj

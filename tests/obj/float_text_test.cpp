#include "obj/float_text.h"

#include <bit>
#include <charconv>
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

}  // namespace
}  // namespace vintrax::obj

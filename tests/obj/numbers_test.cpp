#include "obj/numbers.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace vintrax::obj {
namespace {

// What the reader's general path makes of the text.
std::uint32_t GeneralBits(const std::string& text) {
    float value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return std::bit_cast<std::uint32_t>(value);
}

// Reads `text`, followed by a blank, the fast way; false when it is refused.
bool FastBits(const std::string& text, std::uint32_t& bits, std::size_t& consumed) {
    const std::string line = text + " rest";
    const char* at = line.data();
    float value = 0;
    if (!ReadPlainFloat(at, line.data() + line.size(), value)) return false;
    bits = std::bit_cast<std::uint32_t>(value);
    consumed = static_cast<std::size_t>(at - line.data());
    return true;
}

TEST(ObjNumbers, PlainFloatsReadAsFromCharsDoesAndTheRestAreLeftToIt) {
    struct Case {
        const char* text;
        bool fast;
    };
    const Case cases[] = {
        {"0", true},
        {"-0.000", true},  // a negative zero
        {"12.5", true},
        {"-0.00016595604", true},
        {".5", true},
        {"5.", true},
        {"1e3", true},
        {"2.5E-3", true},
        {"123456789012345", true},    // 15 digits
        {"1234567890123456", false},  // 16: not an exact double in general
        {"16777217", false},          // exactly halfway between two floats
        {"3.4028235e38", false},      // past 10^22
        {"1e-40", false},             // below the normal range
        {"+1", false},
        {"1e", false},
        {"1e+", false},
        {"-", false},
        {".", false},
        {"inf", false},
        {"nan", false},
        {"0x10", false},
        {"1.5#", false},
        {"1,5", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::uint32_t bits = 0;
        std::size_t consumed = 0;
        const bool fast = FastBits(c.text, bits, consumed);
        EXPECT_EQ(fast, c.fast);
        if (fast) {
            EXPECT_EQ(bits, GeneralBits(c.text));
            EXPECT_EQ(consumed, std::string(c.text).size());
        }
    }
}

// Exporters' formats (shortest, %.6f, %.9g, %e) of random floats across many
// magnitudes, and random digit strings: whatever the fast path reads must be
// what std::from_chars reads, bit for bit.
TEST(ObjNumbers, EveryFloatTheFastPathReadsHasFromCharsBits) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> magnitude(-12, 12);
    int read = 0;
    for (int i = 0; i < 200000; ++i) {
        const float value = unit(random) * std::pow(10.0f, static_cast<float>(magnitude(random)));
        char text[64];
        switch (i % 5) {
            case 0: *std::to_chars(text, text + 63, value).ptr = '\0'; break;
            case 1: std::snprintf(text, sizeof text, "%.6f", static_cast<double>(value)); break;
            case 2: std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value)); break;
            case 3: std::snprintf(text, sizeof text, "%e", static_cast<double>(value)); break;
            default: {
                // Up to 15 random digits with a point somewhere.
                std::string digits = random() % 2 ? "-" : "";
                const int count = 1 + static_cast<int>(random() % 15);
                const int point = static_cast<int>(random() % static_cast<unsigned>(count + 1));
                for (int d = 0; d < count; ++d) {
                    if (d == point) digits += '.';
                    digits += static_cast<char>('0' + random() % 10);
                }
                std::snprintf(text, sizeof text, "%s", digits.c_str());
            }
        }
        std::uint32_t bits = 0;
        std::size_t consumed = 0;
        if (!FastBits(text, bits, consumed)) continue;
        ++read;
        ASSERT_EQ(bits, GeneralBits(text)) << text;
    }
    EXPECT_GT(read, 150000);  // the fast path does take the common forms
}

TEST(ObjNumbers, PlainIndexesAreNonZeroAndCannotOverflow) {
    struct Case {
        const char* text;
        int value;   // 0: refused
        int onLine;  // what ReadShortIndex makes of it on an element line; 0: refused
    };
    const Case cases[] = {
        {"7", 7, 7},
        {"-12", -12, 0},
        {"1234567", 1234567, 1234567},
        {"12345678", 12345678, 0},  // eight may be more: only the plain reading
        {"123456789", 123456789, 0},
        {"1234567890", 0, 0},
        {"0", 0, 0},
        {"-0", 0, 0},
        {"07", 7, 0},  // a leading zero: only the plain reading
        {"-", 0, 0},
        {"", 0, 0},
        {"+3", 0, 0},
        {"/2", 0, 0},
        {"38/39", 38, 38},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = c.text;
        const char* at = text.data();
        int value = 0;
        const bool read = ReadPlainIndex(at, text.data() + text.size(), value);
        EXPECT_EQ(read, c.value != 0);
        if (read) {
            EXPECT_EQ(value, c.value);
        }
        // As the last of a line, with the line end and eight more bytes after it.
        const std::string line = text + "\n12345678";
        const char* p = line.data();
        int shortValue = 0;
        const bool readShort = ReadShortIndex(p, shortValue);
        EXPECT_EQ(readShort, c.onLine != 0);
        if (readShort) {
            EXPECT_EQ(shortValue, c.onLine);
            EXPECT_EQ(static_cast<std::size_t>(p - line.data()), std::to_string(c.onLine).size());
        }
    }
}

// What is passed over unread must be what the general reading accepts: a
// whole token std::from_chars reads as a finite float, or as one too small.
TEST(ObjNumbers, NumbersPassedOverAreOnesTheGeneralReadingAccepts) {
    struct Case {
        const char* text;
        bool passed;
    };
    const Case cases[] = {
        {"0.5", true},
        {"-12.25", true},
        {"5.", true},
        {".5", true},
        {"-.5", true},
        {"123456789012345678901234567890", true},                    // many digits: the value is not needed
        {"0.0000000000000000000000000000000000000000000001", true},  // too small: a zero
        {"99999999999999999999999999999999999999", true},            // 38 digits: below FLT_MAX
        {"999999999999999999999999999999999999999", false},          // 39: may be out of range
        {"1e5", false},                                              // an exponent: the full reading
        {".", false},
        {"-", false},
        {"", false},
        {"+1", false},
        {"1.5x", false},
        {"1..5", false},
        {"0x10", false},
        {"inf", false},
        {"1,5", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        for (const char* after : {"", " 1", "\t"}) {
            const std::string line = std::string(c.text) + after;
            const char* at = line.data();
            const char* const end = line.data() + line.size();
            const bool passed = SkipPlainNumber(at, end, end);
            EXPECT_EQ(passed, c.passed);
            if (!passed) {
                EXPECT_EQ(at, line.data());
                continue;
            }
            const std::size_t length = std::string_view(c.text).size();
            EXPECT_EQ(at, line.data() + length);
            float value = 0;
            const auto [stop, ec] = std::from_chars(line.data(), line.data() + length, value);
            EXPECT_EQ(stop, line.data() + length);
            EXPECT_TRUE(ec == std::errc() ? std::isfinite(value) : ec == std::errc::result_out_of_range && value == 0);
        }
    }
}

}  // namespace
}  // namespace vintrax::obj

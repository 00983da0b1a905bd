#include "clones/clone_name.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <string_view>

namespace vintrax {
namespace {

struct NameCase {
    std::string_view name;
    bool isClone;
    std::string_view source;
};

using namespace std::string_view_literals;

void PrintTo(const NameCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.name)); }

class ParseCloneNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(ParseCloneNameTest, ReadsSourceName) {
    const NameCase& c = GetParam();
    std::string source = "untouched";
    EXPECT_EQ(ParseCloneName(c.name, &source), c.isClone) << c.name;
    // The output is written only for a clone name.
    EXPECT_EQ(source, c.isClone ? std::string(c.source) : "untouched") << c.name;

    // The view form reads the same name, as a view into it.
    std::string_view view = "untouched";
    EXPECT_EQ(ParseCloneName(c.name, &view), c.isClone) << c.name;
    EXPECT_EQ(view, c.isClone ? c.source : "untouched"sv) << c.name;
    if (c.isClone) {
        EXPECT_TRUE(view.data() >= c.name.data() && view.data() + view.size() <= c.name.data() + c.name.size());
    }
}

TEST(NameAsSeenTest, KeepsUpToTheFirstNulAndAtMostTheBytesSeen) {
    const std::string a63(63, 'a');
    const struct {
        std::string name;
        std::string seen;
    } cases[] = {
        {"", ""},
        {"Box", "Box"},
        {std::string("Box\0tail", 8), "Box"},
        {std::string("\0Box", 4), ""},
        {a63, a63},
        {a63 + "b", a63},
        {a63 + std::string("\0", 1), a63},
        {std::string(70, 'c'), std::string(63, 'c')},
    };
    for (const auto& c : cases) EXPECT_EQ(NameAsSeen(c.name), c.seen) << c.name.size();
}

INSTANTIATE_TEST_SUITE_P(
    Names, ParseCloneNameTest,
    ::testing::Values(NameCase{"vintrax[Box]", true, "Box"},
                      // Only the prefix ignores letter case; the source name keeps it.
                      NameCase{"VINTRAX[Box]", true, "Box"}, NameCase{"vIntrax[Box]", true, "Box"},
                      NameCase{"vintrax[box]", true, "box"},
                      // Everything after the first ']' is ignored.
                      NameCase{"vintrax[Box]_left", true, "Box"}, NameCase{"vintrax[Box] 2", true, "Box"},
                      NameCase{"vintrax[Box]]", true, "Box"}, NameCase{"vintrax[vintrax[Box]]", true, "vintrax[Box"},
                      // '[' and spaces belong to the source name.
                      NameCase{"vintrax[[Box]", true, "[Box"}, NameCase{"vintrax[Left arm]", true, "Left arm"},
                      // High bytes are ordinary source-name bytes, kept as they are.
                      NameCase{"vintrax[\xC4\xE9]", true, "\xC4\xE9"},
                      // A 0x5D trail byte of a multi-byte character still ends the source name.
                      NameCase{"vintrax[\x83]x]", true, "\x83"}, NameCase{"vintrax[Box", false, ""},
                      NameCase{"vintrax[", false, ""}, NameCase{"vintrax[]", false, ""},
                      NameCase{"vintrax[]Box", false, ""}, NameCase{"vintrax", false, ""}, NameCase{"", false, ""},
                      NameCase{"vintrax(Box)", false, ""}, NameCase{"vintrax_[Box]", false, ""},
                      NameCase{"Box vintrax[Box]", false, ""},
                      // Bytes 0x80-0xFF are never folded: 0xD6/0xF6 differ only in "case" in
                      // Latin-1, and a stray high byte can never stand in for a prefix letter.
                      NameCase{"v\xC9ntrax[Box]", false, ""}, NameCase{"\xF6intrax[Box]", false, ""},
                      // The name ends at its first NUL.
                      NameCase{"vintrax[Box\0]"sv, false, ""}, NameCase{"vintrax[Box]\0tail"sv, true, "Box"}));

TEST(EqualsIgnoringAsciiCase, FoldsOnlyAsciiLetters) {
    EXPECT_TRUE(EqualsIgnoringAsciiCase("vintraxMarker", "VINTRAXMARKER"));
    EXPECT_TRUE(EqualsIgnoringAsciiCase("VintraxMarker", kMarkerMaterialName));
    EXPECT_FALSE(EqualsIgnoringAsciiCase("vintraxMarker2", kMarkerMaterialName));
    EXPECT_FALSE(EqualsIgnoringAsciiCase("vintraxMarker ", kMarkerMaterialName));
    EXPECT_FALSE(EqualsIgnoringAsciiCase("Marker", kMarkerMaterialName));
    // '@' (0x40) and '[' (0x5B) sit just outside A-Z; folding them would make them
    // equal to '`' and '{'.
    EXPECT_FALSE(EqualsIgnoringAsciiCase("@", "`"));
    EXPECT_FALSE(EqualsIgnoringAsciiCase("[", "{"));
    EXPECT_FALSE(EqualsIgnoringAsciiCase("\xC9", "\xE9"));
}

}  // namespace
}  // namespace vintrax

// The index that finds a clone's source by name. Expected indexes are read off
// each case's own list of names by hand.
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "clones/clones.h"

namespace vintrax {
namespace {

struct IndexCase {
    const char* why;
    std::vector<std::pair<std::string, int>> added;
    std::vector<std::pair<std::string, int>> found;  // name looked up, expected index
};

std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

TEST(NameIndexTest, FindsTheGreatestIndexOfTheExactName) {
    const std::string name63 = Repeat('a', 63);
    const std::vector<IndexCase> cases = {
        {"an empty index finds nothing", {}, {{"Box", -1}, {"", -1}}},
        {"a later object of the same name wins", {{"Box", 0}, {"Arm", 1}, {"Box", 4}}, {{"Box", 4}, {"Arm", 1}}},
        {"the greatest index wins, whatever the order of adding", {{"Box", 7}, {"Box", 2}}, {{"Box", 7}}},
        {"letter case counts", {{"Box", 0}, {"box", 1}}, {{"Box", 0}, {"box", 1}, {"BOX", -1}}},
        {"a prefix is another name",
         {{"t_1", 0}, {"t_12", 1}, {"t_123", 2}},
         {{"t_1", 0}, {"t_12", 1}, {"t_123", 2}, {"t_", -1}, {"t_1234", -1}}},
        {"names that differ only after eight bytes",
         {{"abcdefgh_1", 3}, {"abcdefgh_2", 5}},
         {{"abcdefgh_1", 3}, {"abcdefgh_2", 5}, {"abcdefgh_3", -1}, {"abcdefgh", -1}}},
        {"bytes above 0x7F are compared exactly, never folded",
         {{"\xC4\x80", 0}, {"\xE4\x80", 1}},
         {{"\xC4\x80", 0}, {"\xE4\x80", 1}, {"\xC4\xA0", -1}}},
        {"the empty name is a name", {{"", 2}}, {{"", 2}, {"a", -1}}},
        {"only the first 63 bytes are seen, on both sides",
         {{name63 + "bc", 0}, {name63 + "x", 1}},
         {{name63, 1}, {name63 + "zz", 1}, {Repeat('a', 62), -1}}},
        {"a name ends at its first NUL, on both sides",
         {{std::string("Box\0tail", 8), 3}},
         {{"Box", 3}, {std::string("Box\0other", 9), 3}, {std::string("Box\0", 4), 3}}},
    };
    for (const IndexCase& c : cases) {
        NameIndex index;
        for (const auto& [name, object] : c.added) index.Add(name, object);
        for (const auto& [name, expected] : c.found) EXPECT_EQ(index.Find(name), expected) << c.why << ": " << name;
    }
}

// Enough names to grow the table many times, with a reservation and without;
// every name's index is its own number times three.
TEST(NameIndexTest, GrowsWithoutLosingANameAndReserves) {
    for (const bool reserve : {false, true}) {
        NameIndex index;
        constexpr int kNames = 20000;
        if (reserve) index.Reserve(kNames);
        for (int i = 0; i < kNames; ++i) index.Add("t_" + std::to_string(i), 3 * i);
        for (int i = 0; i < kNames; ++i) ASSERT_EQ(index.Find("t_" + std::to_string(i)), 3 * i) << i;
        for (int i = kNames; i < kNames + 100; ++i) ASSERT_EQ(index.Find("t_" + std::to_string(i)), -1) << i;
    }
}

}  // namespace
}  // namespace vintrax

namespace vintrax {
namespace {

// Batches of sizes around the index's own, each name given again every 500
// objects, so that a name's last object must win across batches.
TEST(NameIndexTest, BatchesGiveWhatSingleCallsGive) {
    for (const std::size_t count :
         {std::size_t{0}, std::size_t{1}, std::size_t{31}, std::size_t{33}, std::size_t{64}, std::size_t{1000}}) {
        std::vector<std::string> storage;
        std::vector<int> objects;
        for (std::size_t i = 0; i < count; ++i) {
            storage.push_back("n" + std::to_string(i % 500));
            objects.push_back(static_cast<int>(i));
        }
        const std::vector<std::string_view> names(storage.begin(), storage.end());
        NameIndex index;
        index.Add(names.data(), objects.data(), names.size());

        std::vector<std::string> wanted;
        std::vector<int> expected;
        for (int n = 0; n < 520; ++n) {
            wanted.push_back("n" + std::to_string(n));
            // The last i below count with i % 500 == n, or -1 (names from n500 on are never added).
            int last = -1;
            for (int i = n; n < 500 && static_cast<std::size_t>(i) < count; i += 500) last = i;
            expected.push_back(last);
        }
        const std::vector<std::string_view> views(wanted.begin(), wanted.end());
        std::vector<int> found(views.size(), -2);
        index.Find(views.data(), found.data(), views.size());
        EXPECT_EQ(found, expected) << count;
        for (std::size_t n = 0; n < views.size(); ++n) EXPECT_EQ(index.Find(views[n]), expected[n]) << views[n];
    }
}

}  // namespace
}  // namespace vintrax

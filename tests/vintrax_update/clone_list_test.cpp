// The tool's list of clones and their sources: the last visible object named
// exactly what the clone gives, as the library looks sources up, whatever
// order the objects come in.
#include "tools/vintrax-update/clone_list.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "scene/scene.h"

namespace vintrax::update {
namespace {

struct Named {
    std::string name;
    bool visible = true;
};

struct Found {
    int object;
    int source;
    std::string suggestion;
    bool operator==(const Found&) const = default;
};

void PrintTo(const Found& found, std::ostream* out) {
    *out << "{" << found.object << ", " << found.source << ", \"" << found.suggestion << "\"}";
}

struct Listing {
    std::vector<Found> clones;
    std::vector<int> bystanders;
    bool operator==(const Listing&) const = default;
};

void PrintTo(const Listing& listing, std::ostream* out) {
    *out << testing::PrintToString(listing.clones) << ", bystanders " << testing::PrintToString(listing.bystanders);
}

// Listed on one thread, and in three parts on a pool: a source and a later
// object of its name may fall in different parts. Both must agree.
Listing Listed(const std::vector<Named>& objects) {
    scene::Document document;
    for (const Named& named : objects) document.AddObject(named.name).visible = named.visible;
    static platform::TaskPool pool(3);
    Listing listed[2];
    for (platform::TaskPool* const on : {static_cast<platform::TaskPool*>(nullptr), &pool}) {
        Listing& listing = listed[on != nullptr];
        for (const CloneCandidate& clone : ListClones(document, on, &listing.bystanders))
            listing.clones.push_back({clone.object, clone.source, clone.suggestion});
    }
    EXPECT_EQ(listed[1], listed[0]) << "in parts";
    return listed[0];
}

// The bystanders are what the tool hides from the command: an object left
// out that a clone could be rebuilt from would change the result.
TEST(CloneListTest, EachCloneFindsTheLastVisibleObjectOfItsSourceName) {
    const std::string longName(70, 'n');
    const struct Case {
        const char* what;
        std::vector<Named> objects;
        Listing expected;
    } cases[] = {
        {"sources in the order their clones name them",
         {{"a"}, {"vintrax[a]"}, {"b"}, {"vintrax[b]"}, {"c"}, {"vintrax[c]"}},
         {{{1, 0, ""}, {3, 2, ""}, {5, 4, ""}}, {}}},
        {"sources after their clones, out of order, shared",
         {{"vintrax[b]"}, {"vintrax[a]"}, {"x"}, {"a"}, {"b"}, {"VINTRAX[a]"}},
         {{{0, 4, ""}, {1, 3, ""}, {5, 3, ""}}, {2}}},
        {"the last of a name wins, hidden ones aside",
         {{"a"}, {"vintrax[a]"}, {"a"}, {"b"}, {"a", false}, {"vintrax[b]"}, {"b"}, {"c", false}},
         {{{1, 2, ""}, {5, 6, ""}}, {}}},
        {"a source whose own name has the clone prefix, before the others",
         {{"vintrax[a"}, {"a"}, {"vintrax[a]"}, {"vintrax[vintrax[a]"}},
         {{{0, -1, ""}, {2, 1, ""}, {3, 0, ""}}, {}}},
        {"no source: a name differing only in letter case is suggested",
         {{"Part"}, {"vintrax[part]"}, {"vintrax[none]"}},
         {{{1, -1, "Part"}, {2, -1, ""}}, {0}}},
        {"names are read as far as the library sees them",
         {{"a"}, {"vintrax[a]" + longName}, {"vintrax[" + longName + "]"}, {longName}, {longName + "x"}},
         {{{1, 0, ""}, {2, -1, ""}}, {3, 4}}},
        {"a name is read up to a NUL byte, as the library reads it",
         {{"a"}, {"vintrax[a]"}, {std::string("a\0b", 3)}, {"z"}},
         {{{1, 2, ""}}, {3}}},
    };
    for (const Case& c : cases) EXPECT_EQ(Listed(c.objects), c.expected) << c.what;
}

// Source names are indexed some hundreds at a time: names given again in the
// same batch and in later ones, clones without a source name between them, and
// sources in another order than their clones name them.
TEST(CloneListTest, ManyClonesShareTheirSourcesAcrossTheIndexBatches) {
    std::vector<Named> objects;
    Listing expected;
    const int clones = 600;
    for (int k = 0; k < clones; ++k) {
        const bool named = k % 50 != 0;
        objects.push_back({named ? "vintrax[s" + std::to_string(k % 7) + "]" : "vintrax[]"});
        expected.clones.push_back({k, named ? clones + 6 - k % 7 : -1, ""});
    }
    for (int s = 6; s >= 0; --s) objects.push_back({"s" + std::to_string(s)});
    EXPECT_EQ(Listed(objects), expected);
}

}  // namespace
}  // namespace vintrax::update

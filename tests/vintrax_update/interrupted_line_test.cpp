// The last line of an interrupted run on its own, on every platform: the
// Windows tool says it as the Linux one does.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tools/vintrax-update/interrupted.h"

namespace vintrax::update {
namespace {

using platform::FileFate;
constexpr FileFate kLeft = FileFate::kLeftAsItWas;
constexpr FileFate kWritten = FileFate::kWritten;
constexpr FileFate kUnchanged = FileFate::kUnchanged;
constexpr FileFate kCutShort = FileFate::kCutShort;

TEST(InterruptedLineTest, NamesEachGroupInAFixedOrderAndCutsLongOnes) {
    struct Case {
        std::vector<std::string> names;
        std::vector<FileFate> fates;
        std::string line;
    };
    const Case cases[] = {
        {{"robot.obj"}, {kLeft}, "robot.obj left as it was"},
        {{"robot.obj"}, {kWritten}, "robot.obj written"},
        {{"robot.obj"}, {kUnchanged}, "robot.obj left unchanged"},
        {{"standard output"}, {kCutShort}, "standard output cut short"},
        // Written first, whatever the order of the files; counts in the singular and plural.
        {{"a", "b", "c", "d"},
         {kLeft, kUnchanged, kWritten, kLeft},
         "1 file written (c), 1 left unchanged (b), 2 left as they were (a, d)"},
        {{"standard output", "page.html"},
         {kCutShort, kLeft},
         "1 file cut short (standard output), 1 left as it was (page.html)"},
        // Four names are shown whole; from five on, three and a count.
        {{"a", "b", "c", "d", "e"},
         {kWritten, kWritten, kWritten, kWritten, kLeft},
         "4 files written (a, b, c, d), 1 left as it was (e)"},
        {{"a", "b", "c", "d", "e", "f"},
         {kLeft, kLeft, kWritten, kLeft, kLeft, kLeft},
         "1 file written (c), 5 left as they were (a, b, d and 2 more)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InterruptedLine(c.names, c.fates), "vintrax-update: interrupted: " + c.line + "\n");
    }
}

}  // namespace
}  // namespace vintrax::update

/*
 * Checks how ReadMtl turns MTL text and a file name into a library of materials and notes.
 * Statements it reads fill optional fields of the material the latest newmtl opened. What it skips
 * or cannot read becomes a note naming the file, line, statement and material. Each test reads a
 * small text, then checks the materials and the notes.
 */
#include "obj/mtl.h"

#include <gtest/gtest.h>

namespace vintrax::obj {
namespace {

using F3 = std::array<float, 3>;

TEST(ReadMtl, ReadsTheStatementsMaterialsAreMadeOf) {
    // A byte order mark, CRLF and a lone CR all end lines. The Kd before any newmtl belongs to no
    // material and leaves no note. The name keeps its inner space but loses the blanks around it.
    const MtlLibrary library = ReadMtl(
        "\xEF\xBB\xBF# exported\r\n"
        "Kd 0 0 0\n"
        "newmtl  Red Paint \n"
        "Ka 0.1 0.1 0.1\n"
        "\tKd 1 0.5 0.25\n"
        "d 0.75\n"
        "Ke 0.5 0.5 0\n"
        "Ns 96.078431\n"
        "illum 2\n"
        "map_Kd textures/red paint.png\r"
        "newmtl grey\n"
        "Kd 0.5\n"
        "Tr 0.25\n"
        "newmtl empty\n",
        "scene.mtl");
    ASSERT_EQ(library.materials.size(), 3u);
    const MtlMaterial& red = library.materials[0];
    EXPECT_EQ(red.name, "Red Paint");
    EXPECT_EQ(red.kd, (F3{1, 0.5f, 0.25f}));
    EXPECT_EQ(red.d, 0.75f);
    // d and Tr are kept apart: setting one leaves the other unset.
    EXPECT_FALSE(red.tr);
    EXPECT_EQ(red.ke, (F3{0.5f, 0.5f, 0}));
    EXPECT_EQ(red.ns, 96.078431f);
    EXPECT_EQ(red.mapKd, "textures/red paint.png");
    const MtlMaterial& grey = library.materials[1];
    // A single Kd number stands for all three channels: 0.5 gives 0.5, 0.5, 0.5.
    EXPECT_EQ(grey.kd, (F3{0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(grey.tr, 0.25f);
    EXPECT_FALSE(grey.d);
    EXPECT_FALSE(grey.ke);
    EXPECT_FALSE(grey.ns);
    EXPECT_TRUE(grey.mapKd.empty());
    EXPECT_EQ(library.materials[2].name, "empty");
    EXPECT_FALSE(library.materials[2].kd);
    EXPECT_TRUE(library.notes.empty());
}

TEST(ReadMtl, MapOptionsAreSkippedWithANote) {
    const struct {
        const char* line;
        const char* file;
        const char* skipped;  // as the note quotes them; "" for no note
    } cases[] = {
        {"map_Kd wood.png", "wood.png", ""},
        {"map_Kd -s 1 1 1 wood.png", "wood.png", "-s 1 1 1"},
        {"map_Kd -bm 0.5 -clamp on my wood.jpg", "my wood.jpg", "-bm 0.5 -clamp on"},
        {"map_Kd -o 0.5 wood.png", "wood.png", "-o 0.5"},
        {"map_Kd -o 0.5 0.25 -mm 0 1 -imfchan r wood.png", "wood.png", "-o 0.5 0.25 -mm 0 1 -imfchan r"},
        {"map_Kd -wood.png", "-wood.png", ""},
    };
    // A name that merely starts with a dash, as -wood.png does, is read as the file, with no note.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const MtlLibrary library = ReadMtl(std::string("newmtl m\n") + c.line + "\n", "a.mtl");
        ASSERT_EQ(library.materials.size(), 1u);
        EXPECT_EQ(library.materials[0].mapKd, c.file);
        if (*c.skipped == '\0') {
            EXPECT_TRUE(library.notes.empty());
        } else {
            ASSERT_EQ(library.notes.size(), 1u);
            EXPECT_EQ(library.notes[0],
                      std::string("a.mtl:2: map_Kd options of material \"m\" ignored: \"") + c.skipped + "\"");
        }
    }
}

TEST(ReadMtl, StatementsItCannotReadAreLeftOutWithANote) {
    const MtlLibrary library = ReadMtl(
        "newmtl m\n"
        "Kd spectral red.spd\n"
        "Kd 1 2\n"
        "d 1 2\n"
        "Ns inf\n"
        "Ke 0.5 0.5 0.5\n",
        "a.mtl");
    ASSERT_EQ(library.materials.size(), 1u);
    EXPECT_FALSE(library.materials[0].kd);
    EXPECT_FALSE(library.materials[0].d);
    EXPECT_FALSE(library.materials[0].ns);
    EXPECT_EQ(library.materials[0].ke, (F3{0.5f, 0.5f, 0.5f}));
    ASSERT_EQ(library.notes.size(), 4u);
    EXPECT_EQ(library.notes[0], "a.mtl:2: Kd of material \"m\" not read: \"spectral red.spd\"");
    EXPECT_EQ(library.notes[3], "a.mtl:5: Ns of material \"m\" not read: \"inf\"");
}

}  // namespace
}  // namespace vintrax::obj

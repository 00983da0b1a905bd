#include <bit>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>

#include "obj/obj.h"
#include "tests/obj/scene_dump.h"

namespace vintrax::obj {
using platform::StringSink;
using platform::TaskPool;
namespace {

using testing::Dump;

// A clone rule of the tests' own: the reader knows none.
class TestCloneNames final : public CloneNames {
public:
    bool IsClone(std::string_view name, std::string_view& source) const override {
        std::string folded(name.substr(0, 8));
        for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (folded != "vintrax[") return false;
        const std::size_t close = name.find(']', 8);
        source = close == std::string_view::npos ? std::string_view() : name.substr(8, close - 8);
        return true;
    }
    std::string_view SourceKey(std::string_view name) const override { return name; }
};
const TestCloneNames kCloneNames;

struct MappingCase {
    const char* why;
    std::string obj;
    std::string document;  // Dump() of the result
};

// Each file is as small as the rule it pins down allows.
const MappingCase kMappings[] = {
    {"nothing at all gives no object", "", ""},
    {"comments, mtllib and texture coordinates alone are no geometry, so no unnamed object",
     "# hi\nmtllib a.mtl\nvt 0 0\n", ""},
    {"geometry before the first o line belongs to an object with an empty name", "v 1 2 3\no a\nv 4 5 6\n",
     "[]: 1,2,3 |\n[a]: 4,5,6 |\n"},
    {"names are the rest of the line, blanks around trimmed, spaces and high bytes kept",
     "o \t my arm \xC3\xA9 #2 \t\n", "[my arm \xC3\xA9 #2]: |\n"},
    {"a bare o line is an object with an empty name and nothing in it (a placeholder)", "o\no vintrax[a]\n",
     "[]: |\n[vintrax[a]]: |\n"},
    {"file-global indexes become the object's own, and unused vertices still belong to it",
     "o a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\no b\nv 9 9 9\nv 0 0 1\nv 1 0 1\nv 0 1 1\nf 5 6 7\n",
     "[a]: 0,0,0 1,0,0 0,1,0 | 0,1,2 - /off\n[b]: 9,9,9 0,0,1 1,0,1 0,1,1 | 1,2,3 - /off\n"},
    {"negative indexes count back from the line", "o a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -1 -2\n",
     "[a]: 0,0,0 1,0,0 0,1,0 | 0,2,1 - /off\n"},
    {"corner forms carry file-global texture coordinate and normal indexes",
     "vt 0 0\nvt 1 0\nvt 1 1\nvn 0 0 1\no a\nv 0 0 0\nv 1 0 0\nv 0 1 0\n"
     "f 1/1 2/2 3/3\nf 1//1 2//1 3//1\nf 1/3/1 2/2/1 3/-1/-1\n",
     "[a]: 0,0,0 1,0,0 0,1,0 | 0,1,2/0,1,2 - /off 0,1,2//0,0,0 - /off 0,1,2/2,1,2//0,0,0 - /off\n"},
    {"a face may use texture coordinates listed after it (a rebuilt clone uses its source's)",
     "o a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1/3 2/3 3/3\nvt 0 0\nvt 0 1\nvt 1 1\n",
     "[a]: 0,0,0 1,0,0 0,1,0 | 0,1,2/2,2,2 - /off\n"},
    {"materials: distinct usemtl names in first-use order; none before; a bare usemtl returns to none",
     "o a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nusemtl red\nf 1 2 3\nusemtl  blue \nf 1 2 3\nusemtl red\nf 1 2 "
     "3\nusemtl\nf 1 2 3\n",
     "[a]: 0,0,0 1,0,0 0,1,0 | 0,1,2 - /off 0,1,2 red /off 0,1,2 blue /off 0,1,2 red /off 0,1,2 - /off\nmaterials: red "
     "blue\n"},
    {"the usemtl state carries across o lines, as OBJ readers do",
     "usemtl red\no a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n",
     "[a]: 0,0,0 1,0,0 0,1,0 | 0,1,2 red /off\nmaterials: red\n"},
    {"g and s lines tag faces; s 0, s off and no s are one state; a bare g is the default group",
     "o a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\ng body\ns 1\nf 1 2 3\ns 0\nf 1 2 3\ng\ns off\nf 1 2 3\n",
     "[a]: 0,0,0 1,0,0 0,1,0 | 0,1,2 - /off 0,1,2 - body/1 0,1,2 - body/off 0,1,2 - /off\n"},
    {"CRLF line ends, a byte order mark, trailing comments and a missing last newline",
     "\xEF\xBB\xBFo a\r\nv 0 0 0 # origin\r\nv 1 0 0\r\nv 0 1 0\r\nf 1 2 3 # tri",
     "[a]: 0,0,0 1,0,0 0,1,0 | 0,1,2 - /off\n"},
    {"coordinates: nearest float, a leading +, and values too small for a float are signed zeros",
     "v +2 0.1 -1e-50\nv 1e-50 3.4028235e38 1.4e-45\n", "[]: 2,0.1,-0 0,3.4028235e+38,1e-45 |\n"},
    {"lines and points are elements of 1 or more corners, with texture coordinates as faces have",
     "vt 0 0\no a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nl 1/1 2/1 3/1\np 3 1\nf 2\n",
     "[a]: 0,0,0 1,0,0 0,1,0 | l:0,1,2/0,0,0 - /off p:2,0 - /off 1 - /off\n"},
    {"a w component and colours are kept as written, trailing comment aside",
     "v 1 2 3 1.0\nv 4 5 6 0.50 0.25 1 # red-ish\nv 7 8 9 1 0 0 0\n",
     "[]: 1,2,3[1.0] 4,5,6[0.50 0.25 1] 7,8,9[1 0 0 0] |\n"},
    {"a lone CR ends a line, as LF and CRLF do, in any mix", "o a\rv 0 0 0\r\nv 1 0 0\nv 0 1 0\r\rf 1 2 3\ro b\r",
     "[a]: 0,0,0 1,0,0 0,1,0 | 0,1,2 - /off\n[b]: |\n"},
    {"a clone whose lines end in CR alone, between CRLF and LF lines, is an object of its own",
     "o Arm\r\nv 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nf 1 2 3\r\no vintrax[Arm] c\rv 10 0 0\rv 11 0 0\rv 10 1 0\rf 4 5 "
     "6\ro Z\nv 1 1 1\n",
     "[Arm]: 0,0,0 1,0,0 0,1,0 | 0,1,2 - /off\n[vintrax[Arm] c]: 10,0,0 11,0,0 10,1,0 | 0,1,2 - /off\n[Z]: 1,1,1 |\n"},
    {"an empty texture coordinate after a slash, as some exporters write, is no texture coordinate",
     "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1/ 2/ 3/\n", "[]: 0,0,0 1,0,0 0,1,0 | 0,1,2 - /off\n"},
};

// The same two parts in the three layouts exporters use, and what each reads as.
// Where g lines name objects, a part's vertices are those its elements use,
// wherever they are listed, in file order.
const MappingCase kNamings[] = {
    {"o lines name objects; g lines within them are groups",
     "o a\nv 0 0 0\nv 1 0 0\nv 0 1 0\ng top\nf 1 2 3\no vintrax[a] 2\nv 5 0 0\nv 6 0 0\nv 5 1 0\nf 4 5 6\n",
     "[a]: 0,0,0 1,0,0 0,1,0 | 0,1,2 - top/off\n[vintrax[a] 2]: 5,0,0 6,0,0 5,1,0 | 0,1,2 - top/off\n"},
    {"without o lines, each g line before its part's vertices names an object",
     "g a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\ng vintrax[a] 2\nv 5 0 0\nv 6 0 0\nv 5 1 0\nf 4 5 6\n",
     "[a]: 0,0,0 1,0,0 0,1,0 | 0,1,2 - /off\n[vintrax[a] 2]: 5,0,0 6,0,0 5,1,0 | 0,1,2 - /off\n"},
    {"and so does each g line after them",
     "v 0 0 0\nv 1 0 0\nv 0 1 0\ng a\nf 1 2 3\nv 5 0 0\nv 6 0 0\nv 5 1 0\ng vintrax[a] 2\nf -3 -2 -1\n",
     "[a]: 0,0,0 1,0,0 0,1,0 | 0,1,2 - /off\n[vintrax[a] 2]: 5,0,0 6,0,0 5,1,0 | 0,1,2 - /off\n"},
    {"a group named again continues its object; unused vertices belong to none; elements before the "
     "first g line to an unnamed one",
     "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 9 9 9\np 4\ng a\nf 1 2 3\ng b\ng a\np 2\n",
     "[]: 9,9,9 | p:0 - /off\n[a]: 0,0,0 1,0,0 0,1,0 | 0,1,2 - /off p:1 - /off\n[b]: |\n"},
    {"o lines with one pool of vertices listed first: each vertex goes to the object that uses it",
     "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 9 9 9\no a\nf 1 2 3\no b\np -1\n",
     "[]: |\n[a]: 0,0,0 1,0,0 0,1,0 | 0,1,2 - /off\n[b]: 9,9,9 | p:0 - /off\n"},
    {"o lines: a vertex two objects use belongs to the first, and the other gets a copy, in file order with its "
     "own",
     "o a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\no b\nv 5 5 5\nf 1 2 4\nf 4 1 2\n",
     "[a]: 0,0,0 1,0,0 0,1,0 | 0,1,2 - /off\n[b]: 0,0,0 1,0,0 5,5,5 | 0,1,2 - /off 2,0,1 - /off\n"},
    {"groups that share vertices are groups of one object, as before",
     "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\ng left\nf 1 2 3\ng right\nf 2 4 3\n",
     "[]: 0,0,0 1,0,0 0,1,0 1,1,0 | 0,1,2 - left/off 1,3,2 - right/off\n"},
};

TEST(ObjReader, NamesPartsByOLinesOrElseByGLines) {
    for (const MappingCase& c : kNamings) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(Dump(ReadObj(c.obj, "t.obj")), c.document);
    }
}

TEST(ObjReader, NamingCanBeChosenAndSaysWhyGroupsAreNotObjects) {
    const std::string shared = "v 0 0 0\nv 1 0 0\nv 0 1 0\ng body\nf 1 2 3\ng vintrax[body] 2\nf 3 2 1\n";
    ReadOptions withClones;
    withClones.clones = &kCloneNames;
    const ObjScene automatic = ReadObj(shared, "t.obj", withClones);
    EXPECT_EQ(automatic.naming, PartNaming::kO);
    ASSERT_EQ(automatic.notes.size(), 1u);
    EXPECT_NE(automatic.notes[0].find("\"vintrax[body] 2\" looks like a clone"), std::string::npos)
        << automatic.notes[0];
    EXPECT_NE(automatic.notes[0].find("share vertex 3 (line 7)"), std::string::npos) << automatic.notes[0];
    // A clone-like group that comes back, and a second one: still one note,
    // naming each once.
    const ObjScene twice =
        ReadObj(shared + "g vintrax[body] 2\nf 1 2 3\ng VINTRAX[body]\nf 2 3 1\n", "t.obj", withClones);
    ASSERT_EQ(twice.notes.size(), 1u);
    EXPECT_NE(twice.notes[0].find("the groups \"vintrax[body] 2\", \"VINTRAX[body]\" look like clones"),
              std::string::npos)
        << twice.notes[0];
    try {
        ReadObj(shared, "t.obj", {PartNaming::kG});
        ADD_FAILURE() << "accepted";
    } catch (const ObjError& error) {
        EXPECT_EQ(error.line(), 7);
        EXPECT_NE(std::string(error.what()).find("a vertex belongs to one object only"), std::string::npos);
    }

    const std::string groups = "o whole\nv 0 0 0\nv 1 0 0\nv 0 1 0\ng a\nf 1 2 3\ng b\n";
    EXPECT_EQ(Dump(ReadObj(groups, "t.obj", {PartNaming::kG})), "[a]: 0,0,0 1,0,0 0,1,0 | 0,1,2 - /off\n[b]: |\n");
    EXPECT_EQ(Dump(ReadObj("g a\nv 0 0 0\np 1\n", "t.obj", {PartNaming::kO})), "[]: 0,0,0 | p:0 - a/off\n");
}

TEST(ObjReader, MapsFilesToDocuments) {
    for (const MappingCase& c : kMappings) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(Dump(ReadObj(c.obj, "t.obj")), c.document);
    }
}

TEST(ObjReader, CoordinatesAreTheNearestFloatBitForBit) {
    // 16777217 lies halfway between two floats (ties to even: 16777216);
    // 0.1 and 1/3 are the classic inexact ones.
    const ObjScene scene = ReadObj("v 16777217 0.1 0.333333333333333333\n", "t.obj");
    const Point3 p = scene.document->GetObject(0)->Vertex(0);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(p.x), std::bit_cast<std::uint32_t>(16777216.0f));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(p.y), std::bit_cast<std::uint32_t>(0.1f));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(p.z), std::bit_cast<std::uint32_t>(1.0f / 3.0f));
}

TEST(ObjReader, ValuesTooSmallForAFloatBecomeZerosOfTheirSign) {
    // Below the smallest denormal, and in the last two below the smallest double too.
    const ObjScene scene =
        ReadObj("v 1e-50 -1e-400 0.0000000000000000000000000000000000000000000000000001e-360\n", "t.obj");
    const Point3 p = scene.document->GetObject(0)->Vertex(0);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(p.x), 0x00000000u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(p.y), 0x80000000u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(p.z), 0x00000000u);
}

struct RejectCase {
    const char* why;
    std::string obj;
    int line;
    const char* says;  // part of the message
};

const RejectCase kRejects[] = {
    {"free-form geometry would be lost", "cstype bspline\n", 1, "free-form"},
    {"parameter vertices would be lost", "vp 0.5\n", 1, "vp: unsupported statement"},
    {"an unknown statement is not guessed at", "o a\nfoo bar\n", 2, "foo: unknown statement"},
    {"too few coordinates", "v 1 2\n", 1, "3 coordinates"},
    {"a coordinate that is not a number", "v 1 2 x\n", 1, "\"x\" is not a number"},
    {"a number with junk after it", "v 1 2 3e\n", 1, "\"3e\" is not a number"},
    {"NaN has no place in a bounding box", "v nan 0 0\n", 1, "not a finite number"},
    {"a value beyond float range", "v 1e39 0 0\n", 1, "out of float range"},
    {"a value beyond even a double's range", "v 0 0 -1e400\n", 1, "out of float range"},
    {"many small digits can still be too large", "v 0.00001e45 0 0\n", 1, "out of float range"},
    {"a texture coordinate needs a number", "vt\n", 1, "vt"},
    {"a normal needs three numbers", "vn 0 1\n", 1, "vn"},
    {"an element needs a corner", "v 0 0 0\nl\n", 2, "l: a line needs at least one corner"},
    {"more than x y z, w and colours", "v 1 2 3 4 5 6 7 8\n", 1, "v: a vertex has at most 7 numbers"},
    {"index 0 does not exist in OBJ", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n", 4, "index 0"},
    {"a vertex that is not defined yet", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 4\n", 4, "refers to vertex 4"},
    {"a relative index before the first vertex", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -1 -2 -4\n", 4,
     "before the first vertex"},
    {"corners of one face mixing forms", "vt 0 0\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1/1 2 3\n", 5, "corner 2"},
    {"an empty normal part", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1// 2// 3//\n", 4, "normal index is missing"},
    {"four parts to a corner", "vt 0 0\nvn 0 0 1\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1/1/1/1 2/1/1 3/1/1\n", 6,
     "more than three parts"},
    {"a fractional index", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1.5 2 3\n", 4, "not a whole number"},
    {"an index beyond 32 bits", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 4294967299\n", 4,
     "\"4294967299\": the vertex index does not fit in 32 bits"},
    {"a relative index beyond 32 bits", "v 0 0 0\nv 1 0 0\nv 0 1 0\np -4294967297\n", 4, "does not fit in 32 bits"},
    {"one past the largest index", "v 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2147483648\n", 4, "does not fit in 32 bits"},
    {"the largest index, beyond the file's vertices", "v 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2147483647\n", 4,
     "refers to vertex 2147483647, but only 3"},
    {"a texture coordinate index beyond 32 bits", "vt 0 0\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1/1 2/1 3/99999999999\n", 5,
     "texture coordinate index does not fit in 32 bits"},
    {"a normal index beyond 32 bits", "vn 0 0 1\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1//1 2//1 3//-99999999999\n", 5,
     "normal index does not fit in 32 bits"},
    {"a texture coordinate beyond the file's", "vt 0 0\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1/1 2/1 3/2147483647\n", 5,
     "texture coordinate 2147483647, but the file has only 1"},
    {"a relative texture coordinate before the first", "vt 0 0\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1/-2 2/1 3/1\n", 5,
     "before the first"},
    {"a texture coordinate the file never has (named at the face's line)",
     "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1/1 2/2 3/3\nvt 0 0\nvt 1 0\n", 4, "texture coordinate 3"},
    {"a normal the file never has", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nf 1//1 2//1 3//2\n", 5, "normal 2"},
    {"a line continued with a backslash", "v 0 0 \\\n0\n", 1, "'\\'"},
    {"UTF-16 is not read as bytes", std::string("\xFF\xFEo\0 \0a\0", 8), 1, "UTF-16"},
    {"a NUL byte early on: not text", std::string("o a\r\rb\0c\n", 9), 3, "not a text file: it has a NUL byte"},
    {"a NUL in a name further on would cut it short in the host",
     std::string(5000, '#') + "\no a" + std::string(1, '\0') + "b\n", 2, "object name contains a NUL byte"},
    {"a gzip file", "\x1F\x8B\x08\x00rest", 1, "not a text file: it begins as a gzip archive does"},
    {"a zip file", "PK\x03\x04rest", 1, "zip archive"},
    {"a program",
     "\x7F"
     "ELF\x02\x01",
     1, "ELF program"},
    {"a Windows program", "MZ\x90", 1, "Windows program"},
    {"an image", "\x89PNG\r\n\x1A\n", 1, "PNG image"},
    {"a long bad token is cut short in the message", "v 1 2 " + std::string(10 << 20, 'x') + "\n", 1, "\"xxxxxxxxxx"},
    {"the line count goes on past CRLF lines and comments", "# c\r\n\r\no a\r\nv 0 0\r\n", 4, "3 coordinates"},
};

TEST(ObjReader, RejectsWhatItCannotCarryNamingFileAndLine) {
    for (const RejectCase& c : kRejects) {
        SCOPED_TRACE(c.why);
        try {
            ReadObj(c.obj, "dir/scene.obj");
            ADD_FAILURE() << "accepted";
        } catch (const ObjError& error) {
            const std::string message = error.what();
            // One short line, whatever the input holds.
            EXPECT_LT(message.size(), 300u) << message;
            EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << message;
            EXPECT_EQ(error.line(), c.line) << message;
            EXPECT_EQ(message.rfind("dir/scene.obj:" + std::to_string(c.line) + ": ", 0), 0u) << message;
            EXPECT_NE(message.find(c.says), std::string::npos) << message;
        }
    }
}

}  // namespace
}  // namespace vintrax::obj

namespace vintrax::obj {
namespace {

// A large file is read in chunks that begin at o lines, on several threads;
// here every o line can begin one. Whatever crosses a chunk's start (counts,
// usemtl/g/s state, the order materials and groups are first seen, vt and vn
// indexes ahead, relative indexes) must come out as from one pass, and so
// must every error and every file the chunks cannot read alone.
TEST(ObjReader, ReadingInChunksGivesWhatOnePassGives) {
    struct File {
        std::string text;
        bool inChunks;  // else the chunks cannot read it alone: one pass does
    };
    const File kFiles[] = {
        // state carried into later objects; materials and groups first seen
        // late; a vt index ahead of its line; relative indexes
        {"# comments and blank lines\n\nmtllib m.mtl\nv 0 0 0 0.5 0.25 1\nf 1\no a\n\n# a\nv 1 2 3\nv 4 5 6\nv 7 8 "
         "9\nvt 0 0\nusemtl red\ns 1\n"
         "f 2/1 3/1 4/1\no b\ng legs\nv 0 0 1\nv 1 0 1\nv 0 1 1\nf -3 -2 -1\nusemtl blue\nf 5 6 7\no c\n"
         "v 2 2 2\nv 3 3 3\nv 4 4 4\ns off\nusemtl red\nf 8/2 9/2 10/2\nvt 1 1\no d\nv 5 5 5\nf -1\n",
         true},
        // CRLF, a byte order mark, a last line without its newline
        {"\xEF\xBB\xBFo a\r\nv 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nf 1 2 3\r\no b\r\nv 0 0 1\r\nf 4\r\no c\r\n"
         "v 1 1 1\r\nf 5",
         true},
        // long group and material names, again within a chunk and in later
        // ones: the tables made from chunks hold each once, in file order
        {"o a\nv 0 0 0\ng " + std::string(300, 'x') + "\nusemtl " + std::string(400, 'm') + "\nf 1\ng " +
             std::string(300, 'y') + "\ns 1\nf 1\ng " + std::string(300, 'x') + "\nf 1\no b\nv 1 1 1\nf 2\ng " +
             std::string(300, 'y') + "\ns off\nusemtl red\nf 2\nusemtl " + std::string(400, 'm') + "\ng " +
             std::string(300, 'z') + "\nf 2\no c\nv 2 2 2\ng " + std::string(300, 'x') + "\nf 3\n",
         true},
        // lone CRs, and CRLF then LF: each chunk's lines, and the line end
        // its rebuilt objects take, as in one pass
        {"o a\rv 0 0 0\rf 1\ro b\rv 1 1 1\rusemtl m\rf 2\ro c\r\nv 2 2 2\r\nf 3\r\no d\nv 3 3 3\nf 4\no e", true},
        // an element using a vertex listed under an earlier object
        {"o a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\no b\nv 0 0 1\nf 1 2 4\no c\nv 2 2 2\nf 5\n", false},
        // extra vertex numbers after the first chunk
        {"o a\nv 0 0 0\nf 1\no b\nv 1 1 1 0.5\nf 2\no c\nv 2 2 2 1 0 0\nf 3\n", false},
        // errors in a later chunk: the same message as one pass, also where
        // a chunk before it stopped short of an earlier one
        {"o a\nv 0 0 0\nf 1\no b\nv 1 1 1 0.5\nv 1 2 x\no c\nv 2 2 2\nbogus\n", false},
        {"o a\nv 0 0 0\nf 1\no b\nv 1 1 1\nf 9\no c\nv 2 2 2\nf 3\n", false},
        {"o a\nv 0 0 0\nf 1/4\no b\nv 1 1 1\nvt 0 0\nf 2/1\no c\nv 2 2 2\nf 3\n", false},
        {"o a\nv 0 0 0\nf 1\no b\nv 1 1 1\nusemtl \\\nf 2\no c\nv 2 2 2\nbogus\n", false},
    };
    TaskPool pool(3);
    ReadOptions chunks;
    chunks.pool = &pool;
    chunks.chunkBytes = 1;
    int chunksRead = 0;
    const auto read = [&](const std::string& text, const ReadOptions& options) {
        chunksRead = 0;
        try {
            const ObjScene scene = ReadObj(text, "t.obj", options);
            chunksRead = scene.chunksRead;
            StringSink all;
            std::vector<bool> rewrite(static_cast<std::size_t>(scene.document->ObjectCount()), true);
            if (scene.sections.front().object >= 0)
                rewrite[static_cast<std::size_t>(scene.sections.front().object)] = false;
            WriteObj(scene, rewrite, all);
            return Dump(scene) + "--\n" + all.text + "--" + std::to_string(scene.texcoordCount);
        } catch (const ObjError& error) {
            return std::string(error.what());
        }
    };
    for (const File& file : kFiles) {
        SCOPED_TRACE(file.text);
        const std::string onePass = read(file.text, {});
        EXPECT_EQ(read(file.text, chunks), onePass);
        if (file.inChunks) {
            EXPECT_GT(chunksRead, 1);
        }
    }
}

// A tool that writes unchanged objects from the input need not hold them: in
// chunks, only clones and the objects their names point at keep geometry, and
// every object keeps its name. Errors are found all the same.
TEST(ObjReader, InChunksOnlyClonesAndTheirSourcesNeedGeometry) {
    TaskPool pool(2);
    ReadOptions options;
    options.pool = &pool;
    options.chunkBytes = 1;
    options.clones = &kCloneNames;
    options.onlyClonesAndSources = true;
    const std::string text =
        "o plain\nv 0 0 0\nf 1\no arm\nv 1 1 1\nf 2\no VINTRAX[arm] 2\nv 2 2 2\nf 3\no arm\nv 3 3 3\np 4\n"
        "o other\nv 4 4 4\nf 5\n";
    const ObjScene scene = ReadObj(text, "t.obj", options);
    EXPECT_GT(scene.chunksRead, 1);
    EXPECT_EQ(Dump(scene),
              "[plain]: |\n[arm]: 1,1,1 | 0 - /off\n[VINTRAX[arm] 2]: 2,2,2 | 0 - /off\n"
              "[arm]: 3,3,3 | p:0 - /off\n[other]: |\n");
    StringSink out;
    WriteObj(scene, {}, out);
    EXPECT_EQ(out.text, text);
    EXPECT_THROW(ReadObj(text + "o late\nv 1 2 x\n", "t.obj", options), ObjError);
}

// A picture of the scene also shows the objects whose geometry is not kept:
// each object's box, read again from its lines as the reader read them, read
// in chunks or in one pass. Numbers in any form the reader takes, comments,
// extra numbers and line ends of every kind.
TEST(ObjReader, GivesEveryObjectsBoxWhenAsked) {
    const std::string text =
        "v 9 9 9\nf 1\no plain\r\nv 0 0 0\r\n\tv  +2 -1e0 5 # far\r\nf 2 3\ro VINTRAX[plain]\nv 3 3 3 1 0.5 0.5 0.5\n"
        "f 4\no empty\no plain\nv -4 1e-60 -1e-60\np 5";
    TaskPool pool(2);
    ReadOptions chunks;
    chunks.pool = &pool;
    chunks.chunkBytes = 1;
    chunks.clones = &kCloneNames;
    chunks.onlyClonesAndSources = true;
    for (const ReadOptions& options : {ReadOptions{}, chunks}) {
        const ObjScene scene = ReadObj(text, "t.obj", options);
        const auto point = [](Point3 p) {
            return std::to_string(static_cast<int>(p.x)) + "," + std::to_string(static_cast<int>(p.y)) + "," +
                   std::to_string(static_cast<int>(p.z));
        };
        std::string boxes;
        for (int object = 0; object < scene.document->ObjectCount(); ++object) {
            const Bounds box = ListedBounds(scene, object);
            boxes += (box.empty ? "-" : point(box.min) + ".." + point(box.max)) + ";";
        }
        EXPECT_EQ(boxes, "9,9,9..9,9,9;0,-1,0..2,0,5;3,3,3..3,3,3;-;-4,0,0..-4,0,0;") << scene.chunksRead;
        // Too small for a float: a zero of its sign, as the reader takes it.
        const Bounds last = ListedBounds(scene, 4);
        EXPECT_TRUE(!std::signbit(last.min.y) && std::signbit(last.min.z));
    }
    // Where g lines name objects, an object's lines are all over the file: no box.
    EXPECT_TRUE(ListedBounds(ReadObj("g a\nv 1 2 3\nf 1\n", "t.obj"), 0).empty);
}

}  // namespace
}  // namespace vintrax::obj

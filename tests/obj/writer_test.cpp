#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <string>

#include "obj/obj.h"
#include "tests/obj/scene_dump.h"
#include "tests/support/empty_slots.h"

namespace vintrax::obj {
using platform::StringSink;
using platform::TaskPool;
namespace {

using testing::Dump;
using testing::DumpObjects;

// Every write is made twice: on one thread, and in jobs of one vertex or face
// each on a pool. The bytes must not differ.
std::string Write(const ObjScene& scene, const std::vector<bool>& changed) {
    StringSink sink;
    WriteObj(scene, changed, sink);
    static TaskPool pool(3);
    WriteOptions split;
    split.pool = &pool;
    split.splitItems = 1;
    StringSink parallel;
    WriteObj(scene, changed, parallel, split);
    EXPECT_EQ(parallel.text, sink.text);
    return sink.text;
}

// What the library does to a clone: its geometry replaced by a copy of the source's.
void Rebuild(scene::Document& doc, int source, int clone) {
    scene::Object& target = *doc.GetObject(clone);
    for (int v = 0; v < target.VertexCount(); ++v) target.DeleteVertex(v, true);
    target.Merge(*doc.GetObject(source));
    target.Compact();
}

// What the writer says when it refuses the scene; nothing may be written first.
std::string Refusal(const ObjScene& scene, const std::vector<bool>& changed) {
    StringSink sink;
    try {
        WriteObj(scene, changed, sink);
        ADD_FAILURE() << "written";
    } catch (const ObjError& error) {
        EXPECT_EQ(sink.text, "");
        return error.what();
    }
    return "";
}

// Files whose every line a writer could get wrong: state inherited across
// objects, faces with no material after a usemtl, groups and smoothing, pools
// referenced ahead, placeholders, CRLF and a last line without its newline.
const char* const kFixtures[] = {
    "",
    "# only a comment",
    "v 1 2 3\nv 4 5 6\nv 7 8 9\nf 1 2 3\no placeholder\n",
    // Parenthesised: one fixture, written on several lines, not a missing comma.
    ("mtllib m.mtl\no a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 3/1/1\nusemtl red\ns 1\nf 1 3 2\n"
     "o b\n# b inherits red and s 1\nv 0 0 1\nv 1 0 1\nv 0 1 1\nf -3//1 -2//1 -1//1\ng legs arms\nf 4 5 6\nusemtl\n"
     "f 6 5 4\n"),
    ("o a\r\nv 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nf 1/2 2/2 3/2\r\no b\r\nv 0 0 1\r\nv 1 0 1\r\nv 0 1 1\r\n"
     "vt 0 0\r\nvt 1 1\r\nusemtl x\r\nf 4/1 5/1 6/1"),
    "\xEF\xBB\xBF  o   spaced  \t\nv  0   0  0\n\n  v 1 0 0 # tail\nv 0 1 0\n  f  1   2 3\n",
    // The mark shares its line with a statement of the unnamed leading object.
    "\xEF\xBB\xBFv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl m\nf 1 2 3\no b\nv 0 0 1\n",
    // Material and smoothing change and then carry on: written in pieces, each
    // piece must start in the state the faces before it left.
    "o a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nusemtl red\nf 1 3 2\nf 2 3 1\ns 2\nf 3 2 1\nf 1 2 3\n",
    // A lone CR ends a line, alone and mixed with CRLF and LF; a CR before a
    // blank ends the line too, and the blank is a line of its own.
    "o a\rv 0 0 0\rv 1 0 0\rv 0 1 0\rusemtl m\r\t\ng body\r\ns 1\rf 1 2 3\r",
    "o Arm\r\nv 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nf 1 2 3\r\no vintrax[Arm] c\rv 10 0 0\rv 11 0 0\rv 10 1 0\rf 4 5 6\r"
    "o Z\nv 1 1 1\n",
};

TEST(ObjWriter, CopiesUntouchedObjectsByteForByte) {
    for (const char* text : kFixtures) {
        SCOPED_TRACE(text);
        const ObjScene scene = ReadObj(text, "t.obj");
        EXPECT_EQ(Write(scene, {}), text);
    }
}

TEST(ObjWriter, ObjectsWrittenFromTheDocumentReadBackAsTheSameDocument) {
    for (const char* text : kFixtures) {
        SCOPED_TRACE(text);
        const ObjScene scene = ReadObj(text, "t.obj");
        const std::string written = Write(scene, std::vector<bool>(scene.document->ObjectCount(), true));
        // Only used vertices are written anew.
        EXPECT_EQ(DumpObjects(ReadObj(written, "out.obj"), true), DumpObjects(scene, true)) << written;
    }
}

TEST(ObjWriter, ByteOrderMarkStaysInFrontOfARewrittenFirstLine) {
    const ObjScene scene = ReadObj("\xEF\xBB\xBFv 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nf 1 2 3", "t.obj");
    EXPECT_EQ(Write(scene, {true}), "\xEF\xBB\xBFv 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nf 1 2 3\r\n");
}

// Every line written for a rebuilt object ends as its naming line does, the
// state lines around it included; lines kept keep theirs.
TEST(ObjWriter, RebuiltLinesEndAsTheirNamingLine) {
    struct Case {
        const char* why;
        std::string text;
        std::vector<bool> rebuilt;
        std::string written;
        bool addVertex = false;  // to the last rebuilt object: one more vertex and a point of it
    };
    const Case kCases[] = {
        {"CRLF first, then LF: the clone's own",
         "o a\r\nv 0 0 0\r\np 1\r\no b\nv 1 1 1\nusemtl m\np 2\n",
         {false, true},
         "o a\r\nv 0 0 0\r\np 1\r\no b\nv 1 1 1\nusemtl m\np 2\n"},
        {"a lone CR", "usemtl m\ro a\rv 0 0 0\rusemtl\rp 1\r", {true}, "usemtl m\ro a\rv 0 0 0\rusemtl\rp 1\r"},
        {"the object after a clone stays whole",
         "o a\r\nv 0 0 0\r\np 1\r\no c\rv 10 0 0\rp 2\ro Z\nv 1 1 1\n",
         {false, true, false},
         "o a\r\nv 0 0 0\r\np 1\r\no c\rv 10 0 0\rp 2\ro Z\nv 1 1 1\n"},
        {"a naming line at the end of the file: as the nearest line before it that has an end",
         "o a\r\nv 0 0 0\r\np 1\r\no b",
         {false, true},
         "o a\r\nv 0 0 0\r\np 1\r\no b\r\nv 1 1 1\r\np 2\r\n",
         true},
        {"and LF where none has", "o b", {true}, "o b\nv 1 1 1\np 1\n", true},
        {"an empty LF line after a written CR line ends in CRLF, or the two would read as one line end",
         "o a\rv 0 0 0\rs 1\n\np 1\r",
         {true},
         "o a\rv 0 0 0\r\r\ns 1\rp 1\r"},
        {"and so after a naming line, which keeps its CR",
         "o a\rs 1\n\nv 0 0 0\rp 1\r",
         {true},
         "o a\r\r\nv 0 0 0\rs 1\rp 1\r"},
        {"renumbered element lines keep their own",
         "o a\nv 0 0 0\np 1\r\no b\rv 1 1 1\rp 2\r\n",
         {true, false},
         "o a\nv 0 0 0\nv 1 1 1\np 1\np 2\no b\rv 1 1 1\rp 3\r\n",
         true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.why);
        ObjScene scene = ReadObj(c.text, "t.obj");
        if (c.addVertex) {
            const auto last = std::find(c.rebuilt.rbegin(), c.rebuilt.rend(), true);
            scene::Object& object = *scene.document->GetObject(static_cast<int>(c.rebuilt.rend() - last) - 1);
            const int vertex = object.AddVertex({1, 1, 1});
            object.AddFace(std::vector<int>{vertex}, -1, {{}, {}, 0, scene::FaceKind::kPoint});
        }
        EXPECT_EQ(Write(scene, c.rebuilt), c.written);
    }
}

TEST(ObjWriter, PositionsSurviveAWriteBitForBit) {
    // Random bit patterns reach every exponent, subnormals and both zeros, where
    // a decimal form that is merely close reads back as a neighbouring float.
    std::mt19937 random(12345);
    std::string text = "o a\nv -0 1.4e-45 3.4028235e38\n";
    ObjScene scene = ReadObj(text, "t.obj");
    scene::Object& object = *scene.document->GetObject(0);
    std::vector<float> values;
    while (values.size() < 30000) {
        const float value = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
        if (std::isfinite(value)) values.push_back(value);
    }
    for (std::size_t i = 0; i < values.size(); i += 3) object.AddVertex({values[i], values[i + 1], values[i + 2]});
    // One point element uses them all, or the writer would leave them out.
    std::vector<int> all(static_cast<std::size_t>(object.VertexCount()));
    for (int v = 0; v < object.VertexCount(); ++v) all[static_cast<std::size_t>(v)] = v;
    object.AddFace(all, -1, {{}, {}, 0, scene::FaceKind::kPoint});

    const ObjScene back = ReadObj(Write(scene, {true}), "out.obj");
    const scene::Object& read = *back.document->GetObject(0);
    ASSERT_EQ(read.VertexCount(), object.VertexCount());
    for (int v = 0; v < object.VertexCount(); ++v) {
        const Point3 a = object.Vertex(v);
        const Point3 b = read.Vertex(v);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(a.x), std::bit_cast<std::uint32_t>(b.x)) << v;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(a.y), std::bit_cast<std::uint32_t>(b.y)) << v;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(a.z), std::bit_cast<std::uint32_t>(b.z)) << v;
    }
}

struct RebuildCase {
    const char* why;
    std::string input;
    int source;
    int clone;
    std::string output;
};

// What the writer makes of a clone the library rebuilt (here by hand, unmoved),
// in the layouts it meets: only the clone's own lines change, and later element
// lines get new vertex numbers.
const RebuildCase kRebuilds[] = {
    {"o lines: the source's unused vertex stays behind; state around the clone is kept",
     // The clone sits after a usemtl line although its source has no material,
     // and the object after it inherits the clone's usemtl and s state.
     "o src\nv 0 0 0\nv 2 0 0\nv 0 2 0\nv 9 9 9\nf 1 2 3\n"
     "o other\nv 0 0 5\nv 1 0 5\nv 0 1 5\nusemtl red\nf 5 6 7\n"
     "o vintrax[src]\n# keep this comment\nv 5 5 5\nvt 0.5 0.5\nusemtl blue\ns 2\nf 8 8 8\n"
     "o after\nv 1 1 1\nv 2 1 1\nv 1 2 1\nf 9/1 10/1 11/1 # tail\nf -3 -2 -1\n",
     0, 2,
     "o src\nv 0 0 0\nv 2 0 0\nv 0 2 0\nv 9 9 9\nf 1 2 3\n"
     "o other\nv 0 0 5\nv 1 0 5\nv 0 1 5\nusemtl red\nf 5 6 7\n"
     "o vintrax[src]\n# keep this comment\nv 0 0 0\nv 2 0 0\nv 0 2 0\nvt 0.5 0.5\n"
     "usemtl\nf 8 9 10\nusemtl blue\ns 2\n"
     "o after\nv 1 1 1\nv 2 1 1\nv 1 2 1\nf 11/1 12/1 13/1 # tail\nf -3 -2 -1\n"},
    {"lines, points and vertex colours come out as the source has them",
     "o src\nv 0 0 0 1 0 0\nv 1 0 0 0 1 0\nl 1 2\np 2\no vintrax[src]\nv 7 7 7\np 3\n", 0, 1,
     "o src\nv 0 0 0 1 0 0\nv 1 0 0 0 1 0\nl 1 2\np 2\no vintrax[src]\nv 0 0 0 1 0 0\nv 1 0 0 0 1 0\nl 3 4\np 4\n"},
    {"g lines after the vertices: the clone's vertices are replaced where they were, before its g line, "
     "and another object's vertex among them, named relatively from after them, is still found",
     "v 0 0 0\nv 1 0 0\nv 0 1 0\ng src\nf 1 2 3\nv 5 5 5\nv 9 9 9\nv 6 6 6\ng vintrax[src]\nf 4 6 4\n"
     "g other\np -2\n",
     0, 1,
     "v 0 0 0\nv 1 0 0\nv 0 1 0\ng src\nf 1 2 3\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 9 9 9\ng vintrax[src]\nf 4 5 6\n"
     "g other\np -1\n"},
    {"o lines: a vertex the clone shares with another object stays for that one; the clone gets its own",
     "o src\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\no vintrax[src]\nv 5 5 5\nv 6 6 6\np 4 5\no user\np -2\n", 0, 1,
     "o src\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\no vintrax[src]\nv 5 5 5\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 5 6 7\n"
     "o user\np -4\n"},
    {"g lines: a placeholder gets its geometry at the end of its first section, and no g line is added",
     "g src\nv 0 0 0\nv 1 0 0\nv 0 1 0\ns 1\nf 1 2 3\ng vintrax[src]\n# empty\ng src\nf 3 2 1\n", 0, 1,
     "g src\nv 0 0 0\nv 1 0 0\nv 0 1 0\ns 1\nf 1 2 3\ng vintrax[src]\n# empty\nv 0 0 0\nv 1 0 0\nv 0 1 0\n"
     "f 4 5 6\nf 6 5 4\ng src\nf 3 2 1\n"},
    {"o lines: vertices before the first o line that only the clone uses are replaced there, so the unnamed "
     "object they make is still read",
     "v 0 0 0\nv 2 0 0\nv 0 2 0\no src\nv 5 5 5\nv 6 5 5\nv 5 6 5\nf 4 5 6\no vintrax[src]\nf 1 2 3\n", 1, 2,
     "v 5 5 5\nv 6 5 5\nv 5 6 5\no src\nv 5 5 5\nv 6 5 5\nv 5 6 5\nf 4 5 6\no vintrax[src]\nf 1 2 3\n"},
};

TEST(ObjWriter, RebuiltClonesChangeOnlyTheirOwnLinesAndLaterVertexNumbers) {
    for (const RebuildCase& c : kRebuilds) {
        SCOPED_TRACE(c.why);
        ObjScene scene = ReadObj(c.input, "t.obj");
        Rebuild(*scene.document, c.source, c.clone);
        std::vector<bool> changed(static_cast<std::size_t>(scene.document->ObjectCount()), false);
        changed[static_cast<std::size_t>(c.clone)] = true;
        const std::string written = Write(scene, changed);
        EXPECT_EQ(written, c.output);
        // And it reads back as the document the library left, used vertices only.
        EXPECT_EQ(DumpObjects(ReadObj(written, "out.obj"), true), DumpObjects(scene, true));
    }
}

// b's face uses two vertices listed under a. Each object has its own copies;
// the shared lines stay where they are only while an object written as it was
// still needs them. Were they kept with both written anew, a would get two
// vertices no element uses, and never be up to date again.
TEST(ObjWriter, SharedVertexLinesStayOnlyWhileAnUnchangedObjectUsesThem) {
    const ObjScene scene = ReadObj("o a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\no b\nv 5 5 5\nf 3 2 4\n", "t.obj");
    struct Case {
        std::vector<bool> rewritten;
        const char* output;
    };
    const Case cases[] = {
        {{true, true}, "o a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\no b\nv 1 0 0\nv 0 1 0\nv 5 5 5\nf 5 4 6\n"},
        {{true, false}, "o a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\no b\nv 5 5 5\nf 5 4 6\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Write(scene, c.rewritten), c.output);
    }
}

TEST(ObjWriter, RefusesWhatTheFileCannotSayBeforeWritingAnything) {
    // The name comes from the input: the message shows it escaped.
    ObjScene scene = ReadObj("o a\x1B[2J\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "t.obj");
    const int unnamed = vintrax::testing::AddEmptyMaterialSlot(*scene.document);
    const int corners[] = {0, 1, 2};
    scene.document->GetObject(0)->AddFace(corners, unnamed);
    const std::string refusal = Refusal(scene, {true});
    EXPECT_NE(refusal.find("cannot write object \"a\\x1B[2J\""), std::string::npos) << refusal;
}

// The same unnamed leading object, with its lines all the clone's and the
// clone emptied: dropping them would lose the object, and writing them would
// give it vertices it does not have.
TEST(ObjWriter, RefusesToLeaveTheUnnamedLeadingObjectWithoutLines) {
    ObjScene scene = ReadObj("v 0 0 0\nv 2 0 0\nv 0 2 0\no src\nv 5 5 5\nf 4 4 4\no vintrax[src]\nf 1 2 3\n", "t.obj");
    scene::Object& clone = *scene.document->GetObject(2);
    for (int v = 0; v < clone.VertexCount(); ++v) clone.DeleteVertex(v, true);
    clone.Compact();
    const std::string refusal = Refusal(scene, {false, false, true});
    EXPECT_NE(refusal.find("t.obj:1: cannot write the unnamed object"), std::string::npos) << refusal;
}

// A face's texture coordinate or normal the file has no line for, negative
// ones included, is refused with its index before anything is written.
TEST(ObjWriter, RefusesCornerIndexesTheFileDoesNotHave) {
    struct Case {
        int uv;
        int normal;
        const char* problem;
    };
    const Case cases[] = {
        {1, 0, "texture coordinate 1, which the file does not have"},
        {-1, 0, "texture coordinate -1, which the file does not have"},
        {0, 1, "normal 1, which the file does not have"},
        {0, -2, "normal -2, which the file does not have"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        ObjScene scene = ReadObj("o a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 3/1/1\n", "t.obj");
        const int starts[] = {0, 3};
        const int points[] = {0, 1, 2};
        const int uvs[] = {0, c.uv, 0};
        const int normals[] = {0, 0, c.normal};
        scene::Object::FaceAttributes attributes;
        attributes.uvs = true;
        attributes.normals = true;
        ASSERT_GE(scene.document->GetObject(0)->AddFaces(starts, points, uvs, normals, {&attributes, 1}), 0);
        const std::string refusal = Refusal(scene, {true});
        EXPECT_NE(refusal.find(c.problem), std::string::npos) << refusal;
    }
}

}  // namespace
}  // namespace vintrax::obj

// The tool as a user runs it: a separate process, loading the library file the
// build made, reading and writing real files.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <iterator>
#include <linux/fs.h>
#include <sstream>
#include <string>
#include <vector>

#include "obj/obj.h"
#include "tests/obj/scene_dump.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"

namespace vintrax::vintrax_update {
using obj::ObjScene;
using obj::ReadObj;
namespace {

namespace fs = std::filesystem;

using ToolRun = vintrax::testing::ChildRun;
using vintrax::testing::ReadFile;
using vintrax::testing::WriteFile;

// A source with a marker quad centred on (1, 1, 0), and two clones: one with a
// marker quad centred on (11, 1, 0), one without marker faces (its usemtl line
// keeps it from inheriting the marker) whose used bounding box is centred on
// (0, 0, 20). Every translation is exact in float.
const std::string kScene =
    "mtllib scene.mtl\n"
    "o s\nv 0 0 0\nv 2 0 0\nv 2 2 0\nv 0 2 0\nv 1 1 4\nvt 0.5 0.5\n"
    "usemtl vintraxMarker\nf 1/1 2/1 3/1 4/1\nusemtl body\nf 1 2 5\nf 2 3 5\n"
    "o vintrax[s] a\nv 10 0 0\nv 12 0 0\nv 12 2 0\nv 10 2 0\nusemtl vintraxMarker\nf 6 7 8 9\n"
    "o vintrax[s] b\nv -1 -1 18\nv 1 1 22\nv 1 -1 18\nusemtl body\nf 10 11 12\n"
    "o tail\nv 7 7 7\nv 7 8 7\nv 8 7 7\nf 13 14 15\n";

// kScene after the update, as the tool must write it.
const std::string kUpdated =
    "mtllib scene.mtl\n"
    "o s\nv 0 0 0\nv 2 0 0\nv 2 2 0\nv 0 2 0\nv 1 1 4\nvt 0.5 0.5\n"
    "usemtl vintraxMarker\nf 1/1 2/1 3/1 4/1\nusemtl body\nf 1 2 5\nf 2 3 5\n"
    "o vintrax[s] a\nv 10 0 0\nv 12 0 0\nv 12 2 0\nv 10 2 0\nv 11 1 4\n"
    "usemtl vintraxMarker\nf 6/1 7/1 8/1 9/1\nusemtl body\nf 6 7 10\nf 7 8 10\nusemtl vintraxMarker\n"
    "o vintrax[s] b\nv -1 -1 18\nv 1 -1 18\nv 1 1 18\nv -1 1 18\nv 0 0 22\n"
    "f 11/1 12/1 13/1 14/1\nusemtl body\nf 11 12 15\nf 12 13 15\n"
    "o tail\nv 7 7 7\nv 7 8 7\nv 8 7 7\nf 16 17 18\n";

class ToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vintrax-update-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(dir_, ignored);
    }

    fs::path File(const std::string& name, const std::string& text) {
        const fs::path path = dir_ / name;
        WriteFile(path, text);
        return path;
    }

    // Runs the tool with `args`; `fileSizeLimit` > 0 makes every write past
    // that many bytes fail, as on a full disk.
    // VINTRAX_TOOL_WRAPPER, when set, is a command (words separated by blanks)
    // the tool runs under: Valgrind, say.
    ToolRun Tool(const std::vector<std::string>& args, const std::string& input = "", long fileSizeLimit = 0) {
        std::vector<std::string> command;
        if (const char* wrapper = std::getenv("VINTRAX_TOOL_WRAPPER")) {
            std::istringstream words(wrapper);
            for (std::string word; words >> word;) command.push_back(word);
        }
        command.push_back(VINTRAX_UPDATE_TOOL);
        command.insert(command.end(), args.begin(), args.end());
        vintrax::testing::ChildOptions options;
        options.input = input;
        options.fileSizeLimit = fileSizeLimit;
        return vintrax::testing::RunChild(command, dir_, options);
    }

    // Files in the test folder: after a failure, no temporary file may be left.
    std::vector<std::string> Listing() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
};

const std::string kLibrary = VINTRAX_LIBRARY;

TEST_F(ToolTest, UpdatesThroughTheLibraryFileWithOnlyTheClonesChanged) {
    const fs::path scene = File("scene.obj", kScene);
    const ToolRun run = Tool({"--plugin", kLibrary, scene.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, kUpdated);
    EXPECT_EQ(ReadFile(scene), kScene);

    // The written positions are the library's own results, bit for bit.
    const ObjScene back = ReadObj(run.out, "out.obj");
    const hostsim::Object& source = *back.document->GetObject(0);
    const hostsim::Object& clone = *back.document->GetObject(1);
    ASSERT_EQ(clone.VertexCount(), source.VertexCount());
    for (int v = 0; v < source.VertexCount(); ++v) {
        const Point3 s = source.Vertex(v);
        const Point3 c = clone.Vertex(v);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(c.x), std::bit_cast<std::uint32_t>(s.x + 10.0f)) << v;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(c.y), std::bit_cast<std::uint32_t>(s.y)) << v;
    }
}

TEST_F(ToolTest, AnUpdatedSceneIsUpToDateAndUpdatesToItself) {
    const fs::path scene = File("scene.obj", kUpdated);
    const ToolRun check = Tool({"--check", "--plugin", kLibrary, scene.string()});
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_NE(check.err.find("\"vintrax[s] a\" (object 1): up to date with \"s\" (object 0)"), std::string::npos)
        << check.err;
    EXPECT_EQ(check.out, "");

    const ToolRun again = Tool({"--plugin", kLibrary, scene.string()});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, kUpdated);
}

TEST_F(ToolTest, CheckNamesTheClonesThatWouldChangeAndWritesNothing) {
    const fs::path scene = File("scene.obj", kScene);
    const ToolRun run = Tool({"--check", "--plugin", kLibrary, scene.string()});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(
        run.err.find("\"vintrax[s] a\" (object 1): out of date; rebuilding from \"s\" (object 0) gives 5 vertices, "
                     "3 faces, moved by (10, 0, 0)"),
        std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("\"vintrax[s] b\" (object 2): out of date"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("check: 2 clone(s) out of date, 0 up to date, 0 not rebuilt"), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(scene), kScene);
    EXPECT_EQ(Listing(), std::vector<std::string>{"scene.obj"});
}

TEST_F(ToolTest, ReportsWhyEachCloneNameWasLeftAlone) {
    // A name longer than the 63 bytes the library sees, whose "]" lies beyond them.
    const std::string longName = "vintrax[" + std::string(60, 'x') + "]";
    const fs::path scene = File("scene.obj",
                                "o arm\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"
                                "o vintrax[Arm] typo\no VINTRAX[arm\no vintrax[]empty\no vintrax[nothing]\n"
                                "o " +
                                    longName + "\no vintrax[arm] fine\n");
    struct Expect {
        const char* why;
        std::string line;
    };
    const Expect expected[] = {
        {"letter case differs: suggest the real name",
         "\"vintrax[Arm] typo\" (object 1): not rebuilt: no visible object is named exactly \"Arm\" (did you mean "
         "\"arm\"?)"},
        {"prefix case does not matter, the missing ] does",
         "\"VINTRAX[arm\" (object 2): not rebuilt: no \"]\" closes the source name"},
        {"empty source name", "\"vintrax[]empty\" (object 3): not rebuilt: the source name is empty"},
        {"no object of that name and no near miss",
         "\"vintrax[nothing]\" (object 4): not rebuilt: no visible object is named exactly \"nothing\"\n"},
        {"cut short by the host", "the name is 69 bytes long and the library sees only its first 63"},
        {"the one real clone",
         "\"vintrax[arm] fine\" (object 6): rebuilt from \"arm\" (object 0): 3 vertices, 1 faces, moved by (0, 0, 0)"},
        {"summary", "1 clone(s) rebuilt (1 changed), 5 not rebuilt\n"},
    };
    const ToolRun text = Tool({"--plugin", kLibrary, "-o", (dir_ / "out.obj").string(), scene.string()});
    EXPECT_EQ(text.status, 0) << text.err;
    for (const Expect& e : expected) EXPECT_NE(text.err.find(e.line), std::string::npos) << e.why << "\n" << text.err;

    // With the scene in a file, the JSON report is standard output's, for a pipe into a parser.
    const ToolRun json =
        Tool({"--plugin", kLibrary, "--report=json", "-o", (dir_ / "out.obj").string(), scene.string()});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.err, "");
    EXPECT_EQ(json.out.rfind("{\"version\":1,\"mode\":\"update\",\"files\":[", 0), 0u) << json.out;
    for (const char* part :
         {"\"status\":\"no_source\"", "\"suggestion\":\"arm\"", "\"status\":\"no_closing_bracket\"",
          "\"status\":\"empty_source_name\"", "\"name_cut_short\":true", "\"status\":\"rebuilt\"",
          "\"translation\":[0,0,0]", "\"summary\":{\"rebuilt\":1,\"changed\":1,\"not_rebuilt\":5}"}) {
        EXPECT_NE(json.out.find(part), std::string::npos) << part << "\n" << json.out;
    }
    // With the scene on standard output, the report stays out of its way.
    const ToolRun piped = Tool({"--plugin", kLibrary, "--report=json", scene.string()});
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.err.rfind("{\"version\":1,", 0), 0u) << piped.err;
    EXPECT_EQ(piped.out.rfind("o arm\n", 0), 0u) << piped.out;

    const ToolRun quiet = Tool({"--plugin", kLibrary, "-q", "-o", (dir_ / "out.obj").string(), scene.string()});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
}

TEST_F(ToolTest, ReadsStandardInputAndFindsTheLibraryBesideItself) {
    const ToolRun run = Tool({"-"}, kScene);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, kUpdated);
}

TEST_F(ToolTest, InPlaceKeepsPermissionsAndWritesThroughLinks) {
    const fs::path scene = File("scene.obj", kScene);
    fs::permissions(scene, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const fs::path link = dir_ / "link.obj";
    fs::create_symlink(scene.filename(), link);

    const ToolRun run = Tool({"--plugin", kLibrary, "--in-place", link.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFile(scene), kUpdated);
    EXPECT_EQ(fs::status(scene).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"link.obj", "scene.obj"}));
}

TEST_F(ToolTest, AFailedWriteLeavesTheTargetWholeAndNoTemporaryFile) {
    // The disk "fills up" 64 KiB into the new file. The limit holds for every
    // file the tool writes, its standard error too: the message must fit.
    const std::string large = kScene + "# " + std::string(100000, 'x') + "\n";
    const fs::path scene = File("scene.obj", large);
    const ToolRun full = Tool({"--plugin", kLibrary, "--in-place", scene.string()}, "", 1 << 16);
    EXPECT_EQ(full.status, 2);
    EXPECT_NE(full.err.find(scene.string()), std::string::npos) << full.err;
    EXPECT_EQ(ReadFile(scene), large);
    EXPECT_EQ(Listing(), std::vector<std::string>{"scene.obj"});

    const fs::path folder = dir_ / "folder";
    fs::create_directory(folder);
    const ToolRun ontoFolder = Tool({"--plugin", kLibrary, "-o", folder.string(), scene.string()});
    EXPECT_EQ(ontoFolder.status, 2);
    EXPECT_NE(ontoFolder.err.find(folder.string()), std::string::npos) << ontoFolder.err;

    const ToolRun missingFolder =
        Tool({"--plugin", kLibrary, "-o", (dir_ / "no" / "out.obj").string(), scene.string()});
    EXPECT_EQ(missingFolder.status, 2);
    EXPECT_NE(missingFolder.err.find("out.obj"), std::string::npos) << missingFolder.err;
    EXPECT_EQ(Listing(), (std::vector<std::string>{"folder", "scene.obj"}));
    EXPECT_TRUE(fs::is_empty(folder));
}

// Keeps anyone, root included, from adding or renaming files in a folder while
// it lives: no write permission, or (for root, whom permissions do not stop)
// the immutable attribute. `held` is false where neither is to be had.
class UnwritableFolder {
public:
    explicit UnwritableFolder(const fs::path& folder) : folder_(folder) {
        if (::geteuid() != 0) {
            fs::permissions(folder_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                            fs::perm_options::remove);
        } else if (const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY); fd >= 0) {
            int flags = 0;
            if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags |= FS_IMMUTABLE_FL;
                immutable_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
            }
            ::close(fd);
        }
        const fs::path probe = folder_ / "probe";
        const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        held = fd < 0;
        if (fd >= 0) {
            ::close(fd);
            fs::remove(probe);
        }
    }
    ~UnwritableFolder() {
        std::error_code ignored;
        fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, ignored);
        if (!immutable_) return;
        if (const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY); fd >= 0) {
            int flags = 0;
            if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
            ::close(fd);
        }
    }
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;

    bool held = false;

private:
    fs::path folder_;
    bool immutable_ = false;
};

TEST_F(ToolTest, AFolderThatCannotBeWrittenLeavesTheInputWhole) {
    const fs::path folder = dir_ / "locked";
    fs::create_directory(folder);
    const fs::path scene = folder / "scene.obj";
    WriteFile(scene, kScene);
    const UnwritableFolder locked(folder);
    if (!locked.held) GTEST_SKIP() << "this file system lets us write to any folder";
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--in-place", scene.string()},
                                                 {"-o", (folder / "out.obj").string(), scene.string()}}) {
        const ToolRun run = Tool(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("cannot create a temporary file in " + folder.string()), std::string::npos) << run.err;
        EXPECT_EQ(ReadFile(scene), kScene);
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    }
}

TEST_F(ToolTest, BadUsageAndFailuresExitWithTwoNamingTheCauseAndWriteNothing) {
    const fs::path scene = File("scene.obj", kScene);
    const fs::path bad = File("bad.obj", "o a\nv 0 0 0\nv 1 0 0 zero\n");
    const fs::path gzip = File("scene.obj.gz", std::string("\x1F\x8B\x08\0\0\0\0\0\0\x03", 10) + kScene);
    const std::string out = (dir_ / "out.obj").string();
    struct Case {
        const char* why;
        std::vector<std::string> args;
        std::string says;
    };
    const Case cases[] = {
        {"no input", {}, "INPUT"},
        {"unknown option", {"--frobnicate", scene.string()}, "frobnicate"},
        {"two destinations", {"-o", out, "--in-place", scene.string()}, "excludes"},
        {"check writes nothing", {"--check", "-o", out, scene.string()}, "excludes"},
        {"in place on standard input", {"--in-place", "-"}, "standard input"},
        {"unknown report format", {"--report=xml", "-o", out, scene.string()}, "xml"},
        {"missing input",
         {"-o", out, (dir_ / "missing.obj").string()},
         "cannot open " + (dir_ / "missing.obj").string()},
        {"input that is a folder", {"-o", out, dir_.string()}, "directory"},
        {"invalid input, with its line", {"--plugin", kLibrary, "-o", out, bad.string()}, bad.string() + ":3: "},
        {"input that is not text",
         {"--plugin", kLibrary, "-o", out, gzip.string()},
         gzip.string() + ":1: this is not a text file: it begins as a gzip archive does"},
        {"no such library", {"--plugin", (dir_ / "none.so").string(), "-o", out, scene.string()}, "none.so"},
        {"not a library",
         {"--plugin", scene.string(), "-o", out, scene.string()},
         "cannot load plug-in " + scene.string()},
        {"a library that declines this host",
         {"--plugin", VINTRAX_REFUSING_LIBRARY, "-o", out, scene.string()},
         "declines host version"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const ToolRun run = Tool(c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(fs::exists(out));
    }
    EXPECT_EQ(ReadFile(scene), kScene);
}

// LF, CRLF and a lone CR each end a line, in any mix; rebuilt lines end as
// their clone's naming line does.
TEST_F(ToolTest, LineEndsAsCommonReadersTakeThem) {
    const auto withCr = [](std::string text) {
        std::replace(text.begin(), text.end(), '\n', '\r');
        return text;
    };
    const fs::path oldMac = File("old-mac.obj", withCr(kScene));
    const ToolRun check = Tool({"--check", "--plugin", kLibrary, oldMac.string()});
    EXPECT_EQ(check.status, 1) << check.err;
    EXPECT_NE(check.err.find("\"vintrax[s] a\" (object 1): out of date"), std::string::npos) << check.err;
    const ToolRun update = Tool({"--plugin", kLibrary, oldMac.string()});
    EXPECT_EQ(update.status, 0) << update.err;
    EXPECT_EQ(update.out, withCr(kUpdated));

    // The clone's lines end in CR alone, between CRLF and LF lines.
    const std::string arm = "o Arm\r\nv 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nf 1 2 3\r\no vintrax[Arm] c\r";
    const fs::path mixed = File("mixed.obj", arm + "v 10 0 0\rv 11 0 0\rv 10 1 0\rf 4 5 6\ro Z\nv 1 1 1\n");
    const ToolRun upToDate = Tool({"--check", "--plugin", kLibrary, mixed.string()});
    EXPECT_EQ(upToDate.status, 0) << upToDate.err;
    EXPECT_NE(upToDate.err.find("\"vintrax[Arm] c\" (object 1): up to date with \"Arm\" (object 0)"), std::string::npos)
        << upToDate.err;
    const fs::path moved = File("moved.obj", arm + "v 10 0 0\rv 11 0 0\rv 10 2 0\rf 4 5 6\ro Z\nv 1 1 1\n");
    const ToolRun rebuilt = Tool({"--plugin", kLibrary, moved.string()});
    EXPECT_EQ(rebuilt.status, 0) << rebuilt.err;
    EXPECT_EQ(rebuilt.out, arm + "v 10 0.5 0\rv 11 0.5 0\rv 10 1.5 0\rf 4 5 6\ro Z\nv 1 1 1\n");
}

TEST_F(ToolTest, HelpAndVersionSucceed) {
    const ToolRun help = Tool({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--in-place"), std::string::npos) << help.out;
    const ToolRun version = Tool({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("vintrax-update ", 0), 0u) << version.out;
}

// A clone placed by its box centre at decimal coordinates: every exact rebuild
// moves it by a unit in the last place, without end. By default the first
// update settles it: the next check passes and the next update changes nothing.
TEST_F(ToolTest, UpdatesSettleInsteadOfCreeping) {
    const std::string input =
        "o s\nv 1.229 2.418 2.952\nv 4.425 2.399 4.223\nv -4.71 -0.344 4.434\nf 1 2 3\n"
        "o vintrax[s]\nv 2.719 6.427 -0.916\nv 5.915 6.408 0.355\nv -3.22 3.665 0.566\nf 4 5 6\n";
    const fs::path scene = File("scene.obj", input);
    ASSERT_EQ(Tool({"--plugin", kLibrary, "-q", "--in-place", scene.string()}).status, 0);
    const std::string settled = ReadFile(scene);

    const ToolRun check = Tool({"--check", "--plugin", kLibrary, scene.string()});
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_NE(check.err.find("up to date with \"s\" (object 0); positions within 2.3841858e-07 of a rebuild"),
              std::string::npos)
        << check.err;
    for (int run = 0; run < 3; ++run) {
        ASSERT_EQ(Tool({"--plugin", kLibrary, "-q", "--in-place", scene.string()}).status, 0);
        EXPECT_EQ(ReadFile(scene), settled) << "run " << run;
    }
    // Bit for bit, the same clone is never current.
    EXPECT_EQ(Tool({"--check", "--exact", "--plugin", kLibrary, scene.string()}).status, 1);
    ASSERT_EQ(Tool({"--exact", "--plugin", kLibrary, "-q", "--in-place", scene.string()}).status, 0);
    EXPECT_NE(ReadFile(scene), settled);
}

// Objects that share vertices, as some exporters write them: an update must
// settle all the same. When a clone is written anew, the lines it shared go
// with it unless an object written as it was still uses them, and whoever
// owns a line then, the other objects' vertices keep their order (a source's
// order is its clones' order).
TEST_F(ToolTest, ObjectsThatShareVerticesSettleAfterOneUpdate) {
    struct Case {
        const char* why;
        std::string input;
        std::string updated;
    };
    const Case cases[] = {
        {"two clones share a vertex",
         "o s\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"
         "o vintrax[s] a\nv 10 0 0\nv 12 0 0\nv 10 2 0\nf 4 5 6\n"
         "o vintrax[s] b\nv 20 2 0\nv 22 2 0\nf 6 7 8\n",
         "o s\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"
         "o vintrax[s] a\nv 10.5 0.5 0\nv 11.5 0.5 0\nv 10.5 1.5 0\nf 4 5 6\n"
         "o vintrax[s] b\nv 15.5 1.5 0\nv 16.5 1.5 0\nv 15.5 2.5 0\nf 7 8 9\n"},
        {"a clone and its source use one pool, the clone first",
         "o pool\nv 0 0 0\nv 2 0 0\nv 0 2 0\no vintrax[s]\nf 1 2 3\no s\nf 3 2 1\n",
         "o pool\nv 0 0 0\nv 2 0 0\nv 0 2 0\no vintrax[s]\nv 0 0 0\nv 2 0 0\nv 0 2 0\nf 6 5 4\no s\nf 3 2 1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const fs::path scene = File("scene.obj", c.input);
        ASSERT_EQ(Tool({"--plugin", kLibrary, "-q", "--in-place", scene.string()}).status, 0);
        EXPECT_EQ(ReadFile(scene), c.updated);
        const ToolRun check = Tool({"--check", "--plugin", kLibrary, scene.string()});
        EXPECT_EQ(check.status, 0) << check.err;
        ASSERT_EQ(Tool({"--plugin", kLibrary, "-q", "--in-place", scene.string()}).status, 0);
        EXPECT_EQ(ReadFile(scene), c.updated);
    }
}

// A source with vertices but no element has no anchor: its clone would be
// rewritten at the source's place. It is left alone, and the report says why.
TEST_F(ToolTest, HoldsBackClonesOfSourcesWithoutElements) {
    const std::string input =
        "o cloud\nv 0 0 0\nv 1 1 1\no vintrax[cloud]\nv 5 5 5\np 3\n"
        "o solid\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 4 5 6\no vintrax[solid]\n";
    const fs::path scene = File("scene.obj", input);
    const ToolRun run = Tool({"--plugin", kLibrary, "--in-place", scene.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("\"vintrax[cloud]\" (object 1): held back: its source \"cloud\" (object 0) has no face, "
                           "line or point"),
              std::string::npos)
        << run.err;
    // The placeholder of a source with elements still receives it, unmoved.
    EXPECT_EQ(ReadFile(scene), input + "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 7 8 9\n");
    EXPECT_EQ(Tool({"--check", "--plugin", kLibrary, scene.string()}).status, 0);
}

TEST_F(ToolTest, ACloneTheLibraryLeftUnbuiltFailsTheRunAndWritesNothing) {
    const fs::path scene = File("scene.obj", kScene);
    const ToolRun run = Tool({"--plugin", VINTRAX_IDLE_LIBRARY, "--in-place", scene.string()});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("the library stopped before rebuilding \"vintrax[s] a\" (object 1), \"vintrax[s] b\" "
                           "(object 2), although its source exists; nothing was written"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(ReadFile(scene), kScene);
    EXPECT_EQ(Listing(), std::vector<std::string>{"scene.obj"});
    EXPECT_EQ(Tool({"--check", "--plugin", VINTRAX_IDLE_LIBRARY, scene.string()}).status, 2);
}

// A marker point places the clone as a marker face would: to the library, l
// and p elements are faces. The clone's parts are named by g lines, with their
// vertices listed before them, as some exporters write.
TEST_F(ToolTest, PartsNamedByGLinesAndMarkerPointsWork) {
    const std::string input =
        "v 0 0 0\nv 2 0 0\nv 0 2 0\nv 1 1 1\ng arm\nf 1 2 3\nusemtl vintraxMarker\np 4\n"
        "v 11 1 1\ng vintrax[arm] left\np 5\n";
    const fs::path scene = File("scene.obj", input);
    const ToolRun run = Tool({"--plugin", kLibrary, scene.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "v 0 0 0\nv 2 0 0\nv 0 2 0\nv 1 1 1\ng arm\nf 1 2 3\nusemtl vintraxMarker\np 4\n"
              "v 10 0 0\nv 12 0 0\nv 10 2 0\nv 11 1 1\ng vintrax[arm] left\nusemtl\nf 5 6 7\n"
              "usemtl vintraxMarker\np 8\n");
}

TEST_F(ToolTest, TheSameSceneUpdatesAlikeWhateverLinesNameItsParts) {
    // Decimal coordinates, so any difference in the vertices' order or set
    // would show in the rounded results.
    const std::string a = "v 0.1 0.2 0.3\nv 1.7 0.2 0.3\nv 0.1 2.9 0.3\nv 0.4 0.4 0.4\n";
    const std::string b = "v 5.05 6.1 -0.7\nv 6.65 6.1 -0.7\nv 5.05 8.8 -0.7\n";
    const std::string forms[] = {
        "o arm\n" + a + "f 1 2 3\np 4\no vintrax[arm] 2\n" + b + "f 5 6 7\n",
        "g arm\n" + a + "f 1 2 3\np 4\ng vintrax[arm] 2\n" + b + "f 5 6 7\n",
        a + "g arm\nf 1 2 3\np 4\n" + b + "g vintrax[arm] 2\nf -3 -2 -1\n",
    };
    std::string expected;
    for (const std::string& form : forms) {
        SCOPED_TRACE(form);
        const ToolRun run = Tool({"--plugin", kLibrary, "-q", File("scene.obj", form).string()});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string clone = obj::testing::DumpObjects(ReadObj(run.out, "out.obj"));
        if (expected.empty()) expected = clone;
        EXPECT_EQ(clone, expected);
    }
}

// Formatters and checkers take folders of files; each file is handled on its
// own, and the report keeps the order of the arguments whatever runs first.
TEST_F(ToolTest, SeveralFilesAreCheckedAndUpdatedEachOnItsOwn) {
    const std::string current = File("current.obj", kUpdated).string();
    const std::string stale = File("stale.obj", kScene).string();
    const std::string broken = File("broken.obj", "o a\nv 0 0\n").string();

    struct Case {
        std::vector<std::string> files;
        int status;  // 2 if any failed, else 1 if any is stale, else 0
    };
    for (const Case& c : {Case{{current, current}, 0}, Case{{current, stale}, 1}, Case{{broken, stale, current}, 2}}) {
        std::string first;
        for (const char* jobs : {"1", "3"}) {
            std::vector<std::string> args = {"--check", "-j", jobs, "--plugin", kLibrary};
            args.insert(args.end(), c.files.begin(), c.files.end());
            const ToolRun run = Tool(args);
            EXPECT_EQ(run.status, c.status) << run.err;
            if (first.empty()) first = run.err;
            EXPECT_EQ(run.err, first) << "-j " << jobs;
        }
    }
    const ToolRun all = Tool({"--check", "--plugin", kLibrary, broken, stale, current});
    EXPECT_NE(all.err.find(broken + ":\nfailed: " + broken + ":2: v: a vertex needs 3 coordinates"), std::string::npos)
        << all.err;
    EXPECT_LT(all.err.find(broken + ":\n"), all.err.find(stale + ":\n"));
    EXPECT_LT(all.err.find(stale + ":\n"), all.err.find(current + ":\n"));
    EXPECT_NE(all.err.find("check: 2 clone(s) out of date, 2 up to date, 0 not rebuilt, in 3 files (1 failed)"),
              std::string::npos)
        << all.err;

    const ToolRun json = Tool({"--check", "--report=json", "--plugin", kLibrary, broken, current});
    EXPECT_EQ(json.status, 2);
    EXPECT_NE(json.out.find("\"summary\":{\"files\":2,\"failed\":1,"), std::string::npos) << json.out;

    // --in-place over several: the broken one stays as it was, the others are updated.
    const ToolRun update = Tool({"--in-place", "-q", "--plugin", kLibrary, stale, broken});
    EXPECT_EQ(update.status, 2);
    EXPECT_EQ(ReadFile(stale), kUpdated);
    EXPECT_EQ(ReadFile(broken), "o a\nv 0 0\n");

    for (const std::vector<std::string>& usage : {std::vector<std::string>{stale, current},
                                                  {"-o", (dir_ / "out.obj").string(), stale, current},
                                                  {"--check", "-", current},
                                                  {"--check", "-j", "0", current}}) {
        const ToolRun run = Tool(usage);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_FALSE(fs::exists(dir_ / "out.obj"));
}

// Files an exporter wrote, with a clone added as a user would: a placeholder
// named after a part, or a named copy of the part moved away.
TEST_F(ToolTest, RealFilesComeBackWholeAndTheirClonesSettle) {
    const std::string dir = VINTRAX_REAL_FILES_DIR;
    struct Case {
        const char* file;
        std::string before;  // put in front of the file
        std::string after;   // put after it
        std::string expect;  // in the updated clone
    };
    const Case cases[] = {
        // The part is named by g only; the clone's vertices must carry the colours.
        {"cube_with_vertexcolors.obj", "", "g vintrax[cube] copy\n", "v 1 1 1 0.09020  0.00000  0.78431\n"},
        // Lines and points travel with the clone and are written back as such;
        // the clone sits 10 to the right, so its copy does too.
        {"testmixed.obj", "o mixed\n", "o vintrax[mixed] right\nv 9.5 -0.5 0.5\nv 10.5 0.5 -0.5\nl 9 10\n",
         "v 10.5 0.5 0.5\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string original = ReadFile(dir + "/" + c.file);
        ASSERT_FALSE(original.empty());
        const ToolRun plain = Tool({"--plugin", kLibrary, "-q", File("plain.obj", original).string()});
        EXPECT_EQ(plain.status, 0) << plain.err;
        EXPECT_EQ(plain.out, original);

        // Some end without a line break; the user's editor would add one.
        const std::string head = c.before + original + (original.ends_with('\n') ? "" : "\n");
        const fs::path scene = File("scene.obj", head + c.after);
        const ToolRun update = Tool({"--plugin", kLibrary, "--in-place", scene.string()});
        ASSERT_EQ(update.status, 0) << update.err;
        const std::string updated = ReadFile(scene);
        EXPECT_EQ(updated.substr(0, head.size()), head);
        EXPECT_NE(updated.find(c.expect, head.size()), std::string::npos) << updated;
        const std::string clone = updated.substr(head.size());
        for (const char* kind : {"\nl ", "\np ", "\nf "}) {
            EXPECT_EQ(clone.find(kind) != std::string::npos, original.find(kind) != std::string::npos) << kind;
        }
        EXPECT_EQ(Tool({"--check", "--plugin", kLibrary, scene.string()}).status, 0);
        ASSERT_EQ(Tool({"--plugin", kLibrary, "-q", "--in-place", scene.string()}).status, 0);
        EXPECT_EQ(ReadFile(scene), updated);
    }
}

TEST_F(ToolTest, TheExampleSceneShowsEveryCase) {
    const std::string example = std::string(VINTRAX_EXAMPLES_DIR) + "/robot_arms.obj";
    const ToolRun check = Tool({"--check", "--plugin", kLibrary, example});
    EXPECT_EQ(check.status, 1) << check.err;
    for (const char* part : {"up to date", "out of date", "did you mean \"arm\"?"})
        EXPECT_NE(check.err.find(part), std::string::npos) << part << "\n" << check.err;

    const fs::path updated = File("updated.obj", "");
    ASSERT_EQ(Tool({"--plugin", kLibrary, "-o", updated.string(), example}).status, 0);
    EXPECT_EQ(Tool({"--check", "--plugin", kLibrary, updated.string()}).status, 0);
}

}  // namespace
}  // namespace vintrax::vintrax_update

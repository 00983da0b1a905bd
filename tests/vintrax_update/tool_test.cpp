// The tool as a user runs it: a separate process, loading the library file the
// build made, reading and writing real files.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <iterator>
#include <linux/fs.h>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <termios.h>
#include <vector>

#include "obj/obj.h"
#include "tests/obj/scene_dump.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/temporary_folder.h"

namespace vintrax::update {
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

class ToolTest : public vintrax::testing::TemporaryFolderTest {
protected:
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
    const scene::Object& source = *back.document->GetObject(0);
    const scene::Object& clone = *back.document->GetObject(1);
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
                     "3 faces, anchor: marker, moved by (10, 0, 0)"),
        std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("\"vintrax[s] b\" (object 2): out of date"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("\"vintrax[s] b\" (object 2): out of date; rebuilding from \"s\" (object 0) gives 5 "
                           "vertices, 3 faces, anchor: bounds, moved by (-1, -1, 18)"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("check: 2 clones out of date, 0 up to date, 0 not rebuilt"), std::string::npos) << run.err;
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
         "\"vintrax[arm] fine\" (object 6): rebuilt from \"arm\" (object 0): 3 vertices, 1 face, anchor: none, moved "
         "by (0, 0, 0)"},
        {"summary", "1 clone rebuilt (1 changed), 5 not rebuilt\n"},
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
        {"no input", {}, "no INPUT"},
        {"unknown option", {"--frobnicate", scene.string()}, "unknown option \"--frobnicate\""},
        // Not "no INPUT": the user meant a file, and needs to hear how to name it.
        {"a file name that looks like an option",
         {"-weird.obj"},
         "unknown option \"-weird.obj\"; to name a file that begins with -, put -- before it"},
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
        // The same bytes on every platform, whatever the program was called.
        EXPECT_EQ(run.err.rfind("vintrax-update: ", 0), 0u) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(fs::exists(out));
    }
    EXPECT_EQ(ReadFile(scene), kScene);

    // After --, a name that begins with - is a file.
    const ToolRun dashed = Tool({"--plugin", kLibrary, "--check", "--", "-weird.obj"});
    EXPECT_EQ(dashed.err.rfind("vintrax-update: cannot open -weird.obj", 0), 0u) << dashed.err;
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

// "--objects=auto|o|g", "`-o FILE`, `--output FILE`": the option names in a
// piece of text, in order.
std::vector<std::string> OptionNames(const std::string& text) {
    std::vector<std::string> names;
    for (std::size_t i = 0; (i = text.find('-', i)) != std::string::npos;) {
        const bool starts = i == 0 || text[i - 1] == '`' || text[i - 1] == ',' || text[i - 1] == ' ';
        std::size_t end = i;
        while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-')) ++end;
        if (starts && end > i + 1 && std::isalpha(static_cast<unsigned char>(text[end - 1])))
            names.push_back(text.substr(i, end - i));
        i = end + 1;
    }
    return names;
}

std::string Trimmed(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '`'), text.end());
    const std::size_t first = text.find_first_not_of(' ');
    const std::size_t last = text.find_last_not_of(' ');
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

// The README's option table is the one list of the options: --help must give
// the same options, synopsis and defaults. A new option needs a table row and
// a help line, nothing here.
TEST_F(ToolTest, HelpGivesTheOptionsAndDefaultsOfTheReadmeTable) {
    std::map<std::string, std::string> table;  // option name -> default ("" for none)
    std::string synopsis;
    std::istringstream readme(ReadFile(VINTRAX_TOOL_README));
    bool inTable = false;
    for (std::string line; std::getline(readme, line);) {
        if (synopsis.empty() && line.rfind("vintrax-update [", 0) == 0) synopsis = line;
        if (line.rfind("| option |", 0) == 0) {
            inTable = true;
            continue;
        }
        if (!inTable || line.rfind("| ---", 0) == 0) continue;
        if (line.rfind("|", 0) != 0) break;
        // | names | what it does | default |, with \| inside code spans.
        std::vector<std::string> cells;
        std::string cell;
        for (std::size_t i = 1; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '|') {
                cell += line[++i];
            } else if (line[i] == '|') {
                cells.push_back(cell);
                cell.clear();
            } else {
                cell += line[i];
            }
        }
        ASSERT_EQ(cells.size(), 3u) << line;
        for (const std::string& name : OptionNames(cells[0])) table[name] = Trimmed(cells[2]);
    }
    ASSERT_GT(table.size(), 10u);

    const ToolRun help = Tool({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: " + synopsis + "\n", 0), 0u) << help.out;
    std::map<std::string, std::string> helped;
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  -", 0) != 0) continue;
        const std::size_t gap = line.find("  ", 2);
        ASSERT_NE(gap, std::string::npos) << line;
        std::string defaultValue;
        if (const std::size_t at = line.find("(default: "); at != std::string::npos)
            defaultValue = line.substr(at + 10, line.rfind(')') - at - 10);
        const std::string names = line.substr(2, line.find(' ', 2) - 2);
        for (const std::string& name : OptionNames(names)) helped[name] = defaultValue;
    }
    EXPECT_EQ(helped, table) << help.out;

    const ToolRun version = Tool({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("vintrax-update ", 0), 0u) << version.out;
}

// --strict fails a run on every clone-like object that was neither rebuilt
// nor up to date, and on nothing else.
TEST_F(ToolTest, StrictFailsOnEachCloneNameThatWasNotActedOn) {
    const std::string arm = "o arm\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    struct Case {
        const char* status;
        std::string scene;
        std::string says;  // "" when --strict passes
    };
    const Case cases[] = {
        {"no_source", arm + "o vintrax[Arm] typo\n",
         "\"vintrax[Arm] typo\" (object 1): not rebuilt: no visible object is named exactly \"Arm\" (did you mean "
         "\"arm\"?)\n"},
        {"empty_source_name", arm + "o vintrax[] x\n",
         "\"vintrax[] x\" (object 1): not rebuilt: the source name is empty\n"},
        {"no_closing_bracket", arm + "o vintrax[arm\n", "\"vintrax[arm\" (object 1): not rebuilt: no \"]\" closes"},
        {"held_back", arm + "o cloud\nv 5 5 5\no vintrax[cloud]\nv 6 6 6\np 5\n",
         "\"vintrax[cloud]\" (object 2): held back: its source \"cloud\" (object 1) has no face"},
        // Such a name is a source, and its clone was rebuilt.
        {"a name with no ] that is a rebuilt clone's source",
         "o vintrax[Box\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\no vintrax[vintrax[Box] copy\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        const fs::path scene = File("scene.obj", c.scene);
        const std::string out = (dir_ / "out.obj").string();
        fs::remove(out);
        EXPECT_EQ(Tool({"--plugin", kLibrary, "-q", "-o", out, scene.string()}).status, 0);
        // An update is written all the same; only the exit status tells.
        fs::remove(out);
        const ToolRun update = Tool({"--plugin", kLibrary, "--strict", "-o", out, scene.string()});
        EXPECT_EQ(update.status, c.says.empty() ? 0 : 1) << update.err;
        EXPECT_TRUE(fs::exists(out));
        // Without a text report the failing clones are still named, as errors.
        const ToolRun quiet = Tool({"--plugin", kLibrary, "--strict", "--check", "-q", out});
        if (c.says.empty()) {
            EXPECT_EQ(quiet.status, 0) << quiet.err;
            EXPECT_EQ(quiet.err, "");
            continue;
        }
        EXPECT_EQ(quiet.status, 1);
        EXPECT_EQ(quiet.err.rfind("vintrax-update: " + out + ": " + c.says.substr(0, 20), 0), 0u) << quiet.err;
        EXPECT_NE(quiet.err.find(c.says), std::string::npos) << quiet.err;
        EXPECT_NE(quiet.err.find("\nvintrax-update: --strict: 1 clone neither rebuilt nor up to date\n"),
                  std::string::npos)
            << quiet.err;
    }

    // Exit 2 wins over 1; every file that fails --strict is listed in JSON.
    const std::string failing = File("failing.obj", arm + "o vintrax[arm] ok\no vintrax[Arm] typo\no vintrax[]\n");
    const std::string broken = File("broken.obj", "o a\nv 0 0\n");
    ASSERT_EQ(Tool({"--plugin", kLibrary, "-q", "--in-place", failing}).status, 0);
    EXPECT_EQ(Tool({"--plugin", kLibrary, "-q", "--check", failing}).status, 0);
    EXPECT_EQ(Tool({"--plugin", kLibrary, "-q", "--check", "--strict", failing, broken}).status, 2);
    EXPECT_EQ(
        Tool({"--plugin", VINTRAX_IDLE_LIBRARY, "-q", "--check", "--strict", File("s.obj", kScene).string()}).status,
        2);
    const ToolRun json = Tool({"--plugin", kLibrary, "--check", "--strict", "--report=json", failing});
    EXPECT_EQ(json.status, 1);
    EXPECT_NE(json.out.find("\"strict_failures\":[2,3]"), std::string::npos) << json.out;
    EXPECT_NE(json.err.find("\"vintrax[Arm] typo\" (object 2): not rebuilt"), std::string::npos) << json.err;
}

// Each rebuilt clone says which anchors placed it; a material that only looks
// like the marker is pointed out once, however many faces use it.
TEST_F(ToolTest, TheReportNamesEachAnchorAndAMaterialThatIsNotTheMarker) {
    const fs::path scene = File("scene.obj",
                                "o s\nv 0 0 0\nv 2 0 0\nv 0 2 0\nusemtl vintraxMarker # pivot\nf 1 2 3\n"
                                "o vintrax[s] a\nv 5 5 5\nv 7 7 5\nv 5 7 5\nf 4 5 6\n"
                                "o vintrax[s] b\nv 9 9 9\nv 11 9 9\nv 9 11 9\nusemtl VINTRAXMARKER\nf 7 8 9\n"
                                "o vintrax[s] c\n");
    const ToolRun run = Tool({"--plugin", kLibrary, "-o", (dir_ / "out.obj").string(), scene.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string note =
        "note: the material \"vintraxMarker # pivot\" is not the marker: only a material named exactly "
        "\"vintraxMarker\" (letter case aside) places clones";
    EXPECT_EQ(run.err.rfind(note, 0), 0u) << run.err;
    EXPECT_EQ(run.err.find(note, 1), std::string::npos) << run.err;
    for (const char* line : {"\"vintrax[s] a\" (object 1): rebuilt from \"s\" (object 0): 3 vertices, 1 face, "
                             "anchor: bounds, moved by (5, 5, 5)\n",
                             // The source has no face of the marker material, so boxes place this one too.
                             "\"vintrax[s] b\" (object 2): rebuilt from \"s\" (object 0): 3 vertices, 1 face, "
                             "anchor: bounds, moved by (9, 9, 9)\n",
                             "\"vintrax[s] c\" (object 3): rebuilt from \"s\" (object 0): 3 vertices, 1 face, "
                             "anchor: none, moved by (0, 0, 0)\n",
                             "\n3 clones rebuilt (3 changed), 0 not rebuilt\n"}) {
        EXPECT_NE(run.err.find(line), std::string::npos) << line << "\n" << run.err;
    }
    const ToolRun json =
        Tool({"--plugin", kLibrary, "--report=json", "-o", (dir_ / "out.obj").string(), scene.string()});
    for (const char* part : {"\"faces\":1,\"anchor\":\"bounds\"", "\"anchor\":\"none\"",
                             "\"notes\":[\"the material \\\"vintraxMarker # pivot\\\" is not the marker"}) {
        EXPECT_NE(json.out.find(part), std::string::npos) << part << "\n" << json.out;
    }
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
    EXPECT_NE(check.err.find("up to date with \"s\" (object 0), anchor: bounds; positions within 2.3841858e-07 of a "
                             "rebuild"),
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
    EXPECT_NE(run.err.find("the plug-in stopped before rebuilding \"vintrax[s] a\" (object 1), \"vintrax[s] b\" "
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

// A box, its copy an exporter wrote with vt lines of its own and CRLF line
// ends, a clone of the box (out of date), the box again printed with six
// decimals far off, and a bystander.
const std::string kBaked =
    "o Box\nv 0 0 0\nv 2 0 0\nv 2 2 0\nv 1 1 3\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0.5 0.5\nusemtl body\n"
    "f 1/1 2/2 3/3\nf 1/1 3/3 4/4\n"
    "o Box.001\r\nv 10.5 0 0\r\nv 12.5 0 0\r\nv 12.5 2 0\r\nv 11.5 1 3\r\nvt 0 0\r\nvt 1 0\r\nvt 1 1\r\n"
    "vt 0.5 0.5\r\nf 5/5 6/6 7/7\r\nf 5/5 7/7 8/8\r\n"
    "o vintrax[Box] c\nv 0 10 0\nv 1 10 0\nv 1 11 0\nf 9 10 11\n"
    "o Box.002\nv 1000.100000 -2000.200000 3.300000\nv 1002.100000 -2000.200000 3.300000\n"
    "v 1002.100000 -1998.200000 3.300000\nv 1001.100000 -1999.200000 6.300000\n"
    "f 12/1 13/2 14/3\nf 12/1 14/3 15/4\n"
    "o Other\nv 0 0 9\nv 3 0 9\nv 0 3 9\nf 16 17 18\n";

// The lines of each object's section but those of the objects named.
std::string Without(const std::string& text, const std::vector<std::string>& names) {
    std::string out;
    bool skipping = false;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("o ", 0) == 0) {
            std::string name = line.substr(2);
            if (!name.empty() && name.back() == '\r') name.pop_back();
            skipping = std::find(names.begin(), names.end(), name) != names.end();
        }
        if (!skipping) out += line + "\n";
    }
    return out;
}

TEST_F(ToolTest, FoundCopiesChangeNoByteAndLinkedOnesAreUpToDateClones) {
    const fs::path scene = File("scene.obj", kBaked);
    const ToolRun plain = Tool({"--plugin", kLibrary, scene.string()});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const ToolRun found = Tool({"--plugin", kLibrary, "--find-copies", scene.string()});
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(found.out, plain.out);
    EXPECT_NE(found.err.find("\"Box.001\" (object 1): a copy of \"Box\" (object 0), moved by (10.5, 0, 0)\n"),
              std::string::npos)
        << found.err;
    EXPECT_NE(found.err.find("\"Box.002\" (object 3): a copy of \"Box\" (object 0), moved by (1000.1, -2000.2, "
                             "3.3000002); positions within "),
              std::string::npos)
        << found.err;
    EXPECT_NE(found.err.find("1 clone rebuilt (1 changed), 0 not rebuilt, 2 copies found\n"), std::string::npos)
        << found.err;
    const ToolRun quiet = Tool({"--plugin", kLibrary, "--find-copies", "-q", "--check", scene.string()});
    EXPECT_EQ(quiet.err, "");

    const fs::path linked = dir_ / "linked.obj";
    const ToolRun link = Tool({"--plugin", kLibrary, "--link-copies", scene.string(), "-o", linked.string()});
    ASSERT_EQ(link.status, 0) << link.err;
    const std::string written = ReadFile(linked);
    EXPECT_NE(written.find("\no vintrax[Box] Box.001\r\nv 10.5 0 0\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("\no vintrax[Box] Box.002\nv 1000.100000 -2000.200000 3.300000\n"), std::string::npos)
        << written;
    EXPECT_EQ(Without(written, {"vintrax[Box] Box.001", "vintrax[Box] Box.002"}),
              Without(plain.out, {"Box.001", "Box.002"}));
    EXPECT_NE(link.err.find("moved by (10.5, 0, 0); linked\n"), std::string::npos) << link.err;

    const ToolRun check = Tool({"--plugin", kLibrary, "--check", linked.string()});
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_NE(check.err.find("\"vintrax[Box] Box.001\" (object 1): up to date with \"Box\" (object 0)"),
              std::string::npos)
        << check.err;
    EXPECT_NE(check.err.find("check: 0 clones out of date, 3 up to date"), std::string::npos) << check.err;
    const ToolRun again = Tool({"--plugin", kLibrary, linked.string()});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, written);

    const ToolRun json =
        Tool({"--plugin", kLibrary, "--find-copies", "--check", "--exact", "--report=json", scene.string()});
    EXPECT_EQ(json.status, 1) << json.err;
    EXPECT_NE(json.out.find("\"copies\":[\n{\"object\":1,\"name\":\"Box.001\",\"source\":\"Box\",\"source_object\":0,"
                            "\"translation\":[10.5,0,0],\"largest_difference\":0,\"tolerance\":0}]"),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"summary\":{\"files\":1,\"failed\":0,\"rebuilt\":1,\"changed\":1,\"not_rebuilt\":0,"
                            "\"copies\":1,\"linked\":0}}"),
              std::string::npos)
        << json.out;
}

TEST_F(ToolTest, ThePageDrawsFoundCopiesJoinedToTheirSources) {
    const fs::path scene = File("scene.obj", kBaked);
    const fs::path page = dir_ / "page.html";
    ASSERT_EQ(
        Tool({"--plugin", kLibrary, "--check", "--find-copies", "-q", "--html", page.string(), scene.string()}).status,
        1);
    const std::string html = ReadFile(page);
    EXPECT_NE(html.find(".k{fill:rgba(86,180,233,.3);stroke:#56b4e9}"), std::string::npos);
    EXPECT_NE(html.find("copy of an earlier object (--find-copies), joined to its source"), std::string::npos);
    EXPECT_NE(html.find("<title>Box.001 (object 1): a copy of \"Box\", anchors: bounds</title>"), std::string::npos)
        << html;
    EXPECT_NE(html.find("; 1 source; 2 copies of earlier objects found.</p>"), std::string::npos) << html;

    // Without the option the page is as it always was.
    ASSERT_EQ(Tool({"--plugin", kLibrary, "--check", "-q", "--html", page.string(), scene.string()}).status, 1);
    EXPECT_EQ(ReadFile(page).find(".k{"), std::string::npos);
}

TEST_F(ToolTest, LinkingRenamesEveryGLineOfACopyAndCopiesNeverChangeTheExitStatus) {
    const std::string grouped =
        "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\ng part\nf 1 2 3\nf 1 3 4\n"
        "v 5 0 0\nv 6 0 0\nv 6 1 0\nv 5 1 0\ng part.001\r\nf 5 6 7\ng other\nv 0 0 7\np 9\ng part.001\r\nf 5 7 8\n";
    const ToolRun link = Tool({"--plugin", kLibrary, "--link-copies", File("g.obj", grouped).string()});
    ASSERT_EQ(link.status, 0) << link.err;
    EXPECT_EQ(link.out,
              "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\ng part\nf 1 2 3\nf 1 3 4\n"
              "v 5 0 0\nv 6 0 0\nv 6 1 0\nv 5 1 0\ng vintrax[part] part.001\r\nf 5 6 7\ng other\nv 0 0 7\np 9\n"
              "g vintrax[part] part.001\r\nf 5 7 8\n");

    // A clone with no source fails --strict, copies or not.
    const fs::path orphan = File("orphan.obj", grouped + "g vintrax[nothing]\nf 9 9 9\n");
    for (const bool strict : {false, true}) {
        std::vector<std::string> args = {"--plugin", kLibrary, "--check", orphan.string()};
        if (strict) args.push_back("--strict");
        const int without = Tool(args).status;
        args.push_back("--find-copies");
        EXPECT_EQ(Tool(args).status, without) << strict;
    }

    for (const std::vector<std::string>& refused : {std::vector<std::string>{"--link-copies", "--check"},
                                                    std::vector<std::string>{"--link-copies", "-o", "x.glb"}}) {
        std::vector<std::string> args = refused;
        args.push_back(orphan.string());
        const ToolRun run = Tool(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("--link-copies"), std::string::npos) << run.err;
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
    EXPECT_NE(all.err.find("check: 2 clones out of date, 2 up to date, 0 not rebuilt, in 3 files (1 failed)"),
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

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// What a reviewer sees of the example: the right arm drawn also as it was
// (dashed), every arm placed by its marker plate, the spare received where the
// arm is, the typo left alone with the reason on hover.
TEST_F(ToolTest, ThePagePicturesTheExampleScene) {
    const std::string example = std::string(VINTRAX_EXAMPLES_DIR) + "/robot_arms.obj";
    const fs::path page = dir_ / "page.html";
    const ToolRun run =
        Tool({"--plugin", kLibrary, "-q", "--html", page.string(), "-o", (dir_ / "updated.obj").string(), example});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string html = ReadFile(page);
    // Each object is one path across the three views; each kind is once more in the legend.
    EXPECT_EQ(Count(html, "<svg class=\"views\""), 1u);
    EXPECT_EQ(Count(html, "<path class=\"s\""), 1u + 1u);   // the arm
    EXPECT_EQ(Count(html, "<path class=\"c\""), 1u + 1u);   // the left arm, up to date
    EXPECT_EQ(Count(html, "<path class=\"x\""), 2u + 1u);   // the right arm and the spare
    EXPECT_EQ(Count(html, "<path class=\"p\""), 1u + 1u);   // the right arm as it was
    EXPECT_EQ(Count(html, "<path class=\"n\""), 1u + 1u);   // the typo
    EXPECT_EQ(Count(html, "<path class=\"l\""), 2u + 1u);   // the left and right arms to the arm
    EXPECT_EQ(Count(html, "<path class=\"cm\""), 2u + 1u);  // their plates' centroids
    EXPECT_EQ(Count(html, "<path class=\"sm\""), 1u + 1u);  // the arm's, once for both
    EXPECT_EQ(Count(html, "<path class=\"cn\""), 1u + 1u);  // the spare, unmoved
    EXPECT_EQ(Count(html,
                    "<title>vintrax[Arm] back (object 3): not rebuilt: no visible object is named exactly "
                    "\"Arm\" (did you mean \"arm\"?)</title>"),
              1u);
    for (const char* row : {"<td>vintrax[arm] left</td><td>rebuilt</td><td>arm (0)</td><td>marker</td>"
                            "<td>(-3, 0, 0)</td><td>12</td><td>6</td><td>no</td>",
                            "<td>vintrax[arm] right</td><td>rebuilt</td><td>arm (0)</td><td>marker</td>"
                            "<td>(3, 0, 0)</td><td>12</td><td>6</td><td>yes</td>",
                            "<td>vintrax[arm] spare</td><td>rebuilt</td><td>arm (0)</td><td>none</td>",
                            "<td>vintrax[Arm] back</td><td>no source</td><td>Arm</td>"}) {
        EXPECT_NE(html.find(row), std::string::npos) << row;
    }
}

// Clones left alone, each in its own colour with why on hover, and an object
// that is neither clone nor source as the box of its vertices.
TEST_F(ToolTest, ThePageShowsWhyClonesWereLeftAlone) {
    const fs::path scene = File("scene.obj",
                                "o cloud\nv 0 0 0\nv 1 1 1\no vintrax[cloud]\nv 5 5 5\np 3\n"
                                "o vintrax[]\nv 0 0 0\nv 1 0 0\nl 4 5\no vintrax[cloud\nv 0 0 2\np 6\n"
                                "o floor\nv -1 -1 -1\nv 2 -1 2\nv 2 -1 -1\nf 7 8 9\n");
    const fs::path page = dir_ / "page.html";
    ASSERT_EQ(Tool({"--plugin", kLibrary, "-q", "--check", "--html", page.string(), scene.string()}).status, 0);
    const std::string html = ReadFile(page);
    for (const char* shape :
         {"<path class=\"h\" d=\"M",
          "<title>vintrax[cloud] (object 1): held back: its source \"cloud\" "
          "(object 0) has no face, line or point, so no anchor to place it by; left as "
          "it is</title>",
          "<path class=\"n\" d=\"M", "<title>vintrax[] (object 2): not rebuilt: the source name is empty</title>",
          "<title>vintrax[cloud (object 3): not rebuilt: no \"]\" closes the source name</title>",
          "<path class=\"s\" d=\"M", "<title>cloud (object 0): source</title>", "<path class=\"o\" d=\"M",
          "<title>floor (object 4)</title>"}) {
        EXPECT_NE(html.find(shape), std::string::npos) << shape;
    }
    EXPECT_NE(html.find("<td>vintrax[cloud]</td><td>held back</td><td>cloud (0)</td><td></td><td></td><td></td>"),
              std::string::npos);
    EXPECT_NE(html.find("0 clones out of date, 0 up to date, 3 not rebuilt (1 held back); 1 source."),
              std::string::npos);
}

// One page for the whole run: the files in the order given, a failed one with
// its error, the same bytes whatever the number of threads.
TEST_F(ToolTest, OnePageShowsEveryFileInOrderTheSameAtAnyJobs) {
    const std::string current = File("current.obj", kUpdated).string();
    const std::string stale = File("stale.obj", kScene).string();
    const std::string broken = File("broken.obj", "o a\nv 0 0\n").string();
    std::string first;
    for (const char* jobs : {"1", "3"}) {
        const fs::path page = dir_ / (std::string("check-") + jobs + ".html");
        const ToolRun run =
            Tool({"--check", "-j", jobs, "--html", page.string(), "--plugin", kLibrary, broken, stale, current});
        EXPECT_EQ(run.status, 2) << run.err;
        const std::string html = ReadFile(page);
        if (first.empty()) first = html;
        EXPECT_EQ(html, first) << "-j " << jobs;
    }
    EXPECT_NE(first.find("<h1>vintrax-update --check</h1>\n<p>2 clones out of date, 2 up to date, 0 not rebuilt, "
                         "in 3 files (1 failed).</p>"),
              std::string::npos);
    const std::size_t brokenAt = first.find("<h2>" + broken + "</h2>\n<p class=\"error\">Failed: " + broken +
                                            ":2: v: a vertex needs 3 coordinates");
    const std::size_t staleAt = first.find("<h2>" + stale + "</h2>");
    const std::size_t currentAt = first.find("<h2>" + current + "</h2>");
    EXPECT_NE(brokenAt, std::string::npos);
    EXPECT_LT(brokenAt, staleAt);
    EXPECT_LT(staleAt, currentAt);
    EXPECT_NE(first.find("<td>vintrax[s] a</td><td>out of date</td>", staleAt), std::string::npos);
    EXPECT_NE(first.find("<td>vintrax[s] a</td><td>up to date</td>", currentAt), std::string::npos);
    EXPECT_EQ(ReadFile(stale), kScene);

    // Updating in place, the page says what changed.
    const fs::path page = dir_ / "update.html";
    const ToolRun update = Tool({"--in-place", "-q", "--html", page.string(), "--plugin", kLibrary, stale, current});
    EXPECT_EQ(update.status, 0) << update.err;
    EXPECT_EQ(ReadFile(stale), kUpdated);
    const std::string html = ReadFile(page);
    EXPECT_NE(html.find("<p>2 clones rebuilt (2 changed), 0 not rebuilt; 1 source.</p>"), std::string::npos);
    EXPECT_NE(html.find("<p>2 clones rebuilt (0 changed), 0 not rebuilt; 1 source.</p>"), std::string::npos);
}

TEST_F(ToolTest, ThePageNeverGoesOverAFileTheRunReadsOrWrites) {
    const fs::path scene = File("scene.obj", kScene);
    const fs::path other = File("other.obj", kScene);
    fs::create_symlink("scene.obj", dir_ / "link.obj");
    fs::create_directory(dir_ / "sub");
    const std::vector<std::string> listing = Listing();
    const std::string out = (dir_ / "out.obj").string();
    const std::string roundabout = (dir_ / "sub" / ".." / "scene.obj").string();
    struct Case {
        const char* why;
        std::vector<std::string> args;
        std::string says;
    };
    const Case cases[] = {
        {"the input", {"-o", out, "--html", scene.string(), scene.string()}, "is the input"},
        {"the input, spelled another way", {"-o", out, "--html", roundabout, scene.string()}, "is the input"},
        {"the input through a link",
         {"-o", out, "--html", (dir_ / "link.obj").string(), scene.string()},
         "is the input"},
        {"one of several inputs updated in place",
         {"--in-place", "--html", scene.string(), other.string(), scene.string()},
         "is the input"},
        {"the -o target before it exists",
         {"-o", out, "--html", (dir_ / "sub" / ".." / "out.obj").string(), scene.string()},
         "is the -o target"},
        {"standard output", {"-o", out, "--html", "-", scene.string()}, "--html needs a file name"},
        {"a folder that does not exist, found before any scene is written",
         {"--in-place", "--html", (dir_ / "none" / "page.html").string(), scene.string()},
         (dir_ / "none").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<std::string> args = {"--plugin", kLibrary};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun run = Tool(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(ReadFile(scene), kScene);
        EXPECT_EQ(ReadFile(other), kScene);
        EXPECT_EQ(Listing(), listing);
    }
}

// More clones than a page holds: the changed and failed ones all stay, with
// the source of the changed ones, and the page says how many it left out.
class LargePageTest : public ToolTest {};

TEST_F(LargePageTest, AFullPageKeepsChangedAndFailedClonesFirstAndCountsWhatItLeftOut) {
    // A source and 20,003 copies of it moved by whole units (up to date), 4
    // edited copies and 2 copies of a missing source: 20,009 clones in all.
    std::string scene = "o s\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    int vertices = 3;
    const auto add = [&](const std::string& name, int x, int width) {
        scene += "o " + name + "\nv " + std::to_string(x) + " 0 0\nv " + std::to_string(x + width) + " 0 0\nv " +
                 std::to_string(x) + " 1 0\nf " + std::to_string(vertices + 1) + " " + std::to_string(vertices + 2) +
                 " " + std::to_string(vertices + 3) + "\n";
        vertices += 3;
    };
    for (int k = 1; k <= 20003; ++k) {
        add("vintrax[s] " + std::to_string(k), k, 1);
        if (k % 5000 == 0) add("vintrax[s] edited " + std::to_string(k / 5000), k, 2);
        if (k % 10000 == 0) add("vintrax[gone] " + std::to_string(k / 10000), k, 1);
    }
    const fs::path page = dir_ / "page.html";
    const ToolRun run =
        Tool({"--check", "--plugin", kLibrary, "-q", "--html", page.string(), File("scene.obj", scene).string()});
    EXPECT_EQ(run.status, 1) << run.err;
    const std::string html = ReadFile(page);
    EXPECT_NE(html.find("it leaves out 10 objects from the views and 9 clones from the tables."), std::string::npos);
    EXPECT_NE(html.find("The views show 20,000 of 20,010 objects."), std::string::npos);
    EXPECT_NE(html.find("The table shows 20,000 of 20,009 clones."), std::string::npos);
    EXPECT_EQ(Count(html, "<tr class="), 20000u);
    EXPECT_EQ(Count(html, "<title>s (object 0): source</title>"), 1u);
    for (const char* name : {"vintrax[s] edited 1", "vintrax[s] edited 2", "vintrax[s] edited 3", "vintrax[s] edited 4",
                             "vintrax[gone] 1", "vintrax[gone] 2"}) {
        EXPECT_EQ(Count(html, std::string("<td>") + name + "</td>"), 1u) << name;
        EXPECT_EQ(Count(html, std::string("<title>") + name + " (object "), 1u) << name;
    }
}

// Runs `command` in `folder` as in a terminal window: standard error is a
// pseudo-terminal, whose output is returned; standard input is `input` (a
// file), standard output goes nowhere.
struct TerminalRun {
    int status = -1;
    std::string screen;
};
TerminalRun RunOnTerminal(const std::vector<std::string>& command, const fs::path& folder,
                          const std::vector<std::string>& environment, const std::string& input = "/dev/null") {
    TerminalRun run;
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0) return run;
    // Opened here, so that the terminal has its other end before the child
    // runs; raw, so that the screen is the bytes written.
    const int other = ::open(::ptsname(terminal), O_RDWR | O_NOCTTY);
    termios mode{};
    ::tcgetattr(other, &mode);
    ::cfmakeraw(&mode);
    ::tcsetattr(other, TCSANOW, &mode);
    std::vector<std::string> arguments = command;
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables = environment;
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    for (char** variable = environ; *variable != nullptr; ++variable) envp.push_back(*variable);
    envp.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        const int in = ::open(input.c_str(), O_RDONLY);
        const int out = ::open("/dev/null", O_WRONLY);
        if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(other, 2) < 0 ||
            ::chdir(folder.c_str()) != 0)
            ::_exit(127);
        ::close(terminal);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(other);
    // Read as it comes, or the child would block on a full terminal; the read
    // fails once the child's end is closed.
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(terminal, buffer, sizeof buffer);
        if (n > 0) {
            run.screen.append(buffer, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    ::close(terminal);
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child)
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

class ProgressLineTest : public ToolTest {
protected:
    // The lines shown, each trimmed of the blanks that pad it; the screen must
    // end with the line blanked.
    static std::vector<std::string> Lines(const std::string& screen) {
        std::vector<std::string> lines;
        const std::string blank = "\r" + std::string(72, ' ') + "\r";
        EXPECT_TRUE(screen.ends_with(blank)) << screen;
        std::istringstream pieces(screen.substr(0, screen.size() - blank.size()));
        for (std::string piece; std::getline(pieces, piece, '\r');) {
            if (piece.empty()) continue;
            EXPECT_EQ(piece.size(), 72u) << piece;
            lines.push_back(piece.substr(0, piece.find_last_not_of(' ') + 1));
        }
        return lines;
    }

    static std::string Megabytes(std::uintmax_t bytes) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1e6);
        return text;
    }

    // A source of `vertices` vertices and a clone that takes them all.
    fs::path LargeScene(const std::string& name, int vertices) {
        std::string text = "o s\n";
        for (int v = 0; v < vertices; ++v) text += "v " + std::to_string(v) + " 0.5 0.25\n";
        for (int v = 1; v + 2 <= vertices; v += 3)
            text += "f " + std::to_string(v) + " " + std::to_string(v + 1) + " " + std::to_string(v + 2) + "\n";
        return File(name, text + "o vintrax[s]\n");
    }

    const std::vector<std::string> fast_ = {"VINTRAX_PROGRESS_START_MS=0", "VINTRAX_PROGRESS_INTERVAL_MS=1"};
};

TEST_F(ProgressLineTest, GivesThePhaseAndTheBytesDoneOfTheInput) {
    const fs::path scene = LargeScene("scene.obj", 60000);
    const std::string total = Megabytes(fs::file_size(scene));
    const TerminalRun run =
        RunOnTerminal({VINTRAX_PROGRESS_TOOL, "--plugin", kLibrary, "-q", "-o", "out.obj", "scene.obj"}, dir_, fast_);
    EXPECT_EQ(run.status, 0) << run.screen;
    EXPECT_EQ(run.screen, "") << "-q shows no progress either";

    const TerminalRun shown =
        RunOnTerminal({VINTRAX_PROGRESS_TOOL, "--plugin", kLibrary, "-o", "out.obj", "scene.obj"}, dir_, fast_);
    EXPECT_EQ(shown.status, 0) << shown.screen;
    // The report follows the blanked line.
    const std::size_t report = shown.screen.find("\"vintrax[s]\" (object 1): rebuilt");
    ASSERT_NE(report, std::string::npos) << shown.screen;
    const std::vector<std::string> lines = Lines(shown.screen.substr(0, report));
    ASSERT_FALSE(lines.empty());
    const std::regex phases[] = {
        std::regex("vintrax-update: reading, ([0-9]+\\.[0-9]) of " + total + " MB \\(([0-9]+)%\\)"),
        std::regex("vintrax-update: updating, " + total + " of " + total + " MB read"),
        std::regex("vintrax-update: writing, ([0-9]+\\.[0-9])( of about " + total + " MB \\(([0-9]+)%\\)| MB)"),
    };
    std::size_t phase = 0;
    for (const std::string& line : lines) {
        // Phases come in order, never back.
        while (phase < std::size(phases) && !std::regex_match(line, phases[phase])) ++phase;
        ASSERT_LT(phase, std::size(phases)) << line;
        std::smatch parts;
        if (phase == 1 || !std::regex_match(line, parts, phases[phase])) continue;
        if (const std::string percent = parts[phase == 0 ? 2 : 4]; !percent.empty()) {
            EXPECT_LE(std::stoi(percent), phase == 0 ? 100 : 99) << line;
        }
        if (phase == 0) {
            EXPECT_LE(std::stod(parts[1]), std::stod(total)) << line;
        }
    }
}

TEST_F(ProgressLineTest, StandardInputHasNoTotalAndSeveralFilesCountFiles) {
    const fs::path a = LargeScene("a.obj", 30000);
    const fs::path b = LargeScene("b.obj", 30000);
    const TerminalRun piped =
        RunOnTerminal({VINTRAX_PROGRESS_TOOL, "--plugin", kLibrary, "-o", "out.obj", "-"}, dir_, fast_, a.string());
    EXPECT_EQ(piped.status, 0) << piped.screen;
    const std::string screen = piped.screen.substr(0, piped.screen.find("\"vintrax[s]\""));
    const std::vector<std::string> lines = Lines(screen);
    ASSERT_FALSE(lines.empty());
    const std::regex noTotal("vintrax-update: (reading, [0-9.]+ MB|updating, [0-9.]+ MB read|writing, [0-9.]+ MB)");
    for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, noTotal)) << line;

    const std::string total = Megabytes(fs::file_size(a) + fs::file_size(b));
    const TerminalRun several = RunOnTerminal(
        {VINTRAX_PROGRESS_TOOL, "--plugin", kLibrary, "--check", "-j", "1", "a.obj", "b.obj"}, dir_, fast_);
    EXPECT_EQ(several.status, 1) << several.screen;
    const std::regex files("vintrax-update: ([0-2]) of 2 files, ([0-9.]+) of " + total + " MB read \\(([0-9]+)%\\)");
    const std::vector<std::string> counted = Lines(several.screen.substr(0, several.screen.find("a.obj:\n")));
    ASSERT_FALSE(counted.empty());
    for (const std::string& line : counted) EXPECT_TRUE(std::regex_match(line, files)) << line;

    // A quick run shows nothing: the line waits for a run that takes a while. The scene is tiny so that
    // a loaded machine cannot stretch the run past the wait.
    LargeScene("tiny.obj", 3);
    const TerminalRun quick =
        RunOnTerminal({VINTRAX_PROGRESS_TOOL, "--plugin", kLibrary, "--check", "tiny.obj"}, dir_, {});
    EXPECT_EQ(quick.screen.find('\r'), std::string::npos) << quick.screen;
}

}  // namespace
}  // namespace vintrax::update

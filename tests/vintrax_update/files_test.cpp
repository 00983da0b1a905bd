// The tool's promise that nothing is lost and that it writes only what it was
// asked to write, tried as a hostile local user and as a new user would: links
// and FIFOs planted in shared folders, descriptors as targets, other users'
// files, read-only and hard-linked files, names at the limit, files changed
// while the tool runs, and text that is not what it seems. As root (as CI
// runs), other users are played by unused ids.
#include "tests/support/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/sanitizers.h"
#include "tests/support/temporary_folder.h"

namespace vintrax::update {
namespace {

namespace fs = std::filesystem;
using testing::ChildOptions;
using testing::ChildRun;
using testing::ReadFile;
using testing::WriteFile;

// Ids no account uses: another user, a third one, a shared group.
constexpr int kOther = 54321;
constexpr int kUser = 54322;
constexpr int kThird = 54323;
constexpr int kTeam = 54400;

const std::string kLibrary = VINTRAX_LIBRARY;

// A clone the update moves, and the same scene once updated (up to date).
const std::string kScene = "o s\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\no vintrax[s]\n";
const std::string kUpdated = kScene + "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 4 5 6\n";

bool Root() { return ::geteuid() == 0; }

struct stat Stat(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

class FilesTest : public testing::TemporaryFolderTest {
protected:
    // Other users must reach the folder and the copy of the tool in it.
    FilesTest() : TemporaryFolderTest(0755) {}

    fs::path File(const std::string& name, const std::string& text) {
        const fs::path path = dir_ / name;
        WriteFile(path, text);
        return path;
    }

    ChildRun Run(const std::vector<std::string>& command, ChildOptions options = {}) {
        return testing::RunChild(command, dir_, options);
    }

    ChildRun Tool(std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.begin(), {VINTRAX_UPDATE_TOOL, "--plugin", kLibrary});
        ChildOptions options;
        options.input = input;
        return Run(args, options);
    }

    // The tool as another user runs it: a copy in a folder anyone may read,
    // with the library beside it. Without root, as this user.
    ChildRun ToolAs(int user, int group, std::vector<std::string> args) {
        const fs::path bin = dir_ / "bin";
        if (!fs::exists(bin)) {
            fs::create_directory(bin);
            ::chmod(bin.c_str(), 0755);
            const fs::path tool = VINTRAX_UPDATE_TOOL;
            for (const fs::path& file : {tool, fs::path(kLibrary), tool.parent_path() / "libvintrax-hostsim.so"})
                fs::copy_file(file, bin / file.filename());
        }
        args.insert(args.begin(), (bin / "vintrax-update").string());
        ChildOptions options;
        options.environment = {"LD_LIBRARY_PATH=" + bin.string()};
        if (Root()) {
            options.user = user;
            options.group = group;
        }
        return Run(args, options);
    }

    // A folder `user` may write to (with group `group`), as its own.
    fs::path FolderOf(const std::string& name, int user, int group, mode_t mode = 0755) {
        const fs::path folder = dir_ / name;
        fs::create_directory(folder);
        if (Root()) {
            EXPECT_EQ(::chown(folder.c_str(), user, group), 0);
        }
        ::chmod(folder.c_str(), mode);
        return folder;
    }
};

// In a sticky folder anyone may write to, a link or FIFO (or, for -o, a file)
// is trusted only when it is the user's own or the folder owner's, whatever
// the machine's fs.protected_* settings: otherwise the run is refused before
// anything is written, naming it.
TEST_F(FilesTest, InASharedStickyFolderOnlyTrustedEntriesAreWrittenThrough) {
    if (!Root()) GTEST_SKIP() << "planting other users' files needs root";
    const fs::path scene = File("scene.obj", kScene);
    const fs::path shared = FolderOf("shared", kThird, kThird, 01777);
    const fs::path victim = File("private.obj", "secret\n");
    ::chmod(victim.c_str(), 0600);
    const fs::path privateFolder = dir_ / "private";
    fs::create_directory(privateFolder);

    struct Case {
        const char* why;
        std::string target;  // in the shared folder
        int owner;           // of the planted entry
        bool trusted;
        std::string written;  // where a trusted entry leads
    };
    const std::string mine = (dir_ / "mine.obj").string();
    const Case cases[] = {
        {"another user's link to a private file", "out.obj", kOther, false, ""},
        {"another user's FIFO", "fifo.obj", kOther, false, ""},
        {"another user's file, for a new output", "file.obj", kOther, false, ""},
        {"another user's link to a folder on the way", "folder/out.obj", kOther, false, ""},
        {"the user's own link", "out.obj", 0, true, mine},
        {"the folder owner's link", "out.obj", kThird, true, mine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string first = c.target.substr(0, c.target.find('/'));
        const fs::path planted = shared / first;
        fs::remove(planted);
        fs::remove(mine);
        if (c.target == "fifo.obj") {
            ASSERT_EQ(::mkfifo(planted.c_str(), 0666), 0);
        } else if (c.target == "file.obj") {
            WriteFile(planted, "theirs\n");
        } else if (first == "folder") {
            fs::create_directory_symlink(privateFolder, planted);
        } else {
            fs::create_symlink(c.trusted ? fs::path(mine) : victim, planted);
        }
        ASSERT_EQ(::lchown(planted.c_str(), c.owner, c.owner), 0);

        const ChildRun run = Tool({"-q", "-o", (shared / c.target).string(), scene.string()});
        if (c.trusted) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(ReadFile(c.written), kUpdated);
            EXPECT_TRUE(fs::is_symlink(planted));
        } else {
            EXPECT_EQ(run.status, 2) << run.err;
            EXPECT_NE(run.err.find((shared / first).string()), std::string::npos) << run.err;
            EXPECT_NE(run.err.find("another user"), std::string::npos) << run.err;
        }
        EXPECT_EQ(ReadFile(victim), "secret\n");
        EXPECT_TRUE(fs::is_empty(privateFolder));
        if (c.target == "file.obj") {
            EXPECT_EQ(ReadFile(planted), "theirs\n");
        }
    }
}

// Reading goes by the same rule: through another user's link there, root's
// --check would quote the first line of any file root can read, and
// --plugin would run any library. A refused file is named, and nothing of
// what the link leads to is read.
TEST_F(FilesTest, InASharedStickyFolderOnlyTrustedLinksAreReadThrough) {
    if (!Root()) GTEST_SKIP() << "planting other users' links needs root";
    const fs::path shared = FolderOf("shared", kThird, kThird, 01777);
    const fs::path secret = File("secret.txt", "TOP-SECRET-FIRST-LINE\n");
    ::chmod(secret.c_str(), 0600);
    const fs::path scene = File("scene.obj", kUpdated);
    const fs::path privateFolder = dir_ / "private";
    fs::create_directory(privateFolder);
    WriteFile(privateFolder / "scene.obj", "TOP-SECRET-FIRST-LINE\n");
    struct Case {
        const char* why;
        std::string link;  // planted in the shared folder
        fs::path to;
        int owner;
        bool plugin;       // the link is --plugin's, else the INPUT
        std::string path;  // what the tool is given, in the shared folder
        bool trusted;
    };
    const Case cases[] = {
        {"another user's link to a private file", "scene.obj", secret, kOther, false, "scene.obj", false},
        {"another user's link to a folder on the way", "folder", privateFolder, kOther, false, "folder/scene.obj",
         false},
        {"another user's link to the library", "lib\x1b[2J.so", kLibrary, kOther, true, "lib\x1b[2J.so", false},
        {"the folder owner's link", "scene.obj", scene, kThird, false, "scene.obj", true},
        {"the user's own link to the library", "lib.so", kLibrary, 0, true, "lib.so", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const fs::path planted = shared / c.link;
        fs::remove(planted);
        fs::create_symlink(c.to, planted);
        ASSERT_EQ(::lchown(planted.c_str(), c.owner, c.owner), 0);
        const std::string path = (shared / c.path).string();
        ChildRun run = c.plugin ? Run({VINTRAX_UPDATE_TOOL, "--plugin", path, "--check", scene.string()})
                                : Tool({"--check", path});
        if (c.trusted) {
            EXPECT_EQ(run.status, 0) << run.err;
        } else {
            EXPECT_EQ(run.status, 2) << run.err;
            // Escaped as every name in a message is.
            std::string shown = (shared / c.link).string();
            if (const std::size_t escape = shown.find('\x1b'); escape != std::string::npos)
                shown.replace(escape, 1, "\\x1B");
            EXPECT_NE(run.err.find("the symbolic link " + shown + " belongs to another user (uid " +
                                   std::to_string(kOther) + ") in a folder anyone may write to; it is not followed"),
                      std::string::npos)
                << run.err;
        }
        EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
        EXPECT_EQ((run.out + run.err).find("TOP-SECRET"), std::string::npos) << run.err;
        fs::remove(planted);
    }
    // The kernel's own links, which name what the tool already holds.
    const ChildRun run = Tool({"--check", "/dev/stdin"}, kUpdated);
    EXPECT_EQ(run.status, 0) << run.err;
}

TEST_F(FilesTest, DanglingLinksAreWrittenThroughAndLoopsRefused) {
    const fs::path scene = File("scene.obj", kScene);
    fs::create_symlink("new.obj", dir_ / "dangling.obj");
    ChildRun run = Tool({"-q", "-o", (dir_ / "dangling.obj").string(), scene.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::is_symlink(dir_ / "dangling.obj"));
    EXPECT_EQ(ReadFile(dir_ / "new.obj"), kUpdated);

    fs::create_symlink("b.obj", dir_ / "a.obj");
    fs::create_symlink("a.obj", dir_ / "b.obj");
    run = Tool({"-q", "-o", (dir_ / "a.obj").string(), scene.string()});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("loop"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_symlink(dir_ / "a.obj"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "b.obj"));
}

// The tool's own descriptors are written through, never replaced: what the
// shell's redirection set up (appending to a log, say) stays as it was meant.
TEST_F(FilesTest, DescriptorsAsTargetsAreWrittenThroughTheToolsOwn) {
    const fs::path scene = File("scene.obj", kScene);
    const std::string tool = std::string(VINTRAX_UPDATE_TOOL) + " --plugin " + kLibrary;
    for (const char* target : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
        SCOPED_TRACE(target);
        const fs::path log = File("log.txt", "earlier\n");
        const ChildRun run = Run({"/bin/sh", "-c",
                                  "{ echo header; " + tool + " -o " + target + " " + scene.string() +
                                      "; echo footer; } >> " + log.string()});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ReadFile(log), "earlier\nheader\n" + kUpdated + "footer\n");
        EXPECT_NE(run.err.find("rebuilt from"), std::string::npos) << run.err;
    }
    // Standard error: the scene alone there, the report on standard output.
    const fs::path errors = File("errors.txt", "");
    ChildRun run = Run({"/bin/sh", "-c", tool + " -o /dev/stderr " + scene.string() + " 2>>" + errors.string()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ReadFile(errors), kUpdated);
    EXPECT_NE(run.out.find("rebuilt from"), std::string::npos) << run.out;

    run = Tool({"--report=json", "-o", "/dev/stdout", scene.string()});
    EXPECT_EQ(run.out, kUpdated);
    EXPECT_EQ(run.err.rfind("{\"version\":1,", 0), 0u) << run.err;

    run = Tool({"-o", "/dev/fd/7", scene.string()});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("/dev/fd/7: descriptor 7 is not open"), std::string::npos) << run.err;
    // Nor is one the tool would have opened itself by then (the page's
    // temporary file): refused before anything is written.
    const fs::path page = dir_ / "page.html";
    run = Run({"/bin/sh", "-c", tool + " -o /dev/fd/3 --html " + page.string() + " " + scene.string() + " 3>&-"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("/dev/fd/3: descriptor 3 is not open"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(page));
}

// Standard output and error are known by what they are, not by how they are
// spelled: whatever names the file open on descriptor 1 is "-o -", so a log
// that standard output appends to keeps its earlier lines; the same for 2.
TEST_F(FilesTest, StandardStreamsAreKnownByIdentityUnderAnySpelling) {
    const fs::path scene = File("scene.obj", kScene);
    const fs::path log = dir_ / "log.txt";
    const std::string tool = std::string(VINTRAX_UPDATE_TOOL) + " --plugin " + kLibrary;
    for (const std::string& target :
         std::vector<std::string>{"//dev/stdout", "/dev/./stdout", "/dev//stdout", "/dev/fd/../fd/1", "/proc/$$/fd/1",
                                  "/proc/thread-self/fd/1", log.string()}) {
        SCOPED_TRACE(target);
        WriteFile(log, "earlier\n");
        // exec keeps the shell's process id for /proc/$$.
        const ChildRun run =
            Run({"/bin/sh", "-c",
                 "{ echo header; exec " + tool + " -o " + target + " " + scene.string() + "; } >> " + log.string()});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ReadFile(log), "earlier\nheader\n" + kUpdated);
        EXPECT_NE(run.err.find("rebuilt from"), std::string::npos) << run.err;
        // "-o -" in every respect: the JSON report goes to standard error.
        WriteFile(log, "earlier\n");
        const ChildRun json =
            Run({"/bin/sh", "-c",
                 "exec " + tool + " --report=json -o " + target + " " + scene.string() + " >> " + log.string()});
        EXPECT_EQ(ReadFile(log), "earlier\n" + kUpdated);
        EXPECT_EQ(json.err.rfind("{\"version\":1,", 0), 0u) << json.err;
    }
    for (const std::string& target : std::vector<std::string>{"//dev/stderr", "/dev/fd/../fd/2", log.string()}) {
        SCOPED_TRACE(target);
        WriteFile(log, "earlier\n");
        const ChildRun run =
            Run({"/bin/sh", "-c", tool + " -o " + target + " " + scene.string() + " 2>> " + log.string()});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(ReadFile(log), "earlier\n" + kUpdated);
        EXPECT_NE(run.out.find("rebuilt from"), std::string::npos) << run.out;
    }
    // A stream closed at start stays closed: the scene is not written into
    // whatever file the tool opens next.
    const ChildRun closed = Run({"/bin/sh", "-c", tool + " " + scene.string() + " >&-"});
    EXPECT_EQ(closed.status, 2);
    EXPECT_NE(closed.err.find("cannot write standard output: it is closed"), std::string::npos) << closed.err;
    EXPECT_EQ(ReadFile(scene), kScene);
}

// Descriptors are the caller's to hand over: only those open when the tool
// started may be written through, never one the tool opened for itself, nor
// another process's. The page never shares a standard stream, whatever else
// goes there.
TEST_F(FilesTest, OnlyDescriptorsTheToolWasStartedWithAreTargets) {
    const fs::path scene = File("scene.obj", kScene);
    const fs::path log = File("log.txt", "earlier\n");
    const std::string tool = std::string(VINTRAX_UPDATE_TOOL) + " --plugin " + kLibrary;
    ChildRun run = Run({"/bin/sh", "-c", tool + " -q -o /dev/fd/../fd/5 " + scene.string() + " 5>> " + log.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(log), "earlier\n" + kUpdated);

    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const Case cases[] = {
        {{"-o", "/dev/fd/3"}, "/dev/fd/3: descriptor 3 is not open"},
        {{"-o", "/proc/self/fd/4"}, "descriptor 4 is not open"},
        {{"-o", "/dev/fd/../fd/9"}, "descriptor 9 is not open"},
        {{"-o", "/proc/1/fd/1"}, "another process's descriptor"},
        {{"--check", "--html", "/dev/fd/6"}, "descriptor 6 is not open"},
        {{"--check", "--html", "//dev/stdout"}, "is standard output: the page needs a file of its own"},
        {{"--check", "--html", "/dev/fd/../fd/1"}, "is standard output"},
        {{"-o", "out.obj", "--html", "/dev/./stderr"}, "is standard error"},
        {{"-o", "out.obj", "--html", "/proc/self/fd/2"}, "is standard error"},
        {{"--check", "--html", log.string()}, "is standard output"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        std::vector<std::string> args = c.args;
        args.push_back(scene.string());
        std::string command = tool;
        for (const std::string& arg : args) command += " " + arg;
        // Descriptors this test process may have are not the tool's to use.
        run = Run({"/bin/sh", "-c", command + " >> " + log.string() + " 3>&- 4>&- 6>&- 9>&-"});
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(ReadFile(log), "earlier\n" + kUpdated);
        EXPECT_FALSE(fs::exists(dir_ / "out.obj"));
    }
}

// An INPUT that leads into a table of descriptors is whatever the descriptor
// points at: there is no file in a folder to replace, and writing it through
// the descriptor would not cut it to its new length.
TEST_F(FilesTest, InPlaceRefusesPathsIntoADescriptorTable) {
    const fs::path scene = File("scene.obj", kScene);
    fs::create_symlink("/dev/stdin", dir_ / "link.obj");
    const std::string tool = std::string(VINTRAX_UPDATE_TOOL) + " --plugin " + kLibrary + " --in-place ";
    for (const std::string& input :
         std::vector<std::string>{"/dev/stdin", "/dev//stdin", "/dev/fd/0", "/proc/self/fd/0", "/proc/$$/fd/0",
                                  "/dev/fd/3", (dir_ / "link.obj").string()}) {
        SCOPED_TRACE(input);
        const ChildRun run =
            Run({"/bin/sh", "-c", "exec " + tool + input + " < " + scene.string() + " 3< " + scene.string()});
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("leads into a table of descriptors"), std::string::npos) << run.err;
        EXPECT_EQ(ReadFile(scene), kScene);
    }
    // The file itself, with standard input reading it too, is a file.
    const ChildRun run = Run({"/bin/sh", "-c", tool + scene.string() + " < " + scene.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(scene), kUpdated);
}

// One file under two names would be updated twice, the second time from
// bytes the first had replaced: refused before anything is read. A check
// reads it once and says so.
TEST_F(FilesTest, TheSameFileUnderTwoNamesIsUpdatedNeverTwice) {
    const fs::path scene = File("scene.obj", kScene);
    fs::create_symlink("scene.obj", dir_ / "link.obj");
    fs::create_directory(dir_ / "sub");
    const std::string tool = "cd " + dir_.string() + " && " + VINTRAX_UPDATE_TOOL + " --plugin " + kLibrary;
    for (const std::string& other : {std::string("scene.obj"), std::string("./scene.obj"), std::string("link.obj"),
                                     std::string("sub/../scene.obj"), scene.string()}) {
        SCOPED_TRACE(other);
        ChildRun run = Run({"/bin/sh", "-c", tool + " --in-place scene.obj " + other});
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("scene.obj and " + other + " are the same file"), std::string::npos) << run.err;
        EXPECT_EQ(ReadFile(scene), kScene);

        run = Run({"/bin/sh", "-c", tool + " --check --report=json scene.obj " + other});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.out.find("\"notes\":[\"" + other + " is the same file as scene.obj: checked once\"]"),
                  std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("\"summary\":{\"files\":1,"), std::string::npos) << run.out;
    }
}

// The JSON report is the result a pipeline reads: losing it fails the run.
// The text report is for a person, and like other tools' messages its loss
// leaves the status as it was.
TEST_F(FilesTest, AJsonReportThatCannotBeWrittenFailsTheRun) {
    const fs::path scene = File("scene.obj", kScene);
    const std::string tool = std::string(VINTRAX_UPDATE_TOOL) + " --plugin " + kLibrary;
    struct Case {
        std::string command;
        int status;
    };
    const Case cases[] = {
        {tool + " --check --report=json " + scene.string() + " > /dev/full", 2},
        // The tool starts only once the pipe has lost its reader: till then a
        // byte a time still goes into the pipe (bash says when one no longer does).
        {"{ trap '' PIPE; while printf x; do sleep 0.01; done; exec " + tool + " --check --report=json " +
             scene.string() + "; } | true",
         2},
        {tool + " --report=json " + scene.string() + " > /dev/null 2> /dev/full", 2},
        {tool + " --check " + scene.string() + " 2> /dev/full", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // The pipeline's status is the tool's, not true's.
        const ChildRun run = Run({"/bin/bash", "-c", "set -o pipefail; " + c.command});
        EXPECT_EQ(run.status, c.status) << run.err;
        // Where standard error is what failed, the message is lost with it.
        if (c.status == 2 && c.command.find("2>") == std::string::npos) {
            EXPECT_NE(run.err.find("cannot write the report"), std::string::npos) << run.err;
        }
    }
}

// A wildcard in a folder others can write may put an option on the command
// line ("--plugin=payload.obj" is a fine file name): an argument that reads as
// an option and is also a file here is refused before anything is loaded.
TEST_F(FilesTest, AFileNamedLikeAnOptionIsNeverTakenAsOne) {
    File("scene.obj", kUpdated);
    File("--plugin=payload.obj", kUpdated);
    File("-o", kUpdated);
    const std::string tool = "cd " + dir_.string() + " && " + VINTRAX_UPDATE_TOOL + " --plugin " + kLibrary;
    for (const std::string& command : {tool + " --check *.obj", tool + " --check -o scene.obj"}) {
        SCOPED_TRACE(command);
        const ChildRun run = Run({"/bin/sh", "-c", command});
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("also a file here; for the file write ./"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("cannot load"), std::string::npos) << run.err;
    }
    for (const std::string& command : {tool + " --check ./*.obj", tool + " --check -- *.obj"}) {
        SCOPED_TRACE(command);
        const ChildRun run = Run({"/bin/sh", "-c", command});
        EXPECT_EQ(run.status, 0) << run.err;
    }
}

// What the user typed goes into messages escaped, as file names do; and an
// option given an empty value names nothing, so it is refused, never taken as
// its default or as standard output.
TEST_F(FilesTest, OptionValuesAreEscapedAndEmptyOnesRefused) {
    const fs::path scene = File("scene.obj", kScene);
    const std::string hostile = "\x1b]0;PWNED\x07";
    const std::vector<std::string> listing = {"scene.obj"};
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const Case cases[] = {
        {{"--objects", hostile, scene.string()}, "--objects takes o, g or auto, not \"\\x1B]0;PWNED\\x07\""},
        {{"--report", hostile, scene.string()}, "--report takes text or json, not \"\\x1B]0;PWNED\\x07\""},
        {{"--plugin", (dir_ / hostile).string(), scene.string()}, "\\x1B]0;PWNED\\x07"},
        {{"-o", "", scene.string()}, "--output needs a value"},
        {{"--output=", scene.string()}, "--output needs a value"},
        {{"-j", "", scene.string()}, "--jobs needs a value"},
        {{"--plugin", "", scene.string()}, "--plugin needs a value"},
        {{"--objects", "", scene.string()}, "--objects needs a value"},
        {{"--report", "", scene.string()}, "--report needs a value"},
        {{"--html", "", scene.string()}, "--html needs a value"},
        {{"--html=", scene.string()}, "--html needs a value"},
        {{"--check", ""}, "an empty INPUT names no file"},
        {{"--check", scene.string(), ""}, "an empty INPUT names no file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        std::vector<std::string> args = c.args;
        if (std::find(args.begin(), args.end(), "--plugin") == args.end())
            args.insert(args.begin(), {"--plugin", kLibrary});
        args.insert(args.begin(), VINTRAX_UPDATE_TOOL);
        const ChildRun run = Run(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(ReadFile(scene), kScene);
    }
}

// ACL entries travel as the system.posix_acl_access attribute: its bytes must
// come through as they were. Empty where the file system keeps none.
std::string Attribute(const fs::path& file, const char* name) {
    char value[512];
    const ssize_t size = ::lgetxattr(file.c_str(), name, value, sizeof value);
    return size < 0 ? std::string() : std::string(value, static_cast<std::size_t>(size));
}

// An ACL granting `user` read and write besides the owner, group and others.
std::string AclGranting(int user) {
    std::string acl;
    const auto put = [&](std::uint32_t value, int bytes) {
        for (int b = 0; b < bytes; ++b) acl += static_cast<char>((value >> (8 * b)) & 0xFF);
    };
    put(2, 4);  // version
    const std::uint32_t none = 0xFFFFFFFF;
    const std::uint32_t entries[][3] = {{0x01, 6, none},
                                        {0x02, 6, static_cast<std::uint32_t>(user)},
                                        {0x04, 6, none},
                                        {0x10, 6, none},
                                        {0x20, 4, none}};
    for (const auto& entry : entries) {
        put(entry[0], 2);
        put(entry[1], 2);
        put(entry[2], 4);
    }
    return acl;
}

// Gives `file` an ACL and a user attribute; false where the file system has none.
bool Decorate(const fs::path& file) {
    const std::string acl = AclGranting(kThird);
    if (::setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) return false;
    return ::setxattr(file.c_str(), "user.origin", "scanner", 7, 0) == 0;
}

// Root updating a user's file leaves it the user's, with its mode (setuid
// included), ACL and attributes: the user can still write it, and no
// setuid-root file with the user's text appears.
TEST_F(FilesTest, RootKeepsTheOwnerModeAclAndAttributesOfAUsersFile) {
    if (!Root()) GTEST_SKIP() << "needs root";
    const fs::path scene = File("scene.obj", kScene);
    ASSERT_EQ(::chown(scene.c_str(), kOther, kTeam), 0);
    ASSERT_EQ(::chmod(scene.c_str(), 04764), 0);
    if (!Decorate(scene)) GTEST_SKIP() << "this file system keeps no ACLs or user attributes";
    const struct stat before = Stat(scene);
    const std::string acl = Attribute(scene, "system.posix_acl_access");

    const ChildRun run = Tool({"--in-place", scene.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(scene), kUpdated);
    const struct stat after = Stat(scene);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, static_cast<uid_t>(kOther));
    EXPECT_EQ(after.st_gid, static_cast<gid_t>(kTeam));
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    EXPECT_EQ(Attribute(scene, "system.posix_acl_access"), acl);
    EXPECT_EQ(Attribute(scene, "user.origin"), "scanner");
    EXPECT_EQ(run.err.find("could not keep its owner"), std::string::npos) << run.err;
}

// A group member may replace a file that is not theirs: it becomes theirs (as
// with sed -i), setuid and setgid go, the ACL and attributes stay, and the
// report says whose it became.
TEST_F(FilesTest, AGroupMemberReplacingAFileKeepsItsAclAndIsToldTheNewOwner) {
    if (!Root()) GTEST_SKIP() << "acting as another user needs root";
    const fs::path team = FolderOf("team", kOther, kTeam, 0775);
    const fs::path scene = team / "scene.obj";
    WriteFile(scene, kScene);
    ASSERT_EQ(::chown(scene.c_str(), kOther, kTeam), 0);
    ASSERT_EQ(::chmod(scene.c_str(), 02664), 0);
    if (!Decorate(scene)) GTEST_SKIP() << "this file system keeps no ACLs or user attributes";
    const std::string acl = Attribute(scene, "system.posix_acl_access");

    const ChildRun run = ToolAs(kUser, kTeam, {"--in-place", scene.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(scene), kUpdated);
    const struct stat after = Stat(scene);
    EXPECT_EQ(after.st_uid, static_cast<uid_t>(kUser));
    EXPECT_EQ(after.st_gid, static_cast<gid_t>(kTeam));
    EXPECT_EQ(after.st_mode & 07777, 0664u);
    EXPECT_EQ(Attribute(scene, "system.posix_acl_access"), acl);
    EXPECT_EQ(Attribute(scene, "user.origin"), "scanner");
    EXPECT_NE(run.err.find("could not keep its owner: was " + std::to_string(kOther) + ":" + std::to_string(kTeam) +
                           ", now " + std::to_string(kUser) + ":" + std::to_string(kTeam)),
              std::string::npos)
        << run.err;
}

// As a shell redirection would, a file the user may not write is refused; a
// file with other names is refused rather than parted from them. Either way
// an unchanged file needs no writing and succeeds untouched.
TEST_F(FilesTest, ReadOnlyAndHardLinkedFilesAreRefusedUnlessUnchanged) {
    const fs::path folder = FolderOf("own", kUser, kUser);
    struct Case {
        const char* why;
        std::string text;
        bool readOnly;
        bool linked;
        bool inPlace;
        std::string says;  // empty: succeeds
    };
    const Case cases[] = {
        {"read-only, in place", kScene, true, false, true, "read-only to you"},
        {"read-only, as the output", kScene, true, false, false, "read-only to you"},
        {"read-only, unchanged", kUpdated, true, false, true, ""},
        {"hard-linked, in place", kScene, false, true, true, "it has 2 hard links"},
        {"hard-linked, as the output", kScene, false, true, false, "it has 2 hard links"},
        {"hard-linked, unchanged", kUpdated, false, true, true, ""},
    };
    const fs::path source = folder / "source.obj";
    WriteFile(source, kScene);
    ::chmod(source.c_str(), 0644);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const fs::path file = folder / "scene.obj";
        const fs::path other = folder / "other-name.obj";
        fs::remove(file);
        fs::remove(other);
        WriteFile(file, c.text);
        if (Root()) {
            ASSERT_EQ(::chown(file.c_str(), kUser, kUser), 0);
        }
        ::chmod(file.c_str(), c.readOnly ? 0444 : 0644);
        if (c.linked) fs::create_hard_link(file, other);
        const struct stat before = Stat(file);
        const ChildRun run = c.inPlace ? ToolAs(kUser, kUser, {"--in-place", file.string()})
                                       : ToolAs(kUser, kUser, {"-o", file.string(), source.string()});
        const struct stat after = Stat(file);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(ReadFile(file), c.text);
        if (c.says.empty()) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_NE(run.err.find("unchanged, not rewritten"), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.status, 2) << run.err;
            EXPECT_NE(run.err.find(file.string() + ": "), std::string::npos) << run.err;
            EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        }
        if (c.linked) {
            EXPECT_EQ(ReadFile(other), c.text);
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), c.linked ? 3 : 2);
    }
}

// The temporary file's name does not grow with the target's.
TEST_F(FilesTest, NamesAtTheFileSystemsLimitAreWritten) {
    for (const std::size_t length : {220u, 251u}) {
        SCOPED_TRACE(length);
        const std::string name = std::string(length - 4, 'n') + ".obj";
        const fs::path scene = File(name, kScene);
        ChildRun run = Tool({"-q", "--in-place", scene.string()});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ReadFile(scene), kUpdated);
        const fs::path out = dir_ / (std::string(length - 4, 'o') + ".obj");
        run = Tool({"-q", "-o", out.string(), File("small.obj", kScene).string()});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ReadFile(out), kUpdated);
        fs::remove(scene);
        fs::remove(out);
    }
}

TEST_F(FilesTest, InPlaceRefusesWhatIsNoRegularFile) {
    const fs::path fifo = dir_ / "pipe.obj";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const ChildRun run = Tool({"--in-place", fifo.string()});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(fifo.string() + " in place: it is a FIFO"), std::string::npos) << run.err;
}

// The test build of the tool stops itself at a named moment; the test changes
// the files then, and lets it go on.
class PausedTool {
public:
    PausedTool(const fs::path& folder, const std::string& point, std::vector<std::string> args) : folder_(folder) {
        args.insert(args.begin(), {VINTRAX_PAUSING_TOOL, "--plugin", kLibrary});
        ChildOptions options;
        options.environment = {"VINTRAX_PAUSE_AT=" + point};
        child_ = testing::StartChild(args, folder, options);
        int status = 0;
        paused = child_ > 0 && ::waitpid(child_, &status, WUNTRACED) == child_ && WIFSTOPPED(status);
    }
    pid_t Pid() const { return child_; }
    ChildRun Finish() {
        ::kill(child_, SIGCONT);
        return testing::FinishChild(child_, folder_);
    }

    bool paused = false;

private:
    fs::path folder_;
    pid_t child_ = -1;
};

// What another program does to a file while the tool works on it: its change
// is never lost, and a file cut short under the reader fails that file, not
// the process.
TEST_F(FilesTest, AFileChangedWhileTheToolRunsIsNotOverwritten) {
    const std::string theirs = "o theirs\n";
    const std::string large = kScene + "# " + std::string(3 * 4096, 'x') + "\n";
    struct Case {
        const char* why;
        const char* point;
        bool inPlace;
        bool existing;  // -o onto a file that exists
        void (*change)(const fs::path& file, const std::string& theirs);
        std::string says;
    };
    const Case cases[] = {
        {"an editor saves over the input", "replace", true, false,
         [](const fs::path& file, const std::string& text) {
             WriteFile(file.string() + ".new", text);
             fs::rename(file.string() + ".new", file);
         },
         "changed while it was being updated"},
        {"the input is written in place", "replace", true, false,
         [](const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::app) << text; },
         "changed while it was being updated"},
        {"the output is replaced", "replace", false, true,
         [](const fs::path& file, const std::string& text) {
             WriteFile(file.string() + ".new", text);
             fs::rename(file.string() + ".new", file);
         },
         "replaced by another file meanwhile"},
        {"the output appears", "replace", false, false,
         [](const fs::path& file, const std::string& text) { WriteFile(file, text); }, "appeared meanwhile"},
        {"the input is cut short", "mapped", true, false,
         [](const fs::path& file, const std::string&) { fs::resize_file(file, 100); }, "got shorter while it was read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const fs::path scene = File("scene.obj", large);
        const fs::path out = dir_ / "out.obj";
        fs::remove(out);
        if (c.existing) WriteFile(out, "o old\n");
        const fs::path changed = c.inPlace ? scene : out;
        PausedTool tool(dir_, c.point,
                        c.inPlace ? std::vector<std::string>{"--in-place", scene.string()}
                                  : std::vector<std::string>{"-o", out.string(), scene.string()});
        ASSERT_TRUE(tool.paused);
        const std::string expected = std::string(c.point) == "mapped" ? large.substr(0, 100) : ReadFile(changed);
        c.change(changed, theirs);
        const std::string now = ReadFile(changed);
        const ChildRun run = tool.Finish();
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(changed.string()), std::string::npos) << run.err;
        EXPECT_EQ(ReadFile(changed), now);
        if (std::string(c.point) == "mapped") {
            EXPECT_EQ(now, expected);
        }
        for (const auto& entry : fs::directory_iterator(dir_))
            EXPECT_EQ(entry.path().filename().string().find(".vintrax-"), std::string::npos) << entry.path();
    }
}

// Same size, other bytes, another modification time: as a program writing
// the file in place leaves it.
void Rewrite(const fs::path& file) {
    std::string text = ReadFile(file);
    std::replace(text.begin(), text.end(), 'x', 'y');
    std::fstream(file, std::ios::in | std::ios::out | std::ios::binary) << text;
    const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), past, 0), 0);
}

// Objects the update leaves alone are copied from the input's mapped bytes:
// an input another program writes meanwhile would give a scene of two
// versions. Its file fails instead, the -o target stays as it was, and a scene
// already on standard output is disowned.
TEST_F(FilesTest, AnInputChangedWhileItIsReadFailsItsFileInsteadOfMixingVersions) {
    const std::string large = kScene + "# " + std::string(3 * 4096, 'x') + "\n";
    struct Case {
        const char* why;
        const char* point;
        bool toOutput;  // -o, else standard output
        void (*change)(const fs::path& file);
        std::string says;
        const char* format = "obj";
    };
    const Case cases[] = {
        {"-o, rewritten before the copy", "writing", true, Rewrite, "changed while it was read"},
        {"-o, rewritten before the rename", "replace", true, Rewrite, "changed while it was read"},
        {"standard output, rewritten before the copy", "writing", false, Rewrite, "changed while it was read"},
        {"standard output, cut short before the copy", "writing", false,
         [](const fs::path& file) { fs::resize_file(file, 100); }, "got shorter while it was read"},
        {"-o glb, rewritten before the rename", "replace", true, Rewrite, "changed while it was read", "glb"},
        {"standard output as glb, rewritten before the copy", "writing", false, Rewrite, "changed while it was read",
         "glb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const fs::path scene = File("scene.obj", large);
        const fs::path out = File(std::string("out.") + c.format, "o old\n");
        PausedTool tool(dir_, c.point,
                        c.toOutput ? std::vector<std::string>{"--to", c.format, "-o", out.string(), scene.string()}
                                   : std::vector<std::string>{"--to", c.format, scene.string()});
        ASSERT_TRUE(tool.paused);
        c.change(scene);
        const ChildRun run = tool.Finish();
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find(scene.string() + ": the file " + c.says), std::string::npos) << run.err;
        EXPECT_EQ(ReadFile(out), "o old\n");
        if (!c.toOutput) {
            EXPECT_NE(run.err.find("the scene written to standard output is not to be used"), std::string::npos)
                << run.err;
        }
        for (const auto& entry : fs::directory_iterator(dir_))
            EXPECT_EQ(entry.path().filename().string().find(".vintrax-"), std::string::npos) << entry.path();
    }
}

// What is not a regular file arrives bit by bit and may never end: its
// start is judged as a file's would be, as soon as it is there, rather than
// after the machine's memory is gone.
TEST_F(FilesTest, InputThatIsNoFileIsRefusedAsNotTextByItsStart) {
    const fs::path fifo = dir_ / "pipe.obj";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string tool = std::string(VINTRAX_UPDATE_TOOL) + " --plugin " + kLibrary + " --check ";
    struct Case {
        const char* why;
        std::string command;
        std::string says;
    };
    const Case cases[] = {
        {"a device of endless zeros", tool + "/dev/zero",
         "/dev/zero:1: this is not a text file: it has a NUL byte in its first 4 KiB"},
        {"standard input from that device", tool + "- < /dev/zero",
         "<stdin>:1: this is not a text file: it has a NUL byte in its first 4 KiB"},
        {"a FIFO fed a gzip header, then text without end",
         "{ printf '\\037\\213\\010'; exec yes; } > " + fifo.string() + " & exec " + tool + fifo.string(),
         fifo.string() + ":1: this is not a text file: it begins as a gzip archive does"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ChildOptions options;
        // Reading to the end would fail for want of memory instead. The
        // sanitizer's shadow memory takes no address-space limit.
        if (!testing::kSanitized) options.addressSpaceLimit = 1L << 30;
        const ChildRun run = Run({"/bin/sh", "-c", c.command}, options);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(run.err, "vintrax-update: " + c.says + "\n");
    }
}

TEST_F(FilesTest, JobsAreBoundedAndBadCountsRefusedInOneLine) {
    const fs::path scene = File("scene.obj", kScene);
    for (const char* jobs : {"0", "-1", "abc", "1e3", "\x1b[2J"}) {
        SCOPED_TRACE(jobs);
        const ChildRun run = Tool({"-j", jobs, "--check", scene.string()});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_LT(run.err.size(), 120u) << run.err;
        EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
    }
    const std::string huge(300, '9');
    for (const std::string& jobs : {std::string("100000"), huge}) {
        PausedTool tool(dir_, "mapped", {"-q", "-j", jobs, "--check", scene.string()});
        ASSERT_TRUE(tool.paused);
        std::ifstream status("/proc/" + std::to_string(tool.Pid()) + "/status");
        int threads = 0;
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("Threads:", 0) == 0) threads = std::stoi(line.substr(8));
        }
        EXPECT_GT(threads, 1);
        // The pool's 64, and one that only waits for an interrupt.
        EXPECT_LE(threads, 64 + 1);
        EXPECT_EQ(tool.Finish().status, 1);
    }
}

// A file name from a shared folder goes into messages escaped: it cannot
// clear the terminal or retitle its window.
TEST_F(FilesTest, FileNamesInMessagesAreEscaped) {
    const fs::path bad = File("e\x1b]0;PWNED\x07.obj", "o a\nv 0 0\n");
    const fs::path good = File("good.obj", kUpdated);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--check", bad.string()}, {"--check", bad.string(), good.string()}}) {
        const ChildRun run = Tool(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find('\x07'), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("e\\x1B]0;PWNED\\x07.obj"), std::string::npos) << run.err;
    }
    // JSON keeps the name whole, as JSON.
    const ChildRun json = Tool({"--check", "--report=json", bad.string()});
    EXPECT_NE(json.out.find("e\\u001b]0;PWNED\\u0007.obj\""), std::string::npos) << json.out;
}

// The command adds both ends of a box: near the float range's end that sum
// overflows. The tool never writes a coordinate it would refuse to read.
TEST_F(FilesTest, ACloneThatLeavesTheFloatRangeFailsItsFileAlone) {
    const std::string far =
        "o s\nv 3e38 0 0\nv 3.4e38 0 0\nv 3.2e38 1 0\nf 1 2 3\no vintrax[s]\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 4 5 6\n";
    const fs::path scene = File("far.obj", far);
    const fs::path other = File("other.obj", kScene);
    ChildRun run = Tool({"-q", "--in-place", scene.string(), other.string()});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("rebuilding \"vintrax[s]\" (object 1) puts its coordinates outside the float range"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(ReadFile(scene), far);
    EXPECT_EQ(ReadFile(other), kUpdated);
    run = Tool({"--check", scene.string()});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("float range"), std::string::npos) << run.err;
}

// Every coordinate of a rebuilt clone may be finite and the sums its anchor is
// made of still overflow: the next run would move it by infinity and refuse
// the file. Such a file is never written, in any mode.
TEST_F(FilesTest, AnUpdateNeverWritesAFileTheNextRunCannotPlace) {
    struct Case {
        const char* why;
        std::string scene;
        const char* error;  // empty: the update is written, and checks as up to date
    };
    const std::string triangle = "f 1 2 3\no vintrax[s]\n";
    const Case cases[] = {
        {"a placeholder receives a source whose box ends add up past the float range",
         "o s\nv 1.8e38 0 0\nv 1.8e38 1 0\nv 1.8e38 0 1\n" + triangle,
         "rebuilding \"vintrax[s]\" (object 1) gives it coordinates of about 1.7e38 or more, whose box centre "
         "overflows; nothing was written"},
        // A quad whose box centre is half the float range's end, and a source
        // triangle whose ends round outward when moved there.
        {"a moved clone whose box ends, each rounded, add up past the float range",
         "o s\nv -2.28177108e+31 0 0\nv 2.28177108e+31 1 0\nv 0 0 1\n" + triangle +
             "v 1.70141173e+38 0 0\nv 1.70141173e+38 1 0\nv 1.70141173e+38 1 1\nv 1.70141173e+38 0 1\nf 4 5 6 7\n",
         "rebuilding \"vintrax[s]\" (object 1) gives it coordinates of about 1.7e38 or more, whose box centre "
         "overflows; nothing was written"},
        // The marker vertices are summed in order: 1.8e38 + 1.8e38 before -6e37.
        {"a moved clone whose marker vertices add up past the float range",
         "o s\nusemtl vintraxMarker\nv 0.8e38 0 0\nv 0.8e38 1 0\nv -1.6e38 0 1\n" + triangle +
             "v 1e38 0 0\nv 1e38 1 0\nv 1e38 0 1\nf 4 5 6\n",
         "rebuilding \"vintrax[s]\" (object 1) gives it marker vertices too large to add up, so its marker "
         "centroid overflows; nothing was written"},
        {"a placeholder receives a source near the end whose box ends still add up",
         "o s\nv 1.7e38 0 0\nv 1.7e38 1 0\nv 1.7e38 0 1\n" + triangle, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const fs::path scene = File("far.obj", c.scene);
        const fs::path out = dir_ / "out.obj";
        fs::remove(out);
        const ChildRun toFile = Tool({"-q", "-o", out.string(), scene.string()});
        const ChildRun toStdout = Tool({"-q", scene.string()});
        const ChildRun check = Tool({"-q", "--check", scene.string()});
        if (*c.error == '\0') {
            ASSERT_EQ(toFile.status, 0) << toFile.err;
            EXPECT_EQ(toStdout.out, ReadFile(out));
            EXPECT_EQ(check.status, 1) << check.err;
            const ChildRun next = Tool({"--check", out.string()});
            EXPECT_EQ(next.status, 0) << next.err;
            EXPECT_EQ(Tool({"-q", "--in-place", scene.string()}).status, 0);
            EXPECT_EQ(ReadFile(scene), ReadFile(out));
            continue;
        }
        const ChildRun inPlace = Tool({"-q", "--in-place", scene.string()});
        for (const ChildRun* run : {&toFile, &toStdout, &check, &inPlace}) {
            EXPECT_EQ(run->status, 2) << run->err;
            EXPECT_NE(run->err.find(scene.string() + ": " + c.error), std::string::npos) << run->err;
        }
        EXPECT_FALSE(fs::exists(out));
        EXPECT_EQ(toStdout.out, "");
        EXPECT_EQ(ReadFile(scene), c.scene);
    }
}

TEST_F(FilesTest, AFileWithoutClonesIsASuccess) {
    const std::string plain = "o Arm\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    for (const std::string& text : {plain, std::string(), std::string("# nothing but a comment\n")}) {
        SCOPED_TRACE(text);
        const fs::path file = File("plain.obj", text);
        for (const std::vector<std::string>& args : {std::vector<std::string>{file.string()},
                                                     {"--check", file.string()},
                                                     {"--in-place", file.string()},
                                                     {"-"}}) {
            const ChildRun run = Tool(args, text);
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err.find("failed"), std::string::npos) << run.err;
            EXPECT_NE(run.err.find("no clone"), std::string::npos) << run.err;
        }
        EXPECT_EQ(ReadFile(file), text);
    }
}

// An update that changes no byte leaves the file as it was, times and inode
// included, so that make-style pipelines do not rebuild what depends on it;
// -o always writes, so its time is fresh.
TEST_F(FilesTest, UnchangedFilesAreNotRewritten) {
    const fs::path scene = File("scene.obj", kUpdated);
    const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, scene.c_str(), past, 0), 0);
    const struct stat before = Stat(scene);
    ChildRun run = Tool({"--in-place", scene.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("unchanged, not rewritten"), std::string::npos) << run.err;
    struct stat after = Stat(scene);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
    run = Tool({"--in-place", "--report=json", scene.string()});
    EXPECT_NE(run.out.find("\"written\":false"), std::string::npos) << run.out;

    const fs::path out = File("out.obj", kUpdated);
    ASSERT_EQ(::utimensat(AT_FDCWD, out.c_str(), past, 0), 0);
    run = Tool({"--report=json", "-o", out.string(), scene.string()});
    EXPECT_NE(run.out.find("\"written\":true"), std::string::npos) << run.out;
    EXPECT_GT(Stat(out).st_mtim.tv_sec, 1000000000);
}

// --plugin names a file; by default the library beside the tool, else in
// ../lib/vintrax/, and never one in the folder the tool was built in.
TEST_F(FilesTest, TheLibraryIsAFileNeverOneTheBuildTreeOrTheSystemSearchFinds) {
    const fs::path scene = File("scene.obj", kScene);
    const fs::path bin = dir_ / "alone";
    fs::create_directory(bin);
    fs::copy_file(VINTRAX_UPDATE_TOOL, bin / "vintrax-update");
    const std::string tool = (bin / "vintrax-update").string();
    // The stand-in host library where an install puts it.
    const fs::path installed = dir_ / "lib" / "vintrax";
    fs::create_directories(installed);
    const fs::path host = fs::path(VINTRAX_UPDATE_TOOL).parent_path() / "libvintrax-hostsim.so";
    fs::copy_file(host, installed / host.filename());
    ChildRun run = Run({tool, scene.string()});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("no vintrax.so beside this tool or in ../lib/vintrax/"), std::string::npos) << run.err;

    // A bare name is the file in the current folder, not one the system's
    // library search finds (through the tool's RUNPATH).
    const std::vector<std::string> bare = {
        "/bin/sh", "-c", "cd " + dir_.string() + " && exec " + tool + " -q --plugin vintrax.so " + scene.string()};
    run = Run(bare);
    EXPECT_EQ(run.status, 2);
    fs::copy_file(kLibrary, dir_ / "vintrax.so");
    run = Run(bare);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, kUpdated);

    fs::rename(dir_ / "vintrax.so", installed / "vintrax.so");
    run = Run({tool, "-q", scene.string()});
    EXPECT_EQ(run.status, 0) << run.err;
}

// No program the build makes loads a library from the folder it is run in,
// whatever its search path: the tool (which finds its own libraries relative
// to itself) and a test program (which finds them in the build folder). The
// planted library, loaded, would end the run before main.
TEST_F(FilesTest, NoLibraryIsLoadedFromTheFolderTheToolRunsIn) {
    fs::copy_file(VINTRAX_PLANTED_LIBRARY, dir_ / "libm.so.6");
    File("scene.obj", kScene);
    for (const char* program : {VINTRAX_UPDATE_TOOL, VINTRAX_PAUSING_TOOL}) {
        SCOPED_TRACE(program);
        const ChildRun run =
            Run({"/bin/sh", "-c",
                 "cd " + dir_.string() + " && exec " + program + " -q --plugin " + kLibrary + " scene.obj"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, kUpdated);
        EXPECT_EQ(run.err.find("planted"), std::string::npos) << run.err;
    }
}

// Under `ulimit -f`, a write past the limit is a failed write like any other:
// the run names the file and the cause and exits 2, the target as it was and
// no temporary file left, instead of dying by SIGXFSZ without a word.
TEST_F(FilesTest, AFileSizeLimitFailsTheWriteWithAMessage) {
    const std::string large = kScene + "# " + std::string(100000, 'x') + "\n";
    const fs::path scene = File("scene.obj", large);
    const fs::path out = File("out.obj", "kept\n");
    const fs::path redirected = dir_ / "redirected.obj";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string stdoutPath;
        std::string shown;  // the file the message names
    };
    const Case cases[] = {
        {"-o FILE", {"-o", out.string(), scene.string()}, "", out.string()},
        {"standard output into a file", {scene.string()}, redirected.string(), "standard output"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {VINTRAX_UPDATE_TOOL, "--plugin", kLibrary};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ChildOptions options;
        options.fileSizeLimit = 1 << 16;
        options.stdoutPath = c.stdoutPath;
        const ChildRun run = Run(args, options);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find(c.shown), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
        EXPECT_EQ(ReadFile(out), "kept\n");
        EXPECT_EQ(ReadFile(scene), large);
        for (const auto& entry : fs::directory_iterator(dir_))
            EXPECT_FALSE(entry.path().filename().string().starts_with(".vintrax-")) << entry.path();
    }
}

// A new file, -o's or --html's, gets what a shell redirection would give it in
// its folder: the folder's default ACL limited by the mode, the umask then
// ignored, or without one, 0666 less the umask. The same where the file
// system has no O_TMPFILE and the temporary file has a name from the start.
TEST_F(FilesTest, NewFilesGetThePermissionsARedirectionGetsInTheirFolder) {
    if (Run({"/bin/sh", "-c", "command -v setfacl && command -v getfacl"}).status != 0)
        GTEST_SKIP() << "needs setfacl and getfacl";
    struct Case {
        std::string defaultAcl;  // for setfacl -d -m; empty: none
        const char* umask;
    };
    const Case cases[] = {
        {"", "022"},
        {"", "077"},
        {"u:" + std::to_string(kOther) + ":rw,g::r,o::-", "077"},       // a named user: a mask appears
        {"g:" + std::to_string(kTeam) + ":rwx,m::r,o::rw", "000"},      // a mask narrower than the entries
        {"u::rwx,g::rx,o::r", "077"},                                   // only the permission bits
        {"u::r,u:" + std::to_string(kUser) + ":rwx,g::-,o::-", "022"},  // an owner without write
    };
    const fs::path scene = File("scene.obj", kScene);
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.defaultAcl + ", umask " + c.umask);
        const fs::path folder = dir_ / ("folder" + std::to_string(++number));
        fs::create_directory(folder);
        if (!c.defaultAcl.empty()) {
            const ChildRun set = Run({"/bin/sh", "-c", "setfacl -d -m " + c.defaultAcl + " " + folder.string()});
            if (set.status != 0) GTEST_SKIP() << "this file system refuses ACLs: " << set.err;
        }
        const std::string umask = std::string("umask ") + c.umask + " && ";
        const auto write = [&](const std::string& environment, const std::string& name) {
            const ChildRun run = Run({"/bin/sh", "-c",
                                      umask + environment + " exec " + VINTRAX_UPDATE_TOOL + " -q --plugin " +
                                          kLibrary + " -o " + (folder / (name + ".obj")).string() + " --html " +
                                          (folder / (name + ".html")).string() + " " + scene.string()});
            EXPECT_EQ(run.status, 0) << run.err;
        };
        write("", "scene");
        // A sanitizer runtime must otherwise come first among the libraries.
        write(std::string("LD_PRELOAD=") + VINTRAX_NO_TMPFILE_PRELOAD + " ASAN_OPTIONS=verify_asan_link_order=0",
              "named");
        ASSERT_EQ(Run({"/bin/sh", "-c", umask + "echo > " + (folder / "redirected").string()}).status, 0);
        const auto acl = [&](const std::string& name) {
            return Run({"/bin/sh", "-c", "cd " + folder.string() + " && getfacl --omit-header " + name}).out;
        };
        const std::string expected = acl("redirected");
        ASSERT_NE(expected, "");
        for (const char* name : {"scene.obj", "scene.html", "named.obj", "named.html"}) {
            EXPECT_EQ(Stat(folder / name).st_mode & 07777, Stat(folder / "redirected").st_mode & 07777) << name;
            EXPECT_EQ(acl(name), expected) << name;
        }
    }
}

}  // namespace
}  // namespace vintrax::update

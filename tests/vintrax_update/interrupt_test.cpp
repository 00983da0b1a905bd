// Ctrl-C, SIGTERM or SIGHUP in the middle of a run: the tool's last line says
// which files it wrote, left unchanged and left as they were, the files are
// exactly so, no temporary file remains, and the tool dies by that signal, so
// that a shell loop around it stops too. The test build of the tool stops
// itself at a named moment, so each interrupt lands where the test means it to.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <termios.h>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/temporary_folder.h"

namespace vintrax::update {
namespace {

namespace fs = std::filesystem;
using testing::ChildOptions;
using testing::ReadFile;
using testing::WriteFile;

const std::string kLibrary = VINTRAX_LIBRARY;
const std::string kTool = VINTRAX_PAUSING_TOOL;

// A clone the update moves, and the same scene once updated (up to date).
const std::string kScene = "o s\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\no vintrax[s]\n";
const std::string kUpdated = kScene + "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 4 5 6\n";

// How a child ended, as waitpid tells it: a test must tell death by a signal
// from an exit status of 128 and more.
struct Ended {
    int status = -1;
    std::string out;
    std::string err;
};

// The child stopped itself at its pause point.
bool Stopped(pid_t child) {
    int status = 0;
    return child > 0 && ::waitpid(child, &status, WUNTRACED) == child && WIFSTOPPED(status);
}

// Waits for the child; one that outlives a minute is killed, and the test
// fails rather than hangs.
int WaitBounded(pid_t child) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the tool did not end";
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status;
}

std::string DiedBy(int status) {
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "exit status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

class InterruptTest : public testing::TemporaryFolderTest {
protected:
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    // The test build of the tool with `args`, stopped at `pause` ("point" or
    // "point#N"); the thread that gets to `stay`, if given, never goes on.
    pid_t StartPaused(std::vector<std::string> args, const std::string& pause, const std::string& stay,
                      ChildOptions options = {}) const {
        args.insert(args.begin(), {kTool, "--plugin", kLibrary});
        options.environment.push_back("VINTRAX_PAUSE_AT=" + pause);
        if (!stay.empty()) options.environment.push_back("VINTRAX_STAY_AT=" + stay);
        return testing::StartChild(args, dir_, options);
    }

    Ended Finish(pid_t child) const {
        Ended ended;
        ended.status = WaitBounded(child);
        ended.out = ReadFile(dir_ / ".stdout");
        ended.err = ReadFile(dir_ / ".stderr");
        return ended;
    }

    std::vector<std::string> TemporaryFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            const std::string name = entry.path().filename().string();
            if (name.find(".vintrax-") != std::string::npos) names.push_back(name);
        }
        return names;
    }
};

// Five files, one at a time in order: a is up to date, b is replaced, and the
// interrupt comes while c is being replaced. Before its rename it is left as
// it was; once its rename has begun it is written, and the line says so. The
// run then gets no further than d's rename.
TEST_F(InterruptTest, TheLastLineSaysWhatBecameOfEachFileAndTheToolDiesByTheSignal) {
    const std::string a = Path("a.obj"), b = Path("b.obj"), c = Path("c.obj"), d = Path("d.obj"), e = Path("e.obj");
    const std::string beforeRename = "vintrax-update: interrupted: 1 file written (" + b + "), 1 left unchanged (" + a +
                                     "), 3 left as they were (" + c + ", " + d + ", " + e + ")\n";
    struct Case {
        const char* why;
        const char* pause;
        const char* stay;
        int signal;
        std::string line;
        bool cWritten;
    };
    const Case cases[] = {
        {"Ctrl-C before c's rename", "replace#2", "replace#2", SIGINT, beforeRename, false},
        {"SIGTERM before c's rename", "replace#2", "replace#2", SIGTERM, beforeRename, false},
        {"SIGHUP before c's rename", "replace#2", "replace#2", SIGHUP, beforeRename, false},
        {"SIGTERM while c is renamed", "replacing#2", "replace#3", SIGTERM,
         "vintrax-update: interrupted: 2 files written (" + b + ", " + c + "), 1 left unchanged (" + a +
             "), 2 left as they were (" + d + ", " + e + ")\n",
         true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.why);
        WriteFile(a, kUpdated);
        for (const std::string& stale : {b, c, d, e}) WriteFile(stale, kScene);
        struct stat before {};
        ASSERT_EQ(::stat(a.c_str(), &before), 0);

        const pid_t tool = StartPaused({"-j", "1", "--in-place", a, b, c, d, e}, k.pause, k.stay);
        ASSERT_TRUE(Stopped(tool));
        ::kill(tool, k.signal);
        ::kill(tool, SIGCONT);
        const Ended run = Finish(tool);

        EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == k.signal) << DiedBy(run.status);
        EXPECT_EQ(run.err, k.line);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(ReadFile(a), kUpdated);
        EXPECT_EQ(ReadFile(b), kUpdated);
        EXPECT_EQ(ReadFile(c), k.cWritten ? kUpdated : kScene);
        EXPECT_EQ(ReadFile(d), kScene);
        EXPECT_EQ(ReadFile(e), kScene);
        struct stat after {};
        ASSERT_EQ(::stat(a.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "a file left unchanged was rewritten";
        EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
    }
}

// One file still gets its line: with -q, which leaves out the report but not
// what went wrong, and with --report=json, whose report an unfinished run
// never prints.
TEST_F(InterruptTest, OneFileIsNamedAlsoWithQuietAndJson) {
    const std::string scene = Path("scene.obj");
    const std::string out = Path("out.obj");
    struct Case {
        std::vector<std::string> args;
        const char* pause;
        std::string named;
    };
    const Case cases[] = {
        {{"-q", "--in-place", scene}, "replace", scene},
        {{"--report=json", "--in-place", scene}, "replace", scene},
        {{"--report=json", "-o", out, scene}, "replace", out},
        {{scene}, "mapped", "standard output"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.args.front());
        WriteFile(scene, kScene);
        fs::remove(out);
        const pid_t tool = StartPaused(k.args, k.pause, k.pause);
        ASSERT_TRUE(Stopped(tool));
        ::kill(tool, SIGINT);
        ::kill(tool, SIGCONT);
        const Ended run = Finish(tool);
        EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGINT) << DiedBy(run.status);
        EXPECT_EQ(run.err, "vintrax-update: interrupted: " + k.named + " left as it was\n");
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(ReadFile(scene), kScene);
        EXPECT_FALSE(fs::exists(out));
        EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
    }
}

// Under nohup a hang-up is no interrupt: the run goes on and writes its file.
TEST_F(InterruptTest, ASignalTheCallerIgnoresLetsTheRunFinish) {
    const std::string scene = Path("scene.obj");
    WriteFile(scene, kScene);
    ChildOptions options;
    options.ignoredSignals = {SIGHUP};
    const pid_t tool = StartPaused({"-q", "--in-place", scene}, "replace", "", options);
    ASSERT_TRUE(Stopped(tool));
    ::kill(tool, SIGHUP);
    ::kill(tool, SIGCONT);
    const Ended run = Finish(tool);
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << DiedBy(run.status) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadFile(scene), kUpdated);
}

// On a terminal the progress line is blanked first, so the last line starts
// at the left edge rather than after the progress text.
TEST_F(InterruptTest, TheLastLineReplacesTheProgressLine) {
    const std::string scene = Path("scene.obj");
    WriteFile(scene, kScene);
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_TRUE(terminal >= 0 && ::grantpt(terminal) == 0 && ::unlockpt(terminal) == 0);
    const int other = ::open(::ptsname(terminal), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    termios mode{};
    ::tcgetattr(other, &mode);
    ::cfmakeraw(&mode);  // the screen is the bytes written
    ::tcsetattr(other, TCSANOW, &mode);

    std::vector<std::string> arguments = {kTool, "--plugin", kLibrary, "--in-place", scene};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables = {"VINTRAX_PAUSE_AT=replace", "VINTRAX_STAY_AT=replace",
                                          "VINTRAX_PROGRESS_START_MS=0", "VINTRAX_PROGRESS_INTERVAL_MS=1"};
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    for (char** variable = environ; *variable != nullptr; ++variable) envp.push_back(*variable);
    envp.push_back(nullptr);
    const pid_t tool = ::fork();
    if (tool == 0) {
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, SIG_DFL);
        if (::dup2(other, 2) < 0) ::_exit(127);
        ::close(terminal);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(other);
    ASSERT_TRUE(Stopped(tool));
    ::kill(tool, SIGCONT);

    // The rest of the run goes on while its writer stays: the line shows.
    std::string screen;
    char buffer[4096];
    bool interrupted = false;
    for (;;) {
        const ssize_t n = ::read(terminal, buffer, sizeof buffer);
        if (n > 0) {
            screen.append(buffer, static_cast<std::size_t>(n));
        } else if (!(n < 0 && errno == EINTR)) {
            break;
        }
        if (!interrupted && screen.find("vintrax-update: writing") != std::string::npos) {
            ::kill(tool, SIGINT);
            interrupted = true;
        }
    }
    ::close(terminal);
    const int status = WaitBounded(tool);
    EXPECT_TRUE(interrupted) << screen;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << DiedBy(status);
    const std::string blank = "\r" + std::string(72, ' ') + "\r";
    EXPECT_TRUE(screen.ends_with(blank + "vintrax-update: interrupted: " + scene + " left as it was\n")) << screen;
    EXPECT_EQ(ReadFile(scene), kScene);
}

// bash stops a loop when a command it waits for dies of the Ctrl-C that both
// received; a tool that caught the signal and exited would let the loop run on.
TEST_F(InterruptTest, AShellLoopStopsWhenCtrlCEndsTheTool) {
    const std::string a = Path("a.obj"), b = Path("b.obj");
    WriteFile(a, kScene);
    WriteFile(b, kScene);
    ChildOptions options;
    options.ownProcessGroup = true;
    options.environment = {"VINTRAX_PAUSE_AT=replace", "VINTRAX_STAY_AT=replace"};
    const std::string loop =
        "for f in \"$@\"; do \"$0\" --plugin '" + kLibrary + "' -q --in-place \"$f\"; done; echo the loop went on";
    const pid_t shell = testing::StartChild({"/bin/bash", "-c", loop, kTool, a, b}, dir_, options);
    ASSERT_GT(shell, 0);

    // The tool the loop started, once it has stopped itself.
    pid_t tool = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (tool == 0 && std::chrono::steady_clock::now() < deadline) {
        std::ifstream children("/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) + "/children");
        pid_t child = 0;
        if (children >> child) {
            std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
            const std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
            const std::size_t state = line.rfind(')');
            if (state != std::string::npos && line.compare(state, 4, ") T ") == 0) tool = child;
        }
        if (tool == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GT(tool, 0) << "the tool never stopped at its pause point";
    // As a terminal's Ctrl-C does: to the shell and the tool alike.
    ::kill(-shell, SIGINT);
    ::kill(tool, SIGCONT);
    const Ended run = Finish(shell);
    EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGINT) << DiedBy(run.status);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "vintrax-update: interrupted: " + a + " left as it was\n");
    EXPECT_EQ(ReadFile(a), kScene);
    EXPECT_EQ(ReadFile(b), kScene);
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
}

}  // namespace
}  // namespace vintrax::update

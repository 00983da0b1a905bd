// Running a program as a user does, as a separate process: its exit status, its
// output and what it cost, with what the caller chooses for its input,
// environment and limits. The tests and the benchmarks share it.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <grp.h>
#include <string>
#include <vector>

#include "tests/support/files.h"

extern char** environ;

namespace vintrax::testing {

struct ChildOptions {
    std::string input;                     // standard input
    std::vector<std::string> environment;  // NAME=value, on top of this process's own
    long fileSizeLimit = 0;                // > 0: as `ulimit -f`, no file may grow past this many bytes
    long addressSpaceLimit = 0;            // > 0: the most memory the child may map, in bytes
    // When set, standard output goes to this file and is not read back (a
    // benchmark's large output, or /dev/null).
    std::string stdoutPath;
    // > 0 (as root): runs as this user and group, with no other groups, as
    // another local user would.
    int user = 0;
    int group = 0;
    // SIGINT, SIGTERM and SIGHUP start with their default action, however this
    // process was started, except those listed here, which start ignored (as
    // nohup ignores SIGHUP).
    std::vector<int> ignoredSignals;
    // A process group of its own, as a shell gives a command it starts, so
    // that a signal can be sent to the child and whatever it starts.
    bool ownProcessGroup = false;
};

struct ChildRun {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
    double wallSeconds = 0;  // RunChild only
    double userSeconds = 0;
    double systemSeconds = 0;
    double peakBytes = 0;  // peak resident set, mapped files included
};

// Starts `command` (the program's path first) with its standard streams in
// the files .stdin, .stdout and .stderr of `folder`. -1 when it cannot start.
inline pid_t StartChild(const std::vector<std::string>& command, const std::filesystem::path& folder,
                        const ChildOptions& options = {}) {
    const std::filesystem::path in = folder / ".stdin";
    const std::filesystem::path out = folder / ".stdout";
    const std::filesystem::path err = folder / ".stderr";
    WriteFile(in, options.input);
    // Everything the child needs is made before the fork.
    std::vector<std::string> arguments = command;
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables = options.environment;
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    for (char** variable = environ; *variable != nullptr; ++variable) envp.push_back(*variable);
    envp.push_back(nullptr);

    const pid_t child = ::fork();
    if (child != 0) return child;
    const int i = ::open(in.c_str(), O_RDONLY);
    const std::string outPath = options.stdoutPath.empty() ? out.string() : options.stdoutPath;
    const int o = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (i < 0 || o < 0 || e < 0 || ::dup2(i, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0) ::_exit(127);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        bool ignored = false;
        for (const int listed : options.ignoredSignals) ignored = ignored || listed == signal;
        std::signal(signal, ignored ? SIG_IGN : SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (options.ownProcessGroup) ::setpgid(0, 0);
    if (options.fileSizeLimit > 0) {
        const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // As `ulimit -f` leaves it: SIGXFSZ keeps its default action, and a
        // program that does not ignore it dies on the first write too many.
        std::signal(SIGXFSZ, SIG_DFL);
    }
    if (options.user > 0 && (::setgroups(0, nullptr) != 0 || ::setgid(static_cast<gid_t>(options.group)) != 0 ||
                             ::setuid(static_cast<uid_t>(options.user)) != 0))
        ::_exit(126);
    if (options.addressSpaceLimit > 0) {
        const rlimit limit{static_cast<rlim_t>(options.addressSpaceLimit),
                           static_cast<rlim_t>(options.addressSpaceLimit)};
        ::setrlimit(RLIMIT_AS, &limit);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
}

// Waits for a child StartChild started in `folder`, and takes its output.
inline ChildRun FinishChild(pid_t child, const std::filesystem::path& folder) {
    ChildRun run;
    int status = 0;
    rusage usage{};
    pid_t waited = -1;
    do {
        waited = child < 0 ? -1 : ::wait4(child, &status, 0, &usage);
    } while (waited < 0 && child >= 0 && errno == EINTR);
    if (waited != child) return run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    run.userSeconds = seconds(usage.ru_utime);
    run.systemSeconds = seconds(usage.ru_stime);
    run.peakBytes = static_cast<double>(usage.ru_maxrss) * 1024.0;  // ru_maxrss is in KiB
    run.out = ReadFile(folder / ".stdout");
    run.err = ReadFile(folder / ".stderr");
    for (const char* name : {".stdin", ".stdout", ".stderr"}) std::filesystem::remove(folder / name);
    return run;
}

inline ChildRun RunChild(const std::vector<std::string>& command, const std::filesystem::path& folder,
                         const ChildOptions& options = {}) {
    const auto start = std::chrono::steady_clock::now();
    ChildRun run = FinishChild(StartChild(command, folder, options), folder);
    run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
}

}  // namespace vintrax::testing

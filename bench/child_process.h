// Running a program as the benchmark's child and measuring it as a user would
// see it: wall time, CPU time and peak resident size (mapped files included).
#pragma once

#include <string>
#include <vector>

namespace vintrax::bench {

struct ChildRun {
    int status = -1;  // exit status, or 128 + signal
    double wallSeconds = 0;
    double userSeconds = 0;
    double systemSeconds = 0;
    double peakBytes = 0;  // peak resident set
};

// Runs argv[0] with argv, standard input from /dev/null, standard output to
// `stdoutPath`, standard error to `stderrPath`. Throws std::runtime_error when
// it cannot start.
ChildRun RunChild(const std::vector<std::string>& argv, const std::string& stdoutPath,
                  const std::string& stderrPath = "/dev/null");

}  // namespace vintrax::bench

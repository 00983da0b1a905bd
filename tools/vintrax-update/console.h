// The process's standard streams, as the platform has them.
#pragma once

#include <memory>

namespace vintrax::objtool {

// True when standard error is a terminal (a console on Windows).
bool StandardErrorIsTerminal();

#if defined(_WIN32)
// For its life, standard input and output carry bytes untranslated (no CRLF),
// and std::cout and std::cerr, where they are a console, show their UTF-8 text
// as such whatever the console's code page. The console is left as it was.
class ConsoleStreams {
public:
    ConsoleStreams();
    ~ConsoleStreams();
    ConsoleStreams(const ConsoleStreams&) = delete;
    ConsoleStreams& operator=(const ConsoleStreams&) = delete;

private:
    struct Saved;
    std::unique_ptr<Saved> saved_;
};
#endif

}  // namespace vintrax::objtool

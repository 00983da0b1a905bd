// The process's standard streams, as the platform has them.
#pragma once

#include <memory>

namespace vintrax::platform {

// True when standard error is a terminal (a console on Windows).
bool StandardErrorIsTerminal();
// True when standard output is a terminal (a console on Windows).
bool StandardOutputIsTerminal();

// For its life, standard input and output carry bytes untranslated (no CRLF),
// and std::cout and std::cerr, where they are a console, show their UTF-8 text
// as such whatever the console's code page. The console is left as it was.
// Elsewhere the streams carry bytes already: it does nothing.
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

}  // namespace vintrax::platform

/*
 * On POSIX, reports whether standard error and output are terminals, and ConsoleStreams has
 * nothing to change or restore.
 */
#include <unistd.h>

#include "platform/console.h"

namespace vintrax::platform {

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }
bool StandardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

// Empty, since the destructor has no stream buffers to put back.
struct ConsoleStreams::Saved {};
ConsoleStreams::ConsoleStreams() = default;
ConsoleStreams::~ConsoleStreams() = default;

}  // namespace vintrax::platform

/*
 * Tells whether standard error is a terminal, using POSIX isatty.
 */
#include <unistd.h>

#include "tools/vintrax-update/console.h"

namespace vintrax::objtool {

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace vintrax::objtool

// The process's standard streams, as the platform has them.
#pragma once

namespace vintrax::objtool {

// True when standard error is a terminal (a console on Windows).
bool StandardErrorIsTerminal();

}  // namespace vintrax::objtool

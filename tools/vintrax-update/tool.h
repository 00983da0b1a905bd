// The command line tool, whatever the platform: the entry point converts the
// arguments to UTF-8 and hands them here.
#pragma once

#include <string>
#include <vector>

namespace vintrax::update {

// Runs vintrax-update with `arguments` (UTF-8, without the program name) and
// returns its exit status. Every failure, running out of memory included, is
// reported and ends in exit status 2.
int RunTool(const std::vector<std::string>& arguments) noexcept;

// For the executable only: a run of one file leaves its document to the
// process's end, which gives its memory back whole, instead of freeing it
// block by block (millions of small blocks on a scene of many objects), and
// a run with --html the shapes its page drew. Both stay reachable, so leak
// checkers stay quiet.
void LeaveDocumentToExit();

}  // namespace vintrax::update

// vintrax-update: runs the vintrax library's "Update Clones" on OBJ scenes,
// loading the library exactly as the modeller does.
#include <csignal>
#include <string>
#include <vector>

#include "tools/vintrax-update/tool.h"

int main(int argc, char** argv) {
    // A closed pipe on standard output is a failed write, reported like any other.
    std::signal(SIGPIPE, SIG_IGN);
    return vintrax::objtool::RunTool(std::vector<std::string>(argv + 1, argv + argc));
}

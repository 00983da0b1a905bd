// vintrax-update for Windows: the same tool, with the arguments taken in
// UTF-16 and handed on in UTF-8.
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/descriptors.h"
#include "platform/wide_text_win32.h"
#include "tools/vintrax-update/tool.h"

// The MinGW runtime would otherwise expand wildcards in every argument, option
// values included; the tool expands them in its file arguments only.
extern "C" {
int _dowildcard = 0;
}

int wmain(int argc, wchar_t** argv) {
    vintrax::platform::RecordDescriptorsAtStart();
    const vintrax::platform::ConsoleStreams streams;
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(vintrax::platform::Narrow(argv[i]));
    return vintrax::update::RunTool(arguments);
}

// File arguments with wildcards. A POSIX shell expands them before the tool
// starts; on Windows, cmd.exe passes them as typed and each program expands
// them itself.
#pragma once

#include <string>
#include <vector>

namespace vintrax::platform {

// Each argument whose last path component holds `*` or `?` becomes the files
// it matches (not folders), sorted by name; one that matches none stays as it
// is, so that the error names it. Elsewhere the arguments come back unchanged.
std::vector<std::string> ExpandWildcards(const std::vector<std::string>& arguments);

}  // namespace vintrax::platform

// Whether two paths name one file, however they are spelled: through links,
// relative or absolute, "." and "..", and on Windows letter case and short
// names. An output must never land on a file the same run reads or writes.
#pragma once

#include <string>

namespace vintrax::platform {

// For files that exist, by the file system's identity of each. A path that
// does not exist yet is the same as another one only when that one does not
// exist either and both name the same entry of the same folder.
bool SameFile(const std::string& first, const std::string& second);

}  // namespace vintrax::platform

/*
 * Returns every argument unchanged and in order, expanding no wildcards.
 */
#include "tools/vintrax-update/wildcards.h"

namespace vintrax::objtool {

std::vector<std::string> ExpandWildcards(const std::vector<std::string>& arguments) { return arguments; }

}  // namespace vintrax::objtool

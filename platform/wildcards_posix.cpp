/*
 * The shell has already expanded any wildcards, so arguments come back unchanged.
 */
#include "platform/wildcards.h"

namespace vintrax::platform {

std::vector<std::string> ExpandWildcards(const std::vector<std::string>& arguments) { return arguments; }

}  // namespace vintrax::platform

// The last line of a run that an interrupt ended: what became of each file,
// so that whoever pressed Ctrl-C knows which were replaced and which not.
#pragma once

#include <string>
#include <vector>

#include "platform/interrupt.h"

namespace vintrax::update {

// `names`: each file as messages show it, in the order given; `fates`: what
// became of each. One line ending in a newline: with one file, what became of
// it; with several, each group's count and its first few names.
std::string InterruptedLine(const std::vector<std::string>& names, const std::vector<platform::FileFate>& fates);

}  // namespace vintrax::update

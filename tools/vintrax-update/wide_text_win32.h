// The tool's core speaks UTF-8; Windows' file and console functions, UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace vintrax::objtool {

// Throws FileError when `utf8` is not UTF-8.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view wide);

// The system's wording for a GetLastError() code, in UTF-8, one line.
std::string SystemErrorText(unsigned long error);

}  // namespace vintrax::objtool

// Every conversion between the tool's UTF-8 and Windows' UTF-16 (and the
// system code page) is here: file and console functions speak UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace vintrax::platform {

// Throws FileError when `utf8` is not UTF-8.
std::wstring Widen(std::string_view utf8);
// False, leaving `wide` as it was, when `utf8` is not UTF-8.
bool TryWiden(std::string_view utf8, std::wstring& wide);
// Bytes that are not UTF-8 become U+FFFD: for text shown, not for names.
std::wstring WidenForDisplay(std::string_view utf8);
std::string Narrow(std::wstring_view wide);

// `wide` in the system code page, or empty when some character has no exact
// spelling there (a best-fit look-alike would name another file).
std::string SystemCodePage(std::wstring_view wide);

// The system's wording for a GetLastError() code, in UTF-8, one line.
std::string SystemErrorText(unsigned long error);

}  // namespace vintrax::platform

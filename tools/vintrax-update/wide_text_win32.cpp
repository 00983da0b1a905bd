/*
 * Converts between the tool's UTF-8 text and the UTF-16 that Windows calls take, and turns a
 * Windows error code into a one-line UTF-8 reason. Both conversions measure first, then fill a
 * buffer of exactly that size.
 */
#include "tools/vintrax-update/wide_text_win32.h"

#include <windows.h>

#include "tools/vintrax-update/file_error.h"

namespace vintrax::objtool {

std::wstring Widen(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int bytes = static_cast<int>(utf8.size());
    // A null output buffer makes this a counting pass; because an explicit byte count is given, no
    // terminating null is counted.
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), bytes, nullptr, 0);
    // MB_ERR_INVALID_CHARS makes malformed bytes fail here instead of becoming replacement
    // characters.
    if (length <= 0) throw FileError("cannot use the file name " + std::string(utf8) + ": it is not valid UTF-8");
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), bytes, wide.data(), length);
    return wide;
}

std::string Narrow(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int length = static_cast<int>(wide.size());
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    // A failed count gives an empty string, never a negative size.
    std::string utf8(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, utf8.data(), bytes, nullptr, nullptr);
    return utf8;
}

std::string SystemErrorText(unsigned long error) {
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring wide = length > 0 && text != nullptr ? std::wstring(text, length) : std::wstring();
    if (text != nullptr) LocalFree(text);
    // The system's messages end in a full stop and a line break; the tool's
    // own messages go on after the reason.
    while (!wide.empty() &&
           (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ' || wide.back() == L'.'))
        wide.pop_back();
    // When the system has no wording, only the number is returned, e.g. "Windows error 1234".
    if (wide.empty()) return "Windows error " + std::to_string(error);
    return Narrow(wide) + " (Windows error " + std::to_string(error) + ")";
}

}  // namespace vintrax::objtool

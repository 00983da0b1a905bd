/*
 * Converts between the tool's UTF-8 and Windows' UTF-16 with MultiByteToWideChar and
 * WideCharToMultiByte, each called twice: once with no buffer to learn the length, then again to
 * fill a buffer of exactly that length. Widen, TryWiden and WidenForDisplay share WidenWith and
 * differ only in whether bytes that are not UTF-8 fail or become replacement characters. Narrow
 * and SystemCodePage share NarrowTo, and SystemErrorText builds its UTF-8 text on Narrow.
 */
#include "platform/wide_text_win32.h"

#include <windows.h>

#include "platform/file_error.h"

namespace vintrax::platform {
namespace {

// Sets `valid` false only when the measuring call fails, which with MB_ERR_INVALID_CHARS happens
// on bytes that are not UTF-8; empty input counts as valid and gives an empty string.
std::wstring WidenWith(std::string_view utf8, DWORD flags, bool& valid) {
    valid = true;
    if (utf8.empty()) return {};
    const int bytes = static_cast<int>(utf8.size());
    const int length = MultiByteToWideChar(CP_UTF8, flags, utf8.data(), bytes, nullptr, 0);
    if (length <= 0) {
        valid = false;
        return {};
    }
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, flags, utf8.data(), bytes, wide.data(), length);
    return wide;
}

// Empty when `codePage` cannot spell every character of `wide` exactly (only
// a code page other than UTF-8 is checked).
std::string NarrowTo(UINT codePage, std::wstring_view wide) {
    if (wide.empty()) return {};
    // WideCharToMultiByte accepts neither WC_NO_BEST_FIT_CHARS nor a used-default flag for
    // CP_UTF8, so both are left out there and only other code pages are checked.
    const bool checked = codePage != CP_UTF8;
    const DWORD flags = checked ? WC_NO_BEST_FIT_CHARS : 0;
    BOOL lossy = FALSE;
    BOOL* lossyOut = checked ? &lossy : nullptr;
    const int length = static_cast<int>(wide.size());
    const int bytes = WideCharToMultiByte(codePage, flags, wide.data(), length, nullptr, 0, nullptr, lossyOut);
    if (bytes <= 0 || lossy) return {};
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(codePage, flags, wide.data(), length, out.data(), bytes, nullptr, lossyOut);
    return lossy ? std::string() : out;
}

}  // namespace

std::wstring Widen(std::string_view utf8) {
    std::wstring wide;
    if (!TryWiden(utf8, wide))
        throw FileError("cannot use the file name " + std::string(utf8) + ": it is not valid UTF-8");
    return wide;
}

bool TryWiden(std::string_view utf8, std::wstring& wide) {
    bool valid = true;
    std::wstring converted = WidenWith(utf8, MB_ERR_INVALID_CHARS, valid);
    if (!valid) return false;
    wide = std::move(converted);
    return true;
}

std::wstring WidenForDisplay(std::string_view utf8) {
    bool valid = true;
    return WidenWith(utf8, 0, valid);
}

std::string Narrow(std::wstring_view wide) { return NarrowTo(CP_UTF8, wide); }

std::string SystemCodePage(std::wstring_view wide) { return NarrowTo(GetACP(), wide); }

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
    if (wide.empty()) return "Windows error " + std::to_string(error);
    // A message such as "Access is denied.\r\n" for error 5 comes out as "Access is denied
    // (Windows error 5)"; with no message text, only "Windows error 5" remains.
    return Narrow(wide) + " (Windows error " + std::to_string(error) + ")";
}

}  // namespace vintrax::platform

// Input text as messages show it: whatever the input holds, a message prints
// as one short line of text, never a terminal control sequence or a reordering
// of what follows. One routine for the reader's errors and the tool's reports.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "obj/utf8.h"

namespace vintrax::obj {

// How many bytes of input a message shows before it cuts the rest short.
inline constexpr std::size_t kShownBytes = 60;

// `text` with control bytes, DEL, bytes that are not UTF-8, the C1 controls
// (U+0080-U+009F) and the bidirectional controls (U+202A-U+202E,
// U+2066-U+2069) as \xHH per byte, a backslash and a double quote with a
// backslash before them; after about `shown` bytes of input (never within a
// character) the rest is left out for "…".
std::string Escaped(std::string_view text, std::size_t shown = kShownBytes);

// The same in double quotes.
std::string Quoted(std::string_view text, std::size_t shown = kShownBytes);

}  // namespace vintrax::obj

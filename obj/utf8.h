// UTF-8 sequences as the escaping of messages and of JSON strings sees them.
// Header-only, so that writers outside the OBJ library escape names the same
// way without linking it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vintrax::obj {

// The code point of a well-formed sequence of 2 to 4 bytes.
inline std::uint32_t Utf8CodePoint(std::string_view sequence) {
    const auto lead = static_cast<unsigned char>(sequence[0]);
    std::uint32_t code = sequence.size() == 2 ? lead & 0x1Fu : sequence.size() == 3 ? lead & 0x0Fu : lead & 0x07u;
    for (std::size_t k = 1; k < sequence.size(); ++k)
        code = (code << 6) | (static_cast<unsigned char>(sequence[k]) & 0x3Fu);
    return code;
}

// The length of the well-formed UTF-8 sequence that starts at text[at], or 0.
// Overlong forms, surrogates and code points past U+10FFFF are not well formed.
inline std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) {
    const auto b0 = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    std::uint32_t min = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) return 0;
    }
    const std::uint32_t code = Utf8CodePoint(text.substr(at, length));
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

}  // namespace vintrax::obj

#include "obj/escape.h"

#include <algorithm>
#include <cstdint>

namespace vintrax::obj {
namespace {

void AppendHex(std::string& out, unsigned char byte) {
    static const char kHex[] = "0123456789ABCDEF";
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
}

std::uint32_t CodePoint(std::string_view sequence) {
    const auto lead = static_cast<unsigned char>(sequence[0]);
    std::uint32_t code = sequence.size() == 2 ? lead & 0x1Fu : sequence.size() == 3 ? lead & 0x0Fu : lead & 0x07u;
    for (std::size_t k = 1; k < sequence.size(); ++k)
        code = (code << 6) | (static_cast<unsigned char>(sequence[k]) & 0x3Fu);
    return code;
}

// Characters that would act on a terminal or reorder the text around them.
bool Shown(std::uint32_t code) {
    return !(code >= 0x80 && code <= 0x9F) && !(code >= 0x202A && code <= 0x202E) &&
           !(code >= 0x2066 && code <= 0x2069);
}

}  // namespace

std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) {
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
    const std::uint32_t code = CodePoint(text.substr(at, length));
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

std::string Escaped(std::string_view text, std::size_t shown) {
    std::string out;
    out.reserve(std::min(text.size(), shown) + 8);
    std::size_t at = 0;
    while (at < text.size()) {
        if (at >= shown) {
            out += "\xE2\x80\xA6";  // …
            break;
        }
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            if (byte < 0x20 || byte == 0x7F) {
                AppendHex(out, byte);
            } else {
                if (byte == '"' || byte == '\\') out += '\\';
                out += static_cast<char>(byte);
            }
            ++at;
            continue;
        }
        const std::size_t length = Utf8SequenceLength(text, at);
        if (length == 0) {
            AppendHex(out, byte);
            ++at;
            continue;
        }
        const std::string_view sequence = text.substr(at, length);
        if (Shown(CodePoint(sequence))) {
            out += sequence;
        } else {
            for (const char c : sequence) AppendHex(out, static_cast<unsigned char>(c));
        }
        at += length;
    }
    return out;
}

std::string Quoted(std::string_view text, std::size_t shown) {
    std::string out(1, '"');
    out += Escaped(text, shown);
    out += '"';
    return out;
}

}  // namespace vintrax::obj
